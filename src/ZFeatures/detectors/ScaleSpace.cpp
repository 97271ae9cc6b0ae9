/*
 * Builds and filters the pyramid images and searches a stack of response images for keypoints.
 * BuildLevels in the header doubles or copies the picture, smooths it and gets each further level
 * by reducing a smoothed copy; FindExtrema walks the responses, refines candidates through
 * RefineExtremum and hands the survivors to the sink. Images come from the pool, while the column
 * scratch and the 3 x 3 matrix are members reused between calls, so two threads must not smooth
 * columns or refine on one ScaleSpace at once.
 */
#pragma GCC optimize("O3")
#include "ZFeatures/detectors/ScaleSpace.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// All three kernels are symmetric, so it makes no difference that the filters below apply the
// weights without reversing them.
const float kWeights5[5] = {0.06f, 0.24f, 0.4f, 0.24f, 0.06f};
const float kWeights7[7] = {0.04f, 0.1f, 0.22f, 0.28f, 0.22f, 0.1f, 0.04f};
const float kWeights9[9] = {0.02f, 0.0514f, 0.1183f, 0.1951f, 0.2305f, 0.1951f, 0.1183f, 0.0514f, 0.02f};

// out[x] = sum over q of k[q] * s[x + q], summed from the first tap.
template <int Taps> void convolveRow(const float *s, float *out, int n, const float *k)
{
    // Reads n + Taps - 1 inputs, so the caller must supply the border values; out[x] is centred on
    // s[x + Taps / 2].
    for (int x = 0; x < n; ++x) {
        float acc = k[0] * s[x];
        for (int q = 1; q < Taps; ++q)
            acc += k[q] * s[x + q];
        out[x] = acc;
    }
}

VOX_WIDE_CLONES void convolveRowAny(const float *s, float *out, int n, const float *k, int taps)
{
    // Choosing the template here makes the tap count a compile-time constant in the inner loops.
    // Any count other than 5 or 7 reads nine weights.
    switch (taps) {
    case 5: convolveRow<5>(s, out, n, k); break;
    case 7: convolveRow<7>(s, out, n, k); break;
    default: convolveRow<9>(s, out, n, k); break;
    }
}

// The column filter on 8 interleaved lanes: slot i of lane t is s[8 i + t];
// each output overwrites its slot, which no later output reads.
template <int Taps> void convolveLanes(float *s, int n, const float *k)
{
    for (int i = 0; i < n; ++i) {
        // The sums are gathered in a local array because slot i is itself the first input; s is
        // written only once all taps of this output are read.
        float acc[8];
        for (int t = 0; t < 8; ++t)
            acc[t] = k[0] * s[8 * i + t];
        for (int q = 1; q < Taps; ++q)
            for (int t = 0; t < 8; ++t)
                acc[t] += k[q] * s[8 * (i + q) + t];
        for (int t = 0; t < 8; ++t)
            s[8 * i + t] = acc[t];
    }
}

VOX_WIDE_CLONES void convolveLanesAny(float *s, int n, const float *k, int taps)
{
    switch (taps) {
    case 5: convolveLanes<5>(s, n, k); break;
    case 7: convolveLanes<7>(s, n, k); break;
    default: convolveLanes<9>(s, n, k); break;
    }
}

VOX_WIDE_CLONES void reduceRow(const float *nearRow, const float *farRow, float *out, int n, const int *nearColumn,
                               const int *farColumn)
{
    for (int x = 0; x < n; ++x) {
        const int c = nearColumn[x], c2 = farColumn[x];
        // Bilinear weights for a point a quarter pixel from the near sample on both axes: 0.75 *
        // 0.75, 0.75 * 0.25 and 0.25 * 0.25. They add up to 1, so flat areas keep their value.
        out[x] = 0.5625f * nearRow[c] + 0.1875f * (farRow[c] + nearRow[c2]) + 0.0625f * farRow[c2];
    }
}

// Near and far source index of output index n along one axis.
inline void reduceIndices(int n, int &nearIndex, int &farIndex)
{
    // Output n lies at 1.5 n + 0.25 in the source. n = 2 gives 3.25, so near 3 and far 4; n = 3
    // gives 4.75, so near 5 and far 4. With floor(2 h / 3) outputs, neither index goes past h - 1.
    const int m = n / 2;
    if (n % 2 == 0) {
        nearIndex = 3 * m;
        farIndex = 3 * m + 1;
    } else {
        nearIndex = 3 * m + 2;
        farIndex = 3 * m + 1;
    }
}

