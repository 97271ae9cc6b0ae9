// Imports of many real photographs through the whole road a user takes: the
// groups manager's worker, the groups pane with its cards and the progress
// dialog, for 1,000 to 64,000 photographs, either handed over as a list of
// files or as one folder, on all the processors this program may use or on
// the first N of them.
//
// The photographs come from the shared data folder (../shared/data, or
// VOX_SHARED_DIR):
// - copies: hard links to one photograph, each its own picture to the
//   program: the arches photograph JDW_0302 (477 x 720, 0.3 MP, 326 KB, its
//   full camera EXIF, XMP, IPTC and ICC profile), or a 6-MP one made from the
//   shared Canon RAW (3504 x 2336 decoded, reduced to 3000 x 2000, JPEG
//   quality 90, the RAW's EXIF kept);
// - distinct: every file its own bytes and content. The 0.3-MP ones are
//   crops of 0.3 MP out of the three arches photographs and the two Leuven
//   street views (751 x 563, iPhone EXIF), each photograph first enlarged by
//   one of 16 factors from 1.00 to 1.30, mirrored or not, the crop window at
//   its own place, written as JPEG quality 90 with its source's EXIF, XMP,
//   IPTC and ICC profile; the 6-MP ones are 3000 x 2000 crops at 1,000 places
//   of the decoded RAW, quality 90, with its EXIF. Their capture times make
//   groups of 25 pictures one second apart, an hour between groups (640
//   groups for 16,000 pictures), as a photographer's folder of many
//   panoramas has them.
// The set of a row is written once per run into the scratch folder, or kept
// in VOX_BENCH_PICTURES when that names a folder (written on first use).
//
// Each import runs in a child process of this program, so that its peak
// resident memory (VmHWM) and its CPU time are its own. The child reports
// the longest stall of the GUI thread (a 1 ms timer's longest gap; the
// thread sleeps between events) and its whole CPU time; this program reads
// the child's threads in /proc meanwhile and tells the GUI thread's CPU
// time from the other threads' (the reading team and the managers).
//
// With VOX_BENCH_PEER naming another build of this program (main's), every
// row runs that program's child on the same pictures right after this one's
// (their page cache warmed alike) and reports its figures beside, prefixed
// "main_". The peer's GUI thread may spin while it waits: its reading CPU
// time (all threads but the GUI's) is the figure to compare.
//
// Counters: seconds until every picture is in a group, has its row on its
// card and the progress has closed (the row's time), CPU ms a picture for
// the whole process and for the reading threads, the GUI thread's CPU
// seconds, peak MB, KB a picture above the idle window, longest stall, and
// the load average when the row began.
//
// By hand: "--write-pictures N FOLDER PHOTO SET" writes the first N pictures
// of a set (PHOTO 0: 0.3 MP, 1: 6 MP; SET 0: copies, 1: distinct), and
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
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/StackDef.h"
#include "Zui/Zui.h"

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kChildFlag = "--import-child";
// Writes the pictures only (for profiling the child by hand).
constexpr const char *kWriteFlag = "--write-pictures";
// An import still running after this long is reported as not finished.
constexpr qint64 kLimitMs = 20 * 60 * 1000;

constexpr const char *kSmallPhoto = "arches/JDW_0302.jpg";
constexpr const char *kRawPhoto = "raw-cr2/IMG_5952.CR2";
// The sources of the distinct 0.3-MP pictures.
const char *const kDistinctSources[] = {"arches/JDW_0302.jpg", "arches/JDW_0303.jpg", "arches/JDW_0304.jpg",
                                        "graf-leuven/leuvenA.jpg", "graf-leuven/leuvenB.jpg"};
constexpr int kGroupSize = 25;

enum Photo { SmallPhoto = 0, SixMegapixels = 1 };
enum Set { Copies = 0, Distinct = 1 };

// Where the picture sets live: VOX_BENCH_PICTURES (kept), else the scratch folder.
QString setsFolder()
{
    const QString kept = QString::fromLocal8Bit(qgetenv("VOX_BENCH_PICTURES"));
    if (!kept.isEmpty() && QDir().mkpath(kept))
        return kept;
    return VoxBench::scratchPath(QStringLiteral("sets"));
}

