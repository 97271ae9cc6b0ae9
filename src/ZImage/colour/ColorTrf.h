#pragma once
// Colour model of one source picture: how its encoded RGB maps into the
// panorama's common linear space (gamma, tone curve, exposure, white balance)
// and from there into the output encoding, plus vignetting and gradient. The
// whole per-channel transform is held in a 256-entry ZLut.
//
// The "Values" text (ToString / FromValues) is stored in project files: C
// locale, fixed point, one space between numbers.
#include "ZImage/colour/ZLut.h"

#include <QString>
#include <QVector>

#include <cmath>

class ColorTrf : public ZLut
{
public:
    ColorTrf();
    ColorTrf(const ColorTrf &other);
    ColorTrf &operator=(const ColorTrf &other);
    ~ColorTrf() override;

    int MemorySize() const { return ZLut::MemorySize() + 16; }

    // Type word = anchor flags (1 tone, 2 exposure, 4 colour) + extra flags
    // (8 vignetting, 16 gradient). Flag 4 always brings flag 2.
    int GetType() const { return anchorFlags + extraFlags; }
    void SetType(int t);
    void SetExtraFlags(int t) { extraFlags = t & ~7; }
    // Other name: only the bits from 8 up are stored, the anchor flags stay.
    void SetHighTypeBits(int t) { SetExtraFlags(t); }
    bool IsHardAnchor() const { return anchorFlags == 0; }

    void SetGammas(float input, float output)
    {
        inputGamma = input;
        outputGamma = output;
    }
    void ResetGammas() { inputGamma = outputGamma = 2.2f; }
    // Neutral parameters (dT back to exifExposure); tables not recomputed.
    void ResetParameters();
    void ResetCorrection() { ResetParameters(); }

    QString ToString() const;
    // Reads the numbers of a "Values" text for type word `type`; false when the
    // list is too short. Never recomputes the tables.
    bool FromValues(int type, const QVector<float> &values);
    QString DebugText() const;

    void UpdateTables() override;
    // Encoded pixel values (0..1) to the common radiance space and back.
    void ToLinear(float &r, float &g, float &b) const;
    void FromLinear(float &r, float &g, float &b) const;
    void PixelToRadiance(float &r, float &g, float &b) const { ToLinear(r, g, b); }
    void RadianceToPixel(float &r, float &g, float &b) const { FromLinear(r, g, b); }
    void Apply(float &r, float &g, float &b) const;
    void ApplyTone(float &r, float &g, float &b) const;
    // Table builder with an inverse mode: tableMode 1 gives ToLinear of grey
    // i / size, 2 gives FromLinear of it, anything else the ramp i / size.
    void BuildTables();
    // Vignetting and gradient multipliers at one position: x, y relative to the
    // centre as fractions of width and height, r2 the squared radius relative
    // to the lens radius.
    void LightningFactors(float x, float y, float r2, float &outR, float &outG, float &outB) const;

    int ExposureParameterCount() const;
    static int GammaParameterCount() { return 1; }
    int VignettingParameterCount() const { return (extraFlags & 8) ? 3 : 0; }
    int GradientParameterCount() const { return (extraFlags & 16) ? 6 : 0; }

    static const float *ExposureLowerBounds();
    static const float *ExposureUpperBounds();
    static const float *GammaLowerBounds();
    static const float *GammaUpperBounds();
    static const float *GradientLowerBounds();
    static const float *GradientUpperBounds();

    // Building blocks of the transform, exposed for the colour correction.
    float DecodeTransfer(float x, float g) const { return DecodeTransfer(version, x, g); }
    float EncodeTransfer(float x, float g) const { return EncodeTransfer(version, x, g); }
    // The same for a given colour-model version (transfer-curve kind).
    static float DecodeTransfer(int kind, float x, float g);
    static float EncodeTransfer(int kind, float x, float g);
    static float ToneCurve(float x, float k);

    // Colour-model version: 2 and above the BT.709-style transfer curve, below
    // 2 the pure power law; exactly 2 the version-2 "Values" layout.
    int version = 2;
    // 1: the tables hold the colour transform; other values: the plain ramp.
    int tableMode = 0;
    int anchorFlags = 2;
    int extraFlags = 0;
    float inputGamma = 2.2f;
    float outputGamma = 2.2f;
    // Exposure that dT returns to on reset.
    float exifExposure = 1.0f;
    float dT = 1.0f;                         // exposure: every channel is divided by it
    float oeG = 0.0f;                        // tone parameter k of green
    float wbR = 1.0f;                        // white balance of red
    float wbB = 1.0f;                        // white balance of blue
    float oeR = 0.0f;                        // tone offset of red (k = oeG + oeR)
    float oeB = 0.0f;                        // tone offset of blue (k = oeG + oeB)
    float v2 = 0.0f, v4 = 0.0f, v6 = 0.0f;   // vignetting of r^2, r^4, r^6
    float gxR = 0.0f, gx = 0.0f, gxB = 0.0f; // horizontal gradient
    float gyR = 0.0f, gy = 0.0f, gyB = 0.0f; // vertical gradient
    float exposureScale = 1.0f;              // common multiplier in the tables

private:
    void CopyFields(const ColorTrf &other);
    void OutputStage(float &v, float k) const;
};

