#include "VistamerKernel/kernel/KernelParameters.h"

#include "ZTools/SettingsField.h"
#include "ZTools/ZSettingsManager.h"
#include "ZTools/ZSystemInfo.h"

#include <QMutexLocker>
#include <algorithm>
#include <cfloat>
#include <climits>
#include <vector>

KernelParameters *kernelParameters = nullptr;
QMutex detectedPanoramasMutex;

namespace {

using K = KernelParameters;
using Field = SettingsField<K>;

// A key of the record and whether the save writes it.
struct Key
{
    Field field;
    bool saved;
};

// The texture scalings the OpenGL settings offer.
constexpr double kTextureScalings[] = {1, 2, 4};

// Every loaded key in reading order; the save writes the marked ones in the
// same order but for "kernel/gpuForceRGBA", which comes before
// "kernel/gpuUseCompression". The unmarked ones are the GPU switches, which
// the program writes at the moment they change (the GPU self-test at
// start-up, the settings page). Each number carries the values with which
// the work it steers still runs: the settings pages' ranges where a page
// shows the key (the grouping sizes, the undo limits, the stacking, a
// texture scaling of 1, 2 or 4), otherwise those of its meaning (a count of
// at least one match or point, a ratio test's factor between one half and
// one).
const Key kKeys[] = {
    {{"group/sift_maxNInterestPointsImage", &K::sift_maxNInterestPointsImage, SettingsRange{1, 1000000}}, true},
    {{"group/sift_crobust", &K::sift_crobust, SettingsRange{0, 1}}, true},
    {{"group/kdtree_nMatchesPerFeature", &K::kdtree_nMatchesPerFeature, SettingsRange{1, 100}}, true},
    {{"group/kdtree_nOverlap", &K::kdtree_nOverlap, SettingsRange{1, 100}}, true},
    {{"group/kdtree_outlierDist", &K::kdtree_outlierDist, SettingsRange{0.5, 1}}, true},
    {{"group/kdtree_max_scale_diff", &K::kdtree_max_scale_diff, SettingsRange{0, DBL_MAX}}, true},
    {{"group/kdtree_max_ori_diff", &K::kdtree_max_ori_diff, SettingsRange{0, DBL_MAX}}, true},
    {{"group/validation_neightbours", &K::validation_neightbours, SettingsRange{1, 100}}, true},
    {{"group/validation_algo", &K::validation_algo, SettingsRange{0, 1000}}, true},
    {{"group/validation_minpts", &K::validation_minpts, SettingsRange{1, 1000}}, true},
    {{"group/ransac_mindist", &K::ransac_mindist, SettingsRange{0, 1000}}, true},
    {{"group/ransac_epsilon", &K::ransac_epsilon, SettingsRange{0, 1000}}, true},
    {{"group/ransac_maxIterations", &K::ransac_maxIterations, SettingsRange{1, 1000000}}, true},
    {{"group/ransac_maxScales", &K::ransac_maxScales, SettingsRange{1, 1000}}, true},
    {{"group/limit_to_keep_initialMatches", &K::limit_to_keep_initialMatches, SettingsRange{0, 1000000}}, true},
    {{"pano/preview_historyLevelLimit", &K::preview_historyLevelLimit, SettingsRange{1, 100}}, true},
    {{"pano/preview_historyMemoryLimit", &K::preview_historyMemoryLimit, SettingsRange{10, 1024}}, true},
    {{"kernel/nbThread", &K::nbThread, SettingsRange{1, 4096}}, true},
    {{"kernel/stackCreationMode", &K::stackCreationMode, SettingsRange{0, 2}}, true},
    {{"kernel/stackForcedDepth", &K::stackForcedDepth, SettingsRange{1, 100000}}, true},
    {{"groups/sizeMin", &K::sizeMin, SettingsRange{1, 100000}}, true},
    {{"groups/sizeGoal", &K::sizeGoal, SettingsRange{2, 100000}}, true},
    {{"groups/minSeparatingDelay", &K::minSeparatingDelay, SettingsRange{0, 100000}}, true},
    {{"groups/recursive", &K::recursive}, true},
    {{"groups/autoStart", &K::autoStart, SettingsRange{0, 1}}, true},
    {{"groups/dontMixHV", &K::dontMixHV}, true},
    {{"groups/bracketTimelaps", &K::bracketTimelaps, SettingsRange{0, 100000}}, true},
    {{"groups/groupByFocal", &K::groupByFocal}, true},
    {{"groups/groupByCameraLens", &K::groupByCameraLens}, true},
    {{"kernel/nbPanoDetected", &K::nbPanoDetected, SettingsRange{0, INT_MAX}}, true},
    {{"kernel/gpuEnabled", &K::gpuEnabled, true}, false},
    {{"kernel/gpuSupport", &K::gpuSupport}, false},
    {{"kernel/gpuCompatibility", &K::gpuCompatibility}, false},
    {{"kernel/gpuMaxTextureScaling", &K::gpuMaxTextureScaling, SettingsRange::oneOf(kTextureScalings)}, true},
    {{"kernel/gpuUseCompression", &K::gpuUseCompression}, true},
    {{"kernel/gpuForceRGBA", &K::gpuForceRGBA}, true},
    {{"kernel/gpuFastRender", &K::gpuFastRender}, true},
};

// A thread count or stack depth below 1 would stop the work it sizes, so
// both are at least 1 also when a record reaches the live one by another
// road than the store (the settings pages, plug-ins).
void clampCounts(KernelParameters &p)
{
    p.nbThread = std::max(p.nbThread, 1);
    p.stackForcedDepth = std::max(p.stackForcedDepth, 1);
}

} // namespace

