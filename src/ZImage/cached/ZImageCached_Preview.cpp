// Box-mean previews of ZImageCached: one kernel per pixel type, all sharing
// the grid, the sizes and the schedule.
#include "ZImage/cached/ZImageCached.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Preview side: ceil((n + offset) / factor) for non-negative offsets, at least 1.
int previewSize(int n, int factor, int offset)
{
    // Computed in 64 bits so that a large n plus factor and offset cannot overflow. With factor 4
    // and offset 0, n = 10 gives 13 / 4 = 3; offset 3 gives 16 / 4 = 4. An empty side (n = 0)
    // gives 3 / 4 = 0, which is raised to 1.
    const int64_t s = (int64_t(n) + factor + offset - 1) / factor;
    return int(std::max<int64_t>(1, std::min<int64_t>(s, INT32_MAX)));
}

// Integer means are cut, not rounded: 10.75 is stored as 10. Floats pass through unclamped, so
// maxValue is ignored for them.
template <class T> inline T truncated(float v, float maxValue)
{
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        // The negated test also catches NaN, which has no defined conversion to an integer.
        if (!(v > 0.0f))
            return 0;
        if (v >= maxValue)
            return T(maxValue);
        return T(v);
    }
}

// One kernel: C components per pixel; Weighted = the alpha-weighted RGBA rule.
template <class T, int C, bool Weighted>
void previewKernel(const ZImageCached &src, ZImage &dst, int factor, int offsetX, int offsetY, float fullAlpha,
                   const char *where)
{
    // Must come before previewSize, which divides by factor.
    if (factor < 1)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageCached", 680));
    const int W = src.width(), H = src.height();
    const int pw = previewSize(W, factor, offsetX);
    const int ph = previewSize(H, factor, offsetY);
    if (W >= 1 && H >= 1 && !src.hasLines()) // freed: the size is kept, the lines are gone
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImageCached", 1104));
    // The checks above run first, so a rejected call leaves the destination as it was. An image
    // with an empty side still gets a bitmap of at least 1 x 1, and no box is computed for it.
    dst.Create(pw, ph, uint16_t(src.gflType()), src.bitsPerComponent(), true);
    if (W < 1 || H < 1)
        return;

    // One line of float sums per thread, pw * C values long, reused for every output line that
    // thread computes.
    ZOmpThreadBuffers buffers;
    buffers.count = KernelThreadCount();
    buffers.width = pw * C;
    // Declared before Allocate is called, so the buffers are also released when Allocate or the
    // final rethrow throws.
    struct Release
    {
        ZOmpThreadBuffers &b;
        ~Release() { b.Release(); }
    } release{buffers};
    buffers.Allocate();

    // The divisor is the full box even at the borders, because clamped coordinates repeat the edge
    // pixels instead of dropping them.
    const float boxArea = float(factor * factor);
    constexpr float intMax = std::is_same_v<T, uint8_t> ? 255.0f : 65535.0f;
    ZOmpExceptionTrap trap(where);
#pragma omp parallel for schedule(static) num_threads(buffers.count)
    for (int Y = 0; Y < ph; ++Y) {
        trap.run([&] {
            // The region is limited to buffers.count threads, so the thread number is a valid
            // buffer index and no two threads share sums.
            float *acc = buffers.buffers[omp_get_thread_num()];
            std::fill(acc, acc + size_t(pw) * C, 0.0f);
            for (int k = 0; k < factor; ++k) {
                const int s = std::min(std::max(factor * Y + k - offsetY, 0), H - 1);
                ZImageCachedLineLock line(src, s);
                if (!line)
                    continue;
                const T *row = line.as<const T>();
                // A source line is spread over all boxes of the output line before the next one is
                // locked, so it is locked once per k and not once per box.
                for (int X = 0; X < pw; ++X) {
                    float *a = acc + size_t(X) * C;
                    for (int l = 0; l < factor; ++l) {
                        const int c = std::min(std::max(factor * X + l - offsetX, 0), W - 1);
                        const T *p = row + size_t(c) * C;
                        if constexpr (Weighted) {
                            // Alpha as a fraction of full alpha is the weight of the pixel's
                            // colour; a[3] collects the sum of the weights.
                            const float q = float(p[3]) / fullAlpha;
                            if (q > 0) {
                                a[0] += q * float(p[0]);
                                a[1] += q * float(p[1]);
                                a[2] += q * float(p[2]);
                                a[3] += q;
                            }
                        } else {
                            for (int ch = 0; ch < C; ++ch)
                                a[ch] += float(p[ch]);
                        }
                    }
                }
            }
            T *out = reinterpret_cast<T *>(dst.PixelAddress(0, Y));
            const float maxValue = std::is_same_v<T, float> ? 0.0f : intMax;
            for (int X = 0; X < pw; ++X) {
                const float *a = acc + size_t(X) * C;
                T *o = out + size_t(X) * C;
                if constexpr (Weighted) {
                    // Colour is divided by the weights, alpha by the box area. In a 2 x 2 box of 8
                    // bits with one opaque pixel of 200 and three transparent ones, colour is 200
                    // / 1 = 200 and alpha 255 * 1 / 4 = 63.75, stored as 63. A box without alpha
                    // is skipped, which also avoids dividing by zero.
                    if (a[3] > 0) {
                        o[0] = truncated<T>(a[0] / a[3], maxValue);
                        o[1] = truncated<T>(a[1] / a[3], maxValue);
                        o[2] = truncated<T>(a[2] / a[3], maxValue);
                        o[3] = truncated<T>(fullAlpha * a[3] / boxArea, maxValue);
                    }
                } else {
                    for (int ch = 0; ch < C; ++ch)
                        o[ch] = truncated<T>(a[ch] / boxArea, maxValue);
                }
            }
        });
    }
    // An exception may not leave an OpenMP region, so the trap holds it until here.
    trap.rethrow();
}

} // namespace

