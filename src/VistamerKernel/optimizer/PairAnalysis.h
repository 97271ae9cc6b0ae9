#pragma once
// The analysis of one picture pair inside two zones, as the optimiser asks
// the detection for it: features are detected in the zones, matched, cleaned
// (against both cameras with the threshold when asked) and thinned to the
// per-pair number. The optimiser holds a factory so that another analysis
// can be plugged in (tests do); its default is FindRelationAnalysis.
#include "ZTools/ZMessageProvider.h"

#include <QObject>
#include <QRect>
#include <functional>
#include <memory>

class Camera;
class CMatch2D;
class FindRelation;
class ImageDef;

class PairAnalysis : public QObject, public ZMessageProvider
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PairAnalysis() override = default;

    // Fills `result` with the new control points, A's points first. The
    // pictures' pixels are read through their descriptions.
    virtual void Analyse(ImageDef *imageA, const QRect &zoneA, ImageDef *imageB, const QRect &zoneB, int pointsPerPair,
                         int quality, int ransacModel, CMatch2D &result, const Camera &cameraA, const Camera &cameraB,
                         bool checkWithCameras, float threshold) = 0;

signals:
    void ProgressOpen(QString pr, QString str);
    void ProgressNextStage(int mini, int maxi, QString str);
    void ProgressStep();
    void ProgressClose();
};

// The detection's pair analysis (FindRelation) behind the optimiser's
// interface: its progress, log lines and errors come out of this object.
// An analysis that finds too few matches leaves `result` empty.
class FindRelationAnalysis : public PairAnalysis
{
    Q_OBJECT
public:
    FindRelationAnalysis();
    ~FindRelationAnalysis() override;
    void Analyse(ImageDef *imageA, const QRect &zoneA, ImageDef *imageB, const QRect &zoneB, int pointsPerPair,
                 int quality, int ransacModel, CMatch2D &result, const Camera &cameraA, const Camera &cameraB,
                 bool checkWithCameras, float threshold) override;

private:
    std::unique_ptr<FindRelation> m_relation;
};

using PairAnalysisFactory = std::function<std::unique_ptr<PairAnalysis>()>;
