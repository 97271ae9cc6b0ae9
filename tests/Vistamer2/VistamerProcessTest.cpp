// The real program, started twice: a later start hands its arguments to the
// running one and ends; a killed first instance leaves nothing that blocks
// the next; a running instance that does not answer makes the later start
// fail. Each run has its own user folders.
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/mainwindow/ForwardingMessage.h"
#include "Vistamer2/views/ShellHelpers.h"
#include "ZGFL/ZGFL_PartialFiles.h"
#include "ZTools/TrustRule.h"
#include "common/TestData.h"
#include "common/WatchedPipe.h"
#include "common/WindowManager.h"

#include <QBitArray>
#include <QColor>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QThread>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>
#include <algorithm>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper bounds only: each wait ends as soon as what it waits for is there, and
// a loaded machine may take long to start two Qt programs.
constexpr int kPatience = 120000;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Whether the window that has the focus is one of `p` titled `title`.
bool activeWindowIs(QProcess *p, const QString &title)
{
    QString window, pid, name;
    return VoxWm::xdotool({QStringLiteral("getactivewindow")}, &window)
        && VoxWm::xdotool({QStringLiteral("getwindowpid"), window}, &pid) && pid == QString::number(p->processId())
        && VoxWm::xdotool({QStringLiteral("getwindowname"), window}, &name) && name == title;
}

// Waits (bounded) until a window of `p` titled `title` has the focus; false
// when `p` ended first or the bound passed.
bool waitActiveWindow(QProcess *p, const QString &title)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kPatience && p->state() == QProcess::Running && !activeWindowIs(p, title))
        QThread::msleep(50);
    return activeWindowIs(p, title);
}

struct Instances
{
    Instances()
    {
        QDir root(dir.path());
        for (const char *sub : {"config", "data", "cache", "runtime", "work/w"})
            root.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        // Under the address sanitizer the crash hook, not the sanitizer, answers a crash.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":handle_segv=0:handle_abort=0"));
        // No network: the update check asks a closed loopback port, and not before a week.
        QSettings ini(settingsFile(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("application/updateServer"), QStringLiteral("http://127.0.0.1:9/"));
        ini.setValue(QStringLiteral("general/last_update_check"), QDateTime::currentDateTimeUtc());
        ini.setValue(QStringLiteral("kernel/gpuSupport"), false);
        ini.setValue(QStringLiteral("application/cacheMemSize"), 1);
    }
    // Ends what this run started, and nothing else: a process that already
    // ended has no id left to signal (kill(0, ...) would reach the test's
    // whole process group), and a reporter is signalled only while its
    // command line still names this run's folder.
    ~Instances()
    {
        for (QProcess *p : started) {
            if (p->state() != QProcess::NotRunning && p->processId() > 0) {
                ::kill(pid_t(p->processId()), SIGCONT);
                p->kill();
                p->waitForFinished(kPatience);
            }
            delete p;
        }
        for (qint64 pid : reporters)
            if (readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(dir.path().toUtf8()))
                ::kill(pid_t(pid), SIGKILL);
    }
    QString settingsFile() const
    {
        return dir.filePath(QStringLiteral("config/Orvek/") + VistamerApp::productName() + QStringLiteral(".ini"));
    }
    QProcess *start(const QStringList &arguments, const QString &folder)
    {
        auto *p = new QProcess;
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(folder);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->setReadChannel(QProcess::StandardError);
        p->start(program, arguments);
        started << p;
        return p;
    }
    // Whether `p` runs and has started up: its version check writes
    // "Version" again once the event loop runs, after the crash hook is in
    // place and the messages of later starts are connected.
    bool ready(QProcess *p) const
    {
        if (p->state() != QProcess::Running)
            return false;
        for (const QByteArray &line : readAll(settingsFile()).split('\n'))
            if (line.startsWith("Version="))
                return true;
        return false;
    }
    // Starts the first instance and waits until it is ready (or has ended,
    // or the bound has passed: the caller checks ready()).
    QProcess *startFirst()
    {
        {
            QSettings ini(settingsFile(), QSettings::IniFormat);
            ini.remove(QStringLiteral("Version"));
        }
        QProcess *p = start({}, dir.path());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kPatience && p->state() != QProcess::NotRunning && !ready(p)) {
            p->waitForReadyRead(20);
            stderrOf[p] += p->readAllStandardError();
        }
        return p;
    }
    QByteArray readErr(QProcess *p, const QByteArray &waitFor)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kPatience && !stderrOf[p].contains(waitFor)) {
            p->waitForReadyRead(20);
            stderrOf[p] += p->readAllStandardError();
        }
        return stderrOf[p];
    }
    QTemporaryDir dir;
    QProcessEnvironment env;
    QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/VistamerOxel_x64");
    QList<QProcess *> started;
    QList<qint64> reporters; // started by a crashed instance, not by this run
    QHash<QProcess *, QByteArray> stderrOf;
};