// The EXIF of a file, or empty.
Exiv2::ExifData exifOf(const QString &path)
{
    try {
        auto source = Exiv2::ImageFactory::open(path.toStdString());
        source->readMetadata();
        return source->exifData();
    } catch (const std::exception &) {
        return Exiv2::ExifData();
    }
}

// The shared RAW decoded at 8 bits, or a null image.
QImage decodedRaw()
{
    const QString raw = VoxBench::sharedFile(QString::fromLatin1(kRawPhoto));
    if (raw.isEmpty())
        return QImage();
    try {
        ZImage decoded;
        decoded.ID_Read(raw, false);
        QImage image;
        decoded.ToQImage(image);
        return image.convertToFormat(QImage::Format_RGB32);
    } catch (const std::exception &) {
        return QImage();
    }
}

// The RAW's camera EXIF (the picture's own groups, without the maker note,
// which Exiv2 does not write out of its RAW) for a picture of w x h.
Exiv2::ExifData rawExif(int w, int h)
{
    Exiv2::ExifData exif;
    for (const Exiv2::Exifdatum &datum : exifOf(VoxBench::sharedFile(QString::fromLatin1(kRawPhoto))))
        if ((datum.groupName() == "Image" || datum.groupName() == "Photo") && datum.tagName() != "MakerNote")
            exif.add(datum);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(w);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(h);
    return exif;
}

// The metadata a written picture carries: EXIF, and the XMP packet, IPTC and
// ICC profile of its source when it has them.
struct Metadata
{
    Exiv2::ExifData exif;
    std::string xmp;
    Exiv2::IptcData iptc;
    std::string icc;
};

Metadata metadataOf(const QString &path)
{
    Metadata m;
    try {
        auto source = Exiv2::ImageFactory::open(path.toStdString());
        source->readMetadata();
        m.exif = source->exifData();
        m.xmp = source->xmpPacket();
        m.iptc = source->iptcData();
        if (source->iccProfileDefined())
            m.icc.assign(reinterpret_cast<const char *>(source->iccProfile()->pData_),
                         size_t(source->iccProfile()->size_));
    } catch (const std::exception &) {
    }
    return m;
}

// Writes `image` as a JPEG of quality 90 carrying `m`, with the capture time
// of picture `index` of a set (groups of 25, one second apart, an hour
// between groups).
bool writePicture(const QImage &image, Metadata m, int index, const QString &path)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", 90))
            return false;
    }
    const QDateTime when = QDateTime(QDate(2020, 6, 1), QTime(8, 0), Qt::UTC)
                               .addSecs(qint64(index / kGroupSize) * 3600 + index % kGroupSize);
    const std::string stamp = when.toString(QStringLiteral("yyyy:MM:dd hh:mm:ss")).toStdString();
    try {
        m.exif["Exif.Photo.DateTimeOriginal"] = stamp;
        m.exif["Exif.Image.DateTime"] = stamp;
        m.exif["Exif.Photo.PixelXDimension"] = uint32_t(image.width());
        m.exif["Exif.Photo.PixelYDimension"] = uint32_t(image.height());
        auto file = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(bytes.constData()),
                                              long(bytes.size()));
        file->setExifData(m.exif);
        file->setIptcData(m.iptc);
        if (!m.xmp.empty()) {
            file->setXmpPacket(m.xmp);
            file->writeXmpFromPacket(true);
        }
        if (!m.icc.empty()) {
            Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte *>(m.icc.data()), long(m.icc.size()));
            file->setIccProfile(icc, false);
        }
        file->writeMetadata();
        Exiv2::BasicIo &io = file->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf out = io.read(long(io.size()));
        QFile target(path);
        return target.open(QIODevice::WriteOnly)
            && target.write(reinterpret_cast<const char *>(out.pData_), out.size_) == out.size_;
    } catch (const std::exception &) {
        return false;
    }
}

