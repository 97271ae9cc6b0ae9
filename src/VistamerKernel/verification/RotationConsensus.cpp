/*
 * Turns matches into pairs of unit rays and searches them for the rotation on which the largest
 * number agree. MatchesToRayPairs comes first: it orders the pairs by increasing score, and
 * ZOSAC_Rot3D2 relies on that order because it samples from the front of the list. Each sample of
 * two pairs gives a hypothesis, which must fit its own pairs, lie near the prior and pass a trial
 * on the first tenth before all pairs are scored. `pairs` and `indices` run in parallel, so
 * position t in one belongs to position t in the other.
 */
#include "VistamerKernel/verification/RotationConsensus.h"
#include "VistamerKernel/verification/MatchSampling.h"
#include "VistamerKernel/verification/RotationFit.h"
#include "VistamerKernel/verification/SphericalRansacFilter.h"
#include "ZMath/Camera.h"
#include "ZTools/ZTools.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <map>

void MatchesToRayPairs(std::vector<RayPair> &pairs, std::vector<int> &indices, const MatchPoints &matches, int n,
                       const Camera &camera1, const Camera &camera2)
{
    n = matches.Usable(n);
    Camera c1(camera1), c2(camera2);
    c1.rotation.Resize(3, 3);
    c1.rotation.SetIdentity();
    c2.rotation.Resize(3, 3);
    c2.rotation.SetIdentity();
    c1.Update(0);
    c2.Update(0);
    // The map sorts and thins in one step: scores 3, 1, 3 at matches 0, 1, 2 leave matches 1 and
    // 2, in that order. There can thus be fewer pairs than n.
    std::map<double, int> byScore;
    for (int i = 0; i < n; ++i)
        byScore[matches.Score(i)] = i;
    const auto unit = [](const Camera &camera, double x, double y, double out[3]) {
        camera.ImageToPoint(x, y, out[0], out[1], out[2]);
        const double s = 1.0 / std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        for (int k = 0; k < 3; ++k)
            out[k] *= s;
    };
    // Both vectors are appended to and not cleared, so they stay parallel only if they had equal
    // lengths on entry.
    for (const auto &entry : byScore) {
        const int j = entry.second;
        RayPair p;
        unit(c1, matches.X1(j), matches.Y1(j), p.a);
        unit(c2, matches.X2(j), matches.Y2(j), p.b);
        pairs.push_back(p);
        indices.push_back(j);
    }
}

namespace {

// R is read column by column, the layout RotationFromTwoRayPairs writes. For unit rays an angle t
// between R a and b gives 2 sin(t / 2), so the limit of 0.005 used below is about 0.29 degrees.
double residualLength(const double R[9], const double a[3], const double b[3])
{
    double s = 0.0;
    for (int r = 0; r < 3; ++r) {
        const double d = R[r] * a[0] + R[r + 3] * a[1] + R[r + 6] * a[2] - b[r];
        s += d * d;
    }
    return std::sqrt(s);
}

} // namespace

float RotationFromTwoRayPairs(const RayPair &pair1, const RayPair &pair2, double rotation[9])
{
    const double a[6] = {pair1.a[0], pair1.a[1], pair1.a[2], pair2.a[0], pair2.a[1], pair2.a[2]};
    const double b[6] = {pair1.b[0], pair1.b[1], pair1.b[2], pair2.b[0], pair2.b[1], pair2.b[2]};
    const Matrix3 R = RotationFromRayPairs(a, b, 2, 0.5);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            rotation[r + 3 * c] = R.At(r, c);
    float s = static_cast<float>(residualLength(rotation, pair1.a, pair1.b));
    s = static_cast<float>(static_cast<double>(s) + residualLength(rotation, pair2.a, pair2.b));
    return s * 0.5f;
}

