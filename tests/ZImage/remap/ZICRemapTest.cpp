// ZICRemap: the remap of one cached image into another, at every depth pair.
#include "ZImage/remap/BilinearSampler.h"
#include "ZImage/remap/ZICRemap.h"
#include "ZImage/remap/ZRemaper.h"
#include "ZImage/ZImageCachedTestSupport.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

using VoxTest::pixel;
using VoxTest::setPixel;

// Runs ZICRemap on small cached images and compares the resulting pixels with values worked out by
// hand or by a second run. The job asks the mapping for its region, sends the destination
// positions in it through Map, samples the source bilinearly and writes through a policy chosen
// from the two image types and the blend flag. Positions run from 0 at the first pixel to 1 at the
// last on both axes. A pool has to exist before the images do, so a test opens with a CachePool;
// its size also sets the size of the tiles the work is cut into.
constexpr int Grey = 2, RGB = 16, RGBA = 32;

// A mapping made of a function, for tests.
class FunctionRemaper final : public ZRemaper
{
public:
    // The default region is the whole destination. The function is called from the kernel threads,
    // possibly at the same time, so it must not change shared state without a lock.
    explicit FunctionRemaper(std::function<void(double &, double &)> f, RemapRect region = {0, 0, 1, 1})
        : m_f(std::move(f)), m_region(region)
    {
    }
    RemapRect GetRegion() const override { return m_region; }
    void Map(double &x, double &y) const override { m_f(x, y); }

private:
    std::function<void(double &, double &)> m_f;
    RemapRect m_region;
};

// Writes components in interleaved order through a raw pointer of type T, so T decides how many
// bytes of the line are covered: a T narrower than the image's depth fills just the front part of
// the line.
template <class T> void fill(ZImageCached &image, const std::function<double(int x, int y, int c)> &value)
{
    for (int y = 0; y < image.height(); ++y) {
        ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
        T *p = line.as<T>();
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < image.channels(); ++c)
                *p++ = T(value(x, y, c));
    }
}

// Runs a job with its default settings; tests that blend build the job themselves, as alphaBlend
// must be set before run. A failure in the job reaches the caller as an exception.
void remap(ZImageCached &dst, ZImageCached &src, ZRemaper &mapping)
{
    ZICRemap job(&dst, &src, &mapping);
    job.run();
}

TEST(ZICRemap, IdentityReproducesIntegerImagesExactly)
{
    VoxTest::CachePool pool(16, 1);
    VoxTest::KernelThreads threads(4);
    ResizeExtRemaper identity(0, 0, 1, 1);
    for (int type : {Grey, RGB, RGBA}) {
        ZImageCached src8(37, 23, type, 8), dst8(37, 23, type, 8);
        fill<uint8_t>(src8, [](int x, int y, int c) { return (x * 7 + y * 13 + c * 61) % 256; });
        // With equal sizes a destination pixel lands on its own source pixel. The position goes
        // through a division and a multiplication, so a tiny fraction may remain; rounding to
        // nearest has to remove it for the images to match exactly.
        remap(dst8, src8, identity);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(pixel<uint8_t>(dst8, x, y), pixel<uint8_t>(src8, x, y)) << type << " " << x << "," << y;

        ZImageCached src16(29, 17, type, 16), dst16(29, 17, type, 16);
        fill<uint16_t>(src16, [](int x, int y, int c) { return (x * 2311 + y * 977 + c * 30011) % 65536; });
        remap(dst16, src16, identity);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 29; ++x)
                ASSERT_EQ(pixel<uint16_t>(dst16, x, y), pixel<uint16_t>(src16, x, y)) << type << " " << x << "," << y;
    }
}