// Bilinear sample at a real position (y, x) with non-negative coordinates.
inline float sample(const RowImage &image, float y, float x)
{
    // Truncation equals floor only for non-negative positions. Row i + 1 and column j + 1 are read
    // even when their weight is 0, so the position must lie before the last row and column.
    const int i = int(y), j = int(x);
    const float a = 1.0f - (y - float(i)), b = 1.0f - (x - float(j));
    const float *r0 = image.rows[i], *r1 = image.rows[i + 1];
    return a * b * r0[j] + a * (1.0f - b) * r0[j + 1] + (1.0f - a) * b * r1[j] + (1.0f - a) * (1.0f - b) * r1[j + 1];
}

// The extremum rule over a 3 x 3 window centred on (r, c): a maximum when s is
// positive, a minimum otherwise; equal values pass.
inline bool isExtremum(const RowImage &image, int r, int c, float s)
{
    // Letting equal values pass allows the window to include the candidate itself without a
    // special case; it also means several pixels of a plateau can pass.
    if (s > 0.0f) {
        for (int i = r - 1; i <= r + 1; ++i) {
            const float *row = image.rows[i];
            if (row[c - 1] > s || row[c] > s || row[c + 1] > s)
                return false;
        }
    } else {
        for (int i = r - 1; i <= r + 1; ++i) {
            const float *row = image.rows[i];
            if (row[c - 1] < s || row[c] < s || row[c + 1] < s)
                return false;
        }
    }
    return true;
}

} // namespace

namespace ScaleSpaceKernels {

int Taps(int selector) { return selector == 0 ? 5 : selector == 1 ? 7 : 9; }

const float *Weights(int selector) { return selector == 0 ? kWeights5 : selector == 1 ? kWeights7 : kWeights9; }

} // namespace ScaleSpaceKernels

float PowerOfOneAndHalf(int level)
{
    float base = level < 0 ? 1.0f / 1.5f : 1.5f;
    // Widening before the negation keeps the smallest int from overflowing.
    unsigned e = level < 0 ? unsigned(-(long long)level) : unsigned(level);
    float result = 1.0f;
    // Each set bit of the exponent multiplies in the matching square: level 5 is binary 101, so
    // 1.5 * 5.0625 = 7.59375.
    while (e) {
        if (e & 1u)
            result *= base;
        base *= base;
        e >>= 1;
    }
    return result;
}

float LevelFactor(int level, int levelMode)
{
    const float f = PowerOfOneAndHalf(level);
    return levelMode < 2 ? f * 0.5f : f;
}

float BaseSigma(float levelOffset) { return 1.7f * std::pow(1.5f, levelOffset); }

RowImage *ScaleSpace::NewImage(int rows, int columns)
{
    RowImage *image = static_cast<RowImage *>(m_pool->MallocPool(sizeof(RowImage), ImagePool));
    image->height = rows;
    image->width = columns;
    image->rows = m_pool->MallocPool2D(rows, columns, ImagePool);
    return image;
}

RowImage *ScaleSpace::CopyImage(const RowImage &source)
{
    RowImage *image = NewImage(source.height, source.width);
    // An empty image has no row 0 to copy from. The single copy relies on both images keeping
    // their lines in one contiguous block.
    if (source.height > 0 && source.width > 0)
        std::memcpy(image->rows[0], source.rows[0], size_t(source.height) * size_t(source.width) * sizeof(float));
    return image;
}

RowImage *ScaleSpace::DoubleImage(const RowImage &source)
{
    const int R = source.height, C = source.width;
    // Every output pixel needs a right and a lower neighbour, so the last source row and column
    // enter only through averages. Three rows give four, at source rows 0, 0.5, 1 and 1.5; a side
    // of 1 gives an empty image.
    RowImage *image = NewImage(R > 1 ? 2 * R - 2 : 0, C > 1 ? 2 * C - 2 : 0);
    for (int i = 0; i + 1 < R; ++i) {
        const float *a = source.rows[i], *b = source.rows[i + 1];
        float *o0 = image->rows[2 * i], *o1 = image->rows[2 * i + 1];
        for (int j = 0; j + 1 < C; ++j) {
            o0[2 * j] = a[j];
            o1[2 * j] = (a[j] + b[j]) * 0.5f;
            o0[2 * j + 1] = (a[j] + a[j + 1]) * 0.5f;
            o1[2 * j + 1] = (a[j] + b[j] + a[j + 1] + b[j + 1]) * 0.25f;
        }
    }
    return image;
}

