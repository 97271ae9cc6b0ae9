// Whole-image copy, combine operators, bilinear resizes and previews of the
// tiled image cache.
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImageCachedTestSupport.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

using VoxTest::CachePool;
using VoxTest::pixel;
using VoxTest::setPixel;
using V = std::vector<double>;

namespace {

// Pixel type codes handed to the image constructors. In these tests a Grey pixel carries one
// value, an RGB pixel three and an RGBA pixel four.
constexpr int Grey = 2, RGB = 16, RGBA = 32;

// Gives the image its size and format and then a pattern that depends only on the seed, so two
// calls with the same arguments build equal images. Float images are filled value by value,
// because raw pattern bytes read as floats could come out as NaN or huge numbers.
void fillBig(ZImageCached &image, int w, int h, int type, int bits, int seed)
{
    image.Create(w, h, type, bits);
    if (bits == 32) {
        // Floats in 0..1 with alpha ranging over empty, partial and full.
        for (int y = 0; y < h; ++y) {
            // The lock lives for one pass of the loop, so a large image is filled with one line
            // held at a time.
            ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
            float *p = line.as<float>();
            // The index runs over components, not pixels: an RGBA line of width 512 takes 2048
            // values, each a byte divided by 255 and so within 0..1.
            for (int i = 0; i < w * image.channels(); ++i)
                p[i] = float(VoxTest::patternByte(y, i, seed)) / 255.0f;
        }
    } else {
        VoxTest::fillPattern(image, seed);
    }
}

} // namespace

// ---- Whole-image copy --------------------------------------------------------

TEST(ZImageCachedCopy, MarginsAndDuplicatedColumn)
{
    // Declared ahead of the images, so it is destroyed after them; the other tests that make their
    // own pool keep this order too.
    CachePool pool(16, 1);
    ZImageCached source(3, 2, RGB, 8);
    // No component is zero here (the smallest is the 1 at 0, 0), so a zero found in the copy can
    // only come from a margin.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            setPixel<uint8_t>(source, x, y, {10.0 * x + y + 1, 100.0 + x, 200.0 + y});

    // Margins of 2 columns and 1 line go to the left and the top: 3 + 2 = 5 wide, 2 + 1 = 3 high.
    // Column -1 means that no column is duplicated.
    ZImageCached shifted(source, 2, 1, -1);
    ASSERT_EQ(shifted.width(), 5);
    ASSERT_EQ(shifted.height(), 3);
    EXPECT_EQ(shifted.gflType(), RGB);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(pixel<uint8_t>(shifted, x, 0), V({0, 0, 0}));
    for (int y = 1; y < 3; ++y) {
        EXPECT_EQ(pixel<uint8_t>(shifted, 0, y), V({0, 0, 0}));
        EXPECT_EQ(pixel<uint8_t>(shifted, 1, y), V({0, 0, 0}));
        // Source pixel (x, y) lands at (x + 2, y + 1), which is read backwards here as line y - 1.
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixel<uint8_t>(shifted, x + 2, y), pixel<uint8_t>(source, x, y - 1));
    }
    ZImageCachedLineLock line(shifted, 2);
    EXPECT_EQ(line.data()[15], 0); // filler byte of a 15-byte line in a 16-byte stride
    // Ends the lock here rather than at the end of the test, before the further copies are made.
    line.unlock();

    // A duplicated column makes the copy one pixel wider. Up to and including that column the
    // positions match; after it, position x shows source column x - 1. For column 1 the copy's
    // columns 0, 1, 2, 3 therefore show source columns 0, 1, 1, 2.
    struct Case
    {
        int column;
        int expected[4];
    };
    for (const Case &c : {Case{0, {0, 0, 1, 2}}, Case{2, {0, 1, 2, 2}}, Case{1, {0, 1, 1, 2}}}) {
        ZImageCached copy(source, 0, 0, c.column);
        ASSERT_EQ(copy.width(), 4);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel<uint8_t>(copy, x, 1), pixel<uint8_t>(source, c.expected[x], 1)) << c.column << " " << x;
    }
}

