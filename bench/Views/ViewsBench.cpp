// The progress protocol under load: a worker thread runs a stage of many
// steps (each step a few microseconds of work, or none at all: a flood), its
// signals queued to the progress window and a status-bar bar in
// the GUI thread, while a 1 ms timer there measures the longest stall of the
// GUI thread's event loop. Beside it, the same queued steps into a plain
// QProgressBar's setValue. Runs on Qt's offscreen platform unless a display
// is given.
#include "common/BenchSupport.h"
#include "Vistamer2/views/WProgressBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

class Emitter : public QObject
{
    Q_OBJECT
public:
    Emitter(int steps, int workMicroseconds) : m_steps(steps), m_work(workMicroseconds) {}
    void run()
    {
        emit ProgressOpen(QStringLiteral("1x"), QString());
        emit ProgressNextStage(0, m_steps, QStringLiteral("Step %v"));
        for (int i = 0; i < m_steps; ++i) {
            if (m_work > 0) {
                QElapsedTimer t;
                t.start();
                while (t.nsecsElapsed() < m_work * 1000) {
                }
            }
            emit ProgressStep();
            emit Value(i);
        }
        emit ProgressClose();
        emit Done();
    }
signals:
    void ProgressOpen(QString weights, QString title);
    void ProgressNextStage(int mini, int maxi, QString text);
    void ProgressStep();
    void ProgressClose();
    void Value(int value);
    void Done();

private:
    int m_steps;
    int m_work;
};

// Runs the emitter in a worker thread until Done() arrives; answers the
// longest gap between ticks of a 1 ms GUI timer, in milliseconds.
double runAndMeasure(Emitter &emitter)
{
    QThread worker;
    emitter.moveToThread(&worker);
    QEventLoop loop;
    QObject::connect(&emitter, &Emitter::Done, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    QObject::connect(&worker, &QThread::started, &emitter, &Emitter::run);
    clock.start();
    tick.start();
    worker.start();
    loop.exec();
    worker.quit();
    worker.wait();
    return worst / 1e6;
}

void BM_ProgressFromWorker(benchmark::State &state)
{
    const int steps = int(state.range(0));
    UIProgress window;
    WProgressBar statusBar;
    statusBar.setRange(0, 10000);
    statusBar.setTextVisible(true);
    statusBar.resize(300, 20);
    double worst = 0;
    for (auto _ : state) {
        Emitter emitter(steps, int(state.range(1)));
        for (QObject *receiver : {static_cast<QObject *>(&window), static_cast<QObject *>(&statusBar)}) {
            QObject::connect(&emitter, SIGNAL(ProgressOpen(QString, QString)), receiver, SLOT(OnOpen(QString, QString)));
            QObject::connect(&emitter, SIGNAL(ProgressNextStage(int, int, QString)), receiver,
                             SLOT(OnNextStage(int, int, QString)));
            QObject::connect(&emitter, SIGNAL(ProgressStep()), receiver, SLOT(OnStep()));
            QObject::connect(&emitter, SIGNAL(ProgressClose()), receiver, SLOT(OnClose()));
        }
        worst = std::max(worst, runAndMeasure(emitter));
    }
    state.counters["max_stall_ms"] = worst;
    state.SetItemsProcessed(state.iterations() * steps);
}
// Arguments: steps, microseconds of work per step.
BENCHMARK(BM_ProgressFromWorker)->Args({5000, 20})->Args({5000, 0})->Args({50000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QProgressBarSetValueFromWorker(benchmark::State &state)
{
    const int steps = int(state.range(0));
    QProgressBar bar;
    bar.setRange(0, steps);
    bar.resize(300, 20);
    bar.show();
    double worst = 0;
    for (auto _ : state) {
        Emitter emitter(steps, int(state.range(1)));
        QObject::connect(&emitter, &Emitter::Value, &bar, &QProgressBar::setValue);
        worst = std::max(worst, runAndMeasure(emitter));
    }
    state.counters["max_stall_ms"] = worst;
    state.SetItemsProcessed(state.iterations() * steps);
}
BENCHMARK(BM_QProgressBarSetValueFromWorker)->Args({5000, 20})->Args({5000, 0})->Args({50000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    VoxBench::start(argv);
    QApplication app(argc, argv);
    return VoxBench::run(argc, argv);
}

#include "ViewsBench.moc"
