// Crop copy between cached images and whole-image conversion.
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include "PyramidTestImages.h"
#include "ZImageCachedTestSupport.h"

using namespace VoxTest;

namespace {

class ZImageCachedCrop : public PooledTest
{
};

// Grey test image with the value seed + x + 16 * y, wrapped at 256. Up to 16 x 16 pixels no two
// values are equal, so a copy shifted by one pixel or line cannot pass unnoticed.
ZImageCached grey8(int w, int h, int seed)
{
    ZImageCached image(w, h, 2, 8);
    fillPixels<uint8_t>(image, [seed](int x, int y, uint8_t *p) { p[0] = uint8_t(seed + x + 16 * y); });
    return image;
}

} // namespace

TEST_F(ZImageCachedCrop, Checks)
{
    ZImageCached src = grey8(8, 6, 0), dst(5, 4, 2, 8), empty, rgbDst(5, 4, 16, 8);
    // One call and the failure text it must give; an empty text stands for a call that is
    // accepted.
    struct Case
    {
        std::function<void()> call;
        QString expected;
    };
    const Case cases[] = {
        {[&] { empty.CropCopyTo(0, 0, 1, 1, &empty, 0, 0); }, copyCheckText("Invalid Bitmap", 92)},
        {[&] { src.CropCopyTo(0, 0, 1, 1, &empty, 0, 0); }, copyCheckText("Invalid Parameter", 96)},
        {[&] { src.CropCopyTo(0, 0, 1, 1, nullptr, 0, 0); }, copyCheckText("Invalid Parameter", 96)},
        {[&] { src.CropCopyTo(0, 0, 1, 1, &dst, -1, 0); }, copyCheckText("Invalid Parameter", 100)},
        {[&] { src.CropCopyTo(0, 0, 1, 1, &dst, 5, 0); }, copyCheckText("Invalid Parameter", 100)},
        {[&] { src.CropCopyTo(0, 0, 1, 1, &dst, 0, -1); }, copyCheckText("Invalid Parameter", 101)},
        {[&] { src.CropCopyTo(0, 0, 1, 1, &dst, 0, 4); }, copyCheckText("Invalid Parameter", 101)},
        {[&] { src.CropCopyTo(-1, 0, 1, 1, &dst, 0, 0); }, copyCheckText("Invalid Parameter", 102)},
        {[&] { src.CropCopyTo(4, 0, 5, 1, &dst, 0, 0); }, copyCheckText("Invalid Parameter", 102)},
        {[&] { src.CropCopyTo(0, 3, 1, 4, &dst, 0, 0); }, copyCheckText("Invalid Parameter", 103)},
        {[&] { src.CropCopyTo(0, 6, 1, 0, &dst, 0, 0); }, copyCheckText("Invalid Parameter", 103)},
        {[&] { src.CropCopyTo(3, 0, 5, 1, &dst, 0, 0); }, QString()}, // ends at the right edge
        {[&] { src.CropCopyTo(0, 2, 1, 4, &dst, 0, 0); }, QString()}, // ends at the bottom edge
        {[&] { src.CropCopyTo(0, 0, 3, 0, &dst, 0, 0); }, QString()}, // no lines
        {[&] { src.CropCopyTo(0, 0, 8, 6, &rgbDst, 0, 0); }, QString()},
        {[&] { empty.ConvertTo(&dst, 2, 8); }, copyCheckText("Invalid Bitmap", 81)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(failureText(c.call), c.expected) << c.expected.toStdString();
}

TEST_F(ZImageCachedCrop, ClipsAtTheDestination)
{
    ZImageCached src = grey8(10, 10, 0);
    ZImageCached dst(6, 5, 2, 8);
    fillConstant<uint8_t>(dst, {7});
    // At (3, 4) in a 6 x 5 image, three columns and one line of the 10 x 10 rectangle fit. The
    // other pixels must keep their 7.
    src.CropCopyTo(0, 0, 10, 10, &dst, 3, 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 3 && y >= 4;
            EXPECT_EQ(pixel<uint8_t>(dst, x, y)[0], inside ? (x - 3) + 16 * (y - 4) : 7) << x << "," << y;
        }

    // Same format: an exact copy of the rectangle; the rest keeps its values.
    ZImageCached rgba(8, 8, 32, 16), target(8, 8, 32, 16);
    fillPattern(rgba, 1);
    fillConstant<uint16_t>(target, {1, 2, 3, 4});
    // The 4 x 3 rectangle from (2, 1) lands at (1, 5) and ends exactly at the bottom line. Going
    // back from the destination, x - 1 + 2 gives x + 1 and y - 5 + 1 gives y - 4, the offsets used
    // in the check.
    rgba.CropCopyTo(2, 1, 4, 3, &target, 1, 5);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 5;
            EXPECT_EQ(pixel<uint16_t>(target, x, y),
                      inside ? pixel<uint16_t>(rgba, x + 1, y - 4) : std::vector<double>({1, 2, 3, 4}))
                << x << "," << y;
        }
}

TEST_F(ZImageCachedCrop, IntoItselfReadsTheOriginal)
{
    // Overlapping rectangles in the same lines and across lines.
    for (const auto &move : {std::pair<int, int>{2, 0}, {0, 3}, {3, 2}}) {
        // The image is rebuilt for each move, as the copy changes it, and original is a second
        // image with the same values to compare against. With the move (2, 0), a plain copy from
        // left to right would overwrite pixel 2 before reading it and repeat the first two pixels
        // along the line.
        ZImageCached image = grey8(12, 10, 1);
        const ZImageCached original = grey8(12, 10, 1);
        image.CropCopyTo(0, 0, 8, 6, &image, move.first, move.second);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                // Maps a destination pixel back to its source: for the move (3, 2), pixel (5, 4)
                // comes from (2, 2). Outside the moved rectangle the pixel has to keep its own old
                // value.
                const int sx = x - move.first, sy = y - move.second;
                const bool inside = sx >= 0 && sx < 8 && sy >= 0 && sy < 6;
                EXPECT_EQ(pixel<uint8_t>(image, x, y), pixel<uint8_t>(original, inside ? sx : x, inside ? sy : y))
                    << move.first << "," << move.second << " at " << x << "," << y;
            }
    }
}

