/*
 * Weights pixels by how well exposed they are, by scaling their alpha with a factor looked up from
 * their colour. The look-up table is a bell with its peak at tone and separate widths for the dark
 * and light sides. Set stores the three settings, rebuilds the bell and enables the weighting;
 * FlattenLight and FlattenDark must come after it, because a rebuild overwrites both sides.
 * TransformWithLut then applies the table and does nothing while weighting is disabled.
 */
#include "ZImage/colour/ExposureWeighting.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Starts with a flat table, in which each entry weighs 1, and has at least 2 entries whatever n
// is.
ExposureWeighting::ExposureWeighting(int n) : sampleCount(std::max(2, n))
{
    table = new float[size_t(sampleCount)];
    std::fill(table, table + sampleCount, 1.0f);
}

ExposureWeighting::ExposureWeighting() : ExposureWeighting(256)
{
    tone = dark = light = 0.5f;
    BuildBell();
}

ExposureWeighting::~ExposureWeighting() { delete[] table; }

// Delegating first gives the assignment a valid table to delete.
ExposureWeighting::ExposureWeighting(const ExposureWeighting &other) : ExposureWeighting(other.sampleCount)
{
    *this = other;
}

ExposureWeighting &ExposureWeighting::operator=(const ExposureWeighting &other)
{
    if (&other == this)
        return *this;
    enabled = other.enabled;
    sampleCount = other.sampleCount;
    minimum = other.minimum;
    maximum = other.maximum;
    float *t = new float[size_t(sampleCount)];
    // The entries are copied rather than rebuilt from the settings, so a flattened side stays flat
    // in the copy.
    std::copy(other.table, other.table + sampleCount, t);
    delete[] table;
    table = t;
    tone = other.tone;
    dark = other.dark;
    light = other.light;
    return *this;
}

bool ExposureWeighting::operator==(const ExposureWeighting &other) const
{
    return enabled == other.enabled && tone == other.tone && dark == other.dark && light == other.light;
}

// Peak index trunc(sampleCount x tone + 0.5). The tone comes from project files,
// so it is brought into [0, 1] here: the peak index then stays within
// 0..sampleCount and every entry written lies inside the table.
int ExposureWeighting::PeakIndex() const
{
    float t = tone;
    // Written as a negation so that a NaN tone also becomes 0.
    if (!(t >= 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    const float product = float(sampleCount) * t;
    // With 256 entries, tone 0.5 gives 128 and tone 1 gives 256, which leaves no light side.
    return std::min(sampleCount, int(product + 0.5f));
}

void ExposureWeighting::BuildBell()
{
    // A NaN width (from a damaged project file) would make every weight NaN
    // and poison the blend; such a side weighs fully instead.
    auto weight = [](float v) { return std::isnan(v) ? 1.0f : v; };
    const int c = PeakIndex();
    if (c >= 1) {
        // The width scales with the length of the side. For c = 128 and dark 0.5, wd is 4096, so
        // entry 64 weighs exp(-1), about 0.37, and entry 0 exp(-4), about 0.018. The 64-bit
        // product keeps c * c from overflowing.
        const float wd = dark * dark * float(int64_t(c) * c);
        // m is the distance from the peak. The small addend keeps weights above 0 where the
        // exponential vanishes, as it does with dark = 0.
        for (int m = c; m >= 1; --m)
            table[c - m] = weight(std::exp(-float(int64_t(m) * m) / wd) + 0.000001f);
    }
    const int n = sampleCount - c;
    if (n >= 1) {
        const float wl = light * light * float(int64_t(n) * n);
        // Starts at distance 0, so the peak entry belongs to this side. With light = 0 that entry
        // is 0/0, and weight turns it into 1.
        for (int i = 0; i < n; ++i)
            table[c + i] = weight(std::exp(-float(int64_t(i) * i) / wl) + 0.000001f);
    }
}

void ExposureWeighting::Set(float t, float d, float l)
{
    tone = t;
    dark = d;
    light = l;
    BuildBell();
    enabled = true;
}

// Uses the current tone to find the peak, which must therefore be the tone the bell was built
// with.
void ExposureWeighting::FlattenLight() { std::fill(table + PeakIndex(), table + sampleCount, 1.0f); }

void ExposureWeighting::FlattenDark() { std::fill(table, table + PeakIndex(), 1.0f); }

void ExposureWeighting::TransformWithLut(float *data, int width, int height, std::ptrdiff_t bytesPerLine) const
{
    if (!enabled || !data || width <= 0 || height <= 0)
        return;
    uint8_t *base = reinterpret_cast<uint8_t *>(data);
    // An exception must not leave an OpenMP loop, so the trap holds it until rethrow after the
    // loop.
    ZOmpExceptionTrap trap("ExposureWeighting::TransformWithLut");
#pragma omp parallel for schedule(static) num_threads(std::max(1, KernelThreadCount()))
    for (int y = 0; y < height; ++y) {
        trap.run([&] {
            // bytesPerLine counts bytes, not floats, so rows may be padded.
            float *p = reinterpret_cast<float *>(base + std::ptrdiff_t(y) * bytesPerLine);
            for (int x = 0; x < width; ++x, p += 4) {
                // Only alpha changes, and pixels with alpha 0 are skipped. A second call
                // multiplies the weights in again.
                if (p[3] > 0.0f)
                    p[3] *= Weight(p[0], p[1], p[2]);
            }
        });
    }
    trap.rethrow();
}

void ExposureWeighting::TransformWithLut(ZImage &image) const
{
    // Tested before the format, so a disabled object accepts an image of another format without
    // throwing.
    if (!enabled)
        return;
    if (image.IsEmpty() || image.BitsPerComponent() != 32 || image.ComponentsPerPixel() != 4)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 401));
    TransformWithLut(reinterpret_cast<float *>(image.Data()), image.Width(), image.Height(), image.BytesPerLine());
}
