// Whole final renders of small synthetic definitions: planar output, known
// cameras, pictures written by the test. Tests about the picture outputs
// turn the panorama output off.
#include "VistamerKernel/pieces/RenderReach.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZImage/picturecache/ImageCacheItem.h"
#include "ZTools/ZException.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"
#include "common/FileSizeLimit.h"
#include "common/ImageDefFactory.h"
#include "common/PictureCacheCounts.h"
#include "common/ToolRun.h"
#include "RenderScene.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cmath>
#include <new>
#include <thread>

namespace {

// tiffinfo's view of a file: per page its name, width and height.
struct Page
{
    QString name;
    int width = 0, height = 0;
};
QVector<Page> tiffPages(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("tiffinfo"), {path});
    p.waitForFinished(60000);
    const QString text = QString::fromLocal8Bit(p.readAllStandardOutput());
    QVector<Page> pages;
    for (const QString &block : text.split(QStringLiteral("=== TIFF directory"), Qt::SkipEmptyParts)) {
        Page page;
        const auto size = QRegularExpression(QStringLiteral("Image Width: (\\d+) Image Length: (\\d+)")).match(block);
        if (!size.hasMatch())
            continue;
        page.width = size.captured(1).toInt();
        page.height = size.captured(2).toInt();
        page.name = QRegularExpression(QStringLiteral("PageName: (.*)")).match(block).captured(1).trimmed();
        pages.append(page);
    }
    return pages;
}
bool haveTiffinfo() { return !QStandardPaths::findExecutable(QStringLiteral("tiffinfo")).isEmpty(); }

// Waits for a condition another thread brings about, with a generous bound.
template <class F> bool eventually(F condition)
{
    for (int i = 0; i < 30000 && !condition(); ++i)
        QThread::msleep(10);
    return condition();
}

} // namespace

using VoxTest::Scene;

TEST(RenderFinalDriver, PictureOutputsAreSeparateFilesOfTheirPatches)
{
    Scene s;
    s.def.render_outputPictures = true;
    s.def.render_outputPanorama = false;
    RenderFinalZic r(false);
    QSignalSpy open(&r, SIGNAL(ProgressOpen(QString, QString)));
    QSignalSpy close(&r, SIGNAL(ProgressClose()));
    QSignalSpy steps(&r, SIGNAL(ProgressStep()));
    ASSERT_EQ(r.Render(&s.def, nullptr), 0) << r.lastErrorText().toStdString();
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open[0][0].toString(), QStringLiteral("100 "));
    EXPECT_EQ(open[0][1].toString(), s.def.render_filename);
    EXPECT_EQ(s.def.render_filename, QDir(s.out()).filePath(QStringLiteral("pano.tif")));
    EXPECT_EQ(close.count(), 1);
    EXPECT_EQ(steps.count(), 3);
    EXPECT_TRUE(r.patches.isEmpty());
    EXPECT_TRUE(r.layerPatches.isEmpty());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(QFileInfo::exists(s.pictureFile(i))) << s.pictureFile(i).toStdString();
        if (!haveTiffinfo())
            continue;
        // One piece each: the file is the picture's own patch, not the output.
        const QVector<Page> pages = tiffPages(s.pictureFile(i));
        ASSERT_EQ(pages.size(), 1);
        EXPECT_LT(pages[0].width, s.def.nCols);
        EXPECT_GE(pages[0].width, 40);
    }
}

TEST(RenderFinalDriver, LayeredPicturePagesStartWithTheFullOutput)
{
    if (!haveTiffinfo())
        VOX_MISSING_TOOL("tiffinfo (libtiff-tools) is not installed");
    struct Case
    {
        bool panorama;
        int compression;
        QStringList names;
    };
    // Without a panorama page the first picture page covers the whole output;
    // with one and compression 1 a placeholder comes first. The fourth
    // picture looks away from the output: a 1 x 1 page after the others.
    const Case cases[] = {
        {false, 2, {"p0", "p1", "p2", "p3"}},
        {true, 1, {RenderFinalZic::kPlaceholderPage, "p0", "p1", "p2", "p3"}},
    };
    for (const Case &c : cases) {
        Scene s;
        VoxTest::ImageDefValues away;
        away.path = s.dir.filePath(QStringLiteral("p3.png"));
        away.width = 40;
        away.height = 30;
        s.def.images.append(VoxTest::makeImageDef(away));
        s.def.cameras.append(VoxTest::makeCamera(40, 30, 20 * M_PI / 180, M_PI / 2, 0, 0));
        s.def.colorTrfs.append(ColorTrf());
        s.def.layers[0].images.append(BlendedLayerImage(3, 1, 1, 0));
        s.def.render_outputPictures = true;
        s.def.render_outputPanorama = c.panorama;
        s.def.render_embedAll = true;
        s.def.render_fileCompression = c.compression;
        RenderFinalZic r(false);
        ASSERT_EQ(r.Render(&s.def, nullptr), 0) << r.lastErrorText().toStdString();
        const QVector<Page> pages = tiffPages(s.def.render_filename);
        QStringList names;
        for (const Page &p : pages)
            names << p.name;
        // The blending stage's pages, when it writes any, come after these.
        ASSERT_GE(pages.size(), c.names.size());
        EXPECT_EQ(names.mid(0, c.names.size()), c.names);
        EXPECT_EQ(pages[0].width, s.def.nCols);
        EXPECT_EQ(pages[0].height, s.def.nRows);
        const int dot = c.names.size() - 1;
        EXPECT_LT(pages[dot - 1].width, s.def.nCols); // a picture's own patch
        EXPECT_EQ(pages[dot].width, 1);
        EXPECT_EQ(pages[dot].height, 1);
    }
}