// The 6-MP photograph of the copies: the RAW reduced to 3000 x 2000 with its EXIF.
QString sixMegapixelPhoto(const QString &folder)
{
    const QString path = folder + QStringLiteral("/photo-6mp.jpg");
    if (QFileInfo(path).isFile())
        return path;
    const QImage raw = decodedRaw();
    if (raw.isNull())
        return QString();
    Metadata m;
    m.exif = rawExif(3000, 2000);
    if (!writePicture(raw.scaled(3000, 2000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), m, 0, path))
        return QString();
    return path;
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

QString pictureName(const QString &folder, int i)
{
    return folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
}

// Runs make(i) for i in [0, count) on a few threads; false when one failed.
template <typename Make> bool onThreads(int count, Make make)
{
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    const int n = std::max(1, std::min(8, int(std::thread::hardware_concurrency())));
    std::vector<std::thread> team;
    for (int t = 0; t < n; ++t)
        team.emplace_back([&] {
            for (int i = next++; i < count && ok; i = next++)
                if (!make(i))
                    ok = false;
        });
    for (std::thread &thread : team)
        thread.join();
    return ok;
}

// Distinct 0.3-MP picture i: source i mod 5, enlarged by one of 16 factors,
// mirrored or not, cropped to 0.3 MP at its own place.
QImage distinctSmall(const std::vector<QImage> &sources, int i)
{
    const int n = int(sources.size());
    const QImage &source = sources[size_t(i % n)];
    const int k = i / n;
    const double scale = 1.0 + 0.02 * (k % 16);
    const bool mirror = (k / 16) % 2 != 0;
    const int place = k / 32;
    const QImage big = source.scaled(int(source.width() * scale + 0.5), int(source.height() * scale + 0.5),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A window of 0.3 MP with the source's proportions.
    const double shrink = std::sqrt(300000.0 / (double(source.width()) * source.height()));
    const int w = int(source.width() * shrink), h = int(source.height() * shrink);
    const int freeX = big.width() - w + 1, freeY = big.height() - h + 1;
    const int x = place % freeX, y = (place / freeX) % freeY;
    const QImage crop = big.copy(x, y, w, h);
    return mirror ? crop.mirrored(true, false) : crop;
}

bool writeDistinct(int photo, const QString &folder, int count)
{
    QDir().mkpath(folder);
    if (photo == SmallPhoto) {
        std::vector<QImage> sources;
        std::vector<Metadata> metadata;
        for (const char *name : kDistinctSources) {
            const QString path = VoxBench::sharedFile(QString::fromLatin1(name));
            if (path.isEmpty())
                return false;
            sources.push_back(QImage(path).convertToFormat(QImage::Format_RGB32));
            metadata.push_back(metadataOf(path));
            if (sources.back().isNull())
                return false;
        }
        const int n = int(sources.size());
        return onThreads(count, [&](int i) {
            return QFileInfo(pictureName(folder, i)).isFile()
                || writePicture(distinctSmall(sources, i), metadata[size_t(i % n)], i, pictureName(folder, i));
        });
    }
    const QImage raw = decodedRaw();
    if (raw.isNull() || raw.width() < 3000 || raw.height() < 2000)
        return false;
    Metadata m;
    m.exif = rawExif(3000, 2000);
    const int spanX = raw.width() - 3000 + 1, spanY = raw.height() - 2000 + 1;
    return onThreads(count, [&](int i) {
        const int x = (i % 25) * (spanX - 1) / 24, y = (i / 25 * 8) % spanY;
        return QFileInfo(pictureName(folder, i)).isFile()
            || writePicture(raw.copy(x, y, 3000, 2000), m, i, pictureName(folder, i));
    });
}

// Writes the first `count` pictures of a set into `folder`.
bool writeSet(int photo, int set, const QString &folder, int count)
{
    if (set == Distinct)
        return writeDistinct(photo, folder, count);
    const QString source = photo == SmallPhoto ? VoxBench::sharedFile(QString::fromLatin1(kSmallPhoto))
                                               : sixMegapixelPhoto(setsFolder());
    return !source.isEmpty() && linkCopies(source, folder, count);
}

// The folder of the first `count` pictures of a set, written when needed;
// empty when they cannot be made. Each row imports a folder of its own, as
// a folder import takes every picture in it.
QString pictureFolder(int photo, int set, int count)
{
    const QString folder = setsFolder() + QStringLiteral("/%1-%2-%3")
                                              .arg(photo == SmallPhoto ? "0.3MP" : "6MP")
                                              .arg(set == Copies ? "copies" : "distinct")
                                              .arg(count);
    if (QFileInfo(folder + QStringLiteral("/done")).exists())
        return folder;
    if (set == Distinct) {
        // The distinct pictures of the largest set serve the smaller ones as links.
        const QString all = setsFolder() + QStringLiteral("/%1-distinct-all").arg(photo == SmallPhoto ? "0.3MP" : "6MP");
        if (!writeDistinct(photo, all, count))
            return QString();
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            const QByteArray from = QFile::encodeName(pictureName(all, i)), to = QFile::encodeName(pictureName(folder, i));
            if (::link(from.constData(), to.constData()) != 0 && errno != EEXIST)
                return QString();
        }
    } else if (!writeSet(photo, set, folder, count)) {
        return QString();
    }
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
        const double stall = VoxBench::longestStallMsAsleep([&] {
            const qint64 now = clock.elapsed();
            if (now > kLimitMs)
                return false;
            // Counted only once the reading has ended: the counts walk every group.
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

// CPU seconds of one process's threads from /proc: the GUI (first) thread's
// and the others', as last seen.
struct ThreadTimes
{
    double gui = 0.0, others = 0.0;
    std::map<int, double> seen; // thread id -> CPU seconds

    void sample(qint64 pid)
    {
        static const double tick = double(::sysconf(_SC_CLK_TCK));
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks + QLatin1Char('/') + tid + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The fields after the command name, which may hold blanks.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 13)
                seen[tid.toInt()] = (fields[11].toDouble() + fields[12].toDouble()) / tick;
        }
        gui = others = 0.0;
        for (const auto &thread : seen)
            (thread.first == pid ? gui : others) += thread.second;
    }
};

// The figures of one child's import.
struct ChildRun
{
    bool ok = false;
    QString error;
    double seconds = 0, peak = 0, idle = 0, stall = 0, cpu = 0;
    ThreadTimes threads;
};

// The first `count` processors this program may use (all of them for 0).
cpu_set_t processors(int count)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ::sched_getaffinity(0, sizeof all, &all);
    if (count <= 0)
        return all;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &some);
            ++taken;
        }
    return some;
}

