/*
 * Checks a colour transform between encoded and linear values, together with its text form and its
 * tables. SetType picks parameter groups by bit flags, and type and version decide which numbers
 * ToString writes and FromValues reads back in the same order. UpdateTables and BuildTables fill
 * 256 entries per channel from the current fields and tableMode, so the tests call them again
 * after a change. Apply, ToLinear and FromLinear replace three floats in place.
 */
#include "ZImage/colour/ColorTrf.h"
#include "ZTools/ZNumber.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>

namespace {

// The project reader's side: white-space separated C-locale numbers.
QVector<float> parseValues(const QString &text)
{
    QVector<float> out;
    // The result is dereferenced unchecked, so each word has to be a number; repeated blanks give
    // no empty words.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << *ZNumber::toFloat(word);
    return out;
}

// Gives each parameter a value of its own, short enough to survive six decimals, so a swapped or
// dropped field shows in the text. Type, version and gammas are left to the caller.
void setAll(ColorTrf &t)
{
    t.dT = 0.5f;
    t.oeG = 0.125f;
    t.wbR = 1.25f;
    t.wbB = 0.75f;
    t.oeR = -0.0625f;
    t.oeB = 0.03125f;
    t.v2 = -0.3f;
    t.v4 = 0.2f;
    t.v6 = -0.1f;
    t.gxB = 0.01f;
    t.gy = 0.02f;
    t.gxR = 0.03f;
    t.gyR = 0.04f;
    t.gx = 0.05f;
    t.gyB = 0.06f;
}

} // namespace

TEST(ColorTrf, TypeWordRules)
{
    ColorTrf t;
    EXPECT_EQ(t.GetType(), 2);
    EXPECT_EQ(t.MemorySize(), 12 * 256 + 24 + 16);
    // Each row holds the type given, then the expected anchorFlags (low three bits) and extraFlags
    // (8 and 16). Bit 4 brings bit 2 with it, so 4 becomes 6 and 5 becomes 7, while 25 splits into
    // 1 and 24.
    const int cases[][3] = {{4, 6, 0}, {5, 7, 0}, {25, 1, 24}, {0, 0, 0}, {31, 7, 24}};
    for (const auto &c : cases) {
        t.SetType(c[0]);
        EXPECT_EQ(t.anchorFlags, c[1]) << c[0];
        EXPECT_EQ(t.extraFlags, c[2]) << c[0];
        EXPECT_EQ(t.GetType(), c[1] + c[2]);
    }
    t.SetType(0);
    EXPECT_TRUE(t.IsHardAnchor());
    // Only bits 8 and 16 of 0x1f pass, so the anchor flags stay as they were.
    t.SetExtraFlags(0x1f);
    EXPECT_EQ(t.anchorFlags, 0);
    EXPECT_EQ(t.extraFlags, 24);

    t.SetType(16);
    EXPECT_EQ(t.GradientParameterCount(), 6);
    EXPECT_EQ(t.VignettingParameterCount(), 0);
    t.SetType(8);
    EXPECT_EQ(t.GradientParameterCount(), 0);
    EXPECT_EQ(t.VignettingParameterCount(), 3);
    EXPECT_EQ(t.ExposureParameterCount(), 0);
    t.SetType(2);
    EXPECT_EQ(t.ExposureParameterCount(), 1);
    t.SetType(4);
    // Type 4 is stored as 6, so dT counts along with wbR and wbB.
    EXPECT_EQ(t.ExposureParameterCount(), 3);
}

TEST(ColorTrfLocale, ValuesTextExactForms)
{
    ColorTrf t;
    EXPECT_EQ(t.ToString(), QStringLiteral("2.20 2.20 1.000000 0.000000"));
    t.SetType(0);
    EXPECT_EQ(t.ToString(), QStringLiteral("2.20 2.20 0.000000"));
    setAll(t);
    t.SetType(6);
    EXPECT_EQ(t.ToString(), QStringLiteral("2.20 2.20 0.500000 0.125000 1.250000 0.750000"));
    t.version = 1;
    t.SetType(7);
    EXPECT_EQ(t.ToString(), QStringLiteral("2.20 2.20 0.500000 0.125000 1.250000 0.750000 -0.062500 0.031250"));
    t.version = 2;
    t.SetType(8);
    t.SetGammas(1.0f, 12.5f);
    // The order is oeG, v4, v2, v6, not v2 first; FromValues has to read the same sequence.
    EXPECT_EQ(t.ToString(), QStringLiteral("1.00 12.50 0.125000 0.200000 -0.300000 -0.100000"));
    t.SetType(16);
    // After oeG come gxB, gy, gxR, gyR, gx and gyB, the order in which setAll numbers them from
    // 0.01 to 0.06.
    EXPECT_EQ(t.ToString(),
              QStringLiteral("1.00 12.50 0.125000 0.010000 0.020000 0.030000 0.040000 0.050000 0.060000"));
    t.oeG = 0.3f;
    t.oeR = -0.06f;
    t.oeB = 0.03f;
    EXPECT_EQ(t.DebugText(),
              QStringLiteral("dT ; 0.500 ; oeG ; 0.30 ; wbR; 1.250 ; wbB; 0.750 ; oeR; -0.06 ; oeB  "
                             "0.03 ; v2; -0.300 ; v4; 0.200 ; v6; -0.100"));
}

