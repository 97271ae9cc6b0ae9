/*
 * Checks the kernel parameter record from its defaults through saving and loading to its shared
 * use by several threads. Recording and map-backed doubles show which keys are written or asked,
 * while real ini files show that values survive the trip through text. Loading begins with a copy
 * of the live record, so tests that load use a fixture that installs a fresh one. The last tests
 * go through the snapshot, publish and counter functions, which all work on that same live record.
 */
#include "VistamerKernel/kernel/KernelParameters.h"
#include "SettingsDoubles.h"

#include "ZTools/ZSettingsManager.h"
#include "ZTools/ZSystemInfo.h"

#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Installs a live record of its own for one test and puts the previous one back.
struct LiveParameters : ::testing::Test
{
    // The test framework builds a new fixture object for each test, so the live record holds plain
    // defaults here whatever an earlier test did to its own.
    void SetUp() override
    {
        previous = kernelParameters;
        kernelParameters = &live;
    }
    void TearDown() override { kernelParameters = previous; }
    KernelParameters live;
    KernelParameters *previous = nullptr;
};

// A settings file in a temporary folder that is removed with this object. Each open() makes a new
// manager on the same file, so a value seen through a second manager has been through the file.
// The object must outlive the managers it hands out.
struct IniStore
{
    std::unique_ptr<ZSettingsManager> open() { return std::make_unique<ZSettingsManager>(dir.filePath("s.ini")); }
    QTemporaryDir dir;
};

// The 34 saved keys, in writing order: every key read but the three GPU
// switches, which are written where they change.
const QStringList kSavedKeys = {"group/sift_maxNInterestPointsImage",
                                "group/sift_crobust",
                                "group/kdtree_nMatchesPerFeature",
                                "group/kdtree_nOverlap",
                                "group/kdtree_outlierDist",
                                "group/kdtree_max_scale_diff",
                                "group/kdtree_max_ori_diff",
                                "group/validation_neightbours",
                                "group/validation_algo",
                                "group/validation_minpts",
                                "group/ransac_mindist",
                                "group/ransac_epsilon",
                                "group/ransac_maxIterations",
                                "group/ransac_maxScales",
                                "group/limit_to_keep_initialMatches",
                                "pano/preview_historyLevelLimit",
                                "pano/preview_historyMemoryLimit",
                                "kernel/nbThread",
                                "kernel/stackCreationMode",
                                "kernel/stackForcedDepth",
                                "groups/sizeMin",
                                "groups/sizeGoal",
                                "groups/minSeparatingDelay",
                                "groups/recursive",
                                "groups/autoStart",
                                "groups/dontMixHV",
                                "groups/bracketTimelaps",
                                "groups/groupByFocal",
                                "groups/groupByCameraLens",
                                "kernel/nbPanoDetected",
                                "kernel/gpuMaxTextureScaling",
                                "kernel/gpuForceRGBA",
                                "kernel/gpuUseCompression",
                                "kernel/gpuFastRender"};

} // namespace