RowImage *ScaleSpace::ReduceImage(const RowImage &source)
{
    const int rows = int((2LL * source.height) / 3), columns = int((2LL * source.width) / 3);
    RowImage *image = NewImage(rows, columns);
    // The column indices are the same for every row, so they are worked out once.
    std::vector<int> nearColumn(static_cast<size_t>(columns)), farColumn(static_cast<size_t>(columns));
    for (int x = 0; x < columns; ++x)
        reduceIndices(x, nearColumn[size_t(x)], farColumn[size_t(x)]);
    for (int y = 0; y < rows; ++y) {
        int r, r2;
        reduceIndices(y, r, r2);
        reduceRow(source.rows[r], source.rows[r2], image->rows[y], columns, nearColumn.data(), farColumn.data());
    }
    return image;
}

void ScaleSpace::SmoothRows(RowImage &image, int selector)
{
    const int taps = ScaleSpaceKernels::Taps(selector), e = taps / 2;
    const float *k = ScaleSpaceKernels::Weights(selector);
    const int w = image.width;
    if (w < 1 || image.height < 1)
        return;
    // The filter writes back into the image row, so it reads from this padded copy instead; for 7
    // taps that is 3 repeats, the row, then 3 repeats.
    std::vector<float> scratch(size_t(w) + size_t(2 * e));
    for (int y = 0; y < image.height; ++y) {
        float *row = image.rows[y];
        for (int p = 0; p < e; ++p) {
            scratch[size_t(p)] = row[0];
            scratch[size_t(e + w + p)] = row[w - 1];
        }
        std::memcpy(scratch.data() + e, row, size_t(w) * sizeof(float));
        convolveRowAny(scratch.data(), row, w, k, taps);
    }
}

void ScaleSpace::SmoothColumns(RowImage &image, int selector, int taps)
{
    // A tap count that is not the selector's own would read past its weights.
    if (taps != ScaleSpaceKernels::Taps(selector))
        taps = ScaleSpaceKernels::Taps(selector);
    const int n = image.height, w = image.width, e = taps / 2;
    const float *k = ScaleSpaceKernels::Weights(selector);
    // One slot more than the n + 2 e the strip uses. The scratch at least doubles when it grows:
    // from 100, a need of 120 gives 200 and a need of 300 gives 300.
    const long long needed = (long long)n + taps;
    if (m_columnScratchLength < needed) {
        const long long grown = 2LL * m_columnScratchLength;
        const long long length = grown > needed ? grown : needed;
        if (length > std::numeric_limits<int>::max())
            throw std::bad_alloc();
        m_columnScratch = m_pool->MallocPool2D(8, int(length), ScratchPool);
        m_columnScratchLength = int(length);
    }
    if (w < 1 || n < 1)
        return;
    // The 8 scratch rows are one contiguous block; it holds the strip's 8
    // columns interleaved, so a row of the image is read and written as one
    // run of 8 floats and the filter runs on all 8 columns at once.
    float *s = m_columnScratch[0];
    // A width of 20 takes three strips, the last with m = 4 columns.
    for (int strip = 0; strip < (w + 7) / 8; ++strip) {
        const int j0 = 8 * strip, m = w - j0 < 8 ? w - j0 : 8;
        // Clears the lanes that have no column, so the filter does not compute on leftovers; their
        // results are never copied back.
        if (m < 8)
            std::memset(s, 0, size_t(8) * size_t(n + 2 * e) * sizeof(float));
        for (int p = 0; p < e; ++p)
            std::memcpy(s + 8 * p, image.rows[0] + j0, size_t(m) * sizeof(float));
        for (int i = 0; i < n; ++i)
            std::memcpy(s + 8 * (e + i), image.rows[i] + j0, size_t(m) * sizeof(float));
        for (int p = 0; p < e; ++p)
            std::memcpy(s + 8 * (e + n + p), image.rows[n - 1] + j0, size_t(m) * sizeof(float));
        convolveLanesAny(s, n, k, taps);
        // The filtered rows start at slot 0, not at slot e, because output i overwrote slot i.
        for (int i = 0; i < n; ++i)
            std::memcpy(image.rows[i] + j0, s + 8 * i, size_t(m) * sizeof(float));
    }
}

void ScaleSpace::Smooth(RowImage &image, int selector)
{
    SmoothRows(image, selector);
    SmoothColumns(image, selector, ScaleSpaceKernels::Taps(selector));
}

