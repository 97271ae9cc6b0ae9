#pragma once
// A store file holding the damaged typed value of the reports (a polygon of
// two thousand million points, which ended every reader), and the messages
// the stores beside the settings give while one lives.
#include "ZTools/ZSettingsManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace VoxTest {

constexpr char kDamagedValue[] = "@Variant(\\0\\0\\0\\[Gx87?\\x80\\0\\0)";

// Writes `bytes` at `path`, its folder made; false when it cannot.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The message of one file whose damaged `keys` were set aside.
inline QString setAsideMessage(const QString &path, const QString &keys)
{
    return QStringLiteral("The settings file\n%1\nheld values that cannot be read: %2.\nThese settings were reset "
                          "to their defaults; the file as it was is kept as\n%1.damaged")
        .arg(path, keys);
}

// The messages said about the stores beside the settings while it lives.
struct StoreNotices
{
    StoreNotices()
    {
        ZSettingsManager::setNoticeSink([this](const QString &text) { said << text; });
    }
    ~StoreNotices() { ZSettingsManager::setNoticeSink({}); }
    StoreNotices(const StoreNotices &) = delete;
    StoreNotices &operator=(const StoreNotices &) = delete;
    QStringList said;
};

} // namespace VoxTest
