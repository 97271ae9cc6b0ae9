// Saving from the editor window: save and save as with their one question,
// failures reported with the modified mark kept, the Panorama Tools exports
// read back, merging with an unreadable project, and templates.
#include "EditorFixture.h"
#include "Vistamer2/editor/EditorFileDialogs.h"
#include "Vistamer2/editor/UISaveAsTemplate.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/PanoToolsReader.h"
#include "Zui/ZuiTestSupport.h"
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "common/FileSizeLimit.h"

#include <QComboBox>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace {

struct EditorSaveTest : VoxTest::EditorSavesAnswered
{
    void SetUp() override
    {
        EditorSavesAnswered::SetUp();
        EditorFileDialogs::current().exportPanotoolsFileName = [this](QWidget *) { return answer; };
        EditorFileDialogs::current().exportPapywizardFileName = [this](QWidget *) { return answer; };
    }
    int pictureCount()
    {
        PanoLocker lock(pano.get());
        return pano->definition->images.size();
    }
};

TEST_F(EditorSaveTest, SaveAsksOnceForANeverSavedProject)
{
    open();
    answer = dir.filePath(QStringLiteral("Lake.pano"));
    editor->OnSave();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(QFile::exists(answer));
    EXPECT_FALSE(dirty());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Lake.pano"));
    QFile::remove(answer);
    {
        PanoLocker lock(pano.get());
        pano->definition->dirty = true;
    }
    editor->OnSave();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QFile::exists(answer));
    answer.clear(); // cancelled: nothing happens
    editor->OnSaveAs();
    EXPECT_EQ(asked, 2);
}