TEST(ColorTrfLocale, ValuesTextRoundTripsForEveryVersionAndType)
{
    for (int version : {0, 1, 2, 3}) {
        for (int type = 0; type < 32; ++type) {
            ColorTrf a;
            a.version = version;
            a.SetType(type);
            a.SetGammas(1.8f, 2.4f);
            setAll(a);
            const QString text = a.ToString();
            ColorTrf b;
            b.version = version;
            // The type is taken from a, because SetType may have added bit 2 to the loop value.
            // The version of b must be set beforehand, since it affects which values are expected.
            ASSERT_TRUE(b.FromValues(a.GetType(), parseValues(text)))
                << version << " " << type << " " << qPrintable(text);
            EXPECT_EQ(b.ToString(), text) << version << " " << type;
            EXPECT_FLOAT_EQ(b.inputGamma, 1.8f);
            EXPECT_FLOAT_EQ(b.outputGamma, 2.4f);
            const int flags = b.anchorFlags;
            if (flags & 2) {
                EXPECT_FLOAT_EQ(b.dT, 0.5f);
            }
            if (type & 8) {
                EXPECT_FLOAT_EQ(b.v2, -0.3f);
                EXPECT_FLOAT_EQ(b.v4, 0.2f);
                EXPECT_FLOAT_EQ(b.v6, -0.1f);
            }
            if (type & 16) {
                EXPECT_FLOAT_EQ(b.gxB, 0.01f);
                EXPECT_FLOAT_EQ(b.gyB, 0.06f);
                EXPECT_FLOAT_EQ(b.gx, 0.05f);
            }
        }
    }
}

TEST(ColorTrf, FromValuesShortListsAndVersionOne)
{
    ColorTrf t;
    t.SetType(16);
    // A list too short for both gammas changes neither the type nor the input gamma.
    EXPECT_FALSE(t.FromValues(6, {1.5f}));
    EXPECT_EQ(t.GetType(), 16);
    EXPECT_EQ(t.inputGamma, 2.2f);

    // Stops inside the white-balance pair: dT and oeG already stored.
    t.exifExposure = 3.0f;
    EXPECT_FALSE(t.FromValues(6, {1.0f, 2.0f, 0.25f, 0.5f, 1.1f}));
    EXPECT_EQ(t.dT, 0.25f);
    EXPECT_EQ(t.oeG, 0.5f);
    // The lone 1.1 is dropped: wbR and wbB are taken as a pair or not at all, while the values
    // before them stay stored.
    EXPECT_EQ(t.wbR, 1.0f);
    EXPECT_EQ(t.inputGamma, 1.0f);
    EXPECT_EQ(t.GetType(), 6);
    // Reset to neutral before reading: dT returns to exifExposure.
    EXPECT_FALSE(t.FromValues(2, {}));
    EXPECT_EQ(t.dT, 3.0f);

    ColorTrf v1;
    v1.version = 1;
    // Version 1 turns type 6 into 7 and so reads oeR and oeB as well; the ninth number is ignored.
    ASSERT_TRUE(v1.FromValues(6, {2.2f, 2.2f, 0.5f, 0.1f, 1.2f, 0.8f, 0.01f, 0.02f, 99.0f}));
    EXPECT_EQ(v1.anchorFlags, 7);
    EXPECT_EQ(v1.oeG, 0.1f);
    EXPECT_EQ(v1.wbB, 0.8f);
    EXPECT_EQ(v1.oeR, 0.01f);
    EXPECT_EQ(v1.oeB, 0.02f);
}

TEST(ColorTrf, TablesOfNeutralModel)
{
    ColorTrf t;
    EXPECT_EQ(t.Table(0)[255], 1.0f); // base ramp until the first update
    t.UpdateTables();
    EXPECT_EQ(t.Table(1)[255], 255.0f / 256.0f);
    t.tableMode = 1;
    t.UpdateTables();
    // Input and output gamma are equal, so decoding and encoding cancel and entry i comes back
    // near i / 256.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(t.Table(c)[i], i / 256.0f, 2e-3) << c << " " << i;

    // Linear output keeps values above 1.
    t.outputGamma = 1.0f;
    t.dT = 0.25f;
    t.UpdateTables();
    EXPECT_GT(t.Table(0)[250], 1.0f);

    ColorTrf copy(t);
    EXPECT_EQ(copy.Table(0)[250], t.Table(0)[250]);
    EXPECT_EQ(copy.dT, 0.25f);
}

