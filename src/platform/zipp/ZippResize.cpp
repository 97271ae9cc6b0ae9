// Separable resampling through per-axis weight tables: every destination line
// is the weighted sum of a few source lines (accumulated in float), then every
// destination pixel the weighted sum of a few columns of that sum.
#include "ZippResize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <omp.h>
#include <type_traits>
#include <vector>

namespace zipp {
namespace {

struct Tap
{
    int first = 0;  // first source index
    int count = 0;  // number of weights
    int offset = 0; // into the weight array
};

struct Axis
{
    std::vector<Tap> taps;
    std::vector<float> weights;
};

// The axis of `src` pixels whose first `used` (at most `src`) map onto `dst`.
void buildLinear(Axis &axis, int src, double used, int dst)
{
    axis.taps.resize(dst);
    axis.weights.resize(size_t(dst) * 2);
    const double scale = used / double(dst);
    for (int i = 0; i < dst; ++i) {
        const double s = (i + 0.5) * scale - 0.5;
        const double fl = std::floor(s);
        const double f = s - fl;
        int i0 = int(fl), i1 = i0 + 1;
        i0 = std::clamp(i0, 0, src - 1);
        i1 = std::clamp(i1, 0, src - 1);
        Tap &t = axis.taps[i];
        t.offset = 2 * i;
        if (i0 == i1) {
            t.first = i0;
            t.count = 1;
            axis.weights[t.offset] = 1.0f;
        } else {
            t.first = i0;
            t.count = 2;
            axis.weights[t.offset] = float(1.0 - f);
            axis.weights[t.offset + 1] = float(f);
        }
    }
}

void buildSuper(Axis &axis, int src, double used, int dst)
{
    axis.taps.resize(dst);
    const double scale = used / double(dst);
    for (int i = 0; i < dst; ++i) {
        const double a = i * scale, b = std::min(used, (i + 1) * scale);
        int j0 = int(std::floor(a));
        int j1 = std::min(src, int(std::ceil(b)));
        if (j1 <= j0)
            j1 = j0 + 1;
        Tap &t = axis.taps[i];
        t.first = j0;
        t.offset = int(axis.weights.size());
        double sum = 0.0;
        for (int j = j0; j < j1; ++j) {
            const double w = std::min(b, double(j + 1)) - std::max(a, double(j));
            if (w <= 0.0)
                continue;
            if (t.count == 0)
                t.first = j;
            axis.weights.push_back(float(w));
            ++t.count;
            sum += w;
        }
        for (int k = 0; k < t.count; ++k)
            axis.weights[t.offset + k] = float(axis.weights[t.offset + k] / sum);
    }
}

template <class T> inline float load(T v) { return float(v); }

template <class T> inline T store(float v)
{
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        const float m = float(T(~T(0)));
        if (!(v > 0.0f))
            return 0;
        if (v >= m)
            return T(~T(0));
        return T(int(v + 0.5f));
    }
}

// One destination line's vertical pass into `line` (float sums of the
// source lines it takes). An integer line taken whole from one source line
// (weight 1) is converted as it is: the same floats the sum would give
// (a float one keeps the sum, which turns -0 into +0).
template <class T>
void verticalPass(const Axis &ay, int y, const uint8_t *src, ptrdiff_t srcStride, int n, float *line)
{
    const Tap &ty = ay.taps[y];
    if (!std::is_same_v<T, float> && ty.count == 1 && ay.weights[ty.offset] == 1.0f) {
        const T *s = reinterpret_cast<const T *>(src + ty.first * srcStride);
        for (int i = 0; i < n; ++i)
            line[i] = load(s[i]);
        return;
    }
    std::fill(line, line + n, 0.0f);
    for (int k = 0; k < ty.count; ++k) {
        const float w = ay.weights[ty.offset + k];
        const T *s = reinterpret_cast<const T *>(src + (ty.first + k) * srcStride);
        for (int i = 0; i < n; ++i)
            line[i] += w * load(s[i]);
    }
}

// The horizontal pass of one line, with `C` channels known at compile time
// (the sums per channel stay in registers; each is added in tap order).
template <class T, int C> void horizontalPass(const Axis &ax, const float *line, T *d, int dstWidth)
{
    for (int x = 0; x < dstWidth; ++x) {
        const Tap &tx = ax.taps[x];
        const float *w = ax.weights.data() + tx.offset;
        const float *p = line + tx.first * C;
        float acc[C] = {};
        for (int k = 0; k < tx.count; ++k)
            for (int c = 0; c < C; ++c)
                acc[c] += w[k] * p[k * C + c];
        for (int c = 0; c < C; ++c)
            d[x * C + c] = store<T>(acc[c]);
    }
}

template <class T>
void resizeRows(const Axis &ax, const Axis &ay, const uint8_t *src, ptrdiff_t srcStride, int srcWidth, uint8_t *dst,
                ptrdiff_t dstStride, int dstWidth, int y0, int y1, int channels, float *line)
{
    const int n = srcWidth * channels;
    for (int y = y0; y < y1; ++y) {
        verticalPass<T>(ay, y, src, srcStride, n, line);
        T *d = reinterpret_cast<T *>(dst + y * dstStride);
        switch (channels) {
        case 1: horizontalPass<T, 1>(ax, line, d, dstWidth); break;
        case 3: horizontalPass<T, 3>(ax, line, d, dstWidth); break;
        default: horizontalPass<T, 4>(ax, line, d, dstWidth); break;
        }
    }
}

// Destination rows are independent: a team splits them in contiguous runs,
// each thread with its own line of column sums. False when a line's memory
// cannot be had.
template <class T>
bool resizeT(const Axis &ax, const Axis &ay, const uint8_t *src, ptrdiff_t srcStride, int srcWidth, uint8_t *dst,
             ptrdiff_t dstStride, int dstWidth, int dstHeight, int channels, int threads)
{
    const bool team = threads > 1 && dstHeight > 1 && int64_t(dstWidth) * dstHeight >= (int64_t(1) << 14);
    const int parts = team ? threads : 1;
    bool ok = true;
#pragma omp parallel num_threads(parts) if (team) reduction(&& : ok)
    {
        const int t = omp_get_thread_num(), count = omp_get_num_threads();
        const int y0 = int(int64_t(dstHeight) * t / count), y1 = int(int64_t(dstHeight) * (t + 1) / count);
        try {
            std::vector<float> line(size_t(srcWidth) * channels);
            resizeRows<T>(ax, ay, src, srcStride, srcWidth, dst, dstStride, dstWidth, y0, y1, channels, line.data());
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    return ok;
}

} // namespace

bool resize(ResizeMethod method, const void *src, ptrdiff_t srcStride, int srcWidth, int srcHeight, void *dst,
            ptrdiff_t dstStride, int dstWidth, int dstHeight, int bits, int channels, int threads)
{
    return resizePart(method, src, srcStride, srcWidth, srcHeight, double(srcWidth), double(srcHeight), dst,
                      dstStride, dstWidth, dstHeight, bits, channels, threads);
}

bool resizePart(ResizeMethod method, const void *src, ptrdiff_t srcStride, int srcWidth, int srcHeight,
                double usedWidth, double usedHeight, void *dst, ptrdiff_t dstStride, int dstWidth, int dstHeight,
                int bits, int channels, int threads)
{
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1)
        return false;
    if (!(usedWidth > 0.0 && usedWidth <= srcWidth && usedHeight > 0.0 && usedHeight <= srcHeight))
        return false;
    if (channels != 1 && channels != 3 && channels != 4)
        return false;
    if (bits != 8 && bits != 16 && bits != 32)
        return false;
    try {
        Axis ax, ay;
        if (method == ResizeMethod::Linear) {
            buildLinear(ax, srcWidth, usedWidth, dstWidth);
            buildLinear(ay, srcHeight, usedHeight, dstHeight);
        } else {
            buildSuper(ax, srcWidth, usedWidth, dstWidth);
            buildSuper(ay, srcHeight, usedHeight, dstHeight);
        }
        const uint8_t *s = static_cast<const uint8_t *>(src);
        uint8_t *d = static_cast<uint8_t *>(dst);
        if (bits == 8)
            return resizeT<uint8_t>(ax, ay, s, srcStride, srcWidth, d, dstStride, dstWidth, dstHeight, channels,
                                    threads);
        if (bits == 16)
            return resizeT<uint16_t>(ax, ay, s, srcStride, srcWidth, d, dstStride, dstWidth, dstHeight, channels,
                                     threads);
        return resizeT<float>(ax, ay, s, srcStride, srcWidth, d, dstStride, dstWidth, dstHeight, channels, threads);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace zipp
