#pragma once
// The process-wide profiler: times named sections per thread with the
// monotonic high-resolution clock (ticks are nanoseconds), keeps call counts
// and totals per section and thread, and writes tick counts as short texts.
// Every operation may be called from any thread. A thread cannot nest one
// section name: a second begin restarts the timing.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace Profiler {

void begin(const QString &name);
// Elapsed ticks since this thread's begin of `name`, or 0 when it never began it.
int64_t end(const QString &name);
// end() in a unit: 1 ns, 2 us, 3 ms, 4 s, 5 min, 6 h; other codes seconds.
double endIn(const QString &name, int unit);
// Forgets the section for every thread.
void reset(const QString &name);

// Section keys "name@thread" in the order threads first began the section.
QStringList threadKeys(const QString &name);
// Sums over all threads for index -1, else the thread of that index (0 beyond the list).
int64_t totalTicks(const QString &name, int threadIndex = -1);
int64_t callCount(const QString &name, int threadIndex = -1);
int threadCount(const QString &name, bool onlyWithCalls = false);

// "1 h:1 min:1 s", "1 min:1 s", "1.234 s", "1000 ms", "12.5 us", "0 ns".
QString durationText(int64_t ticks);
// The same for a duration in seconds.
QString durationTextSeconds(double seconds);

// The calibrated counter rate.
int64_t ticksPerSecond();
// The profiler's own cost of one begin/end pair, measured at start-up.
int64_t overheadTicks();
// The counter itself.
int64_t counter();

// The rate from calibration samples: the mean of the samples within a factor 2
// of their predecessor, scaled by 1000000 / 1002284; `fallback` when no sample
// qualifies.
int64_t calibratedRate(const int64_t *samples, int count, int64_t fallback);

} // namespace Profiler
