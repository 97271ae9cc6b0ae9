// The ways out that cannot wait for the program's end, each in a process of
// its own that holds what the program holds while it renders: the single
// instance's lock and socket in its runtime folder and a partial output
// beside an old one. A second signal ends the process at once, and an end
// past its bound ends it with the code given; both leave the runtime folder
// empty and the old output alone. The signal pipe lives as long as the
// process.
#include "Vistamer2/app/QuitOnSignals.h"
#include "Vistamer2/app/ShutdownDeadline.h"
#include "ZGFL/ZGFL_SaveWriters.h"
#include "ZSingleApp/ZSingleApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char *const kWorkEnv = "VOX_QUIT_CHILD_WORK";
const char *const kModeEnv = "VOX_QUIT_CHILD_MODE";
constexpr int kPatience = 120000;

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Reads the child's output until it holds `line`, bounded; what it read.
QByteArray readUntil(QProcess &child, QByteArray &seen, const QByteArray &line)
{
    QElapsedTimer clock;
    clock.start();
    while (!seen.contains(line) && clock.elapsed() < kPatience && child.state() == QProcess::Running) {
        child.waitForReadyRead(50);
        seen += child.readAllStandardOutput();
    }
    seen += child.readAllStandardOutput();
    return seen;
}

struct Child
{
    QTemporaryDir dir;
    QString work() const { return dir.filePath(QStringLiteral("work")); }
    QString runtime() const { return dir.filePath(QStringLiteral("runtime")); }
    QString old() const { return work() + QStringLiteral("/pano.tif"); }
    QProcess process;
    QByteArray said;

    bool start(const char *mode)
    {
        QDir().mkpath(work());
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile f(old());
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("old");
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kWorkEnv), work());
        env.insert(QString::fromLatin1(kModeEnv), QString::fromLatin1(mode));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=QuitOnSignalsChild.DISABLED_HoldsWhatTheProgramHolds"),
                       QStringLiteral("--gtest_also_run_disabled_tests")});
        return process.waitForStarted(kPatience) && readUntil(process, said, "holding\n").contains("holding\n");
    }
    // The old output alone beside nothing, and an empty runtime folder.
    void expectNothingLeft()
    {
        EXPECT_EQ(entries(work()), QStringList{QStringLiteral("pano.tif")});
        QFile f(old());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old"));
        EXPECT_TRUE(entries(runtime()).isEmpty()) << entries(runtime()).join(' ').toStdString();
    }
};

} // namespace

// The child: the single instance and a partial output of pano.tif, then
// either the loop that the first signal ends and an end that never
// finishes, or an end past a bound of one second.
TEST(QuitOnSignalsChild, DISABLED_HoldsWhatTheProgramHolds)
{
    const QString work = qEnvironmentVariable(kWorkEnv);
    const QString mode = qEnvironmentVariable(kModeEnv);
    ASSERT_FALSE(work.isEmpty());
    ZSingleApp single(QStringLiteral("quit child ") + work);
    ASSERT_FALSE(single.isRunning());
    ASSERT_TRUE(single.unavailableReason().isEmpty()) << single.unavailableReason().toStdString();
    ZGFLWrite::PartialFile partial(QFile::encodeName(work + QStringLiteral("/pano.tif")).toStdString());
    ASSERT_TRUE(partial.create());
    if (mode == QLatin1String("bound")) {
        std::printf("holding\n");
        std::fflush(stdout);
        const ShutdownDeadline deadline(1, 7);
        for (;;)
            ::pause();
    }
    QuitOnSignals quit;
    ASSERT_TRUE(quit.installed());
    std::printf("holding\n");
    std::fflush(stdout);
    const int code = QCoreApplication::exec();
    quit.stopListening();
    std::printf("loop ended with %d\n", code);
    std::fflush(stdout);
    for (;;)
        ::pause(); // an end that does not finish
}

// After the first signal, which ends the loop with 128 + its number, a
// second one (of any of the three) ends the process at once by its default
// action; what the end would have removed goes first.
TEST(QuitOnSignals, ASecondSignalEndsAtOnceAndLeavesNothingBehind)
{
    const struct
    {
        int first, second;
    } cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGHUP}, {SIGHUP, SIGINT}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        SCOPED_TRACE(c.second);
        Child child;
        ASSERT_TRUE(child.start("signals")) << child.said.toStdString();
        ASSERT_EQ(::kill(pid_t(child.process.processId()), c.first), 0);
        const QByteArray ended = "loop ended with " + QByteArray::number(128 + c.first) + "\n";
        ASSERT_TRUE(readUntil(child.process, child.said, ended).contains(ended)) << child.said.toStdString();
        ASSERT_EQ(::kill(pid_t(child.process.processId()), c.second), 0);
        ASSERT_TRUE(child.process.waitForFinished(kPatience) || child.process.state() == QProcess::NotRunning);
        EXPECT_EQ(child.process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(child.process.exitCode(), c.second); // the signal that ended it
        child.expectNothingLeft();
    }
}

// An end that does not finish within its bound ends the process with the
// code given, says so, and leaves neither the partial output nor the lock
// and socket behind.
TEST(QuitOnSignals, AnEndPastItsBoundLeavesNothingBehind)
{
    Child child;
    ASSERT_TRUE(child.start("bound")) << child.said.toStdString();
    ASSERT_TRUE(child.process.waitForFinished(kPatience) || child.process.state() == QProcess::NotRunning);
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 7);
    EXPECT_TRUE(child.process.readAllStandardError().contains(
        ": the program ends without the tasks that did not stop within 1 seconds.\n"));
    child.expectNothingLeft();
}

// The pipe the handler writes into is made once and never closed: no later
// object, file or socket takes its descriptors, so a handler still running
// on another thread as an object goes writes into the pipe and nowhere else.
TEST(QuitOnSignals, ThePipeOutlivesEveryObject)
{
    const auto pipes = [] {
        int n = 0;
        for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            n += fd.symLinkTarget().contains(QLatin1String("pipe:")) ? 1 : 0;
        return n;
    };
    {
        QuitOnSignals first;
        ASSERT_TRUE(first.installed());
    }
    const int held = pipes();
    {
        QuitOnSignals second;
        ASSERT_TRUE(second.installed());
        EXPECT_EQ(pipes(), held); // the same pipe serves
    }
    EXPECT_EQ(pipes(), held);
    // And it still carries a signal to the next object.
    QuitOnSignals third;
    ::raise(SIGHUP);
    EXPECT_EQ(third.received(), SIGHUP);
}
