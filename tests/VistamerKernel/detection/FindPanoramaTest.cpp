// Whole detections: a synthetic rig rendered here, and the shared real
// photographs.
#include "common/SignalWait.h"
#include "VistamerKernel/detection/FindPanorama.h"
#include "VistamerKernel/detection/Group.h"

#include "DetectionFixture.h"
#include "common/DamagedFiles.h"
#include "common/TestData.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/picturecache/ImageCache.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <memory>

namespace {

struct DetectionRun : DetectionFixture
{
    void SetUp() override
    {
        DetectionFixture::SetUp();
        group->ransac_model = 1; // rotating camera: the homography is exact
    }
    void TearDown() override
    {
        thread.reset();
        DetectionFixture::TearDown();
    }

    ImageDef *render(const VoxTest::RigWorld &world, const QString &name, double yaw)
    {
        return add(renderView(world, name, yaw));
    }
    // Views of `world` along 0, 30 and 60 degrees as r0.png .. r2.png; the
    // description of the last.
    ImageDef *threeViews(const VoxTest::RigWorld &world)
    {
        render(world, QStringLiteral("r0.png"), 0.0);
        render(world, QStringLiteral("r1.png"), 30.0);
        return render(world, QStringLiteral("r2.png"), 60.0);
    }

    // Runs the detection on the group thread; the panoramas found and every
    // log line with its value.
    void detect()
    {
        thread = std::make_unique<Group>(group.get());
        QObject::connect(thread.get(), &Group::PanoramaDetected, [this](PanoDef *def) { found.emplace_back(def); });
        QObject::connect(&thread->connector, &ZMessageConnector::logMessage,
                         [this](const QString &text, const QVariant &value) {
                             logText += text;
                             values.insert(value.toInt());
                         });
        // Errors come straight from the detection's threads (log lines are
        // queued to this one).
        QObject::connect(&thread->connector, &ZMessageConnector::errorMessage,
                         [this](const QString &text) { VoxTest::appendFromAnyThread(errors, text); });
        // The state the detection thread sees when it starts (a short run may
        // be over before the caller could look).
        std::atomic<int> stateAtStart{0};
        QObject::connect(
            thread.get(), &Group::DetectionStart, thread.get(),
            [this, &stateAtStart] { stateAtStart.store(group->detectionState.load()); }, Qt::DirectConnection);
        const VoxTest::EmissionCounter done(thread.get(), &Group::DetectionDone);
        thread->StartCalculation();
        ASSERT_TRUE(done.wait());
        thread->Join();
        EXPECT_EQ(stateAtStart.load(), -1);
        QCoreApplication::processEvents();
    }

    // A picture the group's detection cannot read is named once, in the log
    // (its card's note says it to the user), never as an error.
    void expectReadFailureLoggedOnce(const QString &text)
    {
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        EXPECT_EQ(logText.count(text + QLatin1Char('\n')), 1) << logText.toStdString();
    }

