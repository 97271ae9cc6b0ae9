/*
 * Measures a float image into a FilterDatas record, then maps the pixels in place with a curve
 * built from that record. A Stats function has to run before its Apply function and on the
 * unmapped image, because Apply overwrites the values that were measured. PhotoreceptorToneMap
 * does both steps, while PhotoreceptorToneMapApply does only the second, so the images it maps
 * share the recorded curve. Records without usable statistics make the Apply functions return
 * before touching a pixel.
 */
#include "VistamerKernel/preview/PhotoreceptorToneMap.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/bitmap/ZImage.h"

#include <algorithm>
#include <cmath>

namespace {

// Guards the functions below, since forEachPixel reads the memory as floats and its callbacks
// index three components.
bool isFloat(const ZImage &image)
{
    return !image.IsEmpty() && image.BitsPerComponent() == 32 && image.ComponentsPerPixel() >= 3;
}

// Luminance of a pixel; 0 for a transparent four-channel pixel.
float pixelLuminance(const float *p, int channels)
{
    if (channels == 4 && p[3] == 0.0f)
        return 0.0f;
    return 0.2125f * p[0] + 0.7154f * p[1] + 0.0721f * p[2];
}

// The image is const but f gets writable pixels, which the Apply functions rely on. Pixels are
// visited in order on the calling thread, so callbacks may add to captured sums without locking.
template <typename F> void forEachPixel(const ZImage &image, F f)
{
    const int w = image.Width();
    const int h = image.Height();
    const int m = image.ComponentsPerPixel();
    for (int y = 0; y < h; ++y) {
        float *p = reinterpret_cast<float *>(image.PixelAddress(0, y));
        for (int x = 0; x < w; ++x, p += m)
            f(p, m);
    }
}

struct Rh04Constants
{
    float m = 1.0f;
    float f = 1.0f;
    float u = 0.1f;

    explicit Rh04Constants(const FilterDatas &r)
    {
        const float lmax = std::log(r.RH04MaxLum);
        const float denom = lmax - std::log(r.RH04MinLum);
        // k places the log average between the log extremes, counted from the bright end. With
        // minimum 0.01, maximum 100 and average 1 it is 0.5, and m becomes about 0.565. Equal
        // extremes, or a minimum of 0 whose log is infinite, give k = 0 and m = 0.3.
        float k = denom != 0.0f && std::isfinite(denom) ? (lmax - std::log(r.RH04WorldLum)) / denom : 0.0f;
        // A negative k would make the fractional power below NaN.
        if (!std::isfinite(k) || k < 0.0f)
            k = 0.0f;
        m = 0.3f + 0.7f * std::pow(k, 1.4f);
        f = std::exp(-r.RH04Saturation);
        u = r.RH04Brightness;
    }
    float response(float v, float lum) const
    {
        // Written as a negation so that NaN also returns 0.
        if (!(v > 0.0f))
            return 0.0f;
        // u mixes luminance with the channel's own value: at 1 the three channels share one sigma,
        // at 0 each adapts to itself. With f and m at 1, v = 0.5 and lum = 0.5 give sigma 0.5 and
        // a response of 0.5.
        const float sigma = std::pow(f * (u * lum + (1.0f - u) * v), m);
        return v / (v + sigma);
    }
};

} // namespace

double ImageLogAverage(const ZImage &image)
{
    if (!isFloat(image))
        return 0.0;
    double sum = 0.0;
    long long count = 0;
    forEachPixel(image, [&](const float *p, int m) {
        if (m == 4 && p[3] == 0.0f)
            return;
        for (int k = 0; k < 3; ++k)
            sum += std::log(double(p[k]) + 1e-5);
        // Counts components, not pixels, to match the three logs added above.
        count += 3;
    });
    return count > 0 ? std::exp(sum / double(count)) : 0.0;
}

bool ImageLuminanceStats(const ZImage &image, float &minimum, float &maximum, float &logAverage)
{
    // Inverted start values that the first counted pixel replaces. They remain in place when the
    // function returns false, so the extremes are meaningful only after true.
    minimum = 1e12f;
    maximum = -1e12f;
    logAverage = 0.0f;
    if (!isFloat(image))
        return false;
    float sum = 0.0f;
    long long count = 0;
    forEachPixel(image, [&](const float *p, int m) {
        if (m == 4 && p[3] == 0.0f)
            return;
        const float l = pixelLuminance(p, m);
        // The offset keeps the log of a black pixel finite.
        sum += std::log(2.3e-5f + l);
        ++count;
        minimum = std::min(minimum, l);
        maximum = std::max(maximum, l);
    });
    if (count == 0)
        return false;
    logAverage = std::exp(sum / float(count));
    return true;
}

