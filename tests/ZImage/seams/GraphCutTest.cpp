// Graph cuts of the seam finder: the seam cost of two patches, expansion
// moves over whole grids and over strips, on patches whose best seam is known.
#include "ZImage/seams/StitchingCut.h"

#include "../ZImageCachedTestSupport.h"
#include "SeamTestSupport.h"
#include "common/TestData.h"
#include "ZTools/ZException.h"
#include "ZTools/ZTools.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <stdexcept>

namespace {

using namespace SeamTest;

template <class T> constexpr int maxOf() { return sizeof(T) == 1 ? 255 : sizeof(T) == 2 ? 65535 : 1; }

// Grey level v of 0..255 at the depth of T (floats stay positive for the
// logarithm the driver takes).
template <class T> Pixel<T> grey(int v)
{
    if constexpr (sizeof(T) == 4) {
        const float f = 0.02f + float(v) / 255.0f;
        return {f, f, f, 1.0f};
    } else {
        const T c = T(v * (maxOf<T>() / 255));
        return {c, c, c, T(maxOf<T>())};
    }
}

// A StitchingCut over working images registered by hand.
struct Cut
{
    Cut(int bits, int wrap = 0, float scale = 1.0f, int splitMax = 1)
        : cut(&list, wrap, scale, splitMax, &abortFlag, nullptr)
    {
        cut.maxValue = bits == 8 ? 255 : bits == 16 ? 65535 : 1;
        cut.chooseAccessors(bits);
    }
    // A w x h opaque grey image of `level`, owned by the fixture.
    ZImageCached &uniform(int w, int h, int level)
    {
        images.push_back(std::make_unique<ZImageCached>(w, h, ZImage::RGBA, 8));
        fill<uint8_t>(*images.back(), grey<uint8_t>(level));
        return *images.back();
    }
    void add(ZImageCached &image, int left, int top, float preference = 1.0f)
    {
        cut.addPatch(&image, left, left + image.width() - 1, top, top + image.height() - 1);
        cut.preferences.append(preference);
    }
    // Every working pixel's owner (-1: none), row by row over [0, w) x [0, h);
    // fails when two patches hold one pixel or a mask byte is not 0 or 255.
    std::vector<std::vector<int>> owners(int w, int h)
    {
        std::vector<std::vector<int>> rows(size_t(h), std::vector<int>(size_t(w), -1));
        for (int k = 0; k < cut.patchCount; ++k) {
            const QRect &r = cut.rects[k];
            for (int y = 0; y < r.height(); ++y)
                for (int x = 0; x < r.width(); ++x) {
                    const int m = maskAt(*cut.masks[k], x, y);
                    EXPECT_TRUE(m == 0 || m == 255) << m;
                    if (m != 255)
                        continue;
                    int px = r.left() + x;
                    if (cut.wrapWidth)
                        px %= cut.wrapWidth;
                    int &o = rows[size_t(r.top() + y)][size_t(px)];
                    EXPECT_EQ(o, -1) << "two owners at " << px << "," << r.top() + y;
                    o = k;
                }
        }
        return rows;
    }
    // The seam energy of the labelling: edgeCost over every pair of
    // neighbouring owned pixels inside [0, w) x [0, h).
    double seamEnergy(int w, int h)
    {
        const std::vector<std::vector<int>> o = owners(w, h);
        std::vector<std::unique_ptr<ZImageCachedWholeLock>> locks;
        for (int k = 0; k < cut.patchCount; ++k) {
            locks.push_back(std::make_unique<ZImageCachedWholeLock>(*cut.images[k], false));
            locks.push_back(std::make_unique<ZImageCachedWholeLock>(*cut.masks[k], false));
            locks.push_back(std::make_unique<ZImageCachedWholeLock>(*cut.costMaps[k], false));
        }
        double e = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int a = o[size_t(y)][size_t(x)];
                if (a < 0)
                    continue;
                if (x + 1 < w && o[size_t(y)][size_t(x + 1)] >= 0)
                    e += cut.edgeCost(a, o[size_t(y)][size_t(x + 1)], QPoint(x, y), QPoint(x + 1, y));
                if (y + 1 < h && o[size_t(y + 1)][size_t(x)] >= 0)
                    e += cut.edgeCost(a, o[size_t(y + 1)][size_t(x)], QPoint(x, y), QPoint(x, y + 1));
            }
        return e;
    }
    std::vector<std::unique_ptr<ZImageCached>> images;
    std::atomic<bool> abortFlag{false};
    QVector<RenderPatch *> list;
    StitchingCut cut;
};

// The owner row expected when patch 0 holds [0, split) and patch 1 the rest.
std::vector<int> splitRow(int w, int split)
{
    std::vector<int> row(size_t(w), 1);
    std::fill_n(row.begin(), split, 0);
    return row;
}

// The row as text, for messages that show all of it.
std::string text(const std::vector<int> &row)
{
    std::string s;
    for (int v : row)
        s += v < 0 ? '.' : char('0' + v);
    return s;
}

