/*
 * Checks the fisheye helpers of ZImage on small synthetic pictures whose right answer follows from
 * their geometry: circle detection, polar unwrapping, clearing outside a circle, the hemisphere
 * view and the crop rectangle, and also histogram equalization. The detection tests draw their
 * frames with disc and compare radius, centre offset and confidence. Centres are passed and
 * returned as offsets from the middle of the picture, not as pixel positions. Fill values are
 * chosen so that a pixel left at 0 can be told from one that was written.
 */
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

namespace {

// A grey picture with a bright disc (value inside, soft edge of `soft` pixels,
// optional texture) on black.
ZImage disc(int w, int h, double cx, double cy, double r, double soft = 0.0, bool texture = false)
{
    ZImage img(w, h, GFL_GREY, 8, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            // With soft = 0 the first two cases cover all distances, so the division by soft is
            // not reached.
            double v = d <= r - soft ? 1.0 : d >= r ? 0.0 : (r - d) / soft;
            // The texture swings between 40 and 200 and so stays brighter than the background of
            // 8.
            double base = texture ? 120.0 + 80.0 * std::sin(x * 0.21) * std::cos(y * 0.17) : 200.0;
            *img.PixelAddress(x, y) = uint8_t(v * base + (1.0 - v) * 8.0);
        }
    return img;
}

// For 32-bit images only; the cast does not check the depth.
float *fpx(ZImage &img, int x, int y) { return reinterpret_cast<float *>(img.PixelAddress(x, y)); }

} // namespace

TEST(ZImageFisheye, DetectsCentredDisc)
{
    const ZImage img = disc(1024, 768, 512, 384, 300);
    // The offsets start at 9 so that a result near 0 proves they were written.
    double r = 0, cx = 9, cy = 9;
    const double conf = img.DetectCircle(r, cx, cy);
    EXPECT_GT(conf, 0.6);
    // The reported radius lies inside the true edge. For a disc of 300 the test accepts 0.98 * 300
    // - 5 = 289 or 0.99 * 300 - 5 = 292, each within 1.5.
    const bool low = std::fabs(r - (0.98 * 300 - 5)) < 1.5, high = std::fabs(r - (0.99 * 300 - 5)) < 1.5;
    EXPECT_TRUE(low || high) << r;
    EXPECT_NEAR(cx, 0.0, 1.0);
    EXPECT_NEAR(cy, 0.0, 1.0);
    double r2, cx2, cy2;
    EXPECT_EQ(img.DetectCircle(r2, cx2, cy2), conf); // deterministic
    EXPECT_EQ(r2, r);
}

TEST(ZImageFisheye, DetectsOffsetTexturedFisheyeFrame)
{
    const ZImage img = disc(640, 480, 330, 236, 210, 6.0, true);
    double r = 0, cx = 0, cy = 0;
    EXPECT_GT(img.DetectCircle(r, cx, cy), 0.5);
    // The soft edge runs from 204 to 210, so its middle, 207, stands for the radius: 0.985 * 207 -
    // 5 is about 199.
    EXPECT_NEAR(r, 0.985 * 207 - 5, 6.0);
    // The disc's centre (330, 236) less the picture's middle (320, 240) gives 10 and -4.
    EXPECT_NEAR(cx, 10.0, 2.0);
    EXPECT_NEAR(cy, -4.0, 2.0);
}

TEST(ZImageFisheye, NoFrameAndBadInput)
{
    ZImage bright(200, 100, GFL_GREY, 8);
    std::memset(bright.Data(), 220, size_t(bright.BytesPerLine()) * 100);
    double r = 0, cx = 5, cy = 5;
    // Without an edge the confidence is 0.2, the radius falls back to half the diagonal, here
    // int(111.8) = 111, and the offsets are reset from 5 to 0.
    EXPECT_EQ(bright.DetectCircle(r, cx, cy), 0.2);
    EXPECT_EQ(r, int(std::sqrt((200.0 * 200 + 100 * 100) * 0.25)));
    EXPECT_EQ(cx, 0.0);
    // The margin form caps radii at min(width, height): bright rays still give no edge.
    EXPECT_EQ(bright.DetectCircleWithMargin(r, cx, cy, 3.0), 0.2);
    EXPECT_EQ(r, 100.0);
    // Wider than 46340 pixels: the half diagonal no longer overflows int.
    ZImage wide(46400, 8, GFL_GREY, 8);
    std::memset(wide.Data(), 220, size_t(wide.BytesPerLine()) * 8);
    EXPECT_EQ(wide.DetectCircle(r, cx, cy), 0.2);
    // 46400 * 46400 is 2152960000, above the int limit of 2147483647. The expected value repeats
    // the single-precision step and comes to 23200.
    EXPECT_EQ(r, int(std::sqrt(double(float(46400.0 * 46400 + 64) * 0.25f))));
    // It takes the first fall inside a rise: a disc of radius 120 inside a
    // bright ring from 132 to 150 is found; the plain disc is not.
    ZImage ringed = disc(400, 300, 200, 150, 120);
    // Adds the ring to the finished disc; the gap between 120 and 132 keeps the dark background.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const double d = std::hypot(x - 200, y - 150);
            if (d >= 132 && d <= 150)
                *ringed.PixelAddress(x, y) = 200;
        }
    EXPECT_GT(ringed.DetectCircleWithMargin(r, cx, cy, 3.0), 0.6);
    EXPECT_NEAR(r, 117.0, 4.0);
    EXPECT_EQ(disc(400, 300, 200, 150, 120).DetectCircleWithMargin(r, cx, cy, 3.0), 0.2);

    ZImage rgb(10, 10, GFL_RGB, 8);
    ZImage g16(10, 10, GFL_GREY, 16);
    try {
        rgb.DetectCircle(r, cx, cy);
        ADD_FAILURE();
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), "Invalid Bitmap");
        // The type is tested before the depth, and the two checks differ in their location number.
        EXPECT_EQ(e.location(), ZLOC("ZImage", 80));
    }
    try {
        g16.DetectCircle(r, cx, cy);
        ADD_FAILURE();
    } catch (const ZException &e) {
        EXPECT_EQ(e.location(), ZLOC("ZImage", 81));
    }
}

