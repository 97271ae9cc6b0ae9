/*
 * Runs two neighbourhood filters over signed 16-bit images and solves 3 x 3 linear systems. Both
 * filters clamp neighbour coordinates into the image, so border pixels need no separate path, and
 * both treat strides as byte counts. They read source rows around the current one after earlier
 * output rows are written, so source and destination must not overlap. The solver is independent
 * of them and works on local copies of its inputs.
 */
#include "ZippFilter.h"

#include <algorithm>
#include <cmath>

namespace zipp {
namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline const int16_t *row(const int16_t *src, ptrdiff_t stride, int y)
{
    return reinterpret_cast<const int16_t *>(reinterpret_cast<const uint8_t *>(src) + y * stride);
}

} // namespace

void medianCross9(const int16_t *src, ptrdiff_t srcStride, int16_t *dst, ptrdiff_t dstStride, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const int16_t *rows[5];
        // Entry 2 is the current row. At y = 0 in a tall enough image the entries are rows 0, 0,
        // 0, 1, 2.
        for (int k = 0; k < 5; ++k)
            rows[k] = row(src, srcStride, clampi(y + k - 2, 0, height - 1));
        int16_t *d = reinterpret_cast<int16_t *>(reinterpret_cast<uint8_t *>(dst) + y * dstStride);
        for (int x = 0; x < width; ++x) {
            int16_t v[9] = {rows[0][x],
                            rows[1][x],
                            rows[3][x],
                            rows[4][x],
                            rows[2][x],
                            rows[2][clampi(x - 2, 0, width - 1)],
                            rows[2][clampi(x - 1, 0, width - 1)],
                            rows[2][clampi(x + 1, 0, width - 1)],
                            rows[2][clampi(x + 2, 0, width - 1)]};
            // Samples repeated at a border still count, so there are nine values everywhere and
            // index 4 is the median; a full sort is not needed.
            std::nth_element(v, v + 4, v + 9);
            d[x] = v[4];
        }
    }
}

void sobelHorizontal(const int16_t *src, ptrdiff_t srcStride, int16_t *dst, ptrdiff_t dstStride, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const int16_t *up = row(src, srcStride, clampi(y - 1, 0, height - 1));
        const int16_t *dn = row(src, srcStride, clampi(y + 1, 0, height - 1));
        int16_t *d = reinterpret_cast<int16_t *>(reinterpret_cast<uint8_t *>(dst) + y * dstStride);
        for (int x = 0; x < width; ++x) {
            const int xl = clampi(x - 1, 0, width - 1), xr = clampi(x + 1, 0, width - 1);
            const int v = (dn[xl] + 2 * dn[x] + dn[xr]) - (up[xl] + 2 * up[x] + up[xr]);
            // The sum fits an int (at most 262140 in magnitude) but not an int16: rows of 0 above
            // and 10000 below give 40000, stored as 32767.
            d[x] = int16_t(clampi(v, -32768, 32767));
        }
    }
}

bool solveLU3(const float a[9], const float b[3], float x[3])
{
    float m[3][3] = {{a[0], a[1], a[2]}, {a[3], a[4], a[5]}, {a[6], a[7], a[8]}};
    float r[3] = {b[0], b[1], b[2]};
    for (int k = 0; k < 3; ++k) {
        int p = k;
        for (int i = k + 1; i < 3; ++i)
            if (std::fabs(m[i][k]) > std::fabs(m[p][k]))
                p = i;
        // The largest candidate is zero, so the whole remaining column is zero and the division
        // below would fail. The test is exact: a tiny pivot is accepted.
        if (m[p][k] == 0.0f)
            return false;
        if (p != k) {
            std::swap(m[p], m[k]);
            std::swap(r[p], r[k]);
        }
        for (int i = k + 1; i < 3; ++i) {
            // The factor is taken before the inner loop overwrites m[i][k].
            const float f = m[i][k] / m[k][k];
            for (int j = k; j < 3; ++j)
                m[i][j] -= f * m[k][j];
            r[i] -= f * r[k];
        }
    }
    float out[3];
    // Back substitution runs from the last row up, as each row needs the unknowns after it.
    for (int i = 2; i >= 0; --i) {
        float s = r[i];
        for (int j = i + 1; j < 3; ++j)
            s -= m[i][j] * out[j];
        out[i] = s / m[i][i];
    }
    x[0] = out[0];
    x[1] = out[1];
    x[2] = out[2];
    return true;
}

} // namespace zipp