// Copying and assigning share one rule: the result takes size, type and depth from the source, and
// nothing of the target's former state survives. The steps reuse one target, so each also checks
// that the previous contents are gone.
TEST(ZImageCachedCopy, TakesTheSourceFormatAndHandlesEdgeCases)
{
    CachePool pool(16, 1);
    ZImageCached one(1, 1, RGBA, 16);
    setPixel<uint16_t>(one, 0, 0, {1, 2, 3, 65535});
    ZImageCached copy(one);
    EXPECT_EQ(copy.width(), 1);
    EXPECT_EQ(copy.bitsPerComponent(), 16);
    EXPECT_EQ(pixel<uint16_t>(copy, 0, 0), V({1, 2, 3, 65535}));

    ZImageCached rgb(4, 3, RGB, 8);
    setPixel<uint8_t>(rgb, 3, 2, {7, 8, 9});
    // Larger than the source and different in type and depth, with one pixel set, so that
    // leftovers of the old image would show after the assignment.
    ZImageCached target(50, 50, RGBA, 32);
    setPixel<float>(target, 1, 1, {1, 1, 1, 1});
    target = rgb;
    EXPECT_EQ(target.width(), 4);
    EXPECT_EQ(target.height(), 3);
    EXPECT_EQ(target.gflType(), RGB);
    EXPECT_EQ(target.bitsPerComponent(), 8);
    EXPECT_EQ(pixel<uint8_t>(target, 3, 2), V({7, 8, 9}));
    // This position held ones in the old target. The source pixel was never set and reads as zero,
    // so zero must come through.
    EXPECT_EQ(pixel<uint8_t>(target, 1, 1), V({0, 0, 0}));

    // Self-assignment must leave the pixels alone. An assignment that dropped its own lines before
    // reading the source would lose the 7, 8, 9.
    ZImageCached &alias = target;
    target = alias;
    EXPECT_EQ(pixel<uint8_t>(target, 3, 2), V({7, 8, 9}));

    // An empty source empties the copy: no size, no lines to reach.
    target = ZImageCached();
    EXPECT_EQ(target.width(), 0);
    EXPECT_EQ(target.height(), 0);
    EXPECT_EQ(target.LockLine(0, true), nullptr);
    // One zero dimension is enough to count as empty, even with a height of 5.
    target.Copy(ZImageCached(0, 5, RGB, 8), 0, 0, -1);
    EXPECT_FALSE(target.IsValid());
    // A freed source keeps its size but has no lines to read: an empty copy.
    ZImageCached freed(4, 3, RGB, 8);
    // The freed image itself still answers IsValid with true, as the last group of tests shows, so
    // a copy that relied on that answer alone would go on to lines that are gone.
    freed.Free();
    target = freed;
    EXPECT_FALSE(target.IsValid());
    EXPECT_EQ(target.LockLine(0, true), nullptr);

    try {
        // The source has columns 0..3, so 4 is the first column that cannot be duplicated. The
        // exception is required: reaching the next statement is a failure.
        target.Copy(rgb, 0, 0, 4);
        ADD_FAILURE();
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid Parameter"));
    }
}

TEST(ZImageCachedCopy, SameUnderMemoryPressure)
{
    // The callback builds its own source, so each run starts from equal pixels. The source takes
    // 512 x 8 x 5000 = 20,480,000 bytes; the result is 512 + 3 + 1 = 516 wide and 5002 high.
    VoxTest::expectSameUnderPressure([](ZImageCached &result) {
        ZImageCached source;
        fillBig(source, 512, 5000, RGBA, 16, 4);
        result.Copy(source, 3, 2, 100);
    });
}

// ---- Combine operators -------------------------------------------------------

namespace {

// One operator call: value v combined into pixel d must give `expected`.
template <class T> struct CombineCase
{
    // The operator index: 0 sets, 1 adds, 2 subtracts.
    int op;
    // The incoming value is float for every depth, in the scale of the destination, so it can lie
    // outside the range of T or between two of its values.
    float v[4];
    // The destination pixel before the call. Its fourth component is the alpha that add and
    // subtract keep.
    T d[4];
    T expected[4];
};

// Runs each table row on a scratch pixel, since the operator writes its result over the
// destination it is given and the row itself is const.
template <class T> void checkCombine(std::initializer_list<CombineCase<T>> cases)
{
    for (const CombineCase<T> &c : cases) {
        T d[4] = {c.d[0], c.d[1], c.d[2], c.d[3]};
        ZImageCached::pixelOp<T>(c.op)(d, c.v);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d[i], c.expected[i]) << "op " << c.op << " component " << i << " v " << c.v[0];
    }
}

} // namespace