TEST(RenderFinalDriver, PagesLeftQueuedByAnEarlyEndAreDroppedNotWrittenLater)
{
    // Panorama and pictures in one file, compression 2: the picture pages
    // wait for the panorama page, which an abort never reaches.
    Scene s;
    s.def.render_outputPictures = true;
    s.def.render_embedAll = true;
    s.def.render_fileCompression = 2;
    RenderFinalZic r(false);
    QObject::connect(
        &r, &RenderFinalZic::ProgressStep, &r, [&] { r.Abort(); }, Qt::DirectConnection);
    EXPECT_EQ(r.Render(&s.def, nullptr), 1);
    EXPECT_EQ(r.writer.QueuedCount(), 0);
    EXPECT_EQ(r.layeredFile, nullptr);
    EXPECT_FALSE(QFileInfo::exists(s.def.render_filename)); // no page reached it

    // The next render's writer has nothing of the closed file to write.
    QObject::disconnect(&r, &RenderFinalZic::ProgressStep, &r, nullptr);
    Scene next;
    next.def.render_outputPictures = true;
    next.def.render_outputPanorama = false;
    ASSERT_EQ(r.Render(&next.def, nullptr), 0) << r.lastErrorText().toStdString();
    EXPECT_EQ(QDir(next.out()).entryList(QDir::Files).size(), 3);
}

TEST(RenderFinalDriver, FailuresReportWhatEmitAndCatcherAndLeaveNothingBehind)
{
    struct Case
    {
        const char *name;
        std::function<void()> thrower; // null: the second picture's file is missing
        QString what, emitter;
    };
    const Case cases[] = {
        {"missing picture", nullptr, QString(), QStringLiteral("ImageDef::Lock")},
        {"ZException", [] { throw ZException(QStringLiteral("Boom"), QStringLiteral("Stage::x")); },
         QStringLiteral("Boom"), QStringLiteral("Stage::x")},
        {"bad_alloc", [] { throw std::bad_alloc(); }, QStringLiteral("std::bad_alloc"),
         QStringLiteral("RenderFinalZic::Render")},
    };
    for (const Case &c : cases) {
        Scene fresh;
        RenderFinalZic r(false);
        QSignalSpy close(&r, SIGNAL(ProgressClose()));
        QSignalSpy pausable(&r, SIGNAL(CanBePausedAborted(bool)));
        int seen = 0;
        if (c.thrower) {
            // Thrown from inside the picture loop after the first picture.
            QObject::connect(
                &r, &RenderFinalZic::ProgressStep, &r,
                [&] {
                    if (++seen == 1)
                        c.thrower();
                },
                Qt::DirectConnection);
        } else {
            QFile::remove(fresh.dir.filePath(QStringLiteral("p1.png")));
        }
        const QString expectedWhat = c.thrower
            ? c.what
            : QStringLiteral("File \"%1\" is not found").arg(fresh.dir.filePath(QStringLiteral("p1.png")));
        EXPECT_EQ(r.Render(&fresh.def, nullptr), 2) << c.name;
        EXPECT_EQ(r.lastErrorText(),
                  QStringLiteral("What : %1\nEmit   : %2\nCatched :RenderFinalZic::RenderDoubleWrap")
                      .arg(expectedWhat, c.emitter))
            << c.name;
        EXPECT_EQ(close.count(), 2) << c.name; // from the handler and from the end
        ASSERT_EQ(pausable.count(), 2) << c.name;
        EXPECT_TRUE(pausable[0][0].toBool());
        EXPECT_FALSE(pausable[1][0].toBool());
        EXPECT_TRUE(r.patches.isEmpty()) << c.name;
        EXPECT_TRUE(r.patchLayerPatches.isEmpty()) << c.name;
        EXPECT_EQ(r.layeredFile, nullptr);
        // The object renders again, from a clean state.
        QObject::disconnect(&r, &RenderFinalZic::ProgressStep, &r, nullptr);
        Scene again;
        EXPECT_EQ(r.Render(&again.def, nullptr), 0) << c.name;
    }
}

