/*
 * Turns one extremum into oriented points with 36-byte descriptors. AssignOrientations creates a
 * point per dominant direction, and Describe clears the member histogram, has AccumulateDescriptor
 * fill it from the turned window, and normalises, clips and quantises it. Each point reuses that
 * histogram, so points must be described one after another.
 */
#pragma GCC optimize("O3")
// Orientation assignment and the 36-byte descriptor of LoweSift.
#include "ZFeatures/detectors/LoweSift.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.1415927;
constexpr double kTwoPi = 6.2831854;

} // namespace

FeaturePoint *LoweSift::AssignOrientations(const RowImage &magnitude, const RowImage &direction, float sigma,
                                           float levelFactor, float r, float c, float value, FeaturePoint *head)
{
    const float so = float(double(sigma) * orientationSigmaFactor);
    // The extra 0.0001 keeps the position above 0 at the lower end: theta = -pi gives about 0.0006
    // instead of a value that rounding could make negative.
    auto binPosition = [](float theta) { return float((double(theta) + kPi + 0.0001) * 36.0 / kTwoPi); };
    OrientedSampling::ForEachDominantDirection(
        tables, magnitude, direction, so, r, c, binPosition, orientationPeakRatio, [&](int j, float delta) {
            float angle = float(double(float(j) + delta) * kTwoPi / 36.0 - kPi);
            // A negative delta in bin 0 gives an angle below -pi, which is moved up by about one
            // turn.
            if (double(angle) < -kPi)
                angle = float(double(angle) + 6.2830853);

            FeaturePoint *p = NewKeypoint(*pool, r, c, levelFactor, sigma, angle, value, head);
            Describe(*p, magnitude, direction, sigma, r, c);
            head = p;
        });
    return head;
}

void LoweSift::Describe(FeaturePoint &point, const RowImage &magnitude, const RowImage &direction, float sigma, float r,
                        float c)
{
    std::memset(histogram, 0, sizeof(histogram));
    AccumulateDescriptor(point, magnitude, direction, sigma, r, c);
    float sum = OrientedSampling::SumOfSquares(histogram, 36);
    uint8_t *bytes = static_cast<uint8_t *>(pool->MallocPool(36, 4));
    point.descriptor = bytes;
    point.descriptorLength = DescriptorLength();
    // Leaves before the divisions by the square root of the sum.
    if (sum == 0.0f) {
        std::memset(bytes, 0, 36);
        return;
    }
    OrientedSampling::NormaliseAndClip(histogram, 36, sum, clipThreshold);
    // Clipping shortens the vector, so its length is measured again before scaling. A final value
    // of 0.3 gives 153.6, stored as 153; values from 0.5 up saturate at 255.
    sum = OrientedSampling::SumOfSquares(histogram, 36);
    const float rescale = 1.0f / std::sqrt(sum);
    for (int i = 0; i < 36; ++i) {
        const double q = double(histogram[i] * rescale) * quantisationScale;
        const int b = int(q);
        bytes[i] = uint8_t(b > 255 ? 255 : b);
    }
}

void LoweSift::AccumulateDescriptor(const FeaturePoint &point, const RowImage &magnitude, const RowImage &direction,
                                    float sigma, float r, float c)
{
    const float s = float(double(sigma) * descriptorCellFactor);
    const double theta = point.orientation;
    // Dividing sine and cosine by the cell side s makes u and v below count in cells: sigma = 2
    // gives s = 8, so 8 pixels are one cell.
    const float alpha = float(std::sin(theta)) / s, beta = float(std::cos(theta)) / s;
    const float rho = float(2.4 * double(s) + 0.5);
    const float weightScale = float(2.0 * (1.5 * descriptorSigmaFactor) * (1.5 * descriptorSigmaFactor));

    OrientedSampling::ForEachSample(magnitude, r, c, int(rho), rho * rho, [&](int i, int j, float dr, float dc) {
        const float u = dc * alpha + dr * beta;
        const float v = dc * beta - dr * alpha;
        // Shifted so that the cell centres lie at 0, 1 and 2, with the keypoint at 1. Samples up
        // to one cell outside the centres still reach a border cell through interpolation, hence
        // the open range -1 .. 3.
        const float p = 1.0f + u, pq = 1.0f + v;
        if (!(p > -1.0f && p < 3.0f && pq > -1.0f && pq < 3.0f))
            return;
        float phi = float(double(direction.rows[i][j]) - theta);
        if (double(phi) > kTwoPi)
            phi = float(double(phi) - 6.2831855);
        if (phi < 0.0f)
            phi = float(double(phi) + 6.2831855);
        const float qd = float(double(phi) * 4.0 / kTwoPi);
        const int n = int(qd);
        const float lambda = qd - float(n);
        // Rounding can leave phi at 2 pi, which gives n = 4; that is the same direction as bin 0.
        const int o0 = n >= 4 ? 0 : n;
        const int o1 = o0 == 3 ? 0 : o0 + 1;
        const float w = magnitude.rows[i][j] * tables.expTable[int(100.0f * (u * u + v * v) / weightScale)];
        // Positions can be negative, so floor is needed: p = -0.3 gives row -1 and mu = 0.7, and
        // row 0 gets the 0.7 share. Truncation would give row 0 and a negative mu.
        const float fa = std::floor(p), fb = std::floor(pq);
        const int a = int(fa), b = int(fb);
        const float mu = p - fa, nu = pq - fb;
        const float cellWeights[4] = {w * (1.0f - mu) * (1.0f - nu), w * (1.0f - mu) * nu, w * mu * (1.0f - nu),
                                      w * mu * nu};
        const int cellRows[4] = {a, a, a + 1, a + 1};
        const int cellColumns[4] = {b, b + 1, b, b + 1};
        for (int k = 0; k < 4; ++k) {
            const int ca = cellRows[k], cb = cellColumns[k];
            // Shares that fall outside the 3 x 3 grid are dropped, not moved to the border cells.
            if (ca < 0 || ca > 2 || cb < 0 || cb > 2)
                continue;
            // Twelve values per cell row and four per cell: ca = 1, cb = 2 starts at 20, and the
            // last cell ends at 35.
            float *cell = histogram + 12 * ca + 4 * cb;
            // With qd = 3.25, bin 3 gets 0.75 of the cell's weight and bin 0 gets 0.25.
            cell[o0] += cellWeights[k] * (1.0f - lambda);
            cell[o1] += cellWeights[k] * lambda;
        }
    });
}
