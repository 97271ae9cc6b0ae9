// The decoding pass that runs before keypoint extraction when a group holds
// RAW pictures: every picture at three sizes, its log lines and progress.
#include "VistamerKernel/detection/FindPanorama.h"

#include "DetectionFixture.h"
#include "common/SignalWait.h"
#include "common/TestData.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/picturecache/ImageCache.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

// Counts a signal emitted from the decoding threads: QSignalSpy appends to
// its list unguarded, and two threads emitting at once could lose one.
struct StepCount
{
    // The lambda runs on whichever thread emits, which is why the count is atomic.
    explicit StepCount(FindPanorama *finder)
    {
        connection = QObject::connect(finder, &FindPanorama::ProgressStep, [this] { ++count; });
    }
    // The finder belongs to the fixture and outlives a counter local to a test. Without the
    // disconnect, a later step would write to a counter that is gone.
    ~StepCount() { QObject::disconnect(connection); }
    // The connected lambda holds the address of this object, so a copy would receive no steps, and
    // destroying it would cut off the original.
    StepCount(const StepCount &) = delete;
    StepCount &operator=(const StepCount &) = delete;
    std::atomic<int> count{0};
    QMetaObject::Connection connection;
};

// Fixture with a finder on the group and its messages collected. Tests of the pass alone put
// pictures straight into the finder's list through decoded; the test of a whole detection adds
// them to the group and calls Run.
struct RawDecodingStage : DetectionFixture
{
    void SetUp() override
    {
        DetectionFixture::SetUp();
        finder = std::make_unique<FindPanorama>(group.get());
        // Sent from the decoding and detection threads too.
        QObject::connect(
            &finder->connector, &ZMessageConnector::logMessage,
            [this](const QString &text, const QVariant &) { VoxTest::appendFromAnyThread(logText, text); });
        QObject::connect(&finder->connector, &ZMessageConnector::errorMessage,
                         [this](const QString &text) { VoxTest::appendFromAnyThread(errors, text); });
    }
    void TearDown() override
    {
        // The finder was built on the group, so it goes before the base fixture takes that down.
        finder.reset();
        DetectionFixture::TearDown();
    }
    // A picture of the decoding pass alone (not of the group).
    ImageDef *decoded(const QString &path)
    {
        ImageDef *def = picture(path);
        // A picture that could not be made is not queued; the null goes back to the test to check.
        if (def)
            finder->pictures.append(def);
        return def;
    }
    ImageDef *addPng(const QString &name)
    {
        // A plain colour is enough, since this pass reads pixels and does not look for features.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(qRgb(20, 90, 200));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return decoded(path);
    }
    QStringList labels() const
    {
        // The threads may finish in any order, so the lines are sorted before comparison. The
        // numbers are padded to equal width, which makes the text order the numeric one.
        QStringList lines = logText.split(QLatin1Char('\n'));
        lines = lines.filter(QStringLiteral("  Image "));
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    std::unique_ptr<FindPanorama> finder;
    QString logText;
    QStringList errors;
};

TEST(RawDecodingThreads, OnePerWholeHalfGigabyteWithinTheCoreBudget)
{
    // 64 bits are needed: 64 * 512 MiB is 2 to the power 35, beyond a 32-bit integer.
    const uint64_t mib = uint64_t(1) << 20;
    struct Case
    {
        uint64_t bytes;
        int cores;
        int threads;
    };
    // Bytes are divided by 512 MiB, rounded down, then held between 1 and the core count. So 1023
    // MiB gives 1, 2560 MiB gives 5, and 64 blocks on 8 cores give 8. Even 0 bytes or 0 cores
    // leave one thread.
    const Case cases[] = {
        {0, 8, 1},          {511 * mib, 8, 1},     {512 * mib, 8, 1},      {1023 * mib, 8, 1},
        {1024 * mib, 8, 2}, {5 * 512 * mib, 8, 5}, {64 * 512 * mib, 8, 8}, {64 * 512 * mib, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindPanorama::rawDecodingThreads(c.bytes, c.cores), c.threads) << c.bytes << " " << c.cores;
}

TEST_F(RawDecodingStage, EmptyGroupWritesNothing)
{
    QSignalSpy stages(finder.get(), qOverload<int, int, QString>(&FindPanorama::ProgressNextStage));
    // Having nothing to decode counts as success, and neither a heading nor a stage is announced.
    EXPECT_TRUE(finder->RawDecoding());
    EXPECT_TRUE(logText.isEmpty());
    EXPECT_EQ(stages.count(), 0);
}

TEST_F(RawDecodingStage, EveryPictureDecodedRawOrNot)
{
    for (int i = 0; i < 4; ++i)
        addPng(QStringLiteral("p%1.png").arg(i));
    // One RAW file after four PNG pictures: the pass must handle both kinds and number them 0 to 4
    // together.
    ASSERT_TRUE(decoded(VoxTest::canonCr2()));
    ASSERT_TRUE(finder->pictures.last()->IsRaw());
    QSignalSpy stages(finder.get(), qOverload<int, int, QString>(&FindPanorama::ProgressNextStage));
    StepCount steps(finder.get());

    EXPECT_TRUE(finder->RawDecoding());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(logText.startsWith(QStringLiteral("RAW DECODING\n")));
    EXPECT_EQ(labels(),
              (QStringList{QStringLiteral("  Image   0"), QStringLiteral("  Image   1"), QStringLiteral("  Image   2"),
                           QStringLiteral("  Image   3"), QStringLiteral("  Image   4")}));
    EXPECT_EQ(steps.count.load(), 5);
    ASSERT_EQ(stages.count(), 1);
    // The announced total equals the number of steps counted, so the progress ends exactly full.
    EXPECT_EQ(stages[0][1].toInt(), 5);
    EXPECT_EQ(stages[0][2].toString(), QStringLiteral("Raw decoding"));
    // The timing line must close the log. Its numbers depend on the machine, so only their form is
    // checked.
    EXPECT_TRUE(logText.contains(
        QRegularExpression(QStringLiteral("    Timing TOTAL   : .+ \\( \\d+ used / \\d+ cores \\)\n$"))))
        << logText.toStdString();
}

// A picture that cannot be read is named and left out; the others are
// still decoded and the run may go on with them.
TEST_F(RawDecodingStage, UnreadablePictureReportedOthersStillDecoded)
{
    addPng(QStringLiteral("a.png"));
    ImageDef *gone = addPng(QStringLiteral("b.png"));
    addPng(QStringLiteral("c.png"));
    ASSERT_TRUE(gone);
    // Removed after the picture was queued, so the failure happens inside the decoding pass and
    // not while the list is built.
    ASSERT_TRUE(QFile::remove(gone->GetPath()));
    StepCount steps(finder.get());

    EXPECT_TRUE(finder->RawDecoding());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error reading ") + gone->GetPath() + QLatin1Char('\n')))
        << errors[0].toStdString();
    // The others keep their own numbers: the gap at 1 is not closed up.
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("  Image   0"), QStringLiteral("  Image   2")}));
    // The failed picture sends no step, so two are counted for three pictures.
    EXPECT_EQ(steps.count.load(), 2);
    const QVector<ImageReadFailure> out = finder->TakeLeftOutPictures();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].path, gone->GetPath());
}

