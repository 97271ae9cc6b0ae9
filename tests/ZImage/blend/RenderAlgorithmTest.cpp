// Render patches and the shared line loop of the render algorithms: lines of
// a patch, reduced copies, progress, abort and failures.
#include "ZImage/blend/RenderPatch.h"
#include "ZImage/blend/ZICRenderAlgorithm.h"
#include "ZTools/ZException.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Exercises what the render algorithms share: RenderPatch with its images and reduced copy, and
// the RunLines loop that walks the output lines and hands a callback the patches crossing the
// line. LineRecorder plugs into that loop as a tiny algorithm, logging the lines it gets and
// throwing on chosen ones, while SingleThread pins the loop to one thread so that order can be
// compared. Images take their memory from the global pool, so a test calls ensurePool before it
// creates one.
void ensurePool()
{
    // A pool that already has memory is left as it is, so the tests can run alone or in any order
    // within one process.
    if (ZPoolMemManager::instance()->totalBytes() == 0)
        ZPoolMemManager::instance()->configure(64, 8, 1);
}

// A line algorithm that records its lines and fails where told.
class LineRecorder : public ZICRenderAlgorithm
{
public:
    LineRecorder(const QVector<RenderPatch *> &list, int outputHeight, int outputDepth, std::atomic<bool> *abort)
        : ZICRenderAlgorithm(abort, nullptr), patches(list), height(outputHeight), depth(outputDepth)
    {
        // Height 0 gives 0 steps, and the max keeps the division valid. 1000 lines are capped at
        // 100 steps, so 10 lines per step; 40 lines give 40 steps of one line.
        linesPerStep = float(height) / float(std::max(1, steps()));
    }
    int steps() override { return std::min(height, 100); }
    void run() override
    {
        RunLines("LineRecorder::run", patches, height, depth, linesPerStep, 16,
                 [this](int line, const QVector<RenderPatch *> &pieces, float *scratch) {
                     scratch[15] = 1.0f; // the scratch buffer is usable
                     // A failing line throws before it is recorded, so done holds just the lines
                     // that got through.
                     if (line == failA)
                         throw ZException(QStringLiteral("first"), QStringLiteral("here"));
                     if (line == failB)
                         throw std::runtime_error("second");
                     // The vectors are not locked: a recorder that runs lines needs a SingleThread
                     // in scope.
                     done.push_back(line);
                     pieceCounts.push_back(pieces.size());
                 });
    }

    QVector<RenderPatch *> patches;
    int height, depth;
    float linesPerStep = 1.0f;
    // -1 matches no line, so a recorder does not fail unless a test sets these.
    int failA = -1, failB = -1;
    std::vector<int> done;
    std::vector<int> pieceCounts;
};

// Saves the global thread settings before it forces them to 1, and puts them back on scope exit,
// also when an ASSERT returns early.
struct SingleThread
{
    SingleThread() : threads(ZTools::threadCount()), cores(ZTools::coreCount()) { ZTools::setThreadCounts(1, 1); }
    ~SingleThread() { ZTools::setThreadCounts(threads, cores); }
    int threads, cores;
};

} // namespace

TEST(RenderPatch, LinesOfAPatch)
{
    ensurePool();
    RenderPatch a, b, empty;
    a.y = 10;
    a.image = new ZImageCached(4, 5, GFL_RGBA, 8);
    b.y = 12;
    b.image = new ZImageCached(4, 1, GFL_RGBA, 8);
    const QVector<RenderPatch *> list{&a, &empty, &b};
    struct Case
    {
        int line;
        QVector<RenderPatch *> expected;
    };
    for (const Case &c : {Case{9, {}}, Case{10, {&a}}, Case{12, {&a, &b}}, Case{14, {&a}}, Case{15, {}}})
        EXPECT_EQ(ZICRenderAlgorithms::GetPiecesOnLine(list, c.line), c.expected) << c.line;
    a.Release();
    b.Release();
}

