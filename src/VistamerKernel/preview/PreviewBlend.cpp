#include "VistamerKernel/preview/PreviewBlend.h"

#include "VistamerKernel/pieces/RenderPiece.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/colour/ZLut.h"

#include <algorithm>
#include <cstdint>

void Blend_LinearBlend(const std::vector<const RenderPiece *> &pieces, ZImage &destination)
{
    if (destination.IsEmpty())
        return;
    const int dw = destination.Width();
    const int dh = destination.Height();
    for (const RenderPiece *piece : pieces) {
        const ZImage &src = piece->colorImage;
        if (src.IsEmpty() || piece->yMax < piece->yMin)
            continue;
        const int x0 = piece->xMin;
        const int y0 = piece->yMin;
        const int xa = std::max(0, x0);
        const int xb = std::min({dw - 1, piece->xMax, x0 + src.Width() - 1});
        const int ya = std::max(0, y0);
        const int yb = std::min({dh - 1, piece->yMax, y0 + src.Height() - 1});
#pragma omp parallel for schedule(static)
        for (int y = ya; y <= yb; ++y) {
            const float *s = reinterpret_cast<const float *>(src.PixelAddress(0, y - y0));
            float *d = reinterpret_cast<float *>(destination.PixelAddress(0, y));
            for (int x = xa; x <= xb; ++x) {
                const float *sp = s + 4 * (x - x0);
                float *dp = d + 4 * x;
                const float a = sp[3];
                dp[0] += a * sp[0];
                dp[1] += a * sp[1];
                dp[2] += a * sp[2];
                dp[3] += a;
            }
        }
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < dh; ++y) {
        float *d = reinterpret_cast<float *>(destination.PixelAddress(0, y));
        for (int x = 0; x < dw; ++x) {
            float *dp = d + 4 * x;
            if (dp[3] != 0.0f) {
                const float a = dp[3];
                dp[0] /= a;
                dp[1] /= a;
                dp[2] /= a;
                dp[3] = 1.0f;
            }
        }
    }
}

namespace {

// A float colour as a byte: x 255, held in 0..255, truncated.
inline uint8_t toByte(float v) { return uint8_t(std::min(255.0f, std::max(0.0f, v * 255.0f))); }

// Every pixel of the float RGBA `source` whose alpha is not 0 written into
// the 8-bit or 16-bit RGBA `destination` at (x + dx, y + dy), its colour
// channel k taken as colour(pixel, k); alpha full.
template <typename Colour>
void convertCovered(const ZImage &source, ZImage &destination, int dx, int dy, bool parallel, Colour colour)
{
    const int bits = destination.BitsPerComponent();
    const int w = source.Width();
    const int h = source.Height();
    const int dw = destination.Width();
    const int dh = destination.Height();
#pragma omp parallel for schedule(static) if (parallel)
    for (int y = 0; y < h; ++y) {
        const int ty = y + dy;
        if (ty < 0 || ty >= dh)
            continue;
        const float *s = reinterpret_cast<const float *>(source.PixelAddress(0, y));
        for (int x = 0; x < w; ++x) {
            const int tx = x + dx;
            const float *sp = s + 4 * x;
            if (sp[3] == 0.0f || tx < 0 || tx >= dw)
                continue;
            uint8_t *dp = destination.PixelAddress(tx, ty);
            if (bits == 8) {
                for (int k = 0; k < 3; ++k)
                    dp[k] = toByte(colour(sp, k));
                dp[3] = 255;
            } else {
                uint16_t *d16 = reinterpret_cast<uint16_t *>(dp);
                for (int k = 0; k < 3; ++k)
                    d16[k] = uint16_t(std::min(65535.0f, std::max(0.0f, colour(sp, k) * 65535.0f)));
                d16[3] = 65535;
            }
        }
    }
}

bool floatRgba(const ZImage &image) { return image.BitsPerComponent() == 32 && image.ComponentsPerPixel() == 4; }

} // namespace

void BlendConvertTo(const ZImage &source, ZImage &destination, int dx, int dy)
{
    if (source.IsEmpty() || destination.IsEmpty() || !floatRgba(source) || destination.ComponentsPerPixel() != 4)
        return;
    const int bits = destination.BitsPerComponent();
    if (bits != 8 && bits != 16)
        return;
    convertCovered(source, destination, dx, dy, bits == 8, [](const float *p, int k) { return p[k]; });
}

void BlendConvertThroughLut(const ZImage &source, const ZLut &lut, ZImage &destination, int dx, int dy)
{
    if (source.IsEmpty() || destination.IsEmpty() || !floatRgba(source) || destination.BitsPerComponent() != 8
        || destination.ComponentsPerPixel() != 4)
        return;
    // The table changes only pixels of positive alpha.
    convertCovered(source, destination, dx, dy, false,
                   [&lut](const float *p, int k) { return p[3] > 0.0f ? lut.Lookup(k, p[k]) : p[k]; });
}