// Pins the defaults, which are also what a load from an empty store yields when the live record is
// untouched.
TEST(KernelParameters, Defaults)
{
    const KernelParameters p;
    // The single-precision literals widened, not the decimal values.
    EXPECT_EQ(p.sift_crobust, 0.8999999761581421);
    EXPECT_EQ(p.kdtree_outlierDist, 0.800000011920929);
    // The largest finite double, the same value as DBL_MAX in the load tests.
    EXPECT_EQ(p.kdtree_max_scale_diff, 1.7976931348623157e308);
    EXPECT_EQ(p.kdtree_max_ori_diff, 1.7976931348623157e308);
    // Depends on the machine: 4 cores with 2 threads each give 8, and a product of 0 still gives
    // 1.
    EXPECT_EQ(p.nbThread, std::max(1, ZSystemInfo::coreCount() * ZSystemInfo::threadsPerCore()));
    // Matched to the expected numbers by position, so a field added here needs its value at the
    // same place in the other array; a failure names only the index.
    const int ints[] = {p.sift_maxNInterestPointsImage,
                        p.kdtree_nMatchesPerFeature,
                        p.kdtree_nOverlap,
                        p.validation_neightbours,
                        p.validation_algo,
                        p.validation_minpts,
                        p.ransac_maxIterations,
                        p.limit_to_keep_initialMatches,
                        p.preview_historyLevelLimit,
                        p.preview_historyMemoryLimit,
                        p.stackCreationMode,
                        p.stackForcedDepth,
                        p.sizeMin,
                        p.sizeGoal,
                        p.minSeparatingDelay,
                        p.autoStart,
                        p.bracketTimelaps,
                        p.nbPanoDetected,
                        p.gpuEnabled,
                        p.gpuMaxTextureScaling};
    const int expected[] = {5000, 5, 9, 7, 7, 35, 100, 400, 20, 200, 1, 3, 1, 20, 120, 0, 20, 0, 0, 1};
    for (size_t k = 0; k < std::size(ints); ++k)
        EXPECT_EQ(ints[k], expected[k]) << "int field " << k;
    EXPECT_EQ(p.ransac_mindist, 1.0);
    EXPECT_EQ(p.ransac_epsilon, 10.0);
    EXPECT_EQ(p.ransac_maxScales, 32.0);
    // The same pairing by position as for the integers: only recursive, gpuSupport and
    // gpuFastRender start as true.
    const bool flags[] = {p.recursive,        p.dontMixHV,         p.groupByFocal, p.groupByCameraLens, p.gpuSupport,
                          p.gpuCompatibility, p.gpuUseCompression, p.gpuForceRGBA, p.gpuFastRender};
    const bool expectedFlags[] = {true, false, false, false, true, false, false, false, true};
    for (size_t k = 0; k < std::size(flags); ++k)
        EXPECT_EQ(flags[k], expectedFlags[k]) << "flag " << k;
}

TEST(KernelParameters, SaveWritesThe34KeysInOrderWithTheirTypes)
{
    KernelParameters p;
    // A fixed count keeps the check below independent of the machine's processor.
    p.nbThread = 6;
    RecordingWriter w;
    p.WriteSettings(w);
    EXPECT_EQ(w.keys(), kSavedKeys);
    // The type matters as well as the value: a real must reach the store as a double to keep all
    // its digits.
    EXPECT_EQ(w.value("group/sift_crobust").userType(), QMetaType::Double);
    EXPECT_EQ(w.value("group/sift_crobust").toDouble(), 0.8999999761581421);
    EXPECT_EQ(w.value("kernel/nbThread").userType(), QMetaType::Int);
    EXPECT_EQ(w.value("kernel/nbThread").toInt(), 6);
    EXPECT_EQ(w.value("groups/recursive").userType(), QMetaType::Bool);
}

TEST_F(LiveParameters, FreshStoreLoadsTheDefaults)
{
    IniStore ini;
    auto store = ini.open();
    KernelParameters p;
    p.ReadSettings(store.get());
    RecordingWriter a, b;
    // Comparing the recorded calls of two records compares all saved keys and values at once. The
    // GPU switches are not among them and are checked separately below.
    p.WriteSettings(a);
    KernelParameters().WriteSettings(b);
    EXPECT_EQ(a.calls, b.calls);
    EXPECT_EQ(p.kdtree_max_scale_diff, DBL_MAX);
    EXPECT_EQ(p.gpuEnabled, 0);
    EXPECT_TRUE(p.gpuSupport);
}