    std::unique_ptr<Group> thread;
    std::vector<std::unique_ptr<PanoDef>> found;
    QString logText;
    QSet<int> values;
    QString errors;
};

TEST_F(DetectionRun, TwoRigsLargestFirstNeighbouringPairsOnlyOddPictureUnused)
{
    const VoxTest::RigWorld first(1), second(2), odd(3);
    for (int v = 0; v < 6; ++v)
        render(first, QStringLiteral("a%1.png").arg(v), 30.0 * v);
    for (int v = 0; v < 3; ++v)
        render(second, QStringLiteral("b%1.png").arg(v), 200.0 + 30.0 * v);
    render(odd, QStringLiteral("c.png"), 0.0);
    group->outputFolder = dir.path();
    detect();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    EXPECT_EQ(group->detectionState.load(), 2);
    ASSERT_EQ(found.size(), 2u);
    const PanoDef &big = *found[0], &small = *found[1];
    ASSERT_EQ(big.images.size(), 6);
    ASSERT_EQ(small.images.size(), 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(big.images[i]->GetPath().endsWith(QStringLiteral("a%1.png").arg(i)));
    EXPECT_EQ(small.panoID, big.panoID + 1);
    const auto expectNeighbours = [](const PanoDef &def) {
        const int n = def.images.size();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const bool neighbours = std::abs(i - j) == 1;
                EXPECT_EQ(def.nbPoints.Value(i, j) > 0, neighbours) << i << "," << j;
                if (neighbours) {
                    EXPECT_EQ(def.matches.Value(i, j).Count(), def.nbPoints.Value(i, j));
                    EXPECT_GE(def.nbPoints.Value(i, j), 35) << i << "," << j;
                }
            }
    };
    expectNeighbours(big);
    expectNeighbours(small);
    EXPECT_EQ(big.stacks.size(), 6);
    ASSERT_EQ(big.cameras.size(), 6);
    EXPECT_DOUBLE_EQ(big.cameras[0].cx, 240.0);
    ASSERT_EQ(big.layers.size(), 1);
    EXPECT_EQ(big.layers[0].images.size(), 6);
    EXPECT_EQ(big.render_folderTpl, dir.path());
    ASSERT_EQ(big.optimOptions.matLGLink.size(), 1);
    EXPECT_EQ(big.optimOptions.matLGLink[0].second, (QVector<int>{0, 1, 2, 3, 4, 5}));

    // Every relayed line carries the group number.
    EXPECT_EQ(values, QSet<int>{7});
    for (const char *heading : {"TEMPLATING\n", "SIFT EXTRACTION\n", "KDTREE MATCHING\n", "PICTURE PAIRS VALIDATION\n",
                                "FINDING INDEPENDANT PANORAMAS\n", "  Found 2 panoramas\n", "DETECTION TOTAL\n",
                                "   group[0] : 0 1 2 3 4 5 6 7 8 9 Mode 0\n"})
        EXPECT_TRUE(logText.contains(QLatin1String(heading))) << heading;

    // Line forms of the stages.
    for (const char *pattern :
         {"\\n  Image   0 480x360 -> *\\d+ Keys \\(d= *[0-9.]+\\)\\n",
          "\\n  Matching \\(0,1,2,3,4,5,6,7,8,9\\)  kdTree : Features \\d+, Neighbours \\d+\\n",
          "\\n  Pair \\(  0,  1\\) +\\d+ pts, Ransac 1 \\(1\\) +\\d+, Iso +\\d+\\n",
          "\\n  Pair \\(  0,  2\\) +\\d+ pts, Ransac 1 \\(1\\) +\\d+ REMOVED\\n",
          "\\n    Panorama 0: 6 pictures : \\n0 1 2 3 4 5 \\n    Panorama 1: 3 pictures : \\n6 7 8 \\n\\n"})
        EXPECT_TRUE(QRegularExpression(QLatin1String(pattern)).match(logText).hasMatch()) << pattern;

    QFile file(dir.filePath(QStringLiteral("outputs.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString expected = QStringLiteral("Group 7\r\n  Detected panorama 1\r\n");
    for (int i = 0; i < 6; ++i)
        expected += QStringLiteral("    OK - \"%1\"\r\n").arg(dir.filePath(QStringLiteral("a%1.png").arg(i)));
    expected += QStringLiteral("  Detected panorama 2\r\n");
    for (int i = 0; i < 3; ++i)
        expected += QStringLiteral("    OK - \"%1\"\r\n").arg(dir.filePath(QStringLiteral("b%1.png").arg(i)));
    expected += QStringLiteral("  UNUSED - \"%1\"\r\n").arg(dir.filePath(QStringLiteral("c.png")));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), expected);
}

TEST_F(DetectionRun, OnePictureFindsNothingAndLogsNothing)
{
    render(VoxTest::RigWorld(4), QStringLiteral("only.png"), 0.0);
    group->outputFolder = dir.path();
    detect();
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(logText.isEmpty());
    EXPECT_EQ(group->detectionState.load(), -2);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("outputs.log"))));
}

