#pragma once
// One running instance per user login and id: the first process holds a lock
// file and listens on a local socket; a later one finds the lock held and
// hands its message to the first through the socket.
//
// Limits and safe form:
// - lock and socket lie in the user's runtime folder ($XDG_RUNTIME_DIR, else
//   a 0700 folder of the user's own below the temporary folder, opened
//   without following a link and used only when it is the user's own, a
//   real folder, mode 0700; when another user holds its name, the next of a
//   few names with a suffix), named after a digest of the id;
// - a socket whose path is longer than a socket address holds is reached
//   through the process's open handle on its folder;
// - a runtime folder so long that no path of a lock in it fits PATH_MAX, or
//   a lock that cannot be made for another reason than a holder, leaves the
//   single instance off, as below;
// - where no such folder exists or the socket cannot listen, the single
//   instance is off: isRunning answers false, the lock is not held, and
//   unavailableReason says why (once, for the program to tell its user);
// - a lock left by a process that no longer runs is taken over, and its stale
//   socket removed;
// - the listening side reads only peers of the same user (SO_PEERCRED), and
//   one message per connection, in one or more frames: each a 32-bit
//   big-endian header, then at most 64 KiB of the message's UTF-8. The
//   header's low 31 bits give the frame's length; its top bit says that
//   more frames of the same message follow. A message of at most 64 KiB is
//   one frame without that bit, as earlier versions sent and read it;
// - a frame longer than 64 KiB, a message longer than kMaxTotal, or more
//   than kMaxHeld bytes held for all connections and kept messages together
//   close the connection unanswered;
// - send reports delivery: the receiver answers a whole message with one
//   byte once it has taken it, and the sender tells an instance that closed
//   the connection unanswered from one that did not answer in time;
// - a message taken while nothing is connected to messageReceived (the first
//   instance still starting, its window not there yet) is kept, up to
//   kMaxKept of them, and emitted in order from the event loop once a
//   receiver connects; beyond that a frame is not answered, so its sender
//   knows it was not taken;
// - the lock and the socket go when the object does; an end that does not
//   destroy it (a bound that passed, a second signal) calls
//   removeFilesAtForcedEnd, which removes them while the lock still names
//   this process.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QList>
#include <QStringList>

#include <memory>

class QLocalServer;

class ZSingleApp : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxMessage = 64 * 1024; // bytes of one frame
    static constexpr int kMaxTotal = 16 * 1024 * 1024; // bytes of one message, all its frames
    static constexpr int kMaxHeld = 2 * kMaxTotal; // bytes of all messages being read or kept
    static constexpr int kMaxKept = 64;

    enum class Delivery {
        Taken,      // the running instance answered that it took the message
        NoInstance, // no runtime folder of the user's own, or nothing listens
        TooLong,    // longer than kMaxTotal: not sent
        Refused,    // the running instance closed the connection unanswered
        NoAnswer,   // no answer within the time given
    };

    explicit ZSingleApp(const QString &id, QObject *parent = nullptr);
    ~ZSingleApp() override;

    // True when another process of this user already runs with this id. The
    // first call decides; a process that is not running another instance
    // becomes the listening one.
    bool isRunning();
    // Sends `text` to the running instance, in as many frames as it needs.
    Delivery send(const QString &text, int timeoutMs);
    // True once the running instance has taken `text`.
    bool sendMessage(const QString &text, int timeoutMs) { return send(text, timeoutMs) == Delivery::Taken; }
    // The address its local socket listens on and is reached at: the
    // socket's path, or, when that is too long for a socket address, the
    // same file through this process's handle on its folder.
    QString socketPath() const { return socket; }
    QString lockPath() const { return lockFile; }
    // Empty while later starts can reach this process; else why they cannot:
    // no private folder for lock and socket, or (once isRunning decided it
    // is the first) its socket could not listen.
    QString unavailableReason() const { return fault; }

    // Removes the socket and the lock of the instance this process listens
    // as, while the lock names this process; nothing when it listens as none.
    // Async-signal-safe, for an end that cannot destroy the object.
    static void removeFilesAtForcedEnd();

signals:
    void messageReceived(const QString &message);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void accept();
    bool hasReceiver() const;
    void deliverKept();
    QStringList kept; // taken before anything received them
    QList<qint64> keptSizes;
    qint64 held = 0; // bytes of messages being read and of kept ones
    QString socket;
    QString socketFile; // the socket's path in its folder, which `socket` may reach through folderFd
    QString lockFile;
    QString fault;
    int folderFd = -1; // the runtime folder, open while lock and socket are used
    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
    int decided = -1; // -1 not yet, 0 we are the first, 1 another runs
};
