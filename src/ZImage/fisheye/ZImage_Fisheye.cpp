// Fisheye tools over a known image circle: polar unwrap of the ring, masking
// outside the circle, and the hemisphere view of an equidistant fisheye.
#include "ZImage/bitmap/ZImage.h"

#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <cmath>
#include <omp.h>

namespace {

[[noreturn]] void fail(const char *message, int number)
{
    throw ZException(QString::fromLatin1(message), ZLOC("ZImage", number));
}

// T must match the bitmap's component depth, since rows are addressed through it. The circle's
// centre is the picture centre moved by (dx, dy), and every component outside is zeroed, alpha
// included.
template <class T> void cleanRows(ZImage &img, double radius, double dx, double dy)
{
    const float hx = float(img.Width() / 2), hy = float(img.Height() / 2);
    const int w = img.Width(), h = img.Height(), c = img.ComponentsPerPixel();
    ZOmpExceptionTrap trap("ZImage::CleanFisheyeData");
#pragma omp parallel for schedule(static) num_threads(KernelThreadCount())
    for (int y = 0; y < h; ++y) {
        trap.run([&] {
            const float dyy = float(std::pow(double(float(y) - hy) - dy, 2.0));
            T *p = reinterpret_cast<T *>(img.PixelAddress(0, y));
            for (int x = 0; x < w; ++x) {
                const double ex = double(x) - dx - hx;
                const float dist = float(std::sqrt(ex * ex + double(dyy)));
                // A pixel exactly on the radius stays: with the centre at column 510 and radius
                // 400, column 910 of the centre row is kept and 911 cleared.
                if (dist > radius)
                    for (int k = 0; k < c; ++k)
                        p[x * c + k] = T(0);
            }
        });
    }
    trap.rethrow();
}

} // namespace

// Columns run around the circle and rows run from the rim inward. Column 0 points straight down in
// the picture, and a quarter of the columns later the ray points right.
void ZImage::UnwrapPolar(int radius, double dx, double dy, double r0, ZImage &destination) const
{
    // Samples are read and written as bytes: other depths would give garbage.
    if (!bitmap || BitsPerComponent() != 8)
        fail("Invalid Bitmap", 90);
    // The negated comparison also rejects a NaN r0.
    if (&destination == this || !(r0 < radius))
        fail("Invalid Parameter", 91);
    const int W = Width(), H = Height(), comps = ComponentsPerPixel();
    // There is one column per two pixels of rim: radius 1000 with r0 = 400 gives 3141 columns and
    // 600 rows.
    const int columns = int(M_PI * radius), rows = int(radius - r0);
    destination.Create(columns, rows, Type(), BitsPerComponent(), true);
    const float step = float(2.0 * M_PI / columns);
    const float t = 1.0f / float(rows);
    const float cx = float(double(W / 2) + dx), cy = float(double(H / 2) + dy);
    for (int i = 0; i < columns; ++i) {
        const float theta = float(i) * step;
        const float s = std::sin(theta), c = std::cos(theta);
        for (int k = 0; k < rows; ++k) {
            const float h = float(k) * t;
            // The source radius shrinks non-linearly: h = 0 gives 1.0, h = 0.5 about 0.73, and h
            // near 1 about 0.26 of the radius. r0 sets only the number of rows, not where the
            // innermost one is read.
            const float rho = float((-0.4095 * h - 0.3329) * h + 1.0);
            const float J = rho * float(radius);
            const float x = s * J + cx, y = J * c + cy;
            const double xh = double(x) + 0.5, yh = double(y) + 0.5;
            // Written as "not inside" so that NaN positions (NaN offsets) are skipped too.
            if (!(std::floor(xh) >= 0 && std::ceil(xh) <= W - 2 && std::floor(yh) >= 0 && std::ceil(yh) <= H - 2))
                continue;
            // The test above leaves x between -0.5 and W - 2.5, so ix is at least 0 and ix + 1 at
            // most W - 2; the same holds for y. All four neighbours therefore lie inside the
            // picture.
            const int ix = int(x), iy = int(y);
            const float ax = x - float(ix), ay = y - float(iy);
            const uint8_t *p00 = PixelAddress(ix, iy), *p10 = PixelAddress(ix + 1, iy);
            const uint8_t *p01 = PixelAddress(ix, iy + 1), *p11 = PixelAddress(ix + 1, iy + 1);
            uint8_t *d = destination.PixelAddress(i, k);
            for (int j = 0; j < comps; ++j) {
                const float v =
                    ((1.0f - ax) * p00[j] + ax * p10[j]) * (1.0f - ay) + ((1.0f - ax) * p01[j] + ax * p11[j]) * ay;
                d[j] = uint8_t(int(v) & 0xFF);
            }
        }
    }
}

// Works in place; a depth other than 8, 16 or 32 bits leaves the picture as it is.
void ZImage::CleanFisheyeData(double radius, double dx, double dy)
{
    if (!bitmap)
        fail("Invalid Bitmap", 92);
    switch (BitsPerComponent()) {
    case 8: cleanRows<uint8_t>(*this, radius, dx, dy); break;
    case 16: cleanRows<uint16_t>(*this, radius, dx, dy); break;
    case 32: cleanRows<float>(*this, radius, dx, dy); break;
    default: break;
    }
}

