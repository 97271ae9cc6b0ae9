// Linear and winner-takes-all blends, weight normalisation and binarisation,
// alpha operations and the patch-layer overlay on small uniform patches.
#include "BlendTestSupport.h"

#include "ZImage/blend/PatchLayerOverlay.h"
#include "ZImage/blend/ZICRenderAlgorithms.h"
#include "ZImage/blend/ZICRenderLinear.h"
#include "ZImage/blend/ZICRenderPoisson.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace BlendTest;

namespace {

// Runs one blend to its end with an abort flag that stays false. The two options reach
// ZICRenderPoisson alone; for another algorithm they are ignored, and the compile-time test means
// it need not have those fields.
template <class Algo> void runBlend(PatchSet &set, ZImageCached &out, bool labelsInAlpha = false, bool marks = false)
{
    std::atomic<bool> abort{false};
    Algo a(&set.list, &out, &abort, nullptr);
    if constexpr (std::is_same<Algo, ZICRenderPoisson>::value) {
        a.labelsInAlpha = labelsInAlpha;
        a.markBoundaries = marks;
    }
    a.run();
}

// Two 2-pixel patches at column 1 of a 4-pixel line: column 1 is checked,
// column 0 stays untouched.
struct PairCase
{
    const char *name;
    P8 a;
    // A mask of -1 means the patch has no mask at all, which differs from a mask of 0.
    int maskA;
    P8 b;
    int maskB;
    P8 expected;
};

// Blends the two patches of a case, a before b in the list, so cases with equal weights also show
// which position wins.
template <class Algo> void checkPair(const PairCase &c)
{
    PatchSet set;
    set.add<uint8_t>(1, 0, 2, 1, c.a, c.maskA);
    set.add<uint8_t>(1, 0, 2, 1, c.b, c.maskB);
    ZImageCached out(4, 1, ZImage::RGBA, 8);
    runBlend<Algo>(set, out);
    EXPECT_EQ(pixel<uint8_t>(out, 1, 0), c.expected) << c.name;
    // Also relies on a new output image starting as zeros.
    EXPECT_EQ(pixel<uint8_t>(out, 0, 0), (P8{0, 0, 0, 0})) << c.name;
}

} // namespace

// One progress step per line up to 100 lines, none for an empty output.
TEST(LinearBlend, StepsFollowTheOutputHeightForBothBlends)
{
    // Configures the memory pool if no earlier test has, so each test can run alone or in any
    // order.
    ensurePool();
    std::atomic<bool> abort{false};
    // The step counts are read straight after construction and no blend is run, so an empty patch
    // list is enough.
    PatchSet none;
    for (const auto &[height, steps, lines] :
         {std::tuple{0, 0, 1.0f}, std::tuple{1, 1, 1.0f}, std::tuple{100, 100, 1.0f}, std::tuple{1000, 100, 10.0f}}) {
        // Height 0 gives no steps but still 1 line per step; 1000 lines are grouped by 10 to stay
        // at 100 steps.
        ZImageCached out(4, height, ZImage::RGBA, 8);
        ZICRenderLinear linear(&none.list, &out, &abort, nullptr);
        ZICRenderPoisson poisson(&none.list, &out, &abort, nullptr);
        EXPECT_EQ(linear.steps(), steps) << height;
        EXPECT_EQ(poisson.steps(), steps) << height;
        EXPECT_EQ(linear.linesPerStep, lines) << height;
        EXPECT_EQ(poisson.linesPerStep, lines) << height;
    }
}

TEST(LinearBlend, MeansWeightedByAlphaAndMask)
{
    ensurePool();
    // The mean (100 + 201) / 2 = 150.5 rounds up to 151. A zero mask or zero alpha takes a patch
    // out of the mean, and a lone patch keeps its own alpha of 128. If every mask is 0 but the
    // patches are opaque, the masks no longer exclude them and the plain mean 150 results.
    const PairCase cases[] = {
        {"two opaque", {100, 10, 20, 255}, -1, {201, 10, 20, 255}, -1, {151, 10, 20, 255}},
        {"masks 255 and 0", {100, 0, 0, 255}, 255, {201, 0, 0, 255}, 0, {100, 0, 0, 255}},
        {"alpha 128 alone", {77, 66, 55, 128}, -1, {9, 9, 9, 0}, -1, {77, 66, 55, 128}},
        {"only transparent", {77, 66, 55, 0}, -1, {9, 9, 9, 0}, -1, {0, 0, 0, 0}},
        {"all masks 0", {100, 0, 0, 255}, 0, {200, 0, 0, 255}, 0, {150, 0, 0, 255}},
    };
    // Both kernels, fused multiply-add and plain.
    const bool fused = ZICRenderLinear::fusedKernel;
    for (bool f : {false, true}) {
        ZICRenderLinear::fusedKernel = f;
        for (const PairCase &c : cases)
            checkPair<ZICRenderLinear>(c);
    }
    // The switch is static and outlives the test, so the value found at the start is put back for
    // the tests that follow.
    ZICRenderLinear::fusedKernel = fused;
}