TEST(SeamEdgeCost, ExclusionsColourFloorAndFullRange)
{
    ensurePool();
    struct Case
    {
        int bits;
        int a, b;
        QPoint p, q;
        bool fullRange; // patch 1 black where patch 0 is white
        float cost;
    };
    // Patch 0 covers columns 0..9, patch 1 columns 5..14; column 7 of patch 1
    // is transparent.
    const Case cases[] = {
        {8, 0, 0, {2, 1}, {3, 1}, false, 0.0f},       // one patch
        {8, 0, 1, {12, 1}, {2, 1}, false, 0.0f},      // a out at p, b out at q
        {8, 0, 1, {12, 1}, {6, 1}, false, 100000.0f}, // only a out
        {8, 0, 1, {6, 1}, {2, 1}, false, 100000.0f},  // only b out
        {8, 0, 1, {6, 1}, {7, 1}, false, 100000.0f},  // b transparent at q
        {8, 0, 1, {9, 1}, {10, 1}, false, 100000.0f}, // a cannot supply q
        {8, 1, 0, {6, 1}, {5, 1}, false, 0.001f},     {8, 0, 1, {5, 1}, {6, 1}, true, 0.95f},
        {16, 0, 1, {5, 1}, {6, 1}, false, 0.001f},    {16, 0, 1, {5, 1}, {6, 1}, true, 0.95f},
        {32, 0, 1, {8, 1}, {8, 2}, false, 0.001f},    {32, 0, 1, {8, 1}, {8, 2}, true, 0.95f},
    };
    for (const Case &c : cases) {
        Cut f(c.bits);
        f.cut.colorWeight = 1.0f;
        f.cut.structureWeight = 0.0f;
        ZImageCached a(10, 4, ZImage::RGBA, c.bits), b(10, 4, ZImage::RGBA, c.bits);
        const int M = f.cut.maxValue;
        auto paint = [&](ZImageCached &im, int v) {
            if (c.bits == 8)
                fill<uint8_t>(im, {uint8_t(v), uint8_t(v), uint8_t(v), 255});
            else if (c.bits == 16)
                fill<uint16_t>(im, {uint16_t(v), uint16_t(v), uint16_t(v), 65535});
            else
                fill<float>(im, {float(v), float(v), float(v), 1.0f});
        };
        paint(a, M);
        paint(b, c.fullRange ? 0 : M);
        if (c.bits == 8)
            setPixel<uint8_t>(b, 2, 1, {255, 255, 255, 0});
        f.add(a, 0, 0);
        f.add(b, 5, 0);
        ZImageCachedWholeLock la(a, false), lb(b, false), ma(*f.cut.costMaps[0], false), mb(*f.cut.costMaps[1], false);
        EXPECT_FLOAT_EQ(f.cut.edgeCost(c.a, c.b, c.p, c.q), c.cost)
            << c.bits << " bits, " << c.a << "/" << c.b << " at " << c.p.x() << "," << c.p.y();
    }
}

TEST(SeamEdgeCost, StructureTermReadsAAtPAndBAtQ)
{
    ensurePool();
    // Uniform patches: cost maps are the distance to each patch's border,
    // clamped at L = 10.
    Cut f(8, 0, 0.04f);
    f.cut.colorWeight = 0.0f;
    f.cut.structureWeight = 15.0f;
    ZImageCached &a = f.uniform(30, 30, 100), &b = f.uniform(30, 30, 100);
    f.add(a, 0, 0);
    f.add(b, 10, 0);
    ZImageCachedWholeLock la(a, false), lb(b, false), ma(*f.cut.costMaps[0], false), mb(*f.cut.costMaps[1], false);
    struct Case
    {
        QPoint p, q;
        float cost; // (2 - m(a, p) / 10 - m(b, q) / 10) / 2
    };
    for (const Case &c :
         {Case{{12, 15}, {13, 15}, (2 - 1.0f - 0.3f) / 2}, Case{{27, 15}, {26, 15}, (2 - 0.2f - 1.0f) / 2},
          Case{{20, 15}, {20, 16}, (2 - 0.9f - 1.0f) / 2}, Case{{11, 0}, {11, 1}, (2 - 0.0f - 0.1f) / 2}})
        EXPECT_NEAR(f.cut.edgeCost(0, 1, c.p, c.q), c.cost, 1e-6f) << c.p.x() << "," << c.p.y();
}

