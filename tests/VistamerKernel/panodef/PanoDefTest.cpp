// The panorama definition as a whole: initial state, reset, copy, clone,
// memory estimate, render file type and the full-sphere tests.
#include "PanoDefTestSupport.h"

#include "ZMath/projections/ZProjection.h"

#include <QMutexLocker>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace VoxTest;

#if defined(__SANITIZE_THREAD__)
// Entry points of the thread sanitizer's runtime, declared by hand with C linkage so that the
// names match.
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace {

// Holds a definition's mutex. Qt's mutex runs uninstrumented, so under the
// thread sanitizer the ordering it gives is announced here.
class DefinitionLock
{
public:
    explicit DefinitionLock(PanoDef &pd) : m_lock(&pd.mutex), m_pd(pd)
    {
#if defined(__SANITIZE_THREAD__)
        // Announced after m_lock has taken the mutex, since the body runs after the members are
        // initialised. Announced earlier, it could miss the release of the previous holder.
        __tsan_acquire(&m_pd.mutex);
#endif
    }
    ~DefinitionLock()
    {
#if defined(__SANITIZE_THREAD__)
        // The destructor body runs before m_lock is destroyed, so the release is announced while
        // the mutex is still held. After the unlock, another thread could already have entered
        // without seeing it.
        __tsan_release(&m_pd.mutex);
#endif
    }

private:
    // Declared before the reference, so it is built first and destroyed last. The mutex belongs to
    // the definition, which has to outlive this object.
    QMutexLocker m_lock;
    PanoDef &m_pd;
};

} // namespace

TEST(PanoDef, NewDefinitionHasTheInitialState)
{
    PanoDef pd(7);
    EXPECT_EQ(pd.groupNumber, 7);
    EXPECT_EQ(pd.panoID, 0);
    EXPECT_TRUE(pd.dirty);
    EXPECT_TRUE(pd.needsOptimization);
    EXPECT_TRUE(pd.colorConstraintsDirty);
    EXPECT_TRUE(pd.colorEqualizationDirty);
    EXPECT_EQ(pd.x_nMin, 0.0);
    EXPECT_EQ(pd.x_nMax, 1.0);
    EXPECT_EQ(pd.y_nMin, 0.0);
    EXPECT_EQ(pd.y_nMax, 1.0);
    // The templates start empty although a plain PanoDatas has a file name pattern and a folder.
    EXPECT_TRUE(pd.project_filenameTpl.isEmpty());
    EXPECT_TRUE(pd.project_folderTpl.isEmpty());
    EXPECT_TRUE(pd.render_overwrite);
    ASSERT_NE(pd.projectionObject, nullptr);
    // A projection id of -1 still gives a usable spherical object, so code can rely on
    // projectionObject not being null after construction.
    EXPECT_EQ(pd.projectionObject->Type(), PROJECTION_SPHERICAL);
    EXPECT_EQ(pd.projection, -1);
    // The totals start at -1, which keeps them apart from a measured time of 0; the warping time
    // starts at 0.
    EXPECT_EQ(pd.benchDetectionTotal, -1);
    EXPECT_EQ(pd.benchRenderTotal, -1);
    EXPECT_EQ(pd.benchWarping, 0);
    EXPECT_FLOAT_EQ(pd.toneMapping.RH02Key, 0.18f);
    EXPECT_FLOAT_EQ(pd.toneMapping.RH02White, 1e20f);
    EXPECT_FLOAT_EQ(pd.toneMapping.RH04Saturation, 0.0f);
    EXPECT_FLOAT_EQ(pd.toneMapping.RH04Brightness, 0.1f);
    EXPECT_FALSE(pd.matchMatrix);
}

namespace {

// Three pictures, the pair (0, 1) linked with 3 points in both orientations.
void fillSmall(PanoDef &pd)
{
    for (int i = 0; i < 3; ++i)
        addPicture(pd, 400, 300, 1.0, 0.6 * i);
    // One call stores the record for (0, 1) and its mirror for (1, 0), with the two point sets
    // exchanged.
    pd.LinkSetControlPoints(0, 1, makePoints(3));
}

} // namespace