// The sums are kept in single precision at every depth: at 16 bits the
// products round, so 1000 and 2001 at full alpha give 1500, not 1501.
TEST(LinearBlend, SixteenBitSumsRoundInSinglePrecision)
{
    ensurePool();
    const bool fused = ZICRenderLinear::fusedKernel;
    for (bool f : {false, true}) {
        ZICRenderLinear::fusedKernel = f;
        PatchSet set;
        set.add<uint16_t>(0, 0, 1, 1, {1000, 10, 20, 65535});
        set.add<uint16_t>(0, 0, 1, 1, {2001, 10, 20, 65535});
        ZImageCached out(1, 1, ZImage::RGBA, 16);
        runBlend<ZICRenderLinear>(set, out);
        // The exact mean is 1500.5, which would round up as at 8 bits. But 2001 x 65535 =
        // 131135535 is above 2^24, where a float can no longer hold every integer, and the lost
        // bits tip the result down.
        EXPECT_EQ(pixel<uint16_t>(out, 0, 0), (P16{1500, 10, 20, 65535})) << "fused " << f;
    }
    ZICRenderLinear::fusedKernel = fused;
}

TEST(LinearBlend, WrapsPastTheRightEdgeAndKeepsFloats)
{
    ensurePool();
    PatchSet set;
    RenderPatch *p = set.add<uint16_t>(900, 0, 200, 1, {0, 0, 0, 65535});
    // Each column carries its own index in red, so the output shows which patch column landed
    // where.
    for (int i = 0; i < 200; ++i)
        setPixel<uint16_t>(*p->image, i, 0, {uint16_t(i), 7, 8, 65535});
    ZImageCached out(1000, 1, ZImage::RGBA, 16);
    runBlend<ZICRenderLinear>(set, out);
    // Patch columns 0 to 99 fill output columns 900 to 999, and 100 to 199 continue at columns 0
    // to 99. Columns 100 and 899 are the first uncovered ones on either side.
    EXPECT_EQ(pixel<uint16_t>(out, 900, 0)[0], 0);
    EXPECT_EQ(pixel<uint16_t>(out, 999, 0)[0], 99);
    EXPECT_EQ(pixel<uint16_t>(out, 0, 0)[0], 100);
    EXPECT_EQ(pixel<uint16_t>(out, 99, 0)[0], 199);
    EXPECT_EQ(pixel<uint16_t>(out, 100, 0)[3], 0);
    EXPECT_EQ(pixel<uint16_t>(out, 899, 0)[3], 0);

    PatchSet floats;
    // The 3.5 is above full scale on purpose: float output must not be clamped to 1.
    floats.add<float>(0, 0, 1, 1, {0.25f, 0.125f, 3.5f, 1.0f});
    ZImageCached fout(1, 1, ZImage::RGBA, 32);
    runBlend<ZICRenderLinear>(floats, fout);
    EXPECT_EQ(pixel<float>(fout, 0, 0), (PF{0.25f, 0.125f, 3.5f, 1.0f}));
}

TEST(WinnerTakesAll, HighestWeightWinsEarlierOnTies)
{
    ensurePool();
    // The winner gives its colour and the output alpha becomes 255, whatever its own alpha was.
    // Transparent patches do not compete, so an opaque patch with mask 0 beats a transparent one
    // with mask 255, yet it loses to alpha 1 with mask 1.
    const PairCase cases[] = {
        {"equal weights", {10, 0, 0, 200}, -1, {20, 0, 0, 200}, -1, {10, 0, 0, 255}},
        {"higher alpha", {10, 0, 0, 100}, -1, {20, 0, 0, 200}, -1, {20, 0, 0, 255}},
        {"transparent only", {10, 0, 0, 0}, -1, {20, 0, 0, 0}, -1, {0, 0, 0, 0}},
        {"mask 0 alone still wins", {10, 1, 2, 255}, 0, {20, 0, 0, 0}, 255, {10, 1, 2, 255}},
        {"any positive mask beats 0", {10, 0, 0, 255}, 0, {20, 0, 0, 1}, 1, {20, 0, 0, 255}},
    };
    for (const PairCase &c : cases)
        checkPair<ZICRenderPoisson>(c);
}

