// Saving a project together with its pictures: the output folder from the
// template, copies and moves, the replace question, pictures already in
// place, name clashes refused before any file is touched, a failed copy
// that keeps the existing file, and runs that stop or fail undoing their moves.
#include "EditorFixture.h"
#include "render/RenderUiFixture.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/editor/EditorFileDialogs.h"
#include "Vistamer2/editor/UIExtSaveAsSettings.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZSave.h"
#include "common/FileSizeLimit.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <cerrno>
#include <set>
#include <sys/stat.h>
#include <utility>

using VoxTest::BoxAnswerer;

namespace {

// The files that reached the disk, by device and inode (a rename keeps
// both), and whether the disk refuses them.
std::set<std::pair<dev_t, ino_t>> synced;
// Lives at file scope, so it outlasts a test; SyncSpy sets it back to false before the next use.
bool refuseSyncs = false;

// Stands in for fsync: it notes which file the descriptor belongs to, then either fails or passes
// the call on to the real fsync. The note is made before the refusal, so a refused file is in the
// set too.
int recordingSync(int fd)
{
    struct stat st;
    // Asks the descriptor, not a name, because the file may still carry another name at this
    // point.
    if (::fstat(fd, &st) == 0)
        synced.insert({st.st_dev, st.st_ino});
    if (refuseSyncs) {
        // Fails the way fsync itself does, with -1 and errno set, so the caller sees an ordinary
        // input/output error.
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

// Looks up the file now at the path and asks whether that same inode went through recordingSync. A
// file synced under one name and renamed afterwards still matches; a path that does not exist
// gives false.
bool wasSynced(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && synced.count({st.st_dev, st.st_ino}) == 1;
}

// Replaces the sync call for one test.
struct SyncSpy
{
    // Clears the shared record before hooking in, so syncs of an earlier test don't count. The
    // call that was installed is kept for the destructor to put back. Two spies alive together
    // would share one record.
    SyncSpy()
    {
        synced.clear();
        refuseSyncs = false;
        previous = ZSave::setSyncCall(&recordingSync);
    }
    ~SyncSpy() { ZSave::setSyncCall(previous); }
    ZSave::SyncCall previous;
};

// A project of three pictures, p0.png to p2.png, that is to be saved as Lake.pano in a folder of
// its own. `output` is the folder the default template %p/%a gives for that project.
struct ExtSave : VoxTest::EditorTest
{
    void SetUp() override
    {
        // The base goes first: the temporary folder and the project used below belong to it.
        EditorTest::SetUp();
        make(QString(), 3, false);
        saveDir = dir.filePath("save");
        // Makes the project's folder but not `output`, so a test can tell whether the dialog
        // created that one.
        QDir().mkpath(saveDir);
        project = saveDir + "/Lake.pano";
        output = saveDir + "/Lake";
    }
    // The pictures' paths as the project holds them now, in project order. They are copied out
    // while the lock is held, so the list can be used after it is released.
    QStringList paths()
    {
        QStringList out;
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        for (const auto &image : def->images)
            out << image->GetPath();
        return out;
    }
    // A file that can't be opened reads as empty, the same as an empty file.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces what the file held. A failed ASSERT leaves this helper, not the test that called
    // it.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString source(int i) const { return dir.filePath(QStringLiteral("p%1.png").arg(i)); }
    QString saveDir, project, output;
};

} // namespace

// %p is the project's folder and %a its name up to the first dot, so Lake.night.pano gives Lake. A
// relative result is taken from the project's folder, and ".." is resolved: Lake/../Lake_pictures
// becomes Lake_pictures. An absolute template stands as it is. The marks are case sensitive: %P/%A
// stays plain text below the project's folder.
TEST(ExtSaveFolder, TemplateGivesTheOutputFolder)
{
    struct Case
    {
        const char *tpl;
        const char *project;
        const char *folder;
    };
    const Case cases[] = {
        {"%p/%a", "/data/Panos/Lake.pano", "/data/Panos/Lake"},
        {"%p/%a", "/data/Panos/Lake.night.pano", "/data/Panos/Lake"},
        {"Images", "/data/Panos/Lake.pano", "/data/Panos/Images"},
        {"%a/../%a_pictures", "/data/Panos/Lake.pano", "/data/Panos/Lake_pictures"},
        {"/elsewhere/%a", "/data/Panos/Lake.pano", "/elsewhere/Lake"},
        {"%P/%A", "/data/Panos/Lake.pano", "/data/Panos/%P/%A"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UIExtSaveAsSettings::PictureFolder(c.tpl, c.project), c.folder) << c.tpl << " " << c.project;
}

TEST_F(ExtSave, CopiesPicturesRepointsThemAndSavesTheProject)
{
    UIExtSaveAsSettings dialog(pano.get(), project);
    EXPECT_EQ(dialog.windowTitle(), "Save project and images");
    EXPECT_EQ(dialog.m_leFolderTpl->text(), "%p/%a");
    EXPECT_TRUE(dialog.m_rbCopy->isChecked());
    // The label shows a shortened path; going through the same helper keeps the check independent
    // of how long the temporary folder's name is.
    EXPECT_EQ(dialog.m_lbOutput->text(), elidePath(output, 48));
    // The label follows every keystroke of the template.
    dialog.m_leFolderTpl->setText("%p/x");
    EXPECT_EQ(dialog.m_lbOutput->text(), elidePath(saveDir + "/x", 48));
    // Back to the default, which the paths and the stored template checked below rely on.
    dialog.m_leFolderTpl->setText("%p/%a");
    dialog.show();
    VoxTest::saveScreenshot(&dialog, "UIExtSaveAsSettings");

    // click() runs the handler before it returns, so the result and the files can be checked right
    // away without exec().
    dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QStringList now = paths();
    // Must hold before the loop, which indexes the list up to 2.
    ASSERT_EQ(now.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(now[i], output + QStringLiteral("/p%1.png").arg(i));
        EXPECT_EQ(read(now[i]), read(source(i))); // copied, the originals stay
    }
    EXPECT_TRUE(QFileInfo::exists(project));
    EXPECT_EQ(settings->extsave_pictureFolderTpl, "%p/%a");
    // 0 stands for copy, 1 for move.
    EXPECT_EQ(settings->extsave_action, 0);
}

// Source and target are the same file here, so even with move chosen nothing may be moved or
// replaced, while the project is still saved.
TEST_F(ExtSave, PicturesAlreadyInTheFolderAreLeftAlone)
{
    settings->extsave_pictureFolderTpl = dir.path(); // the pictures' own folder
    settings->extsave_action = 1;
    const QString inPlace = dir.filePath("Here.pano");
    // Kept to compare addresses later: a picture already in place keeps its description object
    // instead of getting a new one. The lock is confined to the block below, so it is released
    // before the dialog runs.
    const ImageDef *before = nullptr;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        before = def->images[0].data();
    }
    UIExtSaveAsSettings dialog(pano.get(), inPlace);
    EXPECT_TRUE(dialog.m_rbMove->isChecked());
    dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    PanoDef *def = nullptr;
    PanoLocker lock(pano.get(), &def);
    EXPECT_EQ(def->images[0].data(), before); // the same description
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QFileInfo::exists(source(i)));
    EXPECT_TRUE(QFileInfo::exists(inPlace));
}

TEST_F(ExtSave, ReplaceQuestionYesToAllAndNo)
{
    QDir().mkpath(output);
    for (int i = 0; i < 3; ++i)
        write(output + QStringLiteral("/p%1.png").arg(i), "old");
    {
        // Yes to All: one question for the three files.
        BoxAnswerer answerer({{QMessageBox::YesToAll}});
        UIExtSaveAsSettings dialog(pano.get(), project);
        dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(answerer.texts.size(), 1);
        ASSERT_FALSE(answerer.texts.isEmpty());
        EXPECT_EQ(answerer.texts[0], "The file " + output +
                                         "/p0.png already exists.\nWould you like to replace the existing file ?");
        // The question named p0.png, yet the last file is replaced as well: the one answer covered
        // the rest.
        EXPECT_EQ(read(output + "/p2.png"), read(source(2)));
    }
    // No: the picture refers to the file already there, left as it was.
    make(QString(), 3, false);
    // Bytes that differ from p0's own, so a wrongly replaced p0.png would show in the comparison
    // below.
    const QByteArray there = read(source(2)); // another picture under p0's name
    write(output + "/p0.png", there);
    write(output + "/p1.png", "old");
    // One answer per file, in picture order. The third is needed because p2.png is still there
    // from the first half.
    BoxAnswerer answerer({{QMessageBox::No}, {QMessageBox::Yes}, {QMessageBox::Yes}});
    UIExtSaveAsSettings dialog(pano.get(), project);
    dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(answerer.texts.size(), 3);
    EXPECT_EQ(read(output + "/p0.png"), there);
    EXPECT_EQ(read(output + "/p1.png"), read(source(1)));
    // Answering No skips the copy but not the repointing.
    EXPECT_EQ(paths()[0], output + "/p0.png");
}

// The missing file is the last in order, so p0 and p1 have been moved by the time the run stops,
// and both have to return to their old places.
TEST_F(ExtSave, MoveStoppedAtTheThirdPictureMovesTheFirstTwoBack)
{
    settings->extsave_action = 1;
    const QByteArray third = read(source(2));
    QFile::remove(source(2));
    BoxAnswerer answerer({{QMessageBox::Ok}});
    UIExtSaveAsSettings dialog(pano.get(), project);
    dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Comparing the whole list also shows that no other question came up.
    EXPECT_EQ(answerer.texts, QStringList{"The original file\n" + source(2) + "\ndoes not exist anymore"});
    EXPECT_TRUE(QFileInfo::exists(source(0)));
    EXPECT_TRUE(QFileInfo::exists(source(1)));
    EXPECT_FALSE(QFileInfo::exists(output + "/p0.png"));
    EXPECT_FALSE(QFileInfo::exists(project));
    // The project has to name the old places again, not just the files lie there.
    EXPECT_EQ(paths()[0], source(0));
    EXPECT_EQ(settings->extsave_action, 1);
    (void)third;
}

TEST_F(ExtSave, FailedCopyKeepsTheExistingFile)
{
    // A picture larger than a file may grow here.
    write(source(1), QByteArray(256 * 1024, 'x'));
    QDir().mkpath(output);
    write(output + "/p1.png", "the user's file");
    // Yes agrees to replace p1.png; Ok closes the message about the failed copy.
    BoxAnswerer answerer({{QMessageBox::Yes}, {QMessageBox::Ok}});
    {
        // 64 KiB against p1's 256 KiB: p0 still fits, p1 fails partway through. The limit is
        // confined to this block, so the checks below run after it.
        VoxTest::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.ok());
        UIExtSaveAsSettings dialog(pano.get(), project);
        dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    ASSERT_EQ(answerer.texts.size(), 2);
    EXPECT_EQ(answerer.texts[1], "Can't copy the file\n" + source(1) + "\nto\n" + output + "/p1.png");
    EXPECT_EQ(read(output + "/p1.png"), "the user's file");
    // p0.png was copied before the failure and stays: a stopped run leaves finished copies in
    // place, unlike moves, which are undone.
    EXPECT_EQ(QDir(output).entryList(QDir::Files), (QStringList{"p0.png", "p1.png"})); // no partial file left
    EXPECT_FALSE(QFileInfo::exists(project));
}

TEST_F(ExtSave, EachCopyReachesTheDiskBeforeItsName)
{
    // Has to be in place before the first copy, and covers both halves of the test.
    SyncSpy spy;
    {
        UIExtSaveAsSettings dialog(pano.get(), project);
        dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(wasSynced(output + QStringLiteral("/p%1.png").arg(i))) << i;
    EXPECT_TRUE(wasSynced(project));

    // A disk that cannot keep the bytes: the copy fails, the user's file stays.
    const QString other = saveDir + "/other";
    QDir().mkpath(other);
    write(other + "/p0.png", "the user's file");
    // From here on syncs fail, while opening and writing files still work.
    refuseSyncs = true;
    // The first answer is for replacing p0.png, the second closes the error message.
    BoxAnswerer answerer({{QMessageBox::YesToAll}, {QMessageBox::Ok}});
    UIExtSaveAsSettings dialog(pano.get(), project);
    dialog.m_leFolderTpl->setText(other);
    dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(answerer.texts.size(), 2);
    EXPECT_TRUE(answerer.texts[1].startsWith("Can't copy the file\n")) << answerer.texts[1].toStdString();
    EXPECT_EQ(read(other + "/p0.png"), "the user's file");
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(other).entryList(QDir::Files | QDir::Hidden), QStringList{"p0.png"});
}

TEST_F(ExtSave, SameNameFromTwoFoldersIsRefusedBeforeAnyFileIsTouched)
{
    settings->extsave_action = 1;
    // Same file name as the first picture but another folder: both would end up as p0.png in the
    // output folder.
    const QString other = dir.filePath("sub/p0.png");
    QDir().mkpath(dir.filePath("sub"));
    ASSERT_TRUE(QFile::copy(source(0), other));
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        VoxTest::ImageDefValues v;
        v.path = other;
        v.width = 200;
        v.height = 150;
        def->images.append(VoxTest::makeImageDef(v));
    }
    BoxAnswerer answerer({{QMessageBox::Ok}});
    UIExtSaveAsSettings dialog(pano.get(), project);
    // Shown so that isVisible() below can tell that the refusal leaves the dialog open for another
    // try.
    dialog.show();
    dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts[0].contains(source(0)));
    EXPECT_TRUE(answerer.texts[0].contains(other));
    EXPECT_TRUE(dialog.isVisible());
    // Not even the output folder has been made, so the clash is found before the work starts.
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_TRUE(QFileInfo::exists(source(0)) && QFileInfo::exists(other));
}

