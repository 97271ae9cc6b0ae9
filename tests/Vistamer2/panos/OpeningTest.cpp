// Opening files through the main window: the classifier of arguments, the
// "PicturesList" file, a later start's message, projects with missing
// pictures, projects shown already, drops, workspaces and the recent-files
// menu.
#include "PanoCardsFixture.h"
#include "common/PrivateRuntime.h"
#include "common/WholeTempPaths.h"
#include "ZSingleApp/ZSingleApp.h"

#include "Vistamer2/editor/EditorFileDialogs.h"
#include "Vistamer2/views/FileDialogs.h"
#include "Vistamer2/mainwindow/ForwardingMessage.h"
#include "Vistamer2/editor/UIPanoEditor.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "Vistamer2/render/UIRender_2.h"
#include "Vistamer2/render/UIPanoPath.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/StackDef.h"
#include "Zui/ZuiTestSupport.h"
#include "common/DamagedFiles.h"
#include "common/TestData.h"
#include "Vistamer2/groups/UIGroup.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "common/EventuallyTrue.h"
#include "ZImage/ZImageModule.h"
#include "ZTools/ZMessageProvider.h"

#include <QBuffer>
#include <QSet>
#include <QDialogButtonBox>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QTextEdit>
#include <QFileDialog>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

using VoxTest::MessageBoxSequence;
using VoxTest::PanoCards;

