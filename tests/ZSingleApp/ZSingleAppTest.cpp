// One instance per user and id, with real processes: a second start hands its
// message to the first intact; a killed first instance's lock and socket are
// taken over; frames that break the rules are dropped.
#include "ZSingleApp/ZSingleApp.h"
#include "common/PrivateRuntime.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using VoxTest::PrivateRuntime;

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

// Sends `text` from another thread as a later start of `id` would, while this
// thread runs the events of a primary made here.
ZSingleApp::Delivery sendFromAnotherThread(const QString &id, const QString &text, int timeoutMs)
{
    std::atomic<bool> done{false};
    ZSingleApp::Delivery delivery = ZSingleApp::Delivery::NoInstance;
    std::unique_ptr<QThread> sender(QThread::create([&] {
        ZSingleApp later(id);
        if (later.isRunning())
            delivery = later.send(text, timeoutMs);
        done = true;
    }));
    sender->start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    sender->wait();
    QCoreApplication::processEvents();
    return delivery;
}

QByteArray frameHeader(quint32 value)
{
    QByteArray h(4, '\0');
    qToBigEndian(value, h.data());
    return h;
}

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

// A message longer than one frame goes in several and arrives whole, also
// where a frame's end falls inside a character.
TEST(ZSingleApp, LongMessagesArriveWholeInSeveralFrames)
{
    const PrivateRuntime runtime;
    const int frame = ZSingleApp::kMaxMessage;
    const struct
    {
        const char *what;
        QString text;
    } cases[] = {
        {"exactly one frame", QString(frame, QLatin1Char('a'))},
        {"one byte more", QString(frame + 1, QLatin1Char('b'))},
        {"two-byte characters across frames", QString(frame, QChar(0xE9)) + QChar(0) + QStringLiteral("end")},
        {"4 MiB", QString(4 * 1024 * 1024 - 3, QLatin1Char('c')) + QStringLiteral("€")},
    };
    for (const auto &c : cases) {
        const QString id = QStringLiteral("long ") + QUuid::createUuid().toString();
        ZSingleApp primary(id);
        ASSERT_FALSE(primary.isRunning());
        QSignalSpy spy(&primary, &ZSingleApp::messageReceived);
        EXPECT_EQ(sendFromAnotherThread(id, c.text, 60000), ZSingleApp::Delivery::Taken) << c.what;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && spy.isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(spy.count(), 1) << c.what;
        EXPECT_TRUE(spy.at(0).at(0).toString() == c.text) << c.what;
    }
}

