// The import command's folder step (pictures found, described, grouped and
// stacked) on the shared "arches" photographs and on 500 synthetic JPEGs,
// beside exiftool reading the capture time of the same files in the same
// run; and the time a queueing call takes in the GUI thread while the groups
// manager imports. Items are pictures; a fresh picture registry each
// iteration.
#include "VistamerKernel/kernel/CmdDef.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/managers/Cmd.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "ZImage/picturecache/ImageCache.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <chrono>

namespace {

constexpr int kSynthetic = 500;

// 500 JPEGs of 320 x 240 with a capture time and a focal length, one per
// second in bursts of 25; the folder, or empty when one cannot be written.
QString syntheticFolder()
{
    static QString folder;
    if (!folder.isEmpty())
        return folder;
    const QString path = VoxBench::scratchPath(QStringLiteral("synthetic"));
    QDir().mkpath(path);
    QImage img(320, 240, QImage::Format_RGB32);
    for (int i = 0; i < kSynthetic; ++i) {
        img.fill(QColor(i % 256, 80, 160));
        const QString file = path + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        if (!img.save(file, "JPEG"))
            return QString();
        Exiv2::ExifData exif;
        const QDateTime when = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC).addSecs(i + (i / 25) * 600);
        exif["Exif.Photo.DateTimeOriginal"] = when.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        exif["Exif.Photo.FocalLengthIn35mmFilm"] = uint16_t(28);
        auto image = Exiv2::ImageFactory::open(file.toStdString());
        image->setExifData(exif);
        image->writeMetadata();
    }
    folder = path;
    return folder;
}

QString folderOf(int which) { return which == 0 ? QFileInfo(VoxBench::sharedFile("arches/JDW_0302.jpg")).absolutePath() : syntheticFolder(); }
int pictureCount(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files).size();
}
bool missing(benchmark::State &state, int which, const QString &folder)
{
    const bool absent = which == 0 ? VoxBench::sharedFile("arches/JDW_0302.jpg").isEmpty() : folder.isEmpty();
    return VoxBench::missingFixture(state, absent ? QString() : folder,
                                    which == 0 ? QStringLiteral("arches/JDW_0302.jpg") : QStringLiteral("synthetic"));
}

void BM_FolderStep(benchmark::State &state)
{
    const int which = int(state.range(0));
    const QString folder = folderOf(which);
    if (missing(state, which, folder))
        return;
    state.SetLabel(which == 0 ? "arches" : "500 synthetic");
    for (auto _ : state) {
        auto *cache = new ImageCache;
        ImageCache *previous = ImageCache::instance();
        ImageCache::SetInstance(cache);
        CmdDef request;
        request.SetFolder(folder);
        Cmd command(&request);
        QList<GroupDef *> groups;
        QList<PanoDef *> panos;
        command.Execute(groups, panos);
        if (groups.isEmpty())
            state.SkipWithError("no group made");
        qDeleteAll(groups);
        ImageCache::SetInstance(previous);
        delete cache;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * pictureCount(folder));
}

void BM_ExiftoolCaptureTimes(benchmark::State &state)
{
    const int which = int(state.range(0));
    const QString folder = folderOf(which);
    if (missing(state, which, folder))
        return;
    state.SetLabel(which == 0 ? "arches" : "500 synthetic");
    if (VoxBench::timeCommand(state,
                              QStringLiteral("exiftool -q -fast2 -DateTimeOriginal '%1' > /dev/null").arg(folder),
                              "exiftool failed"))
        state.SetItemsProcessed(int64_t(state.iterations()) * pictureCount(folder));
}

// One queueing call of the GUI thread while the worker imports the 500
// pictures (manual time: the call alone).
void BM_QueueingDuringImport(benchmark::State &state)
{
    const QString folder = syntheticFolder();
    if (missing(state, 1, folder))
        return;
    const QString empty = VoxBench::scratchPath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    auto *cache = new ImageCache;
    ImageCache *previous = ImageCache::instance();
    ImageCache::SetInstance(cache);
    {
        GroupsManager manager;
        QObject::connect(&manager, &GroupsManager::NewGroupDef, [](GroupDef *gd) { delete gd; });
        manager.OpenFolders({folder});
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            manager.OpenFolders({empty});
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            QCoreApplication::processEvents();
        }
        manager.OnAbort();
        manager.wait();
        QCoreApplication::processEvents();
    }
    ImageCache::SetInstance(previous);
    delete cache;
}

} // namespace

BENCHMARK(BM_FolderStep)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExiftoolCaptureTimes)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueingDuringImport)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    kernelInit(QStringLiteral("bench_import"));
    Exiv2::XmpParser::initialize();
    const int rc = VoxBench::run(argc, argv);
    kernelExit();
    return rc;
}
