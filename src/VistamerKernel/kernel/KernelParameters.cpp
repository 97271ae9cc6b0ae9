#include "VistamerKernel/kernel/KernelParameters.h"

#include "VistamerKernel/kernel/SettingsField.h"
#include "ZTools/ZSettingsManager.h"
#include "ZTools/ZSystemInfo.h"

#include <QMutexLocker>
#include <algorithm>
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

// Every loaded key in reading order; the save writes the marked ones in the
// same order but for "kernel/gpuForceRGBA", which comes before
// "kernel/gpuUseCompression".
const Key kKeys[] = {
    {{"group/sift_maxNInterestPointsImage", &K::sift_maxNInterestPointsImage}, true},
    {{"group/sift_crobust", &K::sift_crobust}, true},
    {{"group/kdtree_nMatchesPerFeature", &K::kdtree_nMatchesPerFeature}, true},
    {{"group/kdtree_nOverlap", &K::kdtree_nOverlap}, true},
    {{"group/kdtree_outlierDist", &K::kdtree_outlierDist}, true},
    {{"group/kdtree_max_scale_diff", &K::kdtree_max_scale_diff}, false},
    {{"group/kdtree_max_ori_diff", &K::kdtree_max_ori_diff}, false},
    {{"group/validation_neightbours", &K::validation_neightbours}, true},
    {{"group/validation_algo", &K::validation_algo}, true},
    {{"group/validation_minpts", &K::validation_minpts}, true},
    {{"group/ransac_mindist", &K::ransac_mindist}, true},
    {{"group/ransac_epsilon", &K::ransac_epsilon}, true},
    {{"group/ransac_maxIterations", &K::ransac_maxIterations}, true},
    {{"group/ransac_maxScales", &K::ransac_maxScales}, true},
    {{"group/limit_to_keep_initialMatches", &K::limit_to_keep_initialMatches}, true},
    {{"pano/preview_historyLevelLimit", &K::preview_historyLevelLimit}, true},
    {{"pano/preview_historyMemoryLimit", &K::preview_historyMemoryLimit}, true},
    {{"kernel/nbThread", &K::nbThread}, true},
    {{"kernel/stackCreationMode", &K::stackCreationMode}, true},
    {{"kernel/stackForcedDepth", &K::stackForcedDepth}, true},
    {{"groups/sizeMin", &K::sizeMin}, true},
    {{"groups/sizeGoal", &K::sizeGoal}, true},
    {{"groups/minSeparatingDelay", &K::minSeparatingDelay}, true},
    {{"groups/recursive", &K::recursive}, true},
    {{"groups/autoStart", &K::autoStart}, true},
    {{"groups/dontMixHV", &K::dontMixHV}, true},
    {{"groups/bracketTimelaps", &K::bracketTimelaps}, true},
    {{"groups/groupByFocal", &K::groupByFocal}, true},
    {{"groups/groupByCameraLens", &K::groupByCameraLens}, true},
    {{"kernel/nbPanoDetected", &K::nbPanoDetected}, true},
    {{"kernel/gpuEnabled", &K::gpuEnabled, true}, false},
    {{"kernel/gpuSupport", &K::gpuSupport}, false},
    {{"kernel/gpuCompatibility", &K::gpuCompatibility}, false},
    {{"kernel/gpuMaxTextureScaling", &K::gpuMaxTextureScaling}, true},
    {{"kernel/gpuUseCompression", &K::gpuUseCompression}, true},
    {{"kernel/gpuForceRGBA", &K::gpuForceRGBA}, true},
    {{"kernel/gpuFastRender", &K::gpuFastRender}, true},
};

// A thread count or stack depth below 1 would stop the work it sizes, so
// both read as 1 (kept on purpose: every other value is stored as read,
// without range test).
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
