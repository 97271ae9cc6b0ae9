#pragma once
// Shared helpers of the view widgets' tests: screenshots under the build
// folder, a settings store in a temporary file, the "UI:" pictures.
#include "Vistamer2/views/ViewSettings.h"
#include "ZTools/ZSettingsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace ViewsTest {

// Saves the widget's picture as screenshots/<name>.png in the build folder
// (the test program lies in its bin/ folder).
inline void screenshot(QWidget *widget, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/%1.png").arg(name);
    EXPECT_TRUE(widget->grab().save(path, "PNG")) << path.toStdString();
}

inline void useBuiltInPictures()
{
    if (QDir::searchPaths(QStringLiteral("UI")).isEmpty())
        QDir::setSearchPaths(QStringLiteral("UI"), {QStringLiteral(":/UI")});
}

// A fresh settings store made current for the lifetime of this object.
class TempSettings
{
public:
    TempSettings() : store(std::make_unique<ZSettingsManager>(dir.filePath(QStringLiteral("s.ini"))))
    {
        setViewSettings(store.get());
    }
    ~TempSettings() { setViewSettings(nullptr); }
    QTemporaryDir dir;
    std::unique_ptr<ZSettingsManager> store;
};

} // namespace ViewsTest
