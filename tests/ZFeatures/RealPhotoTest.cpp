// Detection and matching on real photographs of the shared data folder:
// keypoints per megapixel and the share of ratio-test matches that agree with
// the pair's homography (the known one of graf, one fitted by RANSAC otherwise).
#include "ZFeatures/detectors/ZFeatureDetector.h"
#include "ZFeatures/kdtree/ZSiftMatcher_Impl.h"

#include "common/TestData.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using Homography = std::array<double, 9>;

struct Match
{
    const FeaturePoint *a, *b;
};

struct PairResult
{
    int keypointsA = 0, keypointsB = 0;
    double megapixelsA = 0, megapixelsB = 0;
    std::vector<Match> matches;
    int queries = 0, exactNearest = 0;
    QSharedPointer<ZFeatureDetector> detector; // owns the keypoints
    FeaturePoint *first = nullptr;             // A's list, then B's
};

int32_t byteDistance(const uint8_t *a, const uint8_t *b, int length)
{
    int32_t s = 0;
    for (int i = 0; i < length; ++i)
        s += (int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
    return s;
}

// Detects both pictures with the factory's detector `type`, matches every
// keypoint of B against A (k = 2, squared distance ratio 0.6; the matcher sized
// like the pair analysis sizes it, from the first keypoint's descriptor length)
// and counts how often the tree's nearest is the true one.
PairResult matchPair(const QString &pathA, const QString &pathB, int type = ZFeatureDetector::DefaultType)
{
    PairResult result;
    ZImage a, b;
    a.ID_Read(pathA, false);
    b.ID_Read(pathB, false);
    result.detector = ZFeatureDetector::Create(type);
    ZFeatureDetector *detector = result.detector.data();
    FeaturePoint *listA = detector->Detect(a, 8000);
    FeaturePoint *listB = detector->Detect(b, 8000);
    result.megapixelsA = a.Width() * double(a.Height()) / 1e6;
    result.megapixelsB = b.Width() * double(b.Height()) / 1e6;
    std::vector<FeaturePoint *> pointsA, pointsB;
    for (FeaturePoint *p = listA; p; p = p->next)
        pointsA.push_back(p);
    for (FeaturePoint *p = listB; p; p = p->next)
        pointsB.push_back(p);
    result.keypointsA = int(pointsA.size());
    result.keypointsB = int(pointsB.size());
    if (pointsA.empty() || pointsB.empty())
        return result;
    for (FeaturePoint *p : pointsA)
        p->picture = 0;
    for (FeaturePoint *p : pointsB)
        p->picture = 1;
    pointsA.back()->next = listB; // one list for the tree
    result.first = listA;

    const int length = listA->descriptorLength;
    auto matcher = ZSiftMatcher_Impl::Create(uint32_t(length), 512.0f);
    auto pool = matcher->GetPool();
    matcher->Build(listA);
    matcher->SetSearchSlots(1);
    const int k = 2;
    for (FeaturePoint *q : pointsB) {
        q->neighbours = static_cast<FeaturePoint **>(pool->MallocPool(k * sizeof(FeaturePoint *), 4));
        q->neighbourDistances = static_cast<double *>(pool->MallocPool(k * sizeof(double), 4));
        matcher->FindNeighbours(q->neighbours, k, q, 0);
        if (matcher->NeighbourCount(0) < k)
            continue;
        int32_t best = INT32_MAX;
        for (const FeaturePoint *p : pointsA)
            best = std::min(best, byteDistance(q->descriptor, p->descriptor, length));
        ++result.queries;
        result.exactNearest += q->neighbourDistances[0] == double(float(best) * (1.0f / 262144.0f));
        if (q->neighbourDistances[0] < 0.6 * q->neighbourDistances[1])
            result.matches.push_back({q->neighbours[0], q});
    }
    return result;
}

// (x, y) = (column, row) through H.
void project(const Homography &h, double x, double y, double &u, double &v)
{
    const double w = h[6] * x + h[7] * y + h[8];
    u = (h[0] * x + h[1] * y + h[2]) / w;
    v = (h[3] * x + h[4] * y + h[5]) / w;
}

int agreeing(const std::vector<Match> &matches, const Homography &h, double tolerance)
{
    int n = 0;
    for (const Match &m : matches) {
        double u, v;
        project(h, m.a->column, m.a->row, u, v);
        n += std::hypot(u - m.b->column, v - m.b->row) < tolerance;
    }
    return n;
}

// The homography through four correspondences (h33 = 1), by elimination with
// partial pivoting; false when degenerate.
bool fourPoint(const Match *const m[4], Homography &h)
{
    double A[8][9];
    for (int i = 0; i < 4; ++i) {
        const double x = m[i]->a->column, y = m[i]->a->row, u = m[i]->b->column, v = m[i]->b->row;
        const double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        const double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        std::copy(r0, r0 + 9, A[2 * i]);
        std::copy(r1, r1 + 9, A[2 * i + 1]);
    }
    for (int c = 0; c < 8; ++c) {
        int p = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::fabs(A[r][c]) > std::fabs(A[p][c]))
                p = r;
        if (std::fabs(A[p][c]) < 1e-9)
            return false;
        std::swap(A[p], A[c]);
        for (int r = 0; r < 8; ++r) {
            if (r == c)
                continue;
            const double f = A[r][c] / A[c][c];
            for (int q = c; q < 9; ++q)
                A[r][q] -= f * A[c][q];
        }
    }
    for (int i = 0; i < 8; ++i)
        h[size_t(i)] = A[i][8] / A[i][i];
    h[8] = 1.0;
    return true;
}

