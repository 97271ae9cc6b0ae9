/*
 * Counts float RGBA samples into bins over a value range and turns the counts into black and white
 * levels and lookup tables. A sample is counted raw in its channel's table, passed through that
 * channel's levels, counted again in one table shared by the three channels, and passed through
 * the overall levels. Levels are stored as fractions of the range, so the range has to be set
 * before absolute levels are converted or anything is counted. Automatic levels read the counts,
 * and the tables follow a change of range or levels only once they are rebuilt.
 */
#include "ZImage/colour/ColorHistogram.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <emmintrin.h>

ColorHistogram::ColorHistogram() : ZLut(1024) {}

ColorHistogram::~ColorHistogram() = default;

// The fields are listed by hand, so a new one has to be added here or a copy silently keeps its
// old value. Counts are copied along with the settings, which lets the copy go on counting over
// the same range.
ColorHistogram &ColorHistogram::operator=(const ColorHistogram &o)
{
    if (&o == this)
        return *this;
    ZLut::operator=(o);
    scaleMode = o.scaleMode;
    flag1 = o.flag1;
    flag2 = o.flag2;
    hmin = o.hmin;
    hmax = o.hmax;
    rangeWidth = o.rangeWidth;
    husermin = o.husermin;
    husermax = o.husermax;
    hgamma = o.hgamma;
    rusermin = o.rusermin;
    rusermax = o.rusermax;
    rgamma = o.rgamma;
    gusermin = o.gusermin;
    gusermax = o.gusermax;
    ggamma = o.ggamma;
    busermin = o.busermin;
    busermax = o.busermax;
    bgamma = o.bgamma;
    std::memcpy(counts, o.counts, sizeof counts);
    return *this;
}

// rangeWidth is stored beside the limits because the overall levels and the conversion of absolute
// levels read it directly. Whoever changes hmin or hmax has to update it too.
void ColorHistogram::SetRange(float lowest, float highest)
{
    hmin = lowest;
    hmax = highest;
    rangeWidth = highest - lowest;
}

void ColorHistogram::ResetRange()
{
    // With this range a value of 1 lands below the last bin: 1 x 255 / 1.00390625 is about
    // 254.008, so bin 254.
    hmin = 0.0f;
    hmax = 1.00390625f;
    rangeWidth = 1.00390625f;
}

void ColorHistogram::SetRangeFromImage(const float *data, int width, int height, std::ptrdiff_t bytesPerLine,
                                       std::ptrdiff_t bytesPerPixel)
{
    float lo = 1e10f, hi = -1e10f;
    hmin = 1e10f;
    if (height > 0)
        hmax = -1e10f;
    const uint8_t *base = reinterpret_cast<const uint8_t *>(data);
    for (int y = 0; data && y < height; ++y) {
        const uint8_t *row = base + std::ptrdiff_t(y) * bytesPerLine;
        for (int x = 0; x < width; ++x) {
            const float *p = reinterpret_cast<const float *>(row + std::ptrdiff_t(x) * bytesPerPixel);
            // Pixels with zero alpha have no say in the range, as they have none in CountPixels.
            if (p[3] == 0.0f)
                continue;
            for (int c = 0; c < 3; ++c) {
                const float v = p[c];
                // Zero, negative and NaN components all fail this test, so the lower limit is the
                // smallest positive component.
                if (v > 0.0f) {
                    lo = std::min(v, lo);
                    hi = std::max(v, hi);
                    hmin = lo;
                    hmax = hi;
                }
            }
        }
    }
    // The top is widened by 1/128 of the span, so the largest sample stays inside the range.
    // Samples from 0.5 to 2.5 give hmax 2.515625 and a width of 2.015625, and 2.5 then falls in
    // bin 253.
    hmax = hi + (hi - lo) * 0.0078125f;
    rangeWidth = hmax - lo;
}

