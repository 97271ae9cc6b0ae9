// ZImage resizing, grey rasters, float statistics, tone normalisation and the
// brightness / contrast / gamma adjustment.
#include "ZImage/bitmap/ZImage.h"

#include "ZTools/ZException.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"
#include "zipp/ZippResize.h"

#include <algorithm>
#include <cmath>
#include <omp.h>
#include <type_traits>

namespace {

// Callers use this as a guard that ends the method; the number goes into the exception's location,
// not its text.
[[noreturn]] void fail(const char *message, int number)
{
    throw ZException(QString::fromLatin1(message), ZLOC("ZImage", number));
}

inline int channelsOf(uint16_t type) { return gflCoreComponents(type); }

// Bends one component before NormalizeFloatRange stretches it; a mode not listed leaves the value
// alone, which gives a linear stretch. The small offset keeps log10 finite: a 0 gives about -10
// instead of minus infinity.
inline float toneCurve(float v, int mode)
{
    switch (mode) {
    case ToneMapperGamma16: return std::pow(v, 1.6f);
    case ToneMapperGamma22: return std::pow(v, 2.2f);
    case ToneMapperLogarithmic: return std::log10(v + 1e-10f);
    default: return v;
    }
}

// Changes the pixels in place, in the order brightness, contrast, gamma, on values divided by
// scale. An 8-bit 102 with brightness 0.2, contrast 0.2 and gamma 1 goes 0.4, 0.6, (0.6 - 0.2) /
// 0.6 = 0.667 and is stored as 170.
template <class T> void adjust(ZImage &img, float brightness, float contrast, float gamma, float scale)
{
    const int stride = img.ComponentsPerPixel();
    // Only the leading colour components are visited, so the alpha of an RGBA pixel keeps its
    // value.
    const int colours = (img.Type() == GFL_RGB || img.Type() == GFL_RGBA) ? 3 : 1;
    const bool useGamma = gamma < 0.9999f || gamma > 1.0001f;
    const float invGamma = 1.0f / gamma;
    for (int y = 0; y < img.Height(); ++y) {
        T *p = reinterpret_cast<T *>(img.PixelAddress(0, y));
        for (int x = 0; x < img.Width(); ++x) {
            for (int c = 0; c < colours; ++c) {
                T &value = p[x * stride + c];
                float v = std::clamp(float(value) / scale + brightness, 0.0f, 1.0f);
                // Positive contrast stretches the span from contrast to 1 - contrast over 0 to 1,
                // and its divisor would be zero at 0.5. Negative contrast squeezes towards the
                // middle: -0.25 maps 0 to 0.25 and 1 to 0.75.
                if (contrast >= 0.5f) // the curve's limit: a step at one half
                    v = v >= 0.5f ? 1.0f : 0.0f;
                else if (contrast > 0.0f)
                    v = (v - contrast) / (1.0f - 2.0f * contrast);
                else
                    v = v * (1.0f + 2.0f * contrast) - contrast;
                // The stretch can leave negative values, and pow of a negative base with a
                // fractional exponent is NaN.
                v = std::clamp(v, 0.0f, 1.0f);
                if (useGamma) {
                    // Valid gammas keep v in [0, 1]; a zero or negative one must
                    // not turn into an out-of-range integer.
                    v = std::pow(v, invGamma);
                    // A NaN fails the first comparison and becomes 0; the infinity from raising 0
                    // to a negative power becomes 1.
                    v = v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
                }
                if constexpr (std::is_same_v<T, float>)
                    value = v;
                else
                    value = T(int(v * scale + 0.5f));
            }
        }
    }
}

} // namespace

