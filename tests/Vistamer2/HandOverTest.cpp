// A later start's hand-over as the program makes it: a running instance that
// does not answer is said, with what was not opened, in a box; one that takes
// no message longer than one frame (an earlier version) still gets every path,
// in messages of one frame each.
#include "Vistamer2/app/HandOver.h"
#include "Vistamer2/mainwindow/ForwardingMessage.h"
#include "ZSingleApp/ZSingleApp.h"
#include "common/PrivateRuntime.h"
#include "Zui/ZuiTestSupport.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>

using VoxTest::PrivateRuntime;

namespace {

QString plain(QString text) { return text.remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' ')); }

// A running instance of an earlier version, in a thread of its own: one
// frame of at most 64 KiB per connection, answered; a longer one closes the
// connection unanswered.
struct EarlierInstance
{
    explicit EarlierInstance(const QString &socketPath)
    {
        thread.reset(QThread::create([this, socketPath] {
            QLocalServer server;
            if (!server.listen(socketPath))
                return;
            listening = true;
            while (!stop) {
                if (!server.waitForNewConnection(20))
                    continue;
                QLocalSocket *peer = server.nextPendingConnection();
                QByteArray in;
                while (peer->state() == QLocalSocket::ConnectedState && (in.size() < 4 || in.size() < 4 + length(in))
                       && length(in) <= ZSingleApp::kMaxMessage) {
                    peer->waitForReadyRead(100);
                    in += peer->readAll();
                }
                if (in.size() >= 4 && length(in) <= ZSingleApp::kMaxMessage && in.size() == 4 + length(in)) {
                    messages << QString::fromUtf8(in.constData() + 4, length(in));
                    peer->write("\x01", 1);
                    peer->waitForBytesWritten(5000);
                    ++taken;
                }
                peer->abort();
                delete peer;
            }
            ended = true;
        }));
        thread->start();
        while (!listening && !ended)
            QThread::yieldCurrentThread();
    }
    ~EarlierInstance() { finish(); }
    void finish()
    {
        stop = true;
        thread->wait();
    }
    static int length(const QByteArray &in)
    {
        if (in.size() < 4)
            return 0;
        return int((quint32(uchar(in[0])) << 24) | (quint32(uchar(in[1])) << 16) | (quint32(uchar(in[2])) << 8)
                   | quint32(uchar(in[3])));
    }
    std::unique_ptr<QThread> thread;
    std::atomic<bool> listening{false}, stop{false}, ended{false};
    std::atomic<int> taken{0};
    QStringList messages; // read once the thread has ended
};

} // namespace

TEST(HandOver, ARunningInstanceThatDoesNotAnswerIsSaidWithWhatWasNotOpened)
{
    const PrivateRuntime runtime;
    ZSingleApp later(QStringLiteral("silent ") + QUuid::createUuid().toString());
    QLockFile running(later.lockPath());
    ASSERT_TRUE(running.tryLock(0));
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(later.socketPath()));
    ASSERT_TRUE(later.isRunning());
    ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok, QStringLiteral("hand_over_not_answered"));
    EXPECT_EQ(handOverArguments(later, {QStringLiteral("a=b.jpg"), QStringLiteral("trip/")}, QStringLiteral("/w"), 300),
              1);
    EXPECT_EQ(answer.asked, 1);
    EXPECT_EQ(answer.title, QStringLiteral("Vistamer Oxel"));
    EXPECT_EQ(answer.icon, QMessageBox::Critical);
    EXPECT_EQ(plain(answer.text), QStringLiteral("Vistamer Oxel: the running instance did not answer within 0.3 "
                                                 "seconds.\nNot opened:\n/w/a=b.jpg\n/w/trip/"));
    EXPECT_LE(answer.size.width(), 1280);
}

TEST(HandOver, AnEarlierVersionGetsEveryPathInMessagesOfOneFrame)
{
    const PrivateRuntime runtime;
    ZSingleApp later(QStringLiteral("earlier ") + QUuid::createUuid().toString());
    QLockFile running(later.lockPath());
    ASSERT_TRUE(running.tryLock(0));
    QStringList pictures;
    for (int i = 0; i < 2000; ++i)
        pictures << QStringLiteral("/w/holiday pictures/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
    StartArguments got;
    {
        EarlierInstance earlier(later.socketPath());
        ASSERT_TRUE(earlier.listening);
        ASSERT_TRUE(later.isRunning());
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        EXPECT_EQ(handOverArguments(later, pictures, QStringLiteral("/"), 20000), 0);
        EXPECT_EQ(answer.asked, 0);
        earlier.finish();
        EXPECT_GT(earlier.messages.size(), 1);
        for (const QString &m : qAsConst(earlier.messages)) {
            EXPECT_LE(m.toUtf8().size(), ZSingleApp::kMaxMessage);
            got.paths += splitForwardingMessage(m).paths;
        }
    }
    EXPECT_EQ(got.paths, pictures);
}