namespace {

void writePicture(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(qRgb(200, 20, 30));
    ASSERT_TRUE(img.save(path));
}

void writeText(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The managers' announcements are noted after the groups pane has taken
// them (each project read becomes a controller and a card there).
struct Opening : PanoCards
{
    QStringList loaded;            // project files, in the order read
    QList<QStringList> groupFiles; // picture files of each new group

    void SetUp() override
    {
        PanoCards::SetUp();
        QObject::connect(VistamerApp::panosManager(), &PanosManager::panoramaLoaded,
                         [this](PanoDef *pd) { loaded << pd->projectFile; });
        QObject::connect(VistamerApp::groupsManager(), &GroupsManager::NewGroupDef, [this](GroupDef *gd) {
            QStringList files;
            for (const StackDef *s : gd->stacks)
                for (const auto &image : s->images)
                    if (image)
                        files << image->path;
            groupFiles << files;
        });
    }
    VistamerQT *window() const { return VistamerApp::mainWindow(); }
    // A saved project of two pictures of its own, beside it.
    QString project(const QString &name)
    {
        PanoDef *def = VoxTest::makeDefinition(dir, QString(), 2, QFileInfo(name).completeBaseName() + QLatin1Char('_'));
        const QString file = path(name);
        QString error;
        EXPECT_TRUE(def->SaveProject(file, false, &error)) << qPrintable(error);
        delete def;
        return file;
    }
    // Until the pictures lists are read, both managers are idle and their
    // announcements have arrived.
    void settle(int projects = -1)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000
               && (window()->readingPicturesLists() || VistamerApp::groupsManager()->isRunning()
                   || VistamerApp::panosManager()->isRunning() || (projects >= 0 && loaded.size() < projects))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        for (UIPano *card : view()->Cards())
            waitIdle(card);
    }
    QStringList recent() const { return settings->MRUFiles; }
};

TEST_F(Opening, ArgumentsOpenWorkspacesProjectsFoldersThenPicturesAsOneGroup)
{
    const QString fromWorkspace = project(QStringLiteral("w/inside.pano"));
    const QString direct = project(QStringLiteral("w/direct.pano"));
    writeText(path(QStringLiteral("w/s.vmw")),
              QStringLiteral("<?xml version=\"1.0\"?><VistamerWorkspace><Groups/><Panos><Pano Filename=\"%1\"/></Panos>"
                             "</VistamerWorkspace>")
                  .arg(fromWorkspace)
                  .toUtf8());
    writePicture(path(QStringLiteral("w/folder/f1.png")));
    writePicture(path(QStringLiteral("w/folder/f2.png")));
    writePicture(path(QStringLiteral("w/z.png")));
    writePicture(path(QStringLiteral("w/b.png")));
    writeText(path(QStringLiteral("w/P.PANO")), "no project");
    // Relative paths against the start-up folder (the working directory here).
    const QString before = QDir::currentPath();
    QDir::setCurrent(path(QStringLiteral("w")));
    MessageBoxSequence answers({QMessageBox::Ok, QMessageBox::Ok});
    window()->openArguments({QStringLiteral("z.png"), QStringLiteral("direct.pano"), QStringLiteral("a=b=c"),
                             QStringLiteral("folder"), QStringLiteral("s.vmw"), QStringLiteral("P.PANO"),
                             QStringLiteral("b.png"), QStringLiteral("nothing.png")},
                            nullptr, VistamerQT::ArgumentOrigin::CommandLine);
    QDir::setCurrent(before);
    // "a=b=c" is no option: a path that names nothing, said as such.
    EXPECT_EQ(window()->errorMessages(),
              (QStringList{"The file " + path(QStringLiteral("w/a=b=c")) + " does not exist and is not opened.",
                           "The file " + path(QStringLiteral("w/nothing.png")) + " does not exist and is not opened."}));
    settle(2);
    EXPECT_EQ(loaded, (QStringList{fromWorkspace, direct}));
    ASSERT_EQ(groupFiles.size(), 2);
    EXPECT_EQ(groupFiles[0].size(), 2); // the folder
    EXPECT_EQ(groupFiles[1], (QStringList{path(QStringLiteral("w/b.png")), path(QStringLiteral("w/z.png"))}));
    EXPECT_EQ(recent().value(0), direct);
    EXPECT_EQ(settings->workspaceFFilename, path(QStringLiteral("w/s.vmw")));
}

// Names a photographer's pictures and folders have ("ISO=100", "f=8", "a=b"):
// each one that exists opens, on the command line and from a later start
// (also one whose own folder holds "=", in this version's message and in the
// two forms earlier versions send); only "PicturesList=" naming nothing is
// an option; anything else that names nothing is said, a folder as a folder.
TEST_F(Opening, EveryExistingNameOpensWhateverItHolds)
{
    const QStringList folders{QStringLiteral("x=y=z"), QStringLiteral("a=b"), QStringLiteral("=lead"),
                              QStringLiteral("PicturesList=x")};
    for (const QString &f : folders) {
        writePicture(path(QStringLiteral("e/") + f + QStringLiteral("/1.png")));
        writePicture(path(QStringLiteral("e/") + f + QStringLiteral("/2.png")));
    }
    for (const char *name : {"ISO=100.png", "f=8.png", "plain.png"})
        writePicture(path(QStringLiteral("e/") + QLatin1String(name)));
    const QString before = QDir::currentPath();
    QDir::setCurrent(path(QStringLiteral("e")));
    {
        MessageBoxSequence answers({QMessageBox::Ok, QMessageBox::Ok});
        window()->openArguments(QStringList{QStringLiteral("ISO=100.png"), QStringLiteral("f=8.png"),
                                            QStringLiteral("plain.png"), QStringLiteral("k=v"),
                                            QStringLiteral("gone/")}
                                    + folders,
                                nullptr, VistamerQT::ArgumentOrigin::CommandLine);
    }
    QDir::setCurrent(before);
    EXPECT_EQ(window()->errorMessages(),
              (QStringList{"The file " + path(QStringLiteral("e/k=v")) + " does not exist and is not opened.",
                           "The folder " + path(QStringLiteral("e/gone")) + " does not exist and is not opened."}));
    settle();
    ASSERT_EQ(groupFiles.size(), folders.size() + 1);
    for (int i = 0; i < folders.size(); ++i)
        EXPECT_EQ(groupFiles[i].size(), 2) << qPrintable(folders[i]);
    EXPECT_EQ(groupFiles.last(), (QStringList{path(QStringLiteral("e/ISO=100.png")), path(QStringLiteral("e/f=8.png")),
                                              path(QStringLiteral("e/plain.png"))}));

    // From later starts run in a folder named "x=y", with a relative name.
    writePicture(path(QStringLiteral("x=y/photo.png")));
    const QString sender = path(QStringLiteral("x=y"));
    const QChar nul(0);
    const QString messages[] = {
        forwardingMessage({QStringLiteral("photo.png")}, sender),
        nul + sender + nul + QStringLiteral("photo.png"),            // an earlier version's, with its folder
        QLatin1Char('"') + sender + QStringLiteral("/photo.png\""), // the earliest, between double quotes
    };
    for (const QString &m : messages) {
        groupFiles.clear();
        window()->OnWakeUp(m);
        settle();
        EXPECT_EQ(groupFiles, QList<QStringList>{QStringList{path(QStringLiteral("x=y/photo.png"))}});
    }
    EXPECT_EQ(window()->errorMessages().size(), 2);
}

// Named pipes, as a picture, a project or a workspace on the command line or
// as a workspace's panorama entry, and pictures handed to the groups manager
// directly: each refused by name, at once, and later opens still run.
TEST_F(Opening, NamedPipesAreRefusedByNameOnEveryOpenPath)
{
    QDir().mkpath(path(QStringLiteral("fifo")));
    const QStringList pipes{path(QStringLiteral("fifo/x.jpg")), path(QStringLiteral("fifo/p.pano")),
                            path(QStringLiteral("fifo/w.vmw"))};
    for (const QString &pipe : pipes)
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << pipe.toStdString();
    auto refusal = [](const QString &p) { return "The file " + p + " is not a regular file and is not opened."; };
    MessageBoxSequence answers(QVector<QMessageBox::StandardButton>(8, QMessageBox::Ok).toList());

    window()->openArguments(pipes, nullptr, VistamerQT::ArgumentOrigin::CommandLine);
    settle();
    EXPECT_EQ(window()->errorMessages(), (QStringList{refusal(pipes[0]), refusal(pipes[1]), refusal(pipes[2])}));

    writeText(path(QStringLiteral("fifo/entry.vmw")),
              QStringLiteral("<VistamerWorkspace><Groups/><Panos><Pano Filename=\"%1\"/></Panos></VistamerWorkspace>")
                  .arg(pipes[1])
                  .toUtf8());
    window()->OpenWorkspaces({path(QStringLiteral("fifo/entry.vmw"))});
    settle();
    EXPECT_EQ(window()->errorMessages().value(3), refusal(pipes[1]));

    writePicture(path(QStringLiteral("fifo/a.png")));
    writePicture(path(QStringLiteral("fifo/b.png")));
    VistamerApp::groupsManager()->OpenPictures({pipes[0], path(QStringLiteral("fifo/a.png"))});
    VistamerApp::groupsManager()->OpenPictures({path(QStringLiteral("fifo/a.png")), path(QStringLiteral("fifo/b.png"))});
    settle();
    EXPECT_FALSE(VistamerApp::groupsManager()->isRunning());
    EXPECT_TRUE(loaded.isEmpty());
    ASSERT_FALSE(groupFiles.isEmpty()) << "the open after the pipe still runs";
    EXPECT_EQ(groupFiles.last(), (QStringList{path(QStringLiteral("fifo/a.png")), path(QStringLiteral("fifo/b.png"))}));
    for (const QStringList &files : groupFiles)
        EXPECT_FALSE(files.contains(pipes[0]));
}

// A path that names nothing, on the command line or from a later start, is
// said by name (as a pipe is refused), and what does exist still opens.
TEST_F(Opening, MissingPathsAreSaidByName)
{
    writePicture(path(QStringLiteral("here/a.png")));
    writePicture(path(QStringLiteral("here/b.png")));
    const QString gone = path(QStringLiteral("gone"));
    auto said = [](const QString &p) { return "The file " + p + " does not exist and is not opened."; };
    MessageBoxSequence answers(QVector<QMessageBox::StandardButton>(4, QMessageBox::Ok).toList());

    window()->openArguments(
        {path(QStringLiteral("here/a.png")), gone + QStringLiteral("/x.jpg"), path(QStringLiteral("here/b.png")), gone},
        nullptr, VistamerQT::ArgumentOrigin::CommandLine);
    settle();
    EXPECT_EQ(window()->errorMessages(), (QStringList{said(gone + QStringLiteral("/x.jpg")), said(gone)}));
    ASSERT_EQ(groupFiles.size(), 1);
    EXPECT_EQ(groupFiles[0], (QStringList{path(QStringLiteral("here/a.png")), path(QStringLiteral("here/b.png"))}));

    // From a later start whose folder is `here`: relative names against it.
    window()->OnWakeUp(
        forwardingMessage({QStringLiteral("my \"lost\" trip"), QStringLiteral("a.png")}, path(QStringLiteral("here"))));
    settle();
    EXPECT_EQ(window()->errorMessages().mid(2), QStringList{said(path(QStringLiteral("here/my \"lost\" trip")))});
    ASSERT_EQ(groupFiles.size(), 2);
    EXPECT_EQ(groupFiles[1], QStringList{path(QStringLiteral("here/a.png"))});
}

// Pictures lists, on the command line and from a later start (read against
// that start's folder): every list is read, the lines that name no picture
// and a list that does not exist are said under "Not opened:" in a warning
// (pictures of the lists opened), a list of the user's stays where it is,
// also in the temporary folder, and only a temporary list of the launcher's
// is removed; a drop names no list.
TEST_F(Opening, PicturesListsFromEveryStartAreReadAndWhatTheyCannotOpenIsSaid)
{
    const QByteArray oldTemp = qgetenv("TMPDIR");
    const QString temp = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temp));
    qputenv("TMPDIR", temp.toLocal8Bit());
    for (const char *name : {"p/c.png", "p/a.png", "p/b.png", "p/d.png"})
        writePicture(path(QLatin1String(name)));
    writeText(path(QStringLiteral("p/notes.txt")), "text");
    const QByteArray lines = path(QStringLiteral("p/c.png")).toUtf8() + "\n  " + path(QStringLiteral("p/a.png")).toUtf8()
        + "  \r\n\nnotes.txt\nlost.jpg\n";
    const QString sender = path(QStringLiteral("p"));
    const auto said = [&](const QString &list) {
        return QStringLiteral("Vistamer Oxel: a pictures list names what cannot be opened.\nNot opened:\n")
            + sender + QStringLiteral("/notes.txt (not a picture)\n") + sender + QStringLiteral("/lost.jpg (does not exist)")
            + (list.isEmpty() ? QString() : QLatin1Char('\n') + list + QStringLiteral(" (the pictures list does not exist)"));
    };
    const QString inTemp = temp + QStringLiteral("/list.txt"), elsewhere = path(QStringLiteral("elsewhere/list.txt"));
    const struct
    {
        const char *key;
        QString list;
        VistamerQT::ArgumentOrigin origin;
        bool read, kept;
    } cases[] = {
        {"PicturesList", inTemp, VistamerQT::ArgumentOrigin::CommandLine, true, true},
        {"PicturesList", elsewhere, VistamerQT::ArgumentOrigin::CommandLine, true, true},
        {"PicturesList", inTemp, VistamerQT::ArgumentOrigin::LaterStart, true, true},
        {"PicturesList", elsewhere, VistamerQT::ArgumentOrigin::LaterStart, true, true},
        {"PicturesList", inTemp, VistamerQT::ArgumentOrigin::Other, false, true},
        {"TemporaryPicturesList", inTemp, VistamerQT::ArgumentOrigin::LaterStart, true, false},
        {"TemporaryPicturesList", elsewhere, VistamerQT::ArgumentOrigin::CommandLine, true, false},
        {"TemporaryPicturesList", inTemp, VistamerQT::ArgumentOrigin::Other, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(QLatin1String(c.key) + c.list + QString::number(int(c.origin))));
        writeText(c.list, lines);
        groupFiles.clear();
        const int errorsBefore = window()->errorMessages().size(), warningsBefore = window()->warningMessages().size();
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        const QStringList arguments{QLatin1String(c.key) + QLatin1Char('=') + c.list, QStringLiteral("b.png")};
        if (c.origin == VistamerQT::ArgumentOrigin::LaterStart)
            window()->OnWakeUp(forwardingMessage(arguments, sender));
        else
            window()->openArguments(startArguments(arguments, sender), nullptr, c.origin);
        settle();
        const QStringList expected = c.read ? QStringList{path(QStringLiteral("p/a.png")), path(QStringLiteral("p/b.png")),
                                                          path(QStringLiteral("p/c.png"))}
                                            : QStringList{path(QStringLiteral("p/b.png"))};
        ASSERT_EQ(groupFiles.size(), 1);
        EXPECT_EQ(groupFiles[0], expected);
        EXPECT_EQ(QFileInfo::exists(c.list), c.kept);
        EXPECT_EQ(window()->errorMessages().mid(errorsBefore), QStringList());
        EXPECT_EQ(window()->warningMessages().mid(warningsBefore), c.read ? QStringList{said(QString())} : QStringList());
        EXPECT_EQ(answer.asked, c.read ? 1 : 0);
        if (c.read) {
            EXPECT_EQ(answer.title, QStringLiteral("Warning"));
            EXPECT_EQ(answer.icon, QMessageBox::Warning);
        }
    }
    // Two lists, one relative to the start's folder, and one that does not
    // exist: both read, the missing one said, none made.
    writeText(temp + QStringLiteral("/one.txt"), lines);
    writeText(path(QStringLiteral("p/two.txt")), "d.png\n");
    const QString none = temp + QStringLiteral("/none.txt");
    groupFiles.clear();
    const int warningsBefore = window()->warningMessages().size();
    {
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        window()->OnWakeUp(forwardingMessage({QStringLiteral("PicturesList=") + temp + QStringLiteral("/one.txt"),
                                              QStringLiteral("PicturesList=two.txt"), QStringLiteral("PicturesList=") + none},
                                             sender));
        settle();
    }
    EXPECT_EQ(groupFiles, QList<QStringList>{QStringList({path(QStringLiteral("p/a.png")), path(QStringLiteral("p/c.png")),
                                                          path(QStringLiteral("p/d.png"))})});
    EXPECT_EQ(window()->warningMessages().mid(warningsBefore), QStringList{said(none)});
    EXPECT_FALSE(QFileInfo::exists(none));
    // A list that opens nothing is an error, in a box of that name.
    writeText(path(QStringLiteral("p/nothing.txt")), "lost.jpg\n");
    const int errorsBefore = window()->errorMessages().size();
    {
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        window()->OnWakeUp(forwardingMessage({QStringLiteral("PicturesList=nothing.txt")}, sender));
        settle();
        EXPECT_EQ(answer.title, QStringLiteral("Critical Error"));
    }
    EXPECT_EQ(window()->errorMessages().mid(errorsBefore),
              QStringList{QStringLiteral("Vistamer Oxel: a pictures list names what cannot be opened.\nNot opened:\n")
                          + sender + QStringLiteral("/lost.jpg (does not exist)")});
    qputenv("TMPDIR", oldTemp);
}