TEST(ZICRemap, DepthConversions)
{
    VoxTest::CachePool pool(16, 1);
    ResizeExtRemaper identity(0, 0, 1, 1);
    struct Case
    {
        int srcBits, dstBits;
        double in, out;
    };
    // Going from 8 to 16 bits multiplies by 257: 200 becomes 51400. Going down rounds to nearest,
    // and 32767 and 32768 sit on both sides of the border: 127.498 gives 127, 127.502 gives 128.
    // The float samples 1.7 and -2.0 lie outside the range and clamp.
    const Case cases[] = {
        {8, 16, 200, 51400}, {8, 16, 128, 32896}, {8, 16, 255, 65535},  {16, 8, 32768, 128}, {16, 8, 65535, 255},
        {16, 8, 32767, 127}, {8, 32, 51, 0.2f},   {16, 32, 65535, 1.0}, {32, 8, 0.5, 128},   {32, 16, 0.25, 16384},
        {32, 32, 0.3, 0.3f}, {32, 8, 1.7, 255},   {32, 16, -2.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcBits << " -> " << c.dstBits << " " << c.in);
        ZImageCached src(3, 2, Grey, c.srcBits), dst(3, 2, Grey, c.dstBits);
        const auto value = [&](int, int, int) { return c.in; };
        // The element type has to follow the depth of the source, because fill writes through a
        // typed pointer without checking it.
        if (c.srcBits == 8)
            fill<uint8_t>(src, value);
        else if (c.srcBits == 16)
            fill<uint16_t>(src, value);
        else
            fill<float>(src, value);
        remap(dst, src, identity);
        const double got = c.dstBits == 8 ? pixel<uint8_t>(dst, 2, 1)[0]
            : c.dstBits == 16             ? pixel<uint16_t>(dst, 2, 1)[0]
                                          : pixel<float>(dst, 2, 1)[0];
        // Integer results must be exact; float results get a small tolerance, as the value was
        // scaled in single precision.
        if (c.dstBits == 32)
            EXPECT_NEAR(got, c.out, 1e-7);
        else
            EXPECT_EQ(got, c.out);
    }
}

TEST(ZICRemap, ColourModelsChooseThePolicy)
{
    VoxTest::CachePool pool(16, 1);
    ResizeExtRemaper identity(0, 0, 1, 1);
    struct Case
    {
        int srcType, dstType;
        // The vectors hold one value per channel: in is indexed by the source's channels, and out
        // is compared with the whole destination pixel.
        std::vector<double> in, out;
        bool blend;
    };
    // Without blending, a source alpha of 40 or 9 has no effect on the colour written. In the two
    // blend cases the source has no alpha, and the results are those of a plain write.
    const Case cases[] = {
        {Grey, RGBA, {77}, {77, 77, 77, 255}, false},
        {Grey, RGB, {77}, {77, 77, 77}, false},
        {RGB, RGBA, {10, 20, 30}, {10, 20, 30, 255}, false},
        {RGBA, RGB, {10, 20, 30, 40}, {10, 20, 30}, false},
        {RGB, Grey, {255, 0, 0}, {76}, false},
        {RGBA, Grey, {0, 255, 0, 9}, {150}, false},
        {RGB, Grey, {0, 0, 255}, {29}, true}, // blending needs an alpha source
        {RGB, RGBA, {10, 20, 30}, {10, 20, 30, 255}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcType << " -> " << c.dstType << (c.blend ? " blend" : ""));
        ZImageCached src(2, 2, c.srcType, 8), dst(2, 2, c.dstType, 8);
        fill<uint8_t>(src, [&](int, int, int k) { return c.in[k]; });
        ZICRemap job(&dst, &src, &identity);
        job.alphaBlend = c.blend;
        job.run();
        EXPECT_EQ(pixel<uint8_t>(dst, 1, 1), c.out);
    }
    // Blending an RGBA source of alpha 0.5 (128) over grey 100 and over RGBA.
    ZImageCached src(2, 1, RGBA, 8), grey(2, 1, Grey, 8), colour(2, 1, RGBA, 8);
    fill<uint8_t>(src, [](int, int, int k) { return k == 3 ? 128 : 255; });
    fill<uint8_t>(grey, [](int, int, int) { return 100; });
    fill<uint8_t>(colour, [](int, int, int) { return 100; });
    for (ZImageCached *dst : {&grey, &colour}) {
        ZICRemap job(dst, &src, &identity);
        job.alphaBlend = true;
        job.run();
    }
    // 100 (1 - a) + 0.5 + 255 a, and the alpha 100 (1 - a) + 0.5 + 255 a a, a = 128/255
    EXPECT_EQ(pixel<uint8_t>(grey, 0, 0), (std::vector<double>{178}));
    // Colour: 49.8 + 0.5 + 128 = 178.3, so 178. Alpha is blended like a colour, with itself as the
    // sample: 49.8 + 0.5 + 64.25 = 114.55, so 114.
    EXPECT_EQ(pixel<uint8_t>(colour, 0, 0), (std::vector<double>{178, 178, 178, 114}));
}