// Reads every file of the folder once, so that each child meets a warm page cache.
void warm(const QString &folder)
{
    std::vector<char> buffer(size_t(1) << 20);
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            while (file.read(buffer.data(), qint64(buffer.size())) > 0) {
            }
    }
}

ChildRun runImport(const QString &program, const QString &folder, bool asFolder, int threads, int count)
{
    ChildRun run;
    warm(folder);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child keeps the processors of the thread that starts it.
    cpu_set_t before;
    ::sched_getaffinity(0, sizeof before, &before);
    const cpu_set_t chosen = processors(threads);
    ::sched_setaffinity(0, sizeof chosen, &chosen);
    child.start(program,
                {QString::fromLatin1(kChildFlag), folder, asFolder ? QStringLiteral("folder") : QStringLiteral("list")});
    ::sched_setaffinity(0, sizeof before, &before);
    if (!child.waitForStarted(-1)) {
        run.error = QStringLiteral("%1 did not start").arg(program);
        return run;
    }
    const qint64 pid = child.processId();
    while (!child.waitForFinished(50))
        run.threads.sample(pid);
    const QList<QByteArray> line = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (line.size() != 8 || line[0] != "result") {
        run.error = QStringLiteral("the import's process gave no figures");
        return run;
    }
    if (line[1] != "1" || line[6].toInt() != count) {
        run.error = QStringLiteral("not finished: %1 of %2 pictures grouped after %3 s")
                        .arg(QString::fromLatin1(line[6]))
                        .arg(count)
                        .arg(QString::fromLatin1(line[2]));
        return run;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        run.error = child.exitStatus() == QProcess::NormalExit
            ? QStringLiteral("the import's process ended with exit code %1 after its figures").arg(child.exitCode())
            : QStringLiteral("the import's process crashed after its figures");
        return run;
    }
    run.ok = true;
    run.seconds = line[2].toDouble();
    run.peak = line[3].toDouble();
    run.idle = line[4].toDouble();
    run.stall = line[5].toDouble();
    run.cpu = line[7].toDouble();
    return run;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').front().toDouble() : 0.0;
}

void report(benchmark::State &state, const ChildRun &run, int count, const std::string &prefix)
{
    state.counters[prefix + "s"] = run.seconds;
    state.counters[prefix + "cpu_ms_pp"] = run.cpu * 1000.0 / count;
    state.counters[prefix + "read_cpu_ms_pp"] = run.threads.others * 1000.0 / count;
    state.counters[prefix + "gui_cpu_s"] = run.threads.gui;
    state.counters[prefix + "peak_MB"] = run.peak;
    state.counters[prefix + "KB_pp"] = (run.peak - run.idle) * 1024.0 / count;
    state.counters[prefix + "stall_ms"] = run.stall;
}

