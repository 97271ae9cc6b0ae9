// The crash hook in child processes: each run of crash_helper installs it,
// crashes or asks for a report, and the stand-in reporter records the nine
// arguments it was started with.
#include "ZCrashHandler/ZCrashHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString kOom = QStringLiteral(
    "The application has no more memory available. It might stop working. Please consider trying different memory "
    "settings.");

struct HelperRun
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::NormalExit;
    QByteArray output;
    QByteArray errors;
    QList<QStringList> reports; // each reporter start's arguments
};

// Runs crash_helper MODE with `dumpFolder`, waits for `expectedReports` starts
// of the stand-in reporter (or of `reporter`, a copy of it).
HelperRun runHelper(const QString &mode, const QString &dumpFolder, const QString &outFolder, int expectedReports,
                    QString reporter = QString())
{
    const QString bin = QCoreApplication::applicationDirPath();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VOX_FAKE_REPORTER_OUT"), outFolder);
    // Under the sanitizers the hook, not the sanitizer, must see the signals.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS"))
                   + QStringLiteral(":handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0"));
    p.setProcessEnvironment(env);
    if (reporter.isEmpty())
        reporter = bin + QStringLiteral("/fake_crash_reporter");
    p.start(bin + QStringLiteral("/crash_helper"), {mode, dumpFolder, reporter});
    HelperRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.output = p.readAllStandardOutput();
    r.errors = p.readAllStandardError();
    QElapsedTimer t;
    t.start();
    QStringList files;
    while (t.elapsed() < 20000) {
        files = QDir(outFolder).entryList({QStringLiteral("*.json")}, QDir::Files);
        if (files.size() >= expectedReports)
            break;
        QThread::msleep(10);
    }
    QThread::msleep(50); // a start that should not have happened has its chance to show
    files = QDir(outFolder).entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const QString &f : files) {
        QFile in(QDir(outFolder).filePath(f));
        in.open(QIODevice::ReadOnly);
        QStringList args;
        for (const QJsonValue &v : QJsonDocument::fromJson(in.readAll()).array())
            args << v.toString();
        r.reports << args;
    }
    return r;
}

QStringList expected(const QString &folder, const QString &id, const QString &crashed)
{
    // Neither the user's address (see userFileOf) nor the last error message
    // is among them: every local user can read a command line.
    return {QStringLiteral("Vistamer Oxel"), QStringLiteral("4.4.1.400"), QString(), QStringLiteral("en_US"),
            QString(),                       folder,                       id,        QString(),
            crashed};
}

// The private file beside the dump that carries the user's address: "alice",
// mode 0600 (empty text when it is missing or readable by others).
QString userFileOf(const QString &folder, const QString &id)
{
    QFile in(crashReportUserFile(folder, id));
    if (in.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther) || !in.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(in.readAll());
}

} // namespace

// A crash: a 0600 dump in the dump folder, the reporter given folder, id and
// "1" (the last error message stays in the program), and the program ends by
// its signal.
TEST(ZCrashHandler, CrashWritesADumpAndStartsTheReporter)
{
    const struct
    {
        const char *mode;
        QString message;
        int signal;
    } cases[] = {{"segv", QStringLiteral("last error"), SIGSEGV},
                 {"abort", QString(), SIGABRT},
                 {"terminate", QStringLiteral("escaped exception"), SIGABRT}};
    for (const auto &c : cases) {
        QTemporaryDir dumps, out;
        const HelperRun r = runHelper(QString::fromLatin1(c.mode), dumps.path(), out.path(), 1);
        EXPECT_EQ(r.status, QProcess::CrashExit) << c.mode;
        EXPECT_EQ(r.exitCode, c.signal) << c.mode;
        const QStringList files = QDir(dumps.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files);
        ASSERT_EQ(files.size(), 1) << c.mode;
        const QFileInfo dump(QDir(dumps.path()).filePath(files[0]));
        EXPECT_EQ(dump.permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ReadUser | QFileDevice::WriteUser)
            << c.mode;
        QFile in(dump.filePath());
        in.open(QIODevice::ReadOnly);
        const QByteArray text = in.readAll();
        EXPECT_TRUE(text.startsWith("Vistamer Oxel crash dump 1\n")) << c.mode;
        EXPECT_TRUE(text.contains("\nsignal: " + QByteArray::number(c.signal) + "\n")) << c.mode;
        EXPECT_TRUE(text.contains("\nbacktrace:\n  0x")) << c.mode;
        EXPECT_TRUE(text.contains("crash_helper")) << c.mode; // from the memory map
        ASSERT_EQ(r.reports.size(), 1) << c.mode;
        EXPECT_EQ(r.reports[0], expected(dumps.path(), dump.completeBaseName(), QStringLiteral("1"))) << c.mode;
        if (!c.message.isEmpty()) {
            EXPECT_FALSE(r.reports[0].join(QLatin1Char('\n')).contains(c.message)) << c.mode;
        }
        EXPECT_EQ(userFileOf(dumps.path(), dump.completeBaseName()), QStringLiteral("alice")) << c.mode;
    }
}