TEST_F(LiveParameters, SaveAndReloadKeepsEverySavedField)
{
    KernelParameters p;
    p.sift_maxNInterestPointsImage = 1234;
    p.sift_crobust = 0.75;
    // Has more digits than single precision can hold, so a detour through float would show up in
    // the exact comparison below.
    p.kdtree_outlierDist = 0.623456789012345;
    p.validation_minpts = 12;
    p.ransac_maxScales = 2.5;
    p.preview_historyMemoryLimit = 512;
    p.nbThread = 3;
    p.stackForcedDepth = 5;
    p.recursive = false;
    p.autoStart = 1;
    p.groupByCameraLens = true;
    p.nbPanoDetected = 41;
    p.gpuMaxTextureScaling = 4;
    p.gpuFastRender = false;
    p.gpuForceRGBA = true;
    IniStore ini;
    {
        // The inner block closes the first store before the file is opened again, so the reload
        // cannot be served from the memory of the first manager.
        auto store = ini.open();
        p.WriteSettings(store.get());
        store->sync();
    }
    auto store = ini.open();
    KernelParameters back;
    back.ReadSettings(store.get());
    RecordingWriter a, b;
    p.WriteSettings(a);
    back.WriteSettings(b);
    EXPECT_EQ(a.calls, b.calls);
    EXPECT_EQ(back.kdtree_outlierDist, 0.623456789012345);
    EXPECT_EQ(back.kdtree_max_ori_diff, DBL_MAX);
    // The largest double is the hardest value for a text format: one digit rounded up and it would
    // read back as infinity.
    EXPECT_EQ(store->value("group/kdtree_max_scale_diff", 0.0), DBL_MAX);
    // This switch is loaded but not part of a save, so saving the record must not create its key.
    EXPECT_FALSE(store->contains("kernel/gpuEnabled"));
}

TEST_F(LiveParameters, LoadStartsFromTheLiveRecord)
{
    // The store lacks this key and p itself holds 5000, so 77 can only come from the live record.
    live.sift_maxNInterestPointsImage = 77;
    live.gpuEnabled = 1;
    MapReader reader;
    reader.stored["group/validation_minpts"] = 9;
    KernelParameters p;
    p.ReadSettings(reader);
    EXPECT_EQ(p.sift_maxNInterestPointsImage, 77);
    EXPECT_EQ(p.gpuEnabled, 1);
    EXPECT_EQ(p.validation_minpts, 9);
    // Loading fills only the object it is called on; the live record keeps its default of 35.
    EXPECT_EQ(live.validation_minpts, 35);
    // Every loaded key was asked once, the 34 saved ones and the three others.
    EXPECT_EQ(reader.asked.size(), 37);
    // Positions count from 0: this is the sixth key, and the GPU switch at 30 is asked right after
    // the panorama counter at 29.
    EXPECT_EQ(reader.asked.indexOf("group/kdtree_max_scale_diff"), 5);
    EXPECT_EQ(reader.asked.indexOf("kernel/gpuEnabled"), 30);
}

TEST_F(LiveParameters, StoredValuesThatCannotServe)
{
    struct Case
    {
        const char *key;
        QVariant stored;
        // A pointer to member lets one loop check different integer fields.
        int KernelParameters::*field;
        int expected; // -1: the computed thread count
    };
    // Text that is no number falls back to the computed thread count, whereas a number below 1 is
    // raised to 1. A valid depth such as 7 passes unchanged, and a stored boolean becomes 1 or 0
    // in the integer switch.
    const Case cases[] = {
        {"kernel/nbThread", QStringLiteral("many"), &KernelParameters::nbThread, -1},
        {"kernel/nbThread", 0, &KernelParameters::nbThread, 1},
        {"kernel/nbThread", -4, &KernelParameters::nbThread, 1},
        {"kernel/stackForcedDepth", 0, &KernelParameters::stackForcedDepth, 1},
        {"kernel/stackForcedDepth", -3, &KernelParameters::stackForcedDepth, 1},
        {"kernel/stackForcedDepth", 7, &KernelParameters::stackForcedDepth, 7},
        {"kernel/gpuEnabled", true, &KernelParameters::gpuEnabled, 1},
        {"kernel/gpuEnabled", false, &KernelParameters::gpuEnabled, 0},
    };
    for (const Case &c : cases) {
        IniStore ini;
        // The temporary manager is destroyed at the end of this statement, so the value is in the
        // file before the next line opens it again.
        ini.open()->setValue(c.key, c.stored);
        auto store = ini.open();
        KernelParameters p;
        p.ReadSettings(store.get());
        // The computed count is taken from a new default record, because it differs between
        // machines.
        EXPECT_EQ(p.*c.field, c.expected < 0 ? KernelParameters().nbThread : c.expected)
            << c.key << " = " << c.stored.toString().toStdString();
    }
}

