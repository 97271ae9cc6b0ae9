// Image circle detection of circular fisheye pictures: rays from the picture
// centre resampled into a polar image, cross median, radial Sobel, an inward
// walk to the rim on every ray, and a RANSAC circle fit, over five edge
// thresholds.
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/fisheye/CircleRansac.h"

#include "ZTools/ZException.h"
#include "zipp/ZippFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int k_cols = 364; // 360 rays and two wrap-around columns on each side

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, so opposite offsets round symmetrically.
inline int roundAway(double v) { return v > 0 ? int(v + 0.5) : int(v - 0.5); }

struct Tables
{
    double cosine[360], sine[360];
    Tables()
    {
        for (int k = 0; k < 360; ++k) {
            cosine[k] = std::cos(k * M_PI / 180.0);
            sine[k] = std::sin(k * M_PI / 180.0);
        }
        // The computed cosine of 90 degrees is a tiny non-zero number; exact axis values keep rays
        // 0, 90, 180 and 270 free of that residue.
        cosine[90] = cosine[270] = 0.0;
        sine[0] = sine[180] = 0.0;
        cosine[0] = sine[90] = 1.0;
        cosine[180] = sine[270] = -1.0;
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

// A fall is a gradient of -T or less, a rise one of T or more, both met while walking inward.
enum class EdgeRule { FallWithRiseCheck, RiseThenFall };

// One row per radius and one column per ray. M and G accept k from -2 to 361 and l from rmin - 2
// to rmax + 1; ray 0 at radius rmin sits in row 2, column 2.
struct Polar
{
    int rmin, rmax, rows;
    std::vector<int16_t> grad, median;
    int16_t M(int k, int l) const { return median[size_t(l - rmin + 2) * k_cols + k + 2]; }
    int16_t G(int k, int l) const { return grad[size_t(l - rmin + 2) * k_cols + k + 2]; }
};

// Expects rmin and rmax to be set. Each sample is the nearest pixel, or 0 outside the picture.
void buildPolar(const ZImage &img, Polar &p)
{
    const Tables &t = tables();
    const int W = img.Width(), H = img.Height(), cx0 = W / 2, cy0 = H / 2;
    p.rows = p.rmax - p.rmin + 4;
    // grad first holds the raw samples and is overwritten with the gradient once the median has
    // been taken from it.
    p.grad.assign(size_t(p.rows) * k_cols, 0);
    p.median.assign(size_t(p.rows) * k_cols, 0);
    for (int k = 0; k < 360; ++k) {
        for (int l = p.rmin - 2; l <= p.rmax + 1; ++l) {
            const int x = roundAway(cx0 + t.cosine[k] * l), y = roundAway(cy0 + t.sine[k] * l);
            const int16_t v = (x >= 0 && x < W && y >= 0 && y < H) ? *img.PixelAddress(x, y) : 0;
            p.grad[size_t(l - p.rmin + 2) * k_cols + k + 2] = v;
        }
    }
    // Columns 0 and 1 repeat rays 358 and 359, columns 362 and 363 repeat rays 0 and 1, so a
    // filter sees ray 359 next to ray 0.
    auto wrap = [&](std::vector<int16_t> &a) {
        for (int r = 0; r < p.rows; ++r) {
            int16_t *row = a.data() + size_t(r) * k_cols;
            row[0] = row[360];
            row[1] = row[361];
            row[362] = row[2];
            row[363] = row[3];
        }
    };
    wrap(p.grad);
    const ptrdiff_t stride = k_cols * sizeof(int16_t);
    zipp::medianCross9(p.grad.data(), stride, p.median.data(), stride, k_cols, p.rows);
    wrap(p.median); // the angle axis is circular for the gradient too
    zipp::sobelHorizontal(p.median.data(), stride, p.grad.data(), stride, k_cols, p.rows);
}

// The edge radius of ray k for threshold T (the ray is dark at the frame).
int edgeRadius(const Polar &p, int k, int U0, int T, EdgeRule rule)
{
    // The walks go inward from U0 and end at rmin at the latest. That value also stands for "no
    // edge", and detect adds it to the fit like any other radius.
    const int rmin = p.rmin;
    if (rule == EdgeRule::RiseThenFall) {
        int u = U0;
        while (u > rmin && p.G(k, u) < T)
            --u;
        if (u <= rmin)
            return rmin;
        while (u > rmin && p.G(k, u) > -T)
            --u;
        return u > rmin ? u : rmin;
    }
    int c = U0;
    while (c > rmin && p.G(k, c) > -T)
        --c;
    if (c <= rmin)
        return rmin;
    // For the thresholds 10, 15 and 20 the first fall is taken without the check below.
    if (T < 25)
        return c;
    // A rise less than 10 pixels inside the fall marks a narrow band, so the search moves on to
    // the next fall. With c = 300, a rise at 285 confirms 300, but one at 294 discards it. Each
    // pass moves c inward by at least one pixel, so the loop ends.
    for (;;) {
        int u = c;
        while (u > rmin && p.G(k, u) < T)
            --u;
        if (u <= rmin)
            return c - rmin >= 10 ? c : rmin;
        if (c - u >= 10)
            return c;
        while (u > rmin && p.G(k, u) > -T)
            --u;
        if (u <= rmin)
            return rmin;
        c = u;
    }
}

// Returns the score of the best fit. centerX and centerY are offsets from the picture centre, not
// pixel positions. A result of 0.2 means no circle was accepted: the radius is then rmax and the
// offsets are 0.
double detect(const ZImage &img, double &radius, double &centerX, double &centerY, bool withMargin, double margin)
{
    const int typeLine = withMargin ? 82 : 80;
    if (img.IsEmpty() || img.Type() != GFL_GREY)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", typeLine));
    if (img.BitsPerComponent() != 8)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", typeLine + 1));
    const Tables &t = tables();
    const int W = img.Width(), H = img.Height(), cx0 = W / 2, cy0 = H / 2;

    Polar p;
    // For 4000 x 3000 pixels rmax is half the diagonal, 2500, or with a margin the shorter side,
    // 3000; rmin is 750.
    p.rmax = withMargin ? std::min(W, H) : int(std::sqrt(double(float(int64_t(W) * W + int64_t(H) * H) * 0.25f)));
    p.rmin = int(std::min(W, H) * 0.25);
    radius = p.rmax;
    centerX = centerY = 0.0;
    // Too small to hold a ray between the smallest radius and the frame.
    if (p.rmax - p.rmin < 4 || W < 8 || H < 8)
        return 0.2;

    int border[360];
    // Rays flatter than the picture's diagonal leave through the left or right side, steeper ones
    // through the top or bottom. At 4000 x 3000 nd is 37: ray 30 ends at 2309, ray 60 at 1732. One
    // quadrant is computed and mirrored to the others.
    const int nd = int(std::atan(double(H) / W) * 180.0 / M_PI + 0.5);
    border[0] = border[180] = W / 2;
    border[90] = border[270] = H / 2;
    for (int i = 1; i < 90; ++i) {
        const double v = i < nd ? W / (2.0 * t.cosine[i]) : H / (2.0 * t.sine[i]);
        const int b = roundAway(v);
        border[i] = border[180 - i] = border[180 + i] = border[360 - i] = b;
    }
    // Without this cap a lookup near the frame could run past the last row of the polar image.
    for (int &b : border)
        b = std::min(b, p.rmax);
    buildPolar(img, p);

    double best = 0.2;
    // The fixed seed makes repeated calls on one picture agree; the draws continue from one
    // threshold to the next.
    CircleRansac fit(0);
    fit.iterations = 500;
    fit.maxOffsetSquared = (0.04 * p.rmax) * (0.04 * p.rmax);
    fit.originX = cx0;
    fit.originY = cy0;
    for (int T : {10, 15, 20, 25, 30}) {
        fit.points.clear();
        int usable = 0;
        for (int k = 0; k < 360; ++k) {
            const int U0 = border[k] - 2;
            int U = U0;
            // The radius test comes first, since M may only be read inside the polar image.
            const bool dark = U0 > p.rmin && p.M(k, U0) < 30;
            if (dark)
                U = edgeRadius(p, k, U0, T, withMargin ? EdgeRule::RiseThenFall : EdgeRule::FallWithRiseCheck);
            const double X = U;
            CircleEdgePoint e;
            e.radius = X;
            e.cosine = t.cosine[k];
            e.sine = t.sine[k];
            // Points within about 6 pixels of the frame count as border points.
            const bool ok = int(std::fabs(t.cosine[k] * X)) < cx0 - 6 && int(std::fabs(t.sine[k] * X)) < cy0 - 6;
            // A ray that is not dark at its frame zone has no edge; with the
            // radius cap of the margin form its point would not even lie at
            // the frame, so it never counts as usable.
            e.onBorder = !ok || !dark;
            usable += !e.onBorder;
            fit.points.push_back(e);
        }
        // Sample would never return with fewer than three usable points.
        if (usable <= 2)
            continue;
        fit.Run();
        // The score test also rejects a circle left over from an earlier threshold, because Run
        // resets the score.
        if (fit.radius > p.rmin + 5 && fit.bestScore > best) {
            best = fit.bestScore;
            if (withMargin)
                radius = (T < 20 ? 0.99 * fit.radius : fit.radius) - margin;
            else
                radius = (T < 20 ? 0.98 : 0.99) * fit.radius - 5.0;
            centerX = fit.centerX;
            centerY = fit.centerY;
        }
    }
    // A perfect 1.0 is reported as 0.9999.
    return best >= 1.0 ? 0.9999 : best;
}

} // namespace

double ZImage::DetectCircle(double &radius, double &centerX, double &centerY) const
{
    return detect(*this, radius, centerX, centerY, false, 0.0);
}

// The margin is subtracted after the fit, so it does not affect the score, and it is not applied
// when no circle is accepted.
double ZImage::DetectCircleWithMargin(double &radius, double &centerX, double &centerY, double margin) const
{
    return detect(*this, radius, centerX, centerY, true, margin);
}