// Patches 0 (columns 0..39) and 1 (20..59), 20 lines: they differ by a
// step everywhere in the overlap except on columns 32 and 33, so the only
// cheap seam runs between 32 and 33.
template <class T> void knownSeam(int splitMax)
{
    PatchSet set;
    RenderPatch *a = set.add<T>(0, 0, 40, 20, grey<T>(200));
    RenderPatch *b = set.add<T>(20, 0, 40, 20, grey<T>(20));
    for (int y = 0; y < 20; ++y)
        for (int x = 32; x <= 33; ++x)
            setPixel<T>(*b->image, x - 20, y, grey<T>(200));
    for (RenderPatch *p : set.list)
        p->SetScale(1);
    std::atomic<bool> abortFlag{false};
    StitchingCut cut(&set.list, 0, 1.0f, splitMax, &abortFlag, nullptr);
    cut.colorWeight = 1.0f;
    cut.structureWeight = 0.0f;
    cut.preferenceWeight = 0.0f;
    StepCounter steps(cut);
    cut.run();
    EXPECT_EQ(steps.count, cut.steps());
    for (int y = 0; y < 20; ++y) {
        std::vector<int> l(40, 0);
        std::fill_n(l.begin(), 33, 255);
        EXPECT_EQ(maskRow(*a->mask, y), l) << "line " << y;
        std::vector<int> r(40, 255);
        std::fill_n(r.begin(), 13, 0);
        EXPECT_EQ(maskRow(*b->mask, y), r) << "line " << y;
    }
}

TEST(SeamGraphCut, SeamFollowsTheCheapPathAtEveryDepth)
{
    ensurePool();
    knownSeam<uint8_t>(1);
    knownSeam<uint16_t>(1);
    knownSeam<float>(1);
}

TEST(SeamStripCut, SeamFollowsTheCheapPathForEveryStripCount)
{
    ensurePool();
    VoxTest::KernelThreads threads(8);
    // 2 and 8 strips, more than the rows of the grid (22), and more strips
    // asked for than there are threads.
    for (int split : {2, 8, 30, 64})
        knownSeam<uint8_t>(split);
    knownSeam<uint16_t>(4);
    knownSeam<float>(3);
}

TEST(SeamStripCut, StripCountIsCappedByTheThreads)
{
    ensurePool();
    // One thread: one strip over the whole grid, no shared row.
    VoxTest::KernelThreads threads(1);
    knownSeam<uint8_t>(4);
}

TEST(SeamStripCut, GridsWithFewerRowsThanStrips)
{
    ensurePool();
    VoxTest::KernelThreads threads(8);
    // Patches of 1 to 4 lines: grids of 3 to 6 rows cut into 8 strips, so
    // strips of one shared row and rows held by more than two strips. The
    // result is the one of the single graph.
    for (int lines = 1; lines <= 4; ++lines) {
        std::vector<std::vector<int>> results;
        for (int split : {1, 8}) {
            Cut f(8, 0, 1.0f, split);
            f.cut.colorWeight = 1.0f;
            f.cut.structureWeight = f.cut.preferenceWeight = 0.0f;
            ZImageCached &a = f.uniform(30, lines, 200), &b = f.uniform(30, lines, 20);
            for (int y = 0; y < lines; ++y)
                for (int x = 12; x <= 13; ++x)
                    setPixel<uint8_t>(b, x - 10, y, grey<uint8_t>(200));
            f.add(a, 0, 0);
            f.add(b, 10, 0);
            if (split == 1)
                f.cut.minimize();
            else
                f.cut.minimizeMT();
            results.push_back(f.owners(40, lines)[size_t(lines - 1)]);
        }
        EXPECT_EQ(text(results[1]), text(results[0])) << lines << " lines";
        EXPECT_EQ(text(results[0]), text(splitRow(40, 13))) << lines << " lines";
    }
}

// The strip cut divides by the preference: a preference of 0 must still give
// finite capacities and the cut the colours and the other preference ask for.
TEST(SeamStripCut, ZeroPreferenceGivesFiniteCosts)
{
    ensurePool();
    VoxTest::KernelThreads threads(4);
    struct Case
    {
        float weight;
        float first, second;
        int split;
    };
    for (const Case &c : {Case{0.0f, 0.0f, 0.0f, 13}, Case{1.0f, 0.0f, 1.0f, 11}}) {
        Cut f(8, 0, 1.0f, 4);
        f.cut.colorWeight = c.weight == 0.0f ? 1.0f : 0.0f;
        f.cut.structureWeight = 0.0f;
        f.cut.preferenceWeight = c.weight;
        ZImageCached &a = f.uniform(30, 12, 200), &b = f.uniform(30, 12, 20);
        for (int y = 0; y < 12; ++y)
            for (int x = 12; x <= 13; ++x)
                setPixel<uint8_t>(b, x - 10, y, grey<uint8_t>(200));
        f.add(a, 0, 0, c.first);
        f.add(b, 10, 0, c.second);
        f.cut.minimizeMT();
        for (const auto &r : f.owners(40, 12))
            EXPECT_EQ(text(r), text(splitRow(40, c.split))) << c.weight;
    }
}

