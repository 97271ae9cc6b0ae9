#pragma once
// Stand-ins for the settings store: a writer that records every call in
// order, and a reader over a table of stored values.
#include "ZTools/KernelSettings.h"
#include "ZTools/QtPrint.h"

#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVariant>
#include <QVector>

struct RecordingWriter final : KernelSettingsWriter
{
    virtual ~RecordingWriter() = default;
    void setValue(const QString &key, const QVariant &value) override { calls.append(qMakePair(key, value)); }
    QStringList keys() const
    {
        QStringList k;
        for (const auto &c : calls)
            k << c.first;
        return k;
    }
    QVariant value(const QString &key) const
    {
        for (const auto &c : calls)
            if (c.first == key)
                return c.second;
        return {};
    }
    QVector<QPair<QString, QVariant>> calls;
};

// Answers stored values converted like the settings store does (a value that
// does not convert gives the default), and records which keys were asked.
struct MapReader : KernelSettingsReader
{
    bool value(const QString &key, bool d) const override
    {
        asked << key;
        return stored.contains(key) ? stored[key].toBool() : d;
    }
    int value(const QString &key, int d) const override
    {
        asked << key;
        bool ok = false;
        const int v = stored.value(key).toInt(&ok);
        return stored.contains(key) && ok ? v : d;
    }
    double value(const QString &key, double d) const override
    {
        asked << key;
        bool ok = false;
        const double v = stored.value(key).toDouble(&ok);
        return stored.contains(key) && ok ? v : d;
    }
    QString value(const QString &key, const QString &d) const override
    {
        asked << key;
        return stored.contains(key) ? stored[key].toString() : d;
    }
    QMap<QString, QVariant> stored;
    mutable QStringList asked;
};
