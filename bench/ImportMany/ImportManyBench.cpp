// Imports of many real photographs through the whole road a user takes: the
// groups manager's worker, the groups pane with its cards and the progress
// dialog, for 1,000 to 64,000 copies of one photograph, either handed over as
// a list of files or as one folder. The photographs: one of the arches
// (477 x 720, 0.3 MP, ../shared/data/arches) and a 6-MP one made from the
// shared Canon RAW (3504 x 2336 decoded, reduced to 3000 x 2000, its EXIF
// kept). The copies are hard links, each its own picture to the program.
// Each import runs in a child process of this program, so that its peak
// resident memory (VmHWM) is its own; the child also reports the longest
// stall of the GUI thread meanwhile. Counters: seconds until every picture is
// in a group, has its row on its card and the progress has closed, peak MB,
// KB per picture above the idle window, longest stall, CPU seconds.
// By hand: "--write-pictures N FOLDER 0|1" links N copies of the 0.3-MP (0)
// or 6-MP (1) photograph, and "--import-child FOLDER list|folder" runs one
// import in this process.
#include "common/BenchSupport.h"
#include "common/GuiBench.h"

#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/groups/UIGroup.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/views/WProgressBar.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/StackDef.h"
#include "Zui/Zui.h"

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr const char *kChildFlag = "--import-child";
// Links the copies only (for profiling the child by hand).
constexpr const char *kWriteFlag = "--write-pictures";
// An import still running after this long is reported as not finished.
constexpr qint64 kLimitMs = 20 * 60 * 1000;

constexpr const char *kSmallPhoto = "arches/JDW_0302.jpg";
constexpr const char *kRawPhoto = "raw-cr2/IMG_5952.CR2";

// The 6-MP photograph: the shared RAW decoded, reduced to 3000 x 2000 and
// written as a JPEG with the RAW's EXIF; empty when it cannot be made.
QString sixMegapixelPhoto()
{
    const QString path = VoxBench::scratchPath(QStringLiteral("photo-6mp.jpg"));
    if (QFileInfo(path).isFile())
        return path;
    const QString raw = VoxBench::sharedFile(QString::fromLatin1(kRawPhoto));
    if (raw.isEmpty())
        return QString();
    try {
        ZImage decoded;
        decoded.ID_ReadResized(raw, false, 3000, 2000);
        QImage image;
        decoded.ToQImage(image);
        if (image.isNull() || !image.convertToFormat(QImage::Format_RGB32).save(path, "JPEG", 90))
            return QString();
        auto source = Exiv2::ImageFactory::open(raw.toStdString());
        source->readMetadata();
        Exiv2::ExifData exif;
        for (const Exiv2::Exifdatum &datum : source->exifData())
            if (datum.groupName() == "Image" || datum.groupName() == "Photo")
                exif.add(datum);
        exif["Exif.Photo.PixelXDimension"] = uint32_t(3000);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(2000);
        auto file = Exiv2::ImageFactory::open(path.toStdString());
        file->setExifData(exif);
        file->writeMetadata();
    } catch (const std::exception &) {
        QFile::remove(path);
        return QString();
    }
    return path;
}

QString photo(int kind)
{
    return kind == 0 ? VoxBench::sharedFile(QString::fromLatin1(kSmallPhoto)) : sixMegapixelPhoto();
}

