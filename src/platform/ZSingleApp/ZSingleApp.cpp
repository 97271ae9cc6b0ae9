#include "ZSingleApp/ZSingleApp.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QtEndian>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Bytes of a socket address's path, its closing NUL not counted.
constexpr int kSocketPathMax = int(sizeof(sockaddr_un::sun_path)) - 1;
// Names tried after the fallback folder's own when that one is not the user's.
constexpr int kFallbackNames = 16;
// Bytes kept free after the lock's path for the names QLockFile makes beside it.
constexpr int kLockNameRoom = 16;

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The folder lock and socket lie in, held open for as long as they are used.
struct Folder
{
    QString path;
    int fd = -1;
    QString fault; // why there is none
};

// Opens `path`, a folder of the user's own that only the user may enter or
// read, making it when missing. Never through a link: in a shared temporary
// folder the name may have been planted by another user.
int openPrivateFolder(const QString &path, QString *fault)
{
    const QByteArray name = QFile::encodeName(path);
    const bool made = ::mkdir(name.constData(), 0700) == 0;
    if (!made && errno != EEXIST) {
        *fault = QStringLiteral("%1 could not be made: %2").arg(path, systemError(errno));
        return -1;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *fault = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("%1 is not a folder").arg(path)
                                                    : QStringLiteral("%1: %2").arg(path, systemError(errno));
        return -1;
    }
    struct stat st;
    bool own = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    // A folder made just now may have lost bits to the umask; no other is changed.
    if (own && made && (st.st_mode & 0777) != 0700)
        own = ::fchmod(fd, 0700) == 0 && ::fstat(fd, &st) == 0;
    if (!own || (st.st_mode & 0777) != 0700) {
        *fault = !own ? QStringLiteral("%1 belongs to another user").arg(path)
                      : QStringLiteral("%1 is open to other users").arg(path);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The user's runtime folder, or a private one of the user below the
// temporary folder: "zsingleapp-<uid>", or, when that name is taken by
// something else, the first of "zsingleapp-<uid>.1" to ".16" that is the
// user's own or can be made (so that every start of the user finds the same).
Folder runtimeFolder()
{
    Folder folder;
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty()) {
        const int fd = ::open(QFile::encodeName(runtime).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0) {
            folder.path = runtime;
            folder.fd = fd;
            return folder;
        }
        if (fd >= 0)
            ::close(fd);
    }
    const QString base = QDir::tempPath() + QStringLiteral("/zsingleapp-%1").arg(::getuid());
    QString first;
    for (int i = 0; i <= kFallbackNames; ++i) {
        const QString path = i == 0 ? base : base + QStringLiteral(".%1").arg(i);
        QString fault;
        const int fd = openPrivateFolder(path, &fault);
        if (fd >= 0) {
            folder.path = path;
            folder.fd = fd;
            return folder;
        }
        if (i == 0)
            first = fault;
    }
    folder.fault =
        QStringLiteral("no private folder for its lock and socket: %1, and none of the %2 names after it could be "
                       "used")
            .arg(first)
            .arg(kFallbackNames);
    return folder;
}

// The instance this process listens as, for an end that cannot destroy it:
// its folder's descriptor and the names of its lock and socket there. They
// change only between two steps of `version` (odd while they change), so
// that a signal handler copies them whole or sees that they changed; every
// access is sequentially consistent.
constexpr int kNameMax = 64;
struct HeldFiles
{
    std::atomic<unsigned> version;
    std::atomic<bool> held;
    std::atomic<int> folder;
    std::atomic<char> lock[kNameMax];
    std::atomic<char> socket[kNameMax];
};
HeldFiles g_held;

void storeName(std::atomic<char> (&to)[kNameMax], const QByteArray &name)
{
    const int n = std::min(int(name.size()), kNameMax - 1);
    for (int i = 0; i < n; ++i)
        to[i].store(name[i]);
    to[n].store('\0');
}

void publishHeld(int folder, const QByteArray &lockName, const QByteArray &socketName)
{
    g_held.version.fetch_add(1);
    g_held.held.store(folder >= 0 && lockName.size() < kNameMax && socketName.size() < kNameMax);
    g_held.folder.store(folder);
    storeName(g_held.lock, lockName);
    storeName(g_held.socket, socketName);
    g_held.version.fetch_add(1);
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
    Folder folder = runtimeFolder();
    if (folder.fd < 0) {
        fault = folder.fault;
        return;
    }
    folderFd = folder.fd;
    const QString name = QStringLiteral("vistamer-")
        + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    lockFile = folder.path + QLatin1Char('/') + name + QStringLiteral(".lock");
    socketFile = folder.path + QLatin1Char('/') + name + QStringLiteral(".sock");
    // A lock no path can name (PATH_MAX, its NUL counted, with room for the
    // names the lock makes beside itself) is never held: rather than take
    // every start for a later one, the single instance is off.
    if (QFile::encodeName(lockFile).size() + kLockNameRoom >= PATH_MAX) {
        fault = QStringLiteral("the runtime folder %1 is too long for the path of its lock").arg(folder.path);
        lockFile.clear();
        socketFile.clear();
        ::close(folderFd);
        folderFd = -1;
        return;
    }
    socket = socketFile;
    // A socket address holds a short path only: a longer one is reached
    // through this process's handle on its folder, the same file for every
    // process that opens that folder.
    if (QFile::encodeName(socket).size() > kSocketPathMax)
        socket = QStringLiteral("/proc/self/fd/%1/").arg(folderFd) + name + QStringLiteral(".sock");
    lock = std::make_unique<QLockFile>(lockFile);
    lock->setStaleLockTime(0); // stale only when its process is gone
}

ZSingleApp::~ZSingleApp()
{
    if (server) {
        // From here on a later start may hold these names.
        if (g_held.folder.load() == folderFd)
            publishHeld(-1, QByteArray(), QByteArray());
        server->close();
        QFile::remove(socket);
        delete server; // its connections, while what they count in is still here
        server = nullptr;
    }
    lock.reset();
    if (folderFd >= 0)
        ::close(folderFd);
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
        if (lock->error() == QLockFile::LockFailedError) {
            // Held by a live process (a dead one's lock is taken over by tryLock).
            decided = 1;
            return true;
        }
        // Not held by anyone: this start runs on its own, and says why.
        fault = QStringLiteral("its lock %1 could not be made").arg(lockFile);
        decided = 0;
        return false;
    }
    decided = 0;
    QLocalServer::removeServer(socket); // a stale socket of a crashed run
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socket)) {
        // Later starts could not reach this one: they start on their own.
        struct stat st;
        const bool inTheWay = ::lstat(QFile::encodeName(socketFile).constData(), &st) == 0 && !S_ISSOCK(st.st_mode);
        fault = QStringLiteral("its socket %1 could not listen: %2")
                    .arg(socketFile,
                         inTheWay ? QStringLiteral("something that is not a socket holds its name")
                                  : server->errorString());
        delete server;
        server = nullptr;
        lock->unlock();
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &ZSingleApp::accept);
    publishHeld(folderFd, QFile::encodeName(QFileInfo(lockFile).fileName()),
                QFile::encodeName(QFileInfo(socketFile).fileName()));
    return false;
}

void ZSingleApp::removeFilesAtForcedEnd()
{
    const unsigned before = g_held.version.load();
    if ((before & 1u) || !g_held.held.load())
        return;
    const int folder = g_held.folder.load();
    char lockName[kNameMax], socketName[kNameMax];
    for (int i = 0; i < kNameMax; ++i) {
        lockName[i] = g_held.lock[i].load();
        socketName[i] = g_held.socket[i].load();
    }
    lockName[kNameMax - 1] = socketName[kNameMax - 1] = '\0';
    if (g_held.version.load() != before)
        return;
    // The lock's first line is its holder's process number: a lock that
    // names another process is a later start's, and so is the socket.
    const int fd = ::openat(folder, lockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    char text[24];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    long holder = 0;
    ssize_t i = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9' && holder < 0x7fffffff; ++i)
        holder = holder * 10 + (text[i] - '0');
    if (i == 0 || i >= n || text[i] != '\n' || holder != long(::getpid()))
        return;
    ::unlinkat(folder, socketName, 0);
    ::unlinkat(folder, lockName, 0);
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