// Overlapping uniform patches without colour or structure costs: data costs
// and exclusions alone decide. A seam never lies on the edge of a patch (one
// side could not be supplied by both), so it moves one pixel inside.
TEST(SeamGraphCut, PreferenceDecidesWithoutSeamCosts)
{
    ensurePool();
    struct Case
    {
        float first, second;
        int split; // first column of patch 1
    };
    for (const Case &c : {Case{0.5f, 1.0f, 21}, Case{1.0f, 0.5f, 39}, Case{1.0f, 1.0f, 39}}) {
        Cut f(8);
        f.cut.colorWeight = 0.0f;
        f.cut.structureWeight = 0.0f;
        ZImageCached &a = f.uniform(40, 10, 90), &b = f.uniform(40, 10, 180);
        f.add(a, 0, 0, c.first);
        f.add(b, 20, 0, c.second);
        f.cut.minimize();
        const auto o = f.owners(60, 10);
        for (int y = 0; y < 10; ++y)
            EXPECT_EQ(text(o[size_t(y)]), text(splitRow(60, c.split))) << c.first << " " << c.second << " line " << y;
    }
}

TEST(SeamGraphCut, PairsOfInteriorCellsCountTwice)
{
    // A 10 x 10 patch preferred over the 20 x 20 patch around it. Taking its
    // 8 x 8 inside saves 64 data costs d and opens 32 seam pairs of cost e,
    // each between two interior cells of the move's grid and so counted
    // twice: the block moves exactly when 64 d > 64 e.
    ensurePool();
    const float e = 90.0f / 255.0f - 0.05f;
    const float r = float(12 + 12) / float(12 * 12);
    struct Case
    {
        float ratio; // d / e
        bool moves;
    };
    for (const Case &c : {Case{0.75f, false}, Case{1.25f, true}}) {
        Cut f(8);
        f.cut.colorWeight = 1.0f;
        f.cut.structureWeight = 0.0f;
        f.cut.preferenceWeight = c.ratio * e / r;
        ZImageCached &outer = f.uniform(20, 20, 90), &inner = f.uniform(10, 10, 180);
        f.add(outer, 0, 0, 0.0f);
        f.add(inner, 5, 5, 1.0f);
        f.cut.minimize();
        const auto o = f.owners(20, 20);
        for (int y = 0; y < 20; ++y) {
            std::vector<int> row(20, 0);
            if (c.moves && y >= 6 && y <= 13)
                std::fill(row.begin() + 6, row.begin() + 14, 1);
            EXPECT_EQ(text(o[size_t(y)]), text(row)) << c.ratio << " line " << y;
        }
    }
}

TEST(SeamGraphCut, OnePixelWideAndWrappingPatches)
{
    ensurePool();
    for (int width : {1, 3}) {
        // A narrow patch preferred to the wide one takes the pixels whose
        // neighbours it can also supply: none when one column wide (a grid
        // of 3 columns), the middle one when three wide.
        Cut f(8);
        f.cut.colorWeight = f.cut.structureWeight = 0.0f;
        ZImageCached &wide = f.uniform(10, 6, 50), &narrow = f.uniform(width, 6, 50);
        f.add(wide, 0, 0, 0.2f);
        f.add(narrow, 4, 0, 1.0f);
        f.cut.minimize();
        std::vector<int> row(10, 0);
        if (width == 3)
            row[5] = 1;
        const auto o = f.owners(10, 6);
        for (int y = 1; y < 5; ++y)
            EXPECT_EQ(text(o[size_t(y)]), text(row)) << width << " line " << y;
    }
    {
        // 360 degrees of 40 columns: patch 0 crosses the edge (30..49), patch
        // 1 spans the whole width and shares its first and last two grid
        // columns. Preferred, patch 1 takes everything, across the edge too.
        Cut f(8, 40);
        f.cut.colorWeight = f.cut.structureWeight = 0.0f;
        ZImageCached &crossing = f.uniform(20, 8, 50), &full = f.uniform(40, 8, 50);
        f.add(crossing, 30, 0, 0.3f);
        f.add(full, 0, 0, 1.0f);
        EXPECT_EQ(f.owners(40, 8)[3][5], 0) << "first come across the edge";
        f.cut.minimize();
        for (const auto &r : f.owners(40, 8))
            EXPECT_EQ(text(r), std::string(40, '1'));
    }
    {
        // The whole-width patch, second and not preferred, differs from the
        // crossing one except on columns 34, 35, 4 and 5: it gives back the
        // pixels between the two cheap seams, across the edge.
        Cut f(8, 40);
        f.cut.colorWeight = 1.0f;
        f.cut.structureWeight = 0.0f;
        ZImageCached &crossing = f.uniform(20, 8, 50), &full = f.uniform(40, 8, 250);
        for (int y = 0; y < 8; ++y)
            for (int x : {34, 35, 4, 5})
                setPixel<uint8_t>(full, x, y, grey<uint8_t>(50));
        f.add(crossing, 30, 0, 1.0f);
        f.add(full, 0, 0, 0.0f);
        f.cut.minimize();
        std::vector<int> row(40, 1);
        std::fill(row.begin() + 35, row.end(), 0);
        std::fill_n(row.begin(), 5, 0);
        for (const auto &r : f.owners(40, 8))
            EXPECT_EQ(text(r), text(row));
    }
}