TEST(WinnerTakesAll, LabelsInAlphaAndWrap)
{
    ensurePool();
    // The label is the patch number cut to 8 bits, so 256 reads as 0 and 257 as 1.
    for (const auto &c : {std::pair<int, int>{255, 255}, {256, 0}, {257, 1}}) {
        PatchSet set;
        set.add<uint8_t>(0, 0, 1, 1, {1, 2, 3, 255})->number = uint16_t(c.first);
        ZImageCached out(1, 1, ZImage::RGBA, 8);
        runBlend<ZICRenderPoisson>(set, out, true);
        EXPECT_EQ(pixel<uint8_t>(out, 0, 0)[3], c.second) << c.first;
    }
    PatchSet set;
    // Three columns from column 3 of a 5-pixel line cover 3, 4 and then 0.
    set.add<uint8_t>(3, 0, 3, 1, {9, 9, 9, 255});
    ZImageCached out(5, 1, ZImage::RGBA, 8);
    runBlend<ZICRenderPoisson>(set, out);
    for (int x : {0, 3, 4})
        EXPECT_EQ(pixel<uint8_t>(out, x, 0)[0], 9) << x;
    EXPECT_EQ(pixel<uint8_t>(out, 1, 0)[3], 0);
}

TEST(WinnerTakesAll, MarksBoundaries)
{
    ensurePool();
    PatchSet set;
    // The patch covers 2 to 4 both ways, so (3, 3) is its one pixel with no side on the outside.
    set.add<uint8_t>(2, 2, 3, 3, {200, 100, 50, 255});
    ZImageCached out(7, 7, ZImage::RGBA, 8);
    runBlend<ZICRenderPoisson>(set, out, false, true);
    EXPECT_EQ(pixel<uint8_t>(out, 3, 3), (P8{200, 100, 50, 255})); // inside
    // 200 - 127 = 73, while 100 and 50 would go negative and stop at 0; alpha is kept.
    EXPECT_EQ(pixel<uint8_t>(out, 2, 2), (P8{73, 0, 0, 255}));     // red > 127: darkened
    // Red is 0 here, not above 127, so 127 is added to the colours and alpha stays 0.
    EXPECT_EQ(pixel<uint8_t>(out, 1, 2), (P8{127, 127, 127, 0}));  // outer side
    // Its diagonal neighbour (2, 2) belongs to the patch, but diagonals do not count.
    EXPECT_EQ(pixel<uint8_t>(out, 1, 1), (P8{0, 0, 0, 0}));        // no differing neighbour

    // Float: the decision follows red; the ceiling is 1.
    PatchSet floats;
    // The patches meet between columns 1 and 2. On this side red 0.7 is above 0.5, so 0.5 is taken
    // off: 0.2, 0 after the floor, and 0.25.
    floats.add<float>(0, 0, 2, 3, {0.7f, 0.2f, 0.75f, 1.0f});
    // Red of exactly 0.5 is not above the threshold, so 0.5 is added: 1.0, 1.3 held to 1, and 0.5.
    floats.add<float>(2, 0, 2, 3, {0.5f, 0.8f, 0.0f, 1.0f});
    ZImageCached fout(4, 3, ZImage::RGBA, 32);
    runBlend<ZICRenderPoisson>(floats, fout, false, true);
    const PF marked = pixel<float>(fout, 1, 1);
    EXPECT_FLOAT_EQ(marked[0], 0.2f);
    EXPECT_EQ(marked[1], 0.0f);
    EXPECT_EQ(marked[2], 0.25f);
    EXPECT_EQ(marked[3], 1.0f);
    EXPECT_EQ(pixel<float>(fout, 2, 1), (PF{1.0f, 1.0f, 0.5f, 1.0f}));

    // Two lines or columns: nothing marked.
    PatchSet small;
    small.add<uint8_t>(0, 0, 1, 2, {200, 0, 0, 255});
    ZImageCached sout(3, 2, ZImage::RGBA, 8);
    runBlend<ZICRenderPoisson>(small, sout, false, true);
    // A darkened edge would read 73.
    EXPECT_EQ(pixel<uint8_t>(sout, 0, 1)[0], 200);
}

