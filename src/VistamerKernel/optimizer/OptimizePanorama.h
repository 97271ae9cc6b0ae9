#pragma once
// OptimizePanorama: the optimiser of one live panorama. It works on copies of
// its definition's cameras and link tables (cameras, pairPointCounts,
// pairMatches), measures the control-point errors of picture pairs, builds the
// solver parameter vector, and holds the three Levenberg-Marquardt camera
// solvers (dense analytic, sparse analytic, sparse forward-difference).
//
// Everything runs on the thread of the controller that owns the optimiser;
// only Abort() comes from other threads (the flag is atomic).
#include "VistamerKernel/kernel/OptimOptions.h"
#include "VistamerKernel/optimizer/OptimizationGroups.h"
#include "VistamerKernel/optimizer/PairAnalysis.h"
#include "VistamerKernel/optimizer/SolverParameter.h"
#include "VistamerKernel/panodef/PanoDefAlgorithms.h"
#include "VistamerKernel/panodef/MatchTable.h"
#include "VistamerKernel/solvers/LmOptions.h"
#include "ZMath/Camera.h"
#include "ZTools/ZMessageProvider.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <memory>
#include <vector>

class DenseMatrix;
class PanoDef;
class QRectF;

// One ordered picture pair and the number of control points it contributes.
struct PairLink
{
    int32_t first = 0;
    int32_t second = 0;
    int32_t count = 0;
};

// Profiler sections of the solvers, the names the run's timing report reads.
namespace SolverSections {
inline const char *const Dense = "OptimizePanorama::LM_Analytic_Dense";
inline const char *const AnalyticSparse = "OptimizePanorama::LM_Analytic_Sparse";
inline const char *const DiffSparse = "OptimizePanorama::LM_Diff_Sparse";
inline const char *const Total = "LMSparse::Total";
inline const char *const Levmar2Cameras = "LMSparse::Levmar2Cameras";
inline const char *const Jacobian = "LMSparse::Jacobian";
inline const char *const ComputeJtJ = "LMSparse::ComputeJtJ";
inline const char *const ComputeJtR = "LMSparse::ComputeJtR";
inline const char *const SparseSolve = "LMSparse::SparseSolve";
inline const char *const Rms = "LMSparse::RMS";
} // namespace SolverSections

class OptimizePanorama : public QObject, public PanoDefAlgorithms, public ZMessageProvider
{
    Q_OBJECT
public:
    using RunAndValidateOptimizerFct = void (*)(OptimizePanorama *);

    explicit OptimizePanorama(PanoDef *definition);
    ~OptimizePanorama() override;

    // The pending options: set from any thread, taken by the next run.
    void SetOptions(OptimOptions value);
    OptimOptions PendingOptions() const;
    // The pending options back to their defaults (OptimOptions::Reset).
    void ResetOptions();
    // The RMS of every linked pair (a, b), a < b, stored in the definition
    // (-1 when no pair is linked); the write-back; the timing report.
    void ComputeRms(const QList<int> &allPictures, double huberThreshold);
    void FinishRun();
    // Cleaning of the working tables by the errors the cameras leave.
    void CleanPoints(int allRectilinear, QList<int> pictures, const OptimOptions &opts);
    // Mode 0 drops points whose error reaches the tolerance; mode 1 keeps the
    // `limit` best points of a pair holding at least that many.
    void CleanKeypoints(int allRectilinear, int i, int j, int mode, double tolerance, int limit, double huberThreshold);
    void CleanLink(int allRectilinear, QList<int> pictures, double tolerance, double huberThreshold);
    void DropTemporaryLinks(int allRectilinear, QList<int> pictures);
    void PurgeDisabledLinks(int allRectilinear, QList<int> pictures, double maxError);
    // Removes both orders of a link: counts gone, sets emptied.
    void Unlink(int i, int j);

    // Placement-order queries.
    QList<int> &LinkedNeighbours(QList<int> &result, const PanoDef &definition, const QList<int> &pictures) const;
    QList<int> &StackRepresentatives(QList<int> &result, const QList<int> &pictures) const;
    void ReferencePair(const QList<int> &pictures, int &a, int &b);
    void NextPictureToPlace(const QList<int> &pictures, int &partner, int &next, const QList<int> &placed);
    // initialNbPoints of (i, j) plus that of (j, i).
    int PairStrength(int i, int j);
    bool Linked(int i, int j) const;