// Closes the main window of `p` as a user closes it, once it has the focus
// (the splash screen comes first): alt+F4 asks openbox to close it. Then
// waits for the process to end normally with exit code 0, its lock and
// socket gone from the runtime folder.
::testing::AssertionResult closeMainWindow(Instances &run, QProcess *p)
{
    const bool active = waitActiveWindow(p, windowTitle(false, true, false));
    run.stderrOf[p] += p->readAllStandardError();
    if (!active)
        return ::testing::AssertionFailure() << "no main window: state " << p->state() << ", exit " << p->exitCode()
                                             << "\n" << run.stderrOf[p].toStdString();
    if (!VoxWm::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")}))
        return ::testing::AssertionFailure() << "xdotool did not send alt+F4";
    // waitForFinished() says false for a process that had already ended when
    // it was called: the state tells.
    const bool ended = p->waitForFinished(kPatience) || p->state() == QProcess::NotRunning;
    run.stderrOf[p] += p->readAllStandardError();
    if (!ended || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
        return ::testing::AssertionFailure() << "the closed program: ended " << ended << ", status " << p->exitStatus()
                                             << ", exit " << p->exitCode() << "\n" << run.stderrOf[p].toStdString();
    const QStringList left = entriesOf(run.dir.filePath(QStringLiteral("runtime")));
    if (!left.isEmpty())
        return ::testing::AssertionFailure() << "left in the runtime folder: " << left.join(' ').toStdString();
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(VistamerProcess, LaterStartForwardsItsArguments)
{
    Instances run;
    QProcess *first = run.startFirst();
    ASSERT_TRUE(run.ready(first)) << run.stderrOf[first].toStdString();
    const QString w = run.dir.filePath(QStringLiteral("work/w"));
    const QByteArray settingsBefore = readAll(run.settingsFile());

    struct Case
    {
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {{QStringLiteral("a b"), QStringLiteral("k=v")}, QStringLiteral("\"%1/a b\"\"%1/k=v\"").arg(w)},
        {{QStringLiteral("/abs/été.jpg"), QStringLiteral("x = y")},
         QStringLiteral("\"/abs/été.jpg\"\"%1/x = y\"").arg(w)},
        {{}, QString()},
    };
    for (const Case &c : cases) {
        QProcess *second = run.start(c.arguments, w);
        ASSERT_TRUE(second->waitForFinished(kPatience));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
        const QByteArray line = "Arguments of a later start: " + c.message.toUtf8() + "\n";
        EXPECT_TRUE(run.readErr(first, line).contains(line)) << run.stderrOf[first].toStdString();
    }
    // The later starts saved no settings.
    EXPECT_EQ(readAll(run.settingsFile()), settingsBefore);
}

// Names that a frame of double quotes cut or misread: each later start hands
// them over whole, relative ones against its own folder, round after round.
// The running program logs each argument it took as a JSON string.
TEST(VistamerProcess, LaterStartsHandOverEveryCharacterOfTheirPaths)
{
    Instances run;
    QProcess *first = run.startFirst();
    ASSERT_TRUE(run.ready(first)) << run.stderrOf[first].toStdString();
    const QString w = run.dir.filePath(QStringLiteral("work/w"));
    const struct
    {
        QString argument, shown; // `shown` as the log writes it, before the round's number
    } names[] = {
        {QStringLiteral("my \"best\" trip"), w + QStringLiteral("/my \\\"best\\\" trip")},
        {QStringLiteral("a, b"), w + QStringLiteral("/a, b")},
        {QStringLiteral("line\nbreak"), w + QStringLiteral("/line\\nbreak")},
        {QStringLiteral("Café – été ß"), w + QStringLiteral("/Café – été ß")},
        {QStringLiteral("-x"), w + QStringLiteral("/-x")},
        {QStringLiteral("--all"), w + QStringLiteral("/--all")},
        {QStringLiteral("/abs/\"q\"/p "), QStringLiteral("/abs/\\\"q\\\"/p ")},
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QStringList arguments;
        QString shown;
        for (const auto &n : names) {
            arguments << n.argument + QString::number(round);
            shown += QLatin1Char('"') + n.shown + QString::number(round) + QLatin1Char('"');
        }
        QProcess *second = run.start(arguments, w);
        ASSERT_TRUE(second->waitForFinished(kPatience));
        EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
        const QByteArray line = "Arguments of a later start: " + shown.toUtf8() + "\n";
        ASSERT_TRUE(run.readErr(first, line).contains(line)) << run.stderrOf[first].toStdString();
    }
}

// A path that names nothing, given at the start or by a later start, is said
// by name once the window is up.
TEST(VistamerProcess, MissingPathsAreSaidAtStartAndFromALaterStart)
{
    Instances run;
    QProcess *first = run.start({QStringLiteral("nowhere.jpg")}, run.dir.path());
    const QByteArray atStart =
        "The file " + run.dir.filePath(QStringLiteral("nowhere.jpg")).toUtf8() + " does not exist and is not opened.\n";
    EXPECT_TRUE(run.readErr(first, atStart).contains(atStart)) << run.stderrOf[first].toStdString();
    const QString w = run.dir.filePath(QStringLiteral("work/w"));
    QProcess *second = run.start({QStringLiteral("lost \"x\"")}, w);
    ASSERT_TRUE(second->waitForFinished(kPatience));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    const QByteArray later = "The file " + w.toUtf8() + "/lost \"x\" does not exist and is not opened.\n";
    EXPECT_TRUE(run.readErr(first, later).contains(later)) << run.stderrOf[first].toStdString();
}

// Two pictures of the user's folder that are named pipes no longer hold the
// start: the program runs with its built-in pictures, says each pipe once,
// never opens them, and shows its window (it then says the missing path it
// was given, which it does only once the window is up).
TEST(VistamerProcess, PipesAmongTheUserPicturesDoNotHoldTheStart)
{
    Instances run;
    const QString ui =
        run.dir.filePath(QStringLiteral("data/Orvek/") + VistamerApp::productName() + QStringLiteral("/User/UI/"));
    ASSERT_TRUE(QDir().mkpath(ui));
    VoxTest::WatchedPipe settings(ui + QStringLiteral("settings.png")), render(ui + QStringLiteral("render.png"));
    ASSERT_TRUE(settings.made && render.made);
    QProcess *p = run.start({QStringLiteral("shown.jpg")}, run.dir.path());
    const QByteArray shown =
        "The file " + run.dir.filePath(QStringLiteral("shown.jpg")).toUtf8() + " does not exist and is not opened.\n";
    EXPECT_TRUE(run.readErr(p, shown).contains(shown)) << run.stderrOf[p].toStdString();
    EXPECT_EQ(p->state(), QProcess::Running);
    for (const char *name : {"settings.png", "render.png"}) {
        const QByteArray said = "The file " + ui.toUtf8() + name + " is not a regular file and is not opened.\n";
        EXPECT_EQ(run.stderrOf[p].count(said), 1) << name;
    }
    EXPECT_FALSE(settings.opened());
    EXPECT_FALSE(render.opened());
}

// The camera and lens tables of the user's folder made named pipes: the
// first picture read once held the tables' lock in open() for ever, so no
// folder opened and the closed window left the process running. Now both
// read as missing and are said once, the built-in tables serve, the folder
// opens (its one file that is no picture is named), and closing the window
// ends the process.
TEST(UnderWindowManagerVistamerProcess, PipesAtTheTablesHoldNeitherTheFolderNorTheExit)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    Instances run;
    run.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString data =
        run.dir.filePath(QStringLiteral("data/Orvek/") + VistamerApp::productName() + QStringLiteral("/User/Data/"));
    ASSERT_TRUE(QDir().mkpath(data));
    // One that lets a reader go (it tells whether it was opened), one that
    // holds a reader for as long as it waits.
    VoxTest::WatchedPipe cameras(data + QStringLiteral("cameras.txt"));
    ASSERT_TRUE(cameras.made);
    ASSERT_EQ(::mkfifo(QFile::encodeName(data + QStringLiteral("lensid.txt")).constData(), 0600), 0);
    const QString folder = run.dir.filePath(QStringLiteral("work/w"));
    for (const char *name : {"JDW_0302.jpg", "JDW_0303.jpg"})
        ASSERT_TRUE(QFile::copy(VoxTest::fixture(QStringLiteral("data/arches/") + QLatin1String(name)),
                                folder + QLatin1Char('/') + QLatin1String(name)));
    {
        QFile words(folder + QStringLiteral("/words.jpg"));
        ASSERT_TRUE(words.open(QIODevice::WriteOnly));
        words.write("only words");
    }
    {
        QSettings ini(run.settingsFile(), QSettings::IniFormat);
        ini.remove(QStringLiteral("Version"));
    }
    QProcess *p = run.start({folder}, run.dir.path());
    const QByteArray opened = "1 picture left out:\nwords.jpg: not a picture.\n";
    EXPECT_TRUE(run.readErr(p, opened).contains(opened)) << run.stderrOf[p].toStdString();
    for (const char *name : {"cameras.txt", "lensid.txt"}) {
        const QByteArray said = "The file " + data.toUtf8() + name + " is not a regular file and is not opened.\n";
        EXPECT_EQ(run.stderrOf[p].count(said), 1) << name << "\n" << run.stderrOf[p].toStdString();
    }
    EXPECT_FALSE(cameras.opened());

    // The box naming the picture left out is answered, then the main window
    // is closed and the process ends.
    ASSERT_TRUE(waitActiveWindow(p, QStringLiteral("Warning"))) << run.stderrOf[p].toStdString();
    ASSERT_TRUE(VoxWm::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")}));
    EXPECT_TRUE(closeMainWindow(run, p));
}

// Later starts whose arguments pass one frame (2 000 and 10 000 pictures, a
// 64 KiB path that names nothing beside a good folder) and names holding "="
// (also relative ones from a folder named "x=y"): each is handed over whole
// and opened, and the later start ends with 0.
TEST(VistamerProcess, HandOversOfAnySizeAndNamesWithEqualsSignsAreOpened)
{
    Instances run;
    QDir root(run.dir.path());
    for (const char *sub : {"pics", "good", "x=y", "a=b", "=lead"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(sub)));
    const QString one = run.dir.filePath(QStringLiteral("one.png"));
    {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::gray);
        ASSERT_TRUE(img.save(one));
    }
    QStringList pictures;
    for (int i = 0; i < 10000; ++i) {
        const QString name = QStringLiteral("pics/IMG_%1.png").arg(i, 5, 10, QLatin1Char('0'));
        ASSERT_EQ(::link(QFile::encodeName(one).constData(), QFile::encodeName(run.dir.filePath(name)).constData()), 0);
        pictures << name;
    }
    for (const char *name : {"ISO=100.png", "x=y/photo.png", "good/g.png", "a=b/p.png", "=lead/p.png"})
        ASSERT_TRUE(QFile::copy(one, run.dir.filePath(QString::fromUtf8(name))));
    QProcess *first = run.startFirst();
    ASSERT_TRUE(run.ready(first)) << run.stderrOf[first].toStdString();
    const QString longPath = run.dir.filePath(QStringLiteral("good/") + QString(64 * 1024, QLatin1Char('n')));
    const struct
    {
        const char *what;
        QStringList arguments;
        QString folder;
        QByteArray opened;
    } cases[] = {
        {"2000 pictures", pictures.mid(0, 2000), run.dir.path(), "0 folders and 2000 pictures"},
        {"10000 pictures", pictures, run.dir.path(), "0 folders and 10000 pictures"},
        {"names with \"=\"", {QStringLiteral("ISO=100.png"), QStringLiteral("a=b"), QStringLiteral("=lead")},
         run.dir.path(), "2 folders and 1 pictures"},
        {"from a folder named x=y", {QStringLiteral("photo.png")}, run.dir.filePath(QStringLiteral("x=y")),
         "0 folders and 1 pictures"},
        // Last: the box that names the missing path waits for its OK before the folder opens.
        {"a 64 KiB path beside a folder", {longPath, QStringLiteral("good")}, run.dir.path(), QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run.stderrOf[first].clear();
        QProcess *later = run.start(c.arguments, c.folder);
        ASSERT_TRUE(later->waitForFinished(kPatience));
        EXPECT_EQ(later->exitCode(), 0) << later->readAllStandardError().toStdString();
        QStringList absolute;
        for (const QString &a : c.arguments)
            absolute << QDir(c.folder).absoluteFilePath(a);
        const QByteArray line = "Arguments of a later start: " + shownArguments(absolute).toUtf8() + "\n";
        const QByteArray opened = c.opened.isEmpty()
            ? "The file " + longPath.toUtf8() + " does not exist and is not opened.\n"
            : "Opening 0 workspaces, 0 projects, " + c.opened + "\n";
        EXPECT_TRUE(run.readErr(first, opened).contains(line));
        EXPECT_TRUE(run.stderrOf[first].contains(opened)) << run.stderrOf[first].right(2000).toStdString();
    }
}

// A file manager's "open with" of a selection: a later start given a
// pictures list (relative, with relative lines) hands it over, and the
// running window opens its pictures as a first start does; a line that names
// no picture is said under "Not opened:". A list of the user's stays where it
// is, also in the temporary folder.
TEST(VistamerProcess, ALaterStartsPicturesListOpensItsPictures)
{
    Instances run;
    const QString w = run.dir.filePath(QStringLiteral("work/w"));
    for (const char *name : {"a.png", "b.png"}) {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::gray);
        ASSERT_TRUE(img.save(w + QLatin1Char('/') + QLatin1String(name)));
    }
    {
        QFile list(w + QStringLiteral("/list.txt"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("a.png\nb.png\n");
        QFile second(w + QStringLiteral("/second.txt"));
        ASSERT_TRUE(second.open(QIODevice::WriteOnly));
        second.write("a.png\ngone.png\n");
    }
    QProcess *first = run.startFirst();
    ASSERT_TRUE(run.ready(first)) << run.stderrOf[first].toStdString();
    // The user's own list in the temporary folder (the running program's).
    QTemporaryFile inTemp(QDir::tempPath() + QStringLiteral("/my pictures XXXXXX.txt"));
    ASSERT_TRUE(inTemp.open());
    inTemp.write((w + QStringLiteral("/b.png\n")).toUtf8());
    inTemp.close();
    const struct
    {
        QString list;
        QByteArray said;
    } cases[] = {
        {QStringLiteral("list.txt"), "Opening 0 workspaces, 0 projects, 0 folders and 2 pictures\n"},
        {QStringLiteral("second.txt"), "Opening 0 workspaces, 0 projects, 0 folders and 1 pictures\n"
                                       "Vistamer Oxel: a pictures list names what cannot be opened.\nNot opened:\n"
             + w.toUtf8() + "/gone.png (does not exist)\n"},
        {inTemp.fileName(), "Opening 0 workspaces, 0 projects, 0 folders and 1 pictures\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        run.stderrOf[first].clear();
        QProcess *later = run.start({QStringLiteral("PicturesList=") + c.list}, w);
        ASSERT_TRUE(later->waitForFinished(kPatience));
        EXPECT_EQ(later->exitCode(), 0) << later->readAllStandardError().toStdString();
        EXPECT_TRUE(run.readErr(first, c.said).contains(c.said)) << run.stderrOf[first].toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(w).absoluteFilePath(c.list)));
    }
}

// A running instance that does not answer (stopped here): the later start
// says so after its 5 seconds, with the paths it could not hand over, on its
// standard error and then in a box, which it waits on.
TEST(VistamerProcess, AFailedHandOverSaysWhyAndWhatWasNotOpened)
{
    Instances run;
    QProcess *first = run.startFirst();
    ASSERT_TRUE(run.ready(first)) << run.stderrOf[first].toStdString();
    ASSERT_EQ(::kill(pid_t(first->processId()), SIGSTOP), 0);
    QProcess *later = run.start({QStringLiteral("x=1.jpg"), QStringLiteral("trip/")}, run.dir.path());
    const QByteArray said = "Vistamer Oxel: the running instance did not answer within 5 seconds.\nNot opened:\n"
        + run.dir.path().toUtf8() + "/x=1.jpg\n" + run.dir.path().toUtf8() + "/trip/\n";
    EXPECT_TRUE(run.readErr(later, said).contains(said)) << run.stderrOf[later].toStdString();
    EXPECT_EQ(later->state(), QProcess::Running); // its box is up
    ::kill(pid_t(first->processId()), SIGCONT);
}

TEST(VistamerProcess, KilledFirstInstanceIsReplaced)
{
    Instances run;
    QProcess *first = run.startFirst();
    ASSERT_TRUE(run.ready(first)) << run.stderrOf[first].toStdString();
    first->kill(); // lock and socket stay behind
    ASSERT_TRUE(first->waitForFinished(kPatience));

    // The next start becomes the running instance, and takes messages.
    QProcess *next = run.startFirst();
    ASSERT_TRUE(run.ready(next)) << run.stderrOf[next].toStdString();
    QProcess *later = run.start({QStringLiteral("k=v")}, run.dir.path());
    ASSERT_TRUE(later->waitForFinished(kPatience));
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_TRUE(run.readErr(next, "/k=v\"").contains("/k=v\""));

}

namespace {

// The argument vectors of running programs whose command line names `marker`, by process id.
QHash<qint64, QStringList> programsNaming(const QString &marker)
{
    QHash<qint64, QStringList> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray raw = readAll(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!raw.contains(marker.toUtf8()))
            continue;
        QStringList args;
        for (const QByteArray &a : raw.split('\0'))
            args << QString::fromUtf8(a);
        args.removeLast(); // after the last terminator
        found.insert(pid, args);
    }
    return found;
}

} // namespace

TEST(VistamerProcess, CrashWritesAPrivateDumpAndStartsTheReporter)
{
#if defined(__SANITIZE_ADDRESS__)
    // Two sanitized programs (the crashing one and its reporter) under a loaded
    // parallel run do not start reliably in time; the crash path itself runs
    // under the sanitizers in the crash hook's own tests (crash_helper).
    GTEST_SKIP() << "the whole-program crash test runs in the plain build";
#endif
    Instances run;
    QProcess *first = run.startFirst();
    ASSERT_TRUE(run.ready(first)) << run.stderrOf[first].toStdString();
    ASSERT_EQ(::kill(pid_t(first->processId()), SIGSEGV), 0);
    ASSERT_TRUE(first->waitForFinished(kPatience));
    EXPECT_EQ(first->exitStatus(), QProcess::CrashExit);

    const QString folder =
        run.dir.filePath(QStringLiteral("cache/Orvek/") + VistamerApp::productName() + QStringLiteral("/crashes"));
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                  | QFileDevice::WriteUser | QFileDevice::ExeUser);
    const QStringList dumps = QDir(folder).entryList({QStringLiteral("*.dmp")}, QDir::Files);
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_EQ(QFileInfo(folder + QLatin1Char('/') + dumps[0]).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // The reporter beside the program, given the nine arguments; it is ended here.
    QHash<qint64, QStringList> reporters;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kPatience && (reporters = programsNaming(folder)).isEmpty())
        QThread::msleep(20);
    run.reporters = reporters.keys();
    ASSERT_EQ(reporters.size(), 1);
    const QStringList args = reporters.begin().value();
    // Detached from the program's output pipes, which this test closed when
    // the program ended: a message of the reporter would otherwise end it.
    for (int fd : {0, 1, 2})
        EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(reporters.begin().key()).arg(fd)),
                  QStringLiteral("/dev/null"))
            << "descriptor " << fd;
    ASSERT_EQ(args.size(), 10) << args.join(' ').toStdString();
    EXPECT_EQ(args[0], QCoreApplication::applicationDirPath() + QStringLiteral("/ZCrashReporter_x64"));
    EXPECT_EQ(args.mid(1, 3), (QStringList{"Vistamer Oxel", "4.4.1.400", ""}));
    EXPECT_EQ(args[6], folder);
    EXPECT_EQ(args[7] + QStringLiteral(".dmp"), dumps[0]);
    EXPECT_EQ(args[8], QString()); // no message: every local user can read a command line
    EXPECT_EQ(args[9], QStringLiteral("1"));
}

