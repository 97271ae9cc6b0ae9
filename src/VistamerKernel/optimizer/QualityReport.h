#pragma once
// The command links of the stitching-quality report.
#include <QString>

namespace QualityReport {

// Reads "<opencontrolpointeditor_A_B>" (1-based picture numbers, plain
// decimal digits only) into 0-based pictures a and b; false for any other
// text or a number outside 1..pictureCount.
bool ParseControlPointEditorLink(const QString &link, int pictureCount, int &a, int &b);

} // namespace QualityReport
