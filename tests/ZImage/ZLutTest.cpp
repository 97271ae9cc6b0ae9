/*
 * Checks colour look-up tables and exposure weight tables by comparing their entries, lookups and
 * pixel transforms with values worked out by hand. The array forms of operator new and delete are
 * replaced for the whole program, so that one test can arm a countdown, make a chosen allocation
 * throw and compare the count of live arrays. A small subclass gives the tests a plain ramp whose
 * entries and ranges they edit directly. Transforms run on raw float rows with an explicit row
 * length as well as on images.
 */
#include "ZImage/colour/ExposureWeighting.h"
#include "ZImage/colour/ZLut.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// Array allocations of this test program can be made to fail: after
// `arraysBeforeFailure` more successes on the arming thread, the next throws.
// `liveArrays` counts what that thread holds, to prove a failure leaks nothing.
namespace {
// The countdown stops at 0 and stays there, so once armed, every later array allocation on the
// thread fails until this is set back to -1.
thread_local int arraysBeforeFailure = -1; // -1: never fail
thread_local long liveArrays = 0;
} // namespace

void *operator new[](std::size_t bytes)
{
    if (arraysBeforeFailure == 0)
        throw std::bad_alloc();
    if (arraysBeforeFailure > 0)
        --arraysBeforeFailure;
    // malloc(0) may return null, which the next check would take for exhausted memory, so an empty
    // array asks for one byte.
    void *p = std::malloc(bytes ? bytes : 1);
    if (!p)
        throw std::bad_alloc();
    ++liveArrays;
    return p;
}

void operator delete[](void *p) noexcept
{
    // Deleting null is legal and was never counted, so it must not lower the count.
    if (p) {
        --liveArrays;
        std::free(p);
    }
}

void operator delete[](void *p, std::size_t) noexcept { operator delete[](p); }

// Goes through the throwing form so that the countdown and the count apply here too; a failure
// becomes null.
void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept
{
    try {
        return operator new[](bytes);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void operator delete[](void *p, const std::nothrow_t &) noexcept { operator delete[](p); }

namespace {

// ZLut is abstract; the simplest subclass keeps the ramp.
class RampLut : public ZLut
{
public:
    explicit RampLut(int n) : ZLut(n) {}
    void UpdateTables() override {}
    // Writes the range alone and leaves the entries as they are, so a test can move the input
    // range under a known table.
    void SetRange(int c, float lo, float hi)
    {
        minimum[c] = lo;
        maximum[c] = hi;
    }
};

} // namespace

TEST(ZLut, NewTableIsIdentityRamp)
{
    RampLut lut(256);
    // Three channels of 4-byte floats take 12 bytes an entry, and three minima and three maxima
    // take 24 more: 3096 bytes here.
    EXPECT_EQ(lut.MemorySize(), 12 * 256 + 24);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(lut.Lookup(c, 0.0f), 0.0f);
        EXPECT_EQ(lut.Lookup(c, 1.0f), 1.0f);
        // 0.5 falls at position 127.5, between entries 127/255 and 128/255, so this checks
        // interpolation and allows for rounding.
        EXPECT_FLOAT_EQ(lut.Lookup(c, 0.5f), 0.5f);
        EXPECT_EQ(lut.Table(c)[128], 128.0f / 255.0f);
        EXPECT_EQ(lut.Table(c)[255], 1.0f);
    }
}

TEST(ZLut, LookupAtRangeEndsAndBeyond)
{
    RampLut lut(11);
    // The ramp would end in 1; a 7 there shows that a lookup really read the last entry.
    lut.Table(0)[10] = 7.0f;
    lut.SetRange(0, 0.2f, 0.6f);
    EXPECT_EQ(lut.Lookup(0, 0.2f), 0.0f); // exactly the minimum: entry 0
    EXPECT_EQ(lut.Lookup(0, -5.0f), 0.0f);
    EXPECT_EQ(lut.Lookup(0, 0.6f), 7.0f); // exactly the maximum: last entry
    EXPECT_EQ(lut.Lookup(0, 9.0f), 7.0f); // no extrapolation
    // NaN has no place in the range and is expected to read entry 0.
    EXPECT_EQ(lut.Lookup(0, NAN), 0.0f);
    // Each channel uses its own range: green is untouched.
    EXPECT_FLOAT_EQ(lut.Lookup(1, 0.2f), 0.2f);
    // A range of zero width never divides.
    lut.SetRange(2, 0.5f, 0.5f);
    // With equal ends, a value at the minimum reads the first entry and a value above it the last.
    EXPECT_EQ(lut.Lookup(2, 0.5f), 0.0f);
    EXPECT_EQ(lut.Lookup(2, 0.51f), 1.0f);
}

TEST(ZLut, FewerThanTwoEntriesHoldTwo)
{
    RampLut lut(1);
    EXPECT_EQ(lut.Size(), 2);
    // Entries 0 and 1 are the whole ramp, so 0.5 lies halfway between them.
    EXPECT_EQ(lut.Lookup(0, 0.5f), 0.5f);
}

TEST(ZLut, ClampPullsEntriesAndRanges)
{
    RampLut lut(3);
    // This pointer is read again after Clamp, so the test also relies on the entries being changed
    // in place.
    float *t = lut.Table(1);
    t[0] = -0.1f;
    t[1] = 0.5f;
    t[2] = 1.2f;
    lut.SetRange(1, -2.0f, 3.0f);
    lut.Clamp(0.0f, 1.0f);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1], 0.5f);
    EXPECT_EQ(t[2], 1.0f);
    EXPECT_EQ(lut.Minimum(1), 0.0f);
    EXPECT_EQ(lut.Maximum(1), 1.0f);
}