TEST_F(LiveParameters, DetectedPanoramasContinueFromTheStore)
{
    MapReader reader;
    reader.stored["kernel/nbPanoDetected"] = 5;
    live.ReadSettings(reader);
    // Two detections number their panoramas n and n + 1.
    int numbers[2];
    // Each round reads the number before adding to the counter: 5 is used and becomes 6, 6 is used
    // and becomes 7, and 7 is what gets saved.
    for (int &n : numbers) {
        n = detectedPanoramas();
        addDetectedPanoramas(1);
    }
    EXPECT_EQ(numbers[0], 5);
    EXPECT_EQ(numbers[1], 6);
    RecordingWriter w;
    live.WriteSettings(w);
    EXPECT_EQ(w.value("kernel/nbPanoDetected").toInt(), 7);
}

TEST_F(LiveParameters, PublishedCopyKeepsTheCounterAndValidCounts)
{
    // The copy is taken while the counter is 0 and then goes stale, like a settings page left open
    // during a detection.
    KernelParameters page = KernelParametersSnapshot();
    addDetectedPanoramas(3); // a detection ran while the page was open
    page.validation_minpts = 50;
    page.nbThread = 0;
    page.stackForcedDepth = -1;
    // Publishing takes the edited fields from the page but keeps the live counter, so the 3 added
    // meanwhile is not overwritten by the page's 0. It also raises the thread count 0 and the
    // depth -1 to 1.
    PublishKernelParameters(page);
    EXPECT_EQ(live.validation_minpts, 50);
    EXPECT_EQ(live.nbPanoDetected, 3);
    EXPECT_EQ(live.nbThread, 1);
    EXPECT_EQ(live.stackForcedDepth, 1);
    EXPECT_EQ(KernelParametersSnapshot().validation_minpts, 50);
}

// Workers take copies while the settings page publishes two whole records in
// turn: every copy is one of the two, never a mix (run under ThreadSanitizer
// this also shows the accesses are ordered).
TEST_F(LiveParameters, SnapshotsAreWholeRecords)
{
    // The records differ in three fields of different kinds and places, so a copy interrupted
    // halfway would match neither of them.
    KernelParameters a, b;
    a.kdtree_nOverlap = 11;
    a.validation_minpts = 111;
    a.ransac_epsilon = 1.5;
    b.kdtree_nOverlap = 22;
    b.validation_minpts = 222;
    b.ransac_epsilon = 2.5;
    // Must happen before the workers start: a snapshot of the default record, with an overlap of
    // 9, would match neither a nor b and count as mixed.
    PublishKernelParameters(a);
    std::atomic<bool> mixed{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&mixed]() {
            for (int k = 0; k < 20000; ++k) {
                const KernelParameters p = KernelParametersSnapshot();
                const bool isA = p.kdtree_nOverlap == 11 && p.validation_minpts == 111 && p.ransac_epsilon == 1.5;
                const bool isB = p.kdtree_nOverlap == 22 && p.validation_minpts == 222 && p.ransac_epsilon == 2.5;
                // The flag only ever goes from false to true, so the workers need no further
                // coordination among themselves.
                if (!isA && !isB)
                    mixed = true;
            }
        });
    }
    // Even rounds publish b and odd ones a, so the first round already changes the record under
    // the workers.
    for (int k = 0; k < 20000; ++k)
        PublishKernelParameters(k % 2 ? a : b);
    // All workers must have ended before the flag is judged and before the fixture takes the live
    // record away.
    for (std::thread &w : workers)
        w.join();
    EXPECT_FALSE(mixed);
}
