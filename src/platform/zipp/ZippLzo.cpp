#include "ZippLzo.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <memory>

namespace zipp {

namespace {

bool lzoReady()
{
    static const bool ok = lzo_init() == LZO_E_OK;
    return ok;
}

// LZO1X-1 needs LZO1X_1_MEM_COMPRESS bytes of work memory per call; one
// buffer per thread, kept for the thread's lifetime.
lzo_voidp workMemory()
{
    thread_local std::unique_ptr<lzo_align_t[]> memory(
        new lzo_align_t[(LZO1X_1_MEM_COMPRESS + sizeof(lzo_align_t) - 1) / sizeof(lzo_align_t)]);
    return memory.get();
}

} // namespace

size_t lzo1x1Compress(const uint8_t *src, size_t n, uint8_t *dst, size_t dstCapacity)
{
    if (!lzoReady() || dstCapacity < lzoCompressBound(n))
        return 0;
    lzo_uint outLength = 0;
    const int rc = lzo1x_1_compress(src, static_cast<lzo_uint>(n), dst, &outLength, workMemory());
    if (rc != LZO_E_OK || outLength > dstCapacity)
        return 0;
    return static_cast<size_t>(outLength);
}

int64_t lzo1xDecompress(const uint8_t *src, size_t n, uint8_t *dst, size_t dstCapacity)
{
    if (!lzoReady())
        return -1;
    lzo_uint outLength = static_cast<lzo_uint>(dstCapacity);
    const int rc = lzo1x_decompress_safe(src, static_cast<lzo_uint>(n), dst, &outLength, nullptr);
    if (rc != LZO_E_OK || outLength > dstCapacity)
        return -1;
    return static_cast<int64_t>(outLength);
}

// zlib's CRC-32 gives the same values as liblzo2's lzo_crc32 about nine times
// faster (it works on several bytes a step): it runs over every swap file's
// bytes at each write and read-back.
uint32_t lzoCrc32(const uint8_t *src, size_t n) { return uint32_t(crc32_z(0, src, z_size_t(n))); }

} // namespace zipp
