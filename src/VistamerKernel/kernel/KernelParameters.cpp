#include "VistamerKernel/kernel/KernelParameters.h"

#include "VistamerKernel/kernel/SettingsField.h"
#include "ZTools/ZSettingsManager.h"
#include "ZTools/ZSystemInfo.h"

#include <QMutexLocker>
#include <algorithm>

KernelParameters *kernelParameters = nullptr;
QMutex detectedPanoramasMutex;

namespace {

using K = KernelParameters;
using Field = SettingsField<K>;

// Every loaded key in reading order.
const Field kLoaded[] = {
    {"group/sift_maxNInterestPointsImage", &K::sift_maxNInterestPointsImage},
    {"group/sift_crobust", &K::sift_crobust},
    {"group/kdtree_nMatchesPerFeature", &K::kdtree_nMatchesPerFeature},
    {"group/kdtree_nOverlap", &K::kdtree_nOverlap},
    {"group/kdtree_outlierDist", &K::kdtree_outlierDist},
    {"group/kdtree_max_scale_diff", &K::kdtree_max_scale_diff},
    {"group/kdtree_max_ori_diff", &K::kdtree_max_ori_diff},
    {"group/validation_neightbours", &K::validation_neightbours},
    {"group/validation_algo", &K::validation_algo},
    {"group/validation_minpts", &K::validation_minpts},
    {"group/ransac_mindist", &K::ransac_mindist},
    {"group/ransac_epsilon", &K::ransac_epsilon},
    {"group/ransac_maxIterations", &K::ransac_maxIterations},
    {"group/ransac_maxScales", &K::ransac_maxScales},
    {"group/limit_to_keep_initialMatches", &K::limit_to_keep_initialMatches},
    {"pano/preview_historyLevelLimit", &K::preview_historyLevelLimit},
    {"pano/preview_historyMemoryLimit", &K::preview_historyMemoryLimit},
    {"kernel/nbThread", &K::nbThread},
    {"kernel/stackCreationMode", &K::stackCreationMode},
    {"kernel/stackForcedDepth", &K::stackForcedDepth},
    {"groups/sizeMin", &K::sizeMin},
    {"groups/sizeGoal", &K::sizeGoal},
    {"groups/minSeparatingDelay", &K::minSeparatingDelay},
    {"groups/recursive", &K::recursive},
    {"groups/autoStart", &K::autoStart},
    {"groups/dontMixHV", &K::dontMixHV},
    {"groups/bracketTimelaps", &K::bracketTimelaps},
    {"groups/groupByFocal", &K::groupByFocal},
    {"groups/groupByCameraLens", &K::groupByCameraLens},
    {"kernel/nbPanoDetected", &K::nbPanoDetected},
    {"kernel/gpuEnabled", &K::gpuEnabled, true},
    {"kernel/gpuSupport", &K::gpuSupport},
    {"kernel/gpuCompatibility", &K::gpuCompatibility},
    {"kernel/gpuMaxTextureScaling", &K::gpuMaxTextureScaling},
    {"kernel/gpuUseCompression", &K::gpuUseCompression},
    {"kernel/gpuForceRGBA", &K::gpuForceRGBA},
    {"kernel/gpuFastRender", &K::gpuFastRender},
};

// The saved keys in writing order: the loaded ones without the kd-tree
// limits and three GPU switches, with the last four GPU keys reordered.
const Field kSaved[] = {
    {"group/sift_maxNInterestPointsImage", &K::sift_maxNInterestPointsImage},
    {"group/sift_crobust", &K::sift_crobust},
    {"group/kdtree_nMatchesPerFeature", &K::kdtree_nMatchesPerFeature},
    {"group/kdtree_nOverlap", &K::kdtree_nOverlap},
    {"group/kdtree_outlierDist", &K::kdtree_outlierDist},
    {"group/validation_neightbours", &K::validation_neightbours},
    {"group/validation_algo", &K::validation_algo},
    {"group/validation_minpts", &K::validation_minpts},
    {"group/ransac_mindist", &K::ransac_mindist},
    {"group/ransac_epsilon", &K::ransac_epsilon},
    {"group/ransac_maxIterations", &K::ransac_maxIterations},
    {"group/ransac_maxScales", &K::ransac_maxScales},
    {"group/limit_to_keep_initialMatches", &K::limit_to_keep_initialMatches},
    {"pano/preview_historyLevelLimit", &K::preview_historyLevelLimit},
    {"pano/preview_historyMemoryLimit", &K::preview_historyMemoryLimit},
    {"kernel/nbThread", &K::nbThread},
    {"kernel/stackCreationMode", &K::stackCreationMode},
    {"kernel/stackForcedDepth", &K::stackForcedDepth},
    {"groups/sizeMin", &K::sizeMin},
    {"groups/sizeGoal", &K::sizeGoal},
    {"groups/minSeparatingDelay", &K::minSeparatingDelay},
    {"groups/recursive", &K::recursive},
    {"groups/autoStart", &K::autoStart},
    {"groups/dontMixHV", &K::dontMixHV},
    {"groups/bracketTimelaps", &K::bracketTimelaps},
    {"groups/groupByFocal", &K::groupByFocal},
    {"groups/groupByCameraLens", &K::groupByCameraLens},
    {"kernel/nbPanoDetected", &K::nbPanoDetected},
    {"kernel/gpuMaxTextureScaling", &K::gpuMaxTextureScaling},
    {"kernel/gpuForceRGBA", &K::gpuForceRGBA},
    {"kernel/gpuUseCompression", &K::gpuUseCompression},
    {"kernel/gpuFastRender", &K::gpuFastRender},
};

// A thread count or stack depth below 1 would stop the work it sizes.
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
    for (const Field &f : kLoaded)
        f.read(values, reader, QLatin1String(f.key));
    clampCounts(values);
    if (this == kernelParameters) {
        QMutexLocker lock(&detectedPanoramasMutex);
        *this = values;
    } else {
        *this = values;
    }
}

void KernelParameters::ReadSettings(ZSettingsManager *settings)
{
    ReadSettings(KSRFromZSettingsManager(settings));
}

void KernelParameters::WriteSettings(KernelSettingsWriter &writer) const
{
    const KernelParameters values = this == kernelParameters ? KernelParametersSnapshot() : *this;
    for (const Field &f : kSaved)
        f.write(values, writer, QLatin1String(f.key));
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