// Integer results are rounded and clamped. Add and subtract work around a middle value, 127 or
// 32767: 200 + 10.4 - 127 = 83.4 gives 83, and 100 - 150.6 + 127 = 76.4 gives 76. If either alpha
// is 0 the result has alpha 0, with colour 0 for add and the middle value for subtract. Otherwise
// add and subtract keep the destination's alpha.
TEST(ZImageCachedCombine, IntegerOperatorsTable)
{
    checkCombine<uint8_t>({
        {0, {12, 34, 56, 0}, {9, 9, 9, 9}, {0, 0, 0, 0}},
        {0, {300, -5, 127.5f, 254.5f}, {0, 0, 0, 0}, {255, 0, 128, 255}},
        {1, {10.4f, 0, 0, 1}, {200, 127, 0, 77}, {83, 0, 0, 77}},
        {1, {200, 0, 0, 1}, {250, 0, 0, 5}, {255, 0, 0, 5}},
        {1, {50, 50, 50, 255}, {100, 100, 100, 0}, {0, 0, 0, 0}},
        {2, {150.6f, 0, 0, 9}, {100, 0, 0, 33}, {76, 127, 127, 33}},
        {2, {50, 50, 50, 255}, {100, 100, 100, 0}, {127, 127, 127, 0}},
        {2, {1, 1, 1, 0}, {100, 100, 100, 4}, {127, 127, 127, 0}},
    });
    // The same rules in 16 bits: 5000 + 30000 - 32767 = 2233, while 1000 - 40000 + 32767 is
    // negative and clamps to 0.
    checkCombine<uint16_t>({
        {0, {70000, 1.49f, 65534.6f, 3}, {0, 0, 0, 0}, {65535, 1, 65535, 3}},
        {1, {30000, 0, 0, 1}, {5000, 0, 0, 9}, {2233, 0, 0, 9}},
        {2, {40000, 0, 0, 1}, {1000, 0, 0, 9}, {0, 32767, 32767, 9}},
        {2, {1, 1, 1, 0}, {5, 5, 5, 5}, {32767, 32767, 32767, 0}},
        {1, {1, 1, 1, 0}, {5, 5, 5, 5}, {0, 0, 0, 0}},
    });
    // Indexes outside 0..2 yield a null pointer and no default operator, so a caller has to check
    // before calling through it.
    EXPECT_EQ(ZImageCached::pixelOp<uint8_t>(3), nullptr);
    EXPECT_EQ(ZImageCached::pixelOp<float>(-1), nullptr);
}

// Float operators have no middle value and no clamping: 0.75 + 0.5 = 1.25, 0.75 - 0.5 = 0.25, and
// a set keeps -3 and 7 as they are.
TEST(ZImageCachedCombine, FloatOperators)
{
    // The colour that set and add write into an emptied float pixel, together with alpha 0.
    // Subtract writes 0 instead, since an empty difference is no difference.
    const float empty = -11.5129f;
    checkCombine<float>({
        {0, {0.2f, 0.3f, 0.4f, 0.0005f}, {1, 1, 1, 1}, {empty, empty, empty, 0}},
        {0, {0.2f, 0.3f, 0.4f, 0.001f}, {1, 1, 1, 1}, {0.2f, 0.3f, 0.4f, 0.001f}}, // 0.001f lies above 0.001
        {0, {-3, 7, 0.5f, 0.5f}, {0, 0, 0, 0}, {-3, 7, 0.5f, 0.5f}},
        {1, {0.5f, -2, 3, 1}, {0.75f, 1, 1, 0.25f}, {1.25f, -1, 4, 0.25f}},
        {1, {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 0}, {empty, empty, empty, 0}},
        {2, {0.5f, -2, 3, 1}, {0.75f, 1, 1, 0.25f}, {0.25f, 3, -2, 0.25f}},
        {2, {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}},
    });
}

// ---- Bilinear resize ---------------------------------------------------------

TEST(ZImageCachedResizeBili, SameSizeReproducesGreyAndRgbOfEveryDepth)
{
    // With equal sizes and no offset each destination pixel maps exactly onto one source pixel
    // with fraction 0, so even float images must match byte for byte. RGBA is left out because its
    // colours are divided by coverage.
    CachePool pool(16, 1);
    for (int type : {Grey, RGB})
        for (int bits : {8, 16, 32}) {
            ZImageCached source;
            // The depth doubles as the seed, so each depth gets its own pattern.
            fillBig(source, 37, 23, type, bits, bits);
            ZImageCached dest(37, 23, type, bits);
            source.ResizeBili(dest, false, 0, 0);
            // Comparing inside EXPECT_TRUE keeps a failure from printing both byte lists.
            EXPECT_TRUE(VoxTest::bytesOf(dest) == VoxTest::bytesOf(source)) << type << " " << bits;
        }
}

TEST(ZImageCachedResizeBili, RgbaIsNormalisedByCoverage)
{
    CachePool pool(16, 1);
    ZImageCached source(3, 1, RGBA, 8), dest(3, 1, RGBA, 8);
    setPixel<uint8_t>(source, 0, 0, {10, 20, 30, 255});
    setPixel<uint8_t>(source, 1, 0, {50, 40, 20, 102}); // alpha 0.4
    setPixel<uint8_t>(source, 2, 0, {7, 8, 9, 0});
    source.ResizeBili(dest, false, 0, 0);
    EXPECT_EQ(pixel<uint8_t>(dest, 0, 0), V({10, 20, 30, 255}));
    EXPECT_EQ(pixel<uint8_t>(dest, 1, 0), V({125, 100, 50, 255}));
    EXPECT_EQ(pixel<uint8_t>(dest, 2, 0), V({7, 8, 9, 0}));

    ZImageCached f(2, 1, RGBA, 32), fd(2, 1, RGBA, 32);
    setPixel<float>(f, 0, 0, {0.25, 0.5, 0.125, 0.5});
    f.ResizeBili(fd, false, 0, 0);
    EXPECT_EQ(pixel<float>(fd, 0, 0), V({0.5, 1.0, 0.25, 1.0}));
    // This pixel was never set. Dividing by its zero alpha would give NaN instead of zeros.
    EXPECT_EQ(pixel<float>(fd, 1, 0), V({0, 0, 0, 0}));
}