void importMany(benchmark::State &state, bool asFolder)
{
    const int photo = int(state.range(0));
    const int set = int(state.range(1));
    const int count = int(state.range(2));
    const int threads = int(state.range(3));
    const QString folder = pictureFolder(photo, set, count);
    if (VoxBench::missingFixture(state, folder,
                                 photo == SmallPhoto ? QStringLiteral("arches and graf-leuven photographs")
                                                     : QString::fromLatin1(kRawPhoto)))
        return;
    const cpu_set_t chosen = processors(threads);
    const int used = CPU_COUNT(&chosen);
    state.SetLabel(QStringLiteral("%1 %2, %3, %4 threads")
                       .arg(photo == SmallPhoto ? "0.3 MP" : "6 MP", set == Copies ? "copies" : "distinct",
                            asFolder ? "folder" : "handed over")
                       .arg(used)
                       .toStdString());
    const QString peer = QString::fromLocal8Bit(qgetenv("VOX_BENCH_PEER"));
    for (auto _ : state) {
        state.counters["load"] = loadAverage();
        const ChildRun own = runImport(QCoreApplication::applicationFilePath(), folder, asFolder, threads, count);
        if (!own.ok) {
            state.SkipWithError(qPrintable(own.error));
            return;
        }
        state.SetIterationTime(own.seconds);
        report(state, own, count, "");
        if (!peer.isEmpty()) {
            const ChildRun theirs = runImport(peer, folder, asFolder, threads, count);
            if (!theirs.ok) {
                state.SkipWithError(qPrintable(QStringLiteral("peer: ") + theirs.error));
                return;
            }
            report(state, theirs, count, "main_");
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_ImportManyHandedOver(benchmark::State &state) { importMany(state, false); }
void BM_ImportManyFolder(benchmark::State &state) { importMany(state, true); }

// Photograph, set, pictures, threads (0: every processor of this program).
void handedOverSizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"photo", "set", "pictures", "threads"});
    for (int set : {Copies, Distinct})
        for (int pictures : {1000, 4000, 16000, 64000})
            b->Args({SmallPhoto, set, pictures, 0});
    for (int set : {Copies, Distinct})
        b->Args({SixMegapixels, set, 1000, 0});
    // Six readers, and the CPU time a picture from one to fifteen threads.
    b->Args({SmallPhoto, Copies, 16000, 6});
    b->Args({SmallPhoto, Distinct, 16000, 6});
    b->Args({SixMegapixels, Distinct, 1000, 6});
    for (int threads : {1, 2, 4, 8, 15})
        b->Args({SmallPhoto, Distinct, 4000, threads});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

void folderSizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"photo", "set", "pictures", "threads"});
    b->Args({SmallPhoto, Copies, 16000, 0});
    b->Args({SmallPhoto, Distinct, 16000, 0});
    b->Args({SmallPhoto, Distinct, 64000, 0});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

} // namespace

BENCHMARK(BM_ImportManyHandedOver)->Apply(handedOverSizes);
BENCHMARK(BM_ImportManyFolder)->Apply(folderSizes);

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0) {
        VoxBench::start(argv);
        const int rc = runChild(argc, argv, QString::fromLocal8Bit(argv[2]), std::strcmp(argv[3], "folder") == 0);
        VoxBench::finish();
        return rc;
    }
    VoxBench::start(argv);
    // Once, before any thread writes pictures with Exiv2.
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    QCoreApplication app(argc, argv);
    if (argc == 6 && std::strcmp(argv[1], kWriteFlag) == 0) {
        kernelInit(QStringLiteral("bench_import_many"));
        const bool written = writeSet(std::atoi(argv[4]) == 0 ? SmallPhoto : SixMegapixels,
                                      std::atoi(argv[5]) == 0 ? Copies : Distinct, QString::fromLocal8Bit(argv[3]),
                                      std::atoi(argv[2]));
        kernelExit();
        VoxBench::finish();
        return written ? 0 : 1;
    }
    return VoxBench::run(argc, argv);
}
