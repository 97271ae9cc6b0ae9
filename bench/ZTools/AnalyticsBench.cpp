// Usage statistics on the GUI thread: the cost of recording one event (one
// SQLite write each) and of the quit with 100 buffered events sent to a
// loopback server on a thread of its own.
#include "ZTools/ZAnalyticsManager.h"
#include "ZTools/analytics/ZAnalyticsProviderGoogleAnalytics.h"
#include "common/BenchSupport.h"
#include "common/UploadServer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSemaphore>
#include <QSettings>
#include <QThread>

namespace {

// Both benchmarks drive the one ZAnalyticsManager instance and reset it with freshManager() before
// and after use, so no events carry over. main() redirects data and settings to the scratch folder
// and starts the loopback server before running them, and this pointer gives the quit benchmark
// that server's address.
UploadServerThread *serverThread = nullptr;

// Each manager keeps its store in the run's scratch folder.
void freshManager()
{
    ZAnalyticsManager::destroyInstance();
    // main() never enters the event loop, so pending deleteLater() calls are carried out here,
    // before the store file is removed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QFile::remove(ZAnalyticsManager::storePath());
}

void BM_StoreEvent(benchmark::State &state)
{
    freshManager();
    ZAnalyticsManager *m = ZAnalyticsManager::instance();
    // Far above the 1000 events recorded, so the limit is not reached while timing.
    m->setMaxEventsBufferised(1 << 30);
    int i = 0;
    for (auto _ : state)
        m->sendEventAction(QStringLiteral("Bench"), QStringLiteral("Event"), ++i);
    state.counters["events"] = double(i);
    freshManager();
}
BENCHMARK(BM_StoreEvent)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_QuitWith100Events(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshManager();
        QNetworkAccessManager network;
        ZAnalyticsManager *m = ZAnalyticsManager::instance();
        m->setMaxEventsBufferised(1000);
        m->setVersion(QStringLiteral("4.4.1.400"));
        m->addProvider(new ZAnalyticsProviderGoogleAnalytics(&network, QStringLiteral("UA-1"),
                                                             QStringLiteral("Vistamer Oxel"), serverThread->base));
        for (int i = 0; i < 100; ++i)
            m->sendEventAction(QStringLiteral("Bench"), QStringLiteral("Event"), i);
        state.ResumeTiming();
        m->waitBeforeExit();
        state.PauseTiming();
        // Destroys the manager before network, whose address its provider was given, leaves scope.
        freshManager();
        // The timer must be running again when the iteration ends, since the next one begins by
        // pausing it.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QuitWith100Events)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Goes first because it may restart the program in place.
    VoxBench::start(argv);
    QCoreApplication app(argc, argv);
    qputenv("XDG_DATA_HOME", QFile::encodeName(VoxBench::scratchPath(QStringLiteral("data"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, VoxBench::scratchPath(QStringLiteral("config")));
    UploadServerThread thread;
    serverThread = &thread;
    thread.start();
    // Waits for the server thread to signal that it is ready before a benchmark reads its address.
    thread.ready.acquire();
    const int result = VoxBench::run(argc, argv);
    // The result is held back so that the thread has ended before its QThread object is destroyed.
    thread.quit();
    thread.wait();
    return result;
}
