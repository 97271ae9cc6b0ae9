#pragma once
// Where tests find their fixtures: files of this repository and the shared data
// folder of real photographs and peer project files beside the checkout.
#include <QString>
#include <QTemporaryDir>

namespace VoxTest {

inline QString sourceDir() { return QString::fromUtf8(VOX_SOURCE_DIR); }

// ../shared/data/<relative>, or an empty string when the shared folder is absent.
inline QString sharedData(const QString &relative)
{
    const QString path = QString::fromUtf8(VOX_SHARED_DIR) + QStringLiteral("/data/") + relative;
    return path;
}

} // namespace VoxTest
