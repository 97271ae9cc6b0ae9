/*
 * Runs the detection on one picture pair by handing the work to an owned FindRelation. The
 * constructor wires that object's messages and progress to this one, so the wiring is in place
 * before Analyse runs. Analyse then empties the caller's result, splits the zones into position
 * and size, and lets the relation fill the result.
 */
#include "VistamerKernel/optimizer/PairAnalysis.h"

#include "VistamerKernel/detection/FindRelation.h"
#include "VistamerKernel/panodef/CMatch2D.h"

FindRelationAnalysis::FindRelationAnalysis() : m_relation(std::make_unique<FindRelation>())
{
    m_relation->forwardLog(this);
    m_relation->forwardError(this);
    FindRelation *r = m_relation.get();
    connect(r, QOverload<QString, QString>::of(&FindRelation::ProgressOpen), this, &PairAnalysis::ProgressOpen);
    connect(r, QOverload<int, int, QString>::of(&FindRelation::ProgressNextStage), this,
            &PairAnalysis::ProgressNextStage);
    connect(r, &FindRelation::ProgressStep, this, &PairAnalysis::ProgressStep);
    connect(r, &FindRelation::ProgressClose, this, &PairAnalysis::ProgressClose);
}

// Defaulted here because the unique_ptr must see the full FindRelation to delete it, and the
// header only declares that class.
FindRelationAnalysis::~FindRelationAnalysis() = default;

void FindRelationAnalysis::Analyse(ImageDef *imageA, const QRect &zoneA, ImageDef *imageB, const QRect &zoneB,
                                   int pointsPerPair, int quality, int ransacModel, CMatch2D &result,
                                   const Camera &cameraA, const Camera &cameraB, bool checkWithCameras, float threshold)
{
    // The relation writes its outputs only when it reaches its end: a pair
    // it gives up on must not keep what the caller's set held.
    result = CMatch2D();
    // The relation reports a count that this interface has no place for, so it ends here.
    int pointCount = 0;
    m_relation->Analyse(imageA, zoneA.x(), zoneA.y(), zoneA.width(), zoneA.height(), imageB, zoneB.x(), zoneB.y(),
                        zoneB.width(), zoneB.height(), pointsPerPair, quality, ransacModel, pointCount, result, cameraA,
                        cameraB, checkWithCameras, threshold);
}