TEST(ZLut, AssignmentCopiesSizeRangesAndTables)
{
    RampLut a(4), b(16);
    a.Table(2)[3] = 9.0f;
    a.SetRange(2, 0.1f, 0.9f);
    b = a;
    EXPECT_EQ(b.Size(), 4);
    EXPECT_EQ(b.Table(2)[3], 9.0f);
    EXPECT_EQ(b.Minimum(2), 0.1f);
    // Different addresses show that the entries were copied, not shared; sharing would let an edit
    // of one table change the other.
    EXPECT_NE(b.Table(2), a.Table(2));
    // Self-assignment must not release the entries before they have been read.
    b = b;
    EXPECT_EQ(b.Table(2)[3], 9.0f);
}

// A table whose second or third allocation fails gives back the ones it had;
// a failed assignment leaves the target as it was.
TEST(ZLut, FailedAllocationsLeakNothing)
{
    // With 0, 1 or 2 successes allowed, the first, second or third table is the one that fails.
    for (int succeed : {0, 1, 2}) {
        const long before = liveArrays;
        arraysBeforeFailure = succeed;
        EXPECT_THROW(RampLut lut(64), std::bad_alloc) << succeed;
        // Disarm before the checks, which may allocate arrays themselves.
        arraysBeforeFailure = -1;
        EXPECT_EQ(liveArrays, before) << succeed;
    }
    RampLut target(4), source(8);
    source.SetRange(1, 2.0f, 3.0f);
    for (int succeed : {0, 1, 2}) {
        const long before = liveArrays;
        arraysBeforeFailure = succeed;
        EXPECT_THROW(target = source, std::bad_alloc) << succeed;
        arraysBeforeFailure = -1;
        EXPECT_EQ(liveArrays, before) << succeed;
        // Size, range and entries must all be the old ones: the source would have brought 8
        // entries and a maximum of 3.
        EXPECT_EQ(target.Size(), 4);
        EXPECT_EQ(target.Maximum(1), 1.0f);
        EXPECT_EQ(target.Table(2)[3], 1.0f);
    }
}