TEST(RenderPatch, SetScaleAndRelease)
{
    ensurePool();
    RenderPatch p;
    p.x = 5;
    p.y = 8;
    p.image = new ZImageCached(9, 7, GFL_RGBA, 8);
    {
        ZImageCachedLineLock l(*p.image, 2, ZImageCachedLineLock::Write);
        for (int i = 0; i < 9 * 4; ++i)
            l.data()[i] = uint8_t(i * 5);
    }
    p.SetScale(4);
    EXPECT_EQ(p.scale, 4);
    // The offsets are divided by the factor as integers: 5 / 4 = 1 and 8 / 4 = 2.
    EXPECT_EQ(p.scaledX, 1);
    EXPECT_EQ(p.scaledY, 2);
    ASSERT_NE(p.scaled, nullptr);
    ASSERT_NE(p.scaled, p.image);
    ZImageCached expected;
    p.image->CreatePreview(expected, 4, 1, 0);
    // The sizes are asserted first because the loops below index both images by the expected size.
    ASSERT_EQ(p.scaled->width(), expected.width());
    ASSERT_EQ(p.scaled->height(), expected.height());
    for (int y = 0; y < expected.height(); ++y) {
        ZImageCachedLineLock got(*p.scaled, y), want(expected, y);
        for (int i = 0; i < expected.width() * 4; ++i)
            ASSERT_EQ(got.data()[i], want.data()[i]);
    }
    // Factor 1: the image itself, freed once by Release.
    p.SetScale(1);
    EXPECT_EQ(p.scaled, p.image);
    EXPECT_EQ(p.scaledX, 5);
    EXPECT_THROW(p.SetScale(0), ZException);
    p.Release();
    EXPECT_EQ(p.image, nullptr);
    EXPECT_EQ(p.scaled, nullptr);

    // A record frees what it holds when it goes, once each, a reduced copy
    // that is the image itself included (the sanitizer builds check it).
    for (int factor : {1, 2}) {
        // The record is destroyed at the end of the pass without a call to Release. Factor 1 makes
        // scaled an alias of image, factor 2 a separate copy, so both forms of ownership are
        // covered.
        auto owner = std::make_unique<RenderPatch>();
        owner->image = new ZImageCached(4, 4, GFL_RGBA, 8);
        owner->mask = new ZImageCached(4, 4, GFL_GREY, 8);
        owner->weights = new ZImageCached(4, 4, GFL_GREY, 16);
        owner->SetScale(factor);
        EXPECT_EQ(owner->scaled == owner->image, factor == 1);
    }
}

TEST(RenderAlgorithm, ProgressFollowsTheLines)
{
    ensurePool();
    SingleThread one;
    std::atomic<bool> abort{false};
    RenderPatch p;
    p.image = new ZImageCached(2, 1000, GFL_RGBA, 8);
    LineRecorder r({&p}, 1000, 8, &abort);
    EXPECT_EQ(r.steps(), 100);
    EXPECT_EQ(r.linesPerStep, 10.0f);
    std::vector<int> signalLines;
    // Stores how many lines were done when the signal arrived, which ties progress to lines and
    // not just to a count.
    QObject::connect(&r, &ZICRenderAlgorithm::progressStep, [&] { signalLines.push_back(int(r.done.size())); });
    r.run();
    ASSERT_EQ(signalLines.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(signalLines[size_t(i)], 1 + 10 * i);
    p.Release();

    // An empty list: nothing runs, progress is still counted.
    LineRecorder none({}, 40, 8, &abort);
    int emits = 0;
    QObject::connect(&none, &ZICRenderAlgorithm::progressStep, [&] { ++emits; });
    none.run();
    EXPECT_TRUE(none.done.empty());
    EXPECT_EQ(emits, 40);
    // Another depth does nothing; height 0 has no steps.
    LineRecorder deep({}, 40, 24, &abort);
    emits = 0;
    QObject::connect(&deep, &ZICRenderAlgorithm::progressStep, [&] { ++emits; });
    deep.run();
    EXPECT_EQ(emits, 0);
    EXPECT_EQ(LineRecorder({}, 0, 8, &abort).steps(), 0);
}

TEST(RenderAlgorithm, AbortAndFirstFailureWins)
{
    ensurePool();
    SingleThread one;
    RenderPatch p;
    p.image = new ZImageCached(2, 50, GFL_RGBA, 8);
    std::atomic<bool> abort{true};
    LineRecorder stopped({&p}, 50, 8, &abort);
    int emits = 0;
    QObject::connect(&stopped, &ZICRenderAlgorithm::progressStep, [&] { ++emits; });
    stopped.run();
    EXPECT_TRUE(stopped.done.empty());
    EXPECT_EQ(emits, 0);
    // StepProgress emits even when aborted; its false result is what tells the caller to stop.
    EXPECT_FALSE(stopped.StepProgress());
    EXPECT_EQ(emits, 1);

    abort = false;
    LineRecorder failing({&p}, 50, 8, &abort);
    failing.failA = 3;
    failing.failB = 7;
    try {
        failing.run();
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("first"));
        EXPECT_EQ(e.location(), QStringLiteral("here"));
    }
    EXPECT_EQ(failing.done.size(), 48u); // every other line still ran
    EXPECT_TRUE(failing.StepProgress());

    LineRecorder second({&p}, 50, 8, &abort);
    second.failB = 7;
    try {
        second.run();
        FAIL() << "no exception";
    } catch (const ZException &e) {
        // A standard exception arrives as a ZException: what() becomes the message and the name
        // passed to RunLines the location.
        EXPECT_EQ(e.message(), QStringLiteral("second"));
        EXPECT_EQ(e.location(), QStringLiteral("LineRecorder::run"));
    }
    p.Release();
}