    // Incremental placement of rectilinear pictures: each one is solved
    // against its best-linked placed partner, failures are retried and the
    // placed set is re-adjusted periodically. Returns the placed pictures.
    QList<int> OptimizeLocalGlobal(QList<int> toPlace, QList<int> placedAtStart, OptimizationGroups &groups,
                                   double dampingParameter, double dampingFactor, double maxError, bool cleanLinks,
                                   double huberThreshold);
    // The same placement for sets with other lenses: stack representatives
    // first, lens values copied only between equal lenses as the scopes allow.
    QList<int> PositioningLoop(QList<int> toPlace, QList<int> placedAtStart, OptimizationGroups &groups,
                               double dampingParameter, double dampingFactor, double maxError, bool cleanLinks,
                               double huberThreshold);
    // Solves `next` against its placed partner, with the pair search when
    // the goal is missed; false when the link was given up.
    bool PlaceAgainst(int allRectilinear, int partner, int next, OptimizationGroups &groups, double dampingParameter,
                      double dampingFactor, double maxError, bool cleanLinks, double huberThreshold);
    // Retries of a failed local placement of b against a; -1 when the link
    // was given up (its counts negated).
    double LocalPairSearch(int allRectilinear, int a, int b, OptimizationGroups &groups, double dampingParameter,
                           double dampingFactor, double rmsGoal, bool cleanPoints, double huberThreshold);
    void PlaceFromMeanPoints(int a, int b);
    double GlobalRelaxation(int allRectilinear, const QList<int> &moved, const QList<int> &fixed, int newPicture,
                            OptimizationGroups &groups, double dampingParameter, double dampingFactor, double rmsGoal,
                            double huberThreshold);
    float WorstLinkedPair(int allRectilinear, const QList<int> &pictures, int &a, int &b, double huberThreshold);
    void RelaxationShake(const QList<int> &pictures, int a, int b, bool focalFixed);
    // Negates the counts of both orders of a pair: the link is disabled.
    void DisableLink(int a, int b);

    // The connected pictures of a count table (counts other than 0 link),
    // groups of two or more, largest first.
    static void LinkedGroups(const PairCountTable &counts, int n, QList<QList<int>> &out);
    // The mean rotation carrying the current cameras back onto reference
    // cameras, pictures marked in `excluded` left out; identity without any.
    static DenseMatrix MeanRotationToReference(const QVector<Camera> &current, const QVector<Camera> &reference,
                                               const std::vector<bool> &excluded);
    // One rotation per linked group, one global rotation and the scales of
    // the known yaw and pitch (scales[0], scales[1]; start 1, 1) such that the
    // global rotation of every scaled known position matches the picture's
    // rotation turned by its group's rotation. Identity and (1, 1) without
    // any grouped picture.
    static void FitGroupRotations(const QVector<Camera> &cams, const QVector<float> &positions,
                                  const QList<QList<int>> &groups, DenseMatrix &globalRotation,
                                  QList<DenseMatrix> &groupRotations, double scales[2]);
    // The yaw, pitch and roll left by E = G P (current H)^T, each in [-pi, pi].
    static void GroupFitResidual(const DenseMatrix &current, const DenseMatrix &known, const double *global,
                                 const double *scales, const double *group, double *residual);
    // The angle brought into [-pi, pi] by whole turns; one that is not a
    // number or infinite comes back as it is.
    static double WrapAngle(double a);
    // Ends a run that cannot go on: `text` is logged and set as the error;
    // returns -1, the RMS of no result.
    double StopUnsound(const QString &text);
    static DenseMatrix MeanRelativeRotation(const QVector<Camera> &current, const std::vector<float> &angles,
                                            const std::vector<bool> &excluded);

    // The closing re-orientation: with `toKnownPositions` the linked groups
    // are fitted to the known positions and the pictures without a link take
    // their scaled known place; otherwise the moved pictures turn by the mean
    // rotation back onto the reference cameras (nothing without them).
    void Reorient(bool toKnownPositions, const QVector<float> &positions, const QVector<Camera> &referenceCameras,
                  const std::vector<bool> &orphans, const QList<int> &moved);

    // Matching again inside the overlap of pairs whose cameras are known.
    // Mode 0 only pairs without points, 2 replaces the points, other
    // positive modes append, negative modes analyse nothing.
    void GeometryAnalysis(int mode);
    void LocalGeometryAnalysis(QList<int> first, QList<int> second, int mode, double huberThreshold);
    void DetectPairInZones(int a, const QRectF &zoneA, int b, const QRectF &zoneB);
    // The analysis of one pair through `relation` into the run's tables.
    void AnalysePair(PairAnalysis &relation, int i, const QRect &zoneI, int j, const QRect &zoneJ, bool replace);
    // Refreshes the pair's RMS and per-point errors in both orders.
    void RefreshPairRms(int a, int b, double huberThreshold, bool markChanged);
    // Makes the analyser of a pair; empty: the detection's (FindRelationAnalysis).
    PairAnalysisFactory pairAnalysisFactory;

