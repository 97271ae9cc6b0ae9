#include "ZippCopy.h"

#include <cstdint>
#include <cstring>

namespace zipp {

void copyBytes(void *dst, const void *src, size_t n, int threads)
{
    if (threads <= 1 || n < ParallelCopyBytes) {
        if (n)
            std::memcpy(dst, src, n);
        return;
    }
    // Pieces of whole 4 KiB pages, four per thread handed out as threads come
    // free, so a thread held up by other work does not hold up the rest.
    const size_t pieces = size_t(threads) * 4;
    const size_t piece = (n / pieces + 4095) / 4096 * 4096;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int64_t i = 0; i < int64_t(pieces); ++i) {
        const size_t from = size_t(i) * piece;
        if (from < n) {
            const size_t length = n - from < piece ? n - from : piece;
            std::memcpy(static_cast<uint8_t *>(dst) + from, static_cast<const uint8_t *>(src) + from, length);
        }
    }
}

} // namespace zipp
