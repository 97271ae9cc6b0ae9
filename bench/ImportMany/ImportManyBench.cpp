// Imports of many small pictures through the whole road a user takes: the
// groups manager's worker, the groups pane with its cards and the progress
// dialog, for 1,000 to 64,000 pictures of 64 x 48 with EXIF, either handed
// over as a list of files or as one folder. Each import runs in a child
// process of this program, so that its peak resident memory (VmHWM) is its
// own; the child also reports the longest stall of the GUI thread meanwhile.
// Counters: seconds until every picture is in a group, has its row on its
// card and the progress has closed, peak MB, KB per picture above the idle window, longest stall.
// By hand: "--write-pictures N FOLDER [WIDTH HEIGHT]" writes the pictures, and
// "--import-child FOLDER list|folder" runs one import in this process.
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
#include "ZImage/picture/StackDef.h"
#include "Zui/Zui.h"

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>

#include <QApplication>
#include <QDateTime>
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

namespace {

constexpr const char *kChildFlag = "--import-child";
// Writes the pictures only (for profiling the child by hand).
constexpr const char *kWriteFlag = "--write-pictures";
// An import still running after this long is reported as not finished.
constexpr qint64 kLimitMs = 20 * 60 * 1000;

// One JPEG of `size` with a capture time and a focal length.
QByteArray templatePicture(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 4) & 255, (y * 5) & 255, (x * y) & 255));
    if (!image.save(path, "JPEG"))
        return QByteArray();
    Exiv2::ExifData exif;
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2024:05:01 09:00:00");
    exif["Exif.Photo.FocalLengthIn35mmFilm"] = uint16_t(28);
    auto file = Exiv2::ImageFactory::open(path.toStdString());
    file->setExifData(exif);
    file->writeMetadata();
    QFile read(path);
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

// `count` pictures in their own folder, each the template with its own
// capture time (one a second, in bursts of 25 ten minutes apart); the
// folder, or empty when one cannot be written. Kept for the run.
QString writePictures(const QString &folder, int count, QSize size = QSize(64, 48))
{
    QDir().mkpath(folder);
    const QByteArray bytes = templatePicture(VoxBench::scratchPath(QStringLiteral("template.jpg")), size);
    const QByteArray stamp("2024:05:01 09:00:00");
    const int at = bytes.indexOf(stamp);
    if (bytes.isEmpty() || at < 0)
        return QString();
    const QDateTime first(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        QByteArray own = bytes;
        const QByteArray when =
            first.addSecs(i + (i / 25) * 600).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toLatin1();
        own.replace(at, when.size(), when);
        QFile out(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        if (!out.open(QIODevice::WriteOnly) || out.write(own) != own.size())
            return QString();
    }
    return folder;
}

QString pictureFolder(int count)
{
    const QString folder = VoxBench::scratchPath(QStringLiteral("pictures-%1").arg(count));
    if (QFileInfo(folder + QStringLiteral("/done")).exists())
        return folder;
    if (writePictures(folder, count).isEmpty())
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
        std::printf("result %d %.3f %.1f %.1f %.1f %d\n", doneAt >= 0 ? 1 : 0, seconds, peak, idleMB, stall, grouped());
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
    const int count = int(state.range(0));
    const QString folder = pictureFolder(count);
    if (VoxBench::missingFixture(state, folder, QStringLiteral("pictures")))
        return;
    state.SetLabel(asFolder ? "folder" : "handed over");
    double peak = 0, idle = 0, stall = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QString::fromLatin1(kChildFlag), folder, asFolder ? QStringLiteral("folder") : QStringLiteral("list")});
        child.waitForFinished(-1);
        const QList<QByteArray> line = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (line.size() != 7 || line[0] != "result") {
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
    }
    state.counters["peak_MB"] = peak;
    state.counters["KB_per_picture"] = (peak - idle) * 1024.0 / count;
    state.counters["stall_ms"] = stall;
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_ImportManyHandedOver(benchmark::State &state) { importMany(state, false); }
void BM_ImportManyFolder(benchmark::State &state) { importMany(state, true); }

// 1,000 to 64,000 pictures, one import each, timed by the child.
void importSizes(benchmark::internal::Benchmark *b)
{
    for (int pictures : {1000, 4000, 16000, 64000})
        b->Arg(pictures);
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
    if ((argc == 4 || argc == 6) && std::strcmp(argv[1], kWriteFlag) == 0) {
        const QSize size = argc == 6 ? QSize(std::atoi(argv[4]), std::atoi(argv[5])) : QSize(64, 48);
        const bool written = !writePictures(QString::fromLocal8Bit(argv[3]), std::atoi(argv[2]), size).isEmpty();
        VoxBench::finish();
        return written ? 0 : 1;
    }
    return VoxBench::run(argc, argv);
}
