#pragma once
// FindRelation: the re-analysis of one picture pair for the optimiser. Both
// pictures are read at a reduced scale inside one zone each, keypoints are
// detected in the zones, matched against each other through one kd-tree,
// joined, verified and thinned to about the wanted number per pair. The
// result is one CMatch2D in full-resolution pixels of the two pictures.
//
// Threads: Analyse runs on the caller's thread; the matching loop is an
// OpenMP region. The object keeps no state between calls and has no abort.
#include "VistamerKernel/verification/CleanMatches.h"
#include "ZMath/Camera.h"
#include "ZTools/ZMessageProvider.h"

#include <QObject>
#include <QString>

class CMatch2D;
class ImageDef;
class ZImage;
class ZSiftMatcher_Impl;
class ZFeatureMatcher;
struct FeaturePoint;

class FindRelation : public QObject, public FindAlgorithms, public ZMessageProvider
{
    Q_OBJECT
public:
    static constexpr int MinimumMatches = 22;  // fewer joined or verified matches: no points
    static constexpr int MinimumZoneSize = 16; // smaller zone images are not analysed

    FindRelation();
    ~FindRelation() override;

    // Zones are (x, y, width, height) in full-resolution pixels. The outputs
    // are written only when the analysis reaches its end. A zone reaching
    // past its picture's right or bottom edge is clipped to the picture.
    void Analyse(ImageDef *pictureA, int ax, int ay, int aw, int ah, ImageDef *pictureB, int bx, int by, int bw, int bh,
                 int goal, int quality, int cleaningMode, int &pointCount, CMatch2D &matches, Camera cameraA,
                 Camera cameraB, bool cameraCheck, float cameraThreshold);

    // The keypoints of `list` inside the picture's fisheye circle and on
    // opaque pixels of the zone image, in their order; logs the counts.
    FeaturePoint *FilterZoneKeypoints(FeaturePoint *list, const ImageDef &picture, int zoneX, int zoneY, int d,
                                      const ZImage &zone);
    // Marks the keypoints of A as picture 0 and of B as picture 1, chains B
    // after A, builds the kd-tree over the chain and gives it `threads` work
    // areas; returns the number of chained keypoints.
    static int BuildMatcher(ZFeatureMatcher &matcher, FeaturePoint *listA, FeaturePoint *listB, int threads);

    // 2 for quality 1, 1 for quality 2, 4 otherwise.
    static int ScaleDivisor(int quality);

public slots:
    // The common progress protocol's abort: an analysis always runs to its end.
    void Abort(bool abort) { Q_UNUSED(abort); }
    void Abort() { Abort(true); }

signals:
    void ProgressOpen(QString pr, QString str);
    void ProgressOpen(QString pr);
    void ProgressNextStage(int mini, int maxi, QString str);
    void ProgressNextStage(int mini, int maxi);
    void ProgressStep();
    void ProgressClose();
};
