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

// Arguments handed over again in messages of one frame each carry the
// options as well as the paths, whether an earlier version refused the whole
// or it passed the 16 MiB one start may hand over; an option that fits in no
// frame is said, on the standard error and in the box, and the start ends with 1.
TEST(HandOver, HandOversInPiecesCarryTheOptionsOrSayWhichWereNot)
{
    const PrivateRuntime runtime;
    const QString list = QStringLiteral("PicturesList=/w/list.txt");
    const QString longList =
        QStringLiteral("PicturesList=/w/") + QString(70000, QLatin1Char('n')) + QStringLiteral("/end.txt");
    QStringList some, many;
    for (int i = 0; i < 2000; ++i)
        some << QStringLiteral("/w/holiday pictures/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
    const QString padding(200, QLatin1Char('p'));
    for (int i = 0; i <= ZSingleApp::kMaxTotal / 200; ++i)
        many << QStringLiteral("/w/%1/IMG_%2.jpg").arg(padding).arg(i);
    const struct
    {
        const char *what;
        QStringList paths, options;
        int exitCode;
        QStringList notSent;
    } cases[] = {
        {"refused whole by an earlier version", some, {list}, 0, {}},
        {"more than 16 MiB", many, {list}, 0, {}},
        {"an option longer than a frame", some, {longList, list}, 1, {longList}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ZSingleApp later(QStringLiteral("pieces ") + QUuid::createUuid().toString());
        QLockFile running(later.lockPath());
        ASSERT_TRUE(running.tryLock(0));
        StartArguments got;
        EarlierInstance earlier(later.socketPath());
        ASSERT_TRUE(earlier.listening);
        ASSERT_TRUE(later.isRunning());
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        testing::internal::CaptureStderr();
        EXPECT_EQ(handOverArguments(later, c.paths + c.options, QStringLiteral("/"), 60000), c.exitCode);
        const QString said = QString::fromLocal8Bit(testing::internal::GetCapturedStderr().c_str());
        earlier.finish();
        for (const QString &m : qAsConst(earlier.messages)) {
            EXPECT_LE(m.toUtf8().size(), ZSingleApp::kMaxMessage);
            const StartArguments piece = splitForwardingMessage(m);
            got.paths += piece.paths;
            got.options += piece.options;
        }
        EXPECT_TRUE(got.paths == c.paths) << got.paths.size();
        EXPECT_EQ(got.options, QStringList(c.options.mid(c.notSent.size())));
        EXPECT_EQ(answer.asked, c.notSent.isEmpty() ? 0 : 1);
        if (!c.notSent.isEmpty()) {
            const QString text = QStringLiteral("Vistamer Oxel: the running instance closed the connection without "
                                                "taking the arguments (earlier versions take at most 64 KiB of them "
                                                "at once).\nNot opened:\n")
                + c.notSent.join(QLatin1Char('\n')) + QLatin1Char('\n');
            EXPECT_TRUE(said.startsWith(text)) << said.left(300).toStdString(); // Qt may add a line of its own
            EXPECT_TRUE(plain(answer.text).endsWith(QStringLiteral("/end.txt")));
        }
    }
}