// Walks over the destination and looks up the source for each pixel: view direction, then its
// angle alpha to the lens axis, then a source distance of alpha * s * a from the centre. With a =
// 1000 and s = 2 / pi, 45 degrees lands 500 pixels out and 90 degrees on the rim. Skipped pixels
// keep what Create left there.
void ZImage::FisheyeToHemisphere(int a, float s, ZImage &destination) const
{
    if (!bitmap)
        fail("Invalid Bitmap", 93);
    if (&destination == this)
        fail("Invalid Parameter", 94);
    const int W = Width(), H = Height();
    destination.Create(W, H, GFL_GREY, 8, true);
    const int Wd = W, Hd = H;
    const float pi = float(M_PI), halfPi = float(M_PI / 2);
    // Both axes share this step: the width spans half a turn, and the middle row lies at phi = pi
    // / 2.
    const float step = pi / float(Wd);
    const int64_t a2 = int64_t(a) * a;
    for (int i = 0; i < Wd; ++i) {
        const float lambda0 = float(i) * step - halfPi;
        for (int j = 0; j < Hd; ++j) {
            const float phi = halfPi - (float(j) - 0.5f * float(Hd)) * step;
            // Only pictures taller than wide get here with phi below 0 or above pi. Such rows lie
            // past a pole, so the angle is folded back into 0 to pi and the direction turned by
            // half a circle.
            float lambda = phi < 0.0f ? lambda0 + pi : lambda0;
            float g = std::fabs(phi);
            if (double(g) > M_PI) {
                g = 2.0f * pi - g;
                lambda = lambda + pi;
            }
            const float sg = std::sin(g), cg = std::cos(g), sl = std::sin(lambda), cl = std::cos(lambda);
            // (cl * sg, sl * sg, cg) is a unit vector whose first component lies along the lens
            // axis; w is its distance from that axis, and dividing by w below leaves just the
            // sideways direction.
            const float w = std::sqrt(cg * cg + (sl * sg) * (sl * sg));
            const float alpha = std::atan2(w, cl * sg);
            int64_t B = 0, C = 0;
            if (w > 0.0f) {
                B = int64_t((sl * sg) * (alpha * s) / w * float(a));
                C = int64_t(cg * (alpha * s) / w * float(a));
            } else if (alpha != 0.0f) {
                continue; // straight behind the lens
            }             // else straight down the lens axis: the circle's centre (the limit of alpha / w)
            // The rim itself is excluded, and 64-bit products keep the squares from overflowing.
            if (B * B + C * C >= a2)
                continue;
            const int64_t x = B + W / 2, y = C + H / 2;
            if (x < 0 || x >= W || y < 0 || y >= H)
                continue;
            *destination.PixelAddress(i, j) = *PixelAddress(int(x), int(y));
        }
    }
}

// The three colours share one histogram and one table, so equal input values map to equal outputs
// in every channel.
void ZImage::EqualizeHistogram(ZImage &destination) const
{
    if (!bitmap || (Type() != GFL_RGB && Type() != GFL_RGBA) || BitsPerComponent() != 8)
        fail("Invalid Bitmap", 95);
    if (&destination == this)
        fail("Invalid Parameter", 96);
    const int W = Width(), H = Height(), step = Type() == GFL_RGBA ? 4 : 3;
    uint64_t histogram[256] = {};
    for (int y = 0; y < H; ++y) {
        const uint8_t *p = PixelAddress(0, y);
        for (int x = 0; x < W; ++x, p += step) {
            // Mostly transparent pixels do not shape the curve, yet they are still mapped through
            // it below.
            if (step == 4 && p[3] < 128)
                continue;
            ++histogram[p[0]];
            ++histogram[p[1]];
            ++histogram[p[2]];
        }
    }
    int64_t C[256];
    int64_t sum = 0, m = 2147483647;
    for (int i = 0; i < 256; ++i) {
        sum += int64_t(histogram[i]);
        C[i] = sum;
        // Running sums never decrease, so for counts below the start value m ends up as C[0], the
        // number of zero samples.
        m = std::min(m, C[i]);
    }
    const int64_t N = 3 * int64_t(W) * H;
    uint8_t table[256] = {};
    for (int i = 0; i < 256; ++i) {
        // Nothing at or below this value was counted; its entry stays 0.
        if (C[i] == 0)
            continue;
        // N = m only when every value is 0: nothing to stretch.
        const float q = N == m ? 0.0f : float(C[i] - m) * 255.0f / float(N - m);
        // With N = 1200, m = 200 and C[i] = 700 the result is 500 * 255 / 1000 = 127.5, stored as
        // 127.
        table[i] = uint8_t(int64_t(q) & 0xFF);
    }
    destination.Create(W, H, Type(), 8, false);
    for (int y = 0; y < H; ++y) {
        const uint8_t *s = PixelAddress(0, y);
        uint8_t *d = destination.PixelAddress(0, y);
        for (int x = 0; x < W; ++x, s += step, d += step) {
            d[0] = table[s[0]];
            d[1] = table[s[1]];
            d[2] = table[s[2]];
            if (step == 4)
                d[3] = s[3];
        }
    }
}