// Random textured patches: every move keeps at most one owner per pixel and
// mask bytes of 0 and 255, and the cuts lower the seam energy.
TEST(SeamGraphCut, RandomLayersKeepOneOwnerAndLowerTheEnergy)
{
    ensurePool();
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> pos(0, 30), size(12, 30), level(0, 255);
    for (int round = 0; round < 4; ++round) {
        Cut f(8);
        f.cut.colorWeight = 1.0f;
        f.cut.preferenceWeight = 0.0f;
        std::vector<std::unique_ptr<ZImageCached>> images;
        for (int k = 0; k < 4; ++k) {
            images.push_back(std::make_unique<ZImageCached>(size(gen), size(gen), ZImage::RGBA, 8));
            ZImageCached &im = *images.back();
            const int base = level(gen);
            for (int y = 0; y < im.height(); ++y)
                for (int x = 0; x < im.width(); ++x)
                    setPixel<uint8_t>(im, x, y, grey<uint8_t>((base + (x / 5) * 37 + (y / 7) * 53) % 256));
            f.add(im, pos(gen), pos(gen));
        }
        const double before = f.seamEnergy(61, 61);
        int moves = 0;
        QObject::connect(&f.cut, &ZICRenderAlgorithm::progressStep, [&] {
            ++moves;
            f.owners(61, 61); // one owner, bytes 0 or 255
        });
        f.cut.minimize();
        EXPECT_EQ(moves, 8);
        EXPECT_LT(f.seamEnergy(61, 61), before) << round;
    }
}

// The same layers cut in strips: one owner per pixel after every move, and a
// seam energy within a few percent of the single graph's.
TEST(SeamStripCut, RandomLayersMatchTheSingleGraph)
{
    ensurePool();
    VoxTest::KernelThreads threads(4);
    std::mt19937 gen(23);
    std::uniform_int_distribution<int> pos(0, 30), size(12, 30), level(0, 255);
    for (int round = 0; round < 4; ++round) {
        struct Layer
        {
            int w, h, x, y, base;
        };
        std::vector<Layer> layers;
        for (int k = 0; k < 4; ++k)
            layers.push_back({size(gen), size(gen), pos(gen), pos(gen), level(gen)});
        double energy[2] = {0, 0};
        for (int split : {1, 4}) {
            Cut f(8, 0, 1.0f, split);
            f.cut.colorWeight = 1.0f;
            f.cut.preferenceWeight = 0.0f;
            std::vector<std::unique_ptr<ZImageCached>> images;
            for (const Layer &l : layers) {
                images.push_back(std::make_unique<ZImageCached>(l.w, l.h, ZImage::RGBA, 8));
                for (int y = 0; y < l.h; ++y)
                    for (int x = 0; x < l.w; ++x)
                        setPixel<uint8_t>(*images.back(), x, y,
                                          grey<uint8_t>((l.base + (x / 5) * 37 + (y / 7) * 53) % 256));
                f.add(*images.back(), l.x, l.y);
            }
            int moves = 0;
            QObject::connect(&f.cut, &ZICRenderAlgorithm::progressStep, [&] {
                ++moves;
                f.owners(61, 61);
            });
            if (split == 1)
                f.cut.minimize();
            else
                f.cut.minimizeMT();
            EXPECT_EQ(moves, 8);
            energy[split == 1 ? 0 : 1] = f.seamEnergy(61, 61);
        }
        EXPECT_LE(energy[1], energy[0] * 1.05 + 0.01) << round;
    }
}

// The owner (0: a, 1: b) of every pixel of two patches 120 pixels wide, a at
// column 0 and b at column 60 of a W x H output; each pixel has exactly one.
std::vector<std::vector<int>> seamOwners(RenderPatch *a, RenderPatch *b, int W, int H)
{
    std::vector<std::vector<int>> owner(size_t(H), std::vector<int>(size_t(W), -1));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int ma = x < 120 ? maskAt(*a->mask, x, y) : 0;
            const int mb = x >= 60 ? maskAt(*b->mask, x - 60, y) : 0;
            EXPECT_EQ(ma + mb, 255) << "one owner at " << x << "," << y;
            owner[size_t(y)][size_t(x)] = mb == 255 ? 1 : 0;
        }
    return owner;
}

// The mean colour difference of those two patches along the seam and along
// the overlap's middle column, and the number of seam pixel pairs.
struct SeamDifference
{
    double seam = 0.0;
    double middle = 0.0;
    int seamPairs = 0;
};

SeamDifference seamDifference(RenderPatch *a, RenderPatch *b, const std::vector<std::vector<int>> &owner, int H)
{
    auto difference = [&](int x, int y) {
        const P8 pa = pixel<uint8_t>(*a->image, x, y);
        const P8 pb = pixel<uint8_t>(*b->image, x - 60, y);
        return std::abs(pa[0] - pb[0]) + std::abs(pa[1] - pb[1]) + std::abs(pa[2] - pb[2]);
    };
    SeamDifference d;
    for (int y = 0; y < H; ++y) {
        d.middle += difference(90, y);
        for (int x = 60; x < 119; ++x)
            if (owner[size_t(y)][size_t(x)] != owner[size_t(y)][size_t(x + 1)]) {
                d.seam += 0.5 * (difference(x, y) + difference(x + 1, y));
                ++d.seamPairs;
            }
    }
    d.middle /= H;
    if (d.seamPairs > 0)
        d.seam /= d.seamPairs;
    return d;
}

