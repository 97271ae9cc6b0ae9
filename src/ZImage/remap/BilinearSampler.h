#pragma once
// The bilinear sampler of ZICRemap: reads the 2 x 2 source pixels around a
// normalised position (both coordinates within [0, 1]) and writes the first
// `components` floats of the result, each integer component scaled so that
// its full value is 1 (float components as stored).
//
// Columns wrap only when `wrap` is set (the right-hand neighbour of the last
// column is then the first); lines never wrap. All arithmetic is double
// precision; only the final product is rounded to float.
#include "ZImage/cached/ZImageCached.h"

#include <cstdint>

struct BilinearSampler
{
    const ZImageCached *image = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    float scale = 0.0f; // 1/255, 1/65535 or 1, by the source depth
    bool wrap = false;

    // Fills the record for `source`.
    void Reset(const ZImageCached &source, bool wrapColumns);

    // Where a position falls: the two columns and lines and the weights of
    // the second of each.
    struct Cell
    {
        int32_t ix, ix1, iy, iy1;
        double ax, ay;
    };
    Cell Locate(double x, double y) const
    {
        const double fx = double(width - 1) * x;
        const double fy = double(height - 1) * y;
        Cell c;
        c.ix = int32_t(fx);
        c.iy = int32_t(fy);
        c.ax = fx - c.ix;
        c.ay = fy - c.iy;
        if (c.ix == width)
            c.ix = wrap ? 0 : width - 1;
        c.ix1 = c.ix + 1;
        if (c.ix1 == width)
            c.ix1 = wrap ? 0 : width - 1;
        if (c.iy == height)
            c.iy = height - 1;
        c.iy1 = c.iy + 1;
        if (c.iy1 == height)
            c.iy1 = height - 1;
        return c;
    }

    // The interpolation of n components at columns ix, ix1 (weight ax of
    // the second) of two locked source lines (weight ay of the second).
    template <class S, int n>
    static void InterpolateN(const S *line0, const S *line1, int ix, int ix1, double ax, double ay, double s,
                             float *out)
    {
        const S *p0 = line0 + ix * n;
        const S *p1 = line0 + ix1 * n;
        const S *q0 = line1 + ix * n;
        const S *q1 = line1 + ix1 * n;
        const double bx = 1.0 - ax, by = 1.0 - ay;
        for (int k = 0; k < n; ++k)
            out[k] = float(
                s * ((double(p0[k]) * bx + double(p1[k]) * ax) * by + (double(q0[k]) * bx + double(q1[k]) * ax) * ay));
    }
    template <class S> void Interpolate(const S *line0, const S *line1, const Cell &c, float *out) const
    {
        switch (components) {
        case 4: InterpolateN<S, 4>(line0, line1, c.ix, c.ix1, c.ax, c.ay, scale, out); break;
        case 3: InterpolateN<S, 3>(line0, line1, c.ix, c.ix1, c.ax, c.ay, scale, out); break;
        default: InterpolateN<S, 1>(line0, line1, c.ix, c.ix1, c.ax, c.ay, scale, out); break;
        }
    }

    // One sample, locking and releasing its two source lines (S = uint8_t,
    // uint16_t or float, matching the source depth). Line-lock failures pass on.
    template <class S> void sample(float *out, double x, double y) const
    {
        const Cell c = Locate(x, y);
        ZImageCachedLineLock l0(*image, c.iy);
        ZImageCachedLineLock l1(*image, c.iy1);
        Interpolate(l0.as<const S>(), l1.as<const S>(), c, out);
    }
};

// Other name of the sampler.
using RemapSampler = BilinearSampler;