// Real handheld series: every picture ends in one panorama, each consecutive
// pair linked.
void realSet(DetectionRun &run, const QStringList &paths)
{
    for (const QString &p : paths)
        run.add(p);
    run.group->ransac_model = -1;
    run.detect();
    ASSERT_EQ(run.found.size(), 1u) << run.logText.toStdString();
    const PanoDef &def = *run.found[0];
    EXPECT_EQ(def.images.size(), paths.size());
    for (int i = 0; i + 1 < def.images.size(); ++i) {
        EXPECT_GT(def.nbPoints.Value(i, i + 1), 0) << i;
        std::cout << "    pair " << i << "-" << i + 1 << ": " << def.nbPoints.Value(i, i + 1) << " control points\n";
    }
}

TEST_F(DetectionRun, RealArchesMakeOnePanorama)
{
    VOX_SHARED_OR_SKIP(a, "arches/JDW_0302.jpg");
    VOX_SHARED_OR_SKIP(b, "arches/JDW_0303.jpg");
    VOX_SHARED_OR_SKIP(c, "arches/JDW_0304.jpg");
    realSet(*this, {a, b, c});
}

TEST_F(DetectionRun, RealCemeteryMakesOnePanorama)
{
    VOX_SHARED_OR_SKIP(a, "cemetery/dscn4905.jpg");
    VOX_SHARED_OR_SKIP(b, "cemetery/dscn4906.jpg");
    VOX_SHARED_OR_SKIP(c, "cemetery/dscn4907.jpg");
    VOX_SHARED_OR_SKIP(d, "cemetery/dscn4908.jpg");
    VOX_SHARED_OR_SKIP(e, "cemetery/dscn4909.jpg");
    // Thumbnails of 239 x 320 pixels: a pair holds a few dozen matches, so
    // the minimum per pair is lowered as a user would for such pictures.
    parameters.validation_minpts = 12;
    realSet(*this, {a, b, c, d, e});
}

} // namespace

namespace {

// A pair named by two candidate sets keeps the matches of both: every
// column of its record is written and the count adds up.
TEST_F(DetectionRun, PairInTwoSetsKeepsTheMatchesOfBoth)
{
    const VoxTest::RigWorld world(5);
    for (int v = 0; v < 3; ++v)
        render(world, QStringLiteral("p%1.png").arg(v), 30.0 * v);
    FindPanorama detector(group.get());
    for (StackDef *s : group->stacks)
        detector.pictures.append(s->images.front().data());
    PictureSet all, pair;
    all.index = {0, 1, 2};
    pair.index = {0, 1};
    detector.pictureSets = {pair};
    ASSERT_EQ(detector.SiftDo(), 0);
    const int alone = detector.pairMatchCounts[0][1];
    ASSERT_GT(alone, 0);
    detector.pictureSets = {all, pair};
    ASSERT_EQ(detector.SiftDo(), 0);
    const CMatch2D both = detector.pairMatches.GetCopy(0, 1);
    EXPECT_GT(detector.pairMatchCounts[0][1], alone);
    ASSERT_EQ(both.Count(), detector.pairMatchCounts[0][1]);
    for (int c = 0; c < both.Count(); ++c)
        EXPECT_FALSE(*both.points1.At(0, c) == 0.0 && *both.points1.At(1, c) == 0.0 && *both.points2.At(0, c) == 0.0)
            << "column " << c << " was never written";
}

// Stack edits of a group: what each edit keeps and which state it leaves.
TEST_F(DetectionRun, StackEdits)
{
    const VoxTest::RigWorld world(6);
    ImageDef *a = render(world, QStringLiteral("s0.png"), 0.0);
    ImageDef *b = render(world, QStringLiteral("S1.png"), 30.0);
    const QString cPath = dir.filePath(QStringLiteral("s2.png"));
    ASSERT_TRUE(world.View(64, 48, 60.0, 50.0).save(cPath, "PNG"));
    ImageDef *c = nullptr;
    ASSERT_TRUE(ImageDef::Get(cPath, c, false));
    Group edits(group.get());
    QSignalSpy added(&edits, &Group::Add), removed(&edits, &Group::Remove);
    EXPECT_TRUE(edits.HasStacks());
    group->detectionState.store(1);
    edits.DispatchStackImage(a); // already held
    EXPECT_EQ(group->stacks.size(), 2);
    EXPECT_EQ(group->detectionState.load(), 1);
    edits.CreateStack({a, c}); // only c is free
    ASSERT_EQ(group->stacks.size(), 3);
    EXPECT_EQ(group->stacks.back()->images, (QList<QPointer<ImageDef>>{c}));
    EXPECT_EQ(group->detectionState.load(), -2);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(edits.FindImageDef(cPath), c);
    EXPECT_EQ(edits.FindStackDef(c), group->stacks.back());
    edits.SortStacks(); // "S1" sorts before "s0"
    EXPECT_EQ(group->stacks.front()->images.front().data(), b);
    group->detectionState.store(1);
    edits.RemoveImage(b);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(group->stacks.size(), 2);
    EXPECT_EQ(edits.FindStackDef(b), nullptr);
    EXPECT_EQ(group->detectionState.load(), -2);
    edits.RemoveImage(b); // no stack holds it any more
    EXPECT_EQ(removed.count(), 1);
    QSignalSpy changed(&edits, &Group::GroupChanged);
    edits.Abort(); // idle: the state and one change signal
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(group->detectionState.load(), -2);
    EXPECT_TRUE(edits.Detector()->IsAborted());
}

} // namespace

