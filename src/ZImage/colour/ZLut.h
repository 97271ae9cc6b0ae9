#pragma once
// Per-channel look-up table: for red, green and blue an input range and a table
// of float samples spread evenly over it. Abstract base of the colour model of a
// picture (ColorTrf, 256 entries) and of the panorama's levels (ColorHistogram,
// 1024 entries); a subclass fills the tables in UpdateTables.
#include <cstddef>
#include <memory>

class ZImage;

class ZLut
{
public:
    // Three tables of `size` floats (at least 2), each the identity ramp
    // j / (size - 1); ranges [0, 1].
    explicit ZLut(int size);
    virtual ~ZLut();
    ZLut(const ZLut &) = delete;
    ZLut &operator=(const ZLut &other);

    // Recomputes the three tables from the subclass's parameters.
    virtual void UpdateTables() = 0;

    // Bytes of the tables and ranges: 12 x size + 24.
    int MemorySize() const;

    // Every range end and every table entry is brought into [low, high].
    void Clamp(float low, float high);

    // Applies the tables in place to a float bitmap of 3 (RGB) or 4 (RGBA)
    // channels; with 4 channels only pixels whose alpha is above 0 change, and
    // alpha never does. Throws "Invalid Bitmap" for any other bitmap.
    void TransformWithLut(ZImage &image) const;
    // The same on raw rows: `bytesPerLine` apart, `channels` floats per pixel.
    void TransformWithLut(float *data, int width, int height, std::ptrdiff_t bytesPerLine, int channels) const;

    // The table lookup of channel c (0 red, 1 green, 2 blue): entry 0 at or
    // below the channel's minimum (and for NaN), the last entry at or above its
    // maximum, linear interpolation between.
    float Lookup(int c, float v) const
    {
        const float lo = minimum[c];
        const float *t = tables[c].get();
        if (!(v > lo))
            return t[0];
        const float hi = maximum[c];
        if (v >= hi)
            return t[size - 1];
        const float pos = float(size - 1) * (v - lo) / (hi - lo);
        const int i = int(pos);
        if (i >= size - 1)
            return t[size - 1];
        const float f = pos - float(i);
        return (1.0f - f) * t[i] + f * t[i + 1];
    }

    int Size() const { return size; }
    float Minimum(int c) const { return minimum[c]; }
    float Maximum(int c) const { return maximum[c]; }
    const float *Table(int c) const { return tables[c].get(); }
    float *Table(int c) { return tables[c].get(); }

protected:
    int size;
    float minimum[3];
    float maximum[3];
    std::unique_ptr<float[]> tables[3]; // owned: a failed allocation leaks nothing
};