namespace {

// One channel's levels; an argument of exactly -1 keeps its field.
void setLevels(float &userMin, float &userMax, float &gamma, float a, float b, float g)
{
    if (a != -1.0f)
        userMin = a;
    if (b != -1.0f)
        userMax = b;
    if (g != -1.0f)
        gamma = g;
}

} // namespace

// The levels are fractions of the range, not sample values: 0 stands for hmin and 1 for hmax.
// Passing -1 for two of the arguments changes the third alone.
void ColorHistogram::SetHLevels(float a, float b, float g) { setLevels(husermin, husermax, hgamma, a, b, g); }
void ColorHistogram::SetRLevels(float a, float b, float g) { setLevels(rusermin, rusermax, rgamma, a, b, g); }
void ColorHistogram::SetGLevels(float a, float b, float g) { setLevels(gusermin, gusermax, ggamma, a, b, g); }
void ColorHistogram::SetBLevels(float a, float b, float g) { setLevels(busermin, busermax, bgamma, a, b, g); }

// Turns absolute sample values into fractions of the current range: with hmin 1 and rangeWidth 4,
// a value of 2 becomes 0.25. The fraction is what is kept, so a later change of range moves the
// absolute level with it.
void ColorHistogram::SetUserMinima(float r, float g, float b)
{
    rusermin = (r - hmin) / rangeWidth;
    gusermin = (g - hmin) / rangeWidth;
    busermin = (b - hmin) / rangeWidth;
}

void ColorHistogram::SetUserMaxima(float r, float g, float b)
{
    rusermax = (r - hmin) / rangeWidth;
    gusermax = (g - hmin) / rangeWidth;
    busermax = (b - hmin) / rangeWidth;
}

void ColorHistogram::ClearCounts() { std::memset(counts, 0, sizeof counts); }

// Bins are added index by index without comparing ranges, so the sum has meaning only if both
// histograms were counted over the same range and levels.
void ColorHistogram::AddCounts(const ColorHistogram &other)
{
    for (int t = 0; t < kCountTables; ++t)
        for (int i = 0; i < kBins; ++i)
            counts[t][i] += other.counts[t][i];
}

namespace {

// t to the power e; a power of exactly 1 (a gamma of 1, the usual case) is t
// itself and skips the call.
inline float gammaPower(float t, float e) { return e == 1.0f ? t : std::pow(t, e); }

// Channel levels: value -> levelled value in the range [hmin, hmax]. A channel
// whose black and white levels coincide maps that one value to the top.
struct ChannelLevels
{
    // The declaration order matters: members are initialised in this order, and lo and hi are
    // computed from hmin and d. lo and hi are absolute sample values, and e is the reciprocal of
    // the gamma.
    float hmin, d, lo, hi, e;
    ChannelLevels(float rangeMin, float rangeMax, float cmin, float cmax, float cgamma)
        : hmin(rangeMin), d(rangeMax - rangeMin), lo(hmin + cmin * d), hi(hmin + cmax * d), e(1.0f / cgamma)
    {
    }
    float operator()(float v) const
    {
        float t;
        // A value below the black level gets a tiny positive ratio instead of 0. With hmin 0 the
        // result is then not exactly zero, and countValue still counts it.
        if (lo > v)
            t = 1e-10f;
        else if (v > hi)
            t = 1.0f;
        else if (hi > lo)
            t = (v - lo) / (hi - lo);
        else
            t = 1.0f;
        return hmin + d * gammaPower(t, e);
    }
};

// Overall levels of a channel-levelled value; the result is in (0, 1].
struct OverallLevels
{
    // Unlike ChannelLevels, the result is not mapped back into the range; UpdateTables does that
    // itself.
    float lo, hi, e;
    OverallLevels(float rangeMin, float span, float hmin, float hmax, float hgamma)
        : lo(rangeMin + span * hmin), hi(rangeMin + span * hmax), e(1.0f / hgamma)
    {
    }
    float operator()(float y) const
    {
        float s;
        if (lo > y)
            s = 1e-10f;
        else if (y >= hi)
            s = 1.0f;
        else
            s = (y - lo) / (hi - lo);
        return gammaPower(s, e);
    }
};

// Bin (v - hmin) x 255 / d truncated; anything outside 0..255 (NaN and
// overflow included) is not counted.
inline void countBin(int32_t *bins, float hmin, float d, float v)
{
    const float pos = (v - hmin) * 255.0f / d;
    // The test comes before the conversion because converting a float that does not fit an int is
    // undefined. The lower bound is -1 because truncation goes toward zero: a position of -0.5
    // still counts in bin 0.
    if (!(pos > -1.0f && pos < 256.0f))
        return;
    ++bins[int(pos)];
}

// One value of a channel: counted in `inputs`, its channel-levelled value in
// `levelled`; the value after both stages returned.
inline float countValue(int32_t *inputs, int32_t *levelled, const ChannelLevels &channel, const OverallLevels &overall,
                        float v)
{
    // An exact zero is left out of the counts but still goes through both stages and gives a
    // result.
    if (v != 0.0f)
        countBin(inputs, channel.hmin, channel.d, v);
    const float y = channel(v);
    if (y != 0.0f)
        countBin(levelled, channel.hmin, channel.d, y);
    return overall(y);
}

} // namespace

