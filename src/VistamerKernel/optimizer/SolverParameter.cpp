/*
 * Turns camera values into scaled entries of the solver vector, and supplies the limits and the
 * text for such values. AddScopeParameters appends the entries of one scope per call, choosing
 * them by the scopes, switches and masks of the groups. FixGaugeRotation works on a vector that is
 * already filled, since it marks the first rotation entries it meets.
 */
#include "VistamerKernel/optimizer/SolverParameter.h"

#include "VistamerKernel/optimizer/OptimizationGroups.h"
#include "ZMath/Camera.h"
#include "ZMath/Rotation.h"

#include <cmath>

namespace SolverParameters {

namespace {
// A value that is not a number fails both comparisons and comes back unchanged.
double clampTo(double value, double low, double high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

// Indexed by kind, so the order must follow the kind numbers: H12 sits at 9 + 3 * 1 + 2 = 14.
const char *const kKindLabels[18] = {"Y",   "P",   "R",   "F",   "K1",  "K2",  "K3",  "OffsetX", "OffsetY",
                                     "H00", "H01", "H02", "H10", "H11", "H12", "H20", "H21",     "H22"};
} // namespace

double FocalScale(int lens)
{
    // The scale brings focal values of different units to similar sizes: a standard f of 5000
    // becomes about 1, a fisheye f of 3 becomes 30. Widening the float constant gives a slightly
    // different number from the double 0.0002.
    if (lens == LensModel_standard)
        return double(0.0002f);
    if (lens == LensModel_fisheye)
        return 10.0;
    return 1.0;
}

double OffsetScale() { return double(0.1f); }

double ClampFocal(double value, int lens)
{
    // A standard focal value has a lower limit only. The fisheye value is an angle in radians,
    // held between 60 and 300 degrees.
    if (lens == LensModel_standard)
        return value < 100.0 ? 100.0 : value;
    if (lens == LensModel_fisheye)
        return clampTo(value, M_PI / 3.0, 5.0 * M_PI / 3.0);
    return value;
}

double ClampDistortion(double value, int lens)
{
    if (lens == LensModel_standard)
        return clampTo(value, -double(0.35f), double(0.35f));
    if (lens == LensModel_fisheye)
        return clampTo(value, -double(0.9f), double(0.9f));
    return value;
}

double ClampHomographyDiagonal(double value) { return clampTo(value, 1.0 / 3.0, 3.0); }

double ClampHomographyOffDiagonal(double value) { return clampTo(value, -2.0, 2.0); }

double FieldOfView(const Camera &camera)
{
    // For a standard lens the angle follows from cx and f: cx = 1000 and f = 1000 give 2 *
    // atan(1), a right angle. For other lenses f is returned as the angle itself.
    if (camera.lens == LensModel_standard)
        return 2.0 * std::atan(camera.cx / camera.f);
    return camera.f;
}

QString ParameterText(const SolverParameter &entry, bool withValue)
{
    QString text;
    switch (entry.scope) {
    case 0: text = QStringLiteral("image[%1]").arg(entry.index); break;
    case 1: text = QStringLiteral("group[%1]").arg(entry.index); break;
    case 2: text = QStringLiteral("global"); break;
    case -1: text = QStringLiteral("no estimation"); break;
    default: break;
    }
    text += QLatin1Char('/');
    // The range test keeps an unknown kind from reading past the table; nothing then follows the
    // slash. Scope 1, index 2, kind 3 gives "group[2]/F".
    if (entry.kind >= 0 && entry.kind < 18)
        text += QLatin1String(kKindLabels[entry.kind]);
    if (withValue) {
        text += QStringLiteral(" (%1)").arg(entry.value, 0, 'g');
        if (entry.fixed)
            text += QStringLiteral(" FIXED");
    }
    return text;
}

QString DumpParameters(const ParameterVector &vector)
{
    QString text;
    for (int i = 0; i < vector.size(); ++i)
        text += QStringLiteral("      p[%1] = ").arg(i, 3, 10, QLatin1Char(' ')) + ParameterText(vector[i], true)
            + QStringLiteral("\n");
    return text;
}

void AddScopeParameters(const OptimizationGroups &groups, ParameterVector &vector, int scope, const Camera &camera,
                        const GroupProperties &properties, int index, bool fixed, bool fovRelative)
{
    const int n = groups.distortionTerms;
    const int mask = properties.parameterMask;
    // A coefficient needs both a high enough term count and its mask bit: n = 2 with mask 7 gives
    // k1 and k2 but not k3. With n = 0 the offsets drop out too.
    const bool k1 = n >= 1 && (mask & 1);
    const bool k2 = n >= 2 && (mask & 2);
    const bool k3 = n >= 3 && (mask & 4);
    const bool offsets = n >= 1 && (mask & 8);
    const bool focalBlocked = properties.focalFixed || !groups.focalAllowed;
    const bool homography = scope == groups.homographyScope && groups.homographyAllowed && camera.hasHomography;
    auto add = [&](int kind, double value) {
        SolverParameter p;
        p.value = value;
        p.kind = kind;
        p.scope = scope;
        p.index = index;
        p.fixed = fixed;
        vector.append(p);
    };
    if (scope == groups.focalScope && !focalBlocked)
        add(3, camera.f * FocalScale(camera.lens));
    if (scope == groups.rotationScope) {
        double yaw = 0.0, pitch = 0.0, roll = 0.0;
        RotationToYawPitchRoll(camera.rotation, yaw, pitch, roll);
        // Yaw and pitch are stored as fractions of the field of view, so 0.5 at a view of 1.25
        // becomes 0.4. Reading them back needs the same view; roll stays in plain radians.
        if (fovRelative) {
            const double fov = FieldOfView(camera);
            add(0, yaw / fov);
            add(1, pitch / fov);
        } else {
            add(0, yaw);
            add(1, pitch);
        }
        add(2, roll);
    }
    if (scope == groups.distortionScope) {
        if (k1)
            add(4, camera.k1);
        if (k2)
            add(5, camera.k2);
        if (k3)
            add(6, camera.k3);
    }
    if (scope == groups.offsetScope && offsets) {
        add(7, camera.offset_x * OffsetScale());
        add(8, camera.offset_y * OffsetScale());
    }
    // Only four of the nine elements become entries, and not in ascending kind order, so an entry
    // must be identified by its kind and not by its position.
    if (homography) {
        const DenseMatrix &h = camera.homography;
        add(15, h.Get(2, 0));
        add(16, h.Get(2, 1));
        add(9, h.Get(0, 0));
        add(13, h.Get(1, 1));
    }
}

// Turning all cameras together leaves their relative rotations unchanged, so one yaw, one pitch
// and one roll are held to pin the solution. Later entries keep their flags, and a vector without
// rotation entries is left as it is.
void FixGaugeRotation(ParameterVector &vector)
{
    bool found[3] = {false, false, false};
    for (SolverParameter &p : vector) {
        if (p.kind >= 0 && p.kind <= 2 && !found[p.kind]) {
            found[p.kind] = true;
            p.fixed = true;
        }
        if (found[0] && found[1] && found[2])
            break;
    }
}

} // namespace SolverParameters
