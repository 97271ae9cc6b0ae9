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
// same mappings as the ColorTrf it was taken from.
struct ColorCoefficients
{
    ColorCoefficients() = default;
    explicit ColorCoefficients(const ColorTrf &t);

    void PixelToRadiance(float &r, float &g, float &b) const;
    void RadianceToPixel(float &r, float &g, float &b) const;
    void LightningFactors(float x, float y, float r2, float &outR, float &outG, float &outB) const;

    int version = 2;
    float inputGamma = 2.2f;
    float dT = 1.0f, oeG = 0.0f, wbR = 1.0f, wbB = 1.0f, oeR = 0.0f, oeB = 0.0f;
    float v2 = 0.0f, v4 = 0.0f, v6 = 0.0f;
    float gxR = 0.0f, gx = 0.0f, gxB = 0.0f, gyR = 0.0f, gy = 0.0f, gyB = 0.0f;
};