// Two overlapping crops of a photograph, the second one 20 % brighter and
// with an object pasted across the middle of the overlap: the seam goes
// around the object, the masks partition the union, and the colours differ
// less along the seam than along the overlap's middle column.
TEST(SeamGraphCut, PhotographWithAPastedObject)
{
    ensurePool();
    VOX_SHARED_OR_SKIP(path, "graf-leuven/graf1.png");
    const QImage photo = reducedPhoto(path, 200, 160);
    ASSERT_FALSE(photo.isNull());
    VoxTest::KernelThreads threads(4);
    const int W = 180, H = 120;
    for (int split : {1, 4}) {
        PatchSet set;
        RenderPatch *a = addPhotoPatch(set, photo, 0, 20, 0, 0, 120, H);
        RenderPatch *b = addPhotoPatch(set, photo, 60, 20, 60, 0, 120, H, 1.2f);
        const QRect object(QPoint(82, 52), QPoint(97, 67));
        for (int y = object.top(); y <= object.bottom(); ++y)
            for (int x = object.left(); x <= object.right(); ++x)
                setPixel<uint8_t>(*b->image, x - 60, y, {255, 0, 255, 255});
        for (RenderPatch *p : set.list)
            p->SetScale(1);
        std::atomic<bool> abortFlag{false};
        StitchingCut cut(&set.list, 0, 1.0f, split, &abortFlag, nullptr);
        cut.colorWeight = cut.structureWeight = 1.0f;
        cut.preferenceWeight = 0.0f;
        cut.run();

        const std::vector<std::vector<int>> owner = seamOwners(a, b, W, H);
        int objectOwners[2] = {0, 0};
        for (int y = object.top(); y <= object.bottom(); ++y)
            for (int x = object.left(); x <= object.right(); ++x)
                ++objectOwners[owner[size_t(y)][size_t(x)]];
        EXPECT_TRUE(objectOwners[0] == 0 || objectOwners[1] == 0)
            << "the seam crosses the object: " << objectOwners[0] << " / " << objectOwners[1];

        const SeamDifference d = seamDifference(a, b, owner, H);
        ASSERT_GT(d.seamPairs, 0);
        EXPECT_LT(d.seam, d.middle) << split << " strips";
    }
}

// Two photographs of one plane from different places (the second brought
// into the first one's frame through their known homography): light, noise
// and resampling differ on each side. The masks partition the union and the
// seam runs where the two agree better than along the overlap's middle
// column.
TEST(SeamGraphCut, TwoPhotographsOfAPlaneMeetWhereTheyAgree)
{
    ensurePool();
    VOX_SHARED_OR_SKIP(firstPath, "graf-leuven/graf1.png");
    VOX_SHARED_OR_SKIP(secondPath, "graf-leuven/graf3.png");
    const QImage first = reducedPhoto(firstPath, 200, 160);
    const QImage second = QImage(secondPath).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    // graf1 to graf3 in full-size pixel coordinates (the set's H1to3p.xml).
    const double T[9] = {7.6285898e-01, -2.9922929e-01, 2.2567123e+02, 3.3443473e-01, 1.0143901e+00,
                         -7.6999973e+01, 3.4663091e-04, -1.4364524e-05, 1.0};
    const double scale = 800.0 / 200.0; // graf1 is 800 x 640
    VoxTest::KernelThreads threads(4);
    const int W = 180, H = 120, top = 20;
    PatchSet set;
    RenderPatch *a = addPhotoPatch(set, first, 0, top, 0, 0, 120, H);
    RenderPatch *b = set.add<uint8_t>(60, 0, 120, H, P8{0, 0, 0, 255});
    for (int y = 0; y < H; ++y)
        for (int x = 60; x < W; ++x) {
            // The reduced pixel's footprint in graf1, carried into graf3
            // and averaged there.
            int sum[3] = {0, 0, 0};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const double u = x * scale + i + 0.5, v = (y + top) * scale + j + 0.5;
                    const double w = T[6] * u + T[7] * v + T[8];
                    const int su = int((T[0] * u + T[1] * v + T[2]) / w), sv = int((T[3] * u + T[4] * v + T[5]) / w);
                    ASSERT_TRUE(su >= 0 && sv >= 0 && su < second.width() && sv < second.height()) << x << "," << y;
                    const QRgb c = second.pixel(su, sv);
                    sum[0] += qRed(c);
                    sum[1] += qGreen(c);
                    sum[2] += qBlue(c);
                }
            setPixel<uint8_t>(*b->image, x - 60, y, {uint8_t(sum[0] / 16), uint8_t(sum[1] / 16), uint8_t(sum[2] / 16), 255});
        }
    for (RenderPatch *p : set.list)
        p->SetScale(1);
    std::atomic<bool> abortFlag{false};
    StitchingCut cut(&set.list, 0, 1.0f, 1, &abortFlag, nullptr);
    cut.colorWeight = cut.structureWeight = 1.0f;
    cut.preferenceWeight = 0.0f;
    cut.run();

    const SeamDifference d = seamDifference(a, b, seamOwners(a, b, W, H), H);
    ASSERT_GT(d.seamPairs, 0);
    std::cout << "    seam " << d.seam << ", middle column " << d.middle << " (sums of |differences|)\n";
    EXPECT_LT(d.seam, d.middle);
}