// `count` hard links to `photo` in `folder`; false when one cannot be made.
bool linkCopies(const QString &photo, const QString &folder, int count)
{
    QDir().mkpath(folder);
    // A link needs the same file system: the photograph is copied in first.
    const QString own = folder + QStringLiteral("/.photo");
    if (!QFileInfo(own).isFile() && !QFile::copy(photo, own))
        return false;
    const QByteArray target = QFile::encodeName(own);
    for (int i = 0; i < count; ++i) {
        const QByteArray name =
            QFile::encodeName(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        if (::link(target.constData(), name.constData()) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

QString pictureFolder(int kind, int count)
{
    const QString folder = VoxBench::scratchPath(QStringLiteral("pictures-%1-%2").arg(kind).arg(count));
    if (QFileInfo(folder + QStringLiteral("/done")).exists())
        return folder;
    const QString source = photo(kind);
    if (source.isEmpty() || !linkCopies(source, folder, count))
        return QString();
    QFile done(folder + QStringLiteral("/done"));
    done.open(QIODevice::WriteOnly);
    return folder;
}

double peakMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0.0;
}

// The child: the groups pane and the progress dialog over the real managers,
// one import, then one line of figures on stdout.
int runChild(int argc, char **argv, const QString &folder, bool asFolder)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kernelInit(QStringLiteral("bench_import_many"));
    ZuiInit();
    Exiv2::XmpParser::initialize();
    int rc = 0;
    {
        SettingsManager settings(VoxBench::scratchPath(QStringLiteral("settings.ini")));
        setAppSettings(&settings);
        VistamerApp vistamer(&settings);
        vistamer.createManagers();
        GroupsManager *manager = VistamerApp::groupsManager();
        UIGroupsView view;
        view.resize(1200, 760);
        view.show();
        UIProgress progress;
        QObject::connect(manager, SIGNAL(ProgressOpen(QString, QString)), &progress, SLOT(OnOpen(QString, QString)));
        QObject::connect(manager, SIGNAL(ProgressNextStage(int, int, QString)), &progress,
                         SLOT(OnNextStage(int, int, QString)));
        QObject::connect(manager, SIGNAL(ProgressStep()), &progress, SLOT(OnStep()));
        QObject::connect(manager, SIGNAL(ProgressClose()), &progress, SLOT(OnClose()));
        bool closed = false;
        QObject::connect(manager, &GroupsManager::ProgressClose, [&] { closed = true; });

        QStringList files;
        for (const QString &name : QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
            files << QDir(folder).filePath(name);
        QCoreApplication::processEvents();
        const double idleMB = peakMB();
        auto grouped = [&] {
            int n = 0;
            for (Group *group : manager->Groups())
                for (StackDef *stack : group->Definition()->stacks)
                    n += stack->Images().size();
            return n;
        };
        // Every stack has its row on its card.
        auto shown = [&] {
            int stacks = 0, rows = 0;
            for (Group *group : manager->Groups())
                stacks += group->Definition()->stacks.size();
            for (UIGroup *card : view.cards())
                if (QTreeView *rowsView = card->findChild<QTreeView *>())
                    rows += rowsView->model()->rowCount();
            return rows == stacks;
        };
        QElapsedTimer clock;
        clock.start();
        if (asFolder)
            manager->OpenFolders({folder});
        else
            manager->OpenPictures(files);
        qint64 doneAt = -1;
        const double stall = VoxBench::longestStallMs([&] {
            const qint64 now = clock.elapsed();
            if (now > kLimitMs)
                return false;
            if (doneAt < 0 && closed && !manager->isRunning() && grouped() == files.size() && shown())
                doneAt = now;
            // The pane's deferred work after the last group counts too.
            return doneAt < 0 || now < doneAt + 300;
        });
        const double seconds = (doneAt < 0 ? clock.elapsed() : doneAt) / 1000.0;
        const double peak = peakMB();
        rusage used{};
        ::getrusage(RUSAGE_SELF, &used);
        const double cpu = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec)
            + double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
        std::printf("result %d %.3f %.1f %.1f %.1f %d %.2f\n", doneAt >= 0 ? 1 : 0, seconds, peak, idleMB, stall,
                    grouped(), cpu);
        std::fflush(stdout);
        if (doneAt < 0) {
            manager->OnAbort();
            rc = 3;
        }
        manager->wait();
        setAppSettings(nullptr);
    }
    ZuiExit();
    kernelExit();
    return rc;
}

void importMany(benchmark::State &state, bool asFolder)
{
    const int kind = int(state.range(0));
    const int count = int(state.range(1));
    const QString folder = pictureFolder(kind, count);
    if (VoxBench::missingFixture(state, folder, QString::fromLatin1(kind == 0 ? kSmallPhoto : kRawPhoto)))
        return;
    state.SetLabel(
        QStringLiteral("%1, %2").arg(kind == 0 ? "0.3 MP" : "6 MP", asFolder ? "folder" : "handed over").toStdString());
    double peak = 0, idle = 0, stall = 0, cpu = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QString::fromLatin1(kChildFlag), folder, asFolder ? QStringLiteral("folder") : QStringLiteral("list")});
        child.waitForFinished(-1);
        const QList<QByteArray> line = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (line.size() != 8 || line[0] != "result") {
            state.SkipWithError("the import's process gave no figures");
            return;
        }
        if (line[1] != "1" || line[6].toInt() != count) {
            state.SkipWithError(qPrintable(QStringLiteral("not finished: %1 of %2 pictures grouped after %3 s")
                                               .arg(QString::fromLatin1(line[6]))
                                               .arg(count)
                                               .arg(QString::fromLatin1(line[2]))));
            return;
        }
        state.SetIterationTime(line[2].toDouble());
        peak = line[3].toDouble();
        idle = line[4].toDouble();
        stall = line[5].toDouble();
        cpu = line[7].toDouble();
    }
    state.counters["peak_MB"] = peak;
    state.counters["KB_per_picture"] = (peak - idle) * 1024.0 / count;
    state.counters["stall_ms"] = stall;
    state.counters["cpu_s"] = cpu;
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_ImportManyHandedOver(benchmark::State &state) { importMany(state, false); }
void BM_ImportManyFolder(benchmark::State &state) { importMany(state, true); }

// Either photograph, 1,000 to 64,000 copies, one import each, timed by the child.
void importSizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"photo", "copies"});
    for (int kind : {0, 1})
        for (int pictures : {1000, 4000, 16000, 64000})
            b->Args({kind, pictures});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

} // namespace

BENCHMARK(BM_ImportManyHandedOver)->Apply(importSizes);
BENCHMARK(BM_ImportManyFolder)->Apply(importSizes);

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0) {
        VoxBench::start(argv);
        const int rc = runChild(argc, argv, QString::fromLocal8Bit(argv[2]), std::strcmp(argv[3], "folder") == 0);
        VoxBench::finish();
        return rc;
    }
    VoxBench::start(argv);
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], kWriteFlag) == 0) {
        kernelInit(QStringLiteral("bench_import_many"));
        const QString source = photo(std::atoi(argv[4]) == 0 ? 0 : 1);
        const bool written =
            !source.isEmpty() && linkCopies(source, QString::fromLocal8Bit(argv[3]), std::atoi(argv[2]));
        kernelExit();
        VoxBench::finish();
        return written ? 0 : 1;
    }
    return VoxBench::run(argc, argv);
}