    // Diagnostic lines: the RMS of every linked pair, every camera.
    void DumpRMS(int allRectilinear, QList<int> pictures, double huberThreshold);
    void DumpCameras(QList<int> pictures, int level);
    void Dump(int allRectilinear, const QList<int> &pictures, int level, double huberThreshold);

    // Motorised-head grids: the head's steps measured on well-linked blocks,
    // then every picture placed from them.
    struct ConnectedGroup
    {
        int score = 0;
        QList<int> pictures;
    };
    QList<int> MatrixLocalOptimize(int allRectilinear, QList<int> toPlace, QList<int> pictures, double dampingParameter,
                                   double dampingFactor, int order, int rows, int stack, bool full360,
                                   QVector<QPair<int, QVector<int>>> links, double maxError, bool focalFixed,
                                   int temporaryLinksForce);
    static int GridIndex(int order, int rows, int cols, int r, int c, int stack, int b);
    static void GridPosition(int p, int order, int rows, int cols, int stack, int &r, int &c);
    static QList<ConnectedGroup> FindConnectedGroups(const PairCountTable &table, int order, int rows, int cols,
                                                     int stack, int maxGroups, int k);
    double SolveGroup(const QList<int> &pictures, const QList<int> &fixed, const OptimOptions &solveOptions,
                      double dampingParameter, double dampingFactor, bool fovRelative);
    void PlaceGrid(int order, int cols, int rows, int stack, double yawStep, double pitchStep, double pitchOffset,
                   double focal);
    void AddTemporaryLinks(const QVector<QPair<int, QVector<int>>> &links, int count);

    // Gives the initial (unverified) matches a second chance against the
    // placed cameras, then re-estimates the cameras once.
    void FilterInitialMatches(int allRectilinear, const QList<int> &moved, const QList<int> &fixed,
                              OptimizationGroups &groups);

    // Removes the links whose relative orientation contradicts the known
    // positions (yaw, pitch, roll per picture), or that hold under 5 points.
    void CleanLinksWithKnownPositions(const QVector<float> &positions, const QList<int> &pictures, double nominalFov);
    static double DistanceToGrid(const DenseMatrix &Ca, const DenseMatrix &Cb, const DenseMatrix &Ka,
                                 const DenseMatrix &Kb, double fovA, double nominalFov);

    // Whole copy of a camera list (shared until one side writes).
    static void CopyCameras(QVector<Camera> &to, const QVector<Camera> &from);
    // The run over the options last set; returns the definition's RMS.
    double Run();

    // Progress of a solve: step 0 resets the counter; otherwise ProgressStep
    // is emitted until the counter reaches step / (total - 1) * 100 + 0.5.
    void ProgressPercent(int step, int total);

    // Working copies of the definition's cameras and link tables.
    void CopyFromDefinition();
    void CopyToDefinition();
    // The members of the list linked (either order) to some member.
    QList<int> KeepLinkedPictures(QList<int> pictures) const;

    // Errors of control points under the current cameras. PairError returns
    // the sum of the point costs of one pair (squared distance, or Huber's
    // form beyond the threshold) and writes each cost's root to `perPoint`.
    double PairError(const PairLink &link, bool robust, double threshold, double *perPoint);
    // The same costs of one pair's matches under the cameras a and b.
    static double PairError(const Camera &a, const Camera &b, const CMatch2D &m, bool robust, double threshold,
                            double *perPoint);
    // sqrt(sum of the costs / sum of the counts), 0 without points.
    double PairErrors(const std::vector<PairLink> &links, bool robust, double threshold, double *perPoint);
    // PairErrors over every linked ordered pair among the pictures.
    double LinkedPairErrors(const QList<int> &pictures, bool robust, double threshold, double *perPoint);
    double PictureListRms(int allRectilinear, QList<int> &pictures, bool robust, double threshold, double *perPoint);
    // The linked ordered pairs among the pictures, outer then inner in list order.
    std::vector<PairLink> LinkedPairs(const QList<int> &pictures) const;