// The coefficients of a ColorTrf without its tables: cheap to build many
// times (a solver evaluates thousands of transforms per iteration), with the
// same mappings as a ColorTrf. ColorTrf itself maps through the float form;
// the double form serves derivatives by small differences, which single
// precision would round away.
template <typename T> struct ColorCoefficientsT
{
    ColorCoefficientsT() = default;
    explicit ColorCoefficientsT(const ColorTrf &t)
        : version(t.version), inputGamma(T(t.inputGamma)), dT(T(t.dT)), oeG(T(t.oeG)), wbR(T(t.wbR)), wbB(T(t.wbB)),
          oeR(T(t.oeR)), oeB(T(t.oeB)), v2(T(t.v2)), v4(T(t.v4)), v6(T(t.v6)), gxR(T(t.gxR)), gx(T(t.gx)),
          gxB(T(t.gxB)), gyR(T(t.gyR)), gy(T(t.gy)), gyB(T(t.gyB))
    {
    }

    // Transfer curve of the colour-model version: 2 and above BT.709-style,
    // below 2 the pure power law.
    static T Decode(int kind, T x, T g)
    {
        if (kind >= 2)
            return x > T(0.0812f) ? std::pow((x + T(0.099f)) / T(1.099f), g) : x / T(4.5f);
        return x > T(0) ? std::pow(x, g) : T(0);
    }
    static T Encode(int kind, T x, T g)
    {
        const T inv = T(1) / g;
        if (kind >= 2)
            return x > T(0.018f) ? T(1.099f) * std::pow(x, inv) - T(0.099f) : T(4.5f) * x;
        return x > T(0) ? std::pow(x, inv) : T(0);
    }
    // Tone curve x + (2/pi) atan(k sin(pi x) / (1 - k cos(pi x))) of x clamped
    // to 0..1, evaluated in double.
    static T Tone(T x, T k)
    {
        const double pi = 3.141592653589793;
        double t = double(x);
        if (!(t > 0.0))
            t = 0.0;
        else if (t > 1.0)
            t = 1.0;
        const double kd = double(k);
        const double r = t + 0.6366197723675814 * std::atan(kd * std::sin(pi * t) / (1.0 - kd * std::cos(pi * t)));
        // With |k| >= 1 the fraction can be 0/0 at the ends; the curve keeps
        // its end points there.
        return std::isnan(r) && !std::isnan(kd) ? T(t) : T(r);
    }

    void PixelToRadiance(T &r, T &g, T &b) const
    {
        const T R = Decode(version, r, inputGamma);
        const T G = Decode(version, g, inputGamma);
        const T B = Decode(version, b, inputGamma);
        const T q = T(1) / dT;
        r = q * wbR * Tone(R, oeG + oeR);
        g = q * Tone(G, oeG);
        b = q * wbB * Tone(B, oeG + oeB);
    }
    void RadianceToPixel(T &r, T &g, T &b) const
    {
        const T R = Tone(r * dT / wbR, -(oeG + oeR));
        const T G = Tone(g * dT, -oeG);
        const T B = Tone(b * dT / wbB, -(oeG + oeB));
        r = Encode(version, R, inputGamma);
        g = Encode(version, G, inputGamma);
        b = Encode(version, B, inputGamma);
    }
    void LightningFactors(T x, T y, T r2, T &outR, T &outG, T &outB) const
    {
        Lightning(*this, x, y, r2, outR, outG, outB);
    }
    // The factors of any record with the fields v2..v6 and gxR..gyB.
    template <typename Record> static void Lightning(const Record &c, T x, T y, T r2, T &outR, T &outG, T &outB)
    {
        const T vig = T(1) + r2 * (T(c.v2) + r2 * (T(c.v4) + r2 * T(c.v6)));
        outR = vig * (T(1) + x * T(c.gx) * (T(1) + T(c.gxR)) + y * T(c.gy) * (T(1) + T(c.gyR)));
        outG = vig * (T(1) + x * T(c.gx) + y * T(c.gy));
        outB = vig * (T(1) + x * T(c.gx) * (T(1) + T(c.gxB)) + y * T(c.gy) * (T(1) + T(c.gyB)));
    }

    int version = 2;
    T inputGamma = T(2.2f);
    T dT = T(1), oeG = T(0), wbR = T(1), wbB = T(1), oeR = T(0), oeB = T(0);
    T v2 = T(0), v4 = T(0), v6 = T(0);
    T gxR = T(0), gx = T(0), gxB = T(0), gyR = T(0), gy = T(0), gyB = T(0);
};

using ColorCoefficients = ColorCoefficientsT<float>;
