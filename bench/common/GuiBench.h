#pragma once
// The main of a benchmark program that opens windows: Qt's offscreen
// platform unless a display or a platform is given, the usual start-up,
// then the benchmarks.
#include "common/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace VoxBench {

// The ticks of a 1 ms timer of the GUI thread and the longest gap between
// two of them while it lives.
class StallTicks
{
public:
    StallTicks()
    {
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
        m_tick.start(1);
    }
    // The longest gap in ms, the one the last events left before now included.
    double longestMs() const { return std::max(m_worst, m_clock.nsecsElapsed() - m_last) / 1e6; }

private:
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_worst = 0;
    QTimer m_tick;
};

// Longest gap, in ms, between the ticks of a 1 ms timer of the GUI thread
// while `running` holds (events are delivered meanwhile).
template <class Pred> double longestStallMs(Pred running)
{
    const StallTicks ticks;
    while (running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return ticks.longestMs();
}

// The same, with the GUI thread asleep between events (`running` is asked
// every `everyMs`): for benchmarks that also count the process's CPU time,
// which a loop of processEvents would fill with its own.
template <class Pred> double longestStallMsAsleep(Pred running, int everyMs = 5)
{
    const StallTicks ticks;
    QEventLoop loop;
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, [&] {
        if (!running())
            loop.quit();
    });
    ask.start(everyMs);
    if (running())
        loop.exec();
    return ticks.longestMs();
}

inline int runWithWidgets(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    start(argv);
    QApplication app(argc, argv);
    return run(argc, argv);
}

} // namespace VoxBench