// The pictures move without trouble and the project save after them fails, so the undo has to
// cover the files and the paths in the project.
TEST_F(ExtSave, FailedProjectSaveMovesThePicturesBack)
{
    settings->extsave_action = 1;
    settings->extsave_pictureFolderTpl = dir.filePath("out");
    // A plain file where the project's folder should be: nothing can be created below it, whatever
    // the user's rights. The pictures go to an absolute folder, so their moves don't depend on it.
    write(dir.filePath("notafolder"), "x");
    const QString unwritable = dir.filePath("notafolder/Lake.pano");
    BoxAnswerer answerer({{QMessageBox::Ok}});
    UIExtSaveAsSettings dialog(pano.get(), unwritable);
    dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(answerer.titles, QStringList{"Error"});
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QFileInfo::exists(source(i))) << i;
    EXPECT_EQ(paths(), (QStringList{source(0), source(1), source(2)}));
    EXPECT_EQ(settings->extsave_pictureFolderTpl, dir.filePath("out"));
}

// Restoring defaults changes the dialog's fields alone; the settings keep their values unless the
// dialog is accepted.
TEST_F(ExtSave, RestoreDefaultsThenCancelStoresNothing)
{
    settings->extsave_action = 1;
    settings->extsave_pictureFolderTpl = "Pictures";
    UIExtSaveAsSettings dialog(pano.get(), project);
    dialog.m_dbBox->button(QDialogButtonBox::RestoreDefaults)->click();
    EXPECT_EQ(dialog.m_leFolderTpl->text(), "%p/%a");
    EXPECT_TRUE(dialog.m_rbCopy->isChecked());
    dialog.m_dbBox->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(settings->extsave_action, 1);
    EXPECT_EQ(settings->extsave_pictureFolderTpl, "Pictures");
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST_F(ExtSave, EditorCommandAsksForTheProjectThenRunsTheDialog)
{
    // A copy of the current dialogs, put back after the command. The replacement captures this
    // fixture and must not outlive it.
    EditorFileDialogs kept = EditorFileDialogs::current();
    EditorFileDialogs::current().saveProjectFileName = [this](const QString &, QWidget *) { return project; };
    open();
    QString title;
    // Set up before the command, because trigger() doesn't return until the modal dialog closes;
    // the timer fires inside that dialog's own event loop.
    QTimer::singleShot(50, [&] {
        auto *dialog = qobject_cast<UIExtSaveAsSettings *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        // Read while the dialog is open and compared after the command has returned.
        title = dialog->windowTitle();
        dialog->m_dbBox->button(QDialogButtonBox::Ok)->click();
    });
    actionNamed("&Extended save as...")->trigger();
    EditorFileDialogs::current() = kept;
    EXPECT_EQ(title, "Save project and images");
    EXPECT_TRUE(QFileInfo::exists(project));
    EXPECT_EQ(paths()[0], output + "/p0.png");
}
