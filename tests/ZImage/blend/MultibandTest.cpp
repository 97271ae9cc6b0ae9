// Multiband blend: level counts, margins, width alignment, poles, the log
// domain and the unclipped detail bands.
#include "BlendTestSupport.h"

#include "ZImage/blend/ZICRenderMultiband.h"
#include "ZImage/ZImageCachedTestSupport.h"
#include "ZTools/ZTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

using namespace BlendTest;

namespace {

struct BlendRun
{
    int steps = 0;
    int emitted = 0;
    int levelsAfter = 0;
};

BlendRun blend(PatchSet &set, ZImageCached &out, int setting, bool full, bool nadir = false, bool zenith = false)
{
    std::atomic<bool> abort{false};
    ZICRenderMultiband mb(&set.list, &out, setting, full, nadir, zenith, &abort, nullptr);
    BlendRun r;
    r.steps = mb.steps();
    QObject::connect(&mb, &ZICRenderAlgorithm::progressStep, [&] { ++r.emitted; });
    mb.run();
    r.levelsAfter = mb.levels;
    return r;
}

// A deterministic texture: value from position.
uint8_t texture(int x, int y) { return uint8_t((x * 37 + y * 91 + (x * y) % 13) & 0xFF); }

// FNV-1a over every byte of every line.
uint64_t imageHash(const ZImageCached &image)
{
    uint64_t h = 1469598103934665603ull;
    const size_t bytes = size_t(image.width()) * size_t(image.bytesPerPixel());
    for (int y = 0; y < image.height(); ++y) {
        ZImageCachedLineLock l(image, y);
        for (size_t i = 0; i < bytes; ++i)
            h = (h ^ l.data()[i]) * 1099511628211ull;
    }
    return h;
}

} // namespace

TEST(Multiband, LevelCounts)
{
    ensurePool();
    for (const auto &c : {std::pair<int, int>{1, 1},
                          {4, 1},
                          {5, 2},
                          {8, 2},
                          {9, 3},
                          {32, 4},
                          {100, 6},
                          {800, 9},
                          {1000, 9},
                          {5000, 12},
                          {20000, 14}}) {
        PatchSet set;
        set.add<uint8_t>(0, 0, c.first, 1, {0, 0, 0, 0});
        EXPECT_EQ(ZICRenderMultiband::AutoLevels(set.list), c.second) << c.first;
    }
    PatchSet pair;
    pair.add<uint8_t>(0, 0, 1000, 1, {0, 0, 0, 0});
    pair.list[0]->Release();
    pair.list[0]->image = new ZImageCached(1000, 600, ZImage::RGBA, 8);
    pair.add<uint8_t>(0, 0, 800, 1, {0, 0, 0, 0});
    pair.list[1]->Release();
    pair.list[1]->image = new ZImageCached(800, 600, ZImage::RGBA, 8);
    ZImageCached out(1000, 600, ZImage::RGBA, 8);
    for (const auto &c : {std::pair<int, int>{0, 9}, {3, 3}, {12, 9}, {-2, 7}, {-20, 1}}) {
        std::atomic<bool> abort{false};
        ZICRenderMultiband mb(&pair.list, &out, c.first, false, false, false, &abort, nullptr);
        EXPECT_EQ(mb.levels, c.second) << c.first;
        EXPECT_EQ(mb.steps(), 3 * c.second - 2) << c.first;
    }
}

