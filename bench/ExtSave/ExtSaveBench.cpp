// Saving a project with its pictures, copy mode: 50 pictures of 20 MB each
// (uncompressed BMP) copied into the output folder, re-described and the
// project written, beside "cp" of the same files to a folder of the same
// disk in the same run. Each iteration starts from an empty output folder.
// Runs on Qt's offscreen platform unless a display is given.
#include "common/BenchSupport.h"
#include "common/ImageDefFactory.h"
#include "common/KernelRecords.h"

#include "Vistamer2/editor/UIExtSaveAsSettings.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QPushButton>

#include <chrono>

namespace {

constexpr int kPictures = 50;
// A BMP row is padded to a multiple of 4 bytes, so 7746 bytes of pixels take 7748, and 2582 rows
// make 20,005,336 bytes. The whole set is about 1 GB.
constexpr int kSide = 2582; // 2582 x 2582 x 3 bytes: 20 MB

QStringList pictures()
{
    // The static initialiser runs once per process, so later calls hand back the same list.
    static const QStringList paths = [] {
        QStringList out;
        QImage img(kSide, kSide, QImage::Format_RGB888);
        for (int i = 0; i < kPictures; ++i) {
            // Each picture gets its own flat colour, with every channel within 0 to 255: i = 49
            // gives (245, 100, 53).
            img.fill(qRgb(i * 5, 100, 200 - i * 3));
            const QString path = VoxBench::scratchPath(QStringLiteral("ext/big_%1.bmp").arg(i));
            QDir().mkpath(QFileInfo(path).absolutePath());
            // A picture already at this path is kept without a look at its content, so a change of
            // kSide or of the colours needs the old files removed.
            if (!QFile::exists(path))
                img.save(path, "BMP");
            out << path;
        }
        return out;
    }();
    return paths;
}

PanoDef *definition()
{
    // Images, cameras and colour transforms grow in step, one of each per picture. The layer
    // refers to a picture by its index, taken after the append: 0 for the first, 49 for the last.
    auto *def = new PanoDef(0);
    def->layers.resize(1);
    for (const QString &path : pictures()) {
        VoxTest::ImageDefValues v;
        v.path = path;
        v.width = kSide;
        v.height = kSide;
        def->images.append(VoxTest::makeImageDef(v));
        def->cameras.append(VoxTest::makeCamera(kSide, kSide, 1.0, 0, 0, 0));
        def->colorTrfs.append(ColorTrf());
        def->layers[0].images.append(BlendedLayerImage(def->images.size() - 1, 1, 1, 0));
    }
    return def;
}

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SaveWithPicturesCopy(benchmark::State &state)
{
    VoxBench::KernelRecords records;
    SettingsManager settings(VoxBench::scratchPath(QStringLiteral("ext/settings.ini")));
    // The application settings point at a local object, so they are set back to null before this
    // function returns.
    setAppSettings(&settings);
    const QString project = VoxBench::scratchPath(QStringLiteral("ext/save/Big.pano"));
    const QString output = VoxBench::scratchPath(QStringLiteral("ext/save/Big"));
    const QString cpTarget = VoxBench::scratchPath(QStringLiteral("ext/cp"));
    // The quotes keep a path with spaces as one argument of the shell; the scratch path itself
    // must hold no single quote.
    QString cpCommand = QStringLiteral("cp");
    for (const QString &p : pictures())
        cpCommand += QStringLiteral(" '") + p + QLatin1Char('\'');
    cpCommand += QStringLiteral(" '") + cpTarget + QStringLiteral("/'");
    double ours = 0, cp = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Removal and setup happen with the timer paused, so neither figure includes them.
        QDir(output).removeRecursively();
        QDir(cpTarget).removeRecursively();
        QDir().mkpath(cpTarget);
        Pano pano(definition(), 0);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        {
            UIExtSaveAsSettings dialog(&pano, project);
            // The dialog is not shown: the click runs its handler at once, and the result is read
            // directly afterwards. The dialog's destruction also falls within our time.
            dialog.m_dbBox->button(QDialogButtonBox::Ok)->click();
            if (dialog.result() != QDialog::Accepted)
                state.SkipWithError("save with pictures failed");
        }
        ours += seconds(t0);
        state.PauseTiming();
        // The benchmark's timer stands still during cp, which this second clock measures instead.
        t0 = std::chrono::steady_clock::now();
        if (std::system(cpCommand.toLocal8Bit().constData()) != 0)
            state.SkipWithError("cp failed");
        cp += seconds(t0);
        state.ResumeTiming();
    }
    state.counters["ours_s"] = ours / state.iterations();
    state.counters["cp_s"] = cp / state.iterations();
    // Both sums cover the same iterations, so their count cancels out: 6 s against 4 s gives 1.5,
    // and a value above 1 means the save was slower than cp.
    state.counters["ratio"] = ours / cp;
    setAppSettings(nullptr);
}
BENCHMARK(BM_SaveWithPicturesCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file copies alone (no re-description, no project), the same files.
void BM_CopyFilesOnly(benchmark::State &state)
{
    const QString output = VoxBench::scratchPath(QStringLiteral("ext/copies"));
    for (auto _ : state) {
        state.PauseTiming();
        QDir(output).removeRecursively();
        QDir().mkpath(output);
        state.ResumeTiming();
        // CopyFile returns a text, and an empty one counts as success.
        for (const QString &p : pictures())
            if (!UIExtSaveAsSettings::CopyFile(p, output + QLatin1Char('/') + QFileInfo(p).fileName()).isEmpty())
                state.SkipWithError("copy failed");
    }
}
BENCHMARK(BM_CopyFilesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so the variable must be set before
    // that. A value given by the user is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    VoxBench::start(argv);
    QApplication app(argc, argv);
    return VoxBench::run(argc, argv);
}