TEST(RenderFinalDriver, AbortAfterThePictureBeingWarpedEndsTheLoop)
{
    Scene s(10);
    s.def.render_outputPictures = true;
    RenderFinalZic r(false);
    r.Abort(); // before Render: no effect
    int steps = 0;
    // Picture 3 is warped after the second step; the abort lands meanwhile.
    QObject::connect(
        &r, &RenderFinalZic::ProgressStep, &r,
        [&] {
            if (++steps == 2)
                r.Abort();
        },
        Qt::DirectConnection);
    QSignalSpy close(&r, SIGNAL(ProgressClose()));
    EXPECT_EQ(r.Render(&s.def, nullptr), 1);
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(close.count(), 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(QFileInfo::exists(s.pictureFile(i)), i < 3) << i;
    EXPECT_TRUE(r.patches.isEmpty());
}

// Pictures are read a few ahead of the warping on threads of their own: the
// render's outcome is that of one read at a time, and every lock a read
// took is given back, also when a read fails or the render is aborted.
TEST(RenderFinalDriver, PicturesReadAheadGiveBackEveryLock)
{
    const int threads = ZTools::threadCount(), cores = ZTools::coreCount();
    ZTools::setThreadCounts(4, 4);
    struct Case
    {
        const char *name;
        bool missing; // picture 5's file is removed
        int abortAtStep;
        int result;
    };
    const Case cases[] = {
        {"whole render", false, 0, 0},
        {"missing picture", true, 0, 2},
        {"aborted", false, 2, 1},
    };
    for (const Case &c : cases) {
        Scene s(10);
        s.def.render_outputPictures = true;
        const QString missing = s.dir.filePath(QStringLiteral("p5.png"));
        if (c.missing)
            QFile::remove(missing);
        RenderFinalZic r(false);
        // Steps are also announced from the blend's threads.
        std::atomic<int> steps{0};
        QObject::connect(
            &r, &RenderFinalZic::ProgressStep, &r,
            [&] {
                if (++steps == c.abortAtStep)
                    r.Abort();
            },
            Qt::DirectConnection);
        EXPECT_EQ(r.Render(&s.def, nullptr), c.result) << c.name;
        if (c.missing) {
            EXPECT_TRUE(r.lastErrorText().startsWith(
                QStringLiteral("What : File \"%1\" is not found\nEmit   : ImageDef::Lock").arg(missing)))
                << qPrintable(r.lastErrorText());
        }
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(QFileInfo::exists(s.pictureFile(i)), c.abortAtStep ? i <= c.abortAtStep : !c.missing || i < 5)
                << c.name << " " << i;
        // No picture of the scene is still held.
        ImageCache *cache = ImageCache::instance();
        QMutexLocker lock(&cache->mutex);
        int seen = 0;
        for (ImageCacheEntry *entry : qAsConst(cache->entries)) {
            ImageDef *picture = entry->Picture();
            if (!picture || !picture->GetPath().startsWith(s.dir.path()))
                continue;
            QMutexLocker entryLock(&entry->mutex);
            for (const ImageCacheItem *item : entry->items) {
                EXPECT_EQ(item->useCount, 0) << c.name << " " << qPrintable(picture->GetPath());
                ++seen;
            }
        }
        EXPECT_GT(seen, 0) << c.name;
    }
    ZTools::setThreadCounts(threads, cores);
}

// The render reads each picture once: with its unlock the picture's bitmaps
// leave the picture cache, so that none is resident during the seams and the
// blend, except one that someone else still holds, which stays valid.
TEST(RenderFinalDriver, WarpedPicturesLeaveThePictureCacheUnlessHeldElsewhere)
{
    Scene s(3, 120, 90);
    const std::vector<QString> paths{s.def.images[0]->GetPath(), s.def.images[1]->GetPath(),
                                     s.def.images[2]->GetPath()};
    const auto loaded = [&] { return VoxTest::loadedBitmaps(paths); };
    ImageDef *held = s.def.images[1].data();
    ZImage *kept = held->Lock(held->GetWidth(), held->GetHeight(), true);
    ASSERT_TRUE(kept);
    QImage before, after;
    kept->ToQImage(before);

    // The panorama rendered into memory, its lines without filler bytes.
    const auto render = [&](std::vector<int> *atBlending) {
        RenderFinalZic r(false);
        QObject::connect(
            &r, qOverload<int, int, QString>(&RenderFinalZic::ProgressNextStage), &r,
            [&](int, int, const QString &text) {
                if (atBlending && text == QLatin1String("Blending") && atBlending->empty())
                    *atBlending = loaded();
            },
            Qt::DirectConnection);
        ZImageCached target;
        EXPECT_EQ(r.Render(&s.def, &target), 0) << qPrintable(r.lastErrorText());
        std::vector<uint8_t> pixels;
        const size_t row = size_t(target.width()) * target.bytesPerPixel();
        for (int y = 0; y < target.height(); ++y) {
            ZImageCachedLineLock line(target, y);
            pixels.insert(pixels.end(), line.data(), line.data() + row);
        }
        return pixels;
    };
    std::vector<int> atBlending;
    const std::vector<uint8_t> first = render(&atBlending);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(atBlending, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(loaded(), (std::vector<int>{0, 1, 0}));
    kept->ToQImage(after);
    EXPECT_TRUE(after == before);
    held->Unlock(held->GetWidth(), held->GetHeight(), true);

    // A second render reads them again and gives the same panorama.
    EXPECT_TRUE(render(nullptr) == first);
    EXPECT_EQ(loaded(), (std::vector<int>{0, 0, 0}));
}

TEST(RenderFinalDriver, PauseAndAbortFromAnotherThread)
{
    for (const bool abort : {false, true}) {
        Scene s;
        s.def.render_outputPictures = true;
        s.def.render_outputPanorama = false;
        RenderFinalZic r(false);
        std::atomic<int> steps{0};
        QObject::connect(
            &r, &RenderFinalZic::ProgressStep, &r, [&] { ++steps; }, Qt::DirectConnection);
        // Names taken before the render thread works on the definition.
        const QString first = s.pictureFile(0), second = s.pictureFile(1);
        r.Pause(true);
        r.Pause(true); // a second pause neither relocks nor blocks
        std::atomic<int> result{-1};
        std::thread render([&] { result = r.Render(&s.def, nullptr); });
        // The first picture's output is written by the writer thread while the
        // render waits at its first check point.
        EXPECT_TRUE(eventually([&] { return QFileInfo::exists(first); }));
        EXPECT_EQ(steps.load(), 0);
        EXPECT_EQ(result.load(), -1);
        if (abort)
            r.Abort();
        r.Pause(false);
        r.Pause(false);
        render.join();
        EXPECT_EQ(result.load(), abort ? 1 : 0);
        EXPECT_EQ(steps.load(), abort ? 0 : 3);
        EXPECT_EQ(QFileInfo::exists(second), !abort);
    }
}

TEST(RenderFinalDriver, AFailingDiskFailsTheRenderWithoutPartialFiles)
{
    Scene s(3, 200, 150); // 120 kB per uncompressed picture output
    s.def.render_outputPictures = true;
    s.def.render_outputPanorama = false;
    s.def.render_fileCompression = 1;
    RenderFinalZic r(false);
    int result = -1;
    {
        VoxTest::FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.ok());
        result = r.Render(&s.def, nullptr);
    }
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(r.lastErrorText().startsWith(QLatin1String("What : "))) << r.lastErrorText().toStdString();
    EXPECT_TRUE(r.lastErrorText().contains(s.pictureFile(0))) << r.lastErrorText().toStdString();
    EXPECT_TRUE(r.lastErrorText().endsWith(QLatin1String("Catched :RenderFinalZic::RenderDoubleWrap")));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(QFileInfo::exists(s.pictureFile(i))) << i;
}

// What the user reads of a failed render (the error signal the windows show)
// names the render's file, what failed and why, in the failure's own words:
// none of the report the log keeps (its location, the catcher's name).
TEST(RenderFinalDriver, AFailedRenderIsToldInPlainWords)
{
    struct Case
    {
        const char *name;
        std::function<void(Scene &)> spoil;
        QString reason; // after "The render of <file> failed: "
    };
    const Case cases[] = {
        {"full disk", [](Scene &s) { s.def.render_outputPictures = true; }, QString()},
        {"folder that cannot be made",
         [](Scene &s) { s.def.render_folderTpl = QStringLiteral("/proc/self/no/such/folder"); },
         QStringLiteral("Can't create folder: \"/proc/self/no/such/folder\": /proc/self/no: No such file or "
                        "directory.")},

        {"folder taking no file", [](Scene &s) { s.def.render_folderTpl = QStringLiteral("/proc/self/fd"); },
         QStringLiteral("The destination folder \"/proc/self/fd\" cannot be written to.")},
    };
    for (const Case &c : cases) {
        Scene s(3, 200, 150);
        s.def.render_fileCompression = 1;
        c.spoil(s);
        RenderFinalZic r(false);
        QSignalSpy errors(&r.connector, &ZMessageConnector::errorMessage);
        int result = -1;
        {
            std::unique_ptr<VoxTest::FileSizeLimit> full;
            if (c.reason.isEmpty())
                full = std::make_unique<VoxTest::FileSizeLimit>(64 * 1024);
            result = r.Render(&s.def, nullptr);
        }
        EXPECT_EQ(result, 2) << c.name;
        ASSERT_EQ(errors.count(), 1) << c.name;
        const QString shown = errors[0][0].toString();
        const QString head = QStringLiteral("The render of %1 failed: ").arg(s.def.render_filename);
        EXPECT_TRUE(shown.startsWith(head)) << c.name << ": " << shown.toStdString();
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(shown.mid(head.size()).toStdString(), c.reason.toStdString()) << c.name;
        }
        for (const char *internal : {"What :", "Emit", "Catched", "File: \"", "Line:"})
            EXPECT_FALSE(shown.contains(QLatin1String(internal))) << c.name << ": " << shown.toStdString();
        // The log keeps the whole report.
        EXPECT_TRUE(r.lastErrorText().startsWith(QLatin1String("What : "))) << c.name;
    }
}