TEST(ZImageCachedResizeBili, EdgesAndWrap)
{
    CachePool pool(16, 1);
    // The two rows differ by exactly 1 in every column, so a sample tells both which columns and
    // which rows were blended.
    ZImageCached source(100, 2, Grey, 32);
    for (int x = 0; x < 100; ++x) {
        setPixel<float>(source, x, 0, {x / 100.0});
        setPixel<float>(source, x, 1, {1.0 + x / 100.0});
    }
    const float p0 = 0.0f, p99 = 0.99f, q0 = 1.0f;
    struct Case
    {
        bool wrap;
        float offsetX;
        int x;
        float expected;
    };
    // Widths are equal, so x maps to x - offsetX. The expected values belong to row 0.
    const Case cases[] = {
        {true, 0.25f, 0, 0.25f * p99 + 0.75f * p0}, // mapped column -0.25: columns 99 and 0, tx 0.75
        {false, 0.25f, 0, p0},                      // clamped to column 0, tx 0
        {false, -0.5f, 99, p99},                    // right neighbour of the last column is itself
        {true, -0.5f, 99, 0.5f * p99 + 0.5f * p0},  // ... or column 0 with wrap
    };
    for (const Case &c : cases) {
        // Four lines from two give a vertical scale of 0.5, while the horizontal scale stays 1.
        ZImageCached dest(100, 4, Grey, 32);
        source.ResizeBili(dest, c.wrap, c.offsetX, 0);
        const float top = float(pixel<float>(dest, c.x, 0)[0]);
        EXPECT_FLOAT_EQ(top, c.expected) << c.wrap << " " << c.offsetX;
        // Rows: sy = 0.5; row 3 maps to 1.5, beyond the last row: the last row twice.
        const float bottom = float(pixel<float>(dest, c.x, 3)[0]);
        // Row 1 alone gives the row 0 value plus 1. A row wrapped round to row 0 would pull the
        // result below that, as only columns wrap.
        EXPECT_FLOAT_EQ(bottom, c.expected + q0);
    }
    // A negative row is clamped before the fraction is taken.
    ZImageCached dest(100, 2, Grey, 32);
    // Row 0 maps to -0.5. With the fraction taken first, half of row 1 would be mixed in and
    // column 10 would give about 0.6 instead of 0.1.
    source.ResizeBili(dest, false, 0, 0.5f);
    EXPECT_EQ(pixel<float>(dest, 10, 0)[0], pixel<float>(source, 10, 0)[0]);
}

TEST(ZImageCachedResizeBili, SameUnderMemoryPressure)
{
    for (int type : {Grey, RGBA})
        VoxTest::expectSameUnderPressure([type](ZImageCached &result) {
            ZImageCached source;
            fillBig(source, 1024, 5000, type, 16, 2);
            // The resize reads its target size and format from the destination, so the destination
            // has to be created before the call. These sizes enlarge the columns and shrink the
            // rows in one pass.
            result.Create(1500, 3000, type, 16);
            source.ResizeBili(result, true, 0.3f, 0.7f);
        });
}

// ---- Bilinear resize with a combine operator ---------------------------------