float ColorHistogram::ChannelStage(float v, float cmin, float cmax, float cgamma) const
{
    return ChannelLevels(hmin, hmax, cmin, cmax, cgamma)(v);
}

float ColorHistogram::OverallStage(float y) const
{
    return OverallLevels(hmin, rangeWidth, husermin, husermax, hgamma)(y);
}

// The scalar route for one component. The table index is used unchecked; 0 to 2 are the channel
// inputs, while 3 already receives the levelled values of every channel.
float ColorHistogram::CountValue(int table, float v, float cmin, float cmax, float cgamma)
{
    return countValue(counts[table], counts[3], ChannelLevels(hmin, hmax, cmin, cmax, cgamma),
                      OverallLevels(hmin, rangeWidth, husermin, husermax, hgamma), v);
}

namespace {

// The channel-levels selection of ChannelLevels (or OverallLevels) for the
// three colour lanes: `low` below (lo > v), 1 above, the ratio between.
inline __m128 pickLevel(__m128 below, __m128 above, __m128 ratio, __m128 low)
{
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 t = _mm_or_ps(_mm_andnot_ps(above, ratio), _mm_and_ps(above, one));
    // The below mask is applied last, so it wins where both masks are set, just as the scalar code
    // tests lo > v first.
    return _mm_or_ps(_mm_andnot_ps(below, t), _mm_and_ps(below, low));
}

// gammaPower lane by lane, for the lanes whose power is not 1.
inline __m128 powerLanes(__m128 t, const float e[3], bool anyPower)
{
    if (!anyPower)
        return t;
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, t);
    return _mm_setr_ps(gammaPower(lanes[0], e[0]), gammaPower(lanes[1], e[1]), gammaPower(lanes[2], e[2]), lanes[3]);
}

} // namespace

