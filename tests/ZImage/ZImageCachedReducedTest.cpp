// Reduced copies of cached images into bitmaps.
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include "PyramidTestImages.h"
#include "ZImageCachedTestSupport.h"

#include <cstring>

using namespace VoxTest;

namespace {

class ZImageCachedReduced : public PooledTest
{
};

// Joins the rows without their padding: the address of the pixel at x = Width is one past the
// row's last pixel, so each insert covers exactly the visible bytes.
std::vector<uint8_t> bitmapBytes(const ZImage &image)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < image.Height(); ++y)
        out.insert(out.end(), image.PixelAddress(0, y), image.PixelAddress(image.Width(), y));
    return out;
}

} // namespace

TEST_F(ZImageCachedReduced, ResizeToHalvesThenFits)
{
    // Target, then the reduction factor expected before the final resize (1: a full copy).
    const struct
    {
        // The factor doubles only while the preview still covers the target in both directions.
        // For 1000 x 600 to 100 x 100, factor 4 gives 250 x 150, while 8 would give only 75 lines.
        int w, h, tw, th, factor;
    } cases[] = {
        {1000, 600, 300, 200, 2},  {1000, 600, 100, 100, 4}, {1024, 512, 256, 128, 4},
        {1000, 600, 600, 100, 1},  {1000, 600, 400, 400, 1}, {1000, 600, 1000, 600, 1},
        {1000, 600, 1200, 700, 1}, {5, 3, 1, 1, 8},          {1, 1, 1, 1, 2},
    };
    for (const auto &c : cases) {
        ZImageCached image(c.w, c.h, 2, 8);
        fillPattern(image, 1);
        ZImage resized;
        image.ResizeTo(resized, c.tw, c.th);
        ASSERT_FALSE(resized.IsEmpty());
        EXPECT_EQ(resized.Width(), c.tw);
        EXPECT_EQ(resized.Height(), c.th);

        // Builds the expected bitmap by the two separate steps, so a wrong factor in ResizeTo
        // shows up as different bytes even when the size is right.
        ZImage expected;
        if (c.factor == 1)
            image.GetZone(0, 0, c.w, c.h, expected);
        else
            image.CreatePreview(expected, c.factor, 0, 0);
        // At 1024 x 512 to 256 x 128 the preview already fits and no second resize may touch it.
        if (expected.Width() != c.tw || expected.Height() != c.th)
            expected.Resize(c.tw, c.th);
        EXPECT_EQ(bitmapBytes(resized), bitmapBytes(expected)) << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th;
    }
}

TEST_F(ZImageCachedReduced, CreatePreviewIntoABitmap)
{
    ZImageCached image(5, 4, 32, 8);
    // Constant opaque pixels average to themselves, also in the last block, where column 4 is
    // repeated.
    fillConstant<uint8_t>(image, {40, 80, 120, 255});
    ZImage preview;
    image.CreatePreview(preview, 2, 0, 0);
    ASSERT_EQ(preview.Width(), 3);
    ASSERT_EQ(preview.Height(), 2);
    EXPECT_EQ(preview.Type(), ZImage::RGBA);
    const uint8_t *p = preview.PixelAddress(0, 0);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>({40, 80, 120, 255}));

    // A factor of 0, a target width of 0 and an empty image each have to throw.
    EXPECT_THROW(image.CreatePreview(preview, 0, 0, 0), ZException);
    EXPECT_THROW(image.ResizeTo(preview, 0, 10), ZException);
    ZImageCached empty;
    EXPECT_THROW(empty.ResizeTo(preview, 10, 10), ZException);
}