// Fits a quadratic through the neighbourhood and solves H x = -g for its stationary point, in the
// order level, row, column. Both neighbouring levels must exist, and the candidate must be far
// enough inside for the samples one pixel around it on each level; FindExtrema provides this
// through its loop bounds and border.
float ScaleSpace::RefineExtremum(float offsets[3], RowImage *const *levels, int level, int row, int column)
{
    if (!m_refineMatrix)
        m_refineMatrix = m_pool->MallocPool2D(3, 3, ScratchPool);
    const RowImage &D = *levels[level], &F = *levels[level - 1], &C = *levels[level + 1];
    auto d = [&](int y, int x) { return D.rows[y][x]; };
    // The neighbouring levels have other sizes, so a position of this level is converted before
    // sampling: row 12 is 7.83 on the coarser level and 18.25 on the finer one.
    auto cs = [&](float y, float x) { return sample(C, (4.0f * y - 1.0f) / 6.0f, (4.0f * x - 1.0f) / 6.0f); };
    auto fs = [&](float y, float x) { return sample(F, 1.5f * y + 0.25f, 1.5f * x + 0.25f); };
    const int r = row, c = column;
    const float fr = float(r), fc = float(c);
    const float centre = d(r, c);
    const float cc = cs(fr, fc), fcen = fs(fr, fc);

    // One level counts as one unit of scale, which is why BaseSigma can use offsets[0] as an
    // exponent of 1.5.
    const float ds = 0.5f * (cc - fcen);
    const float dr = 0.5f * (d(r + 1, c) - d(r - 1, c));
    const float dc = 0.5f * (d(r, c + 1) - d(r, c - 1));
    const float hss = cc + fcen - 2.0f * centre;
    const float hrr = d(r - 1, c) - 2.0f * centre + d(r + 1, c);
    const float hcc = d(r, c - 1) - 2.0f * centre + d(r, c + 1);
    const float hsr = 0.25f * ((cs(fr + 1.0f, fc) - cs(fr - 1.0f, fc)) - (fs(fr + 1.0f, fc) - fs(fr - 1.0f, fc)));
    const float hsc = 0.25f * ((cs(fr, fc + 1.0f) - cs(fr, fc - 1.0f)) - (fs(fr, fc + 1.0f) - fs(fr, fc - 1.0f)));
    const float hrc = 0.25f * (d(r + 1, c + 1) - d(r + 1, c - 1) - d(r - 1, c + 1) + d(r - 1, c - 1));

    // Elimination destroys the matrix, so it is filled afresh on each call.
    float **H = m_refineMatrix;
    H[0][0] = hss;
    H[0][1] = hsr;
    H[0][2] = hsc;
    H[1][0] = hsr;
    H[1][1] = hrr;
    H[1][2] = hrc;
    H[2][0] = hsc;
    H[2][1] = hrc;
    H[2][2] = hcc;
    // The right-hand side is solved in the caller's array; ds, dr and dc stay untouched for the
    // return value.
    float *b = offsets;
    b[0] = -ds;
    b[1] = -dr;
    b[2] = -dc;

    // Gaussian elimination with the largest remaining entry of the column as pivot, to limit
    // rounding errors. A zero pivot is not tested here: the division then yields non-finite
    // values, which FindExtrema rejects.
    for (int j = 0; j < 2; ++j) {
        int pivot = j;
        float best = std::fabs(H[j][j]);
        for (int k = j + 1; k < 3; ++k) {
            if (std::fabs(H[k][j]) > best) {
                best = std::fabs(H[k][j]);
                pivot = k;
            }
        }
        if (pivot != j) {
            for (int q = 0; q < 3; ++q) {
                const float t = H[j][q];
                H[j][q] = H[pivot][q];
                H[pivot][q] = t;
            }
            const float t = b[j];
            b[j] = b[pivot];
            b[pivot] = t;
        }
        for (int k = j + 1; k < 3; ++k) {
            const float f = H[k][j] / H[j][j];
            for (int q = j; q < 3; ++q)
                H[k][q] -= f * H[j][q];
            b[k] -= f * b[j];
        }
    }
    const float x2 = b[2] / H[2][2];
    const float x1 = (b[1] - x2 * H[1][2]) / H[1][1];
    const float x0 = (b[0] - x1 * H[0][1] - x2 * H[0][2]) / H[0][0];
    offsets[0] = x0;
    offsets[1] = x1;
    offsets[2] = x2;
    // At the stationary point the quadratic term is minus half the linear one, so only half of g *
    // x is added.
    return centre + 0.5f * (ds * x0 + dr * x1 + dc * x2);
}