TEST_F(RawDecodingStage, AbortStillVisitsEveryPicture)
{
    for (int i = 0; i < 3; ++i)
        addPng(QStringLiteral("p%1.png").arg(i));
    // Aborting before the start makes the pass return false, yet a step is still sent for each of
    // the three pictures.
    finder->Abort();
    StepCount steps(finder.get());
    EXPECT_FALSE(finder->RawDecoding());
    EXPECT_EQ(steps.count.load(), 3);
}

// A detection decodes first when the group holds a RAW picture; a picture
// that cannot be read is named once and the others go on to the extraction.
TEST_F(RawDecodingStage, DetectionDecodesBeforeExtraction)
{
    const VoxTest::RigWorld world(9);
    QStringList paths;
    for (int v = 0; v < 2; ++v)
        paths << renderView(world, QStringLiteral("v%1.png").arg(v), 30.0 * v);
    paths << VoxTest::canonCr2();
    // These go into the group, not into the finder's list, so Run has to collect them itself.
    for (const QString &path : paths)
        ASSERT_TRUE(add(path));
    group->ransac_model = 1;
    QSignalSpy open(finder.get(), qOverload<QString, QString>(&FindPanorama::ProgressOpen));
    const QList<PanoDef *> defs = finder->Run();
    // The list keeps its size after its panoramas are deleted, so it can still be counted below.
    qDeleteAll(defs);
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open[0][0].toString(), QStringLiteral("100 100 100 100"));
    const int raw = logText.indexOf(QStringLiteral("RAW DECODING\n"));
    // indexOf gives -1 for missing text, so the heading must be found before its position is
    // compared.
    EXPECT_GE(raw, 0);
    EXPECT_GT(logText.indexOf(QStringLiteral("SIFT EXTRACTION\n")), raw);
    EXPECT_EQ(defs.size(), 1);

    // Cleared so that the checks below see the second run alone. The errors are kept: one in total
    // means the first run had none and the second named the missing file once.
    logText.clear();
    ASSERT_TRUE(QFile::remove(paths[0]));
    EXPECT_TRUE(finder->Run().isEmpty()); // one view and the RAW picture: nothing overlaps
    EXPECT_TRUE(logText.contains(QStringLiteral("RAW DECODING\n")));
    EXPECT_TRUE(logText.contains(QStringLiteral("SIFT EXTRACTION\n")));
    EXPECT_TRUE(logText.contains(QStringLiteral("  Picture %1 left out: ").arg(paths[0]))) << logText.toStdString();
    EXPECT_EQ(errors.size(), 1);
}

// The shared camera files at each of the three sizes.
TEST_F(RawDecodingStage, SharedCameraFiles)
{
    VOX_SHARED_OR_SKIP(cr2, "raw-cr2/IMG_5952.CR2");
    VOX_SHARED_OR_SKIP(dng, "raw-dng/colorchart.dng");
    ImageDef *a = decoded(cr2);
    ImageDef *b = decoded(dng);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->IsRaw() && b->IsRaw());
    EXPECT_TRUE(finder->RawDecoding());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(labels().size(), 2);
    for (ImageDef *p : {a, b}) {
        // Full, half and quarter size, rounded down by integer division. Each Unlock repeats the
        // size of its Lock so that the two refer to the same pixels.
        for (int div : {1, 2, 4}) {
            ZImage *pixels = p->Lock(p->GetWidth() / div, p->GetHeight() / div, false);
            ASSERT_TRUE(pixels);
            EXPECT_EQ(pixels->Width(), p->GetWidth() / div);
            EXPECT_EQ(pixels->Height(), p->GetHeight() / div);
            p->Unlock(p->GetWidth() / div, p->GetHeight() / div, false);
        }
    }
}

} // namespace