TEST(ZImageFisheye, UnwrapPolar)
{
    ZImage src(300, 300, GFL_RGB, 8);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            uint8_t *p = src.PixelAddress(x, y);
            // Red and green record the source position, and the constant 7 in blue marks a sampled
            // pixel, since a position byte may itself be 0. Bytes wrap above 255, so positions
            // checked below must stay under 256.
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 7;
        }
    ZImage strip;
    src.UnwrapPolar(100, 0.0, 0.0, 20.0, strip);
    // The width is half the outer circumference, int(pi * 100) = 314, and the height is the outer
    // less the inner radius, 100 - 20.
    EXPECT_EQ(strip.Width(), 314);
    EXPECT_EQ(strip.Height(), 80);
    EXPECT_EQ(strip.Type(), GFL_RGB);
    // Column 0, row 0: straight below the centre at (150, 250).
    EXPECT_EQ(strip.PixelAddress(0, 0)[0], 150);
    EXPECT_EQ(strip.PixelAddress(0, 0)[1], 250);
    EXPECT_EQ(strip.PixelAddress(0, 0)[2], 7);
    // A ring reaching past the source stays black there.
    ZImage big;
    src.UnwrapPolar(160, 0.0, 0.0, 150.0, big);
    // Row 0 lies at the outer radius, so this pixel would come from y = 150 + 160 = 310, below the
    // last row of the source.
    EXPECT_EQ(big.PixelAddress(0, 0)[2], 0);
    ZImage f(4, 4, GFL_GREY, 32);
    EXPECT_THROW(f.UnwrapPolar(2, 0, 0, 1, big), ZException);
    // A NaN centre offset samples nothing (the bounds test fails for NaN).
    ZImage none;
    src.UnwrapPolar(100, std::nan(""), 0.0, 20.0, none);
    EXPECT_EQ(none.Width(), 314);
    for (int k = 0; k < none.Height(); ++k)
        for (int i = 0; i < none.Width(); ++i)
            ASSERT_EQ(none.PixelAddress(i, k)[1], 0) << i << " " << k;
}

TEST(ZImageFisheye, CleanFisheyeData)
{
    for (int bits : {8, 16, 32}) {
        ZImage img(9, 7, GFL_RGB, bits);
        // The same non-zero byte everywhere makes components non-zero at all three depths, so
        // testing a pixel's first byte is enough.
        std::memset(img.Data(), 0x3c, size_t(img.BytesPerLine()) * 7);
        ZImage keep(img);
        // A radius of 100 reaches beyond the corners, so nothing may change.
        keep.CleanFisheyeData(100.0, 0.0, 0.0);
        EXPECT_EQ(std::memcmp(keep.Data(), img.Data(), size_t(img.BytesPerLine()) * 7), 0);
        img.CleanFisheyeData(0.0, 0.0, 0.0);
        int kept = 0;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                kept += img.PixelAddress(x, y)[0] != 0;
        // Radius 0 leaves the one pixel at distance 0, the middle (4, 3) of a 9 x 7 picture.
        EXPECT_EQ(kept, 1) << bits;
        EXPECT_NE(img.PixelAddress(4, 3)[0], 0);
    }
}

