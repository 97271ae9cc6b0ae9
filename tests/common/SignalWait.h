#pragma once
// Waiting for a signal that another thread emits. QSignalSpy::wait misses an
// emission that lands before it starts waiting (it then waits its whole
// time-out): this waits until the spy has seen `count` emissions, or the
// generous bound has passed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

namespace VoxTest {

inline bool waitForEmissions(QSignalSpy &spy, int count = 1, int timeoutMs = 600000)
{
    QElapsedTimer clock;
    clock.start();
    while (spy.count() < count && clock.elapsed() < timeoutMs)
        spy.wait(20);
    return spy.count() >= count;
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
