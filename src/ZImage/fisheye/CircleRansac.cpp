/*
 * Fits a circle by drawing three usable points at random, solving for the circle through them and
 * scoring it against all points. Run alternates Sample and Evaluate until a candidate is good
 * enough or the iterations run out, and Evaluate keeps the best one in the public result fields.
 * The points, origin and maxOffsetSquared must be set before Run.
 */
#include "ZImage/fisheye/CircleRansac.h"

#include "zipp/ZippFilter.h"

#include <algorithm>
#include <cmath>

void CircleRansac::Run()
{
    // Only the score is reset: if no candidate beats 0, centre and radius still hold the previous
    // run's values.
    bestScore = 0.0;
    for (int i = 0; i < iterations; ++i)
        if (Evaluate(Sample()))
            break;
}

CircleRansac::Circle CircleRansac::Sample()
{
    const size_t n = points.size();
    size_t idx[3];
    // The redraw ends only on a new usable point, hence the need for three of them.
    for (int k = 0; k < 3; ++k) {
        for (;;) {
            const size_t i = size_t(m_random()) % n;
            if (points[i].onBorder)
                continue;
            bool dup = false;
            for (int j = 0; j < k; ++j)
                dup |= idx[j] == i;
            if (dup)
                continue;
            idx[k] = i;
            break;
        }
    }
    // Unknowns are x = (R, a, b). Rays at 0, 90 and 180 degrees with radii 110, 100 and 90 give R
    // = 100, a = 10, b = 0.
    float a[9], r[3], x[3];
    for (int k = 0; k < 3; ++k) {
        const CircleEdgePoint &p = points[idx[k]];
        a[3 * k] = 1.0f;
        a[3 * k + 1] = float(p.cosine);
        a[3 * k + 2] = float(p.sine);
        r[k] = float(p.radius);
    }
    Circle c;
    if (!zipp::solveLU3(a, r, x))
        return c;
    const float offset = x[1] * x[1] + x[2] * x[2];
    // A centre too far off is dropped for a centred circle through the first drawn point.
    if (offset < maxOffsetSquared) {
        c.a = x[1];
        c.b = x[2];
        c.R = x[0];
    } else {
        c.R = points[idx[0]].radius;
    }
    return c;
}

bool CircleRansac::Evaluate(const Circle &c)
{
    // Distances are relative to the shorter half side: at 500 pixels, 0.005 means 2.5 pixels.
    const int s = int(std::min(originX, originY));
    int inliers = 0, extra = 0;
    for (const CircleEdgePoint &p : points) {
        const double dx = p.radius * p.cosine - c.a, dy = p.radius * p.sine - c.b;
        const double d = (std::sqrt(dx * dx + dy * dy) - c.R) / s;
        // A border point inside the candidate supports it, as the circle runs past the frame
        // there.
        if (p.onBorder) {
            if (d < 0)
                ++extra;
        } else if (std::fabs(d) < 0.005) {
            ++inliers;
        } else if (!(originX > c.a + c.R * p.cosine && originY > c.b + c.R * p.sine)) {
            --extra;
        }
    }
    const double n = double(points.size());
    // Border points alone cannot carry a candidate: of 360 points, at least 19 must be inliers.
    if (inliers / n <= 0.05)
        return false;
    const double score = (inliers + extra) / n;
    if (score > bestScore) {
        bestScore = score;
        centerX = c.a;
        centerY = c.b;
        radius = c.R;
    }
    return score > 0.6;
}