// A settings file that is a named pipe no longer holds every start before
// any window: the program starts on its defaults, says why once its window
// is up (a box, and the same words on the standard error), and leaves the
// pipe as it found it.
TEST(VistamerProcess, APipeAsSettingsFileStartsOnDefaultsAndSaysWhy)
{
    Instances run;
    const QString pipe = run.settingsFile();
    ASSERT_TRUE(QFile::remove(pipe));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QProcess *p = run.start({}, run.dir.path());
    const QByteArray said = "The settings file " + pipe.toUtf8()
        + " is a named pipe, not a regular file, so the settings were not read: the program runs with its default "
          "settings and will not save them.\n";
    EXPECT_TRUE(run.readErr(p, said).contains(said)) << run.stderrOf[p].toStdString();
    EXPECT_EQ(p->state(), QProcess::Running);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QDir(QFileInfo(pipe).path()).entryList({VistamerApp::productName() + QStringLiteral("*")},
                                                     QDir::AllEntries | QDir::Hidden | QDir::System),
              QStringList{QFileInfo(pipe).fileName()});
}

// A settings file holding damaged typed values (the tester's two lines) once
// ended every start with SIGSEGV before any window and before the crash
// hook: the program starts, says once which file and keys were set aside,
// and keeps the file as it was beside it.
TEST(VistamerProcess, DamagedSettingsValuesAreSetAsideAndTheProgramStarts)
{
    Instances run;
    const QString file = run.settingsFile();
    const QByteArray damaged = readAll(file)
        + "[application]\nx=@Variant(\\0\\0\\0\\[Gx87?\\x80\\0\\0)\nfoo=@DateTime(\\0\\0\\0Vx10\\0)\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(damaged), damaged.size());
    }
    QProcess *p = run.start({}, run.dir.path());
    const QByteArray said = "The settings file\n" + file.toUtf8()
        + "\nheld values that cannot be read: application/x, application/foo.\nThese settings were reset to their "
          "defaults; the file as it was is kept as\n"
        + file.toUtf8() + ".damaged\n";
    EXPECT_TRUE(run.readErr(p, said).contains(said)) << run.stderrOf[p].toStdString();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kPatience && p->state() == QProcess::Running && !run.ready(p))
        p->waitForFinished(20);
    EXPECT_TRUE(run.ready(p)) << run.stderrOf[p].toStdString();
    EXPECT_EQ(run.stderrOf[p].count(said), 1);
    EXPECT_EQ(readAll(file + QStringLiteral(".damaged")), damaged);
    EXPECT_FALSE(readAll(file).contains("@Variant(\\0\\0\\0\\["));
}

