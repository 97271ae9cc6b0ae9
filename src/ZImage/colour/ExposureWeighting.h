#pragma once
// The exposure-weighting curve of a panorama ("Exposure fusion"): a table of
// weights over luminance, a bell shaped by `tone` (where the peak lies, 0 to 1),
// `dark` and `light` (its width below and above the peak). Project files keep
// only enabled, tone, dark and light; the table is rebuilt with Set.
#include <cstddef>

class ZImage;

class ExposureWeighting
{
public:
    // Disabled, range [0, 1], `sampleCount` weights (at least 2) all 1.0; the
    // shape parameters are left at 0.5.
    explicit ExposureWeighting(int sampleCount);
    // 256 samples with the default bell (tone, dark and light 0.5), disabled.
    ExposureWeighting();
    ~ExposureWeighting();
    ExposureWeighting(const ExposureWeighting &other);
    ExposureWeighting &operator=(const ExposureWeighting &other);

    // Equal flag and shape parameters; the table and range are not compared.
    bool operator==(const ExposureWeighting &other) const;
    bool operator!=(const ExposureWeighting &other) const { return !(*this == other); }

    // Stores the shape, rebuilds the bell and enables the curve. A tone
    // outside [0, 1] (or NaN) is kept as given but placed at the nearer end.
    void Set(float tone, float dark, float light);
    void SetEnabled(bool on) { enabled = on; }

    // Weight of one colour: 1 while disabled, else the table at its luminance.
    float Weight(float r, float g, float b) const
    {
        if (!enabled)
            return 1.0f;
        const float l = float(0.299 * double(r) + 0.587 * double(g) + 0.114 * double(b));
        if (!(l > minimum))
            return table[0];
        if (l >= maximum)
            return table[sampleCount - 1];
        const float pos = (l - minimum) * float(sampleCount - 1) / (maximum - minimum);
        const int i = int(pos);
        if (i >= sampleCount - 1)
            return table[sampleCount - 1];
        const float f = pos - float(i);
        return (1.0f - f) * table[i] + f * table[i + 1];
    }

    // The peak and everything brighter (FlattenLight) or everything darker
    // than the peak (FlattenDark) weigh 1.0; `enabled` is untouched.
    void FlattenLight();
    void FlattenDark();

    // When enabled, multiplies the alpha of every RGBA float pixel with alpha
    // above 0 by the weight of its colour. Throws "Invalid Bitmap" for a bitmap
    // that is not 4-channel float.
    void TransformWithLut(ZImage &image) const;
    void TransformWithLut(float *data, int width, int height, std::ptrdiff_t bytesPerLine) const;

    bool IsEnabled() const { return enabled; }
    float Tone() const { return tone; }
    float Dark() const { return dark; }
    float Light() const { return light; }
    int SampleCount() const { return sampleCount; }
    float Minimum() const { return minimum; }
    float Maximum() const { return maximum; }
    const float *Table() const { return table; }

private:
    int PeakIndex() const;
    void BuildBell();

    bool enabled = false;
    int sampleCount = 256;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float *table = nullptr;
    float tone = 0.5f;
    float dark = 0.5f;
    float light = 0.5f;
};
