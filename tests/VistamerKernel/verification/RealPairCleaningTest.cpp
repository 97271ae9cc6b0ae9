// Cleaning of a real pair: the graf1 / graf3 planar scene of the shared data,
// matched with our own SIFT and kd-tree, against its ground-truth homography.
#include "VistamerKernel/verification/CleanMatches.h"
#include "VistamerKernel/verification/HomographyFilter.h"
#include "ZFeatures/detectors/ZFeatureDetector.h"
#include "ZFeatures/kdtree/ZSiftMatcher_Impl.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"

#include "common/TestData.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

Matrix3 readOpenCvMatrix(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const int start = text.indexOf(QLatin1String("<data>")) + 6, end = text.indexOf(QLatin1String("</data>"));
    const QStringList numbers =
        text.mid(start, end - start).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    Matrix3 h;
    EXPECT_EQ(numbers.size(), 9);
    for (int i = 0; i < 9 && i < numbers.size(); ++i)
        h.At(i / 3, i % 3) = numbers[i].toDouble();
    return h;
}

void project(const Matrix3 &h, double x, double y, double &u, double &v)
{
    const double w = h.At(2, 0) * x + h.At(2, 1) * y + h.At(2, 2);
    u = (h.At(0, 0) * x + h.At(0, 1) * y + h.At(0, 2)) / w;
    v = (h.At(1, 0) * x + h.At(1, 1) * y + h.At(1, 2)) / w;
}

// Keypoints of picture 2 searched among those of picture 1 (k = 2); a match
// is kept below a distance ratio of 0.8 and carries that ratio as its score.
CMatch2D siftMatches(const QString &path1, const QString &path2, int &width, int &height)
{
    ZImage a, b;
    a.ID_Read(path1, false);
    b.ID_Read(path2, false);
    width = a.Width();
    height = a.Height();
    const QSharedPointer<ZFeatureDetector> detector = ZFeatureDetector::Create(-1);
    FeaturePoint *list1 = detector->Detect(a, 8000);
    FeaturePoint *list2 = detector->Detect(b, 8000);
    // The tree answers a query only with keypoints of other pictures.
    for (FeaturePoint *p = list1; p; p = p->next)
        p->picture = 0;
    for (FeaturePoint *p = list2; p; p = p->next)
        p->picture = 1;
    auto matcher = ZSiftMatcher_Impl::Create(uint32_t(ZFeatureDetector::DefaultDescriptorLength()), 512.0f);
    auto pool = matcher->GetPool();
    matcher->Build(list1);
    matcher->SetSearchSlots(1);
    std::vector<std::array<double, 5>> found;
    for (FeaturePoint *q = list2; q; q = q->next) {
        q->neighbours = static_cast<FeaturePoint **>(pool->MallocPool(2 * sizeof(FeaturePoint *), 4));
        q->neighbourDistances = static_cast<double *>(pool->MallocPool(2 * sizeof(double), 4));
        matcher->FindNeighbours(q->neighbours, 2, q, 0);
        if (matcher->NeighbourCount(0) < 2)
            continue;
        const double ratio = q->neighbourDistances[0] / q->neighbourDistances[1];
        if (ratio < 0.8)
            found.push_back({q->neighbours[0]->row, q->neighbours[0]->column, q->row, q->column, ratio});
    }
    CMatch2D matches(static_cast<int>(found.size()));
    for (size_t i = 0; i < found.size(); ++i) {
        const int c = static_cast<int>(i);
        *matches.points1.At(0, c) = found[i][0];
        *matches.points1.At(1, c) = found[i][1];
        *matches.points2.At(0, c) = found[i][2];
        *matches.points2.At(1, c) = found[i][3];
        *matches.scores.At(c, 0) = found[i][4];
    }
    return matches;
}

} // namespace

TEST(CleanMatchesRealPair, GrafAgainstItsKnownHomography)
{
    VOX_SHARED_OR_SKIP(graf1, "graf-leuven/graf1.png");
    VOX_SHARED_OR_SKIP(graf3, "graf-leuven/graf3.png");
    VOX_SHARED_OR_SKIP(truthPath, "graf-leuven/H1to3p.xml");
    const Matrix3 truth = readOpenCvMatrix(truthPath);
    int width = 0, height = 0;
    const CMatch2D matches = siftMatches(graf1, graf3, width, height);
    const int n = matches.Count();
    ASSERT_GT(n, 200);

    ImageDef picture1, picture2;
    picture1.width = picture2.width = width;
    picture1.height = picture2.height = height;
    std::vector<int> all(n);
    std::iota(all.begin(), all.end(), 0);
    DenseMatrix model(3, 3);
    FindAlgorithms algorithms;
    // Forced homography, as the automatic choice gives for wide lenses.
    const std::vector<int> kept =
        algorithms.CleanMatches(-1, all, 0, matches, n, model, 1, 0, picture1, picture2, true, nullptr, nullptr, 2.0f);
    ASSERT_GT(kept.size(), 100u);

    // Nearly every kept match lies within the filter's own reach (about 7
    // pixels each way at the centre, 10 at the corners) of the true
    // homography, and the kept matches hold nearly all that lie within 5.
    const MatchPoints view(matches);
    const auto within = [&](int i, double tolerance) {
        double u, v;
        project(truth, view.X1(i), view.Y1(i), u, v);
        return std::hypot(u - view.X2(i), v - view.Y2(i)) < tolerance;
    };
    int close = 0, closeKept = 0, reachKept = 0;
    for (int i = 0; i < n; ++i)
        close += within(i, 5.0);
    for (const int i : kept) {
        closeKept += within(i, 5.0);
        reachKept += within(i, 12.0);
    }
    EXPECT_GE(reachKept, 0.95 * kept.size());
    EXPECT_GE(closeKept, 0.95 * close);

    // The homography of the kept matches lands the picture's corners near
    // the true ones.
    const Matrix3 H = HomographyLeastSquares(view, kept);
    double error = 0.0;
    const double corners[4][2] = {{0, 0}, {double(width), 0}, {double(width), double(height)}, {0, double(height)}};
    for (const auto &c : corners) {
        double u, v, tu, tv;
        project(H, c[0], c[1], u, v);
        project(truth, c[0], c[1], tu, tv);
        error += std::hypot(u - tu, v - tv) / 4.0;
    }
    std::printf("graf1 -> graf3: %d matches, %zu kept (%d within 12 px of the truth, %d within 5 px of %d), mean "
                "corner error %.2f px\n",
                n, kept.size(), reachKept, closeKept, close, error);
    EXPECT_LT(error, 5.0);
}