void ToneMapRH02Stats(const ZImage &image, FilterDatas &record)
{
    const double average = ImageLogAverage(image);
    // Nothing to measure: a zero scale, so that the mapping leaves the image.
    record.RH02ScaleFactor = average > 0.0 ? float(1.0 / average) : 0.0f;
    float lo = 0.0f, hi = 0.0f;
    ZImage::GreyMinMax(image, lo, hi, true);
    record.RH02MaxValue = hi;
}

void ToneMapRH02Apply(ZImage &image, const FilterDatas &record)
{
    if (!isFloat(image))
        return;
    // With an average of 0.5 the scale factor is 2, so a key of 0.18 gives b = 0.36.
    const float b = record.RH02Key * record.RH02ScaleFactor;
    const double white = double(record.RH02White);
    // A white of 1e20 or more selects the recorded maximum, scaled like the pixels. A pixel whose
    // s equals the white point maps to exactly 1: w(1 + 1/w) / (1 + w).
    const float w2 = white < 1e20 ? float(white * white) : (b * record.RH02MaxValue) * (b * record.RH02MaxValue);
    if (!(b > 0.0f) || !(w2 > 0.0f) || !std::isfinite(w2))
        return; // empty statistics: nothing to map with
    forEachPixel(image, [&](float *p, int) {
        for (int k = 0; k < 3; ++k) {
            const float s = b * p[k];
            p[k] = s * (1.0f + s / w2) / (1.0f + s);
        }
    });
}

void ToneMapRH04Stats(const ZImage &image, FilterDatas &record)
{
    float lo, hi, avg;
    if (!ImageLuminanceStats(image, lo, hi, avg)) {
        // Equal colour limits give a span of 0, which makes ToneMapRH04Apply leave the image
        // alone.
        record.RH04MinLum = record.RH04MaxLum = record.RH04WorldLum = 0.0f;
        record.RH04MinCol = record.RH04MaxCol = 0.0f;
        return;
    }
    record.RH04MinLum = lo;
    record.RH04MaxLum = hi;
    record.RH04WorldLum = avg;
    // Reads the three luminances just stored, so it cannot be built earlier.
    const Rh04Constants c(record);
    // If every pixel has luminance 0 these stay 1 and 0, and the negative span again stops the
    // mapping.
    float minCol = 1.0f, maxCol = 0.0f;
    forEachPixel(image, [&](const float *p, int m) {
        const float l = pixelLuminance(p, m);
        if (l == 0.0f)
            return;
        for (int k = 0; k < 3; ++k) {
            const float r = c.response(p[k], l);
            minCol = std::min(minCol, r);
            maxCol = std::max(maxCol, r);
        }
    });
    record.RH04MinCol = minCol;
    record.RH04MaxCol = maxCol;
}

void ToneMapRH04Apply(ZImage &image, const FilterDatas &record)
{
    if (!isFloat(image))
        return;
    const float span = record.RH04MaxCol - record.RH04MinCol;
    if (!(span > 0.0f))
        return; // no statistics, or a single colour: leave the image as it is
    const Rh04Constants c(record);
    forEachPixel(image, [&](float *p, int m) {
        const float l = pixelLuminance(p, m);
        if (l != 0.0f)
            for (int k = 0; k < 3; ++k)
                p[k] = c.response(p[k], l);
        // Stretches the recorded range to 0..1: with limits 0.2 and 0.8 a response of 0.35 becomes
        // 0.25. An image other than the measured one can land outside 0..1.
        for (int k = 0; k < 3; ++k)
            p[k] = (p[k] - record.RH04MinCol) / span;
    });
}

void PhotoreceptorToneMap(int mode, FilterDatas *record, ZImage &image)
{
    if (!record)
        return;
    if (mode == 1) {
        ToneMapRH02Stats(image, *record);
        ToneMapRH02Apply(image, *record);
    } else if (mode == 2) {
        ToneMapRH04Stats(image, *record);
        ToneMapRH04Apply(image, *record);
    }
}

void PhotoreceptorToneMapApply(int mode, FilterDatas *record, ZImage &image)
{
    if (!record)
        return;
    if (mode == 1)
        ToneMapRH02Apply(image, *record);
    else if (mode == 2)
        ToneMapRH04Apply(image, *record);
}
