#include "ZSingleApp/ZSingleApp.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QtEndian>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user's runtime folder, or a private one of the user below the
// temporary folder.
QString runtimeFolder()
{
    QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    struct stat st;
    if (!dir.isEmpty() && ::stat(QFile::encodeName(dir).constData(), &st) == 0 && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0)
        return dir;
    dir = QDir::tempPath() + QStringLiteral("/zsingleapp-%1").arg(::getuid());
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return QString(); // someone else's folder: no single instance rather than a shared socket
    return dir;
}

bool peerIsThisUser(qintptr descriptor)
{
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

} // namespace

ZSingleApp::ZSingleApp(const QString &id, QObject *parent) : QObject(parent)
{
    const QString folder = runtimeFolder();
    const QString name = QStringLiteral("vistamer-")
                         + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    if (!folder.isEmpty()) {
        socket = folder + QLatin1Char('/') + name + QStringLiteral(".sock");
        lockFile = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
        lock = std::make_unique<QLockFile>(lockFile);
        lock->setStaleLockTime(0); // stale only when its process is gone
    }
}

ZSingleApp::~ZSingleApp()
{
    if (server) {
        server->close();
        QFile::remove(socket);
        delete server; // its connections, while what they count in is still here
        server = nullptr;
    }
}

bool ZSingleApp::isRunning()
{
    if (decided >= 0)
        return decided == 1;
    if (!lock) {
        decided = 0;
        return false;
    }
    if (!lock->tryLock(0)) {
        // Held by a live process (a dead one's lock is taken over by tryLock).
        decided = 1;
        return true;
    }
    decided = 0;
    QLocalServer::removeServer(socket); // a stale socket of a crashed run
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->listen(socket);
    connect(server, &QLocalServer::newConnection, this, &ZSingleApp::accept);
    return false;
}

namespace {

constexpr quint32 kMoreFrames = 0x80000000u;

quint32 readHeader(const QByteArray &bytes) { return qFromBigEndian<quint32>(bytes.constData()); }

QByteArray header(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// What one connection has sent so far: bytes not yet parsed into frames, and
// the message's frames put together.
struct Reading
{
    QByteArray unparsed;
    QByteArray message;
    qint64 counted = 0; // bytes of this connection counted in `held`
};

} // namespace

void ZSingleApp::accept()
{
    while (QLocalSocket *peer = server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (!peerIsThisUser(peer->socketDescriptor())) {
            peer->abort();
            continue;
        }
        auto *reading = new Reading;
        connect(peer, &QObject::destroyed, this, [this, reading] {
            held -= reading->counted;
            delete reading;
        });
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, reading] {
            reading->unparsed += peer->readAll();
            const auto recount = [this, reading] {
                const qint64 now = reading->unparsed.size() + reading->message.size();
                held += now - reading->counted;
                reading->counted = now;
                return held <= kMaxHeld;
            };
            if (!recount()) {
                peer->abort(); // more than all readers together may hold: not taken
                return;
            }
            while (reading->unparsed.size() >= 4) {
                const quint32 word = readHeader(reading->unparsed);
                const int length = int(word & ~kMoreFrames);
                if (length > kMaxMessage || reading->message.size() + qint64(length) > kMaxTotal) {
                    peer->abort();
                    return;
                }
                if (reading->unparsed.size() < 4 + length)
                    return;
                reading->message += reading->unparsed.mid(4, length);
                reading->unparsed.remove(0, 4 + length);
                if (word & kMoreFrames)
                    continue;
                // Whole. By its length: a message may hold NUL characters.
                const QString message = QString::fromUtf8(reading->message.constData(), reading->message.size());
                const qint64 size = reading->message.size();
                reading->unparsed.clear();
                reading->message.clear();
                recount();
                const bool receiver = hasReceiver();
                if (!receiver && (kept.size() >= kMaxKept || held + size > kMaxHeld)) {
                    peer->abort(); // not taken: the sender is told so
                    return;
                }
                peer->write("\x01", 1);
                peer->flush();
                peer->disconnectFromServer();
                if (receiver) {
                    emit messageReceived(message);
                } else {
                    kept << message;
                    keptSizes << size;
                    held += size;
                }
                return;
            }
        });
    }
}

bool ZSingleApp::hasReceiver() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&ZSingleApp::messageReceived));
}

void ZSingleApp::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&ZSingleApp::messageReceived) && !kept.isEmpty())
        QMetaObject::invokeMethod(this, &ZSingleApp::deliverKept, Qt::QueuedConnection);
}

void ZSingleApp::deliverKept()
{
    while (!kept.isEmpty() && hasReceiver()) {
        held -= keptSizes.takeFirst();
        emit messageReceived(kept.takeFirst());
    }
}

ZSingleApp::Delivery ZSingleApp::send(const QString &text, int timeoutMs)
{
    if (socket.isEmpty())
        return Delivery::NoInstance;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxTotal)
        return Delivery::TooLong;
    QElapsedTimer clock;
    clock.start();
    const auto left = [&clock, timeoutMs] { return std::max(1, int(timeoutMs - clock.elapsed())); };
    QLocalSocket peer;
    // The first instance may still be starting its server: try again until the time is up.
    while (true) {
        peer.connectToServer(socket);
        if (peer.waitForConnected(left()))
            break;
        if (clock.elapsed() >= timeoutMs)
            return Delivery::NoInstance;
        peer.abort();
        ::usleep(20000);
    }
    // One frame when it fits (the form earlier versions read), else frames
    // of kMaxMessage bytes, each but the last marked as followed by more.
    int offset = 0;
    do {
        const int length = std::min(kMaxMessage, utf8.size() - offset);
        const bool last = offset + length == utf8.size();
        peer.write(header(quint32(length) | (last ? 0u : kMoreFrames)));
        peer.write(utf8.constData() + offset, length);
        offset += length;
    } while (offset < utf8.size());
    const auto closed = [&peer] {
        return peer.state() != QLocalSocket::ConnectedState || peer.error() == QLocalSocket::PeerClosedError;
    };
    while (peer.bytesToWrite() > 0) {
        if (clock.elapsed() >= timeoutMs || !peer.waitForBytesWritten(left()))
            return closed() ? Delivery::Refused : Delivery::NoAnswer;
    }
    while (peer.bytesAvailable() < 1) {
        if (clock.elapsed() >= timeoutMs || !peer.waitForReadyRead(left())) {
            if (peer.bytesAvailable() >= 1)
                break;
            return closed() ? Delivery::Refused : Delivery::NoAnswer;
        }
    }
    return peer.read(1) == "\x01" ? Delivery::Taken : Delivery::Refused;
}
