// A 100 MB crash report sent to a loopback server by the reporter's sender and,
// in the same run, by curl -F (the baseline), plus the longest gap between the
// ticks of a 1 ms timer on the sender's thread while its upload runs: the
// dialog's responsiveness. The server runs on a thread of its own.
#include "ZCrashHandler/ZCrashReportSender.h"
#include "common/BenchSupport.h"
#include "common/UploadServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// Times the same report upload twice, once through the sender in this process and once through a
// curl process. main starts the loopback server, waits for its ready signal and publishes it
// through serverThread before any benchmark runs, so the benchmarks can read its base address
// without a check. Both upload the one file that dumpFile makes, and both report manual time, so
// setting up the report stays out of the figures.
constexpr qint64 kDumpBytes = 100LL * 1024 * 1024;


UploadServerThread *serverThread = nullptr;

// Writes the report on the first call and returns the remembered path afterwards.
QString dumpFile()
{
    static QString path;
    if (path.isEmpty()) {
        path = VoxBench::scratchPath(QStringLiteral("report.dmp"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The 1 MiB block goes into kDumpBytes exactly 100 times; a size that does not divide it
        // would make the file longer than the rate assumes.
        QByteArray block(1 << 20, '\0');
        // The unsigned product wraps at 32 bits and its top byte is kept: i = 1 gives 158, i = 2
        // gives 60.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 2654435761u) >> 24);
        for (qint64 n = 0; n < kDumpBytes; n += block.size())
            f.write(block);
    }
    return path;
}

void BM_SenderUpload(benchmark::State &state)
{
    const QString dump = dumpFile();
    double worstStall = 0;
    for (auto _ : state) {
        ZCrashReportSender sender(VoxBench::scratchPath(QStringLiteral("checkpoint")));
        bool finished = false, ok = false;
        QObject::connect(&sender, &ZCrashReportSender::finished,
                         [&](ZCrashReportSender::Result r, const QString &, const QString &) {
                             finished = true;
                             ok = r == ZCrashReportSender::Result::Succeeded;
                         });
        QElapsedTimer tick;
        double stall = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, tick.nsecsElapsed() * 1e-6);
            tick.restart();
        });
        const auto t0 = std::chrono::steady_clock::now();
        sender.send(serverThread->base, {{QStringLiteral("prod"), QStringLiteral("Vistamer Oxel")}}, dump);
        // Must run before the ticker, since the first tick already reads the elapsed time.
        tick.start();
        ticker.start(1);
        // This loop serves the ticker on the sender's thread, so work that holds the thread delays
        // the next tick and shows as a stall.
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!ok)
            state.SkipWithError("upload failed");
        worstStall = std::max(worstStall, stall);
    }
    // Decimal megabytes: a report counts as 104.86 MB, so five uploads of 0.1 s each give about
    // 1049 MB/s.
    state.counters["MB/s"] = benchmark::Counter(double(kDumpBytes) / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["stall_ms"] = worstStall;
}
BENCHMARK(BM_SenderUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CurlUpload(benchmark::State &state)
{
    if (std::system("command -v curl > /dev/null 2>&1") != 0) {
        state.SkipWithError("curl is not installed");
        return;
    }
    // With -f curl exits with an error on an HTTP failure status instead of passing as a success.
    const QString command = QStringLiteral("curl -s -f -o /dev/null -F prod='Vistamer Oxel' -F upload_file_minidump=@%1 "
                                           "%2/upload.php")
                                .arg(dumpFile(), serverThread->base);
    VoxBench::timeCommand(state, command, "curl failed");
    state.counters["MB/s"] = benchmark::Counter(double(kDumpBytes) / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CurlUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    // Qt reads this when the application is constructed, so it has to be set first; a platform
    // already given is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UploadServerThread thread;
    serverThread = &thread;
    thread.start();
    thread.ready.acquire();
    const int result = VoxBench::run(argc, argv);
    // The thread object lives on this stack, and destroying a QThread that still runs aborts the
    // program.
    thread.quit();
    thread.wait();
    return result;
}
