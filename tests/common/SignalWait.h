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
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

namespace VoxTest {

inline bool waitForEmissions(QSignalSpy &spy, int count = 1, int timeoutMs = 600000)
{
    QElapsedTimer clock;
    clock.start();
    while (spy.count() < count && clock.elapsed() < timeoutMs)
        spy.wait(20);
    return spy.count() >= count;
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
        QElapsedTimer clock;
        clock.start();
        while (seen->load() < count && clock.elapsed() < timeoutMs)
            QTest::qWait(20);
        return seen->load() >= count;
    }

private:
    std::shared_ptr<std::atomic<int>> seen = std::make_shared<std::atomic<int>>(0);
    QMetaObject::Connection connection;
};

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
