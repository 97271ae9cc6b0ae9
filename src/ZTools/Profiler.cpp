// TBB before Qt: Qt defines "emit" as a macro, which TBB uses as a name.
#include <tbb/concurrent_hash_map.h>

#include <memory>
#include <utility>

#include "ZTools/Profiler.h"

#include <QHash>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Counters of one section on one thread, with times in readCounter() units. start belongs to the
// latest begin, while calls and total grow with each end.
struct Record
{
    int64_t calls = 0;
    int64_t total = 0;
    int64_t start = 0;
    int64_t lastEnd = 0;
};

struct QtHash
{
    static size_t hash(const QString &s) { return size_t(qHash(s)); }
    static bool equal(const QString &a, const QString &b) { return a == b; }
};

// Nodes on the ordinary heap (not TBB's own pools), where leak checkers see
// what they hold.
using RecordMap = tbb::concurrent_hash_map<QString, Record, QtHash, std::allocator<std::pair<const QString, Record>>>;
using KeyMap =
    tbb::concurrent_hash_map<QString, QStringList, QtHash, std::allocator<std::pair<const QString, QStringList>>>;

constexpr int64_t CounterFrequency = 1000000000; // nanoseconds

// Folds both parts of the clock into one number, so 2 s and 5 ns become 2000000005. Seconds are
// widened to 64 bits before the multiplication. The monotonic clock keeps differences right when
// the wall clock is set.
int64_t readCounter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * CounterFrequency + ts.tv_nsec;
}

// The QThread object's address, in decimal, tells threads apart: "load" on a thread whose object
// lies at 4096 gives "load@4096". begin and end must therefore run on the same thread to meet the
// same record.
QString sectionKey(const QString &name)
{
    return name + QLatin1Char('@') + QString::number(qint64(reinterpret_cast<quintptr>(QThread::currentThread())));
}

class ProfilerData
{
public:
    // Runs while data() is still building its static object, so nothing called from calibrate()
    // may call data() again. calibratedRate() works on its arguments alone for that reason.
    ProfilerData() { calibrate(); }
    ~ProfilerData()
    {
        records.clear();
        keys.clear();
    }

    RecordMap records;
    KeyMap keys;
    int64_t rate = CounterFrequency;

private:
    void calibrate()
    {
        // Two counter differences over the same workload; every sample lies
        // close to the counter's frequency.
        constexpr int Samples = 100;
        int64_t samples[Samples];
        int64_t running = 0;
        char buffer[1024];
        for (int i = 0; i < Samples; ++i) {
            const int64_t a = readCounter();
            const int64_t c = readCounter();
            for (int k = 0; k < 1000; ++k)
                std::snprintf(buffer, sizeof buffer, "Count: %lld", static_cast<long long>(running++));
            const int64_t b = readCounter();
            const int64_t e = readCounter();
            // The two intervals overlap almost entirely, so their ratio is near 1. The product
            // fits 64 bits while an interval stays below about 9.2 s. A sample of 0 stands for an
            // unusable pair: calibratedRate's strict comparisons drop it and the sample after it.
            samples[i] = b > a ? (e - c) * CounterFrequency / (b - a) : 0;
        }
        rate = Profiler::calibratedRate(samples, Samples, CounterFrequency);
    }
};

// A function-local static is built on the first call, whichever initialiser makes it, and threads
// arriving meanwhile wait until it is complete.
ProfilerData &data()
{
    static ProfilerData d;
    return d;
}

// Built before main, like every process-wide profiler user expects.
const bool g_built = (data(), true);

} // namespace

