#pragma once
// Whether our INI reader reads a settings file as QSettings does: the same
// keys, and for every key the value QSettings gives (which it looks up under
// the key with its slashes tidied: none doubled, none at either end), the
// same text or text list. Values in a typed "@..." form are QSettings' to
// decode and are left out of the comparison, their keys are not.
#include "ZTools/ZIniReader.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <algorithm>

namespace VoxTest {

// Whether a value of the reader is text QSettings would take as a typed form.
inline bool iniTyped(const QVariant &value)
{
    const QStringList items =
        value.type() == QVariant::StringList ? value.toStringList() : QStringList{value.toString()};
    return std::any_of(items.cbegin(), items.cend(), [](const QString &s) { return s.startsWith(QLatin1Char('@')); });
}

// Whether any line of `bytes` holds a value of a typed form, which QSettings
// decodes as it reads the file.
inline bool iniHoldsTyped(const QByteArray &bytes)
{
    const QVector<ZIniReader::Entry> entries = ZIniReader::entries(bytes);
    return std::any_of(entries.cbegin(), entries.cend(), [](const ZIniReader::Entry &e) {
        return iniTyped(e.isList ? QVariant(e.items) : QVariant(e.text));
    });
}

// Long texts are cut short in the messages.
inline QString iniClipped(const QString &text)
{
    return text.size() <= 200 ? text : text.left(200) + QStringLiteral("...");
}

inline QString iniShown(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("(none)");
    if (value.type() == QVariant::StringList)
        return iniClipped(QStringLiteral("[\"%1\"]").arg(value.toStringList().join(QStringLiteral("\", \""))));
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(value.typeName()), iniClipped(value.toString()));
}

// Writes `bytes` to a file of its own in `folder` (QSettings keeps what it
// read of a path, so each comparison reads a new one), reads it with both and
// returns what differs; empty when they agree.
inline QString iniDisagreement(const QByteArray &bytes, const QString &folder)
{
    static int serial = 0;
    const QString path = QDir(folder).filePath(QStringLiteral("agreement-%1.ini").arg(++serial));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QStringLiteral("cannot write ") + path;
    }
    const QMap<QString, QVariant> ours = ZIniReader::read(bytes);
    QString out;
    {
        QSettings qt(path, QSettings::IniFormat);
        QStringList theirKeys = qt.allKeys();
        theirKeys.sort();
        const QStringList ourKeys = ours.keys();
        if (theirKeys != ourKeys)
            out += QStringLiteral("keys: Qt [%1], ours [%2]\n")
                       .arg(iniClipped(theirKeys.join(QLatin1Char('|'))), iniClipped(ourKeys.join(QLatin1Char('|'))));
        for (const QString &key : theirKeys) {
            const QString tidy = key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
            if (tidy.isEmpty())
                continue; // QSettings is asked for no empty key
            const QVariant expected = ours.value(tidy);
            if (expected.isValid() && iniTyped(expected))
                continue;
            const QVariant theirs = qt.value(key);
            if (theirs.userType() != expected.userType() || theirs != expected)
                out += QStringLiteral("value of %1: Qt %2, ours %3\n")
                           .arg(iniClipped(key), iniShown(theirs), iniShown(expected));
        }
    }
    QFile::remove(path);
    return out;
}

} // namespace VoxTest