// A pictures list's lines are the file system's names, byte for byte: a
// name that ends in a blank opens as it is, a line whose name is there only
// without its blanks opens that one, and a name that is not UTF-8 text is
// named with its stray bytes and why Qt cannot open it (as a missing one is).
TEST_F(Opening, PicturesListLinesAreTheFileSystemsNames)
{
    const QString folder = path(QStringLiteral("n"));
    writePicture(path(QStringLiteral("n/plain.png")));
    for (const char *name : {"n/blank end.png ", "n/crlf.png "})
        ASSERT_TRUE(QFile::copy(path(QStringLiteral("n/plain.png")), path(QString::fromUtf8(name))));
    {
        QFile png(path(QStringLiteral("n/plain.png")));
        ASSERT_TRUE(png.open(QIODevice::ReadOnly));
        const QByteArray bytes = png.readAll();
        FILE *f = std::fopen((QFile::encodeName(folder) + "/b\xFF\xFE.png").constData(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f), size_t(bytes.size()));
        std::fclose(f);
    }
    writeText(path(QStringLiteral("n/list.txt")), QByteArray("blank end.png \n"
                                                             "crlf.png \r\n"
                                                             "  plain.png\t\n"
                                                             "b\xFF\xFE.png\n"
                                                             "gone\xFF.png\n"
                                                             "   \n"));
    ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
    window()->OnWakeUp(forwardingMessage({QStringLiteral("PicturesList=list.txt")}, folder));
    settle();
    ASSERT_EQ(groupFiles.size(), 1);
    EXPECT_EQ(groupFiles[0], (QStringList{folder + QStringLiteral("/blank end.png "), folder + QStringLiteral("/crlf.png "),
                                          folder + QStringLiteral("/plain.png")}));
    EXPECT_EQ(answer.title, QStringLiteral("Warning"));
    EXPECT_EQ(window()->warningMessages().value(0),
              QStringLiteral("Vistamer Oxel: a pictures list names what cannot be opened.\nNot opened:\n") + folder
                  + QStringLiteral("/b%FF%FE.png (its name is not valid UTF-8 text; rename the file to open it)\n")
                  + folder + QStringLiteral("/gone%FF.png (does not exist)"));
}

