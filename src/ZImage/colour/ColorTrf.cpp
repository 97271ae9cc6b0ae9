/*
 * Carries encoded RGB through decoding, tone curve, exposure and white balance into linear space,
 * and from there into the output encoding. Apply runs that whole chain for one colour and
 * UpdateTables samples it into the tables of the base, while ToLinear and FromLinear work straight
 * from the fields. Changing a field or calling a setter leaves the tables as they were until
 * UpdateTables or BuildTables runs; assignment runs UpdateTables itself. The text form carries
 * neither names nor the type word, so ToString and FromValues must agree on order, and version
 * must be set before reading.
 */
#include "ZImage/colour/ColorTrf.h"

#include "ZTools/ZNumber.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Fixed-point text in the C locale, padded on the left to `width`.
QString fixed(float v, int decimals, int width)
{
    return ZNumber::fromDouble(double(v), 'f', decimals).rightJustified(width, QLatin1Char(' '));
}

} // namespace

ColorTrf::ColorTrf() : ZLut(256) {}

ColorTrf::ColorTrf(const ColorTrf &other) : ZLut(256) { *this = other; }

ColorTrf::~ColorTrf() = default;

// Covers the fields this class adds to its base. A new field has to be listed here too, or copies
// keep their old value for it.
void ColorTrf::CopyFields(const ColorTrf &o)
{
    version = o.version;
    tableMode = o.tableMode;
    anchorFlags = o.anchorFlags;
    extraFlags = o.extraFlags;
    inputGamma = o.inputGamma;
    outputGamma = o.outputGamma;
    exifExposure = o.exifExposure;
    dT = o.dT;
    oeG = o.oeG;
    wbR = o.wbR;
    wbB = o.wbB;
    oeR = o.oeR;
    oeB = o.oeB;
    v2 = o.v2;
    v4 = o.v4;
    v6 = o.v6;
    gxR = o.gxR;
    gx = o.gx;
    gxB = o.gxB;
    gyR = o.gyR;
    gy = o.gy;
    gyB = o.gyB;
    exposureScale = o.exposureScale;
}

ColorTrf &ColorTrf::operator=(const ColorTrf &other)
{
    if (&other == this)
        return *this;
    ZLut::operator=(other);
    CopyFields(other);
    // Comes last because the tables are computed from the fields just copied.
    UpdateTables();
    return *this;
}

// Splits the type word: 28 gives extraFlags 24 and anchorFlags 4, which becomes 6 because colour
// needs exposure, so GetType then returns 30.
void ColorTrf::SetType(int t)
{
    extraFlags = t & ~7;
    anchorFlags = t & 7;
    if (anchorFlags & 4)
        anchorFlags |= 2;
}

// Gammas, flags and version keep their values, and the tables still show the old parameters
// afterwards.
void ColorTrf::ResetParameters()
{
    dT = exifExposure;
    oeG = 0.0f;
    wbR = 1.0f;
    wbB = 1.0f;
    oeR = 0.0f;
    oeB = 0.0f;
    v2 = v4 = v6 = 0.0f;
    gxR = gx = gxB = gyR = gy = gyB = 0.0f;
    exposureScale = 1.0f;
}

int ColorTrf::ExposureParameterCount() const
{
    // Flag 4 is tested first because SetType sets flag 2 along with it; the other order would
    // return 1 for a colour model.
    if (anchorFlags & 4)
        return 3;
    if (anchorFlags & 2)
        return 1;
    return 0;
}

const float *ColorTrf::ExposureLowerBounds()
{
    // The first bound is a natural logarithm, about -13.8, the counterpart of a factor of
    // 0.000001; the other two are plain factors. The array is static, so the returned pointer
    // stays valid and must not be freed.
    static const float b[3] = {float(std::log(0.000001)), 0.5f, 0.5f};
    return b;
}

const float *ColorTrf::ExposureUpperBounds()
{
    static const float b[3] = {float(-std::log(0.000001)), 2.0f, 2.0f};
    return b;
}

const float *ColorTrf::GammaLowerBounds()
{
    static const float b[3] = {-0.7f, -0.1f, -0.1f};
    return b;
}

const float *ColorTrf::GammaUpperBounds()
{
    static const float b[3] = {0.7f, 0.1f, 0.1f};
    return b;
}

const float *ColorTrf::GradientLowerBounds()
{
    static const float b[6] = {-0.1f, -0.1f, -0.2f, -0.2f, -0.1f, -0.1f};
    return b;
}