// A damaged typed value in the organisation's own file, read for the
// statistics id at every start, once ended every start with SIGSEGV: the
// program starts, says once which file and key were set aside, and keeps the
// file as it was beside it.
TEST(VistamerProcess, ADamagedValueInTheOrganisationFileIsSetAsideAndTheProgramStarts)
{
    Instances run;
    QSettings(run.settingsFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("application/disableUsageStatistics"), false);
    const QString file = run.dir.filePath(QStringLiteral("config/Orvek.conf"));
    const QByteArray damaged("[General]\nx=@Variant(\\0\\0\\0\\[Gx87?\\x80\\0\\0)\n");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(damaged), damaged.size());
    }
    QProcess *p = run.startFirst();
    const QByteArray said = "The settings file\n" + file.toUtf8()
        + "\nheld values that cannot be read: x.\nThese settings were reset to their defaults; the file as it was "
          "is kept as\n"
        + file.toUtf8() + ".damaged\n";
    EXPECT_TRUE(run.readErr(p, said).contains(said)) << run.stderrOf[p].toStdString();
    EXPECT_TRUE(run.ready(p)) << run.stderrOf[p].toStdString();
    EXPECT_EQ(run.stderrOf[p].count(said), 1);
    EXPECT_EQ(readAll(file + QStringLiteral(".damaged")), damaged);
}

// SIGTERM, SIGINT and SIGHUP end the running program as File > Exit does,
// without its questions: the settings are saved (the style sheet is written
// only then), it ends with 128 + the signal's number and its lock and
// socket go. A start removes, in the folders renders wrote into, the
// partial outputs that this machine's runs no longer alive left and that
// have not been written to for ten minutes, and nothing else: another
// machine's stay, however old (a home folder shared between machines).
TEST(VistamerProcess, SignalsEndTheProgramAsExitDoesAndAStartRemovesWhatDeadRunsLeft)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QString dead = QString::number(ended.processId());
    const QString alive = QString::number(QCoreApplication::applicationPid());
    const QString host = QString::fromStdString(gflPartialHost());
    const QString other = QStringLiteral("render-node-2.example");
    ASSERT_NE(host, other);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        Instances run;
        const QString out = run.dir.filePath(QStringLiteral("renders"));
        ASSERT_TRUE(QDir().mkpath(out));
        const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
        const struct
        {
            QString name;
            bool stale; // written to long ago
            bool removed;
        } files[] = {
            {QStringLiteral(".pano.tif.partial-") + dead + QStringLiteral("-a1B2c3"), true, true},
            {QStringLiteral("..pano.psd.partial-") + dead + QStringLiteral("-a1B2c3.layers.partial-") + dead
                 + QStringLiteral("-d4E5f6"),
             true, true},
            {QStringLiteral(".fresh.tif.partial-") + dead + QStringLiteral("-a1B2c3"), false, false},
            {QStringLiteral(".live.tif.partial-") + alive + QStringLiteral("-a1B2c3"), true, false},
            {QStringLiteral(".other.tif.partial-") + dead + QStringLiteral("-a1B2"), true, false},
            {QStringLiteral("pano.tif"), true, false},
            {QStringLiteral(".here.tif.partial-") + host + QLatin1Char('-') + dead + QStringLiteral("-a1B2c3"), true,
             true},
            {QStringLiteral(".here.tif.partial-") + host + QLatin1Char('-') + alive + QStringLiteral("-a1B2c3"), true,
             false},
            {QStringLiteral(".there.tif.partial-") + other + QLatin1Char('-') + dead + QStringLiteral("-a1B2c3"), true,
             false},
            {QStringLiteral("..there.psd.partial-") + other + QLatin1Char('-') + dead
                 + QStringLiteral("-a1B2c3.layers.partial-") + other + QLatin1Char('-') + dead
                 + QStringLiteral("-d4E5f6"),
             true, false},
        };
        for (const auto &f : files) {
            QFile file(out + QLatin1Char('/') + f.name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            if (f.stale) {
                ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
            }
        }
        {
            QSettings ini(run.settingsFile(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("application/renderOutputFolders"), QStringList{out});
            ini.remove(QStringLiteral("application/styleSheet"));
        }
        QProcess *first = run.startFirst();
        ASSERT_TRUE(run.ready(first)) << run.stderrOf[first].toStdString();
        const QByteArray removed = "Removed 3 partial outputs of runs that ended\n";
        EXPECT_TRUE(run.readErr(first, removed).contains(removed)) << run.stderrOf[first].toStdString();
        for (const auto &f : files)
            EXPECT_EQ(QFileInfo::exists(out + QLatin1Char('/') + f.name), !f.removed) << f.name.toStdString();

        ASSERT_EQ(::kill(pid_t(first->processId()), signal), 0);
        EXPECT_TRUE(first->waitForFinished(kPatience) || first->state() == QProcess::NotRunning);
        EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first->exitCode(), 128 + signal) << first->readAllStandardError().toStdString();
        QSettings ini(run.settingsFile(), QSettings::IniFormat);
        EXPECT_TRUE(ini.contains(QStringLiteral("application/styleSheet")));
        EXPECT_TRUE(entriesOf(run.dir.filePath(QStringLiteral("runtime"))).isEmpty());
    }
}