// Largest agreeing share over 2000 deterministic four-point draws.
int ransacAgreeing(const std::vector<Match> &matches, double tolerance)
{
    if (matches.size() < 4)
        return 0;
    uint32_t state = 1;
    auto draw = [&]() {
        state = state * 1664525u + 1013904223u;
        return size_t(state >> 8) % matches.size();
    };
    int best = 0;
    for (int iteration = 0; iteration < 2000; ++iteration) {
        const Match *four[4] = {&matches[draw()], &matches[draw()], &matches[draw()], &matches[draw()]};
        Homography h;
        if (!fourPoint(four, h))
            continue;
        best = std::max(best, agreeing(matches, h, tolerance));
    }
    return best;
}

Homography readOpenCvMatrix(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const int start = text.indexOf(QLatin1String("<data>")) + 6, end = text.indexOf(QLatin1String("</data>"));
    const QStringList numbers =
        text.mid(start, end - start).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    Homography h{};
    EXPECT_EQ(numbers.size(), 9);
    for (int i = 0; i < 9 && i < numbers.size(); ++i)
        h[size_t(i)] = numbers[i].toDouble();
    return h;
}

void report(const char *name, const PairResult &r, int agree)
{
    const double perMpA = r.keypointsA / r.megapixelsA, perMpB = r.keypointsB / r.megapixelsB;
    const double share = r.matches.empty() ? 0.0 : double(agree) / double(r.matches.size());
    const double recall = r.queries ? double(r.exactNearest) / r.queries : 0.0;
    std::printf(
        "%s: %d + %d keypoints (%.0f, %.0f per MP), %zu matches, %d agree (%.1f %%), tree nearest exact %.1f %%\n",
        name, r.keypointsA, r.keypointsB, perMpA, perMpB, r.matches.size(), agree, 100.0 * share, 100.0 * recall);
    testing::Test::RecordProperty("keypoints_per_mp", int(perMpA));
    testing::Test::RecordProperty("agreeing_permille", int(1000 * share));
    testing::Test::RecordProperty("nearest_exact_permille", int(1000 * recall));
}

} // namespace

TEST(RealPhotos, GrafPairAgainstItsKnownHomography)
{
    VOX_SHARED_OR_SKIP(graf1, "graf-leuven/graf1.png");
    VOX_SHARED_OR_SKIP(graf3, "graf-leuven/graf3.png");
    VOX_SHARED_OR_SKIP(matrix, "graf-leuven/H1to3p.xml");
    const PairResult r = matchPair(graf1, graf3);
    const int agree = agreeing(r.matches, readOpenCvMatrix(matrix), 3.0);
    report("graf1-graf3", r, agree);
    // Measured: about 5300 and 5800 keypoints per megapixel, 568 matches of
    // which 282 (49.6 %) lie within 3 pixels of the homography (a 40 degree
    // change of viewpoint), the tree's nearest is the true nearest for 79.6 %.
    EXPECT_GT(r.keypointsA / r.megapixelsA, 3000.0);
    EXPECT_GT(r.matches.size(), 300u);
    EXPECT_GT(agree, int(r.matches.size()) * 4 / 10);
    EXPECT_GT(r.exactNearest, r.queries * 7 / 10);
}