namespace Profiler {

int64_t counter() { return readCounter(); }
int64_t ticksPerSecond() { return data().rate; }
int64_t overheadTicks()
{
    // The cheapest of a few begin/end pairs, measured once on first use. No
    // waiting for repeated equal values, which with nanosecond ticks may never come.
    static const int64_t overhead = [] {
        const QString name = QStringLiteral("pipo");
        // -1 means no measurement yet, so that a genuine 0 can still become the best value.
        int64_t best = -1;
        for (int i = 0; i < 50; ++i) {
            begin(name);
            const int64_t d = end(name);
            if (best < 0 || d < best)
                best = d;
        }
        // Takes the trial section out of the results. Counts a caller kept under the same name
        // would go with it.
        reset(name);
        return std::max<int64_t>(best, 0);
    }();
    return overhead;
}

// Each sample is judged against its direct predecessor, kept or not, and the first is never
// summed. Samples 1000, 1001, 5000, 5010 keep 1001 and 5010: the mean is 3005 and the result 2998.
// With fewer than two samples the fallback is returned.
int64_t calibratedRate(const int64_t *samples, int count, int64_t fallback)
{
    int64_t sum = 0;
    int64_t kept = 0;
    for (int i = 1; i < count; ++i) {
        if (samples[i - 1] / 2 < samples[i] && samples[i] < 2 * samples[i - 1]) {
            sum += samples[i];
            ++kept;
        }
    }
    if (kept == 0)
        return fallback;
    // Dividing by kept first keeps the product small: a mean of 1000000000 becomes 10^15 on the
    // way and ends as 997721204.
    const int64_t rate = sum / kept * 1000000 / 1002284;
    return rate > 0 ? rate : fallback;
}

void begin(const QString &name)
{
    ProfilerData &d = data();
    const QString key = sectionKey(name);
    RecordMap::accessor rec;
    // insert() is true only for a new key, so a thread enters the section's key list once. The
    // accessor keeps the record locked while the list is locked; the other functions walk a copy
    // of the list and never ask for a record while holding it, which rules out a deadlock.
    if (d.records.insert(rec, key)) {
        KeyMap::accessor list;
        d.keys.insert(list, name);
        list->second.append(key);
    }
    // Read last, so the map lookups above are not counted in the section.
    rec->second.start = readCounter();
}

int64_t end(const QString &name)
{
    // Read first, before the key is built and the record is looked up, for the same reason. start
    // is left standing, so each end needs its own begin.
    const int64_t now = readCounter();
    ProfilerData &d = data();
    RecordMap::accessor rec;
    if (!d.records.find(rec, sectionKey(name)))
        return 0;
    const int64_t elapsed = now - rec->second.start;
    rec->second.total += elapsed;
    rec->second.calls += 1;
    rec->second.lastEnd = now;
    return elapsed;
}

// Converts through seconds using the calibrated rate: 1500000 ticks at a rate of 1000000000 give
// 1.5 for unit 3. Code 4 takes the default branch. The call also counts as an end of the section.
double endIn(const QString &name, int unit)
{
    const double seconds = double(end(name)) / double(ticksPerSecond());
    switch (unit) {
    case 1: return seconds * 1e9;
    case 2: return seconds * 1e6;
    case 3: return seconds * 1000.0;
    case 5: return seconds / 60.0;
    case 6: return seconds / 3600.0;
    default: return seconds;
    }
}

void reset(const QString &name)
{
    ProfilerData &d = data();
    // threadKeys() returns a copy, so its lock is already released when the records are locked one
    // by one.
    for (const QString &key : threadKeys(name)) {
        RecordMap::accessor rec;
        if (d.records.find(rec, key))
            d.records.erase(rec);
    }
    KeyMap::accessor list;
    if (d.keys.find(list, name))
        d.keys.erase(list);
}

QStringList threadKeys(const QString &name)
{
    KeyMap::const_accessor list;
    if (!data().keys.find(list, name))
        return QStringList();
    return list->second;
}

namespace {
// `field` picks the number to read from a record, so totals and call counts share one walk. A key
// whose record was reset after the list was copied counts as 0, as does an index below -1 or past
// the list.
template <class Field> int64_t sumField(const QString &name, int threadIndex, Field field)
{
    ProfilerData &d = data();
    const QStringList keys = threadKeys(name);
    auto valueOf = [&](const QString &key) -> int64_t {
        RecordMap::accessor rec;
        return d.records.find(rec, key) ? field(rec->second) : 0;
    };
    if (threadIndex == -1) {
        int64_t sum = 0;
        for (const QString &key : keys)
            sum += valueOf(key);
        return sum;
    }
    if (threadIndex >= 0 && threadIndex < keys.size())
        return valueOf(keys[threadIndex]);
    return 0;
}
} // namespace

int64_t totalTicks(const QString &name, int threadIndex)
{
    return sumField(name, threadIndex, [](const Record &r) { return r.total; });
}

int64_t callCount(const QString &name, int threadIndex)
{
    return sumField(name, threadIndex, [](const Record &r) { return r.calls; });
}

int threadCount(const QString &name, bool onlyWithCalls)
{
    ProfilerData &d = data();
    int n = 0;
    for (const QString &key : threadKeys(name)) {
        RecordMap::accessor rec;
        // begin creates the record with 0 calls, so a thread still inside its first section is
        // counted only when onlyWithCalls is false.
        if (d.records.find(rec, key) && (!onlyWithCalls || rec->second.calls > 0))
            ++n;
    }
    return n;
}

namespace {
// Truncation toward zero to a 32-bit integer; values beyond the range (a
// negative or absurd duration handed in) are held at its ends instead of
// making the conversion undefined, and not-a-number gives 0.
int truncatedInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int(v);
}
} // namespace

// The limits are strict, so exactly 1 s is written as "1000 ms". For 3661 s the hours are 1, the
// minutes 61 - 60 = 1 and the seconds 3661 - 3600 - 60 = 1. Zero and negative durations reach the
// last line.
QString durationTextSeconds(double s)
{
    // Takes the value in thousandths of the unit and cuts the rest off instead of rounding:
    // 1.23456 s arrives as 1234.56 and becomes 1.234.
    auto fraction = [](double scaled) { return QString::number(double(truncatedInt(scaled)) / 1000.0, 'g', 6); };
    if (s / 3600.0 > 1.0) {
        const int h = truncatedInt(std::floor(s / 3600.0));
        const int m = truncatedInt(s / 60.0 - 60.0 * h);
        const int sec = truncatedInt(s - 3600.0 * h - 60.0 * m);
        return QStringLiteral("%1 h:%2 min:%3 s").arg(h).arg(m).arg(sec);
    }
    if (s / 60.0 > 1.0) {
        const int m = truncatedInt(std::floor(s / 60.0));
        const int sec = truncatedInt(s - 60.0 * m);
        return QStringLiteral("%1 min:%2 s").arg(m).arg(sec);
    }
    if (s > 1.0)
        return QStringLiteral("%1 s").arg(fraction(s * 1000.0));
    if (s * 1000.0 > 1.0)
        return QStringLiteral("%1 ms").arg(fraction(s * 1e6));
    if (s * 1e6 > 1.0)
        return QStringLiteral("%1 us").arg(fraction(s * 1e9));
    return QStringLiteral("%1 ns").arg(fraction(s * 1e12));
}

QString durationText(int64_t ticks) { return durationTextSeconds(double(ticks) / double(ticksPerSecond())); }

} // namespace Profiler
