#pragma once
// A named pipe that notices a reader: whoever opens it for reading is let go
// at once (a writer comes and goes, so the open returns and the first read
// finds the end), and the pipe remembers that it was opened. A test makes one
// where a file is expected and checks that nothing opened it, without ever
// hanging on the code it tests.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace VoxTest {

class WatchedPipe
{
public:
    explicit WatchedPipe(const QString &path) : name(QFile::encodeName(path))
    {
        made = ::mkfifo(name.constData(), 0600) == 0;
        if (made)
            watcher = std::thread([this] { watch(); });
    }
    ~WatchedPipe()
    {
        stop = true;
        if (watcher.joinable())
            watcher.join();
    }
    WatchedPipe(const WatchedPipe &) = delete;
    WatchedPipe &operator=(const WatchedPipe &) = delete;

    bool made = false;
    // Whether a reader has opened the pipe so far.
    bool opened() const { return readers > 0; }
    // Whether the path is still a pipe.
    bool stillAPipe() const
    {
        struct stat st;
        return ::stat(name.constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    }

private:
    void watch()
    {
        while (!stop) {
            // Succeeds only while a reader has the pipe open (or waits in open).
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++readers;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    QByteArray name;
    std::atomic<bool> stop{false};
    std::atomic<int> readers{0};
    std::thread watcher;
};

// The messages Qt's logging gets while one lives (this thread's and others'),
// in place of the usual output.
class LoggedMessages
{
public:
    LoggedMessages() : previous(qInstallMessageHandler(&LoggedMessages::keep)) { current() = this; }
    ~LoggedMessages()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    // How many of the messages so far hold `part`.
    int countHolding(const QString &part) const
    {
        const std::lock_guard<std::mutex> locked(lock);
        return int(std::count_if(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(part); }));
    }

private:
    static LoggedMessages *&current()
    {
        static LoggedMessages *instance = nullptr;
        return instance;
    }
    static void keep(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        if (LoggedMessages *m = current()) {
            const std::lock_guard<std::mutex> locked(m->lock);
            m->texts << text;
        }
    }
    QtMessageHandler previous;
    mutable std::mutex lock;
    QStringList texts;
};

} // namespace VoxTest