// Two starts within a few milliseconds: one becomes the running instance and
// receives the other's arguments, even though they arrive while it is still
// building its window; the other ends with 0.
TEST(VistamerProcess, TwoStartsAtOnceLoseNoArguments)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Instances run;
        QProcess *a = run.start({QStringLiteral("k=a")}, run.dir.path());
        QProcess *b = run.start({QStringLiteral("k=b")}, run.dir.path());
        const auto ended = [](QProcess *p) { return p->state() == QProcess::NotRunning || p->waitForFinished(5); };
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kPatience && !ended(a) && !ended(b)) {
        }
        QProcess *later = a->state() == QProcess::NotRunning ? a : b;
        QProcess *first = later == a ? b : a;
        ASSERT_EQ(later->state(), QProcess::NotRunning);
        EXPECT_EQ(later->exitCode(), 0) << later->readAllStandardError().toStdString();
        EXPECT_EQ(first->state(), QProcess::Running);
        const QByteArray line =
            "Arguments of a later start: \"" + run.dir.path().toUtf8() + "/k=" + (later == a ? "a" : "b") + "\"\n";
        EXPECT_TRUE(run.readErr(first, line).contains(line)) << run.stderrOf[first].toStdString();
    }
}

// Values that Qt itself writes into the settings file (a font, an address,
// an identifier, a locale, a bit array, times in UTC and in a named zone, a
// colour, a key sequence, and a map and a list nesting some of them) were
// once taken for damaged at the start and moved to the ".damaged" copy: a
// start and a normal exit (the window closed through the window manager)
// now leave every one of them as it was, with nothing set aside or said.
TEST(UnderWindowManagerVistamerProcess, ValuesQtWritesSurviveAStartAndAnExit)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    Instances run;
    run.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QBitArray bits(13);
    for (int i : {0, 2, 3, 7, 12})
        bits.setBit(i);
    const QUrl url(QStringLiteral("https://example.org/a%20b?q=1#frag"));
    const QUuid uuid(QStringLiteral("{6f1c2a3e-9b4d-4c8e-a1f2-3d4e5f607182}"));
    const QDateTime paris(QDate(2024, 3, 31), QTime(3, 30, 15, 250), QTimeZone("Europe/Paris"));
    const QDateTime utc(QDate(2023, 12, 31), QTime(23, 59, 58, 999), Qt::UTC);
    QFont font(QStringLiteral("DejaVu Sans"), 11);
    font.setBold(true);
    const struct
    {
        const char *key;
        QVariant value;
    } cases[] = {
        {"font", font},
        {"url", url},
        {"uuid", uuid},
        {"locale", QLocale(QLocale::French, QLocale::Canada)},
        {"bits", bits},
        {"utc", utc},
        {"paris", paris},
        {"colour", QColor(12, 34, 56, 78)},
        {"keys", QKeySequence(QStringLiteral("Ctrl+Shift+K, Alt+F2"))},
        {"nested/map", QVariantMap{{QStringLiteral("url"), url},
                                   {QStringLiteral("list"), QVariantList{uuid, bits, utc}}}},
        {"nested/list", QVariantList{QLocale(QLocale::German), QVariantMap{{QStringLiteral("uuid"), uuid}}}},
    };
    const QString file = run.settingsFile();
    {
        QSettings ini(file, QSettings::IniFormat);
        for (const auto &c : cases)
            ini.setValue(QStringLiteral("userkept/") + QLatin1String(c.key), c.value);
    }
    QProcess *p = run.startFirst();
    ASSERT_TRUE(run.ready(p)) << run.stderrOf[p].toStdString();
    ASSERT_TRUE(closeMainWindow(run, p));
    EXPECT_FALSE(run.stderrOf[p].contains("held values that cannot be read")) << run.stderrOf[p].toStdString();
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".damaged")));

    QSettings ini(file, QSettings::IniFormat);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // A key sequence alone is written as its text.
        QVariant back = ini.value(QStringLiteral("userkept/") + QLatin1String(c.key));
        EXPECT_TRUE(back.convert(c.value.userType())) << back.typeName();
        EXPECT_TRUE(back == c.value) << back.toString().toStdString();
    }
    // A time compares by its instant alone: the zone must come back too.
    const QDateTime zoned = ini.value(QStringLiteral("userkept/paris")).toDateTime();
    EXPECT_EQ(zoned.timeSpec(), Qt::TimeZone);
    EXPECT_EQ(zoned.timeZone().id(), QByteArray("Europe/Paris"));
    EXPECT_EQ(ini.value(QStringLiteral("userkept/utc")).toDateTime().timeSpec(), Qt::UTC);
}

// A runtime folder whose socket path passes the 107 bytes a socket address
// holds: the later start still hands its arguments to the first and ends.
TEST(VistamerProcess, ALaterStartUnderALongRuntimeFolderHandsOver)
{
    Instances run;
    const QString runtime = run.dir.filePath(QString(120, QLatin1Char('r')));
    ASSERT_EQ(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
    run.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess *first = run.startFirst();
    ASSERT_TRUE(run.ready(first)) << run.stderrOf[first].toStdString();
    const QString w = run.dir.filePath(QStringLiteral("work/w"));
    QProcess *second = run.start({QStringLiteral("a b")}, w);
    ASSERT_TRUE(second->waitForFinished(kPatience));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    const QByteArray line = "Arguments of a later start: \"" + w.toUtf8() + "/a b\"\n";
    EXPECT_TRUE(run.readErr(first, line).contains(line)) << run.stderrOf[first].toStdString();
}

// A first instance whose socket cannot listen (a folder holds its name) says
// so once, and a later start runs on its own instead of failing to reach it.
TEST(VistamerProcess, AFirstInstanceThatCannotListenSaysSoAndLaterStartsRunOnTheirOwn)
{
    Instances run;
    const QString socket = run.dir.filePath(QStringLiteral("runtime/vistamer-"))
        + QString::fromLatin1(
              QCryptographicHash::hash(VistamerApp::singleInstanceId().toUtf8(), QCryptographicHash::Sha1).toHex().left(16))
        + QStringLiteral(".sock");
    ASSERT_TRUE(QDir().mkpath(socket + QStringLiteral("/in the way")));
    const QByteArray warning = "Vistamer Oxel: later starts cannot hand their arguments to this window and open "
                               "windows of their own (its socket "
        + socket.toUtf8() + " could not listen: something that is not a socket holds its name).\n";
    QProcess *first = run.start({}, run.dir.path());
    EXPECT_TRUE(run.readErr(first, warning).contains(warning)) << run.stderrOf[first].toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    QProcess *later = run.start({QStringLiteral("nowhere.jpg")}, run.dir.path());
    const QByteArray missing = "The file " + run.dir.filePath(QStringLiteral("nowhere.jpg")).toUtf8()
        + " does not exist and is not opened.\n";
    EXPECT_TRUE(run.readErr(later, missing).contains(missing)) << run.stderrOf[later].toStdString();
    EXPECT_EQ(later->state(), QProcess::Running);
    EXPECT_EQ(run.stderrOf[first].count(warning), 1);
    EXPECT_FALSE(run.stderrOf[later].contains("could not be reached"));
}

// Qt searched the program's folder for its plug-ins and followed a qt.conf
// there: an image-format plug-in of another user's beside the program, and
// the platform plug-in of the folder such a qt.conf named, were loaded into
// the user's program. Now the qt.conf is named once and not followed, no
// planted plug-in is loaded, and once the program runs Qt looks for its
// plug-ins in the toolkit's folder only (the program's own "Plugins" is
// missing here).
TEST(VistamerProcess, QtTakesNoPlugInsFromTheProgramsFolderNorFromItsQtConf)
{
    Instances run;
    const QString folder = run.dir.filePath(QStringLiteral("program"));
    const QString planted = run.dir.filePath(QStringLiteral("planted"));
    const QString installed = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(run.program, folder + QStringLiteral("/VistamerOxel_x64")));
    run.program = folder + QStringLiteral("/VistamerOxel_x64");
    const auto others = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QStringList plugIns;
    for (const QString &base : {folder, planted}) {
        for (const QString &plugIn : {QStringLiteral("/imageformats/libqgif.so"),
                                      QStringLiteral("/platforms/libqoffscreen.so")}) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(base + plugIn).path()));
            ASSERT_TRUE(QFile::copy(installed + plugIn, base + plugIn)) << plugIn.toStdString();
            plugIns << base + plugIn;
        }
    }
    const QString conf = folder + QStringLiteral("/qt.conf");
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Paths]\nPlugins=" + QFile::encodeName(planted) + "\n");
    }
    // Others may write them; as root, the planted plug-ins are another user's too.
    ASSERT_TRUE(QFile::setPermissions(conf, others));
    for (const QString &path : qAsConst(plugIns)) {
        ASSERT_TRUE(QFile::setPermissions(path, others));
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
    }
    run.env.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    QProcess *p = run.startFirst();
    ASSERT_TRUE(run.ready(p)) << run.stderrOf[p].toStdString();
    const QByteArray said = "The file " + QFile::encodeName(conf) + " is not used: it is writable by other users.\n";
    const QByteArray err = run.readErr(p, said);
    EXPECT_EQ(err.count(said), 1) << err.toStdString();
    EXPECT_FALSE(err.contains(QFile::encodeName(planted))) << err.toStdString();
    EXPECT_FALSE(err.contains("loaded library \"" + QFile::encodeName(folder))) << err.toStdString();
    EXPECT_TRUE(err.contains("loaded library \"" + QFile::encodeName(installed + QStringLiteral("/platforms"))))
        << err.toStdString();
    // The splash picture is read once the program runs: image formats are
    // looked for in the toolkit's folder alone.
    EXPECT_TRUE(err.contains(QFile::encodeName(installed + QStringLiteral("/imageformats"))));
    EXPECT_FALSE(err.contains(QFile::encodeName(folder + QStringLiteral("/imageformats")))) << err.toStdString();
    const QByteArray maps = readAll(QStringLiteral("/proc/%1/maps").arg(p->processId()));
    EXPECT_FALSE(maps.contains(QFile::encodeName(planted)));
    for (const QString &path : qAsConst(plugIns))
        EXPECT_FALSE(maps.contains(QFile::encodeName(path))) << path.toStdString();
}

