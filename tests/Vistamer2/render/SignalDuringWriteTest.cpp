// SIGTERM and SIGINT while a render writes its output, in a process of its
// own that ends the way the program does (the signal ends the event loop,
// then the render queue is deleted under the end's bound, which on a busy
// machine may pass first): the old output stays whole or the new one is
// whole, and no hidden partial file is left.
#include "../../VistamerKernel/kernel/CacheDefaults.h"
#include "../../VistamerKernel/render/RenderScene.h"

#include "Vistamer2/app/QuitOnSignals.h"
#include "Vistamer2/app/ShutdownDeadline.h"
#include "VistamerKernel/managers/RendersManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const char *const kOutEnv = "VOX_SIGNAL_CHILD_OUT";

QStringList partials(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.partial-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// The child: renders a panorama into the folder it is given, as PNG of the
// highest compression so that the write lasts, and ends as the program does.
struct SignalDuringWriteChild : CacheDefaults
{
};

TEST_F(SignalDuringWriteChild, DISABLED_RenderUntilSignalled)
{
    const QString out = qEnvironmentVariable(kOutEnv);
    ASSERT_FALSE(out.isEmpty());
    VoxTest::Scene scene(2, 1800, 1400);
    scene.def.render_folderTpl = out;
    scene.def.render_fileType = QStringLiteral("png");
    scene.def.render_fileCompression = 9;
    QuitOnSignals quit;
    ASSERT_TRUE(quit.installed());
    auto *manager = new RendersManager;
    manager->Render(&scene.def);
    const int code = QCoreApplication::exec();
    quit.stopListening();
    {
        const ShutdownDeadline deadline(ShutdownDeadline::kSeconds, code);
        delete manager;
    }
    // Ended as the program ends: with the loop's code (also when the end's
    // bound passed first, which ends the process with it).
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

TEST(SignalDuringWrite, TheOldOutputOrTheNewOneIsWholeAndNoPartialIsLeft)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray old = "the output of an earlier render";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const QString out = dir.filePath(QString::number(signal));
        ASSERT_TRUE(QDir().mkpath(out));
        const QString final = out + QStringLiteral("/pano.png");
        {
            QFile f(final);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kOutEnv), out);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SignalDuringWriteChild.DISABLED_RenderUntilSignalled"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted(60000));
        // The moment the partial output appears, the render writes.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300000 && child.state() == QProcess::Running && partials(out).isEmpty())
            QThread::usleep(200);
        ASSERT_FALSE(partials(out).isEmpty()) << "no partial output appeared; the child said:\n"
                                              << child.readAllStandardOutput().toStdString()
                                              << child.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(pid_t(child.processId()), signal), 0);
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString said = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(child.exitCode(), 128 + signal) << said.toStdString();
        EXPECT_TRUE(partials(out).isEmpty()) << partials(out).join(QLatin1Char(' ')).toStdString();
        QFile f(final);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (bytes != old) {
            QImageReader reader(final);
            const QImage image = reader.read();
            EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
        }
    }
}
