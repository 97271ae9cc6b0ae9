/*
 * Reads the lens table and answers which of its rows fit a camera maker and a lens key. Load fills
 * rows, brands and brandOf in step, and forEachMatch walks them for Find and GetLensType. Until
 * `loaded` is set, lookups find nothing instead of waiting, so Load has to come first.
 */
#include "ZImage/picture/LensIDProperties.h"
#include "ZImage/picture/TableFile.h"

#include "ZTools/ZNumber.h"

#include <QHash>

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
        // The range is tested before the cast because converting a double that int32_t cannot hold
        // is undefined. 1.9 becomes 1, -0.5 becomes 0, and an unreadable or huge number leaves the
        // 0 set above.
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
    QHash<QString, int> brandPlaces;
    ZImageLoadTableOnce(loaded, mutex, fileName, [this, &brandPlaces](const QStringList &parts) {
        LensIDProperty row;
        if (!lensRow(parts, row))
            return;
        auto place = brandPlaces.constFind(row.brand);
        if (place == brandPlaces.constEnd()) {
            place = brandPlaces.insert(row.brand, int(brands.size()));
            brands.append(row.brand);
        }
        // Appended together with its row, so that brandOf.at(i) belongs to rows.at(i). Rows of
        // brands A, B, A give brands {A, B} and brandOf {0, 1, 0}.
        brandOf.append(*place);
        rows.append(row);
    });
}

template <typename Match>
void LensIDProperties::forEachMatch(const QString &maker, const QString &lensId, Match match) const
{
    if (!loaded.load(std::memory_order_acquire))
        return;
    // For each brand: -1 not tested yet, 0 not in the maker, 1 in it.
    QVector<signed char> inMaker(brands.size(), -1);
    for (int i = 0; i < rows.size(); ++i) {
        signed char &brand = inMaker[brandOf.at(i)];
        if (brand < 0)
            brand = maker.contains(brands.at(brandOf.at(i)), Qt::CaseInsensitive) ? 1 : 0;
        // The table's key has to contain the asked one, not the reverse: asking for 12 also
        // matches a row keyed 112.
        if (brand == 1 && rows.at(i).lensId.contains(lensId, Qt::CaseInsensitive))
            match(rows.at(i));
    }
}

QList<LensIDProperties::LensIDProperty> LensIDProperties::Find(const QString &maker, const QString &lensId) const
{
    QList<LensIDProperty> found;
    forEachMatch(maker, lensId, [&found](const LensIDProperty &row) { found.append(row); });
    return found;
}

int LensIDProperties::GetLensType(const QString &maker, const QString &lensId) const
{
    int matches = 0, type = -1;
    forEachMatch(maker, lensId, [&](const LensIDProperty &row) {
        ++matches;
        type = row.lensType;
    });
    // Two matching rows give -1 even when their types agree; readInto then judges by the focal
    // length.
    return matches == 1 ? type : -1;
}

QStringList LensIDProperties::GetLensNames(const QString &maker, const QString &lensId) const
{
    QStringList names;
    for (const LensIDProperty &row : Find(maker, lensId))
        names.append(row.lensName);
    return names;
}