KernelParameters::KernelParameters()
{
    nbThread = std::max(1, ZSystemInfo::coreCount() * ZSystemInfo::threadsPerCore());
}

void KernelParameters::ReadSettings(const KernelSettingsReader &reader)
{
    // Start from the live record; missing keys keep its values.
    KernelParameters values = kernelParameters ? KernelParametersSnapshot() : *this;
    for (const Key &k : kKeys)
        k.field.read(values, reader, QLatin1String(k.field.key));
    clampCounts(values);
    if (this == kernelParameters) {
        QMutexLocker lock(&detectedPanoramasMutex);
        *this = values;
    } else {
        *this = values;
    }
}

void KernelParameters::ReadSettings(ZSettingsManager *settings) { ReadSettings(KSRFromZSettingsManager(settings)); }

void KernelParameters::WriteSettings(KernelSettingsWriter &writer) const
{
    const KernelParameters values = this == kernelParameters ? KernelParametersSnapshot() : *this;
    std::vector<const Field *> order;
    for (const Key &k : kKeys)
        if (k.saved)
            order.push_back(&k.field);
    std::iter_swap(order.end() - 3, order.end() - 2);
    for (const Field *f : order)
        f->write(values, writer, QLatin1String(f->key));
}

KernelParameters KernelParametersSnapshot()
{
    QMutexLocker lock(&detectedPanoramasMutex);
    return kernelParameters ? *kernelParameters : KernelParameters();
}

void PublishKernelParameters(const KernelParameters &values)
{
    QMutexLocker lock(&detectedPanoramasMutex);
    if (!kernelParameters)
        return;
    const int32_t counter = kernelParameters->nbPanoDetected;
    *kernelParameters = values;
    kernelParameters->nbPanoDetected = counter;
    clampCounts(*kernelParameters);
}

void addDetectedPanoramas(int32_t count)
{
    QMutexLocker lock(&detectedPanoramasMutex);
    if (kernelParameters)
        kernelParameters->nbPanoDetected += count;
}

int32_t detectedPanoramas()
{
    QMutexLocker lock(&detectedPanoramasMutex);
    return kernelParameters ? kernelParameters->nbPanoDetected : 0;
}
