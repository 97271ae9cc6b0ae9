/*
 * Drives the detection of gloh::Gloh. Both entry points pass their raster to GetKeypoints, which
 * has the pyramid built level by level and, inside the level callback, computes a cornerness image
 * and gives the sink the level's S. The extremum search runs once the levels are done, over the
 * collected cornerness images, and reports to that same sink.
 */
#pragma GCC optimize("O3")
#include "ZFeatures/detectors/Gloh.h"

#include "ZTools/Profiler.h"

namespace gloh {

namespace {

// max(0, dyy dxx - dxy^2) of the second differences on one row.
VOX_WIDE_CLONES void cornernessRow(const float *up, const float *mid, const float *down, float *out, int width)
{
    for (int c = 1; c < width - 1; ++c) {
        const float dxx = mid[c - 1] - 2.0f * mid[c] + mid[c + 1];
        const float dyy = up[c] - 2.0f * mid[c] + down[c];
        const float dxy = ((down[c + 1] - down[c - 1]) - (up[c + 1] - up[c - 1])) * 0.25f;
        // A saddle is cut to 0: dxx = 2, dyy = -3, dxy = 0 gives -6. Peaks and pits both have a
        // positive determinant and stay.
        const float v = dyy * dxx - dxy * dxy;
        out[c] = v > 0.0f ? v : 0.0f;
    }
}

} // namespace

QSharedPointer<ZFeatureDetector> Gloh::Create(int requestedLength, int levelMode)
{
    QSharedPointer<Gloh> detector(new Gloh(requestedLength));
    // Replaces the mode 2 set by the constructor.
    detector->space.levelMode = levelMode;
    return detector;
}

FeaturePoint *Gloh::DetectRows(const RowImage &image, int count)
{
    return OnRows(*pool, image, [&](const RowImage &raster) {
        return GetKeypoints(raster, space.levelMode, count, 2.0f, QString());
    });
}

FeaturePoint *Gloh::Detect(const ZImage &picture, int count)
{
    return OnPicture(*pool, picture, [&](const RowImage &raster) {
        return GetKeypoints(raster, space.levelMode, count, 2.0f, QString());
    });
}

void Gloh::Cornerness(const RowImage &Q, RowImage &out)
{
    for (int r = 1; r < Q.height - 1; ++r)
        cornernessRow(Q.rows[r - 1], Q.rows[r], Q.rows[r + 1], out.rows[r], Q.width);
}

FeaturePoint *Gloh::GetKeypoints(const RowImage &image, int mode, int, float, QString)
{
    static const QString section = QStringLiteral("cornerness");
    RowImage *cornernessLevels[ScaleSpace::MaxLevels] = {};
    OrientingSink<Gloh> sink(*this);
    const int count = space.BuildLevels(image, mode, 0, [&](int L, RowImage &q, const RowImage &S) {
        Profiler::begin(section);
        // The result needs its own image: each output row reads the level rows above and below it,
        // so writing into q would feed results into the next row.
        cornernessLevels[L] = space.NewImage(q.height, q.width);
        Cornerness(q, *cornernessLevels[L]);
        Profiler::end(section);
        sink.Compute(space, tables, L, S);
    });
    return space.FindExtrema(cornernessLevels, count, ScaleSpace::FirstLevel(mode), sink);
}

} // namespace gloh