TEST(ZLut, TransformRgbaKeepsAlphaAndInvisiblePixels)
{
    RampLut lut(2);
    for (int c = 0; c < 3; ++c) {
        lut.Table(c)[0] = 1.0f; // inverting table
        lut.Table(c)[1] = 0.0f;
    }
    // Two rows of two pixels, rows padded to 40 bytes.
    std::vector<float> px(20, 0.0f);
    const float rows[2][8] = {{0.25f, 0.5f, 0.75f, 1.0f, 0.25f, 0.5f, 0.75f, 0.0f},
                              {0.25f, 0.5f, 0.75f, -1.0f, 0.0f, 1.0f, 0.5f, 0.5f}};
    // A row is 10 floats apart, 8 of pixels and 2 of padding, so the second row starts at px[10].
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 8; ++i)
            px[y * 10 + i] = rows[y][i];
    lut.TransformWithLut(px.data(), 2, 2, 40, 4);
    EXPECT_FLOAT_EQ(px[0], 0.75f);
    EXPECT_FLOAT_EQ(px[1], 0.5f);
    EXPECT_FLOAT_EQ(px[2], 0.25f);
    EXPECT_EQ(px[3], 1.0f);
    EXPECT_EQ(px[4], 0.25f);  // alpha 0: unchanged
    EXPECT_EQ(px[10], 0.25f); // negative alpha: unchanged
    EXPECT_EQ(px[13], -1.0f);
    EXPECT_FLOAT_EQ(px[14], 1.0f);
    EXPECT_FLOAT_EQ(px[15], 0.0f);
    EXPECT_EQ(px[17], 0.5f);
    EXPECT_EQ(px[18], 0.0f); // padding untouched

    std::vector<float> rgb = {0.0f, 1.0f, 0.5f};
    // Three channels have no alpha to test, so the pixel is transformed regardless.
    lut.TransformWithLut(rgb.data(), 1, 1, 12, 3);
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_FLOAT_EQ(rgb[2], 0.5f);
}

TEST(ExposureWeighting, DefaultBellValues)
{
    ExposureWeighting w;
    EXPECT_FALSE(w.IsEnabled());
    ASSERT_EQ(w.SampleCount(), 256);
    const float *t = w.Table();
    // The peak is entry 128, so entry 0 is 128 steps away and the exponent is -128² / (0.25 x
    // 128²) = -4. The small term added keeps weights above zero.
    EXPECT_EQ(t[0], std::exp(-4.0f) + 0.000001f);
    EXPECT_EQ(t[128], 1.000001f);
    // The bright end is 127 steps from the peak, one fewer than the dark end, so the two ends
    // differ slightly.
    EXPECT_EQ(t[255], std::exp(-float(127 * 127) / (0.25f * float(128 * 128))) + 0.000001f);
    EXPECT_GT(t[127], 0.999f);
    EXPECT_LT(t[127], 1.0f);

    ExposureWeighting flat(10);
    // A table built with a sample count starts flat, without the bell.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(flat.Table()[i], 1.0f);
    EXPECT_EQ(flat.Tone(), 0.5f);
}