TEST(Multiband, MarginsOfEnlargedPieces)
{
    ensurePool();
    struct Case
    {
        bool full;
        int x, y, w;
        int newX, newY, newWidth, newHeight;
    };
    const Case cases[] = {
        {false, 0, 0, 4, 0, 0, 6, 6},   // no top or left margin
        {false, 5, 0, 4, 2, 0, 9, 6},   // odd left edge: 3
        {false, 6, 3, 4, 4, 0, 8, 9},   // even: 2; odd top: 3
        {true, 1, 0, 4, 98, 0, 9, 6},   // 360: reaches past the right edge
        {true, 3, 0, 95, 0, 0, 100, 6}, // nearly full width: exactly one level
    };
    for (const Case &c : cases) {
        PatchSet set;
        RenderPatch *p = set.add<uint8_t>(c.x, c.y, c.w, 4, {1, 2, 3, 255}, 200);
        ZImageCached out(100, 50, ZImage::RGBA, 8);
        std::atomic<bool> abort{false};
        ZICRenderMultiband mb(&set.list, &out, 0, c.full, false, false, &abort, nullptr);
        mb.enlargePiece(p, 100, 50);
        EXPECT_EQ(p->x, c.newX) << c.x;
        EXPECT_EQ(p->y, c.newY) << c.x;
        EXPECT_EQ(p->image->width(), c.newWidth) << c.x;
        EXPECT_EQ(p->image->height(), c.newHeight) << c.x;
        EXPECT_EQ(p->mask->width(), c.newWidth) << c.x;
        // The pixels moved with the patch; the margin is transparent.
        const int at = c.full && c.newWidth == 100 ? c.x : c.x - (c.newX > c.x ? c.newX - 100 : c.newX);
        EXPECT_EQ(pixel<uint8_t>(*p->image, at, c.y - c.newY), (P8{1, 2, 3, 255})) << c.x;
        EXPECT_EQ(maskAt(*p->mask, at, c.y - c.newY), 200) << c.x;
        if (at > 0) {
            EXPECT_EQ(pixel<uint8_t>(*p->image, at - 1, c.y - c.newY)[3], 0) << c.x;
        }
    }
}

TEST(Multiband, OnePictureAreasComeBackUnclipped)
{
    ensurePool();
    // A lone white pixel on black, and a texture: where one picture covers,
    // the output is the input within one step at every depth.
    for (int depth : {8, 16}) {
        PatchSet set;
        const int w = 40, h = 30;
        RenderPatch *a = depth == 8 ? set.add<uint8_t>(0, 0, w, h, {0, 0, 0, 255}, 255)
                                    : set.add<uint16_t>(0, 0, w, h, {0, 0, 0, 65535}, 255);
        const int scale = depth == 8 ? 1 : 257;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = (x == 10 && y == 10) ? 255 : (x < 20 ? 0 : texture(x, y));
                if (depth == 8)
                    setPixel<uint8_t>(*a->image, x, y, {uint8_t(v), uint8_t(v), uint8_t(255 - v), 255});
                else
                    setPixel<uint16_t>(*a->image, x, y,
                                       {uint16_t(v * scale), uint16_t(v * scale), uint16_t((255 - v) * scale), 65535});
            }
        if (depth == 8)
            set.add<uint8_t>(70, 0, 20, h, {90, 90, 90, 255}, 255);
        else
            set.add<uint16_t>(70, 0, 20, h, {90, 90, 90, 65535}, 255);
        ZImageCached out(95, h, ZImage::RGBA, depth);
        const BlendRun r = blend(set, out, 0, false);
        EXPECT_EQ(r.emitted, r.steps);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 30; ++x) {
                const int v = (x == 10 && y == 10) ? 255 : (x < 20 ? 0 : texture(x, y));
                int got;
                if (depth == 8)
                    got = pixel<uint8_t>(out, x, y)[0];
                else
                    got = pixel<uint16_t>(out, x, y)[0];
                ASSERT_NEAR(got, v * scale, scale) << depth << " at " << x << "," << y;
            }
        // Only the second picture: its colour; nobody: transparent black.
        if (depth == 8) {
            EXPECT_NEAR(pixel<uint8_t>(out, 89, 5)[0], 90, 1);
            EXPECT_EQ(pixel<uint8_t>(out, 94, 5), (P8{0, 0, 0, 0}));
        }
    }
}