// A reporter that another user owns or may change, or that lies in a folder
// others may write, was once run at a crash as the user: it is never run,
// at a crash nor on request, and is said once; the crash still ends the
// program by its signal and leaves its dump.
TEST(ZCrashHandler, AReporterAnotherUserMayHaveChangedIsNeverRun)
{
    const auto mode = [](const QString &path, QFileDevice::Permissions p) { return QFile::setPermissions(path, p); };
    const auto plain = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    struct Case
    {
        const char *what;
        QFileDevice::Permissions file, folder;
        bool otherOwner;
        const char *reason;
    };
    QList<Case> cases = {
        {"file others may write", plain | QFileDevice::WriteOther, plain, false, "it is writable by other users"},
        {"folder others may write", plain, plain | QFileDevice::WriteOther, false,
         "its folder %1 is writable by other users"},
    };
    // Another user's file needs root to be made; CI runs as root.
    if (::geteuid() == 0)
        cases.append({"another user's file", plain, plain, true, "it belongs to another user"});
    for (const Case &c : cases) {
        for (const char *run : {"segv", "dump"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + run);
            QTemporaryDir place, dumps, out;
            const QString folder = place.filePath(QStringLiteral("program"));
            const QString reporter = folder + QStringLiteral("/ZCrashReporter_x64");
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/fake_crash_reporter"),
                                    reporter));
            ASSERT_TRUE(mode(reporter, c.file));
            ASSERT_TRUE(mode(folder, c.folder));
            if (c.otherOwner) {
                ASSERT_EQ(::chown(QFile::encodeName(reporter).constData(), 65534, 65534), 0);
            }
            const HelperRun r = runHelper(QString::fromLatin1(run), dumps.path(), out.path(), 0, reporter);
            mode(folder, plain);
            if (QByteArray(run) == "segv")
                EXPECT_EQ(r.exitCode, SIGSEGV);
            else
                EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(QDir(dumps.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files).size(), 1);
            EXPECT_TRUE(r.reports.isEmpty());
            const QByteArray said = QStringLiteral("The file %1 is not used: %2.\n")
                                        .arg(reporter, QString::fromLatin1(c.reason).arg(folder))
                                        .toUtf8();
            EXPECT_EQ(r.errors.count(said), 1) << r.errors.toStdString();
        }
    }
    // The same copy, the user's own and in a folder of the user's, is run.
    QTemporaryDir place, dumps, out;
    const QString reporter = place.filePath(QStringLiteral("ZCrashReporter_x64"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/fake_crash_reporter"), reporter));
    ASSERT_TRUE(mode(reporter, plain));
    const HelperRun r = runHelper(QStringLiteral("segv"), dumps.path(), out.path(), 1, reporter);
    EXPECT_EQ(r.reports.size(), 1);
    EXPECT_FALSE(r.errors.contains("is not used")) << r.errors.toStdString();
}

// The reporter judged when the hook was set is the one a crash runs: its
// folder renamed away and another put in its place afterwards, by the user
// or (where the tests run as root) by another user who owns the folder
// holding it, runs nothing but what was judged. Through another user's
// folder, nothing was judged fit to run at all.
TEST(ZCrashHandler, AReporterSwappedAfterTheHookIsSetIsNeverRun)
{
    for (const bool otherUser : {false, true}) {
        if (otherUser && ::geteuid() != 0)
            continue; // another user's folder needs root to be made; CI runs as root
        SCOPED_TRACE(otherUser ? "another user" : "the user");
        QTemporaryDir base, dumps, out;
        ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString holder = base.filePath(QStringLiteral("G"));
        ASSERT_TRUE(QDir().mkpath(holder));
        const QString folder = holder + QStringLiteral("/program");
        const QString reporter = folder + QStringLiteral("/ZCrashReporter_x64");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/fake_crash_reporter"),
                                reporter));
        // What is put in its place: a reporter of its own that leaves a mark.
        const QString theirs = holder + QStringLiteral("/theirs");
        ASSERT_TRUE(QDir().mkpath(theirs));
        {
            QFile script(theirs + QStringLiteral("/ZCrashReporter_x64"));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n: > \"$VOX_FAKE_REPORTER_OUT/other\"\n");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(theirs + QStringLiteral("/ZCrashReporter_x64")).constData(), 0755), 0);
        if (otherUser) {
            for (const QString &p : {holder, theirs, theirs + QStringLiteral("/ZCrashReporter_x64")})
                ASSERT_EQ(::chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
        }

        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VOX_FAKE_REPORTER_OUT"), out.path());
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":handle_segv=0"));
        helper.setProcessEnvironment(env);
        helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/crash_helper"),
                     {QStringLiteral("wait-segv"), dumps.path(), reporter});
        QByteArray said;
        while (!said.contains("ready\n") && helper.waitForReadyRead(60000))
            said += helper.readAllStandardOutput();
        ASSERT_TRUE(said.contains("ready\n"));
        // The swap, by whoever owns the folder holding the reporter's.
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            if (otherUser && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            const bool moved = ::rename(QFile::encodeName(folder).constData(),
                                        QFile::encodeName(folder + QStringLiteral(".old")).constData())
                    == 0
                && ::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(folder).constData()) == 0;
            ::_exit(moved ? 0 : 4);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(swapper, &status, 0), swapper);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        helper.write("crash\n");
        ASSERT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitCode(), SIGSEGV);
        const QByteArray errors = helper.readAllStandardError();
        // Whatever ran has had time to leave its mark or its report.
        const int reports = otherUser ? 0 : 1;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000
               && QDir(out.path()).entryList({QStringLiteral("*.json")}, QDir::Files).size() < reports)
            QThread::msleep(10);
        QThread::msleep(200);
        EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("other"))));
        EXPECT_EQ(QDir(out.path()).entryList({QStringLiteral("*.json")}, QDir::Files).size(), reports);
        if (otherUser) {
            EXPECT_EQ(errors.count(QStringLiteral("The file %1 is not used: its folder %2 belongs to another user.\n")
                                       .arg(reporter, holder)
                                       .toUtf8()),
                      1)
                << errors.toStdString();
        }
    }
}