// A later start of the real program hands over a list as large as a disk
// (a sparse file of 20 GB) or one of 16 MiB of line ends: each is refused by
// name, the refusal naming the bound, and the window answers throughout
// (the longest turn of its event loop is reported).
TEST_F(Opening, AHugeListFromALaterStartIsRefusedByItsBoundWhileTheWindowAnswers)
{
    constexpr int kPatienceMs = 120000; // a bound on waits, never a time taken
    const VoxTest::PrivateRuntime runtime;
    ZSingleApp running(VistamerApp::singleInstanceId());
    ASSERT_FALSE(running.isRunning()) << qPrintable(running.unavailableReason()); // this process is the running one
    QObject::connect(&running, &ZSingleApp::messageReceived, window(), &VistamerQT::OnWakeUp);
    const QString folder = path(QStringLiteral("big"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile huge(folder + QStringLiteral("/huge.txt"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(int64_t(20) << 30));
    }
    writeText(folder + QStringLiteral("/lines.txt"), QByteArray(16 * 1024 * 1024, '\n'));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *home : {"CONFIG", "DATA", "CACHE"}) {
        const QString place = path(QStringLiteral("later/") + QLatin1String(home));
        ASSERT_TRUE(QDir().mkpath(place));
        env.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(home)), place);
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString head = QStringLiteral("Vistamer Oxel: a pictures list names what cannot be opened.\nNot opened:\n");
    const struct
    {
        const char *list;
        QString why;
    } cases[] = {
        {"huge.txt", "the pictures list is not read: it holds 20 GB, more than the 16 MB a pictures list may hold"},
        {"lines.txt", "the pictures list is not read: it holds more than the 100000 lines a pictures list may hold"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        const int before = window()->errorMessages().size();
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        QProcess later;
        QElapsedTimer sinceTurn;
        qint64 longest = 0;
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] { longest = std::max(longest, sinceTurn.restart()); });
        later.setProcessEnvironment(env);
        later.setWorkingDirectory(folder);
        // The turns are counted from the later start's own start on (the
        // test's fork of it is none of the window's).
        later.start(QCoreApplication::applicationDirPath() + QStringLiteral("/VistamerOxel_x64"),
                    {QStringLiteral("PicturesList=") + QLatin1String(c.list)});
        ASSERT_TRUE(later.waitForStarted(kPatienceMs));
        sinceTurn.start();
        turns.start(5);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kPatienceMs
               && (window()->errorMessages().size() == before || answer.asked == 0 || later.state() != QProcess::NotRunning))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        turns.stop();
        EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
        EXPECT_EQ(window()->errorMessages().mid(before),
                  QStringList{head + folder + QLatin1Char('/') + QLatin1String(c.list) + QStringLiteral(" (") + c.why
                              + QLatin1Char(')')});
        EXPECT_EQ(answer.title, QStringLiteral("Critical Error"));
        // The window's own work takes a few milliseconds (idle machine:
        // 5 to 10 ms, every core busy: below 100 ms); the bound is generous,
        // a read in the window's thread held it for seconds.
        EXPECT_LT(longest, 1000) << "the window did not answer for " << longest << " ms";
        RecordProperty(std::string("longest_turn_ms_") + c.list, int(longest));
        std::printf("%s: the longest turn of the window's event loop took %lld ms\n", c.list, (long long)longest);
    }
}

TEST_F(Opening, ForwardedMessageOpensAndRestoresTheWindowUnlessTheEditorCameForward)
{
    const QString p = project(QStringLiteral("fw/p.pano"));
    writePicture(path(QStringLiteral("fw/f/1.png")));
    window()->show();
    window()->setWindowState(Qt::WindowMinimized);
    window()->OnWakeUp(QStringLiteral("\"%1\"\"%2\"").arg(p, path(QStringLiteral("fw/f"))));
    EXPECT_FALSE(window()->windowState() & Qt::WindowMinimized);
    settle(1);
    EXPECT_EQ(loaded, QStringList{p});
    EXPECT_EQ(groupFiles.size(), 1);
    ASSERT_EQ(view()->Cards().size(), 1);

    // Again, with its editor shown: reloaded in its card, the editor comes
    // forward instead of the window; the recent files are left alone.
    UIPano *card = view()->Cards().first();
    card->ShowUIPanoEditor();
    card->pano()->SetEditorOpen(true);
    settings->MRUFiles.clear();
    window()->setWindowState(Qt::WindowMinimized);
    window()->OnWakeUp(QStringLiteral("\"%1\"").arg(p));
    EXPECT_TRUE(window()->windowState() & Qt::WindowMinimized);
    settle();
    EXPECT_EQ(loaded.size(), 1);
    EXPECT_EQ(view()->Cards().size(), 1);
    EXPECT_TRUE(recent().isEmpty());
}

TEST_F(Opening, MissingPicturesAreLocatedOrTheProjectIsGivenUp)
{
    // Pictures moved beside the project: found without a question.
    const QString moved = project(QStringLiteral("m/moved.pano"));
    for (const char *name : {"moved_0.png", "moved_1.png"})
        ASSERT_TRUE(QFile::rename(path(QString::fromLatin1(name)), path(QStringLiteral("m/") + QString::fromLatin1(name))));
    VoxTest::ModalAnswer<UIPanoPath> dialogs;
    window()->OpenProjects({moved});
    settle(1);
    EXPECT_EQ(dialogs.asked, 0);
    EXPECT_EQ(loaded, QStringList{moved});

    // Pictures gone: the dialog; cancelled, the project is given up.
    const QString gone = project(QStringLiteral("m/gone.pano"));
    QFile::remove(path(QStringLiteral("gone_0.png")));
    settings->AddMRUFile(gone);
    MessageBoxSequence answers({QMessageBox::Ok});
    window()->OpenProjects({gone});
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Can't open file: \n") + gone + "\nIts pictures not located:\n"
                                         + path(QStringLiteral("gone_0.png")) + ": the file is not found"});
    EXPECT_FALSE(recent().contains(gone));

    // "Select images" with one picture: a warning, nothing imported.
    writePicture(path(QStringLiteral("one.png")));
    settings->pictureFFilname = dir.path();
    VoxTest::ModalAnswer<QFileDialog> pick([&](QFileDialog *d) { VoxTest::choose(d, path(QStringLiteral("one.png"))); });
    MessageBoxSequence warning({QMessageBox::Ok});
    window()->OnSelectPictures();
    EXPECT_EQ(warning.texts, QStringList{QStringLiteral("Select more than one image to build a panorama !")});
    settle();
    EXPECT_TRUE(groupFiles.isEmpty());
}

