/*
 * Supplies a tabulated Gaussian over value differences, a 5 x 5 spatial kernel, and functions that
 * turn two values into a table index. Indexes are clamped to the table's range on both sides of
 * zero.
 */
#include "ZImage/pyramid/ZGuidedWeights.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace ZGuidedWeights {

namespace {

// Rounds to six significant digits through the shortest decimal text, so the
// entry is exactly the double nearest to the six-digit decimal value.
double sixDigits(double v)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 5);
    double rounded = v;
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

std::vector<double> buildRangeTable()
{
    std::vector<double> table(2 * kRangeLimit + 1);
    const double norm = 0.1 * std::sqrt(2.0 * M_PI);
    for (int k = -kRangeLimit; k <= kRangeLimit; ++k) {
        // One step is 0.001 and the deviation 0.1: entry 0 is 3.98942 and entry 100 is 2.41971.
        const double x = k / 1000.0;
        table[k + kRangeLimit] = sixDigits(std::exp(-(x * x) / 0.02) / norm);
    }
    return table;
}

const int kSpatial[5][5] = {
    {2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}, {7, 31, 52, 31, 7}, {2, 7, 12, 7, 2},
};

int clampIndex(float k)
{
    // Limits are tested before the cast, as converting an out-of-range float to int is undefined.
    if (!(k > -kRangeLimit)) // also NaN
        return k != k ? kRangeLimit : -kRangeLimit;
    if (k > kRangeLimit)
        return kRangeLimit;
    return static_cast<int>(k);
}

} // namespace

const double *rangeTable()
{
    static const std::vector<double> table = buildRangeTable();
    // Points at the middle entry, so negative indexes are valid.
    return table.data() + kRangeLimit;
}

// The kernel sums to 571, so the weights add up to 1. Offsets must lie in -2 to 2.
double spatialWeight(int dy, int dx) { return kSpatial[dy + 2][dx + 2] / 571.0; }

int differenceIndex(float g, float r, float scale)
{
    const float d = g - r;
    const float p = 1000.f * d;
    return clampIndex(p / scale);
}

int differenceIndex(int g, int r, float scale) { return clampIndex(static_cast<float>(1000 * (g - r)) / scale); }

int ratioIndex(float g, float r)
{
    const double lo = g < r ? g : r;
    const double hi = g < r ? r : g;
    // The small offset avoids 0 / 0: two zeros give ratio 1 and index 0. Values 0.5 and 1 give 999
    // before clamping, in either order.
    const float rho = static_cast<float>((lo + 0.0001) / (hi + 0.0001));
    const float k = 2000.f - 2000.f * rho;
    return clampIndex(k);
}

} // namespace ZGuidedWeights