TEST(ZImageFisheye, HemisphereView)
{
    ZImage src(64, 48, GFL_GREY, 8);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            *src.PixelAddress(x, y) = uint8_t(1 + x + y);
    ZImage out;
    src.FisheyeToHemisphere(20, float(2.0 / M_PI), out);
    EXPECT_EQ(out.Width(), 64);
    EXPECT_EQ(out.Height(), 48);
    EXPECT_EQ(out.Type(), GFL_GREY);
    int black = 0, lit = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t v = *out.PixelAddress(x, y);
            (v == 0 ? black : lit) += 1;
        }
    EXPECT_GT(black, 0);
    EXPECT_GT(lit, 0);
    // The view's centre looks down the lens axis: the source centre.
    EXPECT_EQ(*out.PixelAddress(32, 24), *src.PixelAddress(32, 24));
}

TEST(ZImageFisheye, AutoCropRect)
{
    ZImage full(40, 30, GFL_RGBA, 32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            fpx(full, x, y)[3] = 1e-6f; // faint alpha still counts as covered
    float x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    full.AutoCropRect(x0, x1, y0, y1);
    EXPECT_EQ(x0, 0.0f);
    // The right and lower limits are inclusive: 39 for a width of 40.
    EXPECT_EQ(x1, 39.0f);
    EXPECT_EQ(y0, 0.0f);
    EXPECT_EQ(y1, 29.0f);

    ZImage round(101, 101, GFL_RGBA, 32, true);
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x)
            if (std::hypot(x - 50, y - 50) <= 40)
                fpx(round, x, y)[3] = 1.0f;
    round.AutoCropRect(x0, x1, y0, y1);
    // The largest square inside a disc of radius 40 has a side of about 56, so 40 is a loose lower
    // bound that rejects a needlessly small crop.
    EXPECT_GT(x1 - x0, 40.0f);
    EXPECT_GT(y1 - y0, 40.0f);
    EXPECT_NEAR((x0 + x1) / 2, 50.0f, 1.5f);
    for (float x : {x0, x1})
        for (float y : {y0, y1})
            EXPECT_LE(std::hypot(x - 50, y - 50), 41.5) << x << "," << y; // corners inside the disc

    ZImage none;
    x0 = 3;
    // An empty image returns quietly, unlike the RGB image below, which has no alpha to look at
    // and throws.
    none.AutoCropRect(x0, x1, y0, y1); // no bitmap: outputs unchanged
    EXPECT_EQ(x0, 3.0f);
    ZImage rgb(4, 4, GFL_RGB, 32);
    EXPECT_THROW(rgb.AutoCropRect(x0, x1, y0, y1), ZException);
}

TEST(ZImageFisheye, EqualizeHistogram)
{
    // RGB with a zero: 0 -> 0; the top value -> 255.
    ZImage rgb(2, 1, GFL_RGB, 8);
    const uint8_t v[6] = {0, 10, 10, 200, 200, 200};
    std::memcpy(rgb.PixelAddress(0, 0), v, 6);
    ZImage out;
    // The three channels share one histogram, so N is 2 pixels * 3 = 6 values.
    rgb.EqualizeHistogram(out);
    EXPECT_EQ(out.PixelAddress(0, 0)[0], 0);
    // C[10] = 3, m = C[0] = 1, N = 6: (3 - 1) * 255 / 5 = 102.
    EXPECT_EQ(out.PixelAddress(0, 0)[1], 102);
    EXPECT_EQ(out.PixelAddress(1, 0)[2], 255);

    // RGBA: half the pixels transparent are not counted but N counts them.
    ZImage rgba(2, 1, GFL_RGBA, 8);
    const uint8_t w[8] = {50, 50, 50, 255, 50, 50, 50, 10};
    std::memcpy(rgba.PixelAddress(0, 0), w, 8);
    rgba.EqualizeHistogram(out);
    // The pixel with alpha 10 adds nothing to the counts, yet N stays 6, so even the highest
    // counted value does not reach 255.
    EXPECT_EQ(out.PixelAddress(0, 0)[0], 127); // 3 * 255 / 6
    EXPECT_EQ(out.PixelAddress(1, 0)[3], 10);
    // Alpha 127 still counts as transparent. With no value counted, the colours become 0 while the
    // alpha is copied.
    const uint8_t hidden[8] = {50, 60, 70, 0, 80, 90, 100, 127};
    std::memcpy(rgba.PixelAddress(0, 0), hidden, 8);
    rgba.EqualizeHistogram(out);
    EXPECT_EQ(out.PixelAddress(1, 0)[2], 0);
    EXPECT_EQ(out.PixelAddress(1, 0)[3], 127);
    ZImage black(3, 2, GFL_RGB, 8, true);
    // C[0] equals N = 18 here, which makes the divisor N - C[0] zero.
    black.EqualizeHistogram(out); // all values 0: no division by zero
    EXPECT_EQ(out.PixelAddress(2, 1)[2], 0);
    ZImage grey(2, 2, GFL_GREY, 8);
    EXPECT_THROW(grey.EqualizeHistogram(out), ZException);
}