TEST(ZICRemap, RegionSelectsColumns)
{
    VoxTest::CachePool pool(16, 1);
    ZImageCached src(100, 4, Grey, 8), dst(100, 4, Grey, 8);
    fill<uint8_t>(src, [](int, int, int) { return 9; });
    // The mapping leaves positions alone, so the region alone decides what is written: x from 0.25
    // with width 0.5 covers columns 25 to 74 of 100, and the rest keep the 0 of a new image.
    FunctionRemaper mapping([](double &, double &) {}, RemapRect{0.25, 0, 0.5, 1});
    remap(dst, src, mapping);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(pixel<uint8_t>(dst, x, y)[0], x >= 25 && x <= 74 ? 9 : 0) << x << "," << y;

    // A region beyond the destination visits only its own pixels; a region of
    // negative size, none.
    FunctionRemaper wide([](double &, double &) {}, RemapRect{-0.5, -1, 3, 4});
    ZImageCached all(100, 4, Grey, 8), none(100, 4, Grey, 8);
    remap(all, src, wide);
    EXPECT_EQ(pixel<uint8_t>(all, 99, 3)[0], 9);
    EXPECT_EQ(pixel<uint8_t>(all, 0, 0)[0], 9);
    // This is the shape EquiFromPlanRemaper returns when its scan finds no point: start 0.98 and
    // size 0.02 - 0.98 = -0.96. It has to mean no pixels at all.
    FunctionRemaper empty([](double &, double &) {}, RemapRect{0.98, 0.98, -0.96, -0.96});
    remap(none, src, empty);
    for (int x = 0; x < 100; ++x)
        ASSERT_EQ(pixel<uint8_t>(none, x, 2)[0], 0);
}

TEST(ZICRemap, PositionsOutsideTheSourceKeepTheDestination)
{
    VoxTest::CachePool pool(16, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double x, y;
        bool sampled;
    };
    // Both ends of 0 to 1 belong to the source, while the slightest step beyond is rejected. NaN
    // fails every ordered comparison, so the range test has to accept what is inside rather than
    // reject what is outside.
    const Case cases[] = {{1.0, 1.0, true},  {0.0, 0.0, true},  {1.0000001, 0.5, false}, {0.5, -1e-12, false},
                          {nan, 0.5, false}, {0.5, nan, false}, {-1, -1, false}};
    ZImageCached src(5, 5, Grey, 8);
    fill<uint8_t>(src, [](int x, int y, int) { return 10 * x + y; });
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        ZImageCached dst(3, 3, Grey, 8);
        // 222 is above the source's largest value, 44, so an untouched pixel cannot be mistaken
        // for a sampled one.
        fill<uint8_t>(dst, [](int, int, int) { return 222; });
        FunctionRemaper mapping([&](double &x, double &y) {
            x = c.x;
            y = c.y;
        });
        remap(dst, src, mapping);
        // Position (1, 1) is the source's last pixel, 10 * 4 + 4 = 44, and (0, 0) is its first, 0.
        const double expected = c.x == 1.0 ? 44 : 0;
        EXPECT_EQ(pixel<uint8_t>(dst, 1, 2)[0], c.sampled ? expected : 222);
    }
}