TEST_F(Opening, OnlyProjectsThatOpenBecomeRecentFiles)
{
    const QString good = project(QStringLiteral("r/good.pano"));
    QFile whole(project(QStringLiteral("r/whole.pano")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString truncated = path(QStringLiteral("r/truncated.pano"));
    writeText(truncated, bytes.left(bytes.size() / 2));
    const QString garbage = path(QStringLiteral("r/garbage.pano"));
    writeText(garbage, QByteArray("\x01\x02 no project at all \xff\xfe"));
    const QString stub = path(QStringLiteral("r/stub.pano"));
    writeText(stub, "<?xml version=\"1.0\"?>\n<pano>\n</pano>\n");
    ASSERT_EQ(QFileInfo(stub).size(), 37);
    settings->MRUFiles = QStringList{path(QStringLiteral("older.pano"))};
    VoxTest::ModalAnswer<UIPanoPath> cancel;
    MessageBoxSequence answers({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
    window()->OpenProjects({garbage, stub, truncated, good});
    settle(1);
    EXPECT_EQ(loaded, QStringList{good});
    EXPECT_EQ(recent(), (QStringList{good, path(QStringLiteral("older.pano"))}));
}

TEST_F(Opening, TheRenderFolderChosenInTheEditorIsSavedAndRendersAgainFromTheCard)
{
    // The renders are noted, not run: the file each one would write.
    QStringList outputs;
    const auto keptRender = RenderServices::instance().render;
    RenderServices::instance().render = [&](PanoDef *p) { outputs << p->GetRenderFilename(false); };
    const EditorFileDialogs keptDialogs = EditorFileDialogs::current();
    const QString chosen = path(QStringLiteral("renders/X"));
    const QString project = path(QStringLiteral("P/petra.pano"));
    EditorFileDialogs::current().saveProjectFileName = [&](const QString &, QWidget *) { return project; };

    UIPano *card = open(QString(), true);
    ASSERT_NE(card, nullptr);
    card->ShowUIPanoEditor();
    UIPanoEditor *editor = card->editor();
    ASSERT_NE(editor, nullptr);
    auto *dialog = editor->findChild<UIRender_2 *>();
    ASSERT_NE(dialog, nullptr);
    dialog->m_showHideAction->trigger();
    QLineEdit *folder = dialog->settingsWidget()->m_leFolderTpl;
    folder->selectAll();
    QTest::keyClicks(folder, chosen);
    MessageBoxSequence create({QMessageBox::Yes}); // the folder does not exist yet
    dialog->m_buttonBox->button(QDialogButtonBox::Ok)->click();
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_TRUE(outputs[0].startsWith(chosen + QLatin1Char('/'))) << outputs[0].toStdString();
    waitIdle(card);

    editor->OnSaveAs();
    ASSERT_TRUE(QFileInfo::exists(project));
    QDomDocument saved;
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(saved.setContent(&file));
    EXPECT_EQ(saved.documentElement().firstChildElement(QStringLiteral("finalRender")).attribute(QStringLiteral("path")),
              chosen);
    ZuiTest::screenshot(dialog, QStringLiteral("render_folder_chosen_in_the_editor"));
    card->OnClose();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    ASSERT_TRUE(view()->Cards().isEmpty());

    // Opened again, the card's Ctrl+click Render writes into the same folder.
    window()->OpenProjects({project});
    settle(1);
    ASSERT_EQ(view()->Cards().size(), 1);
    UIPano *again = view()->Cards().first();
    QWidget *render = nullptr;
    for (QAction *a : again->findChildren<QAction *>())
        if (a->text() == QLatin1String("Render..."))
            render = again->findChild<QToolBar *>(QStringLiteral("UIPano_ToolBar"))->widgetForAction(a);
    ASSERT_NE(render, nullptr);
    QTest::mouseClick(render, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(outputs.size(), 2);
    EXPECT_TRUE(outputs[1].startsWith(chosen + QLatin1Char('/'))) << outputs[1].toStdString();
    RenderServices::instance().render = keptRender;
    EditorFileDialogs::current() = keptDialogs;
}

TEST_F(Opening, ProjectLoadingReportsEachFailureAndGoesOn)
{
    const QString good = project(QStringLiteral("l/good.pano"));
    const QString gone = project(QStringLiteral("l/gone.pano"));
    QFile::remove(path(QStringLiteral("gone_1.png")));
    writeText(path(QStringLiteral("l/broken.pano")), "neither form");
    settings->AddMRUFile(gone);
    VoxTest::ModalAnswer<UIPanoPath> cancel;
    MessageBoxSequence answers({QMessageBox::Ok, QMessageBox::Ok});
    const QString broken = path(QStringLiteral("l/broken.pano"));
    const QVector<PanoDef *> defs = window()->LoadPanoDefs({gone, broken, good});
    ASSERT_EQ(defs.size(), 1); // the unreadable ones add nothing
    EXPECT_EQ(defs[0]->projectFile, good);
    // The project that cannot be built is named with its reason, not dropped without a word.
    EXPECT_EQ(window()->errorMessages(),
              (QStringList{QStringLiteral("Can't open file: \n") + gone + "\nIts pictures not located:\n"
                               + path(QStringLiteral("gone_1.png")) + ": the file is not found",
                           QStringLiteral("The file %1 is not a project file: it is neither an XML project nor a "
                                          "tag-text project.")
                               .arg(broken)}));
    EXPECT_EQ(answers.texts, window()->errorMessages());
    EXPECT_FALSE(recent().contains(gone));
    qDeleteAll(defs);
    EXPECT_TRUE(window()->LoadPanoDefs({}).isEmpty());
}

TEST_F(Opening, DropsOnTheWindow)
{
    writeText(path(QStringLiteral("notes.txt")), "text");
    writePicture(path(QStringLiteral("d/1.png")));
    const struct
    {
        QStringList files;
        bool accepted;
    } cases[] = {
        {{dir.path(), path(QStringLiteral("notes.txt"))}, false}, // a folder and a text file: refused as a whole
        {{path(QStringLiteral("d")), path(QStringLiteral("d/1.png"))}, true},
    };
    for (const auto &c : cases) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &f : c.files)
            urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        EXPECT_EQ(enter.dropAction(), c.accepted ? Qt::CopyAction : Qt::IgnoreAction);
    }
}

TEST_F(Opening, WorkspacesOpenOneAfterAnotherAndSaveBothParts)
{
    const QString inside = project(QStringLiteral("ws/inside.pano"));
    const QString panos = QStringLiteral("<Panos><Pano Filename=\"%1\"/></Panos>").arg(inside);
    writeText(path(QStringLiteral("ws/broken.vmw")), "not xml at all <");
    writeText(path(QStringLiteral("ws/other.vmw")), ("<Other>" + panos + "</Other>").toUtf8());
    writeText(path(QStringLiteral("ws/groups.vmw")), "<VistamerWorkspace><Groups/></VistamerWorkspace>");
    MessageBoxSequence answers({QMessageBox::Ok});
    window()->OpenWorkspaces({path(QStringLiteral("ws/broken.vmw")), path(QStringLiteral("ws/other.vmw")),
                              path(QStringLiteral("ws/groups.vmw"))});
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].startsWith(QStringLiteral("Can't open file: ") + path(QStringLiteral("ws/broken.vmw"))));
    settle(1);
    EXPECT_EQ(loaded, QStringList{inside}); // another root name still opens
    EXPECT_EQ(settings->workspaceFFilename, path(QStringLiteral("ws/groups.vmw")));

    // Saved: the root with the groups, then the panoramas.
    settings->workspaceFFilename = path(QStringLiteral("ws/saved"));
    VoxTest::ModalAnswer<QFileDialog> save([&](QFileDialog *d) { VoxTest::choose(d, path(QStringLiteral("ws/saved.vmw"))); });
    window()->OnSaveWorkspace();
    QFile f(path(QStringLiteral("ws/saved.vmw")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(&f));
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("VistamerWorkspace"));
    EXPECT_EQ(root.firstChildElement().tagName(), QStringLiteral("Groups"));
    EXPECT_EQ(root.firstChildElement().nextSiblingElement().tagName(), QStringLiteral("Panos"));
    EXPECT_EQ(root.firstChildElement(QStringLiteral("Panos")).firstChildElement().attribute(QStringLiteral("Filename")),
              inside);
    EXPECT_EQ(settings->workspaceFFilename, path(QStringLiteral("ws/saved.vmw")));
}

// Saving a workspace saves its panoramas first: each one never saved asks
// for its project file, starting in the workspace's folder (the user keeps a
// trip's projects beside its workspace), not in the folder its templates name
// (a detected panorama's: the desktop or the home folder).
TEST_F(Opening, SaveProjectQuestionOfSaveWorkspaceStartsInTheWorkspaceFolder)
{
    const QString home = path(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    // As detection leaves them: named by the templates, in the home folder.
    const auto detected = [&](PanoDef *def) {
        def->project_filenameTpl = QStringLiteral("[Group %b]-%i_%j-%n images.pano");
        def->project_folderTpl = home;
    };
    ASSERT_NE(open(QString(), true, detected), nullptr);
    ASSERT_NE(open(QString(), true, detected), nullptr);
    const QString trip = path(QStringLiteral("trips/canyon"));
    ASSERT_TRUE(QDir().mkpath(trip));
    settings->workspaceFFilename = trip + QStringLiteral("/old.vmw");
    settings->appFFilename.clear();
    QStringList asked; // each dialog: its title and the folder it starts in
    QStringList proposed; // the file name each project question offers
    VoxTest::ModalAnswer<QFileDialog> answer([&](QFileDialog *d) {
        asked << d->windowTitle() + QStringLiteral(": ") + d->directory().absolutePath();
        if (d->windowTitle() == QStringLiteral("Save workspace")) {
            VoxTest::choose(d, trip + QStringLiteral("/canyon.vmw"));
            return;
        }
        proposed << QFileInfo(d->selectedFiles().value(0)).fileName();
        if (proposed.size() == 1) {
            VoxTest::choose(d, trip + QStringLiteral("/first.pano"));
        } else {
            ZuiTest::screenshot(d, QStringLiteral("save_project_during_save_workspace"));
            d->reject();
        }
    });
    // The second project question answered "no", the workspace is saved
    // without that panorama, and the box says so.
    QStringList told, titles;
    VoxTest::ModalAnswer<QMessageBox> notice([&](QMessageBox *box) {
        told << VoxTest::wholeTempPaths(box->text());
        titles << box->windowTitle();
        box->done(QMessageBox::Ok);
    });
    window()->OnSaveWorkspace();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0], QStringLiteral("Save workspace: ") + trip);
    EXPECT_EQ(asked[1], QStringLiteral("Save project file: ") + trip);
    EXPECT_EQ(asked[2], QStringLiteral("Save project file: ") + trip);
    ASSERT_EQ(proposed.size(), 2);
    for (const QString &name : proposed)
        EXPECT_TRUE(name.startsWith(QStringLiteral("[Group 0]-")) && name.endsWith(QStringLiteral("-3 images.pano")))
            << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(trip + QStringLiteral("/first.pano")));
    EXPECT_TRUE(QDir(home).entryList(QDir::Files).isEmpty());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Warning")}); // saved: a notice, no error
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("The workspace ") + trip
                                + QStringLiteral("/canyon.vmw is saved without the panoramas whose project files "
                                                 "were not written"))
                && told[0].contains(QStringLiteral("-3 images.pano")))
        << told[0].toStdString();
    // Afterwards the folder a template names holds again.
    VoxTest::ModalAnswer<QFileDialog> later([&](QFileDialog *d) {
        asked << d->windowTitle() + QStringLiteral(": ") + d->directory().absolutePath();
        d->reject();
    });
    EXPECT_EQ(FileDialogs::GetSaveProjectFileName(home + QStringLiteral("/Panorama 9.pano"), window()), QString());
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(asked[3], QStringLiteral("Save project file: ") + home);
}

