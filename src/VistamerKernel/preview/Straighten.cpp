// Straightening of the preview's definition from lines the user drew over
// the preview: vertical lines in every projection, and horizontal lines too
// in the planar one.
#include "VistamerKernel/preview/Straighten.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/Autoleveling.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"

#include <cmath>

namespace {

// Angle of a drawn line in the frame where vertical lines read 0: both
// endpoints with their coordinates swapped and the new second negated.
double uprightLineAngle(const PanoDef &def, const float *line)
{
    return def.GetLineAngle(double(line[1]), -double(line[0]), double(line[3]), -double(line[2]));
}

// Adds four floats per line, longitude then latitude of the first endpoint and then of the second,
// so line k starts at index 4 * k. DifLevelHorizontalError reads the arrays with that stride.
void appendEndpoints(const PanoDef &def, const float *line, QVector<float> &angles)
{
    for (int k = 0; k < 2; ++k) {
        double theta = 0, phi = 0;
        def.ProjectionMap(double(line[2 * k]), double(line[2 * k + 1]), theta, phi);
        angles.append(float(theta));
        angles.append(float(phi));
    }
}

// The direction becomes a rotation without roll, is multiplied by the correction on the right and
// is split into angles again; the roll that comes out is dropped because a point has none.
void yawPitchOf(double theta, double phi, const DenseMatrix &correction, double &yaw, double &pitch)
{
    double roll = 0;
    RotationToYawPitchRoll(RotationFromYawPitchRoll(theta, phi, 0.0) * correction, yaw, pitch, roll);
}

} // namespace

LineData MakeLineData(PanoDef &definition, const QVector<float> &vertical, const QVector<float> &horizontal)
{
    LineData data;
    data.definition = &definition;
    const int nv = vertical.size() / 4, nh = horizontal.size() / 4;
    // Without this return the loop below would never end, since a pass over two empty lists leaves
    // converted at 0.
    if (nv + nh == 0)
        return data;
    int converted = 0;
    while (converted < 3) {
        for (int k = 0; k < nv; ++k, ++converted)
            appendEndpoints(definition, vertical.constData() + 4 * k, data.verticalAngles);
        for (int k = 0; k < nh; ++k, ++converted)
            appendEndpoints(definition, horizontal.constData() + 4 * k, data.horizontalAngles);
    }
    // These counts include the repeats: one vertical line and no horizontal one gives 12 floats
    // and a verticalCount of 3.
    data.verticalCount = data.verticalAngles.size() / 4;
    data.horizontalCount = data.horizontalAngles.size() / 4;
    return data;
}

// Writes one residual per converted line, the vertical ones first, so residuals needs room for
// verticalCount + horizontalCount values. The yaw p0 is left out of the correction and enters only
// the horizontal term; with vertical lines alone it changes no residual.
bool DifLevelHorizontalError::operator()(double const *const *parameters, double *residuals) const
{
    const double p0 = parameters[0][0];
    const DenseMatrix correction = RotationFromYawPitchRoll(0.0, parameters[0][1], parameters[0][2]);
    for (int k = 0; k < data->verticalCount; ++k) {
        const float *a = data->verticalAngles.constData() + 4 * k;
        double a1 = 0, a2 = 0, unused = 0;
        yawPitchOf(double(a[0]), double(a[1]), correction, a1, unused);
        yawPitchOf(double(a[2]), double(a[3]), correction, a2, unused);
        // The tangent of the yaw is the horizontal position on the image plane, which both ends of
        // an upright line share. Yaws of 0 and 45 degrees give |0 - 1| = 1.
        residuals[k] = double(float(std::fabs(std::tan(a1) - std::tan(a2))));
    }
    for (int k = 0; k < data->horizontalCount; ++k) {
        const float *a = data->horizontalAngles.constData() + 4 * k;
        double b1 = 0, c1 = 0, b2 = 0, c2 = 0;
        yawPitchOf(double(a[0]), double(a[1]), correction, b1, c1);
        yawPitchOf(double(a[2]), double(a[3]), correction, b2, c2);
        // tan(pitch) / cos(yaw) is the height on the image plane. With p0 = 0, a pitch of 45
        // degrees has height 1 at yaw 0 but 2 at yaw 60 degrees, so such a line leaves a residual
        // of 1.
        residuals[data->verticalCount + k] =
            double(float(std::fabs(std::tan(c1) / std::cos(b1 + p0) - std::tan(c2) / std::cos(b2 + p0))));
    }
    return true;
}

void CRenderPreview::ApplyVerticalLines(QVector<float> vertical, QVector<float> horizontal)
{
    // A definition without a projection object also takes the second branch, where the horizontal
    // lines are ignored.
    if (definition->projectionObject && definition->projectionObject->Type() == PROJECTION_PLANAR)
        StraightenPlanarLines(vertical, horizontal);
    else
        StraightenVerticals(vertical);
    vertical.clear();
    horizontal.clear();
}

void CRenderPreview::StraightenVerticals(const QVector<float> &vertical)
{
    PanoDef &def = *definition;
    const int m = vertical.size() / 4;
    float pitch = 0.0f, roll = 0.0f;
    // One line cannot fix both unknowns, so its angle is cancelled by roll alone and pitch stays
    // 0. From two lines on, both are solved for, with one residual per line.
    if (m == 1) {
        roll = -float(uprightLineAngle(def, vertical.constData()));
    } else if (m >= 2) {
        LevelingData data;
        data.count = m;
        data.definition = definition;
        for (int k = 0; k < m; ++k) {
            const float *line = vertical.constData() + 4 * k;
            const double g = uprightLineAngle(def, line);
            double theta = 0, phi = 0;
            // Each line is represented by the direction of its midpoint, with its upright angle g
            // as the roll of that rotation.
            def.ProjectionMap(double((line[0] + line[2]) * 0.5f), double((line[1] + line[3]) * 0.5f), theta, phi);
            data.rotations.push_back(RotationFromYawPitchRoll(theta, phi, g));
        }
        double p[2] = {0, 0};
        SolveLevelingProblem(DifLevelVerticalError(&data), 2, m, 0.4, p);
        pitch = float(p[0]);
        roll = float(p[1]);
    }
    // A line drawn outside the projection gives no angle: nothing is turned.
    const DenseMatrix turn = RotationFromYawPitchRoll(0.0, double(pitch), double(roll)).Transposed();
    // The transpose of a rotation is its inverse, so the definition is turned by the opposite of
    // the pitch and roll found. StraightenPlanarLines applies its solution without transposing.
    if (turn.IsFinite())
        def.ApplyRotation(turn);
}

void CRenderPreview::StraightenPlanarLines(const QVector<float> &vertical, const QVector<float> &horizontal)
{
    PanoDef &def = *definition;
    // The residuals measure positions on a flat image plane, so they hold for this projection
    // only.
    if (!def.projectionObject || def.projectionObject->Type() != PROJECTION_PLANAR)
        return;
    LineData data = MakeLineData(def, vertical, horizontal);
    const int count = data.verticalCount + data.horizontalCount;
    if (count == 0)
        return;
    // The search starts from no turn at all. The order yaw, pitch, roll must match the indices
    // that DifLevelHorizontalError reads.
    double p[3] = {0, 0, 0};
    SolveLevelingProblem(DifLevelHorizontalError(&data), 3, count, 0.4, p);
    const DenseMatrix turn = RotationFromYawPitchRoll(p[0], p[1], p[2]);
    if (turn.IsFinite())
        def.ApplyRotation(turn);
}