TEST(PanoDef, ProjectionObjectFollowsTheDefaults)
{
    const struct
    {
        int projection;
        int type;
    } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {9, 9}, {10, 0}, {11, 0}, {65535, 65535}};
    for (const auto &c : cases) {
        PanoDatas defaults;
        defaults.projection = c.projection;
        defaults.project_filenameTpl = QStringLiteral("x.pano");
        defaults.render_overwrite = false;
        defaults.preview_panoSize = 512;
        // Must be in place before the definition is built, because the constructor takes its
        // settings from the defaults.
        WithDefaults scope(&defaults);
        PanoDef pd(0);
        EXPECT_EQ(pd.projectionObject->Type(), c.type) << c.projection;
        // The requested id is kept even where the object fell back to spherical, so the id and the
        // object's type may differ.
        EXPECT_EQ(pd.projection, c.projection);
        // Not everything is taken over: the file name template and the overwrite flag ignore the
        // defaults, while the preview size follows them.
        EXPECT_TRUE(pd.project_filenameTpl.isEmpty());
        EXPECT_TRUE(pd.render_overwrite);
        EXPECT_EQ(pd.preview_panoSize, 512);
    }
}

TEST(PanoDef, ResetEmptiesTablesAndKeepsPictures)
{
    PanoDef pd(3);
    fillSmall(pd);
    pd.matchMatrix.reset(new MatchMatrix(3, std::vector<CMatch2D>(3)));
    pd.panoID = 9;
    pd.x_nMin = 0.25;
    pd.dirty = false;
    // Chosen so that the return to spherical after Reset is visible.
    pd.SetProjection(2);
    pd.Reset();
    EXPECT_TRUE(pd.nbPoints.IsEmpty());
    EXPECT_TRUE(pd.matches.IsEmpty());
    EXPECT_FALSE(pd.matchMatrix);
    // Pictures, cameras and the group number survive, while pair tables, crop, identifier and
    // match matrix go back to their initial state.
    EXPECT_EQ(pd.images.size(), 3);
    EXPECT_EQ(pd.cameras.size(), 3);
    EXPECT_EQ(pd.groupNumber, 3);
    EXPECT_EQ(pd.panoID, 0);
    EXPECT_EQ(pd.x_nMin, 0.0);
    EXPECT_TRUE(pd.dirty);
    EXPECT_EQ(pd.projectionObject->Type(), PROJECTION_SPHERICAL);
}

