#pragma once
// The main of a benchmark program that opens windows: Qt's offscreen
// platform unless a display or a platform is given, the usual start-up,
// then the benchmarks.
#include "common/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace VoxBench {

// Longest gap, in ms, between the ticks of a 1 ms timer of the GUI thread
// while `running` holds (events are delivered meanwhile).
template <class Pred> double longestStallMs(Pred running)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start(1);
    while (running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // The gap the last events left before the end counts too.
    worst = std::max(worst, clock.nsecsElapsed() - last);
    return worst / 1e6;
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
