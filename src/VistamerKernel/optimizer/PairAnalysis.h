#pragma once
// The analysis of one picture pair inside two zones, as the optimiser asks
// the detection for it: features are detected in the zones, matched, cleaned
// (against both cameras with the threshold when asked) and thinned to the
// per-pair number. The optimiser holds a factory so that the detection's own
// analysis can be plugged in; without one it uses UnavailablePairAnalysis.
#include "ZTools/ZMessageProvider.h"

#include <QObject>
#include <QRect>
#include <functional>
#include <memory>

class Camera;
class CMatch2D;
class ImageDef;

class PairAnalysis : public QObject, public ZMessageProvider
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PairAnalysis() override = default;

    // Fills `result` with the new control points, A's points first.
    virtual void Analyse(const ImageDef *imageA, const QRect &zoneA, const ImageDef *imageB, const QRect &zoneB,
                         int pointsPerPair, int quality, int ransacModel, CMatch2D &result, const Camera &cameraA,
                         const Camera &cameraB, bool checkWithCameras, float threshold) = 0;

signals:
    void ProgressOpen(QString pr, QString str);
    void ProgressNextStage(int mini, int maxi, QString str);
    void ProgressStep();
    void ProgressClose();
};

// Stands in while no detection is linked in: finds no point and says so
// through the error channel once per analysis.
class UnavailablePairAnalysis : public PairAnalysis
{
    Q_OBJECT
public:
    using PairAnalysis::PairAnalysis;
    void Analyse(const ImageDef *imageA, const QRect &zoneA, const ImageDef *imageB, const QRect &zoneB,
                 int pointsPerPair, int quality, int ransacModel, CMatch2D &result, const Camera &cameraA,
                 const Camera &cameraB, bool checkWithCameras, float threshold) override;
};

using PairAnalysisFactory = std::function<std::unique_ptr<PairAnalysis>()>;