    // The solver parameter vector: built from the cameras of the moved
    // pictures, and written back into a camera list.
    void LogFixedMoved(OptimizationGroups &scopes, const QVector<Camera> &cams, const QList<int> &moved,
                       const QList<int> &fixed, ParameterVector &out, bool rotationScaling, bool logIt);
    void ApplyParameters(OptimizationGroups &scopes, const ParameterVector &parameters, QVector<Camera> &cams,
                         const QList<int> &moved, bool rotationScaling, int mode, int picture);

    // Robust weighting of a 2 x n residual: Huber (mode 2) or truncation
    // (any other mode) beyond the threshold t, in single precision.
    void RobustWeights(const DenseMatrix &residual, DenseMatrix &weighted, DenseMatrix &weights, float t,
                       int mode) const;

    // The driver of every camera estimation: tells the groups object which
    // kinds may be estimated, chooses the adjuster and returns its RMS.
    double SolveCameras(int allRectilinear, QList<int> moved, QList<int> fixed, OptimizationGroups &groups,
                        double dampingParameter, double dampingFactor, bool robust, double huberThreshold,
                        bool saveCameras, bool quick, int distortionTerms, bool focalAllowed, bool homographyAllowed,
                        bool fovRelative, bool strict);
    // The four passes over the driver.
    double OptimizeLocal(int allRectilinear, int a, int b, OptimizationGroups &groups, double dampingParameter,
                         double dampingFactor, double huberThreshold);
    double OptimizeGlobal(int allRectilinear, const QList<int> &moved, const QList<int> &fixed,
                          OptimizationGroups &groups, double dampingParameter, double dampingFactor, bool saveCameras,
                          double huberThreshold);
    double OptimizeFinal(int allRectilinear, const QList<int> &moved, const QList<int> &fixed,
                         OptimizationGroups &groups, double dampingParameter, double dampingFactor, bool robust,
                         double huberThreshold, bool homographyAllowed);
    double OptimizeLensDistortion(int allRectilinear, const QList<int> &moved, const QList<int> &fixed,
                                  OptimizationGroups &groups, double dampingParameter, double dampingFactor,
                                  bool robust, double huberThreshold);

    // Levenberg-Marquardt solvers over rotations and focal lengths with the
    // pinhole transfer model (dense for few pictures, sparse for many).
    float DenseBundleAdjustLM(QList<int> moved, QList<int> fixed, double dampingParameter, double dampingFactor,
                              int robustMode, float robustDistance, int relativeDistance, bool holdFocals, bool quick,
                              bool reportProgress);
    float DenseBundleAdjustLM(const LmOptions &run);
    float LM_Analytic_Sparse(QList<int> moved, QList<int> fixed, double dampingParameter, double dampingFactor,
                             int robustMode, float robustDistance, int relativeDistance, bool holdFocals, bool quick,
                             bool reportProgress);
    float LM_Analytic_Sparse(const LmOptions &run);
    // The general solver over the parameter vector with forward differences
    // of the pair errors of the full lens model.
    float LM_fisheye_Diff_Sparse(QList<int> moved, QList<int> fixed, OptimizationGroups &scopes, int robustMode,
                                 float unusedDistance, int unusedRelative, bool unusedQuick, bool reportProgress,
                                 bool rotationScaling, double dampingParameter, double dampingFactor,
                                 double robustThreshold, bool strict);
    float LM_fisheye_Diff_Sparse(const LmOptions &run, OptimizationGroups &scopes);

    PanoDef *panoDef = nullptr;
    OptimOptions options; // pending: read and written under optionsLock
    mutable QMutex optionsLock;
    std::atomic<bool> abortRequested{false};
    QString timingReport;
    OptimOptions runOptions;
    RunAndValidateOptimizerFct validator = nullptr;
    PairCountTable pairPointCounts;
    MatchTable<CMatch2D> pairMatches;
    // Null, or one row of N sets per picture.
    std::unique_ptr<std::vector<std::vector<CMatch2D>>> initialPairSets;
    QList<int> movedPictures;
    QVector<Camera> cameras;
    QVector<Camera> savedCameras;
    bool gridMode = false;
    // This thread's profiler totals when the run began: the report shows the
    // run's own time, whatever other panoramas optimise meanwhile.
    std::vector<std::pair<int64_t, int64_t>> sectionStart;
    int percentDone = 0;

    // The name some callers use for gridMode.
    bool &gridFlag() { return gridMode; }

public slots:
    void Abort();

signals:
    void ProgressOpen(QString pr, QString str);
    void ProgressOpen(QString pr);
    void ProgressNextStage(int mini, int maxi, QString str);
    void ProgressNextStage(int mini, int maxi);
    void ProgressStep();
    void ProgressClose();
};