TEST_F(Opening, RecentFilesMenu)
{
    QMenu *menu = window()->recentFilesMenu();
    ASSERT_NE(menu, nullptr);
    window()->OnMenuFileAboutToShow();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("No recent files"));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());

    const QString deep = QStringLiteral("/home/someone/photographs/2026/holidays/mountains/day-two/evening/"
                                        "a-very-long-panorama-name.pano");
    settings->MRUFiles.clear();
    for (int i = 1; i <= 9; ++i)
        settings->MRUFiles << QStringLiteral("/p/x%1.pano").arg(i);
    settings->MRUFiles << deep; // the tenth
    window()->OnMenuFileAboutToShow();
    const QList<QAction *> entries = menu->actions();
    ASSERT_EQ(entries.size(), 10);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("&1. /p/x1.pano"));
    EXPECT_EQ(entries[0]->statusTip(), QStringLiteral("Open /p/x1.pano"));
    EXPECT_EQ(entries[9]->text(),
              QStringLiteral("10. /home/.../day-two/evening/a-very-long-panorama-name.pano"));
    EXPECT_EQ(entries[9]->data().toString(), deep);
    ZuiTest::screenshot(menu, QStringLiteral("recent_files_menu"));

    // Choosing an entry whose file is gone reports it and drops it.
    MessageBoxSequence answers({QMessageBox::Ok});
    window()->OnMenuMRUTriggered(entries[0]);
    EXPECT_EQ(answers.texts.size(), 1);
    EXPECT_FALSE(recent().contains(QStringLiteral("/p/x1.pano")));
}

// File > Open on files that are no projects names their real fault.
TEST_F(Opening, AFileThatIsNoProjectIsNamedForWhatItIs)
{
    const QByteArray noise = VoxTest::noiseBytes(4000, 977);
    const QString random = path(QStringLiteral("random.pano")), stub = path(QStringLiteral("stub.pano"));
    writeText(random, noise);
    writeText(stub, "<?xml version=\"1.0\"?>\n<pano>\n<image>\n");
    MessageBoxSequence answers({QMessageBox::Ok, QMessageBox::Ok});
    window()->OpenProjects({random});
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.texts.size() == 1; }, 20000));
    window()->OpenProjects({stub});
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.texts.size() == 2; }, 20000));
    settle();
    EXPECT_EQ(answers.texts,
              QStringList({"The file " + random
                               + " is not a project file: it is neither an XML project nor a tag-text project.",
                           "The project " + stub + " cannot be read: unexpected end of file (line 4, column 1)."}));
    EXPECT_TRUE(view()->Cards().isEmpty());
}

