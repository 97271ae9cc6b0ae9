#pragma once
// The solver parameter vector: one entry per free value of a bundle solve,
// in solver units (conditioned), with its kind, its scope and whether the
// solver holds it. Kinds: 0 yaw, 1 pitch, 2 roll, 3 focal value, 4..6 k1..k3,
// 7, 8 centre offsets, 9 + 3r + c homography element (r, c).
#include <QString>
#include <QVector>
#include <cstdint>

class Camera;
class OptimizationGroups;
struct GroupProperties;

struct SolverParameter
{
    double value = 0.0;
    int32_t kind = 0;
    int32_t scope = 0; // 0 image, 1 group, 2 global
    int32_t index = 0; // picture (scope 0), group (scope 1), -1 (scope 2)
    bool fixed = false;
};

using ParameterVector = QVector<SolverParameter>;

namespace SolverParameters {

// Conditioning of the focal value by lens type (0 rectilinear, 1 fisheye).
double FocalScale(int lens);
// Conditioning of the centre offsets (single-precision 0.1 widened).
double OffsetScale();
double ClampFocal(double value, int lens);
double ClampDistortion(double value, int lens);
double ClampHomographyDiagonal(double value);
double ClampHomographyOffDiagonal(double value);
// Field of view used by the FOV-relative rotation entries.
double FieldOfView(const Camera &camera);

QString ParameterText(const SolverParameter &entry, bool withValue);
QString DumpParameters(const ParameterVector &vector);
void AddScopeParameters(const OptimizationGroups &groups, ParameterVector &vector, int scope, const Camera &camera,
                        const GroupProperties &properties, int index, bool fixed, bool fovRelative);
void FixGaugeRotation(ParameterVector &vector);

} // namespace SolverParameters
