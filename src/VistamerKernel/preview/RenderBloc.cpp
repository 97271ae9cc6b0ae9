/*
 * Warps one picture into one render piece by inverse mapping. ComputePreviewReduction gives the
 * level at which the caller loads the picture and updates the piece's camera, and both must agree.
 * RenderBloc then takes each output pixel through the projection to a direction, and through the
 * camera to a source pixel, whose colour and weight it stores as four floats.
 */
#include "VistamerKernel/preview/RenderBloc.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/pieces/RenderPiece.h"
#include "ZImage/bitmap/ZImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>

PreviewReduction ComputePreviewReduction(int outputWidth, int maxWidth, float renderScale)
{
    PreviewReduction out;
    if (maxWidth <= 0)
        return out; // no full width known: read the picture at full size
    const float r = float(outputWidth) / float(maxWidth);
    const float t = std::min(1.0f, r * renderScale);
    // For 800 of 8000 pixels at scale 1, d is 0.2 and the factor halves to 0.5, 0.25 and 0.125, so
    // level 3. A renderScale below 1 cannot push d under 2 * r.
    const float d = 2.0f * std::max(r, t);
    if (d < 1.0f) {
        do {
            ++out.level;
            out.factor *= 0.5f;
        } while (out.factor > d && out.level < 30);
    }
    return out;
}

bool RenderBloc(const PanoDef &definition, const ZImage &source, RenderPiece &piece, int significantBits)
{
    piece.warpImage.Free();
    if (source.IsEmpty() || piece.id_image < 0 || piece.id_image >= definition.cameras.size() || piece.xMax < piece.xMin
        || piece.yMax < piece.yMin) {
        piece.valid = false;
        return false;
    }
    const int width = piece.xMax - piece.xMin + 1;
    const int height = piece.yMax - piece.yMin + 1;
    piece.warpImage.Create(width, height, ZImage::RGBA, 32, true);

    const int ws = source.Width();
    const int hs = source.Height();
    const int bits = source.BitsPerComponent();
    const int m = source.ComponentsPerPixel();
    // A depth of 12 divides by 4095; 0, 8 or 16 falls back to 65535.
    const float scale16 =
        (significantBits >= 9 && significantBits <= 15) ? 1.0f / float((1 << significantBits) - 1) : 1.0f / 65535.0f;
    const float cx = 0.5f * float(ws - 1);
    const float cy = 0.5f * float(hs - 1);
    // This equals cx * cy, so the weight is 1 at the exact centre and 0 on the border. In a 101 x
    // 101 source, pixel (25, 50) gets 25 * 50 / 2500 = 0.5.
    const float norm = 0.25f * float(ws - 1) * float(hs - 1);
    const Camera &camera = definition.cameras[piece.id_image];
    const int x0 = piece.xMin;
    const int y0 = piece.yMin;
    const int y1 = piece.yMax;
    const ZImage &target = piece.warpImage;
    std::atomic<bool> reached{false};

#pragma omp parallel for schedule(static)
    // Rows are independent: each iteration writes its own output row, and `reached` is the one
    // variable they all set.
    for (int y = y0; y <= y1; ++y) {
        float *row = reinterpret_cast<float *>(target.PixelAddress(0, y - y0));
        bool rowReached = false;
        for (int i = 0; i < width; ++i) {
            double lon = 0.0, lat = 0.0;
            definition.ProjectionMap(double(x0 + i), double(y), lon, lat);
            if (lon >= 10.0)
                continue;
            double u = 0.0, v = 0.0;
            camera.SphereToImageAtLevel(lon, lat, u, v);
            const double fu = std::floor(u), fv = std::floor(v);
            // The negated test also rejects NaN, which would pass a test for being outside.
            // Skipped pixels keep the cleared weight 0.
            if (!(fu >= 0.0 && fu < double(ws) && fv >= 0.0 && fv < double(hs)))
                continue;
            const int ix = int(fu), iy = int(fv);
            const uint8_t *p = source.PixelAddress(ix, iy);
            float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            const int n = std::min(m, 4);
            for (int k = 0; k < n; ++k) {
                if (bits == 8)
                    c[k] = p[k] / 255.0f;
                else if (bits == 16)
                    c[k] = reinterpret_cast<const uint16_t *>(p)[k] * scale16;
                else
                    c[k] = reinterpret_cast<const float *>(p)[k];
            }
            float weight;
            if (m >= 4) {
                weight = c[3] >= 0.9f ? 1.0f : 0.0f;
            } else if (norm > 0.0f) {
                weight = (cx - std::fabs(float(ix) - cx)) * (cy - std::fabs(float(iy) - cy)) / norm;
            } else {
                weight = 1.0f; // a one-pixel-wide source has no centre falloff
            }
            float *out = row + 4 * i;
            out[0] = std::max(0.0f, c[0]);
            out[1] = std::max(0.0f, m >= 3 ? c[1] : c[0]);
            out[2] = std::max(0.0f, m >= 3 ? c[2] : c[0]);
            out[3] = weight;
            rowReached = true;
        }
        if (rowReached)
            reached.store(true, std::memory_order_relaxed);
    }

    // A border pixel with weight 0 still counts as reached.
    if (!reached.load()) {
        piece.valid = false;
        piece.warpImage.Free();
        return false;
    }
    return true;
}