// A panorama generated from a grid of pictures has no file of its own: the
// editor's Save asks for one, and nothing lands in the working folder.
TEST_F(EditorSaveTest, SaveAsksForANameForAGeneratedPanorama)
{
    open(QStringLiteral("Generated"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    answer.clear(); // the question cancelled
    actionNamed(QStringLiteral("&Save"))->trigger();
    QDir::setCurrent(before);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.pano")}, QDir::Files).isEmpty());
    EXPECT_TRUE(dirty());
}

TEST_F(EditorSaveTest, FailedSaveAndExportAreReportedAndKeepTheModifiedMark)
{
    open(dir.filePath(QStringLiteral("Lake.pano")));
    {
        PanoLocker lock(pano.get());
        pano->definition->dirty = true;
    }
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    answer = dir.filePath(QStringLiteral("file/Lake.pano")); // a folder that cannot be made
    const std::vector<std::function<void()>> commands = {
        [this] { editor->OnSaveAs(); }, [this] { editor->OnPTSaveAs(); }, [this] { editor->OnSaveAsPapywizard(); }};
    for (const auto &command : commands) {
        ZuiTest::MessageBoxAnswer box(QMessageBox::Ok);
        command();
        EXPECT_EQ(box.asked, 1);
        EXPECT_EQ(box.title, QStringLiteral("Error"));
        EXPECT_FALSE(box.text.isEmpty());
    }
    EXPECT_TRUE(dirty());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Lake.pano*"));
}

// A save that fails in the editor is told in front of the editor: every box
// it raises, the controller's error too (which reaches the main window's
// error box, as the application wires it), belongs to the editor, so the
// main window does not jump above it.
TEST_F(EditorSaveTest, BoxesOfAFailedSaveBelongToTheEditor)
{
    VistamerQT window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    open(dir.filePath(QStringLiteral("Lake.pano")));
    pano->connectError(&window, SLOT(OnMessageError(QString)));
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    answer = dir.filePath(QStringLiteral("file/Lake.pano")); // a folder that cannot be made
    QStringList owners;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QWidget *owner = box->parentWidget();
        owners << (owner == editor ? QStringLiteral("editor")
                   : owner == &window ? QStringLiteral("main window")
                                      : QStringLiteral("other"));
        ZuiTest::screenshot(box, QStringLiteral("editor_save_error_box_%1").arg(owners.size()));
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    editor->OnSaveAs();
    ASSERT_FALSE(owners.isEmpty());
    for (const QString &owner : owners)
        EXPECT_EQ(owner, QStringLiteral("editor")) << qPrintable(owners.join(QStringLiteral(", ")));
}

TEST_F(EditorSaveTest, AFullDiskIsReportedAndKeepsTheOldProjectAndTheMark)
{
    const QString project = dir.filePath(QStringLiteral("Lake.pano"));
    open(project);
    editor->OnSave();
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray old = file.readAll();
    file.close();
    ASSERT_FALSE(old.isEmpty());
    {
        PanoLocker lock(pano.get());
        pano->definition->dirty = true;
    }
    ZuiTest::MessageBoxAnswer box(QMessageBox::Ok);
    {
        VoxTest::FileSizeLimit full(512);
        ASSERT_TRUE(full.ok());
        editor->OnSave();
    }
    EXPECT_EQ(box.asked, 1);
    EXPECT_EQ(box.text, "Could not write the file " + project + ": " + QString::fromLocal8Bit(std::strerror(EFBIG)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old);
    EXPECT_TRUE(dirty());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Lake.pano*"));
}

TEST_F(EditorSaveTest, PanoramaToolsExportsByEndingAreReadBack)
{
    open();
    struct Case
    {
        const char *file;
        bool script; // a script the Panorama Tools reader reads
    };
    // The ending is compared as written: "b.PTP" and "e.PTO" are PTGui projects.
    for (const Case &c : {Case{"a.ptp", true}, Case{"b.PTP", false}, Case{"c.pto", true}, Case{"d.pts", false},
                          Case{"e.PTO", false}}) {
        answer = dir.filePath(QString::fromLatin1(c.file));
        editor->OnPTSaveAs();
        ASSERT_TRUE(QFile::exists(answer)) << c.file;
        QFile f(answer);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (c.script) {
            PanoToolsReader reader;
            ASSERT_TRUE(reader.Read(answer)) << c.file << " " << reader.lastError().toStdString();
            EXPECT_EQ(reader.images.size(), 3) << c.file;
        } else {
            EXPECT_TRUE(bytes.startsWith("# ptGui project file")) << c.file;
        }
    }
}

TEST_F(EditorSaveTest, MergeTakesTheReadableProjectsAndFreesThem)
{
    std::unique_ptr<PanoDef> other(VoxTest::makeDefinition(dir, QString(), 2, QStringLiteral("q")));
    const QString good = dir.filePath(QStringLiteral("other.pano"));
    ASSERT_TRUE(other->SaveProject(good));
    const QString bad = dir.filePath(QStringLiteral("bad.pano"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a project");
    f.close();
    EditorFileDialogs::current().openProjectFileNames = [&](QWidget *) { return QStringList{bad, good}; };
    open();
    ZuiTest::MessageBoxAnswer box(QMessageBox::Ok); // the unreadable one is reported
    editor->OnMergePanoramas();
    EXPECT_EQ(pictureCount(), 5);
    EXPECT_EQ(box.asked, 1);
    EXPECT_TRUE(box.text.contains(bad)) << box.text.toStdString();
}

TEST_F(EditorSaveTest, TemplatesAreWrittenOnlyInsideTheTemplatesFolder)
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(UISaveAsTemplate::TemplatesFolder()).removeRecursively();
    open(dir.filePath(QStringLiteral("Lake.pano")));
    {
        PanoLocker lock(pano.get());
        pano->definition->dirty = true;
    }
    struct Case
    {
        const char *name;
        const char *file; // nullptr: refused
    };
    const QString folder = UISaveAsTemplate::TemplatesFolder();
    PanoDatas globalDefaults;
    PanoDatas *keptDefaults = defaultPanoDatas;
    defaultPanoDatas = &globalDefaults;
    const QString lastFolder = globalDefaults.project_lastFolder;
    for (const Case &c :
         {Case{"Studio", "Studio.pano"}, Case{"Studio.pano", "Studio.pano"}, Case{"Studio.PANO", "Studio.PANO.pano"},
          Case{"../x", nullptr}, Case{"", nullptr}, Case{"a/b", nullptr}}) {
        QDir(folder).removeRecursively();
        UISaveAsTemplate dialog(pano.get(), editor);
        dialog.findChild<QComboBox *>(QStringLiteral("m_cbTemplateName"))->setEditText(QString::fromLatin1(c.name));
        ZuiTest::MessageBoxAnswer box(QMessageBox::Ok);
        dialog.OnOK();
        if (c.file) {
            EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + QString::fromLatin1(c.file))) << c.name;
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(box.asked, 0);
        } else {
            EXPECT_EQ(box.asked, 1) << c.name;
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            EXPECT_TRUE(QDir(folder).isEmpty() || !QDir(folder).exists()) << c.name;
            EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/../x.pano")));
        }
    }
    // The panorama keeps its own project, its modified mark and so its close
    // question; the last project folder stays the user's.
    EXPECT_TRUE(dirty());
    EXPECT_EQ(globalDefaults.project_lastFolder, lastFolder);
    defaultPanoDatas = keptDefaults;
    {
        PanoLocker lock(pano.get());
        EXPECT_EQ(pano->definition->projectFile, dir.filePath(QStringLiteral("Lake.pano")));
    }
    // A card whose panorama is gone: nothing written, the dialog closes.
    {
        UISaveAsTemplate orphan(nullptr, nullptr);
        orphan.m_cbTemplateName->setEditText(QStringLiteral("Orphan"));
        orphan.OnOK();
        EXPECT_EQ(orphan.result(), QDialog::Rejected);
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Orphan.pano")));
    }
    // A link in the templates folder is never written through: the file it
    // names, outside the folder, keeps its bytes.
    {
        QDir().mkpath(folder);
        const QString outside = dir.filePath(QStringLiteral("outside.txt"));
        QFile target(outside);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("keep me");
        target.close();
        ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/Link.pano")));
        UISaveAsTemplate dialog(pano.get(), editor);
        dialog.findChild<QComboBox *>(QStringLiteral("m_cbTemplateName"))->setEditText(QStringLiteral("Link"));
        ZuiTest::MessageBoxAnswer box(QMessageBox::Ok);
        dialog.OnOK();
        EXPECT_EQ(box.asked, 1);
        EXPECT_EQ(box.text, QStringLiteral("The template file %1 is a link: it is not written through.")
                                .arg(folder + QStringLiteral("/Link.pano")));
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_TRUE(target.open(QIODevice::ReadOnly));
        EXPECT_EQ(target.readAll(), QByteArray("keep me"));
        ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/Link.pano")));
    }
    // A template just saved is listed by the next dialog, from the
    // "Templates" search path whatever the working folder.
    const QStringList searchPath = QDir::searchPaths(QStringLiteral("Templates"));
    QDir::setSearchPaths(QStringLiteral("Templates"), {folder});
    {
        UISaveAsTemplate dialog(pano.get(), nullptr);
        dialog.m_cbTemplateName->setEditText(QStringLiteral("Studio"));
        dialog.OnOK();
    }
    UISaveAsTemplate listed(pano.get(), nullptr);
    ASSERT_EQ(listed.m_cbTemplateName->count(), 1);
    EXPECT_EQ(listed.m_cbTemplateName->itemText(0), QStringLiteral("Studio"));
    EXPECT_EQ(listed.m_cbTemplateName->currentText(), QStringLiteral("Studio"));
    QDir::setSearchPaths(QStringLiteral("Templates"), searchPath);
    ZuiTest::screenshot(&listed, QStringLiteral("editor_save_as_template"));
    QDir(folder).removeRecursively();
    QStandardPaths::setTestModeEnabled(false);
}

} // namespace