TEST(WeightOperations, NormaliseToSharesOf255)
{
    ensurePool();
    struct Case
    {
        std::vector<int> weights;
        std::vector<int> expected;
    };
    // A share is 255 x weight / sum, rounded: 100 of 150 gives 170, and 10 of 60 gives 42.5, so
    // 43. Rounding is done per patch, so two equal weights give 128 each and add up to 256. With
    // every weight 0 the patches share equally, but 127.5 then comes out as 127 while 63.75 still
    // becomes 64.
    const Case cases[] = {
        {{0}, {255}},
        {{1}, {255}},
        {{200}, {255}},
        {{255}, {255}},
        {{100, 50}, {170, 85}},
        {{255, 255}, {128, 128}},
        {{1, 1}, {128, 128}},
        {{0, 0}, {127, 127}},
        {{0, 0, 0}, {85, 85, 85}},
        {{0, 0, 0, 0}, {64, 64, 64, 64}},
        {{10, 20, 30}, {43, 85, 128}},
        {{255, 0}, {255, 0}},
    };
    for (const Case &c : cases) {
        PatchSet set;
        for (int w : c.weights)
            set.add<uint16_t>(0, 0, 1, 1, {1, 1, 1, 65535}, w);
        ZICRenderAlgorithms::NormalizeWeights(set.list, 1, 1);
        for (size_t k = 0; k < c.weights.size(); ++k)
            EXPECT_EQ(maskAt(*set.list[int(k)]->mask, 0, 0), c.expected[k]) << c.weights.size() << " / " << k;
    }
    // Transparent patch: 0, and the others share as if it were absent; the
    // patch past the right edge shares output column 0.
    PatchSet set;
    set.add<float>(0, 0, 1, 1, {0, 0, 0, 0.0f}, 200);
    set.add<float>(0, 0, 1, 1, {0, 0, 0, 1.0f}, 100);
    RenderPatch *wrapped = set.add<float>(3, 0, 2, 1, {0, 0, 0, 1.0f}, 50);
    ZICRenderAlgorithms::NormalizeWeights(set.list, 4, 1);
    EXPECT_EQ(maskAt(*set.list[0]->mask, 0, 0), 0);
    // Counting the transparent patch's 200 as well would give 255 x 100 / 350, about 73, instead
    // of 170.
    EXPECT_EQ(maskAt(*set.list[1]->mask, 0, 0), 170);
    EXPECT_EQ(maskAt(*wrapped->mask, 1, 0), 85);
    // Patch column 0 lies at output column 3, where no other patch reaches, so it takes the full
    // 255.
    EXPECT_EQ(maskAt(*wrapped->mask, 0, 0), 255);

    // No mask on the first patch: nothing changes.
    PatchSet none;
    none.add<uint8_t>(0, 0, 1, 1, {0, 0, 0, 255});
    RenderPatch *masked = none.add<uint8_t>(0, 0, 1, 1, {0, 0, 0, 255}, 30);
    ZICRenderAlgorithms::NormalizeWeights(none.list, 1, 1);
    EXPECT_EQ(maskAt(*masked->mask, 0, 0), 30);
}