// Pixels with zero alpha are neither counted nor rewritten. With write false the counts still
// change but the pixels do not; with write true the colours become the overall result and alpha
// stays as it was.
void ColorHistogram::CountPixels(float *rgba, int count, bool write)
{
    // The three colour channels side by side, each lane with the operations
    // of countValue in their order; the counting stays scalar.
    const ChannelLevels channels[3] = {ChannelLevels(hmin, hmax, rusermin, rusermax, rgamma),
                                       ChannelLevels(hmin, hmax, gusermin, gusermax, ggamma),
                                       ChannelLevels(hmin, hmax, busermin, busermax, bgamma)};
    const OverallLevels overall(hmin, rangeWidth, husermin, husermax, hgamma);
    const float d = channels[0].d;
    const __m128 low = _mm_set1_ps(hmin), span = _mm_set1_ps(d), bins = _mm_set1_ps(255.0f);
    // The fourth lane carries alpha through the arithmetic and is then ignored; limits of 0 and 1
    // keep its division well defined.
    const __m128 lo = _mm_setr_ps(channels[0].lo, channels[1].lo, channels[2].lo, 0.0f);
    const __m128 hi = _mm_setr_ps(channels[0].hi, channels[1].hi, channels[2].hi, 1.0f);
    // Where a channel's levels coincide or are reversed, the quotient is masked out and replaced
    // by 1, matching the last branch of ChannelLevels.
    const __m128 ordered = _mm_cmpgt_ps(hi, lo);
    const __m128 tiny = _mm_set1_ps(1e-10f);
    const __m128 loH = _mm_set1_ps(overall.lo), hiH = _mm_set1_ps(overall.hi);
    const float e[3] = {channels[0].e, channels[1].e, channels[2].e};
    const bool channelPower = e[0] != 1.0f || e[1] != 1.0f || e[2] != 1.0f;
    const float eH[3] = {overall.e, overall.e, overall.e};
    const bool overallPower = overall.e != 1.0f;
    auto count3 = [](int32_t *const into[3], const float *pos, const float *value) {
        for (int c = 0; c < 3; ++c)
            if (value[c] != 0.0f && pos[c] > -1.0f && pos[c] < 256.0f)
                ++into[c][int(pos[c])];
    };
    int32_t *const inputs[3] = {counts[0], counts[1], counts[2]};
    // All three entries point at the same table, so one pixel can add up to three counts to it.
    int32_t *const levelled[3] = {counts[3], counts[3], counts[3]};
    for (int x = 0; x < count; ++x, rgba += 4) {
        if (rgba[3] == 0.0f)
            continue;
        const __m128 v = _mm_loadu_ps(rgba);
        alignas(16) float pos[4], value[4];
        _mm_store_ps(pos, _mm_div_ps(_mm_mul_ps(_mm_sub_ps(v, low), bins), span));
        _mm_store_ps(value, v);
        count3(inputs, pos, value);
        const __m128 ratio = _mm_or_ps(_mm_and_ps(ordered, _mm_div_ps(_mm_sub_ps(v, lo), _mm_sub_ps(hi, lo))),
                                       _mm_andnot_ps(ordered, _mm_set1_ps(1.0f)));
        const __m128 t = pickLevel(_mm_cmpgt_ps(lo, v), _mm_cmpgt_ps(v, hi), ratio, tiny);
        const __m128 y = _mm_add_ps(low, _mm_mul_ps(span, powerLanes(t, e, channelPower)));
        _mm_store_ps(pos, _mm_div_ps(_mm_mul_ps(_mm_sub_ps(y, low), bins), span));
        _mm_store_ps(value, y);
        count3(levelled, pos, value);
        // The upper test is >= here but > in the channel stage, because the two scalar operators
        // differ in the same way.
        const __m128 s = pickLevel(_mm_cmpgt_ps(loH, y), _mm_cmpge_ps(y, hiH),
                                   _mm_div_ps(_mm_sub_ps(y, loH), _mm_sub_ps(hiH, loH)), tiny);
        if (write) {
            alignas(16) float out[4];
            _mm_store_ps(out, powerLanes(s, eH, overallPower));
            rgba[0] = out[0];
            rgba[1] = out[1];
            rgba[2] = out[2];
        }
    }
}

namespace {

// trunc(total x fraction) as int32; a product that does not fit is -1.
int32_t thresholdCount(float total, float fraction)
{
    const float n = total * fraction;
    // The result of -1 is already below zero, so the searches in AutoLevels stop at the first bin
    // they visit.
    if (!(n > -2147483648.0f && n < 2147483648.0f))
        return -1;
    return int32_t(n);
}

} // namespace