const float *ColorTrf::GradientUpperBounds()
{
    static const float b[6] = {0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f};
    return b;
}

float ColorTrf::DecodeTransfer(int kind, float x, float g) { return ColorCoefficients::Decode(kind, x, g); }

float ColorTrf::EncodeTransfer(int kind, float x, float g) { return ColorCoefficients::Encode(kind, x, g); }

float ColorTrf::ToneCurve(float x, float k) { return ColorCoefficients::Tone(x, k); }

// Step 4 of the table rule: from linear values to the output encoding.
void ColorTrf::OutputStage(float &v, float k) const
{
    // An output gamma of exactly 1 leaves the values linear, so neither the inverse tone curve nor
    // a clamp is applied.
    if (outputGamma == 1.0f)
        return;
    if (version < 2) {
        // Values above 1 pass through here, whereas the branch below limits them to 1 inside
        // ToneCurve.
        v = v > 0.0f ? std::pow(v, 1.0f / outputGamma) : 0.0f;
    } else {
        // For |k| below 1, the curve with -k undoes the curve with k, so with neutral exposure and
        // balance the tone step cancels out.
        v = EncodeTransfer(ToneCurve(v, -k), outputGamma);
    }
}

// Example for version 1 with both gammas 2, dT 2 and the rest neutral: 0.5 decodes to 0.25,
// exposure halves it to 0.125, and encoding gives about 0.354. dT must not be 0.
void ColorTrf::Apply(float &r, float &g, float &b) const
{
    const float kR = oeG + oeR, kG = oeG, kB = oeG + oeB;
    auto lin = [&](float x) {
        // The negated comparison also turns a NaN into 0.
        float t = DecodeTransfer(x, inputGamma);
        if (!(t > 0.0f))
            t = 0.0f;
        else if (t > 1.0f)
            t = 1.0f;
        return t;
    };
    const float yR = ToneCurve(lin(r), kR);
    const float yG = ToneCurve(lin(g), kG);
    const float yB = ToneCurve(lin(b), kB);
    const float q = 1.0f / dT;
    float R = exposureScale * float(q * wbR * yR);
    float G = exposureScale * float(q * yG);
    float B = exposureScale * float(q * wbB * yB);
    OutputStage(R, kR);
    OutputStage(G, kG);
    OutputStage(B, kB);
    r = R;
    g = G;
    b = B;
}

// Grey i / size is the input, so the last of 256 entries stands for 255/256 and not for 1. Mode 2
// also gets the plain ramp here; its inverse mapping comes from BuildTables.
void ColorTrf::UpdateTables()
{
    if (tableMode != 1) {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < size; ++i)
                tables[c][i] = float(i) / float(size);
        return;
    }
    for (int i = 0; i < size; ++i) {
        float r = float(i) / float(size), g = r, b = r;
        Apply(r, g, b);
        tables[0][i] = r;
        tables[1][i] = g;
        tables[2][i] = b;
    }
}

// Unlike Apply, this leaves out exposureScale and the output stage.
void ColorTrf::ToLinear(float &r, float &g, float &b) const { ColorCoefficients(*this).PixelToRadiance(r, g, b); }

// Undoes ToLinear, so it encodes with inputGamma, not outputGamma. It divides by wbR and wbB,
// which must not be 0.
void ColorTrf::FromLinear(float &r, float &g, float &b) const { ColorCoefficients(*this).RadianceToPixel(r, g, b); }

// The first half of ToLinear: exposure and white balance are not applied.
void ColorTrf::ApplyTone(float &r, float &g, float &b) const
{
    r = ToneCurve(DecodeTransfer(r, inputGamma), oeG + oeR);
    g = ToneCurve(DecodeTransfer(g, inputGamma), oeG);
    b = ToneCurve(DecodeTransfer(b, inputGamma), oeG + oeB);
}

void ColorTrf::BuildTables()
{
    for (int i = 0; i < size; ++i) {
        float r = float(i) / float(size), g = r, b = r;
        if (tableMode == 1)
            ToLinear(r, g, b);
        else if (tableMode == 2)
            FromLinear(r, g, b);
        tables[0][i] = r;
        tables[1][i] = g;
        tables[2][i] = b;
    }
}

// The factors depend on position, so they cannot be part of tables indexed by value. With v2 =
// -0.2, r2 = 0.5 and the other coefficients 0, each factor is 0.9.
void ColorTrf::LightningFactors(float x, float y, float r2, float &outR, float &outG, float &outB) const
{
    // Straight from the record: this runs once per warped pixel.
    ColorCoefficients::Lightning(*this, x, y, r2, outR, outG, outB);
}

