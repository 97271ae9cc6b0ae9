#pragma once
// Pixel write policies of ZICRemap: how one resampled value becomes the
// components of one destination pixel.
//
// The sample handed to write is four floats (red, green, blue, alpha); an
// integer source gives components in [0, 1], a float source its values as
// stored, and components the source lacks are (0, 0, 0, 1). Every policy
// exists for 8-bit, 16-bit and float destination components
// (T = uint8_t, uint16_t, float):
//
//   PixelSet          each component i: conv(valueScale * s[i] + roundingOffset)
//   PixelSetToGrey    component 0: conv(L * valueScale + roundingOffset)
//   PixelSetToRGBA    components 0..2: conv(valueScale * s[0] + roundingOffset),
//                     component 3 (RGBA only): the full value valueScale
//   PixelBlend        each component i, a = s[3]:
//                     conv(d[i] (1 - a) + roundingOffset + valueScale a s[i])
//   PixelBlendToGrey  component 0: conv(d[0] (1 - a) + roundingOffset + a L valueScale)
//
// with L = 0.299 R + 0.587 G + 0.114 B (double precision, then float) and
// d[i] the destination's current component. conv stores float destinations
// as they are and truncates toward zero for integer ones; a value outside the
// component's range (a float source above 1 or below 0, or not a number) is
// clamped to 0 .. 255 or 0 .. 65535 first, where a bare truncation would wrap
// (1.01 would become 2 in 8 bits).
//
// One policy serves all threads of a run; write keeps no state.
#include <cstdint>
#include <type_traits>

class PixelBlender
{
public:
    PixelBlender() = default;
    virtual ~PixelBlender() = default;
    PixelBlender(const PixelBlender &) = delete;
    PixelBlender &operator=(const PixelBlender &) = delete;

    // pixel: the destination pixel's first component, of the policy's type.
    virtual void write(void *pixel, const float *sample) const = 0;

    int32_t componentCount = 0;  // 4 RGBA, 3 RGB, 1 grey
    float valueScale = 0.0f;     // 255, 65535 or 1
    float roundingOffset = 0.0f; // 0.5 for integer components, 0 for float
};

namespace PixelConv {

// Grey value of a sample.
inline float Luma(const float *s) { return float(0.299 * double(s[0]) + 0.587 * double(s[1]) + 0.114 * double(s[2])); }

template <class T> inline T Store(float x)
{
    if constexpr (std::is_same_v<T, float>) {
        return x;
    } else {
        constexpr float top = std::is_same_v<T, uint8_t> ? 255.0f : 65535.0f;
        if (!(x > 0.0f))
            return 0;
        if (x >= top)
            return T(top);
        return T(int32_t(x));
    }
}

} // namespace PixelConv

template <class T> class PixelSet final : public PixelBlender
{
public:
    void write(void *pixel, const float *s) const override
    {
        T *d = static_cast<T *>(pixel);
        for (int i = 0; i < componentCount; ++i)
            d[i] = PixelConv::Store<T>(valueScale * s[i] + roundingOffset);
    }
};

template <class T> class PixelSetToGrey final : public PixelBlender
{
public:
    void write(void *pixel, const float *s) const override
    {
        static_cast<T *>(pixel)[0] = PixelConv::Store<T>(PixelConv::Luma(s) * valueScale + roundingOffset);
    }
};

template <class T> class PixelSetToRGBA final : public PixelBlender
{
public:
    void write(void *pixel, const float *s) const override
    {
        T *d = static_cast<T *>(pixel);
        const T g = PixelConv::Store<T>(valueScale * s[0] + roundingOffset);
        d[0] = g;
        d[1] = g;
        d[2] = g;
        if (componentCount == 4)
            d[3] = PixelConv::Store<T>(valueScale);
    }
};

template <class T> class PixelBlend final : public PixelBlender
{
public:
    void write(void *pixel, const float *s) const override
    {
        T *d = static_cast<T *>(pixel);
        const float a = s[3];
        for (int i = 0; i < componentCount; ++i)
            d[i] = PixelConv::Store<T>(float(d[i]) * (1.0f - a) + roundingOffset + (valueScale * a) * s[i]);
    }
};

template <class T> class PixelBlendToGrey final : public PixelBlender
{
public:
    void write(void *pixel, const float *s) const override
    {
        T *d = static_cast<T *>(pixel);
        const float a = s[3];
        d[0] = PixelConv::Store<T>(float(d[0]) * (1.0f - a) + roundingOffset + (a * PixelConv::Luma(s)) * valueScale);
    }
};
