// A group card filled with 1000 pictures (rows, icons and a sort after each
// added stack, as the group announces its stacks one by one) and the
// rebuild of the card's title and summary at 1000 pictures. Targets: the card
// filled under 1 s, the summary under 20 ms. Runs on Qt's offscreen platform
// unless a display is given.
#include "common/GuiBench.h"
#include "common/BenchSupport.h"
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/groups/GroupSTDModel.h"
#include "Vistamer2/groups/UIGroup.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// 1000 small JPEG files read as pictures, shared by the benchmarks.
struct Pictures
{
    QTemporaryDir dir;
    std::vector<ImageDef *> defs;
    Pictures()
    {
        QImage image(96, 64, QImage::Format_RGB32);
        for (int i = 0; i < 1000; ++i) {
            image.fill(QColor::fromHsv(i % 360, 200, 200));
            const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(999 - i, 4, 10, QLatin1Char('0')));
            image.save(path);
            ImageDef *def = nullptr;
            if (ImageDef::Get(path, def, true) && def) {
                ImageExifDatas exif;
                exif.focal35mm = 24 + i % 50;
                exif.aperture = 4 + (i % 5);
                exif.speed = 1.0 / (60 + i % 200);
                exif.dateTime = 1700000000 + i * 7;
                def->SetExifDatas(exif);
                defs.push_back(def);
            }
        }
    }
    static Pictures &get()
    {
        static Pictures pictures;
        return pictures;
    }
};

void BM_GroupCardFill1000(benchmark::State &state)
{
    Pictures &pictures = Pictures::get();
    for (auto _ : state) {
        auto *def = new GroupDef(1);
        std::unique_ptr<Group> group(new Group(def));
        UIGroup card;
        card.SetGroup(group.get());
        for (ImageDef *p : pictures.defs) {
            auto *stack = new StackDef(p);
            def->stacks << stack;
            emit group->Add(stack);
        }
        // The title and summary rebuilt after the last announcement.
        QCoreApplication::processEvents();
        state.PauseTiming();
        group.reset();
        delete def;
        state.ResumeTiming();
    }
    state.counters["pictures"] = static_cast<double>(pictures.defs.size());
}
BENCHMARK(BM_GroupCardFill1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GroupCardSummary1000(benchmark::State &state)
{
    Pictures &pictures = Pictures::get();
    auto *def = new GroupDef(1);
    std::unique_ptr<Group> group(new Group(def));
    for (ImageDef *p : pictures.defs)
        def->stacks << new StackDef(p);
    UIGroup card;
    card.SetGroup(group.get());
    for (auto _ : state)
        card.OnGroupChanged();
    group.reset();
    delete def;
}
BENCHMARK(BM_GroupCardSummary1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two groups of 50 overlapping pictures detect while the GUI thread runs a
// 2 ms timer: the longest gap between its ticks is the worst stall of the GUI
// thread. After 0.3 s "Detect/Stop all" stops both; the iteration's time is
// that call (the detection's abort latency).
// The kernel, a settings store of its own and the managers, as the program has them.
struct Managers
{
    Managers() : init(), settings(dir.filePath(QStringLiteral("settings.ini")))
    {
        setAppSettings(&settings);
        app = std::make_unique<VistamerApp>(&settings);
        app->createManagers();
    }
    ~Managers()
    {
        app.reset();
        setAppSettings(nullptr);
    }
    struct Init
    {
        Init() { kernelInit(QStringLiteral("bench_groups")); }
        ~Init() { kernelExit(); }
    } init;
    QTemporaryDir dir;
    SettingsManager settings;
    std::unique_ptr<VistamerApp> app;
};

void BM_PaneWhileTwoGroupsDetect(benchmark::State &state)
{
    Managers managers;
    QTemporaryDir &dir = managers.dir;
    {
        QImage scene(400 + 100 * 12, 300, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < scene.height(); y += 4)
            for (int x = 0; x < scene.width(); x += 4) {
                const QRgb c = random.generate() | 0xff000000u;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        scene.setPixel(x + dx, y + dy, c);
            }
        double worstStall = 0, stopAll = 0;
        bool running = false;
        for (auto _ : state) {
            UIGroupsView view;
            GroupsManager *groups = VistamerApp::groupsManager();
            for (int g = 0; g < 2; ++g) {
                view.m_actNewGroup->trigger();
                Group *group = groups->Groups().back();
                for (int i = 0; i < 50; ++i) {
                    const QString path = dir.filePath(QStringLiteral("g%1_%2.jpg").arg(g).arg(i, 2, 10, QLatin1Char('0')));
                    scene.copy(i * 24, 0, 400, 300).save(path, "JPG");
                    groups->AddPicturesDirect({path}, group);
                }
            }
            QCoreApplication::processEvents();
            QElapsedTimer clock, sinceTick;
            qint64 worst = 0;
            QTimer ticks;
            QObject::connect(&ticks, &QTimer::timeout, [&] {
                worst = std::max(worst, sinceTick.nsecsElapsed());
                sinceTick.restart();
            });
            ticks.start(2);
            view.m_actDetectStopAll->trigger();
            clock.start();
            sinceTick.start();
            while (clock.elapsed() < 300)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ticks.stop();
            running = groups->Groups().front()->isRunning() || groups->Groups().back()->isRunning();
            QElapsedTimer stop;
            stop.start();
            view.m_actDetectStopAll->trigger();
            const double seconds = stop.nsecsElapsed() / 1e9;
            state.SetIterationTime(seconds);
            worstStall = worst / 1e6;
            stopAll = seconds * 1e3;
            for (int g = 0; g < 2; ++g)
                groups->RemoveGroup(groups->Groups().back());
        }
        state.counters["worst_stall_ms"] = worstStall;
        state.counters["stop_all_ms"] = stopAll;
        state.counters["was_running"] = running; // a detection thread ran when stopped
    }
}
BENCHMARK(BM_PaneWhileTwoGroupsDetect)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A paste of 200 pictures the registry does not hold yet: the card reads
// every file in the GUI thread, so the call's time is the interface's stall.
void BM_PasteTwoHundredNewPictures(benchmark::State &state)
{
    Managers managers;
    UIGroupsView view;
    view.m_actNewGroup->trigger();
    UIGroup *card = view.cards().last();
    QImage image(640, 480, QImage::Format_RGB32);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray records;
        for (int i = 0; i < 200; ++i) {
            image.fill(QColor::fromHsv((i * 7) % 360, 180, 200));
            const QString path = managers.dir.filePath(QStringLiteral("n%1_%2.jpg").arg(round).arg(i));
            image.save(path, "JPG");
            writeFullFilenames(records, {path});
        }
        ++round;
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(kFullFilenamesMime), records);
        QApplication::clipboard()->setMimeData(data);
        state.ResumeTiming();
        card->OnPaste();
    }
    state.counters["stacks"] = static_cast<double>(card->GetGroup()->Definition()->stacks.size());
}
BENCHMARK(BM_PasteTwoHundredNewPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv) { return VoxBench::runWithWidgets(argc, argv); }
