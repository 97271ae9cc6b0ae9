// The locate-files dialog (rows, ticks, Ok only with every picture found,
// Change folder, typing a path) and the batch window asking it for a
// project whose pictures moved, until every picture is found.
#include "RenderUiFixture.h"
#include "../../VistamerKernel/render/RenderScene.h"

#include "Vistamer2/render/UIBatchRender.h"
#include "Vistamer2/render/UIPanoPath.h"
#include "Vistamer2/views/WProgressBar.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "Vistamer2/app/AppEnvironment.h"
#include "common/PictureContrast.h"
#include "common/SignalWait.h"
#include "Zui/Zui.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

namespace {

struct LocateFiles : VoxTest::RenderUiFixture
{
    QString picture(const QString &folder, const QString &name)
    {
        QDir().mkpath(folder);
        const QString path = folder + "/" + name;
        QImage img(8, 6, QImage::Format_RGB32);
        img.fill(Qt::gray);
        EXPECT_TRUE(img.save(path));
        return path;
    }
    static bool ticked(QTreeWidgetItem *item) { return item->data(0, Qt::UserRole).toBool(); }
};

} // namespace

TEST_F(LocateFiles, RowsTickOnlyExistingPicturesAndOkWaitsForAll)
{
    const QString oldFolder = dir.filePath("old");
    const QString newFolder = dir.filePath("new");
    QDir().mkpath(oldFolder);
    const QStringList missing{oldFolder + "/a.png", oldFolder + "/b.png", oldFolder + "/c.png"};
    for (const char *n : {"a.png", "b.png", "c.png"})
        picture(newFolder, n);
    {
        QFile text(newFolder + "/notes.txt");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
    }

    UIPanoPath dialog(missing, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Missing images ...");
    EXPECT_EQ(dialog.m_twFullFilename->headerItem()->text(0), "Path");
    EXPECT_EQ(dialog.GetFilenames(), missing);
    // The first row's folder exists: it is the default, kept over a later one.
    EXPECT_EQ(dialog.DefaultFolder(), oldFolder);
    dialog.SetDefaultFolder(newFolder);
    EXPECT_EQ(dialog.DefaultFolder(), oldFolder);
    QTreeWidget *tree = dialog.m_twFullFilename;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(ticked(tree->topLevelItem(i)));
    dialog.show();
    dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(dialog.isVisible()); // a cross left: stays open

    // Typing into a row's editor commits at each keystroke; the tick comes
    // with the keystroke that completes a picture's path.
    auto *editor = qobject_cast<WLineEditButton *>(tree->itemWidget(tree->topLevelItem(0), 0));
    ASSERT_TRUE(editor);
    const QString target = newFolder + "/a.png";
    editor->m_lineEdit->clear();
    QTest::keyClicks(editor->m_lineEdit, target.left(target.size() - 1));
    EXPECT_FALSE(ticked(tree->topLevelItem(0)));
    QTest::keyClick(editor->m_lineEdit, 'g');
    EXPECT_EQ(tree->topLevelItem(0)->text(0), target);
    EXPECT_TRUE(ticked(tree->topLevelItem(0)));
    // A folder, even one named like a picture, or a file that is no picture,
    // keeps its cross; Ok then leaves the dialog open.
    ASSERT_TRUE(QDir().mkpath(newFolder + "/p.jpg"));
    for (const QString &wrong : {newFolder, newFolder + "/p.jpg", newFolder + "/notes.txt"}) {
        tree->topLevelItem(1)->setText(0, wrong);
        EXPECT_FALSE(ticked(tree->topLevelItem(1))) << wrong.toStdString();
        dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(dialog.isVisible()) << wrong.toStdString();
    }
    tree->topLevelItem(1)->setText(0, missing[1]);
    VoxTest::saveScreenshot(&dialog, "UIPanoPath");

    // Change folder: starts at the default folder, moves every row there.
    QString startedAt;
    QTimer::singleShot(50, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(chooser);
        startedAt = chooser->directory().absolutePath();
        chooser->setDirectory(newFolder);
        QMetaObject::invokeMethod(chooser, "accept");
    });
    dialog.m_pbChangeFolder->click();
    EXPECT_EQ(startedAt, oldFolder);
    EXPECT_EQ(dialog.GetFilenames(), (QStringList{newFolder + "/a.png", newFolder + "/b.png", newFolder + "/c.png"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ticked(tree->topLevelItem(i)));
    dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());

    // No existing first folder: only a given default.
    UIPanoPath nowhere({dir.filePath("gone/a.png")}, nullptr);
    EXPECT_TRUE(nowhere.DefaultFolder().isEmpty());
    nowhere.SetDefaultFolder(newFolder);
    EXPECT_EQ(nowhere.DefaultFolder(), newFolder);
}

TEST_F(LocateFiles, BatchWindowAsksUntilEveryPictureIsFoundOrCancelled)
{
    VoxTest::Scene scene(2);
    const QString project = scene.dir.filePath("moved.pano");
    ASSERT_TRUE(scene.def.SaveProject(project));
    // The pictures move away: neither where the project says nor beside it.
    const QString away = scene.dir.filePath("away");
    QDir().mkpath(away);
    QStringList moved;
    for (const char *n : {"p0.png", "p1.png"}) {
        ASSERT_TRUE(QFile::rename(scene.dir.filePath(n), away + "/" + n));
        moved << away + "/" + n;
    }

    RendersManager manager;
    UIBatchRender window(&manager);
    EXPECT_EQ(window.m_showHideAction->shortcut(), QKeySequence("Ctrl+R"));
    EXPECT_EQ(window.m_showHideAction->statusTip(), "Batch render");
    EXPECT_EQ(window.m_showHideAction->text(), "Batch renderer");
    EXPECT_FALSE(window.m_wProgressBar->isVisible());
    ASSERT_TRUE(manager.wait(60000));

    // Cancelled: the project is reported and not queued.
    int asked = 0;
    window.locateFiles = [&](QStringList &) { return ++asked, false; };
    {
        VoxTest::BoxAnswerer answerer({{QMessageBox::Ok}});
        window.AddProjects({project});
        EXPECT_EQ(answerer.texts, QStringList{"Can't open file: \n" + project});
    }
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(manager.Queue().isEmpty());

    // A first answer that still misses a picture is asked again.
    asked = 0;
    window.locateFiles = [&](QStringList &paths) {
        EXPECT_EQ(paths.size(), 2);
        paths = ++asked == 1 ? QStringList{moved[0], scene.dir.filePath("p1.png")} : moved;
        return true;
    };
    QSignalSpy updated(&manager, &RendersManager::Updated);
    window.AddProjects({project});
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(VoxTest::waitUntil([&] { return manager.Queue().size() == 1; }, 60000));
    PanoDef *queued = manager.Queue().first();
    QStringList paths;
    manager.WithQueued(queued, [&paths](PanoDef &d) {
        for (const auto &image : d.images)
            paths << image->GetPath();
    });
    EXPECT_EQ(paths, moved);
}

// Ctrl with "..." opens the typed file's folder in the file browser; a
// folder that does not exist (or a relative name, which would be found from
// the program's own folder) opens nothing and is named as missing.
TEST_F(LocateFiles, CtrlOpenOpensTheTypedFilesFolderOrSaysItIsMissing)
{
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString existing = picture(folder, "here.png");
    const struct
    {
        QString typed, url, message;
    } cases[] = {
        {existing, QUrl::fromLocalFile(folder).toString(), QString()},
        {folder + "/gone.png", QUrl::fromLocalFile(folder).toString(), QString()},
        {folder + "/no such folder/gone.png", QString(), "The folder " + folder + "/no such folder does not exist."},
        {"relative/gone.png", QString(), "The folder relative does not exist."},
    };
    for (const auto &c : cases) {
        WLineEditButton editor;
        editor.show();
        editor.m_lineEdit->setText(c.typed);
        ZuiTest::OpenedUrls opened;
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        QTest::keyPress(editor.m_pbOpen, Qt::Key_Control, Qt::ControlModifier);
        ASSERT_TRUE(QApplication::keyboardModifiers() & Qt::ControlModifier);
        QTest::mouseClick(editor.m_pbOpen, Qt::LeftButton, Qt::ControlModifier);
        QTest::keyRelease(editor.m_pbOpen, Qt::Key_Control);
        EXPECT_EQ(opened.urls, c.url.isEmpty() ? QStringList() : QStringList{c.url}) << c.typed.toStdString();
        EXPECT_EQ(answer.asked, c.message.isEmpty() ? 0 : 1) << c.typed.toStdString();
        EXPECT_EQ(answer.text, c.message);
    }
}

TEST_F(LocateFiles, RefusedOkNamesThePicturesStillMissingAndWhy)
{
    const QString found = picture(dir.filePath("here"), "a.png");
    const QString gone = dir.filePath("gone/b.png");
    const QString folder = dir.filePath("here/c.png");
    ASSERT_TRUE(QDir().mkpath(folder));
    UIPanoPath dialog({found, gone, folder}, nullptr);
    dialog.show();
    EXPECT_FALSE(dialog.m_lbMissing->isVisible()); // nothing said before Ok
    dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.m_lbMissing->isVisible());
    EXPECT_EQ(dialog.m_lbMissing->text(), QString("Still missing (rows with a cross):\n%1: the file is not found\n"
                                                  "%2: it is a folder, not a picture")
                                              .arg(gone, folder));
    ZuiTest::screenshot(&dialog, "UIPanoPath_still_missing");
    // The text follows the corrections and goes once every row is right.
    QTreeWidget *tree = dialog.m_twFullFilename;
    tree->topLevelItem(2)->setText(0, found);
    EXPECT_EQ(dialog.m_lbMissing->text(),
              QString("Still missing (rows with a cross):\n%1: the file is not found").arg(gone));
    tree->topLevelItem(1)->setText(0, found);
    EXPECT_FALSE(dialog.m_lbMissing->isVisible());
    dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Escape closes the dialog as Cancel does, even with the focus in a row's
// path editor (where a row's first edit puts it), and keeps the rows.
TEST_F(LocateFiles, EscapeInAPathEditorClosesAsCancel)
{
    const QStringList missing{dir.filePath("gone/a.png"), dir.filePath("gone/b.png")};
    UIPanoPath dialog(missing, nullptr);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTreeWidget *tree = dialog.m_twFullFilename;
    auto *editor = qobject_cast<WLineEditButton *>(tree->itemWidget(tree->topLevelItem(1), 0));
    ASSERT_TRUE(editor);
    editor->m_lineEdit->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), editor->m_lineEdit);
    QTest::keyClick(editor->m_lineEdit, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.GetFilenames(), missing);
}