TEST(SeamGraphCut, FailuresInsideTheRegionsBecomeZException)
{
    ensurePool();
    struct Case
    {
        StitchingCut::UnavailableSlot slot;
        QString message;
    };
    const Case cases[] = {
        {[](StitchingCut *, int *, QPoint *) -> bool { throw 42; }, QStringLiteral("Unknown exception")},
        {[](StitchingCut *, int *, QPoint *) -> bool { throw std::runtime_error("broken pixel"); },
         QStringLiteral("broken pixel")},
    };
    for (int split : {1, 2})
        for (const Case &c : cases) {
            Cut f(8, 0, 1.0f, split);
            ZImageCached &a = f.uniform(10, 4, 10), &b = f.uniform(10, 4, 10);
            f.add(a, 0, 0);
            f.add(b, 5, 0);
            f.cut.pixelUnavailable = c.slot;
            const QString where =
                split == 1 ? QStringLiteral("StitchingCut::minimize") : QStringLiteral("StitchingCut::minimizeMT");
            try {
                if (split == 1)
                    f.cut.minimize();
                else
                    f.cut.minimizeMT();
                ADD_FAILURE() << "no exception";
            } catch (const ZException &e) {
                EXPECT_EQ(e.message(), c.message);
                EXPECT_EQ(e.location(), where);
            }
            // Every lock was released: a write lock from here fills the view
            // with this image's own pixels again.
            ZImageCachedWholeLock again(*f.cut.masks[0], true);
            EXPECT_EQ(again.bitmap()->Data()[0], 255);
        }
}

TEST(SeamGraphCut, AbortAfterAMoveKeepsItsCut)
{
    ensurePool();
    for (int split : {1, 2}) {
        Cut f(8, 0, 1.0f, split);
        f.cut.colorWeight = f.cut.structureWeight = 0.0f;
        ZImageCached &a = f.uniform(40, 10, 90), &b = f.uniform(40, 10, 90);
        f.add(a, 0, 0, 0.5f);
        f.add(b, 20, 0, 1.0f);
        int moves = 0;
        QObject::connect(&f.cut, &ZICRenderAlgorithm::progressStep, [&] {
            if (++moves == 2)
                f.abortFlag = true;
        });
        if (split == 1)
            f.cut.minimize();
        else
            f.cut.minimizeMT();
        EXPECT_EQ(moves, 2) << "no move after the abort";
        EXPECT_EQ(text(f.owners(60, 10)[5]), text(splitRow(60, 21))) << "the second move is written";
    }
}

// Fingerprint of every working pixel's owner (FNV-1a over the owner grid).
uint32_t ownerHash(Cut &f, int w, int h)
{
    uint32_t hash = 2166136261u;
    for (const auto &row : f.owners(w, h))
        for (int o : row) {
            hash ^= uint32_t(o + 1);
            hash *= 16777619u;
        }
    return hash;
}

// Noisy patches with transparent holes and different preferences, cut by one
// graph and by four strips: the labellings are pinned, so a faster solver or
// cost computation has to find exactly the same cuts, and one graph gives the
// same cut on one thread and on four.
TEST(SeamGraphCut, CutsOfNoisyLayersStayTheSame)
{
    ensurePool();
    struct Case
    {
        unsigned seed;
        int split;
        int threads;
        int wrap;
        uint32_t expected;
    };
    const Case cases[] = {
        {5, 1, 1, 0, 546743438u},  {6, 1, 1, 0, 216517408u},  {7, 1, 1, 72, 1271914875u}, {5, 1, 4, 0, 546743438u},
        {7, 1, 4, 72, 1271914875u}, {5, 4, 4, 0, 2417516476u}, {6, 4, 4, 0, 2813568040u},
    };
    for (const Case &c : cases) {
        VoxTest::KernelThreads threads(c.threads);
        std::mt19937 gen(c.seed);
        std::uniform_int_distribution<int> pos(0, 24), size(24, 48), level(0, 255), noise(-20, 20);
        Cut f(8, c.wrap, 1.0f, c.split);
        f.cut.colorWeight = 1.0f;
        f.cut.preferenceWeight = 0.5f;
        std::vector<std::unique_ptr<ZImageCached>> images;
        for (int k = 0; k < 3; ++k) {
            images.push_back(std::make_unique<ZImageCached>(size(gen), size(gen), ZImage::RGBA, 8));
            ZImageCached &im = *images.back();
            const int base = level(gen);
            for (int y = 0; y < im.height(); ++y)
                for (int x = 0; x < im.width(); ++x) {
                    const int v = std::clamp((base + (x / 6) * 29 + (y / 5) * 41) % 256 + noise(gen), 0, 255);
                    P8 px = grey<uint8_t>(v);
                    if ((x - 10) * (x - 10) + (y - 12) * (y - 12) < 16)
                        px[3] = 0;
                    setPixel<uint8_t>(im, x, y, px);
                }
            f.add(im, pos(gen), pos(gen), 0.3f + 0.3f * float(k));
        }
        if (c.split == 1)
            f.cut.minimize();
        else
            f.cut.minimizeMT();
        const int w = c.wrap ? c.wrap : 72;
        EXPECT_EQ(ownerHash(f, w, 72), c.expected)
            << "seed " << c.seed << " strips " << c.split << " threads " << c.threads;
    }
}