// A folder dropped on the window with damaged files among its pictures (a
// text file named like one): the status bar names what was left out, and
// one warning box, no critical error, lists each file once the import ends.
TEST_F(Opening, DroppedFolderNamesThePicturesLeftOut)
{
    writePicture(path(QStringLiteral("shoot/a.png")));
    writePicture(path(QStringLiteral("shoot/b.png")));
    writeText(path(QStringLiteral("shoot/words.jpg")), "only words");
    writeText(path(QStringLiteral("shoot/palette.tif")), VoxTest::paletteTiff(100000, 100000));
    MessageBoxSequence answers({QMessageBox::Ok});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path(QStringLiteral("shoot")))});
    // As the window system delivers it: the drag enters, then the drop.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.texts.size() == 1; }, 20000));
    settle();
    ASSERT_EQ(groupFiles.size(), 1);
    EXPECT_EQ(groupFiles[0].size(), 2);
    EXPECT_EQ(window()->statusBar()->currentMessage(),
              QStringLiteral("2 pictures left out: palette.tif (declared size 100000 \u00d7 100000 is too large), "
                             "words.jpg (not a picture)"));
    const QString listed = QStringLiteral("2 pictures left out:\n"
                                          "palette.tif: declared size 100000 \u00d7 100000 is too large.\n"
                                          "words.jpg: not a picture.");
    EXPECT_EQ(answers.texts, QStringList{listed});
    EXPECT_EQ(window()->warningMessages(), QStringList{listed});
    EXPECT_TRUE(window()->errorMessages().isEmpty()) << qPrintable(window()->errorMessages().join('|'));
}

// A folder whose camera RAW file is damaged past its header: the import
// takes it, the detection leaves it out and finds the panorama of the two
// photographs. It is said once, on the card and in the status bar, with no
// error box.
TEST_F(Opening, ADamagedRawLeftOutByTheDetectionIsSaidOnTheCardAndInTheStatusBar)
{
    const QString folder = path(QStringLiteral("mixed"));
    ASSERT_TRUE(VoxTest::writeTwoPhotographsAndCutRawFiles(folder, {}).isEmpty());
    ASSERT_FALSE(VoxTest::writeZeroedRawFile(folder, VoxTest::canonCr2(), QStringLiteral("bad.CR2")).isEmpty());
    MessageBoxSequence answers({QMessageBox::Ok, QMessageBox::Ok});
    window()->show();
    window()->openArguments({folder});
    auto card = [&]() -> UIGroup * {
        const QList<UIGroup *> cards = window()->findChildren<UIGroup *>();
        return cards.size() == 1 ? cards.front() : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return card() && card()->GetGroup()->Definition()->stacks.size() == 3; }, 60000));
    QAction *detect = nullptr;
    for (QAction *a : card()->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        if (a->text() == QStringLiteral("Detect"))
            detect = a;
    ASSERT_NE(detect, nullptr);
    detect->trigger();
    const QString note = QStringLiteral("1 picture left out: bad.CR2 (damaged camera RAW file)");
    auto leftOut = [&] { return card() ? card()->findChild<QLabel *>(QStringLiteral("UIGroup_LeftOut")) : nullptr; };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !VistamerApp::threadingManager()->IsDetecting() && leftOut() && leftOut()->text() == note; },
        300000));
    settle();
    EXPECT_EQ(card()->GetGroup()->Definition()->stacks.size(), 2);
    EXPECT_EQ(window()->statusBar()->currentMessage(), note);
    EXPECT_TRUE(answers.texts.isEmpty()) << qPrintable(answers.texts.join('|'));
    EXPECT_TRUE(window()->errorMessages().isEmpty()) << qPrintable(window()->errorMessages().join('|'));
    ZuiTest::screenshot(window(), QStringLiteral("main_window_damaged_raw_left_out"));
}

namespace {

// Notes what reaches the log file the user would have chosen.
class LogRecorder : public ZMessageInterceptor
{
public:
    void emitLog(QString log, QVariant) override { logged += log; }
    QString logged;
};

} // namespace

// A folder of two photographs and 2,000 empty pictures: one warning (not a
// critical error) once the import has ended, a box that fits a 1280 x 800
// screen with the first lines and "and N more", the whole list in the log;
// the group of the two photographs is still made.
TEST_F(Opening, ThousandsOfPicturesLeftOutAreNamedInAScreenfulAndLoggedWhole)
{
    writePicture(path(QStringLiteral("many/a.png")));
    writePicture(path(QStringLiteral("many/b.png")));
    const int empties = 2000;
    for (int i = 0; i < empties; ++i)
        writeText(path(QStringLiteral("many/e%1.jpg").arg(i, 4, 10, QLatin1Char('0'))), QByteArray());
    LogRecorder log;
    ZMessageInterceptor *before = ZTools::interceptor();
    ZTools::installInterceptor(&log);
    ZuiTest::MessageBoxAnswer seen(QMessageBox::Ok, QStringLiteral("pictures_left_out_2000"));
    window()->openArguments({path(QStringLiteral("many"))});
    settle();
    VOX_TRY_VERIFY(seen.asked > 0, 20000);
    ZTools::installInterceptor(before);

    ASSERT_EQ(groupFiles.size(), 1);
    EXPECT_EQ(groupFiles[0].size(), 2);
    EXPECT_TRUE(window()->errorMessages().isEmpty()) << qPrintable(window()->errorMessages().join('|'));
    EXPECT_EQ(seen.asked, 1);
    EXPECT_EQ(seen.title, QStringLiteral("Warning"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_LE(seen.size.width(), 1280);
    EXPECT_LE(seen.size.height(), 800);
    const QStringList lines = seen.text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 15);
    EXPECT_EQ(lines.first(), QStringLiteral("2000 pictures left out:"));
    const QString reason = ImageReadFailureOf(path(QStringLiteral("many/e0000.jpg")));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(lines[1], QStringLiteral("e0000.jpg: %1.").arg(reason));
    EXPECT_EQ(lines[13], QStringLiteral("e0012.jpg: %1.").arg(reason));
    EXPECT_EQ(lines.last(), QStringLiteral("and 1987 more"));
    // The log holds every name.
    ASSERT_EQ(window()->warningMessages().size(), 1);
    const QString whole = window()->warningMessages().first();
    EXPECT_EQ(whole.count(QLatin1Char('\n')), empties);
    EXPECT_TRUE(log.logged.contains(whole)) << log.logged.size();
    EXPECT_TRUE(log.logged.contains(QStringLiteral("e1999.jpg: %1.").arg(reason)));
    // The status bar's line names the first ten and counts the rest.
    EXPECT_TRUE(window()->statusBar()->currentMessage().endsWith(QStringLiteral(", and 1990 more")))
        << qPrintable(window()->statusBar()->currentMessage());
}

// A folder named like a picture where a project's picture was: it is no
// picture, so the locate-files dialog crosses it and Ok does not take it; the
// dialog is shown once, and cancelled, the refusal says why. A picture file
// that the reader refuses says why too.
TEST_F(Opening, AFolderNamedLikeAPictureIsNoPictureAndTheRefusalSaysWhy)
{
    const QString pano = project(QStringLiteral("d/dir.pano"));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("dir_0.png"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("dir_0.png"))));
    QSet<UIPanoPath *> shown;
    bool tried = false;
    VoxTest::ModalAnswer<UIPanoPath> dialogs([&](UIPanoPath *d) {
        shown.insert(d);
        QTreeWidgetItem *row = d->m_twFullFilename->topLevelItem(0);
        if (!tried) {
            tried = true;
            EXPECT_EQ(row->text(0), path(QStringLiteral("dir_0.png")));
            EXPECT_FALSE(row->data(0, Qt::UserRole).toBool());
            ZuiTest::screenshot(d, QStringLiteral("UIPanoPath_folder_named_like_a_picture"));
            d->m_dbBox->button(QDialogButtonBox::Ok)->click();
            EXPECT_TRUE(d->isVisible());
        } else {
            d->reject();
        }
    });
    MessageBoxSequence answers({QMessageBox::Ok});
    window()->OpenProjects({pano});
    settle();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(answers.texts, QStringList{"Can't open file: \n" + pano + "\nIts pictures not located:\n"
                                         + path(QStringLiteral("dir_0.png")) + ": it is a folder, not a picture"});
    EXPECT_TRUE(loaded.isEmpty());

    // A picture that is there but is no picture: the project's reader names it with the reason.
    const QString words = project(QStringLiteral("w/words.pano"));
    writeText(path(QStringLiteral("words_1.png")), "only words");
    MessageBoxSequence second({QMessageBox::Ok});
    window()->OpenProjects({words});
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.texts.size() == 1; }, 20000));
    settle();
    EXPECT_EQ(second.texts, QStringList{"The picture " + path(QStringLiteral("words_1.png")) + " of the project " + words
                                        + " cannot be read: not a picture."});
}