double QuaternionReadAngle(const DenseMatrix &rotation)
{
    Eigen::Matrix3d m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) = rotation.Get(r, c);
    const Eigen::Quaterniond q(m);
    // For a rotation of almost nothing the answer is exactly 0, without going through acos near 1,
    // where it is least accurate.
    if (q.vec().squaredNorm() < 1e-24)
        return 0.0;
    // Rounding can push w just past 1, where acos gives NaN; a NaN compares false with the
    // tolerance in ZOSAC_Rot3D2 and would let the hypothesis through.
    return 2.0 * std::acos(std::max(-1.0, std::min(1.0, q.w())));
}

double PriorTolerance(const DenseMatrix &prior)
{
    // A prior of 30 degrees allows 3 degrees of difference; one of 5 degrees would allow only 0.5,
    // so the floor of 1 degree applies.
    return std::max(kPriorToleranceFloor, std::fabs(QuaternionReadAngle(prior.Transposed())) / 10.0);
}

std::vector<int> ZOSAC_Rot3D2(const std::vector<RayPair> &pairs, const std::vector<int> &indices, DenseMatrix &model,
                              int quality)
{
    const int n = static_cast<int>(std::min(pairs.size(), indices.size()));
    if (model.Rows() != 3 || model.Cols() != 3) {
        DenseMatrix sized(3, 3);
        for (int r = 0; r < std::min(3, model.Rows()); ++r)
            for (int c = 0; c < std::min(3, model.Cols()); ++c)
                *sized.At(r, c) = model.Get(r, c);
        model = sized;
    }
    const DenseMatrix P = model;
    const DenseMatrix Pt = P.Transposed();
    const double tol = PriorTolerance(P);
    const int N = SphericalIterations(quality);
    const int stopCount = SphericalStopCount(quality, n);
    // The prior and its tolerance must be taken before this point: from here on `model` is output
    // and stays zero until a hypothesis gathers a match.
    model.Zero();
    std::vector<int> best;
    if (n < 2)
        return best;
    const SamplingPools pools = ProgressivePools(n, 0.1f);
    SampleDraws draws(0);
    // Bytes rather than vector<bool>, whose packed bits would make threads write to the same
    // memory.
    std::vector<unsigned char> agrees(static_cast<size_t>(n));
    std::vector<int> hypothesis;
    DenseMatrix Rh(3, 3);
    // Flags per pair, gathered in pair order afterwards: the result does not
    // depend on how the threads share the pairs.
    const auto score = [&](int from, int to) {
        const int threads = std::max(1, ZTools::threadCount());
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int t = from; t < to; ++t)
            agrees[t] = residualLength(Rh.Data(), pairs[t].a, pairs[t].b) < 0.005;
        for (int t = from; t < to; ++t)
            if (agrees[t])
                hypothesis.push_back(indices[t]);
    };
    for (int i = 0; i < N; ++i) {
        const int Q = pools.ForIteration(i, N);
        const int k1 = draws.Next() % Q;
        const int k2 = draws.Next() % Q;
        // One pair alone leaves the spin about its ray open, so it fixes no rotation.
        if (k1 == k2)
            continue;
        // A rotation keeps angles, so pairs whose rays lie 10 degrees apart in one picture and 11
        // in the other cannot both fit: half a degree remains at each, about 0.0087, and the
        // sample is dropped.
        const float e = RotationFromTwoRayPairs(pairs[k1], pairs[k2], Rh.Data());
        if (static_cast<double>(e) > 0.005)
            continue;
        // Rh times the transposed prior is the turn that leads from the prior to the hypothesis,
        // the identity when they coincide.
        if (std::fabs(QuaternionReadAngle(Rh * Pt)) > tol)
            continue;
        hypothesis.clear();
        // A cheap trial on the first tenth: with 1000 pairs and a best of 300, fewer than 30
        // agreeing among the first 100 end the hypothesis. Below 10 pairs the trial range is empty
        // and the limit is 0, so nothing is dropped.
        score(0, n / 10);
        if (hypothesis.size() < best.size() / 10)
            continue;
        // Appends to what the trial gathered, so `hypothesis` must not be cleared in between.
        score(n / 10, n);
        if (hypothesis.size() > best.size()) {
            best = hypothesis;
            model = Rh;
            if (static_cast<int>(best.size()) > stopCount)
                break;
        }
    }
    return best;
}