namespace {
// The CPU seconds (user and system) that process `pid` has used, from its
// /proc/<pid>/stat; negative when it cannot be read.
double cpuSeconds(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The fields after the command's closing parenthesis, from the state (field 3) on.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1.0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}
} // namespace

// The OpenMP run time reads its wait policy when it is loaded: the program
// starts itself again with the passive policy so that its worker threads
// sleep between parallel regions. What the user meets: once an import of 200
// pictures has ended, a second passes in which the program uses less than
// 0.05 s of CPU (the quietest of up to 60 seconds in a row; its threads
// spinning at the end of their parallel work would use about a second each).
TEST(VistamerProcess, IdlesWithoutCpuAfterAnImport)
{
    Instances run;
    run.env.remove(QStringLiteral("OMP_WAIT_POLICY"));
    const QString folder = run.dir.filePath(QStringLiteral("work/w"));
    const QString photo = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(QFile::copy(photo, folder + QStringLiteral("/IMG_%1.jpg").arg(i, 3, 10, QLatin1Char('0'))));
    // Said once the folder's pictures have been read.
    {
        QFile words(folder + QStringLiteral("/words.jpg"));
        ASSERT_TRUE(words.open(QIODevice::WriteOnly));
        words.write("only words");
    }
    QProcess *p = run.start({folder}, run.dir.path());
    const QByteArray read = "1 picture left out:\nwords.jpg: not a picture.\n";
    ASSERT_TRUE(run.readErr(p, read).contains(read)) << run.stderrOf[p].toStdString();
    double quietest = 1e9;
    for (int second = 0; second < 60 && quietest >= 0.05 && p->state() == QProcess::Running; ++second) {
        const double before = cpuSeconds(p->processId());
        QThread::sleep(1);
        const double after = cpuSeconds(p->processId());
        ASSERT_GE(before, 0.0);
        ASSERT_GE(after, 0.0);
        quietest = std::min(quietest, after - before);
    }
    EXPECT_EQ(p->state(), QProcess::Running);
    EXPECT_LT(quietest, 0.05);
}

// Started through the dynamic loader, the program runs as started (it does
// not start the loader again, which would take the picture for the program)
// and opens its picture.
TEST(VistamerProcess, StartedThroughTheDynamicLoaderOpensItsPicture)
{
    Instances run;
    run.env.remove(QStringLiteral("OMP_WAIT_POLICY"));
    const QString picture = run.dir.filePath(QStringLiteral("work/w/JDW_0302.jpg"));
    ASSERT_TRUE(QFile::copy(VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")), picture));
    const QString program = run.program;
    run.program = QStringLiteral("/lib64/ld-linux-x86-64.so.2");
    QProcess *p = run.start({program, picture}, run.dir.path());
    const QByteArray opened = "Opening 0 workspaces, 0 projects, 0 folders and 1 pictures\n";
    EXPECT_TRUE(run.readErr(p, opened).contains(opened))
        << "exit " << p->exitCode() << "\n" << run.stderrOf[p].toStdString();
    EXPECT_EQ(p->state(), QProcess::Running);
}

// A copy of the program that a user unpacked under umask 002 (its folders
// 0775, its files 0664 and its programs 0775, of the user's private group)
// had its plug-ins, resources and crash reporter refused as "writable by
// other users". They are used, and nothing is said against them; the folders
// the program makes for the user are its own (0700) whatever the umask.
TEST(VistamerProcess, AProgramFolderUnpackedUnderUmask002IsUsed)
{
    Instances run;
    QTemporaryDir out;
    const mode_t previous = ::umask(002);
    const QString folder = run.dir.filePath(QStringLiteral("program"));
    const QString bin = QCoreApplication::applicationDirPath();
    const QString plugIn = folder + QStringLiteral("/Plugins/libvoxtestplugin_a_x64.so");
    for (const QString &f : {folder, folder + QStringLiteral("/Plugins"), folder + QStringLiteral("/Resources"),
                             folder + QStringLiteral("/Resources/UI")})
        EXPECT_EQ(::mkdir(QFile::encodeName(f).constData(), 0777), 0) << f.toStdString();
    const struct
    {
        QString from, to;
        mode_t mode;
    } files[] = {{run.program, folder + QStringLiteral("/VistamerOxel_x64"), 0775},
                 {bin + QStringLiteral("/fake_crash_reporter"), folder + QStringLiteral("/ZCrashReporter_x64"), 0775},
                 {QStringLiteral(VOX_TEST_PLUGIN_DIR "/libvoxtestplugin_a_x64.so"), plugIn, 0664},
                 {QStringLiteral(":/UI/settings.png"), folder + QStringLiteral("/Resources/UI/unpacked.png"), 0664}};
    for (const auto &f : files) {
        ASSERT_TRUE(QFile::copy(f.from, f.to)) << f.to.toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(f.to).constData(), f.mode), 0);
    }
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0775u);
    const bool privateGroup = ZTools::isPrivateGroup(::getegid());
    run.program = folder + QStringLiteral("/VistamerOxel_x64");
    run.env.insert(QStringLiteral("VOX_FAKE_REPORTER_OUT"), out.path());
    QProcess *p = run.startFirst();
    ::umask(previous);
    ASSERT_TRUE(run.ready(p)) << run.stderrOf[p].toStdString();
    p->waitForReadyRead(200);
    run.stderrOf[p] += p->readAllStandardError();
    const QByteArray err = run.stderrOf[p];
    EXPECT_EQ(err.contains("is not used") || err.contains("is not loaded"), !privateGroup) << err.toStdString();
    const QByteArray maps = readAll(QStringLiteral("/proc/%1/maps").arg(p->processId()));
    EXPECT_EQ(maps.contains(QFile::encodeName(plugIn)), privateGroup);
    const QString own = run.dir.filePath(QStringLiteral("data/Orvek/") + VistamerApp::productName());
    // The installation's resources are copied into the user's data folder as they are used.
    EXPECT_EQ(QFileInfo::exists(own + QStringLiteral("/Orvek/UI/unpacked.png")), privateGroup);
    for (const char *made : {"/User", "/User/UI", "/User/Translation", "/Orvek", "/Orvek/UI"}) {
        ASSERT_EQ(::stat(QFile::encodeName(own + QLatin1String(made)).constData(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
#if !defined(__SANITIZE_ADDRESS__)
    // At a crash, the reporter beside the program runs (the plain build: see
    // CrashWritesAPrivateDumpAndStartsTheReporter).
    ASSERT_EQ(::kill(pid_t(p->processId()), SIGSEGV), 0);
    ASSERT_TRUE(p->waitForFinished(kPatience));
    QElapsedTimer t;
    t.start();
    QStringList reports;
    while (t.elapsed() < kPatience && privateGroup
           && (reports = QDir(out.path()).entryList({QStringLiteral("*.json")}, QDir::Files)).isEmpty())
        QThread::msleep(20);
    EXPECT_EQ(reports.size(), privateGroup ? 1 : 0);
#endif
}

namespace {

// Bounds on the end after an answer or a signal: generous, yet well inside
// the end's own bound of 15 s, which an end that waits for a render reaches.
constexpr int kEndBound = 10000;

// The run's render: the arches pictures of the repository in a folder of
// their own, detected as soon as they are opened; the panorama found is
// rendered at 150 % as soon as its preview is there, multiband blended into
// a 16-bit PNG of the slowest compression (a write of several seconds)
// over an earlier output, and, with `save`, its project saved first (no
// question about changes then). The folder to open.
QString renderOnArrival(Instances &run, bool save = true)
{
    const QString pictures = run.dir.filePath(QStringLiteral("work/arches"));
    QDir().mkpath(pictures);
    for (const char *name : {"JDW_0302.jpg", "JDW_0303.jpg"})
        EXPECT_TRUE(QFile::copy(VoxTest::fixture(QStringLiteral("data/arches/") + QLatin1String(name)),
                                pictures + QLatin1Char('/') + QLatin1String(name)));
    const QString out = run.dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QFile old(out + QStringLiteral("/pano.png"));
    EXPECT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the output of an earlier render");
    QSettings ini(run.settingsFile(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("groups/autoStart"), 1);
    ini.setValue(QStringLiteral("pano/auto_Render"), true);
    ini.setValue(QStringLiteral("pano/auto_Save"), save);
    ini.setValue(QStringLiteral("pano/project_folderTpl"), run.dir.filePath(QStringLiteral("projects")));
    ini.setValue(QStringLiteral("pano/project_filenameTpl"), QStringLiteral("arches"));
    ini.setValue(QStringLiteral("pano/render_percent"), 150);
    ini.setValue(QStringLiteral("pano/render_folderTpl"), out);
    ini.setValue(QStringLiteral("pano/render_filenameTpl"), QStringLiteral("pano"));
    ini.setValue(QStringLiteral("pano/render_fileType"), QStringLiteral("png"));
    ini.setValue(QStringLiteral("pano/render_fileCompression"), 9);
    ini.setValue(QStringLiteral("pano/render_fileDepth"), 16);
    ini.setValue(QStringLiteral("pano/render_blendAlgo"), 2);
    ini.setValue(QStringLiteral("pano/render_overwrite"), true);
    ini.remove(QStringLiteral("application/styleSheet")); // written again by the end's save
    return pictures;
}

// After the end: the earlier output whole and alone, the runtime folder
// empty, the settings saved.
void expectLeftAsFound(Instances &run)
{
    const QString out = run.dir.filePath(QStringLiteral("out"));
    EXPECT_EQ(entriesOf(out), QStringList{QStringLiteral("pano.png")}) << entriesOf(out).join(' ').toStdString();
    EXPECT_EQ(readAll(out + QStringLiteral("/pano.png")), QByteArray("the output of an earlier render"));
    const QString runtime = run.dir.filePath(QStringLiteral("runtime"));
    EXPECT_TRUE(entriesOf(runtime).isEmpty()) << entriesOf(runtime).join(' ').toStdString();
    EXPECT_TRUE(QSettings(run.settingsFile(), QSettings::IniFormat).contains(QStringLiteral("application/styleSheet")));
}

// Waits (bounded) until `condition` holds while `p` runs; whether it was
// seen to hold (asked once more, a reading of the X server's state may
// already have changed).
template <class F> bool waitUntil(QProcess *p, F condition)
{
    if (!p->waitForStarted(kPatience))
        return false;
    QElapsedTimer t;
    t.start();
    bool held = false;
    while (t.elapsed() < kPatience && p->state() == QProcess::Running && !(held = condition()))
        QThread::msleep(20);
    return held;
}

// Waits (bounded) until the render writes its panorama: its partial output
// is there. False when `p` ended first.
bool waitForTheWrite(Instances &run, QProcess *p)
{
    const QString out = run.dir.filePath(QStringLiteral("out"));
    return waitUntil(p, [&] {
        return !QDir(out).entryList({QStringLiteral(".pano.png.partial-*")}, QDir::Files | QDir::Hidden).isEmpty();
    });
}

// Waits for `p` to end, within `bound` ms; the time it took after the call.
qint64 waitForEnd(QProcess *p, int bound)
{
    QElapsedTimer t;
    t.start();
    if (!p->waitForFinished(bound) && p->state() != QProcess::NotRunning)
        return -1;
    return t.elapsed();
}

// Whether the kernel says `p` catches `signal` (its handler is in place).
bool catches(QProcess *p, int signal)
{
    for (const QByteArray &line : readAll(QStringLiteral("/proc/%1/status").arg(p->processId())).split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1u;
    return false;
}

} // namespace

// SIGHUP, which a closed terminal or a dropped remote login sends, ends the
// program as SIGTERM does (it once killed it, leaving the settings unsaved,
// the render's partial output beside the old one and the lock and socket
// in the runtime folder): at start-up, as soon as its handlers are in
// place, and while a render writes. Exit 129, the settings saved, the
// earlier output alone and whole, the runtime folder empty.
TEST(VistamerProcess, SighupEndsTheProgramAsSigtermDoes)
{
    for (const bool rendering : {false, true}) {
        SCOPED_TRACE(rendering ? "during a render's write" : "at start-up");
        Instances run;
        const QString pictures = renderOnArrival(run);
        QProcess *p = run.start(rendering ? QStringList{pictures} : QStringList(), run.dir.path());
        ASSERT_TRUE(p->waitForStarted(kPatience));
        if (rendering) {
            ASSERT_TRUE(waitForTheWrite(run, p)) << p->readAllStandardError().toStdString();
        } else {
            ASSERT_TRUE(waitUntil(p, [&] { return catches(p, SIGTERM); })) << p->readAllStandardError().toStdString();
            EXPECT_FALSE(run.ready(p)); // still starting
        }
        ASSERT_EQ(::kill(pid_t(p->processId()), SIGHUP), 0);
        EXPECT_GE(waitForEnd(p, kEndBound), 0);
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 128 + SIGHUP) << p->readAllStandardError().toStdString();
        expectLeftAsFound(run);
    }
}

// Two SIGTERMs 0.2 s apart while a render writes: the first stops the
// render at once (its end once waited for the write, and swallowed the
// second); the second, should the end still run, ends it by the signal's
// default action. Either way the earlier output stays alone and whole and
// the runtime folder is left empty.
TEST(VistamerProcess, TwoSigtermsDuringARendersWriteLeaveNothingBehind)
{
    Instances run;
    const QString pictures = renderOnArrival(run);
    QProcess *p = run.start({pictures}, run.dir.path());
    ASSERT_TRUE(waitForTheWrite(run, p)) << p->readAllStandardError().toStdString();
    const pid_t pid = pid_t(p->processId());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    QThread::msleep(200);
    if (p->state() == QProcess::Running)
        ::kill(pid, SIGTERM);
    EXPECT_GE(waitForEnd(p, kEndBound), 0);
    const bool byTheSecond = p->exitStatus() == QProcess::CrashExit;
    EXPECT_EQ(p->exitCode(), byTheSecond ? SIGTERM : 128 + SIGTERM) << p->readAllStandardError().toStdString();
    const QString out = run.dir.filePath(QStringLiteral("out"));
    EXPECT_EQ(entriesOf(out), QStringList{QStringLiteral("pano.png")}) << entriesOf(out).join(' ').toStdString();
    EXPECT_EQ(readAll(out + QStringLiteral("/pano.png")), QByteArray("the output of an earlier render"));
    EXPECT_TRUE(entriesOf(run.dir.filePath(QStringLiteral("runtime"))).isEmpty());
}

namespace {

// The visible windows of `p` whose name matches `pattern` (a regular
// expression, as xdotool takes it), by id.
QStringList windowsOf(QProcess *p, const QString &pattern)
{
    QString found;
    VoxWm::xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(p->processId()), QStringLiteral("--name"), pattern},
                   &found);
    return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString activeWindow()
{
    QString id;
    VoxWm::xdotool({QStringLiteral("getactivewindow")}, &id);
    return id;
}

// Whether a thread of `p` bears `name` (a QThread is named after its object).
bool runsThread(QProcess *p, const QByteArray &name)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(p->processId());
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (readAll(tasks + QLatin1Char('/') + task + QStringLiteral("/comm")).trimmed() == name)
            return true;
    return false;
}

// Whether one of the visible windows of `p` is a menu dropped down from its menu bar.
bool menuDropped(QProcess *p)
{
    for (const QString &id : windowsOf(p, QStringLiteral(".*"))) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")});
        if (xprop.waitForFinished(10000) && xprop.readAllStandardOutput().contains("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"))
            return true;
    }
    return false;
}

// Brings the main window of `p` to the front and gives it the focus.
::testing::AssertionResult activateMainWindow(QProcess *p)
{
    const QString title = windowTitle(false, true, false);
    QStringList main;
    // It shows a moment after the loop starts.
    if (!waitUntil(p, [&] { return (main = windowsOf(p, QLatin1Char('^') + title + QLatin1Char('$'))).size() == 1; }))
        return ::testing::AssertionFailure() << main.size() << " main windows";
    VoxWm::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main[0]});
    if (!waitUntil(p, [&] { return activeWindowIs(p, title); }))
        return ::testing::AssertionFailure() << "the main window did not take the focus";
    return ::testing::AssertionSuccess();
}

// File > Exit, by the keys: Alt+F drops the menu down, X takes its "E&xit".
// Then waits for the question that this brings up (a window titled
// "Warning" with the focus): its id.
QString fileExitAsks(QProcess *p)
{
    if (!activateMainWindow(p))
        return QString();
    VoxWm::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+f")});
    if (!waitUntil(p, [&] { return menuDropped(p); }))
        return QString();
    VoxWm::xdotool({QStringLiteral("key"), QStringLiteral("x")});
    if (!waitUntil(p, [&] { return activeWindowIs(p, QStringLiteral("Warning")); }))
        return QString();
    return activeWindow();
}

// The picture of the X window `id` (of another process) as
// screenshots/<name>_<screen>.png in the build folder.
void screenshotOf(const QString &id, const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QString path = QStringLiteral(VOX_SCREENSHOT_DIR "/%1_%2x%3.png")
                             .arg(name)
                             .arg(screen->geometry().width())
                             .arg(screen->geometry().height());
    QDir().mkpath(QStringLiteral(VOX_SCREENSHOT_DIR));
    EXPECT_TRUE(screen->grabWindow(WId(id.toULongLong())).save(path, "PNG")) << path.toStdString();
}

} // namespace

