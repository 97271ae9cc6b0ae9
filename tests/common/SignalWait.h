#pragma once
// Waiting for a signal.
//
// waitForEmissions: for a signal emitted on the test's own thread. QSignalSpy::wait
// misses an emission that lands before it starts waiting (it then waits its
// whole time-out): this waits until the spy has seen `count` emissions, or the
// generous bound has passed.
//
// EmissionCounter: for a signal that another thread emits. A QSignalSpy there
// would append on the emitting thread while the test reads it; the counter is
// atomic and shared with the connection, so an emission still under way when
// the counter goes out of scope touches nothing freed. Join the emitting
// thread before reading what it wrote.
//
// SignalRecorder: a QSignalSpy for a signal that another thread emits: each
// emission's arguments are appended under a lock on the emitting thread, the
// test reads copies under the same lock, and the record is shared with the
// connection as the counter's is; it may be made while that thread runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>

namespace VoxTest {

inline bool waitForEmissions(QSignalSpy &spy, int count = 1, int timeoutMs = 600000)
{
    QElapsedTimer clock;
    clock.start();
    while (spy.count() < count && clock.elapsed() < timeoutMs)
        spy.wait(20);
    return spy.count() >= count;
}

// Until `seen()` reaches `count` (the test thread's events are processed
// meanwhile), or the generous bound has passed.
template <class Seen> bool waitForCount(Seen seen, int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (seen() < count && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    return seen() >= count;
}

class EmissionCounter
{
public:
    template <class Sender, class Signal> EmissionCounter(Sender *sender, Signal signal)
    {
        std::shared_ptr<std::atomic<int>> counted = seen;
        connection = QObject::connect(
            sender, signal, sender, [counted](auto &&...) { counted->fetch_add(1); }, Qt::DirectConnection);
    }
    // The last emission's count is taken over (an acquire) before the
    // connection goes, so its slot object is freed after the emitting thread
    // was done with it.
    ~EmissionCounter()
    {
        static_cast<void>(seen->load(std::memory_order_acquire));
        QObject::disconnect(connection);
    }
    EmissionCounter(const EmissionCounter &) = delete;
    EmissionCounter &operator=(const EmissionCounter &) = delete;

    int count() const { return seen->load(); }

    // Until `count` emissions were seen (the test thread's events are
    // processed meanwhile), or the generous bound has passed.
    bool wait(int count = 1, int timeoutMs = 600000) const
    {
        return waitForCount([this] { return this->count(); }, count, timeoutMs);
    }

private:
    std::shared_ptr<std::atomic<int>> seen = std::make_shared<std::atomic<int>>(0);
    QMetaObject::Connection connection;
};

// One lock for every recorder. The emitting thread takes it before it touches
// the connection's data, the test thread while it makes or drops a connection
// and while it reads: a connection made while the emitting thread already
// runs, and its end, are handed over through it.
inline std::mutex &recorderLock()
{
    static std::mutex lock;
    return lock;
}

class SignalRecorder
{
public:
    using Arguments = QList<QVariant>;

    template <class Sender, class Signal> SignalRecorder(Sender *sender, Signal signal)
    {
        std::lock_guard<std::mutex> lock(recorderLock());
        std::shared_ptr<QList<Arguments>> kept = record;
        connection = QObject::connect(
            sender, signal, sender,
            [kept](const auto &...args) {
                Arguments values{QVariant::fromValue(args)...};
                std::lock_guard<std::mutex> held(recorderLock());
                kept->append(std::move(values));
            },
            Qt::DirectConnection);
    }
    ~SignalRecorder()
    {
        std::lock_guard<std::mutex> lock(recorderLock());
        QObject::disconnect(connection);
    }
    SignalRecorder(const SignalRecorder &) = delete;
    SignalRecorder &operator=(const SignalRecorder &) = delete;

    int count() const
    {
        std::lock_guard<std::mutex> lock(recorderLock());
        return record->size();
    }
    Arguments at(int i) const
    {
        std::lock_guard<std::mutex> lock(recorderLock());
        return record->at(i);
    }
    Arguments operator[](int i) const { return at(i); }
    // A copy of every emission so far, oldest first.
    QList<Arguments> list() const
    {
        std::lock_guard<std::mutex> lock(recorderLock());
        return *record;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(recorderLock());
        record->clear();
    }
    bool wait(int count = 1, int timeoutMs = 600000) const
    {
        return waitForCount([this] { return this->count(); }, count, timeoutMs);
    }

private:
    std::shared_ptr<QList<Arguments>> record = std::make_shared<QList<Arguments>>();
    QMetaObject::Connection connection;
};

// For a slot connected directly to messages that worker threads send (a
// detection reads, matches and checks its pictures on OpenMP threads, which
// log and report as they go): appends `more` to `text` under the recorders'
// lock, so that two threads never grow it at once. Read `text` once the run
// has ended.
template <class Text, class More> void appendFromAnyThread(Text &text, const More &more)
{
    std::lock_guard<std::mutex> held(recorderLock());
    text += more;
}

inline bool waitForEmissions(const SignalRecorder &recorder, int count = 1, int timeoutMs = 600000)
{
    return recorder.wait(count, timeoutMs);
}

// Delivers events until `pred` holds or `ms` have passed; whether it holds.
template <class Pred> bool waitUntil(Pred pred, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !pred())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

} // namespace VoxTest