TEST(Multiband, FullCircleAlignsTheWidthAndWraps)
{
    ensurePool();
    struct Case
    {
        int width;
        int setting;
        int steps;
        int levelsAfter;
        uint64_t hash; // the same for any lines of the finest level's last pass
    };
    const int lines = ZICRenderMultiband::finestLines;
    for (const Case &c : {Case{1000, 5, 13, 4, 0x37ab48b34f84e3c3}, Case{1024, 5, 13, 5, 0x8dc228e2f16fc2c3},
                          Case{999, 2, 4, 1, 0xcb72a91dc505ef83}}) {
        for (int passLines : {128, 2}) {
            ZICRenderMultiband::finestLines = passLines;
            PatchSet set;
            RenderPatch *p = set.add<uint8_t>(0, 0, c.width, 8, {0, 0, 0, 255}, 255);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const uint8_t v = uint8_t(100 + 50 * std::sin(6.2831853 * x / c.width));
                    setPixel<uint8_t>(*p->image, x, y, {v, v, v, 255});
                }
            ZImageCached out(c.width, 8, ZImage::RGBA, 8);
            const BlendRun r = blend(set, out, c.setting, true);
            EXPECT_EQ(r.steps, c.steps) << c.width;
            EXPECT_EQ(r.emitted, c.steps) << c.width;
            EXPECT_EQ(r.levelsAfter, c.levelsAfter) << c.width;
            for (int y = 0; y < 8; ++y) {
                const int first = pixel<uint8_t>(out, 0, y)[0];
                const int last = pixel<uint8_t>(out, c.width - 1, y)[0];
                EXPECT_NEAR(first, 100, 2) << c.width;
                EXPECT_LE(std::abs(first - last), 2) << c.width;
            }
            EXPECT_EQ(imageHash(out), c.hash)
                << c.width << " lines " << passLines << std::hex << " 0x" << imageHash(out);
        }
    }
    ZICRenderMultiband::finestLines = lines;
}

TEST(Multiband, PolesAndTheLogDomain)
{
    ensurePool();
    PatchSet set;
    set.add<uint8_t>(0, 0, 16, 16, {200, 10, 10, 255}, 255);
    set.add<uint8_t>(16, 0, 16, 16, {10, 200, 10, 255}, 255);
    ZImageCached out(32, 16, ZImage::RGBA, 8);
    blend(set, out, 3, true, true, true);
    for (int row : {0, 15}) {
        const P8 first = pixel<uint8_t>(out, 0, row);
        for (int x = 1; x < 32; ++x)
            EXPECT_EQ(pixel<uint8_t>(out, x, row), first) << row << " " << x;
    }

    // Float: transparent output pixels carry exp(ln 1e-5); blended values stay
    // within the input's range.
    PatchSet floats; // an overlap of 8 leaves room for the 2 levels asked
    floats.add<float>(0, 0, 16, 12, {4.0f, 0.5f, 0.0f, 1.0f}, 255);
    floats.add<float>(8, 0, 12, 12, {2.0f, 0.25f, 1.0f, 1.0f}, 255);
    ZImageCached fout(24, 12, ZImage::RGBA, 32);
    blend(floats, fout, 2, false);
    const Pixel<float> empty = pixel<float>(fout, 22, 5);
    EXPECT_NEAR(empty[0], 1e-5, 1e-9);
    EXPECT_EQ(empty[3], 0.0f);
    EXPECT_NEAR(pixel<float>(fout, 2, 5)[0], 4.0f, 1e-3);
    for (int x = 0; x < 20; ++x) {
        const Pixel<float> v = pixel<float>(fout, x, 5);
        EXPECT_LE(v[0], 4.0f * 1.0001f);
        EXPECT_GE(v[0], 2.0f * 0.9999f);
        EXPECT_GE(v[2], 1e-5f * 0.999f);
    }
}

TEST(Multiband, AbortEndsAtTheNextProgressStep)
{
    ensurePool();
    PatchSet set;
    set.add<uint8_t>(0, 0, 40, 20, {50, 60, 70, 255}, 255);
    set.add<uint8_t>(20, 0, 40, 20, {150, 60, 70, 255}, 255); // room for 3 levels
    ZImageCached out(60, 20, ZImage::RGBA, 8);
    std::atomic<bool> abort{false};
    ZICRenderMultiband mb(&set.list, &out, 0, false, false, false, &abort, nullptr);
    ASSERT_GT(mb.levels, 2);
    int emitted = 0;
    QObject::connect(&mb, &ZICRenderAlgorithm::progressStep, [&] {
        ++emitted;
        abort = true;
    });
    mb.run();
    EXPECT_EQ(emitted, 1);
    // The patches keep valid images and masks for their owner to release.
    for (RenderPatch *p : set.list) {
        ASSERT_NE(p->image, nullptr);
        ASSERT_NE(p->mask, nullptr);
        EXPECT_EQ(p->image->width(), p->mask->width());
    }
}

