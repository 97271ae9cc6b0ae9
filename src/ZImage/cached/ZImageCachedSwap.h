#pragma once
// Swap files of the tiled image cache: one file per evicted block, holding one
// headerless LZO1X-1 stream of the block's bytes. Private to the cache.
//
// Every open, write, read and decompression result is checked; a failure is a
// ZException naming the file, never silent corruption. LZO streams carry no
// checksum of their own and a damaged one often still decompresses to the
// right length, so the writer hands back a CRC-32 of the bytes it wrote,
// which the block keeps in memory and the reader compares.
#include <QString>

#include <cstdint>
#include <functional>

namespace ZImageCachedSwap {

// Gives the path of a new scratch file for a block of `bytes` bytes, or an
// empty text when no scratch folder has room.
using PathProvider = std::function<QString(int64_t bytes)>;

// Replaces the provider (tests inject full volumes with it); an empty
// function restores the default, TempFolders::chooseFolder.
void setPathProvider(PathProvider provider);

// A new scratch path for `bytes` bytes, or empty text when there is no room.
QString newPath(int64_t bytes);

// Compresses n bytes and writes them as the whole content of the file at
// path (created or truncated; a scratch file of the run through its
// folder's descriptor, never through a link: TempFolders::openFile). Returns the bytes written; `checksum` receives
// the CRC-32 of the file's content.
int64_t writeBlock(const QString &path, const uint8_t *data, uint64_t n, uint32_t &checksum);

// Reads the file at path (opened as the writer opens it) and decompresses it into exactly n bytes at data;
// nothing is written past n. A file whose CRC-32 is not `checksum` is
// damaged (nothing is decompressed). Returns the bytes read from the file.
int64_t readBlock(const QString &path, uint8_t *data, uint64_t n, uint32_t checksum);

} // namespace ZImageCachedSwap