// File > Exit while a render computes or writes, answered Yes through the
// keys: the render stops at once (the end once waited for it, 7 to 13 s,
// or ended by force at its bound of 15 s leaving the lock and socket). The
// program ends well inside that bound with 0, the earlier output whole and
// alone, the runtime folder empty. Measured: the time from the answer to
// the end.
TEST(UnderWindowManagerVistamerProcess, ExitAnsweredYesDuringARenderStopsItAtOnce)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    for (const int intoTheRender : {1000, 3000}) {
        SCOPED_TRACE(intoTheRender);
        Instances run;
        run.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QString pictures = renderOnArrival(run);
        QProcess *p = run.start({pictures}, run.dir.path());
        // The batch render window shows once the render starts.
        ASSERT_TRUE(waitUntil(p, [&] { return !windowsOf(p, QStringLiteral("^Batch renderer$")).isEmpty(); }))
            << p->readAllStandardError().toStdString();
        QThread::msleep(intoTheRender);
        const QString question = fileExitAsks(p);
        // The question is asked only while the render runs.
        ASSERT_FALSE(question.isEmpty()) << "no question: the render may have ended first; the program said:\n"
                                         << p->readAllStandardError().toStdString();
        screenshotOf(question, QStringLiteral("wm_quit_while_rendering_%1ms").arg(intoTheRender));
        ASSERT_TRUE(VoxWm::xdotool({QStringLiteral("key"), QStringLiteral("y")}));
        const qint64 took = waitForEnd(p, kEndBound);
        std::fprintf(stderr, "[ measured ] Yes %d ms into the render: the program ended %lld ms after the answer\n",
                     intoTheRender, took);
        EXPECT_GE(took, 0) << "still running " << kEndBound << " ms after the answer";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        expectLeftAsFound(run);
    }
}

