/*
 * Multiplies one weight mask into another in place, spreading the lines over threads.
 */
#include "ZImage/blend/MaskProduct.h"

#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <omp.h>

#include <algorithm>

void ZICMaskProduct::multiplyInto(ZImageCached &mask, const ZImageCached &factor, const char *where)
{
    // Pixels outside the common area keep their old weight.
    const int lines = std::min(mask.height(), factor.height());
    const int cols = std::min(mask.width(), factor.width());
    ZOmpExceptionTrap trap(where);
#pragma omp parallel for schedule(static) num_threads(ZOmp::logicalThreads())
    for (int y = 0; y < lines; ++y) {
        trap.run([&] {
            // Each line of the mask is written by one thread only, while the factor is just read.
            ZImageCachedLineLock o(mask, y, ZImageCachedLineLock::Write);
            ZImageCachedLineLock f(factor, y);
            uint8_t *op = o.data();
            const uint8_t *fp = f.data();
            for (int x = 0; x < cols; ++x)
                op[x] = product(op[x], fp[x]);
        });
    }
    trap.rethrow();
}
