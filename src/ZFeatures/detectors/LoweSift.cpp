#pragma GCC optimize("O3")
#include "ZFeatures/detectors/LoweSift.h"

#include <cmath>

namespace {

constexpr double kPi = 3.1415927;
constexpr double kHalfPi = 1.57079635;

} // namespace

LoweSift::LoweSift() : pool(new PoolMemoryManager(36)), space(pool.data())
{
    parameter = 1;
    name = QStringLiteral("SIFT");
    space.levelMode = 2;
    space.noRefinement = 0;
    for (int i = 0; i < 1000; ++i)
        expTable[i] = float(std::exp(-(i + 0.5) / 100.0));
    for (int i = 0; i <= 100; ++i)
        atanTable[i] = float(std::atan((i + 0.5) / 100.0));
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

float LoweSift::Direction(float dx, float dy) const
{
    auto T = [this](float a, float b) { return double(atanTable[int(100.0 * double(a) / double(b))]); };
    double d;
    if (dy > 0.0f) {
        if (dx > 0.0f)
            d = dx > dy ? T(dy, dx) : kHalfPi - T(dx, dy);
        else
            d = -dx > dy ? kPi - T(dy, -dx) : kHalfPi + T(-dx, dy);
    } else if (dx > 0.0f) {
        d = dx > -dy ? -T(-dy, dx) : T(dx, -dy) - kHalfPi;
    } else if (dx == 0.0f && dy == 0.0f) {
        d = 0.0;
    } else {
        d = -dx > -dy ? T(dy, dx) - kPi : -kHalfPi - T(dx, dy);
    }
    return float(d);
}

void LoweSift::Gradients(const RowImage &S, RowImage &magnitude, RowImage &direction) const
{
    for (int y = 1; y < S.height - 1; y += 2) {
        const float *up = S.rows[y - 1], *mid = S.rows[y], *down = S.rows[y + 1];
        float *m = magnitude.rows[y], *o = direction.rows[y];
        for (int x = 1; x < S.width - 1; x += 2) {
            const float dx = mid[x + 1] - mid[x - 1];
            const float dy = up[x] - down[x];
            m[x] = std::sqrt(dx * dx + dy * dy);
            o[x] = Direction(dx, dy);
        }
    }
}

FeaturePoint *LoweSift::GetKeypoints(const RowImage &image, int mode, int)
{
    space.levelMode = mode;
    RowImage *q = mode < 2 ? space.DoubleImage(image) : space.CopyImage(image);
    // The search reads the level below the first one it searches, so a
    // negative mode starts at level 0 like mode 0.
    const int first = mode < 0 ? 0 : mode < 2 ? mode : mode - 2;
    const int baseKernel = smallKernels == 0 ? 2 : 1;
    const int levelKernel = smallKernels == 0 ? 1 : 0;
    space.Smooth(*q, baseKernel);

    RowImage *differenceLevels[ScaleSpace::MaxLevels] = {};
    for (int i = 0; i < ScaleSpace::MaxLevels; ++i)
        magnitudeLevels[i] = orientationLevels[i] = nullptr;
    const int minimum = 2 * space.border + 2;
    int L = 0;
    while (q->height > minimum && q->width > minimum && L < ScaleSpace::MaxLevels) {
        RowImage *S = space.CopyImage(*q);
        space.Smooth(*S, levelKernel);
        if (L >= first) {
            const size_t n = size_t(q->height) * size_t(q->width);
            float *d = q->rows[0];
            const float *s = S->rows[0];
            for (size_t i = 0; i < n; ++i)
                d[i] = d[i] - s[i];
            differenceLevels[L] = q;
            magnitudeLevels[L] = space.NewImage(S->height, S->width);
            orientationLevels[L] = space.NewImage(S->height, S->width);
            Gradients(*S, *magnitudeLevels[L], *orientationLevels[L]);
        }
        q = space.ReduceImage(*S);
        ++L;
    }
    Sink sink(*this);
    FeaturePoint *head = space.FindExtrema(differenceLevels, L, first, sink);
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
