#pragma once
// Pieces shared by the definition's texts, names and exports: the crop as
// angles and the base of a file name.
#include "VistamerKernel/panodef/PanoDef.h"

#include <QString>

namespace PanoDefText {

// The crop as longitude and latitude limits (radians); valid only when the
// projection has an angular extent.
struct AngularCrop
{
    bool valid = false;
    double thetaMin = 0.0, thetaMax = 0.0, phiMin = 0.0, phiMax = 0.0;
};
AngularCrop angularCrop(const PanoDef &def);

// A decimal with two digits after the point, C locale.
QString fixed2(double value);

// The text up to, not including, its last "."; the whole text without one.
QString baseOf(const QString &text);

} // namespace PanoDefText
