#include "ZImage/picture/LensIDProperties.h"
#include "ZImage/picture/TableFile.h"

#include "ZTools/ZNumber.h"

#include <cmath>

LensIDProperties &LensIDProperties::instance()
{
    static LensIDProperties table;
    return table;
}

static bool lensRow(const QStringList &parts, LensIDProperties::LensIDProperty &row)
{
    if (parts.size() != 3 && parts.size() != 4)
        return false;
    row.lensId = parts[0];
    row.brand = parts[1];
    row.lensName = parts[2];
    row.lensType = 0;
    if (parts.size() == 4) {
        const std::optional<double> type = ZNumber::toDouble(parts[3]);
        if (type && std::isfinite(*type) && std::fabs(*type) < 2147483647.0)
            row.lensType = static_cast<int32_t>(std::trunc(*type));
    }
    return true;
}

bool LensIDProperties::ParseLine(const QString &line, LensIDProperty &row)
{
    return lensRow(ZImageSplitTableLine(line), row);
}

void LensIDProperties::Load(const QString &fileName)
{
    ZImageLoadTableOnce(loaded, mutex, fileName, [this](const QStringList &parts) {
        LensIDProperty row;
        if (lensRow(parts, row))
            rows.append(row);
    });
}

QList<LensIDProperties::LensIDProperty> LensIDProperties::Find(const QString &maker, const QString &lensId) const
{
    QList<LensIDProperty> found;
    if (!loaded.load(std::memory_order_acquire))
        return found;
    for (const LensIDProperty &row : rows) {
        if (maker.contains(row.brand, Qt::CaseInsensitive) && row.lensId.contains(lensId, Qt::CaseInsensitive))
            found.append(row);
    }
    return found;
}

int LensIDProperties::GetLensType(const QString &maker, const QString &lensId) const
{
    const QList<LensIDProperty> found = Find(maker, lensId);
    return found.size() == 1 ? found.first().lensType : -1;
}

QStringList LensIDProperties::GetLensNames(const QString &maker, const QString &lensId) const
{
    QStringList names;
    for (const LensIDProperty &row : Find(maker, lensId))
        names.append(row.lensName);
    return names;
}
