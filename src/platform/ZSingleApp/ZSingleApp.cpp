#include "ZSingleApp/ZSingleApp.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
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

void ZSingleApp::accept()
{
    while (QLocalSocket *peer = server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (!peerIsThisUser(peer->socketDescriptor())) {
            peer->abort();
            continue;
        }
        auto *buffer = new QByteArray;
        connect(peer, &QObject::destroyed, [buffer] { delete buffer; });
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, buffer] {
            *buffer += peer->readAll();
            if (buffer->size() < 4)
                return;
            const quint32 length = (quint32(uchar((*buffer)[0])) << 24) | (quint32(uchar((*buffer)[1])) << 16)
                                   | (quint32(uchar((*buffer)[2])) << 8) | quint32(uchar((*buffer)[3]));
            if (length > quint32(kMaxMessage)) {
                peer->abort();
                return;
            }
            if (buffer->size() < int(4 + length))
                return;
            // By its length: a message may hold NUL characters.
            const QString message = QString::fromUtf8(buffer->constData() + 4, int(length));
            buffer->clear();
            const bool receiver = hasReceiver();
            if (!receiver && kept.size() >= kMaxKept) {
                peer->abort(); // not taken: the sender is told so
                return;
            }
            peer->write("\x01", 1);
            peer->flush();
            peer->disconnectFromServer();
            if (receiver)
                emit messageReceived(message);
            else
                kept << message;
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
    while (!kept.isEmpty() && hasReceiver())
        emit messageReceived(kept.takeFirst());
}

bool ZSingleApp::sendMessage(const QString &text, int timeoutMs)
{
    if (socket.isEmpty())
        return false;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxMessage)
        return false;
    QElapsedTimer clock;
    clock.start();
    QLocalSocket peer;
    // The first instance may still be starting its server: try again until the time is up.
    while (true) {
        peer.connectToServer(socket);
        if (peer.waitForConnected(std::max(1, int(timeoutMs - clock.elapsed()))))
            break;
        if (clock.elapsed() >= timeoutMs)
            return false;
        peer.abort();
        ::usleep(20000);
    }
    QByteArray frame(4, '\0');
    const quint32 n = quint32(utf8.size());
    frame[0] = char(n >> 24);
    frame[1] = char(n >> 16);
    frame[2] = char(n >> 8);
    frame[3] = char(n);
    frame += utf8;
    peer.write(frame);
    while (peer.bytesToWrite() > 0) {
        if (clock.elapsed() >= timeoutMs || !peer.waitForBytesWritten(std::max(1, int(timeoutMs - clock.elapsed()))))
            return false;
    }
    while (peer.bytesAvailable() < 1) {
        if (clock.elapsed() >= timeoutMs || !peer.waitForReadyRead(std::max(1, int(timeoutMs - clock.elapsed()))))
            return false;
    }
    return peer.read(1) == "\x01";
}