namespace {

// Keypoints on transparent pixels are dropped, at 8 and at 16 bits per
// component: the alpha component is read where it lies in the pixel.
TEST_F(DetectionRun, KeypointsOnTransparentPixelsAreDroppedAtEveryDepth)
{
    const VoxTest::RigWorld world(8);
    const QImage view = world.View(480, 360, 0.0, 50.0);
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGBA64}) {
        QImage image = view.convertToFormat(format);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width() / 2; ++x) {
                QColor c = image.pixelColor(x, y);
                c.setAlpha(0);
                image.setPixelColor(x, y, c);
            }
        const QString path = dir.filePath(QStringLiteral("alpha%1.png").arg(int(format)));
        ASSERT_TRUE(image.save(path, "PNG"));
        ImageDef *def = nullptr;
        ASSERT_TRUE(ImageDef::Get(path, def, false));
        ASSERT_EQ(def->GetComponents(), 4);
        FindPanorama detector(group.get());
        detector.pictures = {def};
        PictureKeypoints keys;
        ASSERT_EQ(
            detector.SiftImage(0, ComputeDetectionSize(0, def->width, def->height, 2, 520000, false, 0.0), false, keys),
            0);
        int left = 0;
        for (const FeaturePoint &p : keys.records)
            if (p.column + 0.5 < 239.0)
                ++left;
        EXPECT_GT(keys.records.size(), 20u) << def->GetBitsPerComponent();
        EXPECT_EQ(left, 0) << def->GetBitsPerComponent() << " bits";
    }
}

// Pictures with distinct shooting times are detected in time order; when
// one has no time, in path order.
TEST_F(DetectionRun, PictureOrderByTimeElsePath)
{
    const VoxTest::RigWorld world(9);
    std::vector<ImageDef *> defs;
    for (int v = 0; v < 3; ++v)
        defs.push_back(render(world, QStringLiteral("t%1.png").arg(v), 30.0 * v));
    for (int v = 0; v < 3; ++v) {
        defs[size_t(v)]->hasExif = true;
        defs[size_t(v)]->exif.dateTime = 1000 - v;
    }
    FindPanorama detector(group.get());
    QList<PanoDef *> made = detector.Run();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0]->images.front().data(), defs[2]);
    EXPECT_EQ(made[0]->images.back().data(), defs[0]);
    qDeleteAll(made);
    defs[1]->hasExif = false;
    made = detector.Run();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0]->images.front().data(), defs[0]);
    qDeleteAll(made);
}

} // namespace

