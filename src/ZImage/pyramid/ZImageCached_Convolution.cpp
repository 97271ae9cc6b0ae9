// Separable filtering of an 8-bit cached image in place: one kernel along
// every line into a float image, then the same kernel along every column back
// into the image. Weights whose pixel lies outside the image are skipped.
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <vector>

void ZImageCached::SymetricConvolution(const float *kernel, int length, int centre, float scale)
{
    if (!IsValid())
        return;
    // Lines are read and written as 8-bit components; any other depth would
    // be filtered as garbage.
    if (bitsPerComponent() != 8)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 870));
    if (length > 0 && !kernel)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 871));

    const int W = width();
    const int H = height();
    const int ch = channels();
    const int threads = ZTools::threadCount();
    ZImageCached tmp(W, H, gflType(), GFL_DEPTH_FLOAT);

    {
        ZOmpExceptionTrap trap("ZImageCached::SymetricConvolution");
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int y = 0; y < H; ++y) {
            trap.run([&] {
                ZImageCachedLineLock t(tmp, y, ZImageCachedLineLock::Write);
                ZImageCachedLineLock s(*this, y);
                float *out = t.as<float>();
                const uint8_t *in = s.data();
                for (int x = 0; x < W; ++x) {
                    // Weights i with 0 <= x - centre + i < W, in increasing order.
                    const int64_t first = std::max<int64_t>(0, int64_t(centre) - x);
                    const int64_t last = std::min<int64_t>(length, int64_t(W) - x + centre);
                    float *o = out + size_t(x) * ch;
                    for (int64_t i = first; i < last; ++i) {
                        const float w = kernel[i];
                        const uint8_t *p = in + size_t(x - centre + i) * ch;
                        for (int c = 0; c < ch; ++c)
                            o[c] += w * static_cast<float>(p[c]);
                    }
                }
            });
        }
        trap.rethrow();
    }

    {
        ZOmpExceptionTrap trap("ZImageCached::SymetricConvolution");
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int y = 0; y < H; ++y) {
            trap.run([&] {
                ZImageCachedLineLock d(*this, y, ZImageCachedLineLock::Write);
                const int64_t first = std::max<int64_t>(0, int64_t(centre) - y);
                const int64_t last = std::min<int64_t>(length, int64_t(H) - y + centre);
                std::vector<ZImageCachedLineLock> locks;
                std::vector<const float *> rows;
                std::vector<float> weights;
                for (int64_t i = first; i < last; ++i) {
                    locks.emplace_back(tmp, int(y - centre + i));
                    rows.push_back(locks.back().as<const float>());
                    weights.push_back(kernel[i]);
                }
                uint8_t *out = d.data();
                const size_t n = size_t(W) * ch;
                for (size_t e = 0; e < n; ++e) {
                    float sum = 0.f;
                    for (size_t k = 0; k < rows.size(); ++k)
                        sum += weights[k] * rows[k][e];
                    // Rounded half up and saturated to the component range.
                    double v = 0.5 + static_cast<double>(scale * sum);
                    v = v > 0.0 ? v : 0.0; // also NaN
                    v = v < 255.0 ? v : 255.0;
                    out[e] = static_cast<uint8_t>(v);
                }
            });
        }
        trap.rethrow();
    }
}
