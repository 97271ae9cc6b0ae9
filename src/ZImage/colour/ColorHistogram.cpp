#include "ZImage/colour/ColorHistogram.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

ColorHistogram::ColorHistogram() : ZLut(1024) {}

ColorHistogram::~ColorHistogram() = default;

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

void ColorHistogram::SetRange(float lowest, float highest)
{
    hmin = lowest;
    hmax = highest;
    rangeWidth = highest - lowest;
}

void ColorHistogram::ResetRange()
{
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
            if (p[3] == 0.0f)
                continue;
            for (int c = 0; c < 3; ++c) {
                const float v = p[c];
                if (v > 0.0f) {
                    lo = std::min(v, lo);
                    hi = std::max(v, hi);
                    hmin = lo;
                    hmax = hi;
                }
            }
        }
    }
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

void ColorHistogram::SetHLevels(float a, float b, float g) { setLevels(husermin, husermax, hgamma, a, b, g); }
void ColorHistogram::SetRLevels(float a, float b, float g) { setLevels(rusermin, rusermax, rgamma, a, b, g); }
void ColorHistogram::SetGLevels(float a, float b, float g) { setLevels(gusermin, gusermax, ggamma, a, b, g); }
void ColorHistogram::SetBLevels(float a, float b, float g) { setLevels(busermin, busermax, bgamma, a, b, g); }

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

void ColorHistogram::AddCounts(const ColorHistogram &other)
{
    for (int t = 0; t < kCountTables; ++t)
        for (int i = 0; i < kBins; ++i)
            counts[t][i] += other.counts[t][i];
}

namespace {

// t to the power e; a power of exactly 1 (a gamma of 1, the usual case) is t
// itself and skips the call.
float gammaPower(float t, float e) { return e == 1.0f ? t : std::pow(t, e); }

} // namespace

// Channel levels: value -> levelled value in the range [hmin, hmax]. A channel
// whose black and white levels coincide maps that one value to the top.
float ColorHistogram::ChannelStage(float v, float cmin, float cmax, float cgamma) const
{
    const float d = hmax - hmin;
    const float lo = hmin + cmin * d;
    const float hi = hmin + cmax * d;
    float t;
    if (lo > v)
        t = 1e-10f;
    else if (v > hi)
        t = 1.0f;
    else if (hi > lo)
        t = (v - lo) / (hi - lo);
    else
        t = 1.0f;
    return hmin + d * gammaPower(t, 1.0f / cgamma);
}

// Overall levels of a channel-levelled value; the result is in (0, 1].
float ColorHistogram::OverallStage(float y) const
{
    const float loH = hmin + rangeWidth * husermin;
    const float hiH = hmin + rangeWidth * husermax;
    float s;
    if (loH > y)
        s = 1e-10f;
    else if (y >= hiH)
        s = 1.0f;
    else
        s = (y - loH) / (hiH - loH);
    return gammaPower(s, 1.0f / hgamma);
}

// Bin (v - hmin) x 255 / d truncated; anything outside 0..255 (NaN and
// overflow included) is not counted.
void ColorHistogram::CountBin(int table, float v)
{
    const float d = hmax - hmin;
    const float pos = (v - hmin) * 255.0f / d;
    if (!(pos > -1.0f && pos < 256.0f))
        return;
    ++counts[table][int(pos)];
}

float ColorHistogram::CountValue(int table, float v, float cmin, float cmax, float cgamma)
{
    if (v != 0.0f)
        CountBin(table, v);
    const float y = ChannelStage(v, cmin, cmax, cgamma);
    if (y != 0.0f)
        CountBin(3, y);
    return OverallStage(y);
}

namespace {

// trunc(total x fraction) as int32; a product that does not fit is -1.
int32_t thresholdCount(float total, float fraction)
{
    const float n = total * fraction;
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
        summed[i] = int64_t(counts[0][i]) + counts[1][i] + counts[2][i];
        sum += summed[i];
    }
    const float total = float(sum);
    int64_t n = thresholdCount(total, blackFraction);
    for (int i = 0; i < kBins; ++i) {
        if (n < 0) {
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
            const float v = lo + (hi - lo) * float(i) / float(size - 1);
            const float z = OverallStage(ChannelStage(v, levels[c][0], levels[c][1], levels[c][2]));
            tables[c][i] = hmin + d * z;
        }
    }
}

void ColorHistogram::SetRangeFromImage(const ZImage &image)
{
    if (image.IsEmpty() || image.BitsPerComponent() != 32 || image.ComponentsPerPixel() != 4)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 402));
    SetRangeFromImage(reinterpret_cast<const float *>(image.Data()), image.Width(), image.Height(),
                      image.BytesPerLine(), image.BytesPerPixel());
}