void ZImage::ResizeTo(ZImage &destination, int width, int height) const
{
    if (!bitmap)
        throw ZException(QString(), ZLOC("ZImage", 943));
    // Resize calls back with a temporary as destination, so this recursion is one level deep and
    // the old pixels stay readable meanwhile.
    if (&destination == this) {
        const_cast<ZImage *>(this)->Resize(width, height);
        return;
    }
    if (width == Width() && height == Height()) {
        destination.Copy(*this);
        return;
    }
    destination.Create(width, height, Type(), BitsPerComponent(), true);
    // Growth on either axis selects Linear for both: 100 x 100 to 200 x 50 counts as growing.
    const bool grows = width > Width() || height > Height();
    const int channels = channelsOf(Type());
    const int bits = BitsPerComponent();
    // An unsupported type or depth ends here without an exception; the destination is created but
    // nothing is resampled into it.
    if (channels == 0 || !gflIsCoreDepth(bits))
        return;
    if (!zipp::resize(grows ? zipp::ResizeMethod::Linear : zipp::ResizeMethod::Super, Data(), BytesPerLine(), Width(),
                      Height(), destination.Data(), destination.BytesPerLine(), width, height, bits, channels,
                      KernelThreadCount()))
        fail("Not enough memory", 72);
}

// Like ResizeTo, but only a usedWidth x usedHeight part of the source, possibly fractional, is
// spread over the whole destination.
void ZImage::ResizePartTo(ZImage &destination, int width, int height, double usedWidth, double usedHeight) const
{
    if (!bitmap)
        throw ZException(QString(), ZLOC("ZImage", 943));
    // The range test is negated so that a NaN size is refused too. The picture itself cannot be
    // the destination, because Create runs on that before the source is read.
    if (&destination == this || !(usedWidth > 0.0 && usedWidth <= Width() && usedHeight > 0.0 && usedHeight <= Height()))
        fail("Invalid Parameter", 944);
    if (usedWidth == Width() && usedHeight == Height()) {
        ResizeTo(destination, width, height);
        return;
    }
    destination.Create(width, height, Type(), BitsPerComponent(), true);
    // Growth is judged against the used part, not the full picture: 50.5 used columns resized to
    // 60 grow even if the picture is 100 wide.
    const bool grows = width > usedWidth || height > usedHeight;
    const int channels = channelsOf(Type());
    const int bits = BitsPerComponent();
    if (channels == 0 || !gflIsCoreDepth(bits))
        return;
    if (!zipp::resizePart(grows ? zipp::ResizeMethod::Linear : zipp::ResizeMethod::Super, Data(), BytesPerLine(),
                          Width(), Height(), usedWidth, usedHeight, destination.Data(), destination.BytesPerLine(),
                          width, height, bits, channels, KernelThreadCount()))
        fail("Not enough memory", 72);
}

void ZImage::Resize(int width, int height)
{
    if (!bitmap)
        throw ZException(QString(), ZLOC("ZImage", 838));
    // The old bitmap is freed only after ResizeTo has succeeded, so an exception leaves this
    // picture unchanged.
    ZImage temp;
    ResizeTo(temp, width, height);
    Free();
    bitmap = temp.bitmap;
    ownsPixels = true;
    // The bitmap now belongs to this picture; clearing the pointer keeps the temporary's
    // destructor from releasing it.
    temp.bitmap = nullptr;
}

// Fills an empty picture only. The file is read at full size first, so both sizes are in memory
// for a moment.
void ZImage::ID_ReadResized(const QString &path, bool keepDepth, int width, int height)
{
    if (bitmap)
        fail("Invalid Bitmap", 682);
    if (path.isEmpty())
        fail("Invalid Parameter", 683);
    ZImage temp;
    temp.ID_Read(path, keepDepth);
    temp.ResizeTo(*this, width, height);
}

