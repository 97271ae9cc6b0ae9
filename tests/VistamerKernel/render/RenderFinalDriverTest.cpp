// Whole final renders of small synthetic definitions: planar output, known
// cameras, pictures written by the test. The seam and blend stages write
// nothing yet, so what these renders leave on disk are the picture outputs.
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZTools/ZException.h"
#include "ZTools/ZPoolMemManager.h"
#include "common/FileSizeLimit.h"
#include "common/ImageDefFactory.h"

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
#include <cmath>
#include <new>
#include <thread>

namespace {

constexpr double Deg = M_PI / 180.0;

// n pictures of w x h in a row, 4 degrees apart, 20 degrees wide, one layer
// holding them all, a planar output cropped to the pictures at full size;
// outputs go to <dir>/out as TIFF files.
struct Scene
{
    QTemporaryDir dir;
    PanoDef def{0};

    explicit Scene(int n = 3, int w = 40, int h = 30)
    {
        if (ZPoolMemManager::instance()->totalBytes() == 0)
            ZPoolMemManager::instance()->configure(64, 8, 1);
        def.layers.resize(1);
        for (int i = 0; i < n; ++i) {
            QImage img(w, h, QImage::Format_RGB32);
            img.fill(qRgb(20 * (i + 1), 100, 200));
            const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
            img.save(path);
            VoxTest::ImageDefValues v;
            v.path = path;
            v.width = w;
            v.height = h;
            def.images.append(VoxTest::makeImageDef(v));
            def.cameras.append(VoxTest::makeCamera(w, h, 20 * Deg, (i - (n - 1) / 2.0) * 4 * Deg, 0, 0));
            def.colorTrfs.append(ColorTrf());
            def.layers[0].images.append(BlendedLayerImage(i, 1, 1, 0));
        }
        def.SetProjection(2);
        // Crop to the pictures' box at the full size.
        int mw = 0, mh = 0;
        def.GetMaxSize(mw, mh);
        def.panoWidth = mw;
        def.panoHeight = mh;
        int x0 = mw, x1 = 0, y0 = mh, y1 = 0;
        for (int i = 0; i < n; ++i) {
            RenderPieceList l;
            l.ComputeRanges(def.cameras[i], def.images[i].data(), def);
            for (const RenderPiece &p : l.pieces) {
                x0 = std::min(x0, p.xMin);
                x1 = std::max(x1, p.xMax);
                y0 = std::min(y0, p.yMin);
                y1 = std::max(y1, p.yMax);
            }
        }
        def.x_nMin = double(x0) / mw;
        def.x_nMax = double(x1 + 1) / mw;
        def.y_nMin = double(y0) / mh;
        def.y_nMax = double(y1 + 1) / mh;
        def.GetMaxSize(mw, mh);
        def.nCols = def.panoWidth = mw;
        def.nRows = def.panoHeight = mh;

        def.render_folderTpl = dir.filePath(QStringLiteral("out"));
        def.render_filenameTpl = QStringLiteral("pano");
        def.render_fileType = QStringLiteral("tif");
        def.render_fileCompression = 2;
        def.render_cut_mode = 0;
        def.render_blendAlgo = 1;
        def.render_overwrite = true;
    }
    QString pictureFile(int i) const { return def.GetRenderFullFilename(-1, i, true, false, true); }
    QString out() const { return dir.filePath(QStringLiteral("out")); }
};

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

TEST(RenderFinalDriver, PictureOutputsAreSeparateFilesOfTheirPatches)
{
    Scene s;
    s.def.render_outputPictures = true;
    RenderFinalZic r(false);
    QSignalSpy open(&r, SIGNAL(ProgressOpen(QString, QString)));
    QSignalSpy close(&r, SIGNAL(ProgressClose()));
    QSignalSpy steps(&r, SIGNAL(ProgressStep()));
    ASSERT_EQ(r.Render(&s.def, nullptr), 0) << r.lastErrorText().toStdString();
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open[0][0].toString(), QStringLiteral("100 100 20 "));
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
        GTEST_SKIP() << "tiffinfo (libtiff-tools) is not installed";
    struct Case
    {
        bool panorama;
        int compression;
        QStringList names;
    };
    // Without a panorama page the first picture page covers the whole output;
    // with one and compression 1 a placeholder comes first.
    const Case cases[] = {
        {false, 2, {"p0", "p1", "p2"}},
        {true, 1, {RenderFinalZic::kPlaceholderPage, "p0", "p1", "p2"}},
    };
    for (const Case &c : cases) {
        Scene s;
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
        EXPECT_EQ(names, c.names);
        ASSERT_EQ(pages.size(), c.names.size());
        EXPECT_EQ(pages[0].width, s.def.nCols);
        EXPECT_EQ(pages[0].height, s.def.nRows);
        EXPECT_LT(pages.last().width, s.def.nCols);
    }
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

TEST(RenderFinalDriver, PauseAndAbortFromAnotherThread)
{
    for (const bool abort : {false, true}) {
        Scene s;
        s.def.render_outputPictures = true;
        RenderFinalZic r(false);
        std::atomic<int> steps{0};
        QObject::connect(
            &r, &RenderFinalZic::ProgressStep, &r, [&] { ++steps; }, Qt::DirectConnection);
        r.Pause(true);
        r.Pause(true); // a second pause neither relocks nor blocks
        std::atomic<int> result{-1};
        std::thread render([&] { result = r.Render(&s.def, nullptr); });
        // The first picture's output is written by the writer thread while the
        // render waits at its first check point.
        EXPECT_TRUE(eventually([&] { return QFileInfo::exists(s.pictureFile(0)); }));
        EXPECT_EQ(steps.load(), 0);
        EXPECT_EQ(result.load(), -1);
        if (abort)
            r.Abort();
        r.Pause(false);
        r.Pause(false);
        render.join();
        EXPECT_EQ(result.load(), abort ? 1 : 0);
        EXPECT_EQ(steps.load(), abort ? 0 : 3);
        EXPECT_EQ(QFileInfo::exists(s.pictureFile(1)), !abort);
    }
}

TEST(RenderFinalDriver, AFailingDiskFailsTheRenderWithoutPartialFiles)
{
    Scene s(3, 200, 150); // 120 kB per uncompressed picture output
    s.def.render_outputPictures = true;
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

TEST(RenderFinalDriver, SmartSeamsRunAReducedFirstPassWhoseMasksLastUntilAnotherMode)
{
    Scene s;
    s.def.render_cut_mode = 1;
    RenderFinalZic r(false);
    QSignalSpy open(&r, SIGNAL(ProgressOpen(QString, QString)));
    QSignalSpy stages(&r, SIGNAL(ProgressNextStage(int, int, QString)));
    ASSERT_EQ(r.Render(&s.def, nullptr), 0) << r.lastErrorText().toStdString();
    EXPECT_EQ(open[0][0].toString(), QStringLiteral("100 100 100 50 100 20 "));
    EXPECT_EQ(stages.count(), 2); // the picture loop of each pass
    EXPECT_EQ(r.firstPassMasks.size(), 3);
    // The caller's definition keeps its own settings; the main pass ran at full size.
    EXPECT_EQ(s.def.render_cut_mode, 1);
    EXPECT_EQ(r.pano.panoWidth, s.def.nCols);
    EXPECT_EQ(r.pano.render_cut_mode, 0);

    ASSERT_EQ(r.Render(&s.def, nullptr, nullptr), 0); // no second definition: masks reused
    EXPECT_EQ(r.firstPassMasks.size(), 3);
    EXPECT_EQ(stages.count(), 3);
    s.def.render_cut_mode = 2;
    ASSERT_EQ(r.Render(&s.def, nullptr), 0);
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