TEST(Multiband, OverlapsChangeGradually)
{
    ensurePool();
    PatchSet set;
    set.add<uint8_t>(0, 0, 96, 16, {100, 100, 100, 255}, 255);
    set.add<uint8_t>(64, 0, 96, 16, {140, 140, 140, 255}, 255);
    ZImageCached out(160, 16, ZImage::RGBA, 8);
    blend(set, out, 0, false);
    for (int y : {0, 8, 15}) {
        EXPECT_NEAR(pixel<uint8_t>(out, 0, y)[0], 100, 1);
        EXPECT_NEAR(pixel<uint8_t>(out, 159, y)[0], 140, 1);
        for (int x = 0; x + 1 < 160; ++x)
            ASSERT_LE(std::abs(pixel<uint8_t>(out, x + 1, y)[0] - pixel<uint8_t>(out, x, y)[0]), 2) << x << "," << y;
    }
}
TEST(Multiband, LevelsFitTheThinnestOverlap)
{
    ensurePool();
    struct Case
    {
        int overlap;
        bool full;
        int limit;
    };
    // Two 300 x 16 pictures side by side; in the 360-degree cases the second
    // reaches past the right edge onto the first.
    for (const Case &c : {Case{0, false, std::numeric_limits<int>::max()}, Case{4, false, 1}, Case{8, false, 2},
                          Case{16, false, 3}, Case{32, false, 4}, Case{128, false, 6}, Case{32, true, 4}}) {
        PatchSet set;
        const int W = 600 - c.overlap;
        set.add<uint8_t>(0, 0, 300, 16, {200, 100, 100, 255});
        set.add<uint8_t>(c.full ? 300 : 300 - c.overlap, 0, 300, 16, {100, 100, 100, 255});
        EXPECT_EQ(ZICRenderMultiband::OverlapLevels(set.list, W, 16, c.full), c.limit) << c.overlap;
        ZImageCached out(W, 16, ZImage::RGBA, 8);
        std::atomic<bool> abort{false};
        ZICRenderMultiband mb(&set.list, &out, 0, c.full, false, false, &abort, nullptr);
        EXPECT_EQ(mb.levels, std::min(8, c.limit)) << c.overlap;
        EXPECT_EQ(mb.steps(), 3 * mb.levels - 2) << c.overlap;
    }
    // The same cap for every depth.
    for (const int overlap : {8, 32, 128}) {
        PatchSet bytes, words, floats;
        bytes.add<uint8_t>(0, 0, 300, 16, {200, 100, 100, 255});
        bytes.add<uint8_t>(300 - overlap, 0, 300, 16, {100, 100, 100, 255});
        words.add<uint16_t>(0, 0, 300, 16, {51400, 25700, 25700, 65535});
        words.add<uint16_t>(300 - overlap, 0, 300, 16, {25700, 25700, 25700, 65535});
        floats.add<float>(0, 0, 300, 16, {2.f, 1.f, 1.f, 1.f});
        floats.add<float>(300 - overlap, 0, 300, 16, {1.f, 1.f, 1.f, 1.f});
        const int W = 600 - overlap;
        const int cap = ZICRenderMultiband::OverlapLevels(bytes.list, W, 16, false);
        EXPECT_EQ(ZICRenderMultiband::OverlapLevels(words.list, W, 16, false), cap) << overlap;
        EXPECT_EQ(ZICRenderMultiband::OverlapLevels(floats.list, W, 16, false), cap) << overlap;
    }
    // A third picture over the whole overlap of the first two: no area
    // that one picture covers alone lies near it, so no limit from there.
    PatchSet three;
    three.add<uint8_t>(0, 0, 300, 64, {200, 100, 100, 255});
    three.add<uint8_t>(296, 0, 300, 64, {100, 100, 100, 255});
    three.add<uint8_t>(200, 0, 200, 64, {150, 100, 100, 255});
    EXPECT_EQ(ZICRenderMultiband::OverlapLevels(three.list, 596, 64, false), 6);
}