TEST_F(ZImageCachedCrop, ConvertTo)
{
    ZImageCached rgb(5, 3, 16, 8);
    fillPattern(rgb, 2);
    // Size, type and depth all differ from the source here, and the conversion has to replace all
    // of them.
    ZImageCached same(9, 9, 2, 16);
    rgb.ConvertTo(&same, 16, 8);
    EXPECT_EQ(same.width(), 5);
    EXPECT_EQ(same.height(), 3);
    EXPECT_EQ(bytesOf(same), bytesOf(rgb));

    ZImageCached rgbaFloat;
    rgb.ConvertTo(&rgbaFloat, 32, 32);
    // The type and depth have to be right before the pixels are read as four floats, so a mismatch
    // ends the test.
    ASSERT_EQ(rgbaFloat.gflType(), 32);
    ASSERT_EQ(rgbaFloat.bitsPerComponent(), 32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const auto from = pixel<uint8_t>(rgb, x, y);
            const auto to = pixel<float>(rgbaFloat, x, y);
            for (int c = 0; c < 3; ++c)
                EXPECT_FLOAT_EQ(float(to[c]), float(from[c]) / 255.f);
            // RGB has no alpha, so the conversion fills in full opacity, which is 1.0 in a float
            // image.
            EXPECT_EQ(to[3], 1.0);
        }

    // An unsupported depth is refused once the destination was re-created.
    ZImageCached deep;
    // Only the start of the text is compared, so the location of this refusal is left open.
    EXPECT_TRUE(failureText([&] { rgb.ConvertTo(&deep, 2, 12); }).startsWith(QStringLiteral("Invalid Parameter")));

    // Converting an image into itself keeps the pixels.
    ZImageCached self = grey8(4, 4, 9);
    const auto before = bytesOf(self);
    self.ConvertTo(&self, 2, 16);
    EXPECT_EQ(self.bitsPerComponent(), 16);
    EXPECT_EQ(pixel<uint16_t>(self, 3, 2)[0], (9 + 3 + 32) * 257);
}

TEST_F(ZImageCachedCrop, PoolPressureGivesTheSameResult)
{
    expectSameUnderPressure(
        [](ZImageCached &result) {
            // The source takes 1024 * 2048 * 4 bytes, 8 MiB, and the RGB result with 16 bits per
            // component takes 12 MiB. The source is made inside the function, so each run starts
            // from the same pattern.
            ZImageCached src(1024, 2048, 32, 8);
            fillPattern(src, 4);
            src.ConvertTo(&result, 16, 16);
        },
        64, 8);
}