namespace {

// The detection canvas: its size by group and warp mode, and keypoints
// taken back from it land on the grey pixel the canvas copied.
TEST_F(DetectionRun, DetectionCanvasAndItsWayBack)
{
    ImageDef *def = render(VoxTest::RigWorld(10), QStringLiteral("w.png"), 0.0);
    ZImage *pixels = def->Lock(def->width, def->height, false);
    ASSERT_NE(pixels, nullptr);
    ZImage grey;
    pixels->ConvertTo(grey, ZImage::Grey, 8);
    def->Unlock(def->width, def->height, false);
    struct Case
    {
        bool fisheye, equirect;
        int mode, width;
    };
    for (const Case &c : {Case{false, false, 0, 700}, Case{false, false, 1, 700}, Case{true, false, 0, 1400},
                          Case{true, false, 2, 700}, Case{false, true, 1, 2800}, Case{false, true, 2, 700}}) {
        WarpCameras cams;
        ZImage canvas;
        WarpForDetection(grey, canvas, *def, nullptr, c.fisheye, c.equirect, 1.0, c.mode, cams);
        EXPECT_EQ(canvas.Width(), c.width);
        EXPECT_EQ(canvas.Height(), 700);
    }
    WarpCameras cams;
    ZImage canvas;
    WarpForDetection(grey, canvas, *def, nullptr, false, false, 1.0, 0, cams);
    std::vector<FeaturePoint> points;
    for (int i = 50; i < 700; i += 97)
        for (int j = 30; j < 700; j += 89) {
            FeaturePoint p{};
            p.row = i;
            p.column = j;
            points.push_back(p);
        }
    for (size_t k = 0; k + 1 < points.size(); ++k)
        points[k].next = &points[k + 1];
    UnwarpKeypoints(false, false, cams, points.data(), 0);
    int inside = 0;
    size_t k = 0;
    for (int i = 50; i < 700; i += 97)
        for (int j = 30; j < 700; j += 89, ++k) {
            const FeaturePoint &p = points[k];
            if (p.column < 0 || p.row < 0 || p.column >= grey.Width() || p.row >= grey.Height()) {
                EXPECT_EQ(*canvas.PixelAddress(j, i), 0);
                continue;
            }
            ++inside;
            EXPECT_EQ(*canvas.PixelAddress(j, i), *grey.PixelAddress(int(p.column), int(p.row))) << i << "," << j;
        }
    EXPECT_GT(inside, 10);
}

} // namespace

