#pragma once
// Shared helpers of the toolkit's widget tests: screenshots under the build
// folder, answering the message box a widget opens, a made-up machine.
#include "ZTools/ZSystemInfo.h"
#include "common/WholeTempPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

namespace ZuiTest {

// Saves the widget's picture as screenshots/<name>.png in the build folder.
inline void screenshot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(VOX_SCREENSHOT_DIR));
    const QString path = QStringLiteral(VOX_SCREENSHOT_DIR "/%1.png").arg(name);
    EXPECT_TRUE(widget->grab().save(path, "PNG")) << path.toStdString();
}

// Answers each message box that opens with `button`, noting the last one's
// text, title, icon and size; with a screenshot name, its picture is saved
// first.
class MessageBoxAnswer : public QObject
{
public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton button, QString screenshotName = QString())
        : m_button(button), m_screenshot(std::move(screenshotName))
    {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswer::poll);
        m_timer.start(10);
    }
    int asked = 0;
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QSize size;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        ++asked;
        text = VoxTest::wholeTempPaths(box->text());
        title = box->windowTitle();
        icon = box->icon();
        size = box->frameGeometry().size();
        if (!m_screenshot.isEmpty())
            screenshot(box, m_screenshot);
        box->button(m_button)->click();
    }
    QMessageBox::StandardButton m_button;
    QString m_screenshot;
    QTimer m_timer;
};

// A machine of `cores` cores with `threads` threads each, made current for
// the lifetime of this object (the real machine comes back afterwards).
class FakeMachine
{
public:
    FakeMachine(int cores, int threads)
    {
        ZSystemInfo::Sources s;
        s.cpuSysfs = m_dir.path();
        QSet<int> cpus;
        for (int c = 0; c < cores; ++c)
            for (int t = 0; t < threads; ++t) {
                const int cpu = c * threads + t;
                cpus.insert(cpu);
                write(QStringLiteral("cpu%1/topology/physical_package_id").arg(cpu), "0");
                write(QStringLiteral("cpu%1/topology/core_id").arg(cpu), QByteArray::number(c));
            }
        s.affinity = [cpus] { return cpus; };
        ZSystemInfo::release();
        ZSystemInfo::instance(new ZSystemInfo(s));
    }
    ~FakeMachine() { ZSystemInfo::release(); }

private:
    void write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes + '\n');
    }
    QTemporaryDir m_dir;
};

// Stands for the system browser: notes every address handed to the desktop,
// whatever its scheme, so that an address that should not open shows here.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    OpenedUrls()
    {
        for (const char *scheme : {"http", "https", "file", "ftp", "mailto", "smb"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedUrls() override
    {
        for (const char *scheme : {"http", "https", "file", "ftp", "mailto", "smb"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QStringList urls;

public slots:
    void open(const QUrl &url) { urls.append(url.toString()); }
};

} // namespace ZuiTest