TEST(Multiband, DifferingPicturesKeepTheirColourOutsideTheOverlap)
{
    ensurePool();
    // Red 200 beside red 100 with an overlap of `overlap` columns. With seam
    // masks (each picture weighs on its side of the overlap's middle), every
    // pixel that one picture covers alone comes back within one level and
    // the change from one colour to the other is spread within the overlap.
    // Without masks both weigh alike in the overlap, whose edges are then
    // steps of the weights: the colours still keep to within half the
    // overlap of it.
    for (int overlap : {8, 32, 128}) {
        for (bool seam : {true, false}) {
            PatchSet set;
            const int w = 400, h = 16, bx = w - overlap;
            RenderPatch *a = set.add<uint8_t>(0, 0, w, h, {200, 100, 100, 255}, 255);
            RenderPatch *b = set.add<uint8_t>(bx, 0, w, h, {100, 100, 100, 255}, 255);
            if (seam)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        setMask(*a->mask, x, y, x < bx + overlap / 2 ? 255 : 0);
                        setMask(*b->mask, x, y, bx + x < bx + overlap / 2 ? 0 : 255);
                    }
            ZImageCached out(bx + w, h, ZImage::RGBA, 8);
            blend(set, out, 0, false);
            const int reach = seam ? 0 : overlap / 2;
            int step = 0;
            for (int y : {0, 8, 15}) {
                for (int x = 0; x < bx + w; ++x) {
                    const int got = pixel<uint8_t>(out, x, y)[0];
                    if (x + 1 < bx + w)
                        step = std::max(step, std::abs(pixel<uint8_t>(out, x + 1, y)[0] - got));
                    if (x < bx - reach || x >= w + reach) {
                        ASSERT_NEAR(got, x < bx ? 200 : 100, 1) << overlap << " seam " << seam << " at " << x;
                    }
                }
            }
            if (seam) {
                EXPECT_LE(step, 400 / overlap) << overlap; // not the hard step of 100
            }
        }
    }
}

namespace {

// Four textured pictures in a row, each overlapping the next by 150 columns,
// at three heights, with feathered masks and a transparent corner; the last
// one runs past the right edge (it continues at column 0 around a full circle).
template <class T> void addOverlappingRow(PatchSet &set)
{
    const int w = 480, h = 360;
    for (int k = 0; k < 4; ++k) {
        RenderPatch *p = set.add<T>(k * 330, (k % 3) * 20, w, h, Pixel<T>{0, 0, 0, 0}, 0);
        for (int y = 0; y < h; ++y) {
            ZImageCachedLineLock l(*p->image, y, ZImageCachedLineLock::Write);
            ZImageCachedLineLock m(*p->mask, y, ZImageCachedLineLock::Write);
            T *px = l.as<T>();
            for (int x = 0; x < w; ++x) {
                const bool hole = k == 1 && x < 40 && y < 30;
                for (int c = 0; c < 3; ++c) {
                    const int v = (x * (3 + c) + y * (5 + 2 * k) + ((x ^ (y + 17 * c)) & 63) + 60 * k) & 0xFF;
                    if constexpr (std::is_same_v<T, float>)
                        px[4 * x + c] = float(v + 1) / 64.0f; // about 0.016 .. 4
                    else
                        px[4 * x + c] = T(sizeof(T) == 1 ? v : v * 257 + (x & 0xFF));
                }
                px[4 * x + 3] = hole ? T(0) : T(sizeof(T) == 1 ? 255 : sizeof(T) == 2 ? 65535 : 1);
                m.data()[x] = uint8_t(std::min(255, 1 + 2 * std::min({x, w - 1 - x, y + 40, h - 1 - y + 40})));
            }
        }
    }
}

} // namespace