void ColorHistogram::AutoLevels(bool perChannel, float whiteFraction, float blackFraction)
{
    float *mins[3] = {&rusermin, &gusermin, &busermin};
    float *maxs[3] = {&rusermax, &gusermax, &busermax};
    if (perChannel) {
        for (int c = 0; c < 3; ++c) {
            const int32_t *bins = counts[c];
            int64_t sum = 0;
            for (int i = 0; i < kBins; ++i)
                sum += bins[i];
            const float total = float(sum);
            int64_t n = thresholdCount(total, blackFraction);
            for (int i = 0; i < kBins; ++i) {
                // The test precedes the subtraction, so the level is the bin after the one that
                // used up the threshold. With 8 samples, a fraction of 0.25 and bins starting 1,
                // 1, 3, n runs 2, 1, 0, -3 and the level is 3/256. An empty channel never gets
                // below zero and keeps its levels.
                if (n < 0) {
                    *mins[c] = float(i) / 256.0f;
                    break;
                }
                n -= bins[i];
            }
            n = thresholdCount(total, whiteFraction);
            for (int i = kBins - 1; i >= 0; --i) {
                if (n < 0) {
                    *maxs[c] = float(i) / 256.0f;
                    break;
                }
                n -= bins[i];
            }
        }
        return;
    }
    int64_t summed[kBins];
    int64_t sum = 0;
    for (int i = 0; i < kBins; ++i) {
        // The sum is widened to 64 bits before adding, since three 32-bit counts together may not
        // fit in 32 bits.
        summed[i] = int64_t(counts[0][i]) + counts[1][i] + counts[2][i];
        sum += summed[i];
    }
    const float total = float(sum);
    int64_t n = thresholdCount(total, blackFraction);
    for (int i = 0; i < kBins; ++i) {
        if (n < 0) {
            // Steps back to the bin that used up the threshold, one lower than the per-channel
            // search: the same 1, 1, 3 start gives 2/256. The white search below takes no such
            // step.
            const float level = i >= 1 ? float(i - 1) / 256.0f : 0.0f;
            rusermin = gusermin = busermin = level;
            break;
        }
        n -= summed[i];
    }
    n = thresholdCount(total, whiteFraction);
    for (int i = kBins - 1; i >= 0; --i) {
        if (n < 0) {
            const float level = float(i) / 256.0f;
            rusermax = gusermax = busermax = level;
            break;
        }
        n -= summed[i];
    }
}

void ColorHistogram::UpdateTables()
{
    const float d = hmax - hmin;
    const float levels[3][3] = {
        {rusermin, rusermax, rgamma}, {gusermin, gusermax, ggamma}, {busermin, busermax, bgamma}};
    for (int c = 0; c < 3; ++c) {
        const float lo = hmin + levels[c][0] * d;
        const float hi = hmin + levels[c][1] * d;
        minimum[c] = lo;
        maximum[c] = hi;
        for (int i = 0; i < size; ++i) {
            // Each table spans only its own channel's black to white level, and minimum and
            // maximum record that interval for turning a value into an index. The first entry is
            // at lo and the last at hi, so size must be at least 2.
            const float v = lo + (hi - lo) * float(i) / float(size - 1);
            const float z = OverallStage(ChannelStage(v, levels[c][0], levels[c][1], levels[c][2]));
            tables[c][i] = hmin + d * z;
        }
    }
}

void ColorHistogram::SetRangeFromImage(const ZImage &image)
{
    // The check runs before the range is touched, so a refused image leaves it unchanged. Four
    // 32-bit components are required because the scan reads the fourth float of a pixel as alpha.
    if (image.IsEmpty() || image.BitsPerComponent() != 32 || image.ComponentsPerPixel() != 4)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 402));
    SetRangeFromImage(reinterpret_cast<const float *>(image.Data()), image.Width(), image.Height(),
                      image.BytesPerLine(), image.BytesPerPixel());
}
