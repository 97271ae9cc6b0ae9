// Colour equalisation of real photographs: the shared street pair is
// detected, optimised and equalised; the colour step across its overlap
// shrinks.
#include "../detection/DetectionFixture.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/ColorEqualization.h"
#include "common/SignalWait.h"
#include "common/TestData.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

// Compares how far apart the two pictures' corrected luminances lie before and after equalisation.
// The fixture's detection and optimisation must first yield a definition with two cameras. The
// colour records are then computed once and used for both measurements, so a different result can
// come only from the transforms held in the PanoDef, which EqualizePanoramaColors changes in
// place.
struct ColorRealRun : DetectionFixture
{
};

// Mean absolute difference of the two sides' corrected luminance (the
// radiance each picture's transform gives its sample), over the records.
double luminanceStep(const PanoDef &def, const QVector<ColorConstraint> &constraints)
{
    double sum = 0.0;
    for (const ColorConstraint &c : constraints) {
        float lum[2];
        for (int side = 0; side < 2; ++side) {
            const ColorTrf &t = def.colorTrfs[side == 0 ? c.imageA : c.imageB];
            const float *colour = side == 0 ? c.colorA : c.colorB;
            const float *pos = side == 0 ? c.posA : c.posB;
            float L[3], v[3];
            // The factors depend on where the sample lies in its picture. They multiply the pixel
            // values before PixelToRadiance converts them in place; the other order would scale
            // radiance instead.
            t.LightningFactors(pos[0], pos[1], side == 0 ? c.radius2A : c.radius2B, L[0], L[1], L[2]);
            for (int k = 0; k < 3; ++k)
                v[k] = colour[k] * L[k];
            t.PixelToRadiance(v[0], v[1], v[2]);
            lum[side] = 0.2125f * v[0] + 0.7154f * v[1] + 0.0721f * v[2];
        }
        sum += std::fabs(double(lum[0] - lum[1]));
    }
    return constraints.isEmpty() ? 0.0 : sum / constraints.size();
}

TEST_F(ColorRealRun, StreetPairLuminanceStepShrinks)
{
    VOX_SHARED_OR_SKIP(a, "graf-leuven/leuvenA.jpg");
    VOX_SHARED_OR_SKIP(b, "graf-leuven/leuvenB.jpg");
    std::unique_ptr<PanoDef> def = detectAndOptimise({a, b});
    ASSERT_TRUE(def);
    ASSERT_EQ(def->cameras.size(), 2);
    // Set before the first measurement, so that both steps are taken with the same transform type.
    for (ColorTrf &t : def->colorTrfs)
        t.SetType(2 + 4 + 8);
    QVector<ColorConstraint> constraints = ComputeColorConstraints(*def, nullptr);
    // With no records luminanceStep returns 0 both times, and the comparison below would say
    // nothing about the colours.
    ASSERT_GT(constraints.size(), 4);
    const double before = luminanceStep(*def, constraints);
    const float rms = EqualizePanoramaColors(*def);
    const double after = luminanceStep(*def, constraints);
    std::cout << "    " << constraints.size() << " records, luminance step " << before << " -> " << after
              << ", colour rms " << rms << ", exposure ratio " << def->colorTrfs[1].dT / def->colorTrfs[0].dT << "\n";
    EXPECT_LT(after, before);
    EXPECT_GT(rms, 0.0f);
}

} // namespace
