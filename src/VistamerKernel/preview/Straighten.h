#pragma once
// Straightening of the planar projection from drawn lines: lines that must be
// vertical and lines that must be horizontal, each given by the longitude and
// latitude of its two endpoints, straightened by one turn R(yaw, pitch, roll)
// of the whole panorama.
#include <QVector>

class PanoDef;

struct LineData
{
    int verticalCount = 0;
    QVector<float> verticalAngles; // theta1, phi1, theta2, phi2 per line
    int horizontalCount = 0;
    QVector<float> horizontalAngles;
    PanoDef *definition = nullptr;
};

// The endpoints of the drawn lines (four preview-pixel floats per line,
// trailing floats ignored) as angles. The pass over both lists is repeated
// until at least three lines were converted, so that one line counts three
// times and two lines twice each; nothing is converted when both are empty.
LineData MakeLineData(PanoDef &definition, const QVector<float> &vertical, const QVector<float> &horizontal);

// Vertical lines: |tan a1 - tan a2| of the endpoints' yaws after the
// correction; horizontal lines: the difference of tan(pitch) / cos(yaw + p0)
// of the endpoints. Parameters (yaw p0, pitch p1, roll p2).
class DifLevelHorizontalError
{
public:
    explicit DifLevelHorizontalError(const LineData *d) : data(d) {}
    bool operator()(double const *const *parameters, double *residuals) const;

private:
    const LineData *data;
};
