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
#include "ZImage/picture/PreviewStore.h"
#include "ZImage/picture/StackDef.h"
#include "Zui/Zui.h"
#include "ZImage/bitmap/ZImage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <QTreeView>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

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

// An import announcing its groups to the pane: `groups` groups of `pictures`
// pictures each (2,560 x 25 as 64,000 distinct photographs make, 640 x 25 as
// 16,000 do, one group of 16,000 copies of one photograph), all announced at
// once. Every picture's preview is the arches photograph's (119 x 180),
// kept by the preview store as an import leaves it (those beyond its budget
// in the scratch file). Counters: the longest stall of the GUI thread from
// the first announcement until every card shows every row of its group and
// 300 ms later (stall_ms), when the last card was whole (cards_s), and the
// scratch file's bytes per preview sent to it (scratch_KB_per_preview).
void BM_PaneStallWhileAnImportAnnouncesGroups(benchmark::State &state)
{
    const int groupCount = int(state.range(0)), perGroup = int(state.range(1));
    const QString photo = VoxBench::fixtureFile(QStringLiteral("arches/JDW_0302.jpg"));
    if (VoxBench::missingFixture(state, photo, QStringLiteral("arches/JDW_0302.jpg")))
        return;
    Managers managers;
    ZuiInit(); // the built-in pictures the cards show
    ZImage preview;
    {
        ZImage full;
        full.ID_Read(photo, false);
        full.ResizeTo(preview, full.Width() / 4, full.Height() / 4);
    }
    std::vector<std::unique_ptr<ImageDef>> pictures;
    for (int i = 0; i < groupCount * perGroup; ++i) {
        pictures.emplace_back(new ImageDef);
        ImageDef *def = pictures.back().get();
        def->path = QStringLiteral("/pictures/%1/IMG_%2.jpg").arg(i / perGroup).arg(i, 5, 10, QLatin1Char('0'));
        def->width = preview.Width() * 4;
        def->height = preview.Height() * 4;
        def->components = 3;
        def->bitsPerComponent = 8;
        ImageExifDatas exif;
        exif.focal35mm = 28;
        exif.aperture = 8;
        exif.speed = 1.0 / 250;
        exif.dateTime = 1700000000 + i * 3;
        def->SetExifDatas(exif);
        PreviewStore::instance().Keep(def, std::unique_ptr<ZImage>(new ZImage(preview)), true);
        PreviewStore::instance().SendAway();
    }
    PreviewStore::instance().SendAway();
    int away = 0;
    for (const auto &picture : pictures)
        away += PreviewStore::instance().IsAway(picture.get()) ? 1 : 0;
    const double scratchKB = away ? double(PreviewStore::instance().FileBytes()) / 1024.0 / away : 0.0;
    GroupsManager *manager = VistamerApp::groupsManager();
    double stall = 0, cardsSeconds = 0;
    for (auto _ : state) {
        // In a window, as the main window holds it.
        QWidget window;
        auto *box = new QVBoxLayout(&window);
        box->setContentsMargins(0, 0, 0, 0);
        UIGroupsView &view = *new UIGroupsView;
        box->addWidget(&view);
        window.resize(1200, 760);
        window.show();
        QCoreApplication::processEvents();
        std::vector<Group *> made;
        for (int g = 0; g < groupCount; ++g) {
            auto *def = new GroupDef(g + 1);
            for (int i = 0; i < perGroup; ++i)
                def->stacks << new StackDef(pictures[size_t(g * perGroup + i)].get());
            made.push_back(new Group(def));
        }
        // As the import's queued announcements arrive.
        for (Group *group : made)
            QMetaObject::invokeMethod(manager, [manager, group] { manager->AddGroup(group); }, Qt::QueuedConnection);
        const auto whole = [&] {
            const QList<UIGroup *> cards = view.cards();
            if (cards.size() != groupCount)
                return false;
            for (UIGroup *card : cards) {
                const QTreeView *rows = card->findChild<QTreeView *>();
                if (!rows || rows->model()->rowCount() != perGroup)
                    return false;
            }
            return true;
        };
        QElapsedTimer clock;
        clock.start();
        qint64 wholeAt = -1;
        stall = VoxBench::longestStallMs([&] {
            if (wholeAt < 0 && whole())
                wholeAt = clock.elapsed();
            return (wholeAt < 0 && clock.elapsed() < 600000) || clock.elapsed() < wholeAt + 300;
        });
        cardsSeconds = (wholeAt < 0 ? clock.elapsed() : wholeAt) / 1000.0;
        state.SetIterationTime(cardsSeconds);
        for (Group *group : made)
            manager->RemoveGroup(group);
    }
    pictures.clear();
    ZuiExit();
    state.counters["stall_ms"] = stall;
    state.counters["cards_s"] = cardsSeconds;
    state.counters["scratch_KB_per_preview"] = scratchKB;
}
BENCHMARK(BM_PaneStallWhileAnImportAnnouncesGroups)
    ->ArgNames({"groups", "pictures"})
    ->Args({40, 25})
    ->Args({640, 25})
    ->Args({2560, 25})
    ->Args({1, 16000})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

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