FeaturePoint *ScaleSpace::FindExtrema(RowImage *const *response, int count, int first, ExtremumSink &sink)
{
    // A searched level needs a neighbour on each side: first = 0 and count = 4 searches levels 1
    // and 2, while count = 2 searches none.
    if (first + 1 >= count - 1)
        return nullptr;
    FeaturePoint *head = nullptr;
    // Candidates pass at a lower bound because refinement can raise the value: with a threshold of
    // 0.02, a sample of 0.017 goes on and is kept if it refines to 0.021.
    const double candidate = 0.8 * contrastThreshold;
    for (int L = first + 1; L <= count - 2; ++L) {
        const RowImage &D = *response[L], &F = *response[L - 1], &C = *response[L + 1];
        const int h = D.height, w = D.width;
        if (border >= h - border)
            continue;
        const float levelFactor = LevelFactor(L, levelMode);
        for (int m = border; m < h - border; ++m) {
            const float *row = D.rows[m];
            for (int x = border; x < w - border; ++x) {
                const float S = row[x];
                // Written as a negated comparison so that a NaN sample is skipped too.
                if (!(std::fabs(double(S)) > candidate))
                    continue;
                if (!isExtremum(D, m, x, S))
                    continue;
                // The window centre is the pixel nearest to 1.5 p + 0.25: 12 maps to 18 and 13 to
                // 20. The coarser level below does likewise, with 12 mapping to 8 and 14 to 9.
                if (!isExtremum(F, (3 * m + 1) / 2, (3 * x + 1) / 2, S))
                    continue;
                if (!isExtremum(C, (2 * m) / 3, (2 * x) / 3, S))
                    continue;
                const double s2 = 2.0 * double(S);
                const double drr = double(D.rows[m - 1][x]) + double(D.rows[m + 1][x]) - s2;
                const double dcc = double(row[x - 1]) + double(row[x + 1]) - s2;
                const float cross =
                    D.rows[m + 1][x + 1] - D.rows[m + 1][x - 1] - D.rows[m - 1][x + 1] + D.rows[m - 1][x - 1];
                const double drc = 0.25 * double(cross);
                // t + q and t - q are the eigenvalues of the 2 x 2 matrix of second differences.
                // The weaker one must exceed the threshold, which drops ridges: drr = -0.01, dcc =
                // -0.0002 and drc = 0 give magnitudes 0.01 and 0.0002, and 0.0002 fails against
                // 0.0005.
                const double t = (drr + dcc) / 2.0;
                const double q = std::sqrt(drc * drc + t * t - drr * dcc);
                const double e1 = std::fabs(t + q), e2 = std::fabs(t - q);
                if (!((e1 < e2 ? e1 : e2) > curvatureThreshold))
                    continue;
                float keyRow, keyColumn, baseSigma, value;
                // Without refinement the sample itself must meet the full threshold. The keypoint
                // stays on the pixel, 1.7 equals BaseSigma(0), and the sink receives a response of
                // 0.
                if (noRefinement != 0) {
                    if (contrastThreshold > std::fabs(double(S)))
                        continue;
                    keyRow = float(m);
                    keyColumn = float(x);
                    baseSigma = 1.7f;
                    value = 0.0f;
                } else {
                    float offsets[3];
                    value = RefineExtremum(offsets, response, L, m, x);
                    // A singular system gives infinite or undefined offsets,
                    // which no comparison below would reject.
                    if (!std::isfinite(offsets[0]) || !std::isfinite(offsets[1]) || !std::isfinite(offsets[2])
                        || !std::isfinite(value))
                        continue;
                    // Offsets up to 1.5 in either direction are accepted as they are; the fit is
                    // not repeated around a neighbouring pixel.
                    if (std::fabs(offsets[0]) > 1.5f || std::fabs(offsets[1]) > 1.5f || std::fabs(offsets[2]) > 1.5f)
                        continue;
                    if (contrastThreshold > std::fabs(double(value)))
                        continue;
                    keyRow = float(m) + offsets[1];
                    keyColumn = float(x) + offsets[2];
                    baseSigma = BaseSigma(offsets[0]);
                }
                // The sink's return value replaces the list head, so a sink that adds nothing must
                // return the head it was given or the earlier keypoints are lost.
                head = sink.Accept(L, baseSigma, levelFactor, keyRow, keyColumn, value, head);
            }
        }
    }
    return head;
}
