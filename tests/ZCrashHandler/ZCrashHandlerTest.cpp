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

QStringList expected(const QString &folder, const QString &id, const QString &message, const QString &crashed)
{
    // The user's address is not among them: see userFileOf.
    return {QStringLiteral("Vistamer Oxel"), QStringLiteral("4.4.1.400"), QString(), QStringLiteral("en_US"),
            QString(),                       folder,                       id,        message,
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

// A crash: a 0600 dump in the dump folder, the reporter given folder, id, the
// last error message and "1", and the program ends by its signal.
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
        EXPECT_EQ(r.reports[0], expected(dumps.path(), dump.completeBaseName(), c.message, QStringLiteral("1")))
            << c.mode;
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

// A dump that cannot be written: folder and id stay empty, never a missing file.
TEST(ZCrashHandler, UnwritableDumpFolderGivesEmptyFolderAndId)
{
    QTemporaryDir out;
    const HelperRun r = runHelper(QStringLiteral("segv"), QStringLiteral("/dev/null/crashes"), out.path(), 1);
    EXPECT_EQ(r.status, QProcess::CrashExit);
    ASSERT_EQ(r.reports.size(), 1);
    EXPECT_EQ(r.reports[0], expected(QString(), QString(), QStringLiteral("last error"), QStringLiteral("1")));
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
                  expected(dumps.path(), QFileInfo(files[0]).completeBaseName(), QString(), QStringLiteral("1")));
        EXPECT_EQ(userFileOf(dumps.path(), QFileInfo(files[0]).completeBaseName()), QStringLiteral("alice"));
    }
    {
        QTemporaryDir dumps, out;
        const HelperRun r = runHelper(QStringLiteral("oom"), dumps.path(), out.path(), 1);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(QDir(dumps.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files).isEmpty());
        ASSERT_EQ(r.reports.size(), 1);
        EXPECT_EQ(r.reports[0], expected(QString(), QString(), kOom, QStringLiteral("1")));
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
                EXPECT_EQ(args, expected(QStringLiteral("/nowhere"), QStringLiteral("id0"), QString(),
                                         QStringLiteral("0")));
            }
        }
    }
}

// In-process: the nine arguments, every position present.
TEST(ZCrashHandler, ReportArguments)
{
    ZCrashReportProcess p(QStringLiteral("P"), QStringLiteral("1.0"), QStringLiteral("de_DE"),
                          QStringLiteral("me@example.org"));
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