TEST(ZICRemap, BilinearValuesWrapAndSmallImages)
{
    VoxTest::CachePool pool(16, 1);
    // Grey ramp 0, 100, 200 enlarged to five columns: half-way values.
    ZImageCached ramp(3, 1, Grey, 8), wide(5, 1, Grey, 8);
    fill<uint8_t>(ramp, [](int x, int, int) { return 100 * x; });
    ResizeExtRemaper identity(0, 0, 1, 1);
    remap(wide, ramp, identity);
    // Column 1 of five is at position 0.25, which is 0.5 on the three-column ramp, half-way
    // between 0 and 100, hence 50.
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(pixel<uint8_t>(wide, x, 0)[0], 50 * x);

    // With wrapping, x = 1 still reads the last column with full weight.
    ZImageCached one(1, 1, Grey, 8);
    FunctionRemaper toRightEdge([](double &x, double &) { x = 1.0; });
    // Position 1 is column 2 with fraction 0. The neighbour wraps round to column 0, but has no
    // weight, so the result is 200 and not a mix with 0.
    toRightEdge.wrap = true;
    remap(one, ramp, toRightEdge);
    EXPECT_EQ(pixel<uint8_t>(one, 0, 0)[0], 200);

    // A destination one pixel wide and high maps its pixel to (0, 0); a
    // one-pixel source gives its value everywhere, wrap or not.
    ZImageCached dot(1, 1, RGB, 8), spread(4, 3, RGB, 8);
    setPixel<uint8_t>(dot, 0, 0, {5, 6, 7});
    // A source one pixel wide has no distance between its first and last column, so all positions
    // must fall on that one pixel, also when the neighbour is looked up with wrapping.
    for (bool wrap : {false, true}) {
        ResizeExtRemaper m(0, 0, 1, 1);
        m.wrap = wrap;
        remap(spread, dot, m);
        EXPECT_EQ(pixel<uint8_t>(spread, 3, 2), (std::vector<double>{5, 6, 7}));
    }
    ZImageCached corner(1, 1, Grey, 8);
    remap(corner, ramp, identity);
    EXPECT_EQ(pixel<uint8_t>(corner, 0, 0)[0], 0);

    // The sampler on its own, with its per-call line locks.
    BilinearSampler sampler;
    // Reset binds the sampler to its image and must come before sample. Position 0.75 is 1.5
    // columns, so 150, returned on the 0 to 1 scale; a grey source fills out[0] and leaves the
    // others as they were.
    sampler.Reset(ramp, false);
    float out[4] = {0, 0, 0, 1};
    sampler.sample<uint8_t>(out, 0.75, 0.0);
    EXPECT_FLOAT_EQ(out[0], 150.0f / 255.0f);
    EXPECT_EQ(out[1], 0.0f);
}

TEST(ZICRemap, EmptyImagesAndOtherDepthsWriteNothing)
{
    VoxTest::CachePool pool(16, 1);
    ResizeExtRemaper identity(0, 0, 1, 1);
    // A default-constructed image has no pixels. It is tried as source and as destination, and
    // neither may throw or touch the other image.
    ZImageCached empty, src(4, 4, Grey, 8), dst(4, 4, Grey, 8);
    fill<uint8_t>(src, [](int, int, int) { return 50; });
    EXPECT_NO_THROW(remap(dst, empty, identity));
    EXPECT_NO_THROW(remap(empty, src, identity));
    EXPECT_EQ(pixel<uint8_t>(dst, 2, 2)[0], 0);
}

