#pragma GCC optimize("O3")
// Orientation assignment and the 36-byte descriptor of LoweSift.
#include "ZFeatures/detectors/LoweSift.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.1415927;
constexpr double kTwoPi = 6.2831854;

// First odd value at or after v.
inline int firstOdd(int v)
{
    return (v % 2 == 0) ? v + 1 : v;
}

// The odd columns from `first` to `last` that can lie within `radius2` of
// (r, c) on a row at vertical distance dr: the window narrowed to the circle
// with a margin of two pixels, so that every sample the exact test would take
// is still visited.
inline void circleColumns(float radius2, float dr, float c, int &first, int &last)
{
    const float room = radius2 - dr * dr;
    if (room <= 0.0f) {
        last = first - 2;
        return;
    }
    const float half = std::sqrt(room) + 2.0f;
    const int lo = int(std::floor(c - half)), hi = int(std::ceil(c + half));
    if (lo > first)
        first += 2 * ((lo - first) / 2);
    if (hi < last)
        last = hi;
}

// Visits the odd rows and columns of the square window of half side `half`
// around (r, c) that lie inside the image margins (0 < i < R - 2, 0 < j < C - 2)
// and strictly inside `radius2`: visit(i, j, dr, dc) with dr = i - r, dc = j - c.
template <class Visit>
void forEachSample(const RowImage &image, float r, float c, int half, float radius2, Visit &&visit)
{
    const int R = image.height, C = image.width;
    const int rc = int(double(r) + 0.5), cc = int(double(c) + 0.5);
    for (int i = firstOdd(rc - half); i <= rc + half; i += 2) {
        if (i <= 0 || i >= R - 2)
            continue;
        const float dr = float(i) - r;
        int jFirst = firstOdd(cc - half), jLast = cc + half;
        circleColumns(radius2, dr, c, jFirst, jLast);
        for (int j = jFirst; j <= jLast; j += 2) {
            if (j <= 0 || j >= C - 2)
                continue;
            const float dc = float(j) - c;
            if (!(radius2 > dr * dr + dc * dc))
                continue;
            visit(i, j, dr, dc);
        }
    }
}

} // namespace

FeaturePoint *LoweSift::AssignOrientations(const RowImage &magnitude, const RowImage &direction, float sigma,
                                           float levelFactor, float r, float c, float value, FeaturePoint *head)
{
    const float so = float(double(sigma) * orientationSigmaFactor);
    const int radius = int(2.5 * double(so));
    const float weightScale = 2.0f * so * so;

    float bins[36] = {};
    forEachSample(magnitude, r, c, radius, float(radius * radius), [&](int i, int j, float dr, float dc) {
        const float d2 = dr * dr + dc * dc;
        const float w = expTable[int(100.0f * d2 / weightScale)] * magnitude.rows[i][j];
        const float t = float((double(direction.rows[i][j]) + kPi + 0.0001) * 36.0 / kTwoPi);
        int k = int(t);
        const float phi = t - float(k);
        int next;
        if (k >= 36) {
            k = 0;
            next = 1;
        } else {
            next = k == 35 ? 0 : k + 1;
        }
        bins[k] += (1.0f - phi) * w;
        bins[next] += phi * w;
    });
    for (int pass = 0; pass < 6; ++pass) {
        float smoothed[36];
        for (int j = 0; j < 36; ++j)
            smoothed[j] = (bins[(j + 35) % 36] + 2.0f * bins[j] + bins[(j + 1) % 36]) / 4.0f;
        std::memcpy(bins, smoothed, sizeof(bins));
    }
    float highest = 0.0f;
    for (float b : bins)
        if (b > highest)
            highest = b;
    const double floor = orientationPeakRatio * double(highest);
    for (int j = 0; j < 36; ++j) {
        const float left = bins[(j + 35) % 36], right = bins[(j + 1) % 36], h = bins[j];
        if (!(h > left && h >= right && double(h) >= floor))
            continue;
        const float delta = 0.5f * (left - right) / (left - 2.0f * h + right);
        float angle = float(double(float(j) + delta) * kTwoPi / 36.0 - kPi);
        if (double(angle) < -kPi)
            angle = float(double(angle) + 6.2830853);

        FeaturePoint *p = static_cast<FeaturePoint *>(pool->MallocPool(sizeof(FeaturePoint), 4));
        p->row = (double(r) + 0.5) * double(levelFactor) - 0.5;
        p->column = (double(c) + 0.5) * double(levelFactor) - 0.5;
        p->scale = double(levelFactor * sigma);
        p->orientation = double(angle);
        p->response = double(value);
        p->next = head;
        Describe(*p, magnitude, direction, sigma, r, c);
        head = p;
    }
    return head;
}

void LoweSift::Describe(FeaturePoint &point, const RowImage &magnitude, const RowImage &direction, float sigma,
                        float r, float c)
{
    std::memset(histogram, 0, sizeof(histogram));
    AccumulateDescriptor(point, magnitude, direction, sigma, r, c);
    float sum = 0.0f;
    for (float v : histogram)
        sum += v * v;
    uint8_t *bytes = static_cast<uint8_t *>(pool->MallocPool(36, 4));
    point.descriptor = bytes;
    point.descriptorLength = DescriptorLength();
    if (sum == 0.0f) {
        std::memset(bytes, 0, 36);
        return;
    }
    const float scale = 1.0f / std::sqrt(sum);
    for (float &v : histogram) {
        v *= scale;
        if (double(v) > clipThreshold)
            v = float(clipThreshold);
    }
    sum = 0.0f;
    for (float v : histogram)
        sum += v * v;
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
    const float alpha = float(std::sin(theta)) / s, beta = float(std::cos(theta)) / s;
    const float rho = float(2.4 * double(s) + 0.5);
    const float weightScale = float(2.0 * (1.5 * descriptorSigmaFactor) * (1.5 * descriptorSigmaFactor));

    forEachSample(magnitude, r, c, int(rho), rho * rho, [&](int i, int j, float dr, float dc) {
        const float u = dc * alpha + dr * beta;
        const float v = dc * beta - dr * alpha;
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
        const int o0 = n >= 4 ? 0 : n;
        const int o1 = o0 == 3 ? 0 : o0 + 1;
        const float w = magnitude.rows[i][j] * expTable[int(100.0f * (u * u + v * v) / weightScale)];
        const float fa = std::floor(p), fb = std::floor(pq);
        const int a = int(fa), b = int(fb);
        const float mu = p - fa, nu = pq - fb;
        const float cellWeights[4] = {w * (1.0f - mu) * (1.0f - nu), w * (1.0f - mu) * nu, w * mu * (1.0f - nu),
                                      w * mu * nu};
        const int cellRows[4] = {a, a, a + 1, a + 1};
        const int cellColumns[4] = {b, b + 1, b, b + 1};
        for (int k = 0; k < 4; ++k) {
            const int ca = cellRows[k], cb = cellColumns[k];
            if (ca < 0 || ca > 2 || cb < 0 || cb > 2)
                continue;
            float *cell = histogram + 12 * ca + 4 * cb;
            cell[o0] += cellWeights[k] * (1.0f - lambda);
            cell[o1] += cellWeights[k] * lambda;
        }
    });
}
