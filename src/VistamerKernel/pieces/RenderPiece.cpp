/*
 * Turns a picture's plane boxes into pixel ranges, clips those to a rectangle and picks a texture
 * reduction for display. ComputeRanges has to run before ClipTo, which works on the pixel ranges
 * alone and returns a copy, leaving the source list reusable for another rectangle.
 */
#include "VistamerKernel/pieces/RenderPiece.h"

#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/LayerDef.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

RenderPiece::~RenderPiece()
{
    colorImage.Free();
    warpImage.Free();
}

RenderPieceList RenderPieceList::ClipTo(int x0, int x1, int y0, int y1) const
{
    RenderPieceList result(*this);
    result.anyActive = false;
    for (RenderPiece &p : result.pieces) {
        p.valid = false;
        if (!enabled)
            continue;
        // With x0 = 30 and x1 = 100, a piece over columns 10 to 50 overlaps in 30 to 50 and is
        // stored as 0 to 20. Ranges are written only after both axes pass, so a rejected piece
        // keeps its absolute values.
        const int a = std::max(p.xMin, x0), b = std::min(p.xMax, x1);
        if (!(a < b))
            continue;
        const int c = std::max(p.yMin, y0), d = std::min(p.yMax, y1);
        if (!(c < d))
            continue;
        p.valid = true;
        result.anyActive = true;
        p.xMin = a - x0;
        p.xMax = b - x0;
        p.yMin = c - y0;
        p.yMax = d - y0;
    }
    return result;
}

namespace {

// Truncation toward zero, kept within the int range.
int32_t truncToInt(double v)
{
    // The negated test also catches NaN, which becomes 0; converting an out-of-range double to int
    // is undefined.
    if (!(v > -2147483648.0))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return int32_t(v);
}

} // namespace

void RenderPieceList::ComputeRanges(const Camera &camera, const ImageDef *image, const PanoDef &pano)
{
    RemapRect rect;
    BuildPieces(camera, image, pano, rect, 100);
    for (RenderPiece &p : pieces) {
        double x, y;
        pano.XYnToPanoXY(p.xnMin, p.ynMin, x, y);
        p.xMin = truncToInt(x);
        p.yMin = truncToInt(y);
        pano.XYnToPanoXY(p.xnMax, p.ynMax, x, y);
        p.xMax = truncToInt(x);
        p.yMax = truncToInt(y);
    }
}

int RenderPieceList::LevelOfDetail(const LayerDef &layer, int viewWidth, int x0, int x1, int y0, int y1)
{
    const int span = std::abs(x1 - x0);
    if (span == 0 || viewWidth == 0)
        return 32;
    const float r = float(viewWidth) / float(span);
    const float g = std::min(1.0f, layer.renderScale * r);
    const float m = 2.0f * std::max(r, g);
    // Halvings of 1 down to m; from the fifth on the step stays 32, so the
    // count stops there (a negative view width would never reach m).
    float l = 1.0f;
    // For 500 screen pixels over a span of 2000 at renderScale 1, r and g are 0.25 and m is 0.5:
    // one halving, step 2.
    int count = 0;
    while (l > m && count < 5) {
        l /= 2.0f;
        ++count;
    }
    int step = std::min(1 << count, 32);
    // Applied after the cap, so a setting above 32 wins for a visible layer.
    step = std::max(step, int(KernelParametersSnapshot().gpuMaxTextureScaling));
    if (layer.x > x1 || layer.x + layer.width < x0 || layer.y > y1 || layer.y + layer.height < y0)
        return 32;
    return step;
}
