/*
 * Turns one extremum into oriented points with log-polar descriptors. AssignOrientations creates a
 * point per dominant direction and calls ComputeDescriptor for each, which clears the histogram,
 * lets AccumulateRegion and AddSample fill it, and then normalises, optionally projects and
 * quantises it to bytes. The histogram is a member shared by these steps, so one detector object
 * can describe only one point at a time.
 */
#pragma GCC optimize("O3")
// Orientation assignment and the log-polar descriptor of gloh::Gloh.
#include "ZFeatures/detectors/Gloh.h"

#include <cmath>
#include <cstring>

namespace gloh {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr double kTwoPi = 6.2831855;

// A relative angle brought into [0, 2 pi) by one correction.
inline float relativeAngle(float angle, double reference)
{
    // One correction is enough because both angles lie in [-pi, pi], so the difference stays
    // within one turn of the range: -3 - 3 = -6 becomes 0.283.
    float d = float(double(angle) - reference);
    if (d < 0.0f)
        d = float(double(d) + kTwoPi);
    else if (double(d) >= kTwoPi)
        d = float(double(d) - kTwoPi);
    return d;
}

} // namespace

FeaturePoint *Gloh::AssignOrientations(const RowImage &magnitude, const RowImage &direction, float sigma,
                                       float levelFactor, float r, float c, float response, FeaturePoint *head)
{
    const float so = float(double(sigma) * orientationSigmaFactor);
    auto binPosition = [](float theta) { return (theta + 3.1416926f) * 36.0f / 6.2831855f; };
    OrientedSampling::ForEachDominantDirection(
        tables, magnitude, direction, so, r, c, binPosition, orientationPeakRatio, [&](int j, float delta) {
            // Bin position back to an angle: j = 27 with delta 0 gives 4.712 - 3.142 = 1.571. A
            // negative delta in bin 0 falls below -pi and is turned round: j = 0, delta = -0.5
            // gives -3.229, then 3.054.
            float angle = (float(j) + delta) * 6.2831855f / 36.0f - kPi;
            if (angle < -kPi)
                angle += 6.2830853f;
            FeaturePoint *p = NewKeypoint(*pool, r, c, levelFactor, sigma, angle, response, head);
            ComputeDescriptor(*p, magnitude, direction, sigma, r, c);
            // The new point becomes the head for the next direction, so the last direction found
            // stands first in the list.
            head = p;
        });
    return head;
}

void Gloh::ComputeDescriptor(FeaturePoint &point, const RowImage &magnitude, const RowImage &direction, float sigma,
                             float r, float c)
{
    const int L = DescriptorLength();
    std::memset(histogram, 0, sizeof(histogram));
    AccumulateRegion(point, magnitude, direction, sigma, r, c);
    // Allocated before the test for an empty histogram, so a point without gradient also gets a
    // descriptor of full length.
    uint8_t *bytes = static_cast<uint8_t *>(pool->MallocPool(size_t(L), 4));
    point.descriptor = bytes;
    point.descriptorLength = L;

    float sum = OrientedSampling::SumOfSquares(histogram, FullLength);
    // No gradient in the disc: nothing to normalise, a descriptor of zeros.
    if (!(sum > 0.0f)) {
        std::memset(bytes, 0, size_t(L));
        return;
    }
    OrientedSampling::NormaliseAndClip(histogram, FullLength, sum, clipThreshold);
    if (histogramObserver)
        histogramObserver(histogram);

    float working[FullLength];
    if (L == FullLength)
        std::memcpy(working, histogram, sizeof(working));
    else
        ProjectPCA(working);
    // Clipping and projection both change the vector's length, so it is brought back to unit
    // length here. A projection of exactly zero gets the factor 0, which avoids a division by
    // zero.
    sum = OrientedSampling::SumOfSquares(working, L);
    const float rescale = sum > 0.0f ? 1.0f / std::sqrt(sum) : 0.0f;
    const double Q = quantisationScale;
    for (int i = 0; i < L; ++i) {
        const double v = double(working[i] * rescale);
        int b;
        // Unprojected values are not negative and use the range from 0: 0.2 gives 102, and 0.5
        // gives 256, cut to 255. Projected values have a sign and are centred on 128: 0.5 gives
        // 128 + 116.48, stored as 244, and -0.5 gives 11.
        if (L == FullLength)
            b = int(v * Q);
        else
            b = int(Q / 4.0 + (0.91 * v) * Q / 2.0);
        bytes[i] = uint8_t(b > 255 ? 255 : b < 0 ? 0 : b);
    }
}

