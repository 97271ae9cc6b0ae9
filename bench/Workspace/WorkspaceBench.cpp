// Workspace save and load of 100 open groups of 50 pictures each: the save
// writes the whole document (settings, links, stacks, optimiser options) to
// a file; the load parses it and queues one import request per group (the
// imports themselves run later on the groups thread and are not timed).
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <memory>
#include <vector>

namespace {

constexpr int kGroups = 100;
constexpr int kPictures = 50;

struct OpenGroups
{
    GroupsManager manager;
    std::vector<std::unique_ptr<ImageDef>> pictures; // descriptions only: no file is read
    OpenGroups()
    {
        for (int g = 0; g < kGroups; ++g) {
            auto *gd = new GroupDef(g + 1);
            gd->autorizedLinks = {AuthorizedLink{1, {0, 1, 2}}};
            for (int p = 0; p < kPictures; ++p) {
                auto picture = std::make_unique<ImageDef>();
                picture->path = QStringLiteral("/photos/trip %1/IMG_%2.jpg").arg(g).arg(p, 4, 10, QLatin1Char('0'));
                gd->stacks.append(new StackDef(picture.get()));
                pictures.push_back(std::move(picture));
            }
            manager.AddGroup(new Group(gd));
        }
    }
};

void BM_WorkspaceSave(benchmark::State &state)
{
    OpenGroups open;
    PanosManager panos;
    WorkspaceFile file(&open.manager, &panos, nullptr, {});
    const QString path = VoxBench::scratchPath(QStringLiteral("save.vmw"));
    for (auto _ : state)
        file.Write(path);
    state.SetItemsProcessed(int64_t(state.iterations()) * kGroups * kPictures);
}

void BM_WorkspaceLoad(benchmark::State &state)
{
    const QString path = VoxBench::scratchPath(QStringLiteral("load.vmw"));
    {
        OpenGroups open;
        PanosManager panos;
        WorkspaceFile(&open.manager, &panos, nullptr, {}).Write(path);
    }
    for (auto _ : state) {
        GroupsManager manager; // the imports it then runs are not part of the figure
        WorkspaceFile(&manager, nullptr, nullptr, {}).Read(path);
        state.PauseTiming();
        manager.OnAbort();
        manager.wait();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kGroups * kPictures);
}

} // namespace

BENCHMARK(BM_WorkspaceSave)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkspaceLoad)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    kernelInit(QStringLiteral("bench_workspace"));
    const int rc = VoxBench::run(argc, argv);
    kernelExit();
    return rc;
}