TEST(ZICRemap, TileSideIsAtLeastOne)
{
    struct Case
    {
        int64_t pool;
        int stride;
        int64_t side;
    };
    // The side is the pool size divided by twice the stride: 8000 / 800 = 10. A quotient of 0, as
    // for 700 / 800, is raised to 1, since a side of 0 would never advance, and a stride of 0
    // gives 1 without a division.
    const Case cases[] = {{0, 400, 1}, {700, 400, 1}, {8000, 400, 10}, {64LL << 20, 4096, 8192}, {100, 0, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(ZICRemap::TileSide(c.pool, c.stride), c.side) << c.pool << " " << c.stride;
}

TEST(ZICRemap, FailingLineStopsAfterItsTile)
{
    // A 4 MB pool and a 256 KB source line make tiles of 8 x 8 pixels; the
    // 24 x 24 destination is nine tiles, three per band.
    VoxTest::CachePool pool(4, 1);
    VoxTest::KernelThreads threads(3);
    ZImageCached src(65536, 2, RGBA, 8);
    // The tile side rests on this stride: 4194304 / (2 * 262144) = 8. A padded line would change
    // the tiles and with them the pixels expected below.
    ASSERT_EQ(src.stride(), 262144);
    fill<uint8_t>(src, [](int, int, int) { return 200; });

    enum Kind { Zic, Standard, Other };
    struct Case
    {
        Kind kind;
        const char *message, *location;
    };
    const Case cases[] = {{Zic, "row three", "File: \"Test\" Line: 3"},
                          {Standard, "row three", "ZICRemap::remap"},
                          {Other, "Unknown exception", "ZICRemap::remap"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ZImageCached dst(24, 24, Grey, 8);
        // Row 3 fails at its first pixel, in the first band; its second tile
        // holds columns 8 .. 15.
        FunctionRemaper mapping([&](double &x, double &y) {
            // Map receives column / 23 and row / 23, so multiplying by 23 and rounding gives the
            // pixel back. Just one pixel of the image throws; the others pass through unchanged.
            if (std::lround(y * 23) == 3 && std::lround(x * 23) == 8) {
                if (c.kind == Zic)
                    throw ZException(c.message, c.location);
                if (c.kind == Standard)
                    throw std::runtime_error(c.message);
                // An int is neither a ZException nor a std::exception, so it takes the job's last
                // resort, the fixed message. Whatever the type, it has to be carried from the
                // kernel thread to the caller of run.
                throw 3;
            }
        });
        try {
            remap(dst, src, mapping);
            // ADD_FAILURE does not return, so the pixels and the remaining cases are still
            // checked.
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
            EXPECT_EQ(e.location(), QString::fromLatin1(c.location));
        }
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                // The first tile is complete. In the second, row 3 stops at column 8 while the
                // tile's other rows finish; the third tile and the two lower bands are not
                // started.
                const bool done = y < 8 && x < 16 && !(y == 3 && x >= 8);
                ASSERT_EQ(pixel<uint8_t>(dst, x, y)[0], done ? 200 : 0) << x << "," << y;
            }
    }
}

TEST(ZICRemap, ThreadCountsGiveTheSameResult)
{
    VoxTest::CachePool pool(16, 1);
    ZImageCached src(61, 47, RGBA, 16);
    fill<uint16_t>(src, [](int x, int y, int c) { return (x * 1000 + y * 777 + c * 12345) % 65536; });
    // Source x runs from 0.1 to 0.8 and y from 0.05 to 0.85, inside the source, so all destination
    // pixels are sampled and compared.
    ResizeExtRemaper enlarge(0.1, 0.05, 0.7, 0.8);
    ZImageCached one(150, 90, RGBA, 8), many(150, 90, RGBA, 8);
    {
        // The block ends this thread setting before the next one is made. A pixel depends on its
        // own position alone, so neither the thread count nor the order of the lines may show in
        // the result.
        VoxTest::KernelThreads threads(1);
        remap(one, src, enlarge);
    }
    {
        VoxTest::KernelThreads threads(7);
        remap(many, src, enlarge);
    }
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 150; ++x)
            ASSERT_EQ(pixel<uint8_t>(one, x, y), pixel<uint8_t>(many, x, y)) << x << "," << y;
}

} // namespace