namespace {

// An abort seen after the progress opened ends the run without panoramas,
// error or change of state beyond "not detected", and still reports done.
TEST_F(DetectionRun, AbortEndsTheRunQuietly)
{
    const VoxTest::RigWorld world(12);
    for (int v = 0; v < 2; ++v)
        render(world, QStringLiteral("q%1.png").arg(v), 30.0 * v);
    thread = std::make_unique<Group>(group.get());
    QObject::connect(
        thread->Detector(), qOverload<QString, QString>(&FindPanorama::ProgressOpen), thread->Detector(),
        [this](QString, QString) { thread->Detector()->Abort(true); }, Qt::DirectConnection);
    const VoxTest::EmissionCounter done(thread.get(), &Group::DetectionDone),
        detected(thread.get(), &Group::PanoramaDetected), closed(thread.get(), &Group::ProgressClose);
    thread->StartCalculation();
    ASSERT_TRUE(done.wait());
    thread->Join();
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(detected.count(), 0);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(group->detectionState.load(), -2);
    EXPECT_TRUE(thread->lastErrorText().isEmpty());
}

// Detection after a reference project: the start check compares the
// project's picture count with the stacks; a project that cannot be read
// stops the start, and a run started all the same goes on without its links
// and says why in the log.
TEST_F(DetectionRun, ReferenceProjectGatesTheStartAndAMissingOneOnlyGivesNoLinks)
{
    const VoxTest::RigWorld world(13);
    render(world, QStringLiteral("r0.png"), 0.0);
    group->detection_templateMode = 2;
    group->detection_linkReference = VoxTest::fixture(QStringLiteral("VistamerKernel/project/data/small.pano"));
    const QString missing = dir.filePath(QStringLiteral("missing.pano"));
    {
        Group edits(group.get());
        EXPECT_FALSE(edits.CanDetect()); // two pictures in the project, one stack
        render(world, QStringLiteral("r1.png"), 30.0);
        EXPECT_TRUE(edits.CanDetect());
        group->detection_linkReference = missing;
        EXPECT_FALSE(edits.CanDetect());
        group->detection_templateMode = 0;
        EXPECT_TRUE(edits.CanDetect());
        group->detection_templateMode = 2;
    }
    detect();
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(errors, QString());
    EXPECT_TRUE(logText.contains(
        QStringLiteral(
            "TEMPLATING\n  Reference project not read: Could not open the file %1. The file was not found.\n")
            .arg(missing)))
        << logText.toStdString();
}

// A picture that cannot be read: its own message, then the run's error.
// The unreadable picture is left out, named with its reason; the run goes
// on (here with one picture left, so it finds no panorama) and fails not.
TEST_F(DetectionRun, UnreadablePictureIsLeftOutNamingTheFileAndTheReason)
{
    const VoxTest::RigWorld world(13);
    render(world, QStringLiteral("r0.png"), 0.0);
    ImageDef *gone = render(world, QStringLiteral("r1.png"), 30.0);
    ASSERT_TRUE(QFile::remove(gone->GetPath()));
    detect();
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(group->detectionState.load(), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    EXPECT_EQ(logText.count(QStringLiteral("Error reading %1\nFile \"%1\" is not found").arg(gone->GetPath())), 1)
        << logText.toStdString();
    EXPECT_FALSE(logText.contains(QStringLiteral("Error during detection"))) << logText.toStdString();
}

// A JPEG whose header is whole but whose data is cut short: the detection
// names it with the decoder's reason in plain words, leaves it out of the
// group (the definition's left-out note says so) and finds the panorama of
// the two others.
TEST_F(DetectionRun, TruncatedJpegLeavesTheGroupNamedWithItsReason)
{
    const VoxTest::RigWorld world(13);
    render(world, QStringLiteral("r0.png"), 0.0);
    render(world, QStringLiteral("r1.png"), 30.0);
    const QString cut = dir.filePath(QStringLiteral("r2.jpg"));
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(world.View(480, 360, 60.0, 50.0).save(&buffer, "JPEG", 95));
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.left(bytes.size() / 2));
    }
    ASSERT_NE(add(cut), nullptr); // the header is whole: the description is taken
    ASSERT_EQ(group->stacks.size(), 2 + 1);
    detect();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->images.size(), 2);
    expectReadFailureLoggedOnce(QStringLiteral("Error reading %1\ntruncated JPEG").arg(cut));
    EXPECT_FALSE(logText.contains(QStringLiteral("GFL"))) << logText.toStdString();
    // The group follows: two pictures, the third named; still detected.
    ASSERT_EQ(group->stacks.size(), 2);
    for (StackDef *stack : group->stacks)
        for (const QPointer<ImageDef> &p : stack->images)
            if (const ImageDef *def = p.data()) {
                EXPECT_NE(def->GetPath(), cut);
            }
    EXPECT_EQ(group->leftOutNote, QStringLiteral("1 picture left out: r2.jpg (truncated JPEG)"));
    EXPECT_EQ(group->detectionState.load(), 1);
}

