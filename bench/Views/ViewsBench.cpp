// The picture view: loading and first paint of a 24 Mpixel JPEG and of a
// 16-bit TIFF through the view, beside Qt's own QImageReader +
// QPainter::drawPixmap of the same file (the core of Qt's image viewer
// example), and repaints while panning at 1600 x 1000.
//
// The progress protocol under load: a worker thread runs a stage of many
// steps (each step a few microseconds of work, or none at all: a flood), its
// signals queued to the progress window and a status-bar bar in
// the GUI thread, while a 1 ms timer there measures the longest stall of the
// GUI thread's event loop. Beside it, the same queued steps into a plain
// QProgressBar's setValue. Runs on Qt's offscreen platform unless a display
// is given.
#include "common/GuiBench.h"
#include "common/BenchSupport.h"
#include "Vistamer2/views/WImage5.h"
#include "Vistamer2/views/WProgressBar.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picturecache/ImageCache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QWindow>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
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

// Shows the widget and waits until the window system exposes it, so that
// repaints really paint.
void showExposed(QWidget &w)
{
    w.show();
    QElapsedTimer t;
    t.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
}

// A minimal uncompressed 16-bit RGB TIFF (one strip, little-endian).
bool writeTiff16(const QString &path, const QImage &image)
{
    const int w = image.width(), h = image.height();
    QByteArray pixels;
    pixels.resize(w * h * 6);
    auto *out = reinterpret_cast<quint16 *>(pixels.data());
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgba64 *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            *out++ = line[x].red();
            *out++ = line[x].green();
            *out++ = line[x].blue();
        }
    }
    QByteArray file("II*\0", 4);
    auto u16 = [&](quint16 v) { file.append(char(v & 255)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)); u16(quint16(v >> 16)); };
    const quint32 bitsAt = 8, dataAt = 16;
    u32(dataAt + quint32(pixels.size())); // IFD after the pixels
    u16(16); u16(16); u16(16); u16(0); // bits per sample, at 8
    file.append(pixels);
    const struct { quint16 tag, type; quint32 count, value; } entries[] = {
        {256, 4, 1, quint32(w)}, {257, 4, 1, quint32(h)}, {258, 3, 3, bitsAt}, {259, 3, 1, 1}, {262, 3, 1, 2},
        {273, 4, 1, dataAt},     {277, 3, 1, 3},          {278, 4, 1, quint32(h)}, {279, 4, 1, quint32(pixels.size())},
        {284, 3, 1, 1}};
    u16(quint16(sizeof(entries) / sizeof(entries[0])));
    for (const auto &e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        if (e.type == 3 && e.count == 1) {
            u16(quint16(e.value));
            u16(0);
        } else {
            u32(e.value);
        }
    }
    u32(0);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(file) == file.size();
}

// Pictures made once per run: a 6000 x 4000 JPEG and a 3000 x 2000 16-bit TIFF.
struct Pictures
{
    Pictures()
    {
        QImage rgb(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(rgb.scanLine(y));
            for (int x = 0; x < rgb.width(); ++x)
                line[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, ((x ^ y) >> 2) & 255);
        }
        jpeg = dir.filePath(QStringLiteral("big.jpg"));
        rgb.save(jpeg, "JPEG", 90);
        QImage deep = rgb.scaled(3000, 2000).convertToFormat(QImage::Format_RGBA64);
        tiff = dir.filePath(QStringLiteral("deep.tif"));
        if (!writeTiff16(tiff, deep))
            tiff.clear();
    }
    static Pictures &get()
    {
        static Pictures p;
        return p;
    }
    QTemporaryDir dir;
    QString jpeg, tiff;
};

QString pictureFor(int which) { return which == 0 ? Pictures::get().jpeg : Pictures::get().tiff; }

// The view's road: picture description, full-size lock, pixmap, first paint.
void BM_WImage5LoadAndFirstPaint(benchmark::State &state)
{
    const QString path = pictureFor(int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("no TIFF writer");
        return;
    }
    WImage5 view;
    view.resize(1600, 1000);
    showExposed(view);
    ImageDef *def = nullptr;
    if (!ImageDef::Get(path, def, false) || !def) {
        state.SkipWithError("picture not read");
        return;
    }
    for (auto _ : state) {
        ImageCache::instance()->FreeUnused(def); // every load reads the file
        view.SetImageDef(def, 0);
        view.ViewWidget()->repaint();
    }
    view.SetImageDef(nullptr, 0);
    ImageCache::instance()->FreeUnused(def);
}
BENCHMARK(BM_WImage5LoadAndFirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Qt's road: QImageReader, QPixmap, one scaled drawPixmap into a 1600 x 1000 widget.
class QtViewer : public QWidget
{
public:
    QPixmap pixmap;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QSize fitted = pixmap.size().scaled(size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRect(QPoint(0, 0), fitted), pixmap);
    }
};

void BM_QImageReaderLoadAndFirstPaint(benchmark::State &state)
{
    const QString path = pictureFor(int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("no TIFF writer");
        return;
    }
    QtViewer viewer;
    viewer.resize(1600, 1000);
    showExposed(viewer);
    if (QImageReader(path).read().isNull()) {
        state.SkipWithError("Qt's reader cannot read this file (no image-format plug-in for it)");
        return;
    }
    for (auto _ : state) {
        QImageReader reader(path);
        viewer.pixmap = QPixmap::fromImage(reader.read());
        viewer.repaint();
    }
}
BENCHMARK(BM_QImageReaderLoadAndFirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pan step and the repaint it causes, on the 24 Mpixel picture at 100 %.
void BM_WImage5PanRepaint(benchmark::State &state)
{
    WImage5 view;
    view.resize(1600, 1000);
    showExposed(view);
    ImageDef *def = nullptr;
    if (!ImageDef::Get(Pictures::get().jpeg, def, false) || !def || !view.SetImageDef(def, 0)) {
        state.SkipWithError("picture not shown");
        return;
    }
    view.SetZoom(0, 1.0f);
    int step = 0;
    for (auto _ : state) {
        const float d = (step++ / 100) % 2 ? -7.f : 7.f;
        view.ScrollBy(d, d * 0.5f, nullptr);
        view.ViewWidget()->repaint();
    }
    view.SetImageDef(nullptr, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WImage5PanRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) { return VoxBench::runWithWidgets(argc, argv); }

#include "ViewsBench.moc"