TEST(RealPhotos, OverlappingPairsAgreeWithOneHomography)
{
    // Measured: the arches pairs (a camera turning in the hand) about 5800
    // keypoints per megapixel and 92-94 % of over 1000 matches on one
    // homography; the leuven street views (taken from two places, with
    // parallax) about 5000 per megapixel and 27 % of 336 matches on one plane.
    const struct
    {
        const char *a, *b;
        double share;
    } pairs[] = {
        {"arches/JDW_0302.jpg", "arches/JDW_0303.jpg", 0.8},
        {"arches/JDW_0303.jpg", "arches/JDW_0304.jpg", 0.8},
        {"graf-leuven/leuvenA.jpg", "graf-leuven/leuvenB.jpg", 0.2},
    };
    for (const auto &p : pairs) {
        const QString a = VoxTest::sharedData(QLatin1String(p.a)), b = VoxTest::sharedData(QLatin1String(p.b));
        if (a.isEmpty() || b.isEmpty()) {
            VOX_SHARED_OR_SKIP(missing, "arches/JDW_0302.jpg");
            VOX_SHARED_OR_SKIP(missing2, "graf-leuven/leuvenA.jpg");
            continue;
        }
        const PairResult r = matchPair(a, b);
        const int agree = ransacAgreeing(r.matches, 3.0);
        report(p.a, r, agree);
        EXPECT_GT(r.keypointsA / r.megapixelsA, 3000.0) << p.a;
        EXPECT_GT(r.matches.size(), 200u) << p.a;
        EXPECT_GT(agree, p.share * double(r.matches.size())) << p.a;
        EXPECT_GT(r.exactNearest, r.queries * 7 / 10) << p.a;
    }
}

TEST(RealPhotos, GlohAndHarrisOnTheGrafPair)
{
    VOX_SHARED_OR_SKIP(graf1, "graf-leuven/graf1.png");
    VOX_SHARED_OR_SKIP(graf3, "graf-leuven/graf3.png");
    VOX_SHARED_OR_SKIP(matrix, "graf-leuven/H1to3p.xml");
    const Homography h = readOpenCvMatrix(matrix);

    const PairResult gloh = matchPair(graf1, graf3, ZFeatureDetector::GlohType);
    const int agree = agreeing(gloh.matches, h, 3.0);
    report("GLOH graf1-graf3", gloh, agree);
    ASSERT_EQ(gloh.detector->DescriptorLength(), 32);
    // Measured: about 6200 and 6600 keypoints per megapixel, 529 matches of
    // which 297 (56 %) agree with the homography, the tree's nearest exact
    // for 80.6 %.
    EXPECT_GT(gloh.keypointsA / gloh.megapixelsA, 3000.0);
    EXPECT_GT(gloh.matches.size(), 300u);
    EXPECT_GT(agree, int(gloh.matches.size()) * 4 / 10);
    EXPECT_GT(gloh.exactNearest, gloh.queries * 7 / 10);

    // Harris has no descriptor: the matcher finds nothing for it, and its
    // points are checked by repeatability under the homography instead.
    const PairResult harris = matchPair(graf1, graf3, ZFeatureDetector::HarrisType);
    EXPECT_EQ(harris.detector->DescriptorLength(), 0);
    EXPECT_EQ(harris.queries, 0);
    ASSERT_GT(harris.keypointsA, 100);
    ASSERT_GT(harris.keypointsB, 100);
    std::vector<const FeaturePoint *> a, b;
    FeaturePoint *p = nullptr;
    // The two lists were joined for the tree: A's points carry picture 0.
    for (p = harris.first; p; p = p->next)
        (p->picture == 0 ? a : b).push_back(p);
    int inside = 0, repeated = 0;
    for (const FeaturePoint *pa : a) {
        double u, v;
        project(h, pa->column, pa->row, u, v);
        if (u < 20 || v < 20 || u > 780 || v > 620)
            continue;
        ++inside;
        for (const FeaturePoint *pb : b) {
            if (std::hypot(u - pb->column, v - pb->row) < 3.0) {
                ++repeated;
                break;
            }
        }
    }
    std::printf("Harris graf1-graf3: %d + %d keypoints, %d of %d inside repeated within 3 px (%.1f %%)\n",
                harris.keypointsA, harris.keypointsB, repeated, inside, 100.0 * repeated / std::max(inside, 1));
    // Measured: 1538 + 1876 keypoints, 577 of the 1510 that land inside graf3
    // (38 %) have a graf3 keypoint within 3 pixels.
    EXPECT_GT(repeated, inside / 5);
}
