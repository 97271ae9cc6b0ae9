// The start-up sequence of the application with its shipped resources, as a
// first start makes it (user folders, resource copies, translations, theme,
// managers, main window, image memory of this machine, splash), then its
// shut-down. The splash shows for 4 s, so the start-up should stay far below
// that (300 ms). Runs on Qt's offscreen platform unless a display is given.
#include "common/GuiBench.h"
#include "common/BenchSupport.h"
#include "Vistamer2/app/VistamerApp.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "Zui/Zui.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>

namespace {

void BM_VistamerAppInitialize(benchmark::State &state)
{
    const QString folder = VoxBench::scratch().path();
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder + QStringLiteral("/data")));
    kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
    ZuiInit();
    const QString start = QDir::currentPath();
    for (auto _ : state) {
        // A first start each time: a settings file of its own.
        QFile::remove(folder + QStringLiteral("/settings.ini"));
        SettingsManager settings(folder + QStringLiteral("/settings.ini"));
        settings.setValue(QStringLiteral("application/updateServer"), QStringLiteral("http://127.0.0.1:9/"));
        settings.setValue(QStringLiteral("general/last_update_check"), QDateTime::currentDateTimeUtc());
        settings.setValue(QStringLiteral("kernel/gpuSupport"), false);
        settings.Load();
        setAppSettings(&settings);
        {
            VistamerApp app(&settings);
            app.setStartTimes(60000, 60000);
            if (!app.Initialize()) {
                state.SkipWithError("start-up failed");
                break;
            }
            state.PauseTiming();
        }
        setAppSettings(nullptr);
        QDir::setCurrent(start);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    ZuiExit();
    kernelExit();
}
BENCHMARK(BM_VistamerAppInitialize)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv) { return VoxBench::runWithWidgets(argc, argv); }
