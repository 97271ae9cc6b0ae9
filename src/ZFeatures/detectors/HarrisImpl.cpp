/*
 * Finds keypoints without descriptors from a per-pixel corner response. The entry points pass
 * their raster to GetKeypoints, which fills one response image per pyramid level in the level
 * callback and then has the images searched for extrema. Each extremum reported to the Sink
 * becomes a point from the detector's pool, linked in front of the list.
 */
#pragma GCC optimize("O3")
#include "ZFeatures/detectors/HarrisImpl.h"

#include "ZTools/Profiler.h"

namespace {

VOX_WIDE_CLONES void harrisRow(const float *mid, const float *down, float *out, int width, float k)
{
    for (int x = 1; x < width - 1; ++x) {
        const float ix = mid[x + 1] - mid[x];
        const float iy = down[x] - mid[x];
        const float A = ix * ix, B = iy * iy, P = ix * iy;
        // A * B and P * P cancel up to rounding, which leaves the trace term: ix = 3, iy = 1, k =
        // 0.04 gives 9 - 9 - 0.04 * 10 * 10 = -4.
        out[x] = A * B - P * P - (k * (A + B)) * (A + B);
    }
}

} // namespace

// The space is built on the pool's pointer, so pool must stay declared before space in the class.
HarrisImpl::HarrisImpl(float k) : pool(new PoolMemoryManager(36)), space(pool.data()), harrisK(k)
{
    name = QStringLiteral("Harris");
    space.levelMode = 2;
    space.noRefinement = 1;
}

HarrisImpl::~HarrisImpl() = default;

QSharedPointer<ZFeatureDetector> HarrisImpl::Create(float k)
{
    QSharedPointer<HarrisImpl> detector(new HarrisImpl(k));
    detector->space.levelMode = 2;
    return detector;
}

FeaturePoint *HarrisImpl::DetectRows(const RowImage &image, int count)
{
    return OnRows(*pool, image, [&](const RowImage &raster) { return GetKeypoints(raster, space.levelMode, count); });
}

FeaturePoint *HarrisImpl::Detect(const ZImage &picture, int count)
{
    return OnPicture(*pool, picture,
                     [&](const RowImage &raster) { return GetKeypoints(raster, space.levelMode, count); });
}

void HarrisImpl::CornerHarris(const RowImage &q, RowImage &out, float k)
{
    // A level of fewer than three rows gives last < 1, and the loop does nothing.
    const int last = q.height - 2;
    // One pass over a level is cheap: below about a megapixel the start and
    // the barrier of a thread team cost more than the split saves (on a busy
    // machine many times more), so smaller levels run on the calling thread.
    const bool split = int64_t(q.height) * int64_t(q.width) >= (int64_t(1) << 20);
#pragma omp parallel for schedule(static) if (split)
    // Each pass writes its own row of out and merely reads q, so the threads need no locking. This
    // holds as long as out is a different image from q, since row y + 1 is read as well.
    for (int y = 1; y <= last; ++y)
        harrisRow(q.rows[y], q.rows[y + 1], out.rows[y], q.width, k);
}

FeaturePoint *HarrisImpl::GetKeypoints(const RowImage &image, int mode, int)
{
    static const QString section = QStringLiteral("cornerness");
    RowImage *cornernessLevels[ScaleSpace::MaxLevels] = {};
    const int count = space.BuildLevels(image, mode, smallKernels, [&](int L, RowImage &q, const RowImage &) {
        Profiler::begin(section);
        cornernessLevels[L] = space.NewImage(q.height, q.width);
        CornerHarris(q, *cornernessLevels[L], harrisK);
        Profiler::end(section);
    });
    Sink sink(*pool);
    return space.FindExtrema(cornernessLevels, count, ScaleSpace::FirstLevel(mode), sink);
}

FeaturePoint *HarrisImpl::Sink::Accept(int, float baseSigma, float levelFactor, float row, float column, float,
                                       FeaturePoint *head)
{
    // Orientation and response are both stored as 0; the response passed in is dropped, so these
    // points cannot be ranked by strength later.
    FeaturePoint *p = NewKeypoint(points, row, column, levelFactor, baseSigma, 0.0f, 0.0f, head);
    p->descriptor = nullptr;
    p->descriptorLength = 0;
    return p;
}
