#pragma GCC optimize("O3")
#include "ZFeatures/detectors/LoweSift.h"

#include <cmath>

LoweSift::LoweSift() : pool(new PoolMemoryManager(36)), space(pool.data())
{
    parameter = 1;
    name = QStringLiteral("SIFT");
    space.levelMode = 2;
    space.noRefinement = 0;
}

LoweSift::~LoweSift() = default;

QSharedPointer<ZFeatureDetector> LoweSift::Create(int levelMode, float)
{
    QSharedPointer<LoweSift> detector(new LoweSift);
    detector->space.levelMode = levelMode;
    return detector;
}

FeaturePoint *LoweSift::DetectRows(const RowImage &image, int count)
{
    FeaturePoint *head = GetKeypoints(image, space.levelMode, count);
    pool->FreePool(ScaleSpace::ImagePool);
    return head;
}

FeaturePoint *LoweSift::Detect(const ZImage &picture, int count)
{
    RowImage *raster = GreyRaster(*pool, picture);
    FeaturePoint *head = GetKeypoints(*raster, space.levelMode, count);
    pool->FreePool(ScaleSpace::ImagePool);
    return head;
}

FeaturePoint *LoweSift::GetKeypoints(const RowImage &image, int mode, int)
{
    RowImage *differenceLevels[ScaleSpace::MaxLevels] = {};
    for (int i = 0; i < ScaleSpace::MaxLevels; ++i)
        magnitudeLevels[i] = orientationLevels[i] = nullptr;
    const int count = space.BuildLevels(image, mode, smallKernels, [&](int L, RowImage &q, const RowImage &S) {
        const size_t n = size_t(q.height) * size_t(q.width);
        float *d = q.rows[0];
        const float *s = S.rows[0];
        for (size_t i = 0; i < n; ++i)
            d[i] = d[i] - s[i];
        differenceLevels[L] = &q;
        magnitudeLevels[L] = space.NewImage(S.height, S.width);
        orientationLevels[L] = space.NewImage(S.height, S.width);
        tables.Gradients(S, *magnitudeLevels[L], *orientationLevels[L]);
    });
    Sink sink(*this);
    FeaturePoint *head = space.FindExtrema(differenceLevels, count, ScaleSpace::FirstLevel(mode), sink);
    for (int i = 0; i < ScaleSpace::MaxLevels; ++i)
        magnitudeLevels[i] = orientationLevels[i] = nullptr;
    return head;
}

FeaturePoint *LoweSift::Sink::Accept(int level, float baseSigma, float levelFactor, float row, float column,
                                     float response, FeaturePoint *head)
{
    return detector.AssignOrientations(*detector.magnitudeLevels[level], *detector.orientationLevels[level],
                                       baseSigma, levelFactor, row, column, response, head);
}