// A render whose folder cannot be made says which folder on the way failed
// and the system's reason, after the message of its own.
TEST(RenderFinalDriver, AFolderThatCannotBeMadeIsToldWithTheSystemsReason)
{
    const QString longName(5000, QLatin1Char('n'));
    const struct
    {
        const char *name;
        QString folder, failed, why; // below the scene's folder
        bool fileInTheWay;
    } cases[] = {
        {"a file in its place", QStringLiteral("taken/out"), QStringLiteral("taken"), QStringLiteral("Not a directory"), true},
        {"a file of its name", QStringLiteral("taken"), QStringLiteral("taken"), QStringLiteral("Not a directory"), true},
        {"a name too long", QStringLiteral("out/") + longName, QStringLiteral("out/") + longName,
         QStringLiteral("File name too long"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(3, 200, 150);
        if (c.fileInTheWay) {
            QFile file(s.dir.filePath(QStringLiteral("taken")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        s.def.render_folderTpl = s.dir.filePath(c.folder);
        RenderFinalZic r(false);
        QSignalSpy errors(&r.connector, &ZMessageConnector::errorMessage);
        EXPECT_EQ(r.Render(&s.def, nullptr), 2);
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors[0][0].toString().toStdString(),
                  QStringLiteral("The render of %1 failed: Can't create folder: \"%2\": %3: %4.")
                      .arg(s.def.render_filename, s.dir.filePath(c.folder), s.dir.filePath(c.failed), c.why)
                      .toStdString());
    }
}

TEST(RenderFinalDriver, ATargetRenderWritesNothingAndSkipsTheDiskCheck)
{
    for (const bool target : {true, false}) {
        Scene s;
        s.def.render_outputPictures = true;
        s.def.render_folderTpl = QStringLiteral("/proc/self/no/such/folder");
        RenderFinalZic r(false);
        ZImageCached image;
        const int result = r.Render(&s.def, target ? &image : nullptr);
        if (target) {
            EXPECT_EQ(result, 0) << r.lastErrorText().toStdString();
        } else {
            EXPECT_EQ(result, 2);
            EXPECT_TRUE(r.lastErrorText().startsWith(
                QLatin1String("What : Can't create folder: \"/proc/self/no/such/folder\"\n")))
                << r.lastErrorText().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(s.pictureFile(0)));
    }
}

TEST(RenderFinalDriver, ADestinationThatCannotTakeTheOutputFailsBeforeAnyPictureIsRead)
{
    struct Case
    {
        const char *name;
        std::function<void(Scene &)> spoil;
        QString what; // the start of the reason
    };
    const Case cases[] = {
        // The process's descriptor folder takes no file, also for root; its
        // volume reports no room, which must not be the reason given.
        {"folder taking no file", [](Scene &s) { s.def.render_folderTpl = QStringLiteral("/proc/self/fd"); },
         QStringLiteral("The destination folder \"/proc/self/fd\" cannot be written to.\n")},
        {"folder under the output name", [](Scene &s) { QDir().mkpath(s.out() + QStringLiteral("/pano.tif")); },
         QStringLiteral("The output \"%1/pano.tif\" would replace something that is not an earlier output.\n")},
        {"unknown type", [](Scene &s) { s.def.render_fileType = QStringLiteral("../x"); },
         QStringLiteral("The output type \"../x\" is not one the render can write.\n")},
    };
    for (const Case &c : cases) {
        Scene s;
        c.spoil(s);
        RenderFinalZic r(false);
        QSignalSpy steps(&r, SIGNAL(ProgressStep()));
        QSignalSpy pausable(&r, SIGNAL(CanBePausedAborted(bool)));
        EXPECT_EQ(r.Render(&s.def, nullptr), 2) << c.name;
        EXPECT_TRUE(r.lastErrorText().startsWith(QStringLiteral("What : ") + c.what.arg(s.out())))
            << c.name << ": " << r.lastErrorText().toStdString();
        EXPECT_EQ(steps.count(), 0) << c.name; // no picture was read
        ASSERT_EQ(pausable.count(), 1) << c.name;
        EXPECT_FALSE(pausable[0][0].toBool());
        // Nothing but what the case made is in the output folder.
        const QStringList left = QDir(s.out()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.isEmpty() || left == QStringList(QStringLiteral("pano.tif"))) << c.name;
    }
}

TEST(RenderFinalDriver, ARenderThatWritesNoFileFails)
{
    struct Case
    {
        const char *name;
        std::function<void(PanoDef &)> empty;
    };
    const Case cases[] = {
        {"no layer", [](PanoDef &d) { d.layers.clear(); }},
        {"layers without pictures", [](PanoDef &d) { d.layers[0].images.clear(); }},
        {"no output kind", [](PanoDef &d) { d.render_outputPanorama = false; }},
    };
    for (const Case &c : cases) {
        Scene s;
        c.empty(s.def);
        RenderFinalZic r(false);
        EXPECT_EQ(r.Render(&s.def, nullptr), 2) << c.name;
        EXPECT_TRUE(r.lastErrorText().startsWith(QStringLiteral("What : The render wrote no file")))
            << c.name << ": " << r.lastErrorText().toStdString();
        EXPECT_TRUE(r.lastErrorText().contains(QStringLiteral("File: \"RenderFinalZic\" Line: 122"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(s.def.GetRenderFilename(false))) << c.name;
    }
    // Into a target image the panorama is the output.
    Scene s;
    s.def.layers[0].images.clear();
    RenderFinalZic r(false);
    ZImageCached image;
    EXPECT_EQ(r.Render(&s.def, &image), 0) << r.lastErrorText().toStdString();
}

TEST(RenderFinalDriver, SmartSeamsRunAReducedFirstPassWhoseMasksLastUntilAnotherMode)
{
    Scene s;
    s.def.render_cut_mode = 1;
    RenderFinalZic r(false);
    QSignalSpy open(&r, SIGNAL(ProgressOpen(QString, QString)));
    QSignalSpy stages(&r, SIGNAL(ProgressNextStage(int, int, QString)));
    ASSERT_EQ(r.Render(&s.def, nullptr), 0) << r.lastErrorText().toStdString();
    EXPECT_EQ(open[0][0].toString(), QStringLiteral("100 100 100 50 100 20 "));
    // First pass: warping, graph cut; main pass: warping, first-pass masks,
    // blending, writing.
    EXPECT_EQ(stages.count(), 6);
    EXPECT_EQ(r.firstPassMasks.size(), 3);
    // The caller's definition keeps its own settings; the main pass ran at full size.
    EXPECT_EQ(s.def.render_cut_mode, 1);
    EXPECT_EQ(r.pano.panoWidth, s.def.nCols);
    EXPECT_EQ(r.pano.render_cut_mode, 0);

    ASSERT_EQ(r.Render(&s.def, nullptr, nullptr), 0); // no second definition: masks reused
    EXPECT_EQ(r.firstPassMasks.size(), 3);
    EXPECT_EQ(stages.count(), 10);
    s.def.render_cut_mode = 2;
    ASSERT_EQ(r.Render(&s.def, nullptr), 0);
    EXPECT_TRUE(r.firstPassMasks.isEmpty());

    // An abort in the first pass ends the render there: no main pass, no masks.
    s.def.render_cut_mode = 1;
    QObject::connect(
        &r, &RenderFinalZic::ProgressStep, &r, [&] { r.Abort(); }, Qt::DirectConnection);
    const int before = stages.count();
    EXPECT_EQ(r.Render(&s.def, nullptr), 1);
    EXPECT_EQ(stages.count(), before + 1);
    EXPECT_TRUE(r.firstPassMasks.isEmpty());
}

TEST(RenderFinalDriver, ProfilingReportsTimingsAndStatisticsOnlyWhenOn)
{
    for (const bool profile : {false, true}) {
        Scene s;
        RenderFinalZic r(profile);
        QStringList logs;
        QObject::connect(
            &r.connector, &ZMessageConnector::logMessage, &r,
            [&](const QString &text, const QVariant &) { logs << text; }, Qt::DirectConnection);
        s.def.benchRenderTotal = -1;
        ASSERT_EQ(r.Render(&s.def, nullptr), 0);
        EXPECT_EQ(logs.first(), QStringLiteral("RenderFinalZic start\n"));
        EXPECT_TRUE(logs.contains(QStringLiteral("  Output size = %1 x %2\n").arg(s.def.nCols).arg(s.def.nRows)));
        const bool timed = std::any_of(logs.begin(), logs.end(),
                                       [](const QString &l) { return l.startsWith(QLatin1String("  TOTAL    ")); });
        EXPECT_EQ(timed, profile);
        EXPECT_EQ(s.def.benchRenderTotal >= 0, profile);
        EXPECT_EQ(logs.filter(QStringLiteral("  BlocRead          : ")).size(), profile ? 1 : 0);
    }
}

namespace {

// The stage chain up to the picture loop, without the driver's clean-up, so
// that the patch lists can be looked at; the caller releases them.
struct DirectRender
{
    RenderFinalZic r{false};
    int result = -1;
    explicit DirectRender(PanoDef &def)
    {
        r.pano.CopyFrom(def);
        r.pano.panoWidth = def.nCols;
        r.pano.panoHeight = def.nRows;
        result = r.RenderFinal();
    }
    ~DirectRender()
    {
        for (QVector<RenderPatch *> *list : {&r.patches, &r.patchLayerPatches})
            for (RenderPatch *p : *list) {
                p->Release();
                delete p;
            }
    }
};

} // namespace

TEST(RenderFinalPictures, PatchesAreNumberedAndFiledByLayer)
{
    struct Case
    {
        int cutMode, outputLayers;
        bool diamond;
        int inLayer0; // patches in the first layer's list
        bool weights, masks, scaled;
    };
    const Case cases[] = {
        {0, 0, false, 0, false, false, false}, // no layer lists, no reduced copies
        {2, 0, false, 2, true, true, false},   // the seam stage gives them masks
        {0, 1, true, 2, false, true, false},
        {1, 0, false, 2, false, true, true},
    };
    for (const Case &c : cases) {
        Scene s;
        s.def.render_cut_mode = c.cutMode;
        s.def.render_outputLayers = c.outputLayers;
        s.def.render_alpha_diamond = c.diamond;
        s.def.layers.resize(2);
        s.def.layers[0].images = {BlendedLayerImage(0, 1, 1, 0), BlendedLayerImage(1, 1, 1, 0)};
        s.def.layers[1].name = QStringLiteral("PaTcH");
        s.def.layers[1].images = {BlendedLayerImage(2, 1, 1, 0)};
        DirectRender d(s.def);
        ASSERT_EQ(d.result, 0) << d.r.lastErrorText().toStdString();
        ASSERT_EQ(d.r.patches.size(), 2);
        ASSERT_EQ(d.r.patchLayerPatches.size(), 1); // the patch layer, whatever its letter case
        ASSERT_EQ(d.r.layerPatches.size(), 2);
        EXPECT_EQ(d.r.layerPatches[0].size(), c.inLayer0) << c.cutMode;
        EXPECT_TRUE(d.r.layerPatches[1].isEmpty());
        for (int k = 0; k < 2; ++k) {
            const RenderPatch *p = d.r.patches[k];
            EXPECT_EQ(p->number, k + 1);
            EXPECT_EQ(p->picture, k);
            EXPECT_FLOAT_EQ(p->resolution, d.r.pictureLayers[k].resolution);
            EXPECT_EQ(p->x, d.r.pictureLayers[k].x);
            EXPECT_EQ(p->image->width(), d.r.pictureLayers[k].width);
            EXPECT_EQ(p->weights != nullptr, c.weights) << c.cutMode;
            EXPECT_EQ(p->mask != nullptr, c.masks) << c.cutMode;
        }
        EXPECT_EQ(d.r.patchLayerPatches[0]->number, 3);
        EXPECT_EQ(d.r.pictureLayer, QVector<int32_t>({0, 0, 1}));
    }
}

TEST(RenderFinalPictures, APictureAcrossTheSeamOfA360OutputIsOneMergedPatch)
{
    Scene s(1);
    s.def.SetProjection(0);
    s.def.x_nMin = s.def.y_nMin = 0.0;
    s.def.x_nMax = s.def.y_nMax = 1.0;
    s.def.nCols = 720;
    s.def.nRows = 360;
    s.def.cameras[0] = VoxTest::makeCamera(40, 30, 20 * M_PI / 180, M_PI, 0, 0);
    ASSERT_TRUE(s.def.IsFullHorizontal());
    DirectRender d(s.def);
    ASSERT_EQ(d.result, 0) << d.r.lastErrorText().toStdString();
    ASSERT_EQ(d.r.patches.size(), 1);
    const RenderPatch *p = d.r.patches[0];
    // The picture's few dozen columns, straddling column 720 (= column 0),
    // not a box from column 0 to the right edge.
    EXPECT_LT(p->x, 720);
    EXPECT_GT(p->x + p->image->width(), 720);
    EXPECT_LT(p->image->width(), 100);
    EXPECT_GE(p->y, 0);
    EXPECT_LE(p->y + p->image->height(), 360);
}

TEST(RenderFinalInit, FloatOutputOfOrdinaryPicturesBecomesAnHdrMerge)
{
    Scene s;
    s.def.render_fileDepth = 32;
    s.def.exifExposures = {0.5f, 1.0f, 2.0f};
    s.def.stacks = {{0, 1, 2}};
    RenderFinalZic r(false);
    QStringList logs;
    QObject::connect(
        &r.connector, &ZMessageConnector::logMessage, &r, [&](const QString &text, const QVariant &) { logs << text; },
        Qt::DirectConnection);
    ASSERT_EQ(r.Render(&s.def, nullptr), 0) << r.lastErrorText().toStdString();
    EXPECT_TRUE(
        logs.contains(QStringLiteral("  NbThread %1, NbImages 3, depth 32, Hdri_mode 0\n").arg(ZTools::threadCount())));
    EXPECT_TRUE(logs.contains(QStringLiteral("  LAYERS\n")));
    EXPECT_EQ(r.pano.colorEqMode, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(r.pano.colorTrfs[i].dT, s.def.exifExposures[i]);
        EXPECT_FLOAT_EQ(r.pano.colorTrfs[i].oeG, 0.0f);
    }
    EXPECT_TRUE(r.pano.render_exposure_weights);
    EXPECT_EQ(r.exposureRank, QVector<int32_t>({-1, 0, 1}));
    EXPECT_EQ(s.def.colorEqMode, 0); // the caller's definition is untouched
}

TEST(RenderFinalInit, TheReducedPassShrinksTheOutputByThePreviewFactor)
{
    // Pictures of 0.27 Mpixel at full size, above the 0.2 Mpixel budget of
    // 8-bit previews: the factor is 2.
    Scene s(3, 600, 450);
    RenderFinalZic r(false);
    r.pano.CopyFrom(s.def);
    r.PrepareReducedPass();
    int maxWidth = 0, maxHeight = 0;
    s.def.GetMaxSize(maxWidth, maxHeight);
    EXPECT_EQ(r.previewFactor, 2);
    EXPECT_EQ(r.pano.nCols, maxWidth / 2);
    EXPECT_EQ(r.pano.panoHeight, maxHeight / 2);
    EXPECT_EQ(r.pano.render_percent, 50.0f);
    EXPECT_EQ(r.pictureOutput, QVector<uint8_t>({1, 1, 1}));
}

// A picture changed on disk between its description and the render: the
// layout was made for the old file, so the render refuses, naming the
// picture and what changed. Pictures of one size stored without compression
// take the same bytes: a new one is told by its modification time. The
// picture cache may still hold the render's read of the old file (read by an
// earlier stage): the file is judged all the same.
TEST(RenderFinalDriver, APictureChangedOnDiskSinceItWasReadIsRefusedNamed)
{
    const auto smaller = [](const QString &path) {
        QImage small(20, 15, QImage::Format_RGB32);
        small.fill(qRgb(0, 0, 0));
        ASSERT_TRUE(small.save(path, "PNG"));
    };
    const auto smallerWhy = [](qint64 before, const QFileInfo &now) {
        return QStringLiteral("its size is now %1 bytes instead of %2").arg(now.size()).arg(before);
    };
    struct Case
    {
        const char *name;
        std::function<void(const QString &)> change;
        std::function<QString(qint64 before, const QFileInfo &now)> why;
        bool held; // the render's read of the old file is in the picture cache
    };
    const Case cases[] = {
        {"smaller picture", smaller, smallerWhy, false},
        {"another picture of the same bytes",
         [](const QString &path) {
             QImage other(path);
             other.fill(qRgb(250, 10, 10));
             const QDateTime was = QFileInfo(path).lastModified();
             ASSERT_TRUE(other.save(path, "PNG", 100));
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.setFileTime(was.addSecs(2), QFileDevice::FileModificationTime));
         },
         [](qint64, const QFileInfo &now) {
             return "it was modified at " + now.lastModified().toUTC().toString("yyyy-MM-dd hh:mm:ss 'UTC'");
         },
         false},
        {"smaller picture, the old one's read held", smaller, smallerWhy, true},
    };
    for (const Case &c : cases) {
        Scene scene;
        // Read as the import reads it (the scene's own descriptions are made by hand).
        const QString path = scene.dir.filePath(QStringLiteral("p1-stored.png"));
        ASSERT_TRUE(QImage(scene.dir.filePath(QStringLiteral("p1.png"))).save(path, "PNG", 100));
        ImageDef *read = nullptr;
        ASSERT_TRUE(ImageDef::Get(path, read, true)) << c.name;
        scene.def.images[1] = QSharedPointer<ImageDef>(read, [](ImageDef *) {});
        const qint64 before = QFileInfo(path).size();
        if (c.held) {
            const RenderReach reach = RenderReach::OfPictures(scene.def, scene.def.x_nMin, scene.def.x_nMax,
                                                              scene.def.y_nMin, scene.def.y_nMax)[1];
            ASSERT_TRUE(read->Lock(reach.width, reach.height, true)) << c.name;
            read->Unlock(reach.width, reach.height, true);
        }
        c.change(path);
        const QString why = c.why(before, QFileInfo(path));
        RenderFinalZic r(false);
        EXPECT_EQ(r.Render(&scene.def, nullptr), 2) << c.name;
        EXPECT_TRUE(r.lastErrorText().startsWith(
            QStringLiteral("What : The picture %1 cannot be used: it changed on disk after it was read (%2); "
                           "reload the picture and detect again to use the new file.\n")
                .arg(path, why)))
            << r.lastErrorText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(scene.out() + "/pano.tif")) << c.name;
    }
}

// An abort of everything (the program's end) reaches the output being
// written: the write in progress stops at its next line, whichever thread
// writes it, and a layered file that lacks pages is dropped. The render
// ends as aborted (1, no error), the earlier outputs stay byte for byte and
// nothing is left beside them.
TEST(RenderFinalDriver, AnAbortStopsTheWriteInProgressAndKeepsTheOldOutputs)
{
    enum class Output { Panorama, Pictures, Layered };
    const struct
    {
        const char *what;
        Output output;
    } cases[] = {
        {"the panorama, written by the render", Output::Panorama},
        {"the pictures, written by the writer thread", Output::Pictures},
        {"a layered file, at its last page", Output::Layered},
    };
    const QByteArray old = "the output of an earlier render";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Large pictures and the slowest compression: a write lasts.
        const bool large = c.output != Output::Layered;
        Scene s(2, large ? 1800 : 40, large ? 1400 : 30);
        s.def.render_fileType = large ? QStringLiteral("png") : QStringLiteral("tif");
        s.def.render_fileCompression = large ? 9 : 2;
        s.def.render_outputPictures = c.output == Output::Pictures;
        s.def.render_outputPanorama = c.output != Output::Pictures;
        if (c.output == Output::Layered) {
            s.def.render_embedAll = true;
            s.def.render_outputLayers = 1;
            s.def.layers[0].name = QStringLiteral("sky");
        }
        ASSERT_TRUE(QDir().mkpath(s.out()));
        const QStringList finals = c.output == Output::Pictures
            ? QStringList{s.pictureFile(0), s.pictureFile(1)}
            : QStringList{s.def.GetRenderFilename(false)};
        for (const QString &name : finals) {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
            f.write(old);
        }
        const auto partials = [&] {
            return QDir(s.out()).entryList({QStringLiteral("*.partial-*")}, QDir::Files | QDir::Hidden);
        };
        RenderFinalZic r(false);
        // The layered file: aborted when the panorama's page begins, after
        // the layer's page was handed over.
        int writings = 0;
        if (c.output == Output::Layered)
            QObject::connect(
                &r, QOverload<int, int, QString>::of(&RenderFinalZic::ProgressNextStage), &r,
                [&](int, int, QString text) {
                    if (text == QLatin1String("Writing file") && ++writings == 2)
                        r.AbortAll();
                },
                Qt::DirectConnection);
        std::atomic<int> result{-1};
        std::thread render([&] { result = r.Render(&s.def, nullptr); });
        if (c.output != Output::Layered) {
            EXPECT_TRUE(eventually([&] { return !partials().isEmpty() || result != -1; }));
            EXPECT_EQ(result.load(), -1) << "the render ended before its write was seen";
            r.AbortAll();
        }
        render.join();
        EXPECT_EQ(result.load(), 1) << r.lastErrorText().toStdString();
        EXPECT_TRUE(r.lastErrorText().isEmpty()) << r.lastErrorText().toStdString();
        EXPECT_TRUE(partials().isEmpty()) << partials().join(' ').toStdString();
        for (const QString &name : finals) {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
            EXPECT_EQ(f.readAll(), old) << name.toStdString();
        }
        EXPECT_EQ(QDir(s.out()).entryList(QDir::Files | QDir::Hidden).size(), finals.size());
    }
}
