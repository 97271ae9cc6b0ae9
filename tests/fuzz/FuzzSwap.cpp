// Swap-file read-back of the tiled image cache: the first two bytes give the
// block size (64-byte units), the rest is the file. The file is read once
// with its own checksum, so the decompressor sees every stream, and once with
// a wrong one, which must always be refused.
#include "FuzzSupport.h"
#include "ZImage/cached/ZImageCachedSwap.h"
#include "ZTools/ZException.h"
#include "zipp/ZippLzo.h"

#include <QString>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint64_t n = 64 * (1 + uint64_t(data[0] | data[1] << 8));
    const std::string path = VoxFuzz::writeInput(data + 2, size - 2, ".swap");
    if (path.empty())
        return 0;
    const uint32_t checksum = zipp::lzoCrc32(data + 2, size - 2);
    // Guard bytes after the block catch a write past its size.
    std::vector<uint8_t> block(n + 64, 0xA5);
    try {
        ZImageCachedSwap::readBlock(QString::fromStdString(path), block.data(), n, checksum);
    } catch (const ZException &) {
    }
    for (size_t i = n; i < block.size(); ++i)
        if (block[i] != 0xA5)
            __builtin_trap();
    bool refused = false;
    try {
        ZImageCachedSwap::readBlock(QString::fromStdString(path), block.data(), n, ~checksum);
    } catch (const ZException &) {
        refused = true;
    }
    if (!refused)
        __builtin_trap(); // a wrong checksum was accepted
    return 0;
}