// The blended bytes of a realistic row of overlapping pictures stay exactly
// what they were: memory and speed work on the blender must not move them.
TEST(Multiband, OverlappingPicturesBlendToPinnedBytes)
{
    ensurePool();
    struct Case
    {
        int depth;
        int width, height;
        bool full, nadir, zenith;
        int levels; // after the run (one fewer when a full circle's width is aligned)
        uint64_t hash;
    };
    const Case cases[] = {
        {8, 1470, 400, false, false, false, 6, 0x24a130087f8cf879},
        {16, 1470, 400, false, false, false, 6, 0x171cad5b552bf4cc},
        {8, 1280, 400, true, false, false, 6, 0x45f576f9628f9f},
        {8, 1280, 400, true, true, true, 6, 0x6d00e543dd302ca2},
        {16, 1300, 400, true, false, false, 5, 0xeb3ed30e8476b6ae},
        // Aligned full circles at odd sizes, with and without poles.
        {8, 1301, 401, true, false, false, 5, 0xeefe6a18ad2976e0},
        {16, 1299, 403, true, true, true, 5, 0xa93b240a4490292f},
        {8, 1283, 401, true, true, false, 5, 0x3cab8ed9f1d2a6df},
        // Float outputs (the log domain): plain, a full circle, aligned, poles.
        {32, 1470, 400, false, false, false, 6, 0xc1fda8e31e4b6210},
        {32, 1280, 400, true, true, true, 6, 0x1cbca74abb9c584a},
        {32, 1300, 400, true, false, false, 5, 0xea2f691566adfeab},
        {32, 1301, 401, true, false, true, 5, 0x1e8498f18ac1ff50},
    };
    const int threads = ZTools::threadCount();
    // Thread counts, the lines of the finest level's last pass and a pool
    // too small for the blend (every image swapping in and out) change
    // nothing.
    struct Run
    {
        int threads, lines, poolMB;
    };
    const int lines = ZICRenderMultiband::finestLines;
    for (const Case &c : cases)
        for (const Run run : {Run{1, lines, 0}, Run{4, 128, 0}, Run{4, 6, 0}, Run{4, 128, 12}}) {
            const int t = run.threads;
            ZICRenderMultiband::finestLines = run.lines;
            ZTools::setThreadCounts(t, t);
            std::unique_ptr<VoxTest::CachePool> small;
            if (run.poolMB)
                small = std::make_unique<VoxTest::CachePool>(run.poolMB, 1);
            ZImageCached::BlocWrite = 0;
            PatchSet set;
            if (c.depth == 8)
                addOverlappingRow<uint8_t>(set);
            else if (c.depth == 16)
                addOverlappingRow<uint16_t>(set);
            else
                addOverlappingRow<float>(set);
            ZImageCached out(c.width, c.height, ZImage::RGBA, c.depth);
            const BlendRun r = blend(set, out, 0, c.full, c.nadir, c.zenith);
            EXPECT_EQ(r.emitted, r.steps);
            EXPECT_EQ(r.levelsAfter, c.levels) << c.depth << " " << c.width;
            EXPECT_EQ(imageHash(out), c.hash)
                << c.depth << " " << c.width << "x" << c.height << " full " << c.full << " poles " << c.nadir
                << c.zenith << " threads " << t << " lines " << run.lines << " pool " << run.poolMB << std::hex
                << " 0x" << imageHash(out);
            if (run.poolMB) {
                EXPECT_GT(ZImageCached::BlocWrite.load(), 0) << "the small pool must swap";
            }
        }
    ZTools::setThreadCounts(threads, threads);
    ZICRenderMultiband::finestLines = lines;
}

namespace {

// Aborts at the finest pass's halfway step: the steps emitted, and whether a
// blended pixel is there and the last line is still transparent.
template <class T> void expectAbortHalfway(int width, bool full)
{
    PatchSet set;
    addOverlappingRow<T>(set);
    ZImageCached out(width, 400, ZImage::RGBA, depthOf<T>());
    std::atomic<bool> abort{false};
    ZICRenderMultiband mb(&set.list, &out, 0, full, false, false, &abort, nullptr);
    const int steps = mb.steps();
    int emitted = 0;
    QObject::connect(&mb, &ZICRenderAlgorithm::progressStep, [&] {
        if (++emitted == steps - 1)
            abort = true;
    });
    mb.run();
    EXPECT_EQ(emitted, steps - 1) << width;
    EXPECT_NE(pixel<T>(out, 100, 10), (Pixel<T>{0, 0, 0, 0})) << width;
    for (int x = 0; x < width; x += 7)
        ASSERT_EQ(pixel<T>(out, x, 399), (Pixel<T>{0, 0, 0, 0})) << width << " at " << x;
}

} // namespace

// The finest level's last pass reports its blend halfway through; an abort
// there leaves the rest of the output as it was (transparent), and so it
// does for a full circle whose width is aligned.
TEST(Multiband, AbortHalfwayThroughTheFinestPassLeavesTheRestTransparent)
{
    ensurePool();
    expectAbortHalfway<uint8_t>(1470, false);
    expectAbortHalfway<uint8_t>(1301, true);
    expectAbortHalfway<uint16_t>(1299, true);
}