namespace {

TEST(ZICRemap, ScaleAndOffsetMappingsMatchTheGeneralPath)
{
    // The same mapping as a ResizeExtRemaper and as an opaque function gives
    // the same pixels, bit for bit, for every policy.
    VoxTest::CachePool pool(16, 1);
    VoxTest::KernelThreads threads(3);
    struct Case
    {
        double ox, oy, sx, sy;
        int srcType, srcBits, dstType, dstBits;
        bool blend;
    };
    // The list pairs plain, grey-widening, blending and luma writes with different depths. With
    // offset -0.2 and scale 1.5, x runs from -0.2 to 1.3, so both paths must also agree on which
    // pixels to skip.
    const Case cases[] = {
        {0, 0, 1, 1, RGBA, 16, RGBA, 8, false}, // enlargement
        {0, 0, 1, 1, RGBA, 16, RGBA, 16, false},
        {-0.1, 0.05, 1.2, 0.9, RGBA, 8, RGBA, 16, false},
        {0.2, 0, 0.6, 1, RGBA, 8, RGBA, 32, false},
        {-0.2, 0.1, 1.5, 0.7, Grey, 8, Grey, 16, false}, // partly outside the source
        {0.3, -0.1, 0.5, 1.3, Grey, 8, RGBA, 8, false},  // grey widened to RGBA
        {0, 0, 0.9, 0.9, RGBA, 8, RGB, 8, true},         // blended by alpha
        {0.1, 0.1, 0.8, 0.8, RGB, 32, Grey, 8, false},   // luma of float samples
    };
    for (const bool wide : {true, false})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.ox << " " << c.oy << " " << c.sx << " " << c.sy << (wide ? " wide" : ""));
            // The setting is shared by all jobs and outlives this test. The old value is restored
            // right after the two runs, ahead of the assertions, because a failing ASSERT returns
            // at once.
            const bool before = ZICRemap::SetWideLoops(wide);
            ZImageCached src(23, 17, c.srcType, c.srcBits);
            if (c.srcBits == 8)
                fill<uint8_t>(src, [](int x, int y, int k) { return (x * 41 + y * 17 + k * 90) % 256; });
            else if (c.srcBits == 16)
                fill<uint16_t>(src, [](int x, int y, int k) { return (x * 4111 + y * 1717 + k * 9000) % 65536; });
            else
                fill<float>(src, [](int x, int y, int k) { return ((x * 41 + y * 17 + k * 90) % 256) / 250.0; });
            ResizeExtRemaper resize(c.ox, c.oy, c.sx, c.sy);
            // Must compute position * scale + offset in the same way as ResizeExtRemaper: the
            // comparison is bit for bit, and another order of operations could round differently.
            FunctionRemaper general([&](double &x, double &y) {
                x = x * c.sx + c.ox;
                y = y * c.sy + c.oy;
            });
            ZImageCached a(70, 45, c.dstType, c.dstBits), b(70, 45, c.dstType, c.dstBits);
            // Skipped pixels show these values as well, so both destinations need the same start.
            // On deeper images the byte fill covers just the front of the line, which is harmless
            // here because a and b get identical bytes.
            fill<uint8_t>(a, [](int x, int, int) { return x; }); // the blend reads the destination
            fill<uint8_t>(b, [](int x, int, int) { return x; });
            ZICRemap first(&a, &src, &resize), second(&b, &src, &general);
            first.alphaBlend = second.alphaBlend = c.blend;
            first.run();
            second.run();
            ZICRemap::SetWideLoops(before);
            for (int y = 0; y < 45; ++y) {
                ZImageCachedLineLock la(a, y), lb(b, y);
                // Compares pixel bytes and not the whole stride, as anything a line holds after
                // its last pixel is not part of the result.
                ASSERT_EQ(std::memcmp(la.data(), lb.data(), size_t(a.width()) * size_t(a.bytesPerPixel())), 0) << y;
            }
        }
}

} // namespace

namespace {

TEST(ZICRemap, SourceLineLongerThanHalfThePoolStillCompletes)
{
    // One 1 MB block: a 600 000-byte line is more than half of the pool, so
    // the tiles are single pixels. The image is remapped onto itself (both
    // ends fit the one block): every pixel takes the value of pixel 0.
    VoxTest::CachePool pool(1, 1);
    VoxTest::KernelThreads threads(1);
    ZImageCached image(600000, 1, Grey, 8);
    // Two lines of 600000 bytes exceed the 1048576 of the pool, so the quotient is 0 and the
    // minimum of 1 applies.
    ASSERT_EQ(ZICRemap::TileSide(ZPoolMemManager::instance()->totalBytes(), image.stride()), 1);
    // Pixel 0 is 77, while pixels 1 and 599999 start as 1 and 199, so finding 77 there proves they
    // were remapped. Pixel 0 is overwritten with its own value, which keeps the source constant
    // during the run in place.
    fill<uint8_t>(image, [](int x, int, int) { return x == 0 ? 77 : x % 200; });
    FunctionRemaper first([](double &x, double &) { x = 0.0; });
    remap(image, image, first);
    ZImageCachedLineLock line(image, 0);
    EXPECT_EQ(line.data()[0], 77);
    EXPECT_EQ(line.data()[1], 77);
    EXPECT_EQ(line.data()[599999], 77);
}

} // namespace