// The question about changes, up after File > Exit: a SIGTERM then ends the
// program with 143 as at any other moment (it once ended with 0, the answer
// the question's end gave). And a SIGHUP while a save asks for its file
// (Save workspace, Ctrl+Shift+T) ends it with 129. The settings are saved
// either way and the runtime folder is left empty.
TEST(UnderWindowManagerVistamerProcess, ASignalWhileAQuestionIsUpEndsWith128AndItsNumber)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        Instances run;
        run.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QString question;
        QProcess *p = nullptr;
        if (signal == SIGTERM) {
            // A panorama detected and rendered quickly, its changes not saved.
            const QString pictures = renderOnArrival(run, false);
            {
                QSettings ini(run.settingsFile(), QSettings::IniFormat);
                ini.setValue(QStringLiteral("pano/render_fileType"), QStringLiteral("tif"));
                ini.setValue(QStringLiteral("pano/render_fileCompression"), 1);
                ini.setValue(QStringLiteral("pano/render_percent"), 50);
            }
            p = run.start({pictures}, run.dir.path());
            const QString rendered = run.dir.filePath(QStringLiteral("out/pano.tif"));
            // Rendered, and the render queue's thread has ended: no render
            // is current, the question is the one about changes. The batch
            // render window, shown when the render started, is there.
            ASSERT_TRUE(waitUntil(p, [&] {
                return QFileInfo::exists(rendered) && !runsThread(p, "RendersManager")
                    && !windowsOf(p, QStringLiteral("^Batch renderer$")).isEmpty();
            })) << p->readAllStandardError().toStdString();
            question = fileExitAsks(p);
        } else {
            renderOnArrival(run);
            p = run.startFirst();
            ASSERT_TRUE(run.ready(p)) << run.stderrOf[p].toStdString();
            ASSERT_TRUE(activateMainWindow(p));
            const QString main = activeWindow();
            ASSERT_TRUE(VoxWm::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                        QStringLiteral("ctrl+shift+t")}));
            ASSERT_TRUE(waitUntil(p, [&] {
                const QString now = activeWindow();
                return now != main && windowsOf(p, QStringLiteral(".*")).contains(now);
            }));
            question = activeWindow();
        }
        ASSERT_FALSE(question.isEmpty()) << p->readAllStandardError().toStdString();
        screenshotOf(question, QStringLiteral("wm_quit_signal_%1_question").arg(signal));
        ASSERT_EQ(::kill(pid_t(p->processId()), signal), 0);
        EXPECT_GE(waitForEnd(p, kEndBound), 0);
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 128 + signal) << p->readAllStandardError().toStdString();
        EXPECT_TRUE(entriesOf(run.dir.filePath(QStringLiteral("runtime"))).isEmpty());
        EXPECT_TRUE(
            QSettings(run.settingsFile(), QSettings::IniFormat).contains(QStringLiteral("application/styleSheet")));
    }
}

// Yes to the render's question, then Cancel to the question about changes
// that follows: nothing ends, the window stays and the render goes on to
// write its output (it is stopped only once the program really ends).
TEST(UnderWindowManagerVistamerProcess, ExitAnsweredYesThenCancelledLetsTheRenderFinish)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    Instances run;
    run.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString pictures = renderOnArrival(run, false);
    QProcess *p = run.start({pictures}, run.dir.path());
    ASSERT_TRUE(waitUntil(p, [&] { return !windowsOf(p, QStringLiteral("^Batch renderer$")).isEmpty(); }))
        << p->readAllStandardError().toStdString();
    const QString rendering = fileExitAsks(p);
    ASSERT_FALSE(rendering.isEmpty()) << p->readAllStandardError().toStdString();
    ASSERT_TRUE(VoxWm::xdotool({QStringLiteral("key"), QStringLiteral("y")}));
    ASSERT_TRUE(waitUntil(p, [&] {
        const QString now = activeWindow();
        return now != rendering && activeWindowIs(p, QStringLiteral("Warning"));
    })) << p->readAllStandardError().toStdString();
    screenshotOf(activeWindow(), QStringLiteral("wm_quit_changes_question_after_yes"));
    ASSERT_TRUE(VoxWm::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    const QString out = run.dir.filePath(QStringLiteral("out/pano.png"));
    EXPECT_TRUE(waitUntil(p, [&] { return readAll(out).startsWith("\x89PNG"); }))
        << "the render did not write its output; the program said:\n"
        << p->readAllStandardError().toStdString();
    EXPECT_EQ(p->state(), QProcess::Running);
    EXPECT_EQ(windowsOf(p, QLatin1Char('^') + windowTitle(false, true, false) + QLatin1Char('$')).size(), 1);
}
