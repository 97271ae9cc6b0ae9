#pragma once
// LensIDProperties ("Data:lensid.txt"): the lens table, mapping the LensID key
// the metadata layer builds from a maker note, and the camera maker, to the
// lens's name and type (0 standard, 1 fisheye, 2 tilt-shift). One process-wide
// instance; the picture reader loads it, lookups never do.
//
// File format as the camera table's, with 3 or 4 parts per row
// "lensId;brand;lensName[;lensType]"; the type is a decimal number truncated
// toward zero, 0 when missing or unreadable.
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>

class LensIDProperties : public QObject
{
    Q_OBJECT
public:
    struct LensIDProperty
    {
        QString lensId;
        QString brand;
        QString lensName;
        int32_t lensType = 0;
    };

    LensIDProperties() = default;
    static LensIDProperties &instance();

    void Load() { Load(QStringLiteral("Data:lensid.txt")); }
    void Load(const QString &fileName);
    // Rows whose brand occurs in `maker` and whose key contains `lensId`
    // (case ignored), in table order. Does not load the table.
    QList<LensIDProperty> Find(const QString &maker, const QString &lensId) const;
    // The type of the single matching row; -1 for none or several.
    int GetLensType(const QString &maker, const QString &lensId) const;
    QStringList GetLensNames(const QString &maker, const QString &lensId) const;
    QStringList FindDescriptions(const QString &maker, const QString &lensId) const
    {
        return GetLensNames(maker, lensId);
    }
    const QList<LensIDProperty> &Rows() const { return rows; }

    static bool ParseLine(const QString &line, LensIDProperty &row);

private:
    // Calls `match` with each row Find returns, in table order.
    template <typename Match> void forEachMatch(const QString &maker, const QString &lensId, Match match) const;

    std::atomic<bool> loaded{false};
    QMutex mutex;
    QList<LensIDProperty> rows;
    // The distinct brands of the rows and each row's place among them: a
    // lookup tests the maker against each brand once, not once a row.
    QStringList brands;
    QVector<int> brandOf;
};