// A camera RAW file whose header is whole but whose picture data was zeroed
// in the middle, beside two views that overlap: the decoding stage that a
// RAW picture brings names it once with the decoder's reason and leaves it
// out, and the two others make their panorama.
TEST_F(DetectionRun, DamagedRawIsLeftOutNamedAndTheOthersMakeTheirPanorama)
{
    const VoxTest::RigWorld world(13);
    render(world, QStringLiteral("r0.png"), 0.0);
    render(world, QStringLiteral("r1.png"), 30.0);
    const QString bad = VoxTest::writeZeroedRawFile(dir.path(), VoxTest::canonCr2(), QStringLiteral("bad.CR2"));
    ASSERT_FALSE(bad.isEmpty());
    ASSERT_NE(add(bad), nullptr); // the header is whole: the description is taken
    detect();
    EXPECT_TRUE(logText.contains(QStringLiteral("RAW DECODING\n"))) << logText.toStdString();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->images.size(), 2);
    expectReadFailureLoggedOnce(QStringLiteral("Error reading %1\ndamaged camera RAW file").arg(bad));
    EXPECT_EQ(group->leftOutNote, QStringLiteral("1 picture left out: bad.CR2 (damaged camera RAW file)"));
    EXPECT_EQ(group->stacks.size(), 2);
    EXPECT_EQ(group->detectionState.load(), 1);
}

} // namespace

// A picture replaced by another one after it was added: the detection does
// not match the new file against a description of the old one, it names the
// picture and why, and finds the panorama of the two others.
TEST_F(DetectionRun, APictureReplacedAfterItWasAddedIsLeftOutNamed)
{
    const VoxTest::RigWorld world(13), other(14);
    ImageDef *replaced = threeViews(world);
    ASSERT_NE(replaced, nullptr);
    const qint64 before = QFileInfo(replaced->GetPath()).size();
    ASSERT_TRUE(other.View(480, 360, 0.0, 50.0).save(replaced->GetPath(), "PNG"));
    ASSERT_NE(QFileInfo(replaced->GetPath()).size(), before);
    detect();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->images.size(), 2);
    expectReadFailureLoggedOnce(
        QStringLiteral("Error reading %1\nit changed on disk after it was read (its size is now %2 bytes "
                       "instead of %3); reload the picture and detect again to use the new file")
            .arg(replaced->GetPath())
            .arg(QFileInfo(replaced->GetPath()).size())
            .arg(before));
}

// A picture overwritten by another one after a detection had read it: the
// bitmaps the first run left in the cache are stale, so the next run checks
// the file itself, leaves the picture out and names it in the render's words
// (log and the group's note) instead of matching the old pixels.
TEST_F(DetectionRun, APictureOverwrittenAfterADetectionIsLeftOutNamedOnTheNextOne)
{
    const VoxTest::RigWorld world(13), other(14);
    ImageDef *replaced = threeViews(world);
    ASSERT_NE(replaced, nullptr);
    detect();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0]->images.size(), 3);
    ASSERT_TRUE(errors.isEmpty()) << errors.toStdString();
    found.clear();
    logText.clear();

    const QString path = replaced->GetPath();
    const qint64 before = QFileInfo(path).size();
    ASSERT_TRUE(other.View(400, 300, 0.0, 50.0).save(path, "PNG"));
    const qint64 after = QFileInfo(path).size();
    ASSERT_NE(after, before);
    detect();
    const QString reason = QStringLiteral("it changed on disk after it was read (its size is now %1 bytes instead of "
                                          "%2); reload the picture and detect again to use the new file")
                               .arg(after)
                               .arg(before);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->images.size(), 2);
    for (const QSharedPointer<ImageDef> &def : found[0]->images)
        EXPECT_NE(def->GetPath(), path);
    expectReadFailureLoggedOnce(QStringLiteral("Error reading %1\n%2").arg(path, reason));
    EXPECT_TRUE(logText.contains(QStringLiteral("  Picture %1 left out: %2\n").arg(path, reason)))
        << logText.toStdString();
    EXPECT_EQ(group->leftOutNote, QStringLiteral("1 picture left out: r2.png (%1)").arg(reason));
}