TEST(PanoDef, CopyCarriesLinkedPairsOnly)
{
    PanoDef src(4);
    fillSmall(src);
    src.SetProjection(1);
    // A record without a count, and a count naming a picture the definition does not hold.
    src.matches.Insert(1, 2, makePoints(5));
    // The definition holds pictures 0 to 2, so this pair must be dropped although it has both a
    // count and a record.
    src.nbPoints.Set(0, 7, 2);
    src.matches.Insert(0, 7, makePoints(2));
    src.matchMatrix.reset(new MatchMatrix(3, std::vector<CMatch2D>(3)));
    (*src.matchMatrix)[2][1] = makePoints(4);
    src.panoID = 12;
    src.dirty = false;
    src.x_nMax = 0.75;
    src.mask.append(MaskData(1, 10.0, 20.0, MaskData::RemoveStack));
    src.layers.append(BlendedLayerDef());
    src.optimGroupLayers.append(BlendedLayerDef());
    src.thumbnail = QImage(8, 4, QImage::Format_ARGB32);
    src.thumbnail.fill(Qt::red);
    src.benchRenderTotal = 77;
    src.filters = 2;
    src.toneMapping.RH02Key = 0.5f;

    PanoDef dst(0);
    // The target has two entries and the source one. The size stays 2 after the copy, so
    // optimGroupLayers is not carried over.
    dst.optimGroupLayers.append(BlendedLayerDef());
    dst.optimGroupLayers.append(BlendedLayerDef());
    // A link that the source does not count; it must disappear, because the copy replaces the
    // tables and does not merge them.
    dst.LinkSetControlPoints(1, 2, makePoints(2));
    dst.CopyFrom(src);

    // The count table decides what is copied: (1, 2) has a record but no count, and (0, 7) names a
    // missing picture, so just the two orientations of the first link remain.
    EXPECT_EQ(dst.nbPoints.Pairs(), (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
    EXPECT_EQ(dst.matches.Pairs(), dst.nbPoints.Pairs());
    EXPECT_EQ(dst.nbPoints.Value(1, 0), 3);
    // In the mirrored record points1 holds the former points2, so point 2 gives 10 * 2 + 3 = 23.
    EXPECT_EQ(dst.matches.Value(1, 0).points1.Get(0, 2), 23.0);
    EXPECT_NE(&dst.matches.Value(0, 1), &src.matches.Value(0, 1));
    ASSERT_TRUE(dst.matchMatrix);
    EXPECT_EQ((*dst.matchMatrix)[2][1].Count(), 4);
    // Picture objects are shared between the definitions, while records, thumbnail and projection
    // object are separate.
    EXPECT_EQ(dst.images[2].data(), src.images[2].data());
    EXPECT_EQ(dst.groupNumber, 4);
    EXPECT_EQ(dst.panoID, 12);
    EXPECT_FALSE(dst.dirty);
    EXPECT_EQ(dst.x_nMax, 0.75);
    EXPECT_EQ(dst.mask, src.mask);
    EXPECT_EQ(dst.layers.size(), 1);
    EXPECT_EQ(dst.optimGroupLayers.size(), 2);
    EXPECT_EQ(dst.thumbnail, src.thumbnail);
    // A plain QImage assignment would share the pixels until one side writes, so different
    // addresses prove a real copy.
    EXPECT_NE(dst.thumbnail.constBits(), src.thumbnail.constBits());
    EXPECT_EQ(dst.benchRenderTotal, 77);
    EXPECT_EQ(dst.filters, 2u);
    EXPECT_EQ(dst.toneMapping.RH02Key, 0.5f);
    EXPECT_EQ(dst.projectionObject->Type(), 1);
    EXPECT_NE(dst.projectionObject, src.projectionObject);

    // The source is read only.
    EXPECT_FALSE(src.matches.Contains(0, 2));
    // The three counts are (0, 1), (1, 0) and (0, 7); the copy must neither insert pairs into its
    // source nor tidy it.
    EXPECT_EQ(src.nbPoints.Size(), 3);
}

TEST(PanoDef, CopyToItselfChangesNothingAndClonesKeepTheGroup)
{
    PanoDef pd(5);
    fillSmall(pd);
    pd.dirty = false;
    // Copying clears the target's tables before filling them, which would destroy the source if
    // both were the same object.
    pd.CopyFrom(pd);
    EXPECT_EQ(pd.nbPoints.Value(0, 1), 3);
    EXPECT_FALSE(pd.dirty);

    // The caller owns the clone and has to delete it.
    std::unique_ptr<PanoDef> clone(pd.Clone());
    EXPECT_EQ(clone->groupNumber, 5);
    EXPECT_EQ(clone->matches.Value(1, 0).points2.Get(1, 1), 12.0);
    EXPECT_EQ(clone->cameras.size(), 3);
}

TEST(PanoDef, AzimutalSurvivesACopy)
{
    // A project file can hold any class, Azimutal included; the definition's
    // own choice by id never builds one.
    PanoDef src(0);
    src.SetProjection(PROJECTION_AZIMUTAL);
    EXPECT_EQ(src.projectionObject->Type(), PROJECTION_SPHERICAL);
    // Changes the object directly, past the choice by id, as loading a project may do.
    ZProjection::SetType(src.projectionObject, PROJECTION_AZIMUTAL);
    ASSERT_EQ(src.projectionObject->Type(), PROJECTION_AZIMUTAL);
    PanoDef dst(0);
    dst.CopyFrom(src);
    // The copy has to follow the class of the source's object. Rebuilding it from the id would
    // give spherical here.
    EXPECT_EQ(dst.projectionObject->Type(), PROJECTION_AZIMUTAL);

    // A Twist copies with its parameters.
    src.SetProjection(65535);
    src.projectionObject->SetParameter(0, 0.25);
    dst.CopyFrom(src);
    ASSERT_EQ(dst.projectionObject->Type(), 65535);
    // The parameters live in the projection object, so creating one of the same type is not
    // enough.
    EXPECT_EQ(dst.projectionObject->Parameters(), src.projectionObject->Parameters());
}

TEST(PanoDef, MemorySizeCountsTablesAndRecords)
{
    PanoDef pd(0);
    for (int i = 0; i < 3; ++i)
        addPicture(pd, 400, 300, 1.0, 0.0);
    const int64_t base = pd.MemorySize();
    PanoDef none(0);
    // 3 x 3 counts of 4 bytes and three cameras beyond the empty definition.
    EXPECT_GE(base - none.MemorySize(), 36 + 3 * Camera::MemoryUsage());

    const CMatch2D ten = makePoints(10);
    pd.matches.Insert(0, 1, ten);
    pd.nbPoints.Set(0, 1, 10);
    // Ten points take 2 x 10 values for each side, 10 scores and 20 errors, which is 70 doubles or
    // 560 bytes on top of the record itself.
    EXPECT_EQ(pd.MemorySize() - base, int64_t(sizeof(CMatch2D)) + 560);
    pd.matches.Insert(1, 0, ten);
    pd.nbPoints.Set(1, 0, 10);
    EXPECT_EQ(pd.MemorySize() - base, 2 * (int64_t(sizeof(CMatch2D)) + 560));
    // A record without a count is not counted.
    pd.matches.Insert(2, 0, ten);
    EXPECT_EQ(pd.MemorySize() - base, 2 * (int64_t(sizeof(CMatch2D)) + 560));
}

TEST(PanoDef, RenderFileTypeChoosesBetweenPsdAndPsb)
{
    struct Case
    {
        const char *type;
        int rows, cols, depth;
        bool panorama;
        int layerOutputs;
        bool pictures;
        const char *expected;
    };
    // A side of 30000 forces psb, while 29999 does not. At 20000 x 20000 the panorama alone fits
    // psd, but 16 bits, added layers or added pictures turn it into psb. A small psb goes back to
    // psd, and the match is case sensitive, so "PSD" is left alone.
    const Case cases[] = {
        {"tif", 40000, 40000, 8, true, 0, false, "tif"},  {"PSD", 40000, 40000, 8, true, 0, false, "PSD"},
        {"psd", 1000, 30000, 8, true, 0, false, "psb"},   {"psd", 30000, 10, 8, false, 0, false, "psb"},
        {"psd", 29999, 29999, 8, false, 0, false, "psd"}, {"psb", 1000, 1000, 8, true, 0, false, "psd"},
        {"psd", 20000, 20000, 8, true, 0, false, "psd"},  {"psd", 20000, 20000, 8, true, 1, false, "psb"},
        {"psd", 20000, 20000, 8, true, 0, true, "psb"},   {"psd", 20000, 20000, 16, true, 0, false, "psb"},
        {"psd", 20000, 20000, 8, false, 1, false, "psd"},
    };
    for (const Case &c : cases) {
        PanoDef pd(0);
        pd.render_fileType = QString::fromLatin1(c.type);
        pd.nRows = c.rows;
        pd.nCols = c.cols;
        pd.render_fileDepth = c.depth;
        pd.render_outputPanorama = c.panorama;
        pd.render_outputLayers = c.layerOutputs;
        pd.render_outputPictures = c.pictures;
        // One layer with two pictures gives the layer and picture outputs something to count.
        BlendedLayerDef layer;
        layer.images = {BlendedLayerImage(0, 1, 1, 1), BlendedLayerImage(1, 0, 1, 1)};
        pd.layers.append(layer);
        EXPECT_EQ(pd.GetRenderFileType(), QString::fromLatin1(c.expected)) << c.type << " " << c.rows;
        // The getter also stores its answer in the definition, so calling it can change the render
        // settings.
        EXPECT_EQ(pd.render_fileType, QString::fromLatin1(c.expected));
    }
}

TEST(PanoDef, FullSphereTests)
{
    struct Case
    {
        int projection;
        double xMin, xMax, yMin, yMax;
        bool horizontal, vertical, nadir, zenith;
    };
    // The full-extent tests accept less than 0.01 missing at either end: 0.00999999 passes, 0.01
    // does not. The pole tests are much stricter, as 0.9999999 already loses the nadir. Type 1 can
    // be full horizontally but not vertically, and type 2 neither.
    const Case cases[] = {
        {0, 0.0, 1.0, 0.0, 1.0, true, true, true, true},
        {0, 0.01, 1.0, 0.0, 0.9999999, false, true, false, true},
        {0, 0.00999999, 0.99000001, 0.00999999, 0.9900001, true, true, false, false},
        {0, 0.0, 0.99, 0.0, 1.0, false, true, true, true},
        {1, 0.0, 1.0, 0.0, 1.0, true, false, false, false},
        {2, 0.0, 1.0, 0.0, 1.0, false, false, false, false},
    };
    for (const Case &c : cases) {
        PanoDef pd(0);
        pd.SetProjection(c.projection);
        pd.x_nMin = c.xMin;
        pd.x_nMax = c.xMax;
        pd.y_nMin = c.yMin;
        pd.y_nMax = c.yMax;
        EXPECT_EQ(pd.IsFullHorizontal(), c.horizontal) << c.projection << " " << c.xMin;
        EXPECT_EQ(pd.IsFullVertical(), c.vertical) << c.projection << " " << c.yMin;
        EXPECT_EQ(pd.IsNadirIncluded(), c.nadir) << c.projection << " " << c.yMax;
        EXPECT_EQ(pd.IsZenithIncluded(), c.zenith) << c.projection << " " << c.yMin;
    }
}

TEST(PanoDef, HdrInputNeedsEveryPictureInFloat)
{
    PanoDef pd(0);
    // Without pictures nothing contradicts float input, so an empty definition counts as HDR.
    EXPECT_TRUE(pd.IsHdrInput());
    addPicture(pd, 100, 100, 1.0, 0.0, 0.0, 32);
    addPicture(pd, 100, 100, 1.0, 0.5, 0.0, 32);
    EXPECT_TRUE(pd.IsHdrInput());
    // A single 16-bit picture among 32-bit ones is enough to turn the answer round.
    addPicture(pd, 100, 100, 1.0, 1.0, 0.0, 16);
    EXPECT_FALSE(pd.IsHdrInput());
}

TEST(PanoDef, ReadersAndWritersShareADefinitionUnderItsMutex)
{
    PanoDef shared(0);
    constexpr int kPictures = 8;
    for (int i = 0; i < kPictures; ++i)
        addPicture(shared, 200, 100, 1.0, 0.7 * i);
    constexpr int kRounds = 150;
    std::atomic<int> badSnapshots{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int r = 0; r < kRounds; ++r) {
                DefinitionLock lock(shared);
                // Writer 0 links r with r + 1 and writer 1 links r + 1 with r + 3, modulo 8, so a
                // picture is not paired with itself and the writers meet on the same pictures.
                const int a = (r + w) % kPictures, b = (r + w + 1 + w) % kPictures;
                // Every third round removes links instead of setting them, so readers also meet
                // pairs that are vanishing.
                if (r % 3 == 2)
                    shared.LinkRemoveLinks(a, b);
                else
                    shared.LinkSetControlPoints(a, b, makePoints(1 + r % 5));
                // The recursive mutex lets an edit call others that lock it.
                QMutexLocker again(&shared.mutex);
                shared.dirty = true;
            }
        });
    }
    for (int rd = 0; rd < 2; ++rd) {
        threads.emplace_back([&] {
            // Private to its thread and reused between rounds, so leftovers from an earlier
            // snapshot would show up as mismatches.
            PanoDef working(0);
            for (int r = 0; r < kRounds; ++r) {
                {
                    // Held just for the copy; the checks below run on the snapshot while the
                    // writers carry on.
                    DefinitionLock lock(shared);
                    working.CopyFrom(shared);
                }
                // Both orientations agree with each other and with their records.
                for (const auto &p : working.nbPoints.Pairs()) {
                    const int n = working.nbPoints.Value(p.first, p.second);
                    // A copy taken halfway through an edit could have a count for one orientation
                    // without the other, or a count that differs from its record.
                    if (n != working.nbPoints.Value(p.second, p.first)
                        || n != working.matches.Value(p.first, p.second).Count())
                        ++badSnapshots;
                }
            }
        });
    }
    for (auto &t : threads)
        t.join();
    // The threads only count mismatches; the result is judged here, after the joins.
    EXPECT_EQ(badSnapshots.load(), 0);
    // A nonzero word would mean that some path left a table's spin lock taken, and the next access
    // to that table would hang.
    EXPECT_EQ(shared.nbPoints.LockWord().load(), 0);
    EXPECT_EQ(shared.matches.LockWord().load(), 0);
}