TEST(ColorTrf, TableEntriesFollowTheTransform)
{
    ColorTrf t;
    t.version = 1;
    t.tableMode = 1;
    t.SetGammas(2.2f, 1.0f);
    t.dT = 0.5f;
    t.wbR = 1.5f;
    t.exposureScale = 2.0f;
    t.UpdateTables();
    const float decoded = std::pow(0.5f, 2.2f); // entry 128 stands for 128 / 256
    // dT divides, so 0.5 doubles the value. Green is 2 * 2 * 0.2176 = 0.871; red has wbR on top
    // and reaches 1.306, which the table keeps although it is above 1.
    EXPECT_FLOAT_EQ(t.Table(1)[128], 2.0f * (2.0f * decoded));
    EXPECT_FLOAT_EQ(t.Table(0)[128], 2.0f * (2.0f * 1.5f * decoded));
    float r = 0.5f, g = 0.5f, b = 0.5f;
    t.Apply(r, g, b);
    EXPECT_EQ(r, t.Table(0)[128]);
    EXPECT_EQ(b, t.Table(2)[128]);

    // The second builder: mode 1 gives ToLinear of the grey, mode 2 its inverse.
    t.BuildTables();
    float x = 100 / 256.0f, y = x, z = x;
    t.ToLinear(x, y, z);
    EXPECT_EQ(t.Table(0)[100], x);
    t.tableMode = 2;
    t.BuildTables();
    // ToLinear has overwritten its arguments, so the grey is set afresh.
    x = y = z = 100 / 256.0f;
    t.FromLinear(x, y, z);
    EXPECT_EQ(t.Table(2)[100], z);
    t.tableMode = 0;
    t.BuildTables();
    EXPECT_EQ(t.Table(1)[255], 255 / 256.0f);
}

TEST(ColorTrf, ToLinearFromLinearInverse)
{
    for (int version : {1, 2}) {
        ColorTrf t;
        t.version = version;
        t.oeG = 0.3f;
        t.oeR = 0.05f;
        t.oeB = -0.05f;
        t.wbR = 1.1f;
        t.wbB = 0.9f;
        t.dT = 1.25f;
        for (int i = 0; i <= 100; ++i) {
            const float x = i / 100.0f;
            // Of the hundredths tried, this leaves out just 0.08.
            if (version == 2 && x > 0.07f && x <= 0.0812f)
                continue; // the two branches of the transfer curve do not meet
            float r = x, g = x, b = x;
            t.ToLinear(r, g, b);
            // The round trip is checked only where no channel exceeds 1 in linear values.
            if (r > 1.0f || g > 1.0f || b > 1.0f)
                continue;
            t.FromLinear(r, g, b);
            EXPECT_NEAR(r, x, 1e-4) << version << " " << x;
            EXPECT_NEAR(g, x, 1e-4) << version << " " << x;
            EXPECT_NEAR(b, x, 1e-4) << version << " " << x;
        }
    }
}

TEST(ColorTrf, ToneCurveEndsAndInverse)
{
    EXPECT_EQ(ColorTrf::ToneCurve(0.0f, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(ColorTrf::ToneCurve(1.0f, 0.5f), 1.0f);
    EXPECT_GT(ColorTrf::ToneCurve(0.5f, 0.3f), 0.5f);
    // Negating the second argument undoes the curve.
    EXPECT_NEAR(ColorTrf::ToneCurve(ColorTrf::ToneCurve(0.3f, 0.6f), -0.6f), 0.3f, 1e-6);
    EXPECT_EQ(ColorTrf::ToneCurve(-2.0f, 0.2f), 0.0f); // clamped first
    EXPECT_EQ(ColorTrf::ToneCurve(0.0f, 1.0f), 0.0f);  // 0/0 at the end point
}

TEST(ColorTrf, LightningFactorsAndBounds)
{
    ColorTrf t;
    float r, g, b;
    t.LightningFactors(0.3f, -0.2f, 0.7f, r, g, b);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(b, 1.0f);
    t.v2 = -0.3f;
    t.LightningFactors(0.0f, 0.0f, 1.0f, r, g, b);
    // The third argument carries v2 alone here: 1 - 0.3 * 1 = 0.7, the same for each channel.
    EXPECT_FLOAT_EQ(r, 0.7f);
    EXPECT_FLOAT_EQ(g, 0.7f);
    EXPECT_FLOAT_EQ(b, 0.7f);
    t.v2 = 0.0f;
    t.gx = 0.1f;
    t.gxR = 0.5f;
    t.LightningFactors(0.5f, 0.0f, 0.0f, r, g, b);
    // Green gets 0.1 * 0.5 = 0.05 from gx; gxR = 0.5 raises the share of red by half, to 0.075.
    // With v2 back at 0 nothing else contributes.
    EXPECT_FLOAT_EQ(r, 1.075f);
    EXPECT_FLOAT_EQ(g, 1.05f);

    EXPECT_FLOAT_EQ(ColorTrf::ExposureLowerBounds()[0], -13.8155107f);
    EXPECT_FLOAT_EQ(ColorTrf::ExposureUpperBounds()[0], 13.8155107f);
    EXPECT_EQ(ColorTrf::ExposureUpperBounds()[2], 2.0f);
    EXPECT_EQ(ColorTrf::GradientLowerBounds()[3], -0.2f);
    EXPECT_EQ(ColorTrf::GammaUpperBounds()[0], 0.7f);
}