// The reasons under the rows read on either theme's face: a contrast of
// 4.5 : 1 at least between the text's own colour and the face it lies on.
TEST_F(LocateFiles, ReasonsReadOnBothThemes)
{
    const QString gone = dir.filePath("gone/b.png");
    ZuiInit(); // "UI:" names the built-in style sheets
    for (const char *theme : {"style_sheet", "style_sheet_2"}) {
        SCOPED_TRACE(theme);
        AppEnvironment::applyStyleSheet(QString::fromLatin1(theme));
        ASSERT_FALSE(qApp->styleSheet().isEmpty());
        UIPanoPath dialog({gone}, nullptr);
        dialog.show();
        dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(dialog.m_lbMissing->isVisible());
        const QImage shown = dialog.m_lbMissing->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor face = VoxTest::commonColour(shown);
        // The text's colour: its fully covered pixels, the ones farthest from the face.
        double text = 1.0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                text = std::max(text, VoxTest::contrastRatio(QColor(shown.pixel(x, y)), face));
        EXPECT_GE(text, 4.5) << "face " << qPrintable(face.name());
        ZuiTest::screenshot(&dialog, QStringLiteral("UIPanoPath_still_missing_%1").arg(QString::fromLatin1(theme)));
    }
    qApp->setStyleSheet(QString());
    ZuiExit();
}