TEST(WeightOperations, BinariseGivesOneWinner)
{
    ensurePool();
    struct Case
    {
        std::vector<int> weights;
        std::vector<int> alphas;
        std::vector<int> expected;
    };
    // On equal positive weights the last patch wins, unlike the winner-takes-all blend, where the
    // first does. If the visible patches all weigh 0, the first of them wins. A transparent patch
    // gets 0 even with weight 255, and where every patch is transparent there is no winner.
    const Case cases[] = {
        {{100, 50}, {255, 255}, {255, 0}},
        {{100, 100}, {255, 255}, {0, 255}},
        {{5, 4, 5}, {255, 255, 255}, {0, 0, 255}},
        {{0, 0}, {255, 255}, {255, 0}},
        {{0, 1}, {255, 255}, {0, 255}},
        {{0, 255}, {255, 0}, {255, 0}},
        {{9, 9}, {0, 0}, {0, 0}},
    };
    for (const Case &c : cases) {
        PatchSet set;
        for (size_t k = 0; k < c.weights.size(); ++k)
            set.add<uint8_t>(0, 0, 1, 1, {1, 1, 1, uint8_t(c.alphas[k])}, c.weights[k]);
        ZICRenderAlgorithms::BinarizeWeights(set.list, 1, 1);
        for (size_t k = 0; k < c.weights.size(); ++k)
            EXPECT_EQ(maskAt(*set.list[int(k)]->mask, 0, 0), c.expected[k]) << c.weights[0] << " / " << k;
    }
    PatchSet set;
    RenderPatch *left = set.add<uint8_t>(0, 0, 1, 1, {1, 1, 1, 255}, 10);
    // Its second column wraps to output column 0 and beats the other patch there, 20 against 10.
    RenderPatch *wrapped = set.add<uint8_t>(2, 0, 2, 1, {1, 1, 1, 255}, 20);
    ZICRenderAlgorithms::BinarizeWeights(set.list, 3, 1);
    EXPECT_EQ(maskAt(*left->mask, 0, 0), 0);
    EXPECT_EQ(maskAt(*wrapped->mask, 1, 0), 255);
}

TEST(AlphaOperations, ReplaceAndCombineByFactors)
{
    ensurePool();
    // Makes a 2 x 1 float image of one factor. The unique_ptr keeps ownership in this test; the
    // operations below get plain pointers.
    auto factor = [](float v) {
        auto *f = new ZImageCached(2, 1, ZImage::Grey, 32);
        for (int x = 0; x < 2; ++x) {
            ZImageCachedLineLock l(*f, 0, ZImageCachedLineLock::Write);
            l.as<float>()[x] = v;
        }
        return std::unique_ptr<ZImageCached>(f);
    };
    auto f999 = factor(0.999f), fHalf = factor(0.5f), fTwo = factor(2.0f), fZero = factor(0.0f);

    ZImageCached a8(2, 1, ZImage::RGBA, 8);
    setPixel<uint8_t>(a8, 0, 0, {10, 20, 30, 100});
    // The product 0.999 x 255 = 254.745 is cut to 254, not rounded. The old alpha of 100 has no
    // part in the result beyond being above 0.
    ZICRenderAlgorithms::ReplaceAlpha(&a8, {f999.get()}, 255);
    EXPECT_EQ(pixel<uint8_t>(a8, 0, 0), (P8{10, 20, 30, 254}));
    EXPECT_EQ(pixel<uint8_t>(a8, 1, 0)[3], 0); // transparent stays
    // Without factors the full-scale argument itself becomes the alpha, whereas CombineAlpha
    // without factors leaves the alpha alone.
    ZICRenderAlgorithms::ReplaceAlpha(&a8, {}, 77);
    EXPECT_EQ(pixel<uint8_t>(a8, 0, 0)[3], 77);
    ZICRenderAlgorithms::CombineAlpha(&a8, {});
    EXPECT_EQ(pixel<uint8_t>(a8, 0, 0)[3], 77);
    // Above full scale: clamped, not wrapped.
    setPixel<uint8_t>(a8, 0, 0, {10, 20, 30, 200});
    ZICRenderAlgorithms::CombineAlpha(&a8, {fTwo.get()});
    EXPECT_EQ(pixel<uint8_t>(a8, 0, 0), (P8{10, 20, 30, 255}));
    // Several factors multiply, so a single 0 brings the alpha to 0.
    ZICRenderAlgorithms::ReplaceAlpha(&a8, {fHalf.get(), fZero.get()}, 255);
    EXPECT_EQ(pixel<uint8_t>(a8, 0, 0)[3], 0);

    ZImageCached a16(2, 1, ZImage::RGBA, 16);
    setPixel<uint16_t>(a16, 0, 0, {1, 2, 3, 65535});
    // Half of 65535 is 32767.5, cut to 32767 as at 8 bits.
    ZICRenderAlgorithms::CombineAlpha(&a16, {fHalf.get()});
    EXPECT_EQ(pixel<uint16_t>(a16, 0, 0), (P16{1, 2, 3, 32767}));
    setPixel<uint16_t>(a16, 0, 0, {1, 2, 3, 40000});
    ZICRenderAlgorithms::ReplaceAlpha(&a16, {fTwo.get()}, 65535);
    EXPECT_EQ(pixel<uint16_t>(a16, 0, 0)[3], 65535);

    ZImageCached af(2, 1, ZImage::RGBA, 32);
    setPixel<float>(af, 0, 0, {0.1f, 0.2f, 0.3f, 0.7f});
    // 0.5 x 0.5 x 1 = 0.25; the old alpha of 0.7 does not enter.
    ZICRenderAlgorithms::ReplaceAlpha(&af, {fHalf.get(), fHalf.get()}, 1);
    EXPECT_EQ(pixel<float>(af, 0, 0), (PF{0.1f, 0.2f, 0.3f, 0.25f}));
    EXPECT_EQ(pixel<float>(af, 1, 0)[3], 0.0f);

    // A factor image smaller than the image is refused; nothing changes.
    ZImageCached wide(3, 1, ZImage::RGBA, 8);
    setPixel<uint8_t>(wide, 0, 0, {1, 2, 3, 200});
    EXPECT_THROW(ZICRenderAlgorithms::CombineAlpha(&wide, {fHalf.get()}), ZException);
    // The factor does cover this pixel, so an unchanged 200 shows that the size is checked before
    // anything is written.
    EXPECT_EQ(pixel<uint8_t>(wide, 0, 0)[3], 200);
}