TEST(ExposureWeighting, WeightFollowsEnabledAndLuminance)
{
    ExposureWeighting w;
    EXPECT_EQ(w.Weight(0.2f, 0.3f, 0.9f), 1.0f);
    // Set also switches the weighting on; until then each pixel weighs 1.
    w.Set(0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(w.IsEnabled());
    EXPECT_EQ(w.Weight(1.0f, 1.0f, 1.0f), w.Table()[255]); // white: last entry
    EXPECT_EQ(w.Weight(0.0f, 0.0f, 0.0f), w.Table()[0]);
    EXPECT_EQ(w.Weight(NAN, 0.0f, 0.0f), w.Table()[0]);
    // Luminance 0.5 lies at 127.5: halfway between entries 127 and 128.
    EXPECT_FLOAT_EQ(w.Weight(0.5f, 0.5f, 0.5f), 0.5f * (w.Table()[127] + w.Table()[128]));
    w.SetEnabled(false);
    EXPECT_EQ(w.Weight(0.5f, 0.5f, 0.5f), 1.0f);
}

TEST(ExposureWeighting, ToneAtAndBeyondTheEnds)
{
    struct Case
    {
        float tone;
        // Entry where the bell peaks: tone held to 0..1, times 256. Tone 1 gives 256, one past the
        // table, and NaN counts as 0.
        int peak;
    };
    const Case cases[] = {{0.0f, 0}, {1.0f, 256}, {-3.0f, 0}, {7.5f, 256}, {NAN, 0}};
    for (const Case &k : cases) {
        ExposureWeighting w;
        w.Set(k.tone, 0.5f, 0.5f);
        if (k.peak < 256)
            EXPECT_EQ(w.Table()[k.peak], 1.000001f) << k.tone;
        else
            EXPECT_GT(w.Table()[255], 0.999f) << k.tone; // only the dark side
        w.FlattenLight();
        w.FlattenDark();
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(w.Table()[i], 1.0f) << k.tone << " " << i;
    }
}

TEST(ExposureWeighting, NanWidthsGiveFullWeights)
{
    ExposureWeighting w;
    // The second argument shapes the entries below the peak, the third those from the peak up. A
    // NaN width gives exactly 1, without the small added term.
    w.Set(0.5f, NAN, 0.5f);
    EXPECT_EQ(w.Table()[0], 1.0f);
    EXPECT_EQ(w.Table()[127], 1.0f);
    EXPECT_EQ(w.Table()[128], 1.000001f);
    EXPECT_LT(w.Table()[255], 1.0f);
    w.Set(0.5f, 0.0f, 0.5f); // zero width: only the peak side weighs
    EXPECT_EQ(w.Table()[0], 0.000001f);
}

TEST(ExposureWeighting, FlattenSidesAndCompare)
{
    ExposureWeighting a, b;
    // Tone 0.25 puts the peak at 0.25 x 256 = 64, so entries 0 to 63 are the dark side.
    a.Set(0.25f, 0.4f, 0.6f);
    b.Set(0.25f, 0.4f, 0.6f);
    const float dark0 = a.Table()[0];
    a.FlattenLight();
    for (int i = 64; i < 256; ++i)
        ASSERT_EQ(a.Table()[i], 1.0f);
    EXPECT_EQ(a.Table()[0], dark0);
    EXPECT_TRUE(a == b); // flattening does not change equality
    b.FlattenDark();
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(b.Table()[i], 1.0f);
    EXPECT_LT(b.Table()[255], 1.0f);
    b.Set(0.25f, 0.4f, NAN);
    EXPECT_FALSE(a == b);
    // NaN differs from itself, so an object holding one is not even equal to itself.
    EXPECT_FALSE(b == b);

    ExposureWeighting c(16);
    c = a;
    EXPECT_EQ(c.SampleCount(), 256);
    EXPECT_EQ(c.Table()[0], dark0);
    EXPECT_TRUE(c == a);
    ExposureWeighting d(a);
    // Entry 100 lies on the flattened light side; a copy that rebuilt its table from the
    // parameters would not hold 1 here.
    EXPECT_EQ(d.Table()[100], 1.0f);
}

TEST(ExposureWeighting, TransformScalesAlphaOnlyWhenEnabled)
{
    ExposureWeighting w;
    std::vector<float> px = {1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0.0f};
    w.TransformWithLut(px.data(), 2, 1, 32);
    EXPECT_EQ(px[3], 0.5f);
    w.Set(0.5f, 0.5f, 0.5f);
    // The row length of 32 bytes is two pixels of four floats.
    w.TransformWithLut(px.data(), 2, 1, 32);
    EXPECT_EQ(px[3], 0.5f * w.Table()[255]);
    EXPECT_EQ(px[0], 1.0f);
    EXPECT_EQ(px[7], 0.0f);
}

TEST(ZLut, TransformsZImageAndRefusesOtherDepths)
{
    RampLut lut(2);
    lut.Table(0)[1] = 0.5f; // red halves, green and blue stay
    ZImage rgba(3, 2, ZImage::RGBA, 32, true);
    float *p = reinterpret_cast<float *>(rgba.PixelAddress(2, 1));
    p[0] = 0.8f;
    p[1] = 0.6f;
    p[3] = 1.0f;
    lut.TransformWithLut(rgba);
    EXPECT_FLOAT_EQ(p[0], 0.4f);
    EXPECT_FLOAT_EQ(p[1], 0.6f);

    ZImage eight(3, 2, ZImage::RGB, 8, true);
    ZImage empty;
    for (ZImage *image : {&eight, &empty}) {
        try {
            lut.TransformWithLut(*image);
            // Reached when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE();
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid Bitmap"));
            EXPECT_EQ(e.location(), ZLOC("ZImage", 400));
        }
    }

    ExposureWeighting w;
    w.TransformWithLut(eight); // disabled: returns at once whatever the bitmap
    w.Set(0.5f, 0.5f, 0.5f);
    EXPECT_THROW(w.TransformWithLut(eight), ZException);
    w.TransformWithLut(rgba);
    // Alpha was 1, so it now equals the weight of the colour left by the first transform, with
    // blue at 0.
    EXPECT_FLOAT_EQ(p[3], w.Weight(0.4f, 0.6f, 0.0f));
}
