/*
 * Reads the camera table and answers sensor scale queries from it. Load and ParseLine both judge a
 * line through cameraRow, so they accept the same rows, and GetSensorScale triggers the loading
 * itself.
 */
#include "ZImage/picture/CameraProperties.h"
#include "ZImage/picture/TableFile.h"

#include "ZTools/ZNumber.h"

#include <optional>

CameraProperties &CameraProperties::instance()
{
    static CameraProperties table;
    return table;
}

static bool cameraRow(const QStringList &parts, CameraProperties::CameraProperty &row)
{
    if (parts.size() != 3)
        return false;
    const std::optional<float> scale = ZNumber::toFloat(parts[2]);
    if (!scale)
        return false;
    // Written only after every check, so a rejected line leaves the caller's row untouched.
    row.brand = parts[0];
    row.model = parts[1];
    row.sensorScale = *scale;
    return true;
}

bool CameraProperties::ParseLine(const QString &line, CameraProperty &row)
{
    return cameraRow(ZImageSplitTableLine(line), row);
}

void CameraProperties::Load(const QString &fileName)
{
    static const int metaTypeId = qRegisterMetaType<CameraProperty>("CameraProperties::CameraProperty");
    Q_UNUSED(metaTypeId);
    ZImageLoadTableOnce(loaded, mutex, fileName, [this](const QStringList &parts) {
        CameraProperty row;
        if (cameraRow(parts, row))
            rows.append(row);
    });
}

float CameraProperties::GetSensorScale(const QString &maker, const QString &model)
{
    Load();
    // Table order decides: a model text "X1" placed above "X10" also catches the latter. An empty
    // brand matches any maker.
    for (const CameraProperty &row : rows) {
        if (maker.contains(row.brand, Qt::CaseInsensitive) && model.contains(row.model, Qt::CaseInsensitive))
            return row.sensorScale;
    }
    return -1.0f;
}