// A client that sends frame after frame beyond the bound of one message is
// cut off, unanswered, without a message; a running instance that closes the
// connection unanswered is told from one that does not answer.
TEST(ZSingleApp, EndlessFramesAreCutOffAndRefusalsAreToldApart)
{
    const PrivateRuntime runtime;
    {
        const QString id = QStringLiteral("endless ") + QUuid::createUuid().toString();
        ZSingleApp primary(id);
        ASSERT_FALSE(primary.isRunning());
        QSignalSpy spy(&primary, &ZSingleApp::messageReceived);
        QLocalSocket raw;
        raw.connectToServer(primary.socketPath());
        ASSERT_TRUE(raw.waitForConnected(5000));
        const QByteArray piece = frameHeader(0x80000000u | quint32(ZSingleApp::kMaxMessage))
            + QByteArray(ZSingleApp::kMaxMessage, 'a');
        const int frames = ZSingleApp::kMaxTotal / ZSingleApp::kMaxMessage + 2;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < frames && raw.state() == QLocalSocket::ConnectedState; ++i) {
            raw.write(piece);
            while (t.elapsed() < 60000 && raw.bytesToWrite() > 0 && raw.state() == QLocalSocket::ConnectedState) {
                raw.waitForBytesWritten(10);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
        while (t.elapsed() < 60000 && raw.state() == QLocalSocket::ConnectedState) {
            raw.waitForReadyRead(10);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_NE(raw.state(), QLocalSocket::ConnectedState);
        EXPECT_EQ(raw.bytesAvailable(), 0);
        EXPECT_EQ(spy.count(), 0);
    }
    {
        // Nothing connected to its messages and as many kept as it keeps: refused.
        const QString id = QStringLiteral("full ") + QUuid::createUuid().toString();
        ZSingleApp primary(id);
        ASSERT_FALSE(primary.isRunning());
        for (int i = 0; i < ZSingleApp::kMaxKept; ++i)
            ASSERT_EQ(sendFromAnotherThread(id, QString::number(i), 20000), ZSingleApp::Delivery::Taken);
        EXPECT_EQ(sendFromAnotherThread(id, QStringLiteral("one more"), 20000), ZSingleApp::Delivery::Refused);
        ZSingleApp tooLong(id);
        EXPECT_EQ(tooLong.send(QString(ZSingleApp::kMaxTotal + 1, QLatin1Char('x')), 20000),
                  ZSingleApp::Delivery::TooLong);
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
        EXPECT_EQ(later.send(QStringLiteral("\"/tmp/x.pano\""), 300), ZSingleApp::Delivery::NoAnswer);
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

namespace {

// The environment of a start whose runtime folder is `runtime` (none when
// empty: the fallback below `temporary` is used).
QProcessEnvironment startEnvironment(const QString &runtime, const QString &temporary)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty())
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), temporary);
    return env;
}

// A first start, then a second one that hands it `message`: what each
// printed, and what `folder` held while the first ran.
struct TwoStarts
{
    QByteArray first, second;
    QStringList held;
};
TwoStarts startTwice(const QProcessEnvironment &env, const QString &id, const QString &message, const QString &folder)
{
    QProcess first, second;
    first.setProcessEnvironment(env);
    second.setProcessEnvironment(env);
    first.start(helper(), {id});
    TwoStarts out;
    if (!first.waitForReadyRead(20000)) {
        first.kill();
        first.waitForFinished(20000);
        return out;
    }
    out.held = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    second.start(helper(), {id, message});
    second.waitForFinished(20000);
    out.second = second.readAllStandardOutput();
    if (!first.waitForFinished(out.second == "sent\n" ? 20000 : 300))
        first.kill();
    first.waitForFinished(20000);
    out.first = first.readAllStandardOutput();
    return out;
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

QString fallbackName(const QString &temporary) { return temporary + QStringLiteral("/zsingleapp-%1").arg(::getuid()); }

} // namespace

// Runtime folders whose socket path passes the 107 bytes a socket address
// holds, given as XDG_RUNTIME_DIR or as the temporary folder of the fallback:
// the second start still reaches the first, and the socket lies in the folder.
TEST(ZSingleApp, ASecondStartReachesTheFirstUnderALongRuntimeFolder)
{
    QTemporaryDir root;
    const QString longFolder = root.path() + QLatin1Char('/') + QString(120, QLatin1Char('r'));
    ASSERT_EQ(::mkdir(QFile::encodeName(longFolder).constData(), 0700), 0);
    const struct
    {
        const char *what;
        QString runtime, temporary, socketFolder;
    } cases[] = {
        {"runtime folder", longFolder, root.path(), longFolder},
        {"temporary folder", QString(), longFolder, fallbackName(longFolder)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = QStringLiteral("long folder ") + QUuid::createUuid().toString();
        const TwoStarts out =
            startTwice(startEnvironment(c.runtime, c.temporary), id, QStringLiteral("\"/w/a\""), c.socketFolder);
        EXPECT_EQ(out.second, "sent\n");
        EXPECT_EQ(out.first, "primary\ngot:\"/w/a\"\n");
        const QString name = QStringLiteral("vistamer-")
            + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
        EXPECT_EQ(out.held, QStringList({name + QStringLiteral(".lock"), name + QStringLiteral(".sock")}));
    }
}

// A name planted where the fallback folder goes in a shared temporary folder:
// it is neither followed nor used, nothing it leads to changes, and both
// starts take the same folder of their own instead, the name with ".1".
TEST(ZSingleApp, APlantedFallbackFolderIsNeitherFollowedNorShared)
{
    constexpr uid_t kOtherUser = 12345;
    const struct
    {
        const char *what;
        bool link, folder, others; // a link to the user's folder; a folder; of another user
        mode_t mode;
    } cases[] = {
        {"link to a folder of the user's", true, false, true, 0755},
        {"folder of another user open to all", false, true, true, 0777},
        {"folder of the user's open to others", false, true, false, 0755},
        {"file", false, false, false, 0644},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir temporary;
        const QString planted = fallbackName(temporary.path());
        const QString mine = temporary.path() + QStringLiteral("/mine");
        ASSERT_TRUE(QDir().mkpath(mine));
        ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0755), 0);
        const QByteArray plantedName = QFile::encodeName(planted);
        if (c.link) {
            ASSERT_EQ(::symlink(QFile::encodeName(mine).constData(), plantedName.constData()), 0);
        } else if (c.folder) {
            ASSERT_EQ(::mkdir(plantedName.constData(), 0700), 0);
            ASSERT_EQ(::chmod(plantedName.constData(), c.mode), 0);
        } else {
            QFile file(planted);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        if (c.others) {
            ASSERT_EQ(::lchown(plantedName.constData(), kOtherUser, kOtherUser), 0);
        }

        const QString id = QStringLiteral("planted ") + QUuid::createUuid().toString();
        const QString used = planted + QStringLiteral(".1");
        const TwoStarts out =
            startTwice(startEnvironment(QString(), temporary.path()), id, QStringLiteral("\"/w/b\""), used);
        EXPECT_EQ(out.second, "sent\n");
        EXPECT_EQ(out.first, "primary\ngot:\"/w/b\"\n");
        EXPECT_EQ(modeOf(mine), mode_t(0755));
        EXPECT_TRUE(QDir(mine).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
        if (c.folder) {
            EXPECT_EQ(modeOf(planted), c.mode);
            EXPECT_TRUE(QDir(planted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
        }
        EXPECT_EQ(modeOf(used), mode_t(0700));
        EXPECT_TRUE(QFileInfo(used).isDir() && !QFileInfo(used).isSymLink());
        EXPECT_EQ(out.held.size(), 2) << out.held.join(QLatin1Char(' ')).toStdString();
    }
}

// Every fallback name taken by another user: no start shares a folder with
// them; each runs on its own and says why, once.
TEST(ZSingleApp, EveryFallbackNameTakenLeavesEachStartOnItsOwnSayingWhy)
{
    QTemporaryDir temporary;
    const QString base = fallbackName(temporary.path());
    for (int i = 0; i <= 16; ++i) {
        const QByteArray name = QFile::encodeName(i == 0 ? base : base + QStringLiteral(".%1").arg(i));
        ASSERT_EQ(::mkdir(name.constData(), 0777), 0);
        ASSERT_EQ(::chmod(name.constData(), 0777), 0);
        ASSERT_EQ(::chown(name.constData(), 12345, 12345), 0);
    }
    const QString id = QStringLiteral("all taken ") + QUuid::createUuid().toString();
    const QByteArray said = "off:no private folder for its lock and socket: " + QFile::encodeName(base)
        + " belongs to another user, and none of the 16 names after it could be used\n";
    for (int start = 0; start < 2; ++start) {
        QProcess alone;
        alone.setProcessEnvironment(startEnvironment(QString(), temporary.path()));
        alone.start(helper(), {id, QStringLiteral("\"/w/c\"")});
        ASSERT_TRUE(alone.waitForFinished(20000));
        EXPECT_EQ(alone.readAllStandardOutput(), said);
        EXPECT_EQ(alone.exitCode(), 3);
    }
    for (int i = 0; i <= 16; ++i)
        EXPECT_TRUE(QDir(i == 0 ? base : base + QStringLiteral(".%1").arg(i))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                        .isEmpty());
}

// A first instance whose socket cannot listen (a folder holds its name) says
// why and gives its lock up, so that a later start runs on its own rather
// than waiting for an instance it cannot reach.
TEST(ZSingleApp, AFirstInstanceThatCannotListenSaysWhyAndHoldsNoLock)
{
    const PrivateRuntime runtime;
    // Also where the socket's path is too long for a socket address: the
    // reason names the file, not the address it is reached at.
    const QString longFolder = runtime.dir.filePath(QString(120, QLatin1Char('r')));
    ASSERT_EQ(::mkdir(QFile::encodeName(longFolder).constData(), 0700), 0);
    for (const QString &folder : {runtime.dir.path(), longFolder}) {
        SCOPED_TRACE(folder.size());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        const QString id = QStringLiteral("cannot listen ") + QUuid::createUuid().toString();
        ZSingleApp first(id);
        ASSERT_TRUE(first.unavailableReason().isEmpty());
        QString socketFile = first.lockPath();
        socketFile.replace(socketFile.size() - 4, 4, QStringLiteral("sock"));
        ASSERT_TRUE(QDir().mkpath(socketFile + QStringLiteral("/in the way")));
        EXPECT_FALSE(first.isRunning());
        EXPECT_EQ(first.unavailableReason(),
                  QStringLiteral("its socket %1 could not listen: something that is not a socket holds its name")
                      .arg(socketFile));
        QLockFile lock(first.lockPath());
        EXPECT_TRUE(lock.tryLock(0));
        lock.unlock();
        ZSingleApp later(id);
        EXPECT_FALSE(later.isRunning());
        EXPECT_FALSE(later.unavailableReason().isEmpty());
    }
}

// A runtime folder so long that no lock in it fits a path (PATH_MAX): every
// start was once taken for a later one and none opened. Now each start runs
// on its own and says why, naming the folder.
TEST(ZSingleApp, ARuntimeFolderTooLongForAnyLockLeavesEachStartOnItsOwn)
{
    const PrivateRuntime runtime;
    for (const int length : {4065, 4095}) {
        SCOPED_TRACE(length);
        QString folder = runtime.dir.path();
        while (folder.size() < length) {
            folder += QLatin1Char('/') + QString(std::min(200, length - int(folder.size()) - 1), QLatin1Char('d'));
            const QByteArray name = QFile::encodeName(folder);
            ASSERT_TRUE(::mkdir(name.constData(), 0700) == 0 || errno == EEXIST) << std::strerror(errno);
        }
        ASSERT_EQ(folder.size(), length);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        const QString id = QStringLiteral("too long ") + QUuid::createUuid().toString();
        const QString said = QStringLiteral("the runtime folder %1 is too long for the path of its lock").arg(folder);
        ZSingleApp first(id);
        EXPECT_FALSE(first.isRunning());
        EXPECT_EQ(first.unavailableReason(), said);
        ZSingleApp later(id);
        EXPECT_FALSE(later.isRunning());
        EXPECT_EQ(later.unavailableReason(), said);
    }
}

// An end that does not destroy the instance (a bound that passed, a second
// signal) removes its socket and lock, a long runtime folder's too; a lock
// that names another process by then is a later start's and stays, with
// its socket.
TEST(ZSingleApp, AForcedEndRemovesTheLockAndSocketThatNameThisProcess)
{
    const PrivateRuntime runtime;
    const QString longFolder = runtime.dir.filePath(QString(120, QLatin1Char('r')));
    ASSERT_EQ(::mkdir(QFile::encodeName(longFolder).constData(), 0700), 0);
    const auto entries = [](const QString &folder) {
        return QDir(folder).entryList({QStringLiteral("vistamer-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    for (const QString &folder : {runtime.dir.path(), longFolder}) {
        for (const bool another : {false, true}) {
            SCOPED_TRACE(folder.size());
            SCOPED_TRACE(another);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
            const QString id = QStringLiteral("forced end ") + QUuid::createUuid().toString();
            {
                ZSingleApp first(id);
                ASSERT_FALSE(first.isRunning());
                ASSERT_TRUE(first.unavailableReason().isEmpty());
                ASSERT_EQ(entries(folder).size(), 2);
                if (another) {
                    // As a later start that took the lock over writes it.
                    QFile lock(first.lockPath());
                    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
                    lock.write("4194999\nVistamer Oxel 4.4\nelsewhere\n");
                }
                ZSingleApp::removeFilesAtForcedEnd();
                EXPECT_EQ(entries(folder).size(), another ? 2 : 0) << entries(folder).join(' ').toStdString();
            }
            EXPECT_TRUE(entries(folder).isEmpty()) << entries(folder).join(' ').toStdString();
            ZSingleApp::removeFilesAtForcedEnd(); // nothing held any more: nothing happens
        }
    }
}
