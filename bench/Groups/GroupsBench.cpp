// A group card filled with 1000 pictures (rows, icons and a sort after each
// added stack, as the group announces its stacks one by one) and the
// rebuild of the card's title and summary at 1000 pictures. Targets: the card
// filled under 1 s, the summary under 20 ms. Runs on Qt's offscreen platform
// unless a display is given.
#include "common/BenchSupport.h"
#include "Vistamer2/groups/UIGroup.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"

#include <QApplication>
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

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    VoxBench::start(argv);
    QApplication app(argc, argv);
    return VoxBench::run(argc, argv);
}
