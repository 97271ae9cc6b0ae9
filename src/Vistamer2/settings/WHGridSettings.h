#pragma once
// The editor's grid overlay: spacing, subdivisions, pen styles and colours of
// the major and minor lines. Plain values, copied member by member; shared by
// the grid layer and the editor preview page.
#include <QColor>

class WHGridSettings
{
public:
    WHGridSettings() = default;

    int pixelGrid = 1000;                      // major spacing in output pixels
    int styleGrid = 1;                         // pen style: 0 none, 1 solid, 2 dash, 3 dot, 4 dash-dot, 5 dash-dot-dot
    QColor colorGrid = QColor(160, 160, 160, 144);
    int subGrid = 4;                           // minor lines between two major lines, 0 none
    int styleSubGrid = 1;                      // pen style of minor lines, numbered as styleGrid
    QColor colorSubGrid = QColor(80, 80, 80, 80);
    int unit = 0;                              // 0 spacing in output pixels, 1 in degrees
    float degreeGrid = 15.0f;                  // major spacing in degrees
};