// A dump that cannot be written: folder and id stay empty, never a missing file.
TEST(ZCrashHandler, UnwritableDumpFolderGivesEmptyFolderAndId)
{
    QTemporaryDir out;
    const HelperRun r = runHelper(QStringLiteral("segv"), QStringLiteral("/dev/null/crashes"), out.path(), 1);
    EXPECT_EQ(r.status, QProcess::CrashExit);
    ASSERT_EQ(r.reports.size(), 1);
    EXPECT_EQ(r.reports[0], expected(QString(), QString(), QStringLiteral("1")));
}

// The starts that let the program go on: a dump on request, memory
// exhaustion, and an explicit start with crashed 0 followed by a dump ("1").
TEST(ZCrashHandler, ReportsWhileTheProgramGoesOn)
{
    {
        QTemporaryDir dumps, out;
        const HelperRun r = runHelper(QStringLiteral("dump"), dumps.path(), out.path(), 1);
        EXPECT_EQ(r.status, QProcess::NormalExit);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, "still running\n");
        const QStringList files = QDir(dumps.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        ASSERT_EQ(r.reports.size(), 1);
        EXPECT_EQ(r.reports[0],
                  expected(dumps.path(), QFileInfo(files[0]).completeBaseName(), QStringLiteral("1")));
        EXPECT_EQ(userFileOf(dumps.path(), QFileInfo(files[0]).completeBaseName()), QStringLiteral("alice"));
    }
    {
        QTemporaryDir dumps, out;
        const HelperRun r = runHelper(QStringLiteral("oom"), dumps.path(), out.path(), 1);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(QDir(dumps.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files).isEmpty());
        ASSERT_EQ(r.reports.size(), 1);
        EXPECT_EQ(r.reports[0], expected(QString(), QString(), QStringLiteral("1")));
        EXPECT_FALSE(r.reports[0].contains(kOom));
    }
    {
        QTemporaryDir dumps, out;
        const HelperRun r = runHelper(QStringLiteral("zero"), dumps.path(), out.path(), 2);
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_EQ(r.reports.size(), 2);
        QStringList flags = {r.reports[0].value(8), r.reports[1].value(8)};
        flags.sort();
        EXPECT_EQ(flags, QStringList({QStringLiteral("0"), QStringLiteral("1")}));
        for (const QStringList &args : r.reports) {
            if (args.value(8) == QLatin1String("0")) {
                EXPECT_EQ(args, expected(QStringLiteral("/nowhere"), QStringLiteral("id0"), QStringLiteral("0")));
            }
        }
    }
}

// In-process: the nine arguments, every position present; the last error
// message is kept, never passed.
TEST(ZCrashHandler, ReportArguments)
{
    ZCrashReportProcess p(QStringLiteral("P"), QStringLiteral("1.0"), QStringLiteral("de_DE"),
                          QStringLiteral("me@example.org"));
    p.errorMessage = QStringLiteral("Could not write /home/me/Trips/pano.tif");
    EXPECT_EQ(p.arguments(QString(), QString()),
              QStringList({QStringLiteral("P"), QStringLiteral("1.0"), QString(), QStringLiteral("de_DE"), QString(),
                           QString(), QString(), QString(), QStringLiteral("1")}));
    EXPECT_EQ(p.workingDirectory, QStringLiteral("."));
    EXPECT_TRUE(QFileInfo(p.program).isAbsolute());
    EXPECT_TRUE(p.program.endsWith(QStringLiteral("/ZCrashReporter_x64")));
    p.crashed = 0;
    EXPECT_EQ(p.arguments(QStringLiteral("/d"), QStringLiteral("x")).mid(5),
              QStringList({QStringLiteral("/d"), QStringLiteral("x"), QString(), QStringLiteral("0")}));
}