TEST(PatchLayerOverlay, AlphaOverInListOrder)
{
    ensurePool();
    ZImageCached out(4, 1, ZImage::RGBA, 8);
    setPixel<uint8_t>(out, 0, 0, {100, 100, 100, 255});
    setPixel<uint8_t>(out, 1, 0, {100, 100, 100, 255});
    setPixel<uint8_t>(out, 3, 0, {100, 100, 100, 255});
    PatchSet set;
    // Three columns with alpha 128, over opaque grey at columns 0 and 1 and over a transparent
    // pixel at column 2.
    RenderPatch *p = set.add<uint8_t>(0, 0, 3, 1, {200, 200, 200, 128});
    setPixel<uint8_t>(*p->image, 1, 0, {9, 9, 9, 0});
    set.add<uint8_t>(3, 0, 2, 1, {50, 60, 70, 255}); // second column lands at 0
    PatchLayerOverlay::RenderFinalPatches(set.list, &out, nullptr);
    EXPECT_EQ(pixel<uint8_t>(out, 0, 0), (P8{50, 60, 70, 255}));    // later patch over the mix
    EXPECT_EQ(pixel<uint8_t>(out, 1, 0), (P8{100, 100, 100, 255})); // alpha 0: unchanged
    // With nothing underneath, the patch pixel is taken over whole, including its alpha of 128.
    EXPECT_EQ(pixel<uint8_t>(out, 2, 0), (P8{200, 200, 200, 128})); // copied over transparent
    EXPECT_EQ(pixel<uint8_t>(out, 3, 0), (P8{50, 60, 70, 255}));

    ZImageCached one(1, 1, ZImage::RGBA, 8);
    setPixel<uint8_t>(one, 0, 0, {100, 0, 0, 255});
    PatchSet mix;
    mix.add<uint8_t>(0, 0, 1, 1, {200, 0, 0, 128});
    PatchLayerOverlay::RenderFinalPatches(mix.list, &one, nullptr);
    // 100 + (200 - 100) x 128 / 255 is about 150.2, so 150, and the opaque background keeps alpha
    // 255.
    EXPECT_EQ(pixel<uint8_t>(one, 0, 0), (P8{150, 0, 0, 255}));

    ZImageCached o16(1, 1, ZImage::RGBA, 16);
    setPixel<uint16_t>(o16, 0, 0, {12345, 0, 65535, 65535});
    PatchSet full;
    full.add<uint16_t>(0, 0, 1, 1, {65535, 65535, 65535, 65535});
    PatchLayerOverlay::RenderFinalPatches(full.list, &o16, nullptr);
    // Full alpha must give exactly the patch colour whatever lies below, with no rounding loss at
    // 16 bits.
    EXPECT_EQ(pixel<uint16_t>(o16, 0, 0), (P16{65535, 65535, 65535, 65535}));

    // The flag is already set when the overlay starts, so the patch that was drawn above must
    // leave this output at zero.
    std::atomic<bool> abort{true};
    ZImageCached untouched(1, 1, ZImage::RGBA, 8);
    PatchLayerOverlay::RenderFinalPatches(mix.list, &untouched, &abort);
    EXPECT_EQ(pixel<uint8_t>(untouched, 0, 0), (P8{0, 0, 0, 0}));
}
