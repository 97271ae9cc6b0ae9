#pragma once
// Shared helpers of the settings-page tests: screenshots under the build
// folder, the global records made for one test, answering message boxes.
#include "VistamerKernel/kernel/KernelParameters.h"
#include "common/WholeTempPaths.h"
#include "VistamerKernel/panodef/PanoDatas.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace SettingsTest {

// Saves the widget's picture as screenshots/<name>.png in the build folder
// (the programs sit in its bin/).
inline void screenshot(QWidget *widget, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/%1.png").arg(name);
    EXPECT_TRUE(widget->grab().save(path, "PNG")) << path.toStdString();
}

// The global panorama defaults and kernel parameters for one test.
class GlobalRecords
{
public:
    GlobalRecords() : m_pano(defaultPanoDatas), m_kernel(kernelParameters)
    {
        defaultPanoDatas = &pano;
        kernelParameters = &kernel;
    }
    ~GlobalRecords()
    {
        defaultPanoDatas = m_pano;
        kernelParameters = m_kernel;
    }
    GlobalRecords(const GlobalRecords &) = delete;
    GlobalRecords &operator=(const GlobalRecords &) = delete;

    PanoDatas pano;
    KernelParameters kernel;

private:
    PanoDatas *m_pano;
    KernelParameters *m_kernel;
};

// Answers every message box that opens while it lives with OK, noting the
// texts in order.
class MessageBoxAnswer : public QObject
{
public:
    MessageBoxAnswer()
    {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswer::poll);
        m_timer.start(10);
    }
    QStringList texts, titles;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts << VoxTest::wholeTempPaths(box->text());
        titles << box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    }
    QTimer m_timer;
};

} // namespace SettingsTest