TEST(ZImageCachedResizeBiliOp, SamplesWithoutAveraging)
{
    // Shrinking with an operator takes the point each pixel maps to. At scale 2, pixel (1, 1) maps
    // to exactly (2, 2), whose first component is 22; the mean of the 2 x 2 block there would be
    // 27.5.
    CachePool pool(16, 1);
    ZImageCached source(4, 4, RGBA, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            setPixel<uint8_t>(source, x, y, {10.0 * x + y, 100, 200, 255});
    ZImageCached dest(2, 2, RGBA, 8);
    source.ResizeBiliOp(&dest, 0, false, 0, 0);
    EXPECT_EQ(pixel<uint8_t>(dest, 1, 1), pixel<uint8_t>(source, 2, 2));

    // Same size, set: opaque pixels copied, transparent ones emptied.
    ZImageCached same(4, 4, RGBA, 8);
    // Visible colour under alpha 0, to show that the set operator clears the colour too instead of
    // copying it.
    setPixel<uint8_t>(source, 1, 1, {9, 9, 9, 0});
    source.ResizeBiliOp(&same, 0, false, 0, 0);
    EXPECT_EQ(pixel<uint8_t>(same, 3, 2), pixel<uint8_t>(source, 3, 2));
    EXPECT_EQ(pixel<uint8_t>(same, 1, 1), V({0, 0, 0, 0}));
}

TEST(ZImageCachedResizeBiliOp, AlphaWeightedColumnsAndWrap)
{
    CachePool pool(16, 1);
    // An opaque pixel beside a transparent one with another colour. A plain average would give 50,
    // 120, 0; weighting by alpha keeps the opaque colour and lets only the alpha fall.
    ZImageCached source(2, 1, RGBA, 8);
    setPixel<uint8_t>(source, 0, 0, {100, 40, 0, 255});
    setPixel<uint8_t>(source, 1, 0, {0, 200, 0, 0});
    ZImageCached dest(4, 1, RGBA, 8);
    source.ResizeBiliOp(&dest, 0, false, 0, 0);
    // X = 0.5: the transparent neighbour gives alpha only: R 100, alpha 127.5 -> 128.
    EXPECT_EQ(pixel<uint8_t>(dest, 1, 0), V({100, 40, 0, 128}));
    // X = 1.5 without wrap: column 1 alone (alpha 0): empty.
    EXPECT_EQ(pixel<uint8_t>(dest, 3, 0), V({0, 0, 0, 0}));
    source.ResizeBiliOp(&dest, 0, true, 0, 0);
    EXPECT_EQ(pixel<uint8_t>(dest, 3, 0), V({100, 40, 0, 128})); // column 1 blended with column 0

    // offX 0.5, sx 2: x = 0 maps to -1: column 0, or with wrap column W - 1.
    ZImageCached wide(4, 1, RGBA, 16), half(2, 1, RGBA, 16);
    // Columns hold 1000, 2000, 3000 and 4000, so the first component names the column that was
    // sampled.
    for (int x = 0; x < 4; ++x)
        setPixel<uint16_t>(wide, x, 0, {1000.0 * (x + 1), 0, 0, 65535});
    wide.ResizeBiliOp(&half, 0, false, 0.5f, 0);
    EXPECT_EQ(pixel<uint16_t>(half, 0, 0)[0], 1000);
    wide.ResizeBiliOp(&half, 0, true, 0.5f, 0);
    EXPECT_EQ(pixel<uint16_t>(half, 0, 0)[0], 4000);
}

TEST(ZImageCachedResizeBiliOp, TransparentNeighbourhoodWithAddAndSubtract)
{
    CachePool pool(16, 1);
    // Never written, so it is transparent throughout and every sample comes out with alpha 0.
    ZImageCached source(2, 2, RGBA, 8);
    ZImageCached dest(2, 2, RGBA, 8);
    setPixel<uint8_t>(dest, 0, 0, {50, 60, 70, 0});
    setPixel<uint8_t>(dest, 1, 1, {50, 60, 70, 255});
    // An empty sample empties the destination even where that was opaque, as pixel (1, 1) with
    // alpha 255 shows.
    source.ResizeBiliOp(&dest, 1, false, 0, 0);
    EXPECT_EQ(pixel<uint8_t>(dest, 0, 0), V({0, 0, 0, 0}));
    EXPECT_EQ(pixel<uint8_t>(dest, 1, 1), V({0, 0, 0, 0}));
    // Works on the zeros the add left behind. Subtract turns them into the neutral 127 with alpha
    // 0.
    source.ResizeBiliOp(&dest, 2, false, 0, 0);
    EXPECT_EQ(pixel<uint8_t>(dest, 1, 1), V({127, 127, 127, 0}));

    // A source of one line gives every destination line the same samples.
    ZImageCached line(3, 1, RGBA, 32), tall(3, 5, RGBA, 32);
    setPixel<float>(line, 1, 0, {0.5, 0.25, 0.125, 1});
    line.ResizeBiliOp(&tall, 0, false, 0, 0);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(pixel<float>(tall, 1, y), V({0.5, 0.25, 0.125, 1}));
    // Column 0 of the line was never set, so the float set operator writes its empty colour there.
    EXPECT_FLOAT_EQ(float(pixel<float>(tall, 0, 2)[0]), -11.5129f);
}

TEST(ZImageCachedResizeBiliOp, SameUnderMemoryPressure)
{
    for (int op : {0, 1, 2})
        VoxTest::expectSameUnderPressure([op](ZImageCached &result) {
            ZImageCached source;
            fillBig(source, 512, 2500, RGBA, 16, 6);
            // Add and subtract read the destination, so it needs known contents before the resize,
            // not only a size.
            fillBig(result, 1024, 3000, RGBA, 16, 1);
            source.ResizeBiliOp(&result, op, true, 0.25f, 0.5f);
        });
}

namespace {

// An RGBA image as float in its own scale (255 stays 255.0).
ZImageCached floatCopy(const ZImageCached &source)
{
    ZImageCached copy(source.width(), source.height(), RGBA, 32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            // Reads 8-bit or 16-bit sources only, which are the depths the line range test passes.
            // Values are not rescaled, in line with how integer sources are resized into a float
            // destination.
            const V v = source.bitsPerComponent() == 8 ? pixel<uint8_t>(source, x, y) : pixel<uint16_t>(source, x, y);
            setPixel<float>(copy, x, y, {v[0], v[1], v[2], v[3]});
        }
    return copy;
}

// Lines first .. end - 1 of an image as an image of their own.
ZImageCached linesOf(const ZImageCached &image, int first, int end)
{
    ZImageCached part(image.width(), end - first, image.gflType(), image.bitsPerComponent());
    // Pixel bytes only; filler at the end of a line is not copied.
    const size_t n = size_t(image.width()) * image.bytesPerPixel();
    for (int y = first; y < end; ++y) {
        ZImageCachedLineLock s(image, y);
        // The part numbers its lines from 0, so image line y goes to y - first. Both locks are
        // released before the next pair is taken.
        ZImageCachedLineLock d(part, y - first, ZImageCachedLineLock::Write);
        std::memcpy(d.data(), s.data(), n);
    }
    return part;
}

} // namespace

// Line ranges of a destination, each from just the source lines it reads,
// give the bytes of the whole resize (into float from any depth: those of a
// float copy of the source), for every operator, with and without wrap.
TEST(ZImageCachedResizeBiliOp, LineRangesGiveTheWholeResizesBytes)
{
    CachePool pool(16, 1);
    struct Case
    {
        int sourceBits, destinationBits, width, height, dw, dh;
        float offsetX, offsetY;
    };
    // Equal depths and integer into float, enlarging and shrinking, with positive, zero and
    // negative offsets.
    const Case cases[] = {
        {8, 8, 13, 11, 29, 23, 0.3f, 0.7f},     {16, 16, 40, 30, 19, 14, -2.5f, -1.25f},
        {8, 32, 17, 9, 31, 20, 0.0f, 0.45f},    {16, 32, 31, 21, 12, 9, 0.6f, 0.2f},
        {32, 32, 12, 12, 25, 26, -3.5f, -4.0f},
    };
    for (const Case &c : cases)
        for (int op : {0, 1, 2})
            for (bool wrap : {false, true}) {
                ZImageCached source, start;
                fillBig(source, c.width, c.height, RGBA, c.sourceBits, 3);
                // A patterned start image, because add and subtract depend on what the destination
                // already holds. The whole resize and every range begin from it.
                fillBig(start, c.dw, c.dh, RGBA, c.destinationBits, 5);
                const ZImageCached whole = c.sourceBits == c.destinationBits ? ZImageCached(source) : floatCopy(source);
                ZImageCached expected(start);
                whole.ResizeBiliOp(&expected, op, wrap, c.offsetX, c.offsetY);
                // The scale comes from the full sizes. Derived from a range's few lines it would
                // differ, and so would every sample.
                const float sx = float(c.width) / float(c.dw), sy = float(c.height) / float(c.dh);
                // Repeats the resize's row mapping: clamp at 0, cut to a whole row, cap at the
                // last row. It decides which source lines a range needs.
                auto row = [&](int y) {
                    const float Y = std::max(0.0f, sy * (float(y) - c.offsetY));
                    return std::min(int(Y), c.height - 1);
                };
                for (int d0 = 0; d0 < c.dh; d0 += 4) {
                    const int d1 = std::min(c.dh, d0 + 4);
                    const int s0 = row(d0), s1 = std::min(row(d1 - 1) + 1, c.height - 1) + 1;
                    const ZImageCached lines = linesOf(source, s0, s1);
                    ZImageCached got = linesOf(start, d0, d1);
                    // The range learns its place from s0, the full height and d0. Both line
                    // numbers are needed because the images passed start again at 0.
                    lines.ResizeBiliOpLines(&got, op, wrap, c.offsetX, c.offsetY, sx, sy, s0, c.height, d0);
                    ASSERT_EQ(VoxTest::bytesOf(got), VoxTest::bytesOf(linesOf(expected, d0, d1)))
                        << c.sourceBits << " to " << c.destinationBits << " op " << op << " wrap " << wrap << " lines "
                        << d0;
                }
            }
    // Another integer depth, or source lines past the image's height: refused.
    ZImageCached eight(4, 4, RGBA, 8), sixteen(4, 4, RGBA, 16);
    // Depths may differ only when the destination is float.
    EXPECT_THROW(eight.ResizeBiliOpLines(&sixteen, 0, false, 0, 0, 1, 1, 0, 4, 0), ZException);
    EXPECT_THROW(eight.ResizeBiliOpLines(&eight, 0, false, 0, 0, 1, 1, 1, 4, 0), ZException);
}

// ---- Previews ----------------------------------------------------------------

namespace {

// Column x holds 10 * x, which fits a byte up to column 25. Pixels are written as bytes, so the
// callers pass a depth of 8.
ZImageCached greyRamp(int w, int h, int bits)
{
    ZImageCached image(w, h, Grey, bits);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setPixel<uint8_t>(image, x, y, {10.0 * x});
    return image;
}

} // namespace

// Each preview pixel is the mean of a factor x factor block, and block x starts at column factor *
// x - offset. Columns outside the image repeat the nearest edge column. Integer means are
// truncated, and the size is rounded up: 10 columns at factor 4 give 3.
TEST(ZImageCachedPreview, GridSizesAndEdgeClamping)
{
    CachePool pool(16, 1);
    ZImageCached ramp = greyRamp(10, 1, 8), preview;
    ramp.CreatePreview(preview, 4, 0, 0);
    ASSERT_EQ(preview.width(), 3);
    ASSERT_EQ(preview.height(), 1);
    EXPECT_EQ(pixel<uint8_t>(preview, 2, 0)[0], 87); // columns 8, 9, 9, 9: 350 / 4 truncated
    // The offset shifts the grid: 10 + 3 = 13 columns at factor 4 give 4 blocks, and the first
    // covers columns -3..0.
    ramp.CreatePreview(preview, 4, 3, 0);
    ASSERT_EQ(preview.width(), 4);
    EXPECT_EQ(pixel<uint8_t>(preview, 0, 0)[0], 0);  // column 0 four times
    EXPECT_EQ(pixel<uint8_t>(preview, 3, 0)[0], 90); // column 9 four times
    EXPECT_EQ(pixel<uint8_t>(preview, 1, 0)[0], 25); // columns 1..4

    ZImageCached block(2, 2, Grey, 8);
    setPixel<uint8_t>(block, 0, 0, {1});
    setPixel<uint8_t>(block, 1, 0, {2});
    setPixel<uint8_t>(block, 0, 1, {2});
    setPixel<uint8_t>(block, 1, 1, {2});
    block.CreatePreview(preview, 2, 0, 0);
    EXPECT_EQ(pixel<uint8_t>(preview, 0, 0)[0], 1); // 7 / 4 truncated

    ZImageCached rgbf(2, 2, RGB, 32);
    setPixel<float>(rgbf, 0, 0, {0.0, 1, 1});
    setPixel<float>(rgbf, 1, 0, {0.5, 1, 1});
    setPixel<float>(rgbf, 0, 1, {1.0, 1, 1});
    setPixel<float>(rgbf, 1, 1, {1.5, 1, 1});
    // Float means are not truncated: 3.0 / 4 = 0.75. The preview was 8-bit grey until now and has
    // to take over the source's type and depth.
    rgbf.CreatePreview(preview, 2, 0, 0);
    EXPECT_EQ(pixel<float>(preview, 0, 0), V({0.75, 1, 1}));
    EXPECT_EQ(preview.gflType(), RGB);
    EXPECT_EQ(preview.bitsPerComponent(), 32);

    // An offset of -W or less still gives one column, from column W - 1.
    ZImageCached five = greyRamp(5, 1, 8);
    // The size formula alone would give (5 - 5) / 2 = 0 columns.
    five.CreatePreview(preview, 2, -5, 0);
    ASSERT_EQ(preview.width(), 1);
    EXPECT_EQ(pixel<uint8_t>(preview, 0, 0)[0], 40);
}

TEST(ZImageCachedPreview, RgbaIsAlphaWeighted)
{
    CachePool pool(16, 1);
    ZImageCached one(1, 1, RGBA, 8), preview;
    setPixel<uint8_t>(one, 0, 0, {10, 20, 30, 255});
    // The 8 x 8 block consists of the one pixel repeated, so the mean has to return it exactly.
    one.CreatePreview(preview, 8, 0, 0);
    ASSERT_EQ(preview.width(), 1);
    EXPECT_EQ(pixel<uint8_t>(preview, 0, 0), V({10, 20, 30, 255}));

    // Two opaque and two transparent pixels. The colours average over the opaque ones, (100 + 201)
    // / 2 = 150.5 cut to 150, while alpha averages over all four, 510 / 4 = 127.5 cut to 127. The
    // white under alpha 0 must not brighten the result.
    ZImageCached half(2, 2, RGBA, 8);
    setPixel<uint8_t>(half, 0, 0, {100, 51, 21, 255});
    setPixel<uint8_t>(half, 1, 1, {201, 50, 20, 255});
    setPixel<uint8_t>(half, 1, 0, {255, 255, 255, 0});
    setPixel<uint8_t>(half, 0, 1, {255, 255, 255, 0});
    half.CreatePreview(preview, 2, 0, 0);
    EXPECT_EQ(pixel<uint8_t>(preview, 0, 0), V({150, 50, 20, 127}));

    ZImageCached clear(4, 4, RGBA, 16);
    setPixel<uint16_t>(clear, 0, 0, {1000, 1000, 1000, 0});
    // With no coverage in the block there is no weight to divide by: the result is all zero and
    // the 1000 is dropped.
    clear.CreatePreview(preview, 4, 0, 0);
    EXPECT_EQ(pixel<uint16_t>(preview, 0, 0), V({0, 0, 0, 0}));

    // Factor 1: opaque pixels kept, transparent ones emptied; grey float unchanged.
    setPixel<uint16_t>(clear, 2, 1, {7, 8, 9, 65535});
    clear.CreatePreview(preview, 1, 0, 0);
    EXPECT_EQ(pixel<uint16_t>(preview, 2, 1), V({7, 8, 9, 65535}));
    EXPECT_EQ(pixel<uint16_t>(preview, 0, 0), V({0, 0, 0, 0}));
    ZImageCached greyf;
    fillBig(greyf, 33, 17, Grey, 32, 9);
    greyf.CreatePreview(preview, 1, 0, 0);
    EXPECT_TRUE(VoxTest::bytesOf(preview) == VoxTest::bytesOf(greyf));
}

TEST(ZImageCachedPreview, SameUnderMemoryPressure)
{
    for (int type : {Grey, RGB, RGBA})
        VoxTest::expectSameUnderPressure([type](ZImageCached &result) {
            ZImageCached source;
            // Grey gets four times the width to make up for its single component: both Grey and
            // RGBA take 40,960,000 bytes.
            fillBig(source, type == Grey ? 4096 : 1024, 5000, type, 16, 3);
            source.CreatePreview(result, 3, 1, 2);
        });
}

TEST(ZImageCachedOperations, FreedImagesAreRefusedNotRead)
{
    CachePool pool(16, 1);
    // Free keeps the size but drops the lines: every operation that would
    // lock a line of such an image refuses it instead.
    ZImageCached freed(8, 8, RGBA, 8), live(8, 8, RGBA, 8), dest(4, 4, RGBA, 8);
    freed.Free();
    // States the trap first: IsValid is still true after Free, so only hasLines tells that the
    // image cannot be read.
    ASSERT_TRUE(freed.IsValid());
    ASSERT_FALSE(freed.hasLines());
    // The calls are stored and run later inside the try block. Each image appears both as source
    // and destination where the operation has the two roles.
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"ResizeBili source", [&] { freed.ResizeBili(dest, false, 0, 0); }},
        {"ResizeBili destination", [&] { live.ResizeBili(freed, false, 0, 0); }},
        {"ResizeBiliOp source", [&] { freed.ResizeBiliOp(&dest, 0, false, 0, 0); }},
        {"ResizeBiliOp destination", [&] { live.ResizeBiliOp(&freed, 0, false, 0, 0); }},
        {"CreatePreview", [&] { freed.CreatePreview(dest, 2, 0, 0); }},
    };
    for (const auto &c : cases) {
        try {
            c.second();
            ADD_FAILURE() << c.first << ": no exception";
        } catch (const ZException &e) {
            // Either message is accepted, so the test does not fix which check refuses which call.
            EXPECT_TRUE(e.message() == QStringLiteral("Invalid Bitmap")
                        || e.message() == QStringLiteral("Invalid Parameter"))
                << c.first << ": " << e.message().toStdString();
        }
    }
}

// A three-component type other than RGB (BGR here) is resampled with its
// three components, as RGB is: the bytes come out as those of an RGB image
// of the same bytes, not as a one-component image's.
TEST(ZImageCachedResizeBili, OtherThreeComponentTypesResampleAsRGB)
{
    CachePool pool(16, 1);
    // Runs the same fill and resize for a given type and returns the pixel bytes, so that only the
    // type differs between the two results.
    auto resized = [](int type) {
        ZImageCached src(5, 3, type, 8), dst(9, 7, type, 8);
        for (int y = 0; y < 3; ++y) {
            ZImageCachedLineLock line(src, y, ZImageCachedLineLock::Write);
            for (int i = 0; i < 15; ++i)
                line.data()[i] = uint8_t(17 * i + 40 * y);
        }
        src.ResizeBili(dst, false, 0.f, 0.f);
        std::vector<uint8_t> bytes;
        for (int y = 0; y < 7; ++y) {
            ZImageCachedLineLock line(dst, y);
            // 9 pixels of 3 bytes make 27; filler beyond them is left out of the comparison.
            bytes.insert(bytes.end(), line.data(), line.data() + 27);
        }
        return bytes;
    };
    EXPECT_EQ(resized(GFL_BGR), resized(GFL_RGB));
}