template <class T> void ZImageCached::CreatePreviewRGB(ZImage &destination, int factor, int offsetX, int offsetY) const
{
    previewKernel<T, 3, false>(*this, destination, factor, offsetX, offsetY, 1.0f, "ZImageCached::CreatePreviewRGB");
}

template <class T> void ZImageCached::CreatePreviewGREY(ZImage &destination, int factor, int offsetX, int offsetY) const
{
    previewKernel<T, 1, false>(*this, destination, factor, offsetX, offsetY, 1.0f, "ZImageCached::CreatePreviewGREY");
}

template <class T>
void ZImageCached::CreatePreviewRGBA(ZImage &destination, int factor, int offsetX, int offsetY, int fullAlpha) const
{
    // fullAlpha is the alpha of an opaque pixel and has to match the range of T, as it scales
    // alpha both into and out of the sums.
    previewKernel<T, 4, true>(*this, destination, factor, offsetX, offsetY, float(fullAlpha),
                              "ZImageCached::CreatePreviewRGBA");
}

// The template bodies are in this source file, so code elsewhere can only link to the types
// instantiated here.
template void ZImageCached::CreatePreviewRGB<uint8_t>(ZImage &, int, int, int) const;
template void ZImageCached::CreatePreviewRGB<uint16_t>(ZImage &, int, int, int) const;
template void ZImageCached::CreatePreviewRGB<float>(ZImage &, int, int, int) const;
template void ZImageCached::CreatePreviewGREY<uint8_t>(ZImage &, int, int, int) const;
template void ZImageCached::CreatePreviewGREY<uint16_t>(ZImage &, int, int, int) const;
template void ZImageCached::CreatePreviewGREY<float>(ZImage &, int, int, int) const;
template void ZImageCached::CreatePreviewRGBA<uint8_t>(ZImage &, int, int, int, int) const;
template void ZImageCached::CreatePreviewRGBA<uint16_t>(ZImage &, int, int, int, int) const;
template void ZImageCached::CreatePreviewRGBA<float>(ZImage &, int, int, int, int) const;

namespace {

// Calls run(T{}) with the component type of 8, 16 or 32 bits.
template <class F> void withComponentType(int bits, F run)
{
    // Any depth other than 8 or 16 is taken as float, so the caller has to filter the depth first.
    if (bits == 8)
        run(uint8_t());
    else if (bits == 16)
        run(uint16_t());
    else
        run(float());
}

} // namespace

// Returns false, with the destination untouched, when the depth or pixel type has no kernel;
// failures inside a kernel are thrown.
bool ZImageCached::CreatePreviewKernel(ZImage &destination, int factor, int offsetX, int offsetY) const
{
    const int bits = m_bitsPerComponent;
    if (!gflIsCoreDepth(bits))
        return false;
    switch (m_gflType) {
    case GFL_RGBA:
        // The argument t only carries the component type; its value is not used.
        withComponentType(bits, [&](auto t) {
            using T = decltype(t);
            const int fullAlpha = bits == 8 ? 255 : (bits == 16 ? 65535 : 1);
            CreatePreviewRGBA<T>(destination, factor, offsetX, offsetY, fullAlpha);
        });
        return true;
    case GFL_RGB:
        withComponentType(bits, [&](auto t) { CreatePreviewRGB<decltype(t)>(destination, factor, offsetX, offsetY); });
        return true;
    case GFL_GREY:
        withComponentType(bits, [&](auto t) { CreatePreviewGREY<decltype(t)>(destination, factor, offsetX, offsetY); });
        return true;
    default: return false;
    }
}

void ZImageCached::CreatePreview(ZImageCached &destination, int factor, int offsetX, int offsetY) const
{
    if (factor < 1)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageCached", 681));
    // Create on the destination would discard the source lines before they are read.
    if (&destination == this)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageCached", 682));
    // Uses the same size rule and arguments as the kernel, so the cached image and the bitmap the
    // kernel fills agree in size and format.
    destination.Create(previewSize(m_width, factor, offsetX), previewSize(m_height, factor, offsetY), m_gflType,
                       m_bitsPerComponent);
    ZImageCachedWholeLock whole(destination, true);
    CreatePreviewKernel(*whole.bitmap(), factor, offsetX, offsetY);
    // With several blocks, the copy back into the lines happens on unlock and can fail. Unlocking
    // here lets that failure reach the caller.
    whole.unlock();
}
