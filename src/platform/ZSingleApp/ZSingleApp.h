#pragma once
// One running instance per user login and id: the first process holds a lock
// file and listens on a local socket; a later one finds the lock held and
// hands its message to the first through the socket.
//
// Limits and safe form:
// - lock and socket lie in the user's runtime folder ($XDG_RUNTIME_DIR, else
//   a 0700 folder of the user's own below the temporary folder), named after
//   a digest of the id;
// - a lock left by a process that no longer runs is taken over, and its stale
//   socket removed;
// - the listening side reads only peers of the same user (SO_PEERCRED), and
//   only one frame per connection: a 32-bit big-endian length, then at most
//   64 KiB of UTF-8; a longer or malformed frame is dropped;
// - sendMessage reports delivery: the receiver answers each frame with one
//   byte once it has taken it;
// - a message taken while nothing is connected to messageReceived (the first
//   instance still starting, its window not there yet) is kept, up to
//   kMaxKept of them, and emitted in order from the event loop once a
//   receiver connects; beyond that a frame is not answered, so its sender
//   knows it was not taken.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

class ZSingleApp : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxMessage = 64 * 1024;
    static constexpr int kMaxKept = 64;

    explicit ZSingleApp(const QString &id, QObject *parent = nullptr);
    ~ZSingleApp() override;

    // True when another process of this user already runs with this id. The
    // first call decides; a process that is not running another instance
    // becomes the listening one.
    bool isRunning();
    // Sends `text` to the running instance; true once it has taken it.
    bool sendMessage(const QString &text, int timeoutMs);
    // The local socket's full path (for tests and diagnostics).
    QString socketPath() const { return socket; }
    QString lockPath() const { return lockFile; }

signals:
    void messageReceived(const QString &message);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void accept();
    bool hasReceiver() const;
    void deliverKept();
    QStringList kept; // taken before anything received them
    QString socket;
    QString lockFile;
    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
    int decided = -1; // -1 not yet, 0 we are the first, 1 another runs
};
