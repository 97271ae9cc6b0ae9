// The file and folder dialogs start in a folder that is there: the place
// last used while it exists, else the desktop, pictures or home folder; a
// project never saved is offered in the last project's folder, never in the
// program's working folder.
#include "Vistamer2/groups/UIFolderBrowser.h"
#include "Vistamer2/views/FileDialogs.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "Zui/Zui.h"
#include "Zui/ZuiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A home without desktop or pictures folder, as on a bare X session.
struct DefaultFolders : ::testing::Test
{
    void SetUp() override
    {
        oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        settings = std::make_unique<SettingsManager>(home.filePath(QStringLiteral("settings.ini")));
        setAppSettings(settings.get());
    }
    void TearDown() override
    {
        setAppSettings(nullptr);
        settings.reset();
        ZuiExit();
        kernelExit();
        qputenv("HOME", oldHome);
    }
    // Runs `ask`, answering its file dialog with Cancel; where it started.
    struct Start
    {
        QString folder, name;
    };
    template <class Ask> Start started(Ask ask)
    {
        Start s;
        QTimer::singleShot(50, [&] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            s.folder = d->directory().absolutePath();
            if (auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                s.name = edit->text();
            ZuiTest::screenshot(d, QStringLiteral("default_folder_") + d->windowTitle().replace(' ', '_'));
            d->reject();
        });
        ask();
        return s;
    }
    QTemporaryDir home;
    QByteArray oldHome;
    std::unique_ptr<SettingsManager> settings;
};

} // namespace

TEST_F(DefaultFolders, SaveDialogsStartInAnExistingFolderWithoutAFolderForName)
{
    // Fresh settings: the defaults are folders that exist.
    EXPECT_EQ(settings->workspaceFFilename, home.path());
    EXPECT_EQ(settings->appFFilename, home.path());
    EXPECT_EQ(settings->browseFolderName, home.path());
    EXPECT_EQ(settings->render_lastFolder, home.path());
    QWidget parent;
    Start s = started([&] { FileDialogs::GetSaveWorkspaceFileName(QString(), &parent); });
    EXPECT_EQ(s.folder, home.path());
    EXPECT_EQ(s.name, QString());
    // A desktop remembered from another session, gone since.
    settings->workspaceFFilename = home.filePath(QStringLiteral("Desktop"));
    s = started([&] { FileDialogs::GetSaveWorkspaceFileName(QString(), &parent); });
    EXPECT_EQ(s.folder, home.path());
    EXPECT_EQ(s.name, QString());

    // A project never saved proposes its bare name in the last project's folder.
    const QString projects = home.filePath(QStringLiteral("projects"));
    ASSERT_TRUE(QDir().mkpath(projects));
    settings->appFFilename = projects + QStringLiteral("/last.pano");
    s = started([&] { FileDialogs::GetSaveProjectFileName(QStringLiteral("Panorama 3.pano"), &parent); });
    EXPECT_EQ(s.folder, projects);
    EXPECT_EQ(s.name, QStringLiteral("Panorama 3.pano"));
    settings->appFFilename.clear();
    s = started([&] { FileDialogs::GetSaveProjectFileName(QStringLiteral("Panorama 3.pano"), &parent); });
    EXPECT_EQ(s.folder, home.path());
}

TEST_F(DefaultFolders, BrowseFolderOffersAnExistingFolder)
{
    settings->browseFolderName = home.filePath(QStringLiteral("Desktop"));
    UIFolderBrowser page;
    EXPECT_EQ(page.folder(), home.path());
    const QString kept = home.filePath(QStringLiteral("shots"));
    ASSERT_TRUE(QDir().mkpath(kept));
    settings->browseFolderName = kept;
    UIFolderBrowser again;
    EXPECT_EQ(again.folder(), kept);
    ZuiTest::screenshot(&again, QStringLiteral("UIFolderBrowser_remembered"));
}