// The accessors the cut chose, called through slots of the test's own, so
// that the cut takes its general path (every pixel through the slots) instead
// of its row cache.
StitchingCut::UnavailableSlot chosenUnavailable = nullptr;
StitchingCut::ValueSlot chosenMask = nullptr;

template <class T> void greyOrClear(ZImageCached &image, int x, int y, int v, bool clear)
{
    Pixel<T> px = grey<T>(v);
    if (clear)
        px[3] = T(0);
    setPixel<T>(image, x, y, px);
}

bool forwardedUnavailable(StitchingCut *s, int *k, QPoint *p) { return chosenUnavailable(s, k, p); }
uint8_t forwardedMask(StitchingCut *s, int *k, QPoint *p) { return chosenMask(s, k, p); }

// Layers of noisy patches with holes that cross the wrap, one of them as wide
// as the wrap, with blocking points: the row cache (owners from the masks'
// column runs, availability and costs per cell) finds exactly the owners the
// accessors find, for one graph and for strips, on 1 and 4 threads.
TEST(SeamGraphCut, RowCacheFindsWhatTheAccessorsFind)
{
    ensurePool();
    enum Route { Cached, MasksThroughSlots, AllThroughSlots };
    struct Case
    {
        unsigned seed;
        int bits;
        int wrap;
        int split;
        int threads;
    };
    const Case cases[] = {
        {11, 8, 96, 1, 1}, {12, 8, 96, 1, 4}, {13, 8, 0, 1, 4},  {14, 32, 96, 1, 1},
        {15, 8, 96, 3, 4}, {16, 16, 0, 2, 4}, {17, 8, 96, 4, 4},
    };
    for (const Case &c : cases) {
        VoxTest::KernelThreads threads(c.threads);
        std::vector<std::vector<int>> expected;
        for (Route route : {AllThroughSlots, MasksThroughSlots, Cached}) {
            std::mt19937 gen(c.seed);
            std::uniform_int_distribution<int> pos(0, 95), top(0, 12), width(24, 48), height(20, 36), level(0, 255),
                noise(-25, 25);
            Cut f(c.bits, c.wrap, 0.1f, c.split);
            f.cut.colorWeight = 1.0f;
            f.cut.preferenceWeight = 0.5f;
            f.cut.SetConstraints({{30.0, 20.0, 2}, {70.0, 10.0, -1}});
            chosenUnavailable = f.cut.pixelUnavailable;
            chosenMask = f.cut.maskValue;
            if (route != Cached)
                f.cut.maskValue = &forwardedMask;
            if (route == AllThroughSlots)
                f.cut.pixelUnavailable = &forwardedUnavailable;
            std::vector<std::unique_ptr<ZImageCached>> images;
            const int patches = 5;
            for (int k = 0; k < patches; ++k) {
                const int w = k == 2 && c.wrap ? c.wrap : width(gen);
                const int h = height(gen);
                images.push_back(std::make_unique<ZImageCached>(w, h, ZImage::RGBA, c.bits));
                ZImageCached &im = *images.back();
                const int base = level(gen);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int v = std::clamp((base + (x / 5) * 37 + (y / 4) * 23) % 256 + noise(gen), 0, 255);
                        const bool hole = (x - 8) * (x - 8) + (y - 9) * (y - 9) < 12;
                        if (c.bits == 8)
                            greyOrClear<uint8_t>(im, x, y, v, hole);
                        else if (c.bits == 16)
                            greyOrClear<uint16_t>(im, x, y, v, hole);
                        else
                            greyOrClear<float>(im, x, y, v, hole);
                    }
                f.add(im, k == 2 ? 0 : pos(gen), top(gen), 0.2f + 0.15f * float(k));
            }
            if (c.split == 1)
                f.cut.minimize();
            else
                f.cut.minimizeMT();
            const std::vector<std::vector<int>> owners = f.owners(c.wrap ? c.wrap : 144, 48);
            if (route == AllThroughSlots)
                expected = owners;
            else
                EXPECT_EQ(owners, expected) << "seed " << c.seed << " route " << route;
        }
    }
}

} // namespace