// A name that is not UTF-8 text, given as an argument: Qt cannot open it, so
// the window says so, showing the name with its stray bytes as %XX.
TEST_F(Opening, AnArgumentWhoseNameIsNotTextIsNamed)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("odd"))));
    const QByteArray raw = QFile::encodeName(path(QStringLiteral("odd"))) + "/a\xFF\xFE.jpg";
    {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(qRgb(200, 20, 30));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(img.save(&buffer, "JPEG"));
        FILE *f = std::fopen(raw.constData(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
        std::fclose(f);
    }
    // As the program gets it from its command line.
    const QString argument = QString::fromLocal8Bit(raw);
    MessageBoxSequence answers({QMessageBox::Ok, QMessageBox::Ok});
    window()->openArguments({argument}, nullptr, VistamerQT::ArgumentOrigin::CommandLine);
    settle();
    const QString refusal = "The file " + path(QStringLiteral("odd/a%FF%FE.jpg"))
        + " is not opened: its name is not valid UTF-8 text; rename the file to open it.";
    EXPECT_EQ(window()->errorMessages(), QStringList{refusal});
    // Dropped from a file manager, whose address keeps the bytes: the same.
    QMimeData mime;
    mime.setUrls({QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &drop);
    settle();
    EXPECT_EQ(window()->errorMessages(), (QStringList{refusal, refusal}));
    EXPECT_TRUE(groupFiles.isEmpty());
}

// A project opened again shows the RMS that its file holds and that its card
// showed when it was saved: opening it does not optimise it once more.
TEST_F(Opening, ReopenedProjectShowsTheRmsOfItsFile)
{
    PanoDef *def = VoxTest::makeDefinition(dir, QString(), 2, QStringLiteral("rms_"));
    def->totalRMS = 1.03;
    const QString file = path(QStringLiteral("rms.pano"));
    QString error;
    ASSERT_TRUE(def->SaveProject(file, false, &error)) << qPrintable(error);
    delete def;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(&f));
        EXPECT_EQ(doc.documentElement().firstChildElement(QStringLiteral("optim")).attribute(QStringLiteral("rms")),
                  QStringLiteral("1.03"));
    }
    window()->OpenProjects({file});
    settle(1);
    ASSERT_EQ(view()->Cards().size(), 1);
    UIPano *card = view()->Cards().front();
    auto *summary = card->findChild<QTextEdit *>(QStringLiteral("m_teSummary"));
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->toPlainText().contains(QStringLiteral("1.03"))) << summary->toPlainText().toStdString();
    {
        PanoDef *reopened = nullptr;
        PanoLocker lock(card->pano(), &reopened);
        EXPECT_DOUBLE_EQ(reopened->totalRMS, 1.03);
        EXPECT_FALSE(reopened->dirty);
    }
    ZuiTest::screenshot(card, QStringLiteral("UIPano_reopened_rms"));
}

// Save workspace writes the projects with unsaved changes only: one the
// user only opened is not written again, and one that cannot be written
// (read-only) says nothing while it is unchanged.
TEST_F(Opening, SaveWorkspaceWritesOnlyTheChangedProjects)
{
    const QStringList projects = {project(QStringLiteral("s/kept.pano")), project(QStringLiteral("s/locked.pano")),
                                  project(QStringLiteral("s/changed.pano"))};
    window()->OpenProjects(projects);
    settle(3);
    ASSERT_EQ(view()->Cards().size(), 3);
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    for (const QString &file : projects) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::setPermissions(projects[1], QFileDevice::ReadOwner));
    view()->FindPano(projects[2])->pano()->SetDirty(true);

    VoxTest::ModalAnswer<QFileDialog> save([&](QFileDialog *d) { VoxTest::choose(d, path(QStringLiteral("s/w.vmw"))); });
    QStringList told;
    VoxTest::ModalAnswer<QMessageBox> boxes([&](QMessageBox *box) {
        told << box->text();
        box->done(QMessageBox::Ok);
    });
    window()->OnSaveWorkspace();
    QFile::setPermissions(projects[1], QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("s/w.vmw"))));
    EXPECT_EQ(told, QStringList());
    const bool written[] = {false, false, true};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QFileInfo(projects[i]).lastModified().toUTC() > old.addDays(1), written[i]) << qPrintable(projects[i]);
    EXPECT_FALSE(dirty(view()->FindPano(projects[2])->pano()));
}

// A workspace whose pictures moved: the folder located for the first
// project serves the second, which names pictures of the same folder.
TEST_F(Opening, AFolderLocatedForMovedPicturesServesEveryProjectOfTheWorkspace)
{
    const QString first = project(QStringLiteral("t/first.pano")), second = project(QStringLiteral("t/second.pano"));
    const QString moved = path(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().mkpath(moved));
    for (const char *name : {"first_0.png", "first_1.png", "second_0.png", "second_1.png"})
        ASSERT_TRUE(QFile::rename(path(QString::fromLatin1(name)), moved + QLatin1Char('/') + QString::fromLatin1(name)));
    writeText(path(QStringLiteral("t/trip.vmw")),
              QStringLiteral("<VistamerWorkspace><Groups/><Panos><Pano Filename=\"%1\"/><Pano Filename=\"%2\"/>"
                             "</Panos></VistamerWorkspace>")
                  .arg(first, second)
                  .toUtf8());
    VoxTest::ModalAnswer<UIPanoPath> dialogs([&](UIPanoPath *d) {
        for (int i = 0; i < d->m_twFullFilename->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = d->m_twFullFilename->topLevelItem(i);
            row->setText(0, moved + QLatin1Char('/') + QFileInfo(row->text(0)).fileName());
        }
        d->m_dbBox->button(QDialogButtonBox::Ok)->click();
    });
    window()->OpenWorkspaces({path(QStringLiteral("t/trip.vmw"))});
    settle(2);
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_EQ(loaded, (QStringList{first, second}));
    for (UIPano *card : view()->Cards()) {
        PanoDef *def = nullptr;
        PanoLocker lock(card->pano(), &def);
        ASSERT_EQ(def->images.size(), 2);
        EXPECT_TRUE(def->images[0]->path.startsWith(moved)) << qPrintable(def->images[0]->path);
    }
}
