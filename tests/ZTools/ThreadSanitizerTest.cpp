// The race checker must be able to fail. Two QThreads that write one plain int
// with nothing ordering them race; the thread-sanitizer build, with the
// suppressions every test of that build runs under, must report it. The racing
// program is this test program itself, run again on the disabled case.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

namespace {

int unguarded = 0; // both writers add to it, unordered

class UnguardedWriter : public QThread
{
protected:
    void run() override
    {
        for (int i = 0; i < 100000; ++i)
            unguarded = unguarded + 1;
    }
};

} // namespace

TEST(ThreadSanitizerDeliberate, DISABLED_TwoQThreadsWriteOneInt)
{
    UnguardedWriter a, b;
    a.start();
    b.start();
    a.wait();
    b.wait();
    EXPECT_GT(unguarded, 0);
}

TEST(ThreadSanitizer, DeliberateQThreadRaceIsReported)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "races are looked for in the thread-sanitizer build only";
#else
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TSAN_OPTIONS"),
               QStringLiteral("halt_on_error=1:suppressions=" VOX_SOURCE_DIR "/tests/sanitizers/tsan.supp"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=ThreadSanitizerDeliberate.*")});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QString report = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_NE(child.exitCode(), 0) << report.toStdString();
    EXPECT_TRUE(report.contains(QLatin1String("WARNING: ThreadSanitizer: data race"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QLatin1String("ThreadSanitizerTest.cpp"))) << report.toStdString();
#endif
}
