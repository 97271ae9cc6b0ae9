/*
 * Drives the difference-of-Gaussians detection of LoweSift. For each pyramid level GetKeypoints
 * turns q into the difference q - S in place and gives S to the sink; after the last level the
 * differences are searched for extrema, which go to that sink.
 */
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
    return OnRows(*pool, image, [&](const RowImage &raster) { return GetKeypoints(raster, space.levelMode, count); });
}

FeaturePoint *LoweSift::Detect(const ZImage &picture, int count)
{
    return OnPicture(*pool, picture,
                     [&](const RowImage &raster) { return GetKeypoints(raster, space.levelMode, count); });
}

FeaturePoint *LoweSift::GetKeypoints(const RowImage &image, int mode, int)
{
    RowImage *differenceLevels[ScaleSpace::MaxLevels] = {};
    OrientingSink<LoweSift> sink(*this);
    const int count = space.BuildLevels(image, mode, smallKernels, [&](int L, RowImage &q, const RowImage &S) {
        const size_t n = size_t(q.height) * size_t(q.width);
        float *d = q.rows[0];
        const float *s = S.rows[0];
        // Runs over the image as one block from rows[0], which relies on rows lying back to back
        // without padding and on S having q's size.
        for (size_t i = 0; i < n; ++i)
            d[i] = d[i] - s[i];
        // Keeps a pointer, not a copy: q must stay alive and unchanged until FindExtrema has run.
        differenceLevels[L] = &q;
        sink.Compute(space, tables, L, S);
    });
    return space.FindExtrema(differenceLevels, count, ScaleSpace::FirstLevel(mode), sink);
}
