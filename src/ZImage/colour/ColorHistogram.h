#pragma once
// Colour levels of a panorama: black level, white level and gamma for red,
// green and blue, one more set (prefix h) applied to all three after them, the
// value range the levels are fractions of, and eight tables of counts of the
// values before and after the channel levels. UpdateTables turns the levels
// into the 1024-entry look-up tables of the ZLut base.
#include "ZImage/colour/ZLut.h"

#include <cstdint>

class ColorHistogram : public ZLut
{
public:
    static constexpr int kBins = 257;
    static constexpr int kCountTables = 8;

    ColorHistogram();
    ~ColorHistogram() override;
    ColorHistogram(const ColorHistogram &) = delete;
    virtual ColorHistogram &operator=(const ColorHistogram &other);

    // ZLut share + the eight count tables (8224 bytes): 20536 for 1024 entries.
    int MemorySize() const { return ZLut::MemorySize() + kCountTables * kBins * 4; }

    void SetRange(float lowest, float highest);
    // Range 0 .. 1 + 1/256.
    void ResetRange();
    // Range from the positive R, G, B values of the visible pixels of a float
    // RGBA bitmap, with 1/128 of the span added above the largest.
    void SetRangeFromImage(const ZImage &image);
    void SetRangeFromImage(const float *data, int width, int height, std::ptrdiff_t bytesPerLine,
                           std::ptrdiff_t bytesPerPixel);

    // Levels of the overall, red, green and blue channel; an argument of
    // exactly -1 keeps its field. Nothing is recomputed.
    void SetHLevels(float userMin, float userMax, float gamma);
    void SetRLevels(float userMin, float userMax, float gamma);
    void SetGLevels(float userMin, float userMax, float gamma);
    void SetBLevels(float userMin, float userMax, float gamma);
    // Channel black / white levels from absolute values of the range.
    void SetUserMinima(float r, float g, float b);
    void SetUserMaxima(float r, float g, float b);
    // Other names used by the preview: the unit range (its argument is not
    // used) and the channel black and white points.
    void SetUnitRange(int = 0) { ResetRange(); }
    void SetRGBMinimum(float r, float g, float b) { SetUserMinima(r, g, b); }
    void SetRGBMaximum(float r, float g, float b) { SetUserMaxima(r, g, b); }

    void ClearCounts();
    // Adds the eight count tables of `other` to these, bin by bin.
    void AddCounts(const ColorHistogram &other);
    // Count one red, green or blue value (and its channel-levelled value in
    // table 3); return the value after channel and overall levels, in (0, 1].
    float CountValue0(float v) { return CountValue(0, v, rusermin, rusermax, rgamma); }
    float CountValue1(float v) { return CountValue(1, v, gusermin, gusermax, ggamma); }
    float CountValue2(float v) { return CountValue(2, v, busermin, busermax, bgamma); }
    // CountValue0, 1 and 2 of the red, green and blue of every pixel of a run
    // of `count` float RGBA pixels whose alpha is not 0; with `write` the
    // values they return replace the pixel's colour (alpha never changes).
    void CountPixels(float *rgba, int count, bool write);
    // Channel black and white levels from count tables 0 to 2, letting
    // `blackFraction` / `whiteFraction` of the samples fall outside.
    void AutoLevels(bool perChannel, float whiteFraction, float blackFraction);

    void UpdateTables() override;

    int32_t Count(int table, int bin) const { return counts[table][bin]; }

    // 0: the range is shown linearly; 1: the levels panel works on the
    // logarithm of the range and shows count tables 4 to 7.
    int32_t scaleMode = 0;
    // Copied with the histogram, otherwise not interpreted.
    bool flag1 = false;
    bool flag2 = true;
    float hmin = 1e-10f;
    float hmax = 1.0f;
    float rangeWidth = 1.0f;
    float husermin = 0.0f, husermax = 1.0f, hgamma = 1.0f;
    float rusermin = 0.0f, rusermax = 1.0f, rgamma = 1.0f;
    float gusermin = 0.0f, gusermax = 1.0f, ggamma = 1.0f;
    float busermin = 0.0f, busermax = 1.0f, bgamma = 1.0f;
    // Tables 0-2: red, green, blue input values; 3: every value after its
    // channel levels; 4-7: the logarithmic counterparts (never counted into).
    int32_t counts[kCountTables][kBins] = {};

private:
    float CountValue(int table, float v, float cmin, float cmax, float cgamma);
    float ChannelStage(float v, float cmin, float cmax, float cgamma) const;
    float OverallStage(float y) const;
};