QString ColorTrf::ToString() const
{
    QStringList parts;
    auto num = [&](float v) { parts << fixed(v, 6, 5); };
    // Gammas keep two decimals, so 2.222 is read back as 2.22; the parameters after them keep six.
    parts << fixed(inputGamma, 2, 4) << fixed(outputGamma, 2, 4);
    // The reader of a version-1 text treats colour as colour with tone (it
    // adds flag 1 to flag 4), so the writer does the same: otherwise a version-1
    // model of type 6 would write a text that cannot be read back.
    int flags = anchorFlags;
    if (version == 1 && (flags & 4))
        flags |= 1;
    if (flags & 2)
        num(dT);
    // Version 2 writes oeG even without the tone flag, and FromValues expects it there.
    if ((flags & 1) || version == 2)
        num(oeG);
    if (version != 2) {
        if ((flags & 4) && (flags & 2)) {
            num(wbR);
            num(wbB);
        }
        if ((flags & 4) && (flags & 1)) {
            num(oeR);
            num(oeB);
        }
    } else if (flags & 4) {
        num(wbR);
        num(wbB);
    }
    // This order, v4 before v2, and the mixed gradient order below are part of the stored format;
    // FromValues reads the same sequence.
    if (extraFlags & 8) {
        num(v4);
        num(v2);
        num(v6);
    }
    if (extraFlags & 16) {
        num(gxB);
        num(gy);
        num(gxR);
        num(gyR);
        num(gx);
        num(gyB);
    }
    return parts.join(QLatin1Char(' '));
}

// Type 6 takes 6 numbers in version 2 (two gammas, dT, oeG, wbR, wbB) and 8 in version 1, where
// oeR and oeB follow. Surplus numbers are ignored. On false, the parameters have already been
// reset and those read so far are set, so the object does not keep its former state.
bool ColorTrf::FromValues(int type, const QVector<float> &L)
{
    ResetParameters();
    const int n = L.size();
    if (n < 2)
        return false;
    inputGamma = L[0];
    outputGamma = L[1];
    SetType(type);
    // Has to follow SetType, which overwrites anchorFlags.
    if (version == 1 && (anchorFlags & 4))
        anchorFlags |= 1;
    // p is the index of the next unread number; each block checks the length before it reads and
    // then moves p on.
    int p = 2;
    if (anchorFlags & 2) {
        if (n < 3)
            return false;
        dT = L[2];
        p = 3;
    }
    bool skipToExtras = false;
    if ((anchorFlags & 1) || version == 2) {
        if (n <= p)
            return false;
        oeG = L[p++];
        if (version == 2) {
            if (anchorFlags & 4) {
                if (n < p + 2)
                    return false;
                wbR = L[p];
                wbB = L[p + 1];
                p += 2;
            }
            // The version 2 layout has no oeR and oeB, so they stay at the 0 set by the reset.
            skipToExtras = true;
        }
    }
    if (!skipToExtras) {
        if ((anchorFlags & 4) && (anchorFlags & 2)) {
            if (n < p + 2)
                return false;
            wbR = L[p];
            wbB = L[p + 1];
            p += 2;
        }
        if ((anchorFlags & 4) && (anchorFlags & 1)) {
            if (n < p + 2)
                return false;
            oeR = L[p];
            oeB = L[p + 1];
            p += 2;
        }
    }
    if (extraFlags & 8) {
        if (n < p + 3)
            return false;
        v4 = L[p];
        v2 = L[p + 1];
        v6 = L[p + 2];
        p += 3;
    }
    if (extraFlags & 16) {
        if (n < p + 6)
            return false;
        gxB = L[p];
        gy = L[p + 1];
        gxR = L[p + 2];
        gyR = L[p + 3];
        gx = L[p + 4];
        gyB = L[p + 5];
    }
    return true;
}

QString ColorTrf::DebugText() const
{
    return QStringLiteral("dT ; %1 ; oeG ;%2 ; wbR; %3 ; wbB; %4 ; oeR; %5 ; oeB %6 ; v2; %7 ; v4; %8 ; v6; %9")
        .arg(fixed(dT, 3, 5), fixed(oeG, 2, 5), fixed(wbR, 3, 5), fixed(wbB, 3, 5), fixed(oeR, 2, 5), fixed(oeB, 2, 5),
             fixed(v2, 3, 5), fixed(v4, 3, 5), fixed(v6, 3, 5));
}
