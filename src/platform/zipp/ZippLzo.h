#pragma once
// LZO1X over liblzo2: LZO1X-1 compression into a caller's buffer and the safe
// (bounds-checked) decompressor. Streams are plain LZO1X, with no header of our
// own, so any standard LZO1X decompressor reads them.
//
// Limits: inputs up to the size the library's lzo_uint holds (64-bit here);
// the output buffer of a compression must hold lzoCompressBound(n) bytes.
#include <cstddef>
#include <cstdint>

namespace zipp {

// Worst-case LZO1X-1 output for n input bytes: n + n / 16 + 64 + 3 (the
// bound documented by the library).
inline size_t lzoCompressBound(size_t n) { return n + n / 16 + 64 + 3; }

// Compresses n bytes of src into dst, which holds dstCapacity bytes.
// Returns the compressed length, or 0 when dstCapacity is below
// lzoCompressBound(n) or the library fails (never writes past dstCapacity).
// Thread-safe: the work memory is per thread.
size_t lzo1x1Compress(const uint8_t *src, size_t n, uint8_t *dst, size_t dstCapacity);

// Decompresses the stream src of n bytes into dst (dstCapacity bytes).
// Returns the decompressed length, or -1 when the stream is damaged or would
// not fit: nothing is ever written past dstCapacity.
int64_t lzo1xDecompress(const uint8_t *src, size_t n, uint8_t *dst, size_t dstCapacity);

// CRC-32 of n bytes: the zlib polynomial and values (liblzo2's lzo_crc32 gives
// the same), computed by zlib.
uint32_t lzoCrc32(const uint8_t *src, size_t n);

} // namespace zipp
