// One instance per user and id, with real processes: a second start hands its
// message to the first intact; a killed first instance's lock and socket are
// taken over; frames that break the rules are dropped.
#include "ZSingleApp/ZSingleApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

QString helper()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/single_app_helper");
}

// The helper with XDG_RUNTIME_DIR in `runtime`.
void startHelper(QProcess &p, const QString &runtime, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    p.setProcessEnvironment(env);
    p.start(helper(), args);
}

bool waitForLine(QProcess &p, const QByteArray &line, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (p.canReadLine() || p.waitForReadyRead(100)) {
            while (p.canReadLine())
                if (p.readLine().trimmed() == line)
                    return true;
        }
    }
    return false;
}

// XDG_RUNTIME_DIR in a private folder of its own for the instances made in
// this process, as it was again afterwards.
struct PrivateRuntime
{
    PrivateRuntime()
    {
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    }
    ~PrivateRuntime() { qputenv("XDG_RUNTIME_DIR", old); }
    QTemporaryDir dir;
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
};

} // namespace

TEST(ZSingleApp, SecondStartForwardsItsMessage)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString id = QStringLiteral("Orvek - Vistamer Oxel 4.4 test ") + QUuid::createUuid().toString();
    const struct
    {
        QString message;
    } cases[] = {{QStringLiteral("\"/w/a b\"\"k=v\"")}, {QString()}, {QStringLiteral("\"/tmp/Café – été/ß.pano\"")}};
    for (const auto &c : cases) {
        QProcess first, second;
        startHelper(first, runtime.path(), {id});
        ASSERT_TRUE(waitForLine(first, "primary"));
        startHelper(second, runtime.path(), {id, c.message});
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(second.readAllStandardOutput(), "sent\n");
        ASSERT_TRUE(waitForLine(first, "got:" + c.message.toUtf8())) << c.message.toStdString();
        ASSERT_TRUE(first.waitForFinished(20000));
    }
}

TEST(ZSingleApp, KilledFirstInstanceIsTakenOver)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString id = QStringLiteral("killed ") + QUuid::createUuid().toString();
    QProcess first;
    startHelper(first, runtime.path(), {id});
    ASSERT_TRUE(waitForLine(first, "primary"));
    first.kill();
    ASSERT_TRUE(first.waitForFinished(20000));

    QProcess next, message;
    startHelper(next, runtime.path(), {id});
    ASSERT_TRUE(waitForLine(next, "primary"));
    startHelper(message, runtime.path(), {id, QStringLiteral("again")});
    ASSERT_TRUE(message.waitForFinished(20000));
    EXPECT_EQ(message.readAllStandardOutput(), "sent\n");
    ASSERT_TRUE(waitForLine(next, "got:again"));
    next.waitForFinished(20000);
}

// In this process: a frame longer than 64 KiB is dropped without a signal and
// the sender learns it was not taken; no running instance: not delivered.
TEST(ZSingleApp, OversizedFrameIsDropped)
{
    const PrivateRuntime runtime;
    {
        const QString id = QUuid::createUuid().toString();
        ZSingleApp alone(QStringLiteral("nobody ") + id);
        EXPECT_FALSE(alone.sendMessage(QStringLiteral("x"), 300));

        ZSingleApp primary(id);
        ASSERT_FALSE(primary.isRunning());
        QSignalSpy spy(&primary, &ZSingleApp::messageReceived);
        QLocalSocket raw;
        raw.connectToServer(primary.socketPath());
        ASSERT_TRUE(raw.waitForConnected(5000));
        const quint32 n = ZSingleApp::kMaxMessage + 1;
        QByteArray frame(4, '\0');
        frame[0] = char(n >> 24);
        frame[1] = char(n >> 16);
        frame[2] = char(n >> 8);
        frame[3] = char(n);
        raw.write(frame + QByteArray(int(n), 'a'));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000 && raw.state() == QLocalSocket::ConnectedState) {
            raw.waitForBytesWritten(10);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(raw.bytesAvailable(), 0);
    }
}

// In this process: a message holding NUL characters (the program separates
// its arguments with them) arrives whole.
TEST(ZSingleApp, MessageWithNulsArrivesWhole)
{
    const PrivateRuntime runtime;
    {
        const QString id = QStringLiteral("nuls ") + QUuid::createUuid().toString();
        ZSingleApp primary(id);
        ASSERT_FALSE(primary.isRunning());
        QSignalSpy spy(&primary, &ZSingleApp::messageReceived);
        const QString message = QChar(0) + QStringLiteral("/w") + QChar(0) + QStringLiteral("a \"b\"") + QChar(0);
        const QByteArray utf8 = message.toUtf8();
        QByteArray frame(4, '\0');
        frame[3] = char(utf8.size());
        QLocalSocket raw;
        raw.connectToServer(primary.socketPath());
        ASSERT_TRUE(raw.waitForConnected(5000));
        raw.write(frame + utf8);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && spy.isEmpty()) {
            raw.waitForBytesWritten(10);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), message);
    }
}

// A running instance that takes the connection but never answers: the
// message counts as lost once the time is up (the program then exits 1).
TEST(ZSingleApp, UnansweredMessageIsNotDelivered)
{
    const PrivateRuntime runtime;
    {
        const QString id = QStringLiteral("silent ") + QUuid::createUuid().toString();
        ZSingleApp later(id);
        QLockFile running(later.lockPath());
        ASSERT_TRUE(running.tryLock(0));
        QLocalServer silent;
        ASSERT_TRUE(silent.listen(later.socketPath()));
        ASSERT_TRUE(later.isRunning());
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(later.sendMessage(QStringLiteral("\"/tmp/x.pano\""), 300));
        EXPECT_GE(t.elapsed(), 250);
        EXPECT_TRUE(silent.hasPendingConnections() || silent.isListening());
    }
}

// Two starts within a few milliseconds, again and again: whichever becomes
// the first instance gets the other's message, also when it arrives while
// the first is still starting up with nothing connected to its messages.
TEST(ZSingleApp, TwoStartsAtOnceLoseNoMessage)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const QString id = QStringLiteral("together ") + QUuid::createUuid().toString();
        QProcess a, b;
        startHelper(a, runtime.path(), {id, QStringLiteral("\"/w/a\""), QStringLiteral("300")});
        startHelper(b, runtime.path(), {id, QStringLiteral("\"/w/b\""), QStringLiteral("300")});
        ASSERT_TRUE(a.waitForFinished(20000) && b.waitForFinished(20000));
        const QByteArray outA = a.readAllStandardOutput(), outB = b.readAllStandardOutput();
        const bool aFirst = outA.startsWith("primary");
        EXPECT_EQ(aFirst ? outA : outB, aFirst ? "primary\ngot:\"/w/b\"\n" : "primary\ngot:\"/w/a\"\n");
        EXPECT_EQ(aFirst ? outB : outA, "sent\n");
        EXPECT_EQ(a.exitCode() + b.exitCode(), 0);
    }
}