// The caller supplies a raster of exactly this size with its rows allocated. Values are stored as
// 0 to 255, not scaled to 1.
void ZImage::GetGrey(RowImage &raster) const
{
    if (!bitmap)
        fail("Invalid Bitmap", 1039);
    if (raster.width != Width() || raster.height != Height() || !raster.rows)
        fail("Invalid Parameter", 1040);
    ZImage converted;
    const ZImage *grey = this;
    if (BytesPerPixel() != 1) {
        ConvertTo(converted, GFL_GREY, 8);
        grey = &converted;
    }
    const int w = Width(), h = Height();
    // An exception may not leave an OpenMP loop, so the trap holds it until rethrow after the
    // loop.
    ZOmpExceptionTrap trap("ZImage::GetGrey");
#pragma omp parallel for schedule(static) num_threads(KernelThreadCount())
    for (int y = 0; y < h; ++y) {
        trap.run([&] {
            const uint8_t *s = grey->PixelAddress(0, y);
            float *d = raster.rows[y];
            for (int x = 0; x < w; ++x)
                d[x] = float(s[x]);
        });
    }
    trap.rethrow();
}

// With reset false the limits carry on from the caller's values, so one range can be gathered over
// several pictures. If no pixel counts after a reset, minimum stays above maximum, which
// NormalizeFloat tests for.
void ZImage::GetMinMax(float &minimum, float &maximum, bool reset) const
{
    if (!bitmap)
        fail("Invalid Bitmap", 1547);
    if (BitsPerComponent() != 32)
        fail("Invalid Bitmap", 1548);
    if (reset) {
        minimum = 1e9f;
        maximum = -1e9f;
    }
    const int c = ComponentsPerPixel();
    if (c == 2)
        return;
    for (int y = 0; y < Height(); ++y) {
        const float *p = reinterpret_cast<const float *>(PixelAddress(0, y));
        for (int x = 0; x < Width(); ++x, p += c) {
            float d;
            if (c == 1) {
                d = p[0];
            } else {
                if (c == 4 && p[3] == 0.0f)
                    continue;
                // The weights add up to 1, so a grey pixel keeps its value; (1, 0.5, 0) gives 0.5.
                d = 0.3f * (p[0] + p[2]) + 0.4f * p[1];
            }
            // Written as a negation so that NaN is skipped along with zero and negative values.
            if (!(double(d) >= 1e-9))
                continue;
            minimum = std::min(d, minimum);
            maximum = std::max(d, maximum);
        }
    }
}

void ZImage::NormalizeFloat(int mode)
{
    if (!bitmap)
        fail("Invalid Bitmap", 1537);
    if (BitsPerComponent() != 32)
        fail("Invalid Bitmap", 1538);
    float lo, hi;
    GetMinMax(lo, hi, true);
    // No pixel counted (an all-black picture): nothing to stretch.
    if (lo > hi)
        return;
    NormalizeFloatRange(lo, hi, mode);
}

// Maps lo to 0 and hi to 1 after the tone curve, without clamping: in a linear mode with lo 1 and
// hi 3, a 2 becomes 0.5 and a 5 becomes 2.
void ZImage::NormalizeFloatRange(float lo, float hi, int mode)
{
    if (!bitmap)
        fail("Invalid Bitmap", 70);
    if (BitsPerComponent() != 32)
        fail("Invalid Bitmap", 71);
    const float L = toneCurve(lo, mode), H = toneCurve(hi, mode);
    const float D = H - L;
    const int n = Width() * ComponentsPerPixel();
    for (int y = 0; y < Height(); ++y) {
        float *p = reinterpret_cast<float *>(PixelAddress(0, y));
        if (D == 0.0f) {
            // A constant picture has no range to map: everything becomes 0.
            std::fill(p, p + n, 0.0f);
            continue;
        }
        for (int i = 0; i < n; ++i)
            p[i] = (toneCurve(p[i], mode) - L) / D;
    }
}

void ZImage::BrightnessContrastGamma(float brightness, float contrast, float gamma)
{
    if (!bitmap)
        return;
    switch (BitsPerComponent()) {
    case 8: adjust<uint8_t>(*this, brightness, contrast, gamma, 255.0f); break;
    case 16: adjust<uint16_t>(*this, brightness, contrast, gamma, 65535.0f); break;
    case 32: adjust<float>(*this, brightness, contrast, gamma, 1.0f); break;
    default: break;
    }
}