void Gloh::AccumulateRegion(const FeaturePoint &point, const RowImage &magnitude, const RowImage &direction,
                            float sigma, float r, float c)
{
    const float R = 9.5f * sigma + 0.5f;
    const float sw = float(double(sigma) * 4.75 * descriptorSigmaFactor);
    const float weightScale = 2.0f * sw * sw;
    const double theta = point.orientation;
    const float innerWidth = 1.0f / 3.5f, outerWidth = 1.0f / 2.5f;

    OrientedSampling::ForEachSample(magnitude, r, c, int(R), R * R, [&](int i, int j, float dr, float dc) {
        const float d2 = dr * dr + dc * dc;
        const float rho = std::sqrt(d2) / R;
        if (rho > 1.0f)
            return;
        // Distance in units where the disc's rim is 9.5. The steps at 3.5 and 7 map it piecewise
        // to a radial coordinate: u = 3.5 gives 1, u = 7 gives 2 and u = 8.25 gives 2.5.
        const float u = 9.5f * rho;
        float radial;
        if (u <= 3.5f)
            radial = u * innerWidth;
        else if (u <= 7.0f)
            radial = 1.0f + (u - 3.5f) * innerWidth;
        else
            radial = 2.0f + (u - 7.0f) * outerWidth;
        // Dropping radial 0 also keeps the centre pixel, where dr and dc are both 0, from reaching
        // the 0 / 0 in the arctangent index below. Radial 3 would make AddSample write past the
        // 144 values.
        if (!(radial > 0.0f && radial < 3.0f))
            return;
        // The index counts hundredths of d2 / (2 sw^2).
        const float w = tables.expTable[int(100.0f * d2 / weightScale)] * magnitude.rows[i][j];

        // Where the sample lies: atan2(-dr, dc) from the table.
        const float a = std::fabs(dc), b = std::fabs(dr);
        const bool columnLarger = a > b;
        // Smaller over larger side keeps the ratio in [0, 1] and the index in 0 .. 100. T is the
        // angle to the nearer axis, which the branches below place in its octant: dr = -2, dc = 1
        // gives index 50, T = 0.464 and phi = pi/2 - T = 1.107.
        const float T = tables.atanTable[int(100.0 * double(columnLarger ? b : a) / double(columnLarger ? a : b))];
        float phi;
        if (-dr > 0.0f)
            phi = dc > 0.0f ? (columnLarger ? T : kHalfPi - T) : (columnLarger ? kPi - T : kHalfPi + T);
        else
            phi = dc > 0.0f ? (columnLarger ? -T : -kHalfPi + T) : (columnLarger ? -kPi + T : -kHalfPi - T);

        const float beta = relativeAngle(phi, theta);
        const float gamma = relativeAngle(direction.rows[i][j], theta);
        // Both factors are slightly small on purpose of range: an angle that rounds to 2 pi still
        // gives about 15.9992 and 3.9996, so AddSample's first bin and sector indices stay within
        // 15 and 3.
        AddSample(w, gamma * 2.546352f, radial, beta * 0.31830987f / 2.0002f * 4.0f);
    });
}

// Shares a sample linearly between neighbouring radial, orientation and sector bins. The histogram
// holds the centre disc in 0 .. 15, the inner ring in 16 .. 79 and the outer ring in 80 .. 143.
void Gloh::AddSample(float w, float a, float q, float s)
{
    const int q0 = int(q);
    const float fq = q - float(q0);
    const int o0 = int(a);
    const float fo = a - float(o0);
    // Orientation and sector are circular, so the last bin's neighbour is the first: a = 15.5 puts
    // half into bin 15 and half into bin 0.
    const int o1 = o0 + 1 >= 16 ? 0 : o0 + 1;
    const int s0 = int(s);
    const float fs = s - float(s0);
    const int s1 = s0 + 1 >= 4 ? 0 : s0 + 1;

    // One ring's share `v` over two sectors and two orientations; `step` is
    // the distance between the sector blocks.
    auto spread = [&](int base, int step, float v) {
        histogram[base + step * s0 + o0] += v * (1.0f - fo) * (1.0f - fs);
        histogram[base + step * s0 + o1] += v * fo * (1.0f - fs);
        histogram[base + step * s1 + o0] += v * (1.0f - fo) * fs;
        histogram[base + step * s1 + o1] += v * fo * fs;
    };
    if (q0 == 0) {
        histogram[o0] += (1.0f - fq) * (1.0f - fo) * w;
        histogram[o1] += (1.0f - fq) * fo * w;
        // The centre disc's share of the inner ring adds the sector index
        // once (16 + s + o); the PCA matrices are built on this layout.
        spread(16, 1, fq * w);
    } else {
        // With q = 1.25 the inner ring gets 0.75 of w and the outer ring 0.25. With q = 2.4 the
        // outer ring gets 0.6 and the rest is dropped, so samples fade out towards the rim.
        spread(16 + 64 * (q0 - 1), 16, (1.0f - fq) * w);
        if (q0 == 1)
            spread(80, 16, fq * w);
    }
}

} // namespace gloh
