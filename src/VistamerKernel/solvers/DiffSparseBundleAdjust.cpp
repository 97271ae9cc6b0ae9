
// The general camera solver of the optimiser: Levenberg-Marquardt over the
// solver parameter vector, with forward-difference derivatives of the pair
// errors of the full lens model and sparse normal equations.
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "ZMath/DenseMatrix.h"
#include "ZMath/ZSparse_Core.h"
#include "ZMath/ZSparse_Rows.h"
#include "VistamerKernel/optimizer/ProfilerSection.h"
#include "VistamerKernel/solvers/LevenbergMarquardt.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

QString number(double v) { return QString::number(v, 'g', 6); }

// Huber factor of a residual r with r^2 > d: sqrt(d / sqrt(2 d r^2 - d^2)).
double huberFactor(double r, double d) { return std::sqrt(d / std::sqrt(2.0 * d * r * r - d * d)); }

void weightResiduals(DenseMatrix &u, double d)
{
    for (int k = 0; k < u.Rows(); ++k) {
        const double r = u.Value(k);
        if (r * r > d)
            *u.At(k, 0) = r * huberFactor(r, d);
    }
}

double rmsOf(const DenseMatrix &r)
{
    double sum = 0.0;
    for (int k = 0; k < r.Rows(); ++k)
        sum += r.Value(k) * r.Value(k);
    return r.Rows() ? std::sqrt(sum / r.Rows()) : 0.0;
}

void scaleRow(ZSparse_Rows &m, int row, double factor)
{
    for (auto &entry : m.rowMaps[row])
        entry.second *= factor;
}

// Solves a square compressed system; small ones densely. A failed sparse
// factorisation gives a step of not-a-number, which the caller rejects.
DenseMatrix solveSparseSystem(const ZSparse_Core &A, DenseMatrix b)
{
    const int n = A.transposed ? A.cols : A.rows;
    DenseMatrix x(n, 1);
    if (n >= 20) {
        if (A.SolveOnce(b.Data(), x.Data(), false, false) != 0)
            for (int k = 0; k < n; ++k)
                *x.At(k, 0) = NAN;
        return x;
    }
    DenseMatrix dense(n, n);
    for (int r = 0; r < A.rows; ++r)
        for (int p = A.ia[r] - 1; p < A.ia[r + 1] - 1; ++p)
            *dense.At(r, A.ja[p] - 1) = A.values[p];
    if (A.transposed)
        dense.Transpose();
    return DenseMatrix::Solve(dense, b);
}

// The general solver's side of the damping loop: one damped try per
// iteration; the Jacobian is built again only after an accepted step, and
// the damping carries over from iteration to iteration.
struct DiffSystem
{
    DiffSystem(OptimizePanorama &optimiser, OptimizationGroups &groups, const LmOptions &run,
               const QList<int> &movedPictures, const std::vector<PairLink> &links,
               const std::vector<long long> &offsets, const std::vector<std::vector<int>> &linksOfPicture,
               ParameterVector &parameters, int rows, bool huberWeighting, double huberDistance)
        : opt(optimiser), scopes(groups), lm(run), moved(movedPictures), pairs(links), rowOffset(offsets),
          pairsOfPicture(linksOfPicture), params(parameters), candidate(parameters), R(rows),
          M(parameters.size()), huber(huberWeighting), d(huberDistance), u(rows, 1), v(rows, 1),
          s(static_cast<size_t>(rows))
    {
    }

    OptimizePanorama &opt;
    OptimizationGroups &scopes;
    const LmOptions &lm;
    const QList<int> &moved;
    const std::vector<PairLink> &pairs;
    const std::vector<long long> &rowOffset;
    const std::vector<std::vector<int>> &pairsOfPicture;
    ParameterVector &params;
    ParameterVector candidate;
    const int R, M;
    const bool huber;
    const double d;
    int progressLimit = 0; // the rule's limit when strict, else fixed
    const int *ruleLimit = nullptr;

    DenseMatrix u, v;
    double E = 0.0, Q = 0.0;
    double weightedE = 0.0, weightedQ = 0.0;
    double judgedE = 0.0, judgedQ = 0.0;
    double finalRms = 0.0;
    bool relinearise = true;
    bool acceptedLast = false;
    std::vector<double> s;
    std::vector<double> perPoint;
    ZSparse_Core Jc, JtJ;
    DenseMatrix rhs;
    DenseMatrix vWeighted;
    double lambdaShown = 0.0;
    int tries = 0;

    bool AbortRequested() const { return opt.abortRequested; }

    void Linearise(int)
    {
        if (acceptedLast) {
            E = Q;
            relinearise = true;
            acceptedLast = false;
        }
        if (!relinearise)
            return;
        {
            ProfilerSection sj(SolverSections::Jacobian);
            ZSparse_Rows J(R, M);
            opt.ApplyParameters(scopes, params, opt.cameras, moved, lm.rotationScaling, 2, -1);
            opt.PairErrors(pairs, false, 0.0, s.data());
            ParameterVector trialParams = params;
            QVector<Camera> backup;
            OptimizePanorama::CopyCameras(backup, opt.cameras);
            for (int i = 0; i < M; ++i) {
                const SolverParameter &entry = params[i];
                if (entry.fixed)
                    continue;
                trialParams[i].value = entry.value + 1e-5;
                QList<int> scopePictures;
                if (entry.scope == 0) {
                    scopePictures.append(entry.index);
                    opt.ApplyParameters(scopes, trialParams, opt.cameras, moved, lm.rotationScaling, 1, entry.index);
                } else if (entry.scope == 1) {
                    if (entry.index >= 0 && entry.index < scopes.groups.size())
                        scopePictures = scopes.groups[entry.index];
                    for (int p : scopePictures)
                        opt.ApplyParameters(scopes, trialParams, opt.cameras, moved, lm.rotationScaling, 1, p);
                } else {
                    scopePictures = moved;
                    opt.ApplyParameters(scopes, trialParams, opt.cameras, moved, lm.rotationScaling, 2, -1);
                }
                std::vector<int> affected;
                if (entry.scope == 2) {
                    for (int k = 0; k < int(pairs.size()); ++k)
                        affected.push_back(k);
                } else {
                    std::vector<char> seen(pairs.size(), 0);
                    for (int p : scopePictures)
                        if (p >= 0 && p < int(pairsOfPicture.size()))
                            for (int k : pairsOfPicture[size_t(p)])
                                if (!seen[size_t(k)]) {
                                    seen[size_t(k)] = 1;
                                    affected.push_back(k);
                                }
                }
                for (int k : affected) {
                    const PairLink &link = pairs[size_t(k)];
                    perPoint.assign(
                        size_t(std::max(link.count, opt.pairMatches.Get(link.first, link.second).Count())), 0.0);
                    opt.PairError(link, false, 0.0, perPoint.data());
                    for (int m = 0; m < link.count; ++m) {
                        const long long row = rowOffset[size_t(k)] + m;
                        const double deriv = (perPoint[size_t(m)] - s[size_t(row)]) * 99999.99999999999;
                        if (deriv != 0.0)
                            J.At(int(row), i) = deriv;
                    }
                }
                trialParams[i].value = entry.value;
                for (int p : scopePictures)
                    if (p >= 0 && p < opt.cameras.size())
                        opt.cameras[p] = backup[p];
            }
            if (huber)
                for (int k = 0; k < R; ++k) {
                    const double r = u.Value(k);
                    if (r * r > d)
                        scaleRow(J, k, huberFactor(r, d));
                }
            J.ToCore(Jc);
        }
        {
            ProfilerSection sn(SolverSections::ComputeJtJ);
            Jc.transposed = true;
            JtJ.SetProduct(Jc, Jc);
        }
        {
            ProfilerSection sr(SolverSections::ComputeJtR);
            Jc.MultiplyVector(u, rhs, -1.0, 0.0);
        }
        relinearise = false;
    }

    bool Try(double lambda)
    {
        DenseMatrix step;
        {
            ProfilerSection ss(SolverSections::SparseSolve);
            JtJ.AddScaledIdentity(lambda);
            step = solveSparseSystem(JtJ, rhs);
            JtJ.AddScaledIdentity(-lambda);
        }
        if (step.IsFinite()) {
            for (int k = 0; k < M; ++k)
                candidate[k].value = params[k].value + step.Value(k);
            ProfilerSection sl(SolverSections::Levmar2Cameras);
            opt.ApplyParameters(scopes, candidate, opt.cameras, moved, lm.rotationScaling, 2, -1);
        } else {
            opt.log(QStringLiteral(">>>>>>>>>>>>>>> NOT FINITE\n"));
        }
        {
            ProfilerSection sq(SolverSections::Rms);
            Q = opt.PairErrors(pairs, false, 0.0, v.Data());
        }
        opt.log(QStringLiteral("      LMiteration %1 : sigmae %2, Init %3 => %4\n")
                    .arg(tries)
                    .arg(number(lambda), number(E), number(Q)));
        // With Huber weighting the step lowers the weighted cost, so it is
        // judged by that cost: the plain RMS of a set with gross errors would
        // refuse the steps that move away from them.
        vWeighted = v;
        if (huber)
            weightResiduals(vWeighted, d);
        weightedQ = huber ? rmsOf(vWeighted) : Q;
        // The values the rules compare: weighted with Huber, else plain.
        judgedE = huber ? weightedE : E;
        judgedQ = huber ? weightedQ : Q;
        const bool accepted = judgedQ < judgedE;
        if (accepted) {
            for (int k = 0; k < M; ++k) // both hold every entry
                params[k] = candidate[k];
            u = vWeighted;
            weightedE = weightedQ;
            finalRms = Q;
            acceptedLast = true;
        }
        return accepted;
    }

    void AfterAttempts(int, int)
    {
        if (lm.reportProgress)
            opt.ProgressPercent(tries, lm.strict ? *ruleLimit : progressLimit);
    }

    // Every try counts as an iteration, accepted or not.
    LmStop Judge(LmStopRule &rule, int, bool accepted, double lambda)
    {
        const LmStop stop = rule.Judge(Q, judgedE, judgedQ, accepted, tries, lambda, opt.abortRequested);
        ++tries;
        return stop;
    }

    void Stopped(bool accepted)
    {
        if (!accepted) {
            ProfilerSection sl(SolverSections::Levmar2Cameras);
            opt.ApplyParameters(scopes, params, opt.cameras, moved, lm.rotationScaling, 2, -1);
        }
    }
};

} // namespace

float OptimizePanorama::LM_fisheye_Diff_Sparse(QList<int> moved, QList<int> fixed, OptimizationGroups &scopes,
                                               int robustMode, float unusedDistance, int unusedRelative,
                                               bool unusedQuick, bool reportProgress, bool rotationScaling,
                                               double dampingParameter, double dampingFactor, double robustThreshold,
                                               bool strict)
{
    Q_UNUSED(unusedDistance);
    Q_UNUSED(unusedRelative);
    Q_UNUSED(unusedQuick);
    LmOptions o;
    o.moved = moved;
    o.fixed = fixed;
    o.robustMode = robustMode;
    o.reportProgress = reportProgress;
    o.rotationScaling = rotationScaling;
    o.dampingParameter = dampingParameter;
    o.dampingFactor = dampingFactor;
    o.robustThreshold = robustThreshold;
    o.strict = strict;
    return LM_fisheye_Diff_Sparse(o, scopes);
}

float OptimizePanorama::LM_fisheye_Diff_Sparse(const LmOptions &run, OptimizationGroups &scopes)
{
    ProfilerSection section(SolverSections::DiffSparse);
    // Pictures the run does not hold take no part.
    auto inRange = [this](const QList<int> &l) {
        QList<int> out;
        for (int p : l)
            if (p >= 0 && p < cameras.size())
                out.append(p);
        return out;
    };
    const QList<int> moved = inRange(run.moved);
    const QList<int> fixed = inRange(run.fixed);
    if (moved.isEmpty())
        return 0.0f;
    const bool huber = run.robustMode == 2;
    const double robustThreshold = run.robustThreshold;
    const bool strict = run.strict;

    for (int p : fixed)
        cameras[p].Update(0);
    std::vector<PairLink> pairs;
    long long P = 0;
    for (int a : moved) {
        for (const QList<int> *others : {&moved, &fixed})
            for (int b : *others) {
                const int c = pairPointCounts.Value(a, b);
                if (c > 0) {
                    pairs.push_back(PairLink{a, b, c});
                    P += c;
                }
            }
    }
    using namespace SolverParameters;
    log(QStringLiteral("      LM_fisheye_diff_sparse : vMatches %1 - totalNMatches %2 | Huber %3, dst %4 | "
                       "Damping param %5, factor %6\n")
            .arg(qulonglong(pairs.size()))
            .arg(P)
            .arg(huber ? 1 : 0)
            .arg(number(robustThreshold), number(run.dampingParameter), number(run.dampingFactor)));
    log(QStringLiteral("      COND F=%1, K=%2, FF=%3, OFF=%4, 3D=%5\n")
            .arg(number(FocalScale(LensModel_standard)), number(1.0), number(FocalScale(LensModel_fisheye)),
                 number(OffsetScale()), number(1.0)));

    ParameterVector params;
    LogFixedMoved(scopes, cameras, moved, fixed, params, run.rotationScaling, true);
    bool anyFree = false;
    for (const SolverParameter &p : params)
        anyFree = anyFree || !p.fixed;
    if (!anyFree) {
        log(QStringLiteral("      Nothing to optimize\n"));
        return float(PairErrors(pairs, huber, robustThreshold, nullptr));
    }
    const int M = params.size();
    if (P < M)
        return 10000.0f;
    const int R = int(P);

    // Pairs touched by the pictures, for the columns of the Jacobian.
    std::vector<long long> rowOffset(pairs.size());
    {
        long long off = 0;
        for (size_t k = 0; k < pairs.size(); ++k) {
            rowOffset[k] = off;
            off += pairs[k].count;
        }
    }
    std::vector<std::vector<int>> pairsOfPicture(size_t(cameras.size()));
    for (size_t k = 0; k < pairs.size(); ++k) {
        pairsOfPicture[size_t(pairs[k].first)].push_back(int(k));
        if (pairs[k].second != pairs[k].first)
            pairsOfPicture[size_t(pairs[k].second)].push_back(int(k));
    }

    LmStopRule rule;
    rule.floor = 0.5;
    rule.windowTolerance = strict ? 0.001 : 0.05;
    rule.stepTolerance = strict ? 0.0001 : 0.005;
    rule.iterationLimit = strict ? 400 : 0;
    rule.extension = 25;
    rule.extensionTolerance = strict ? 0.02 : 0.2;
    rule.dampingCeiling = 1e12;
    LmDamping damping;
    damping.start = run.dampingParameter;
    damping.grow = run.dampingFactor;
    damping.shrink = run.dampingFactor;
    damping.restartEachIteration = false;
    damping.squared = false;
    damping.attempts = 1;
    damping.abortEndsAttempts = false;

    DiffSystem system(*this, scopes, run, moved, pairs, rowOffset, pairsOfPicture, params, R, huber,
                      robustThreshold);
    system.progressLimit = 200;
    system.ruleLimit = &rule.iterationLimit;
    double reportedInitial = 0.0;
    LmStop stop = LmStop::Running;

    {
        ProfilerSection total(SolverSections::Total);
        try {
            {
                ProfilerSection s(SolverSections::Levmar2Cameras);
                ApplyParameters(scopes, params, cameras, moved, run.rotationScaling, 2, -1);
            }
            system.E = PairErrors(pairs, false, 0.0, system.u.Data());
            reportedInitial = system.E;
            system.finalRms = system.E; // no accepted step leaves the RMS as it is
            if (huber)
                weightResiduals(system.u, robustThreshold);
            system.weightedE = huber ? rmsOf(system.u) : system.E;
            int iterations = 0;
            stop = RunLevenbergMarquardt(system, damping, rule, iterations);
        } catch (const std::runtime_error &error) {
            setError(QString::fromUtf8(error.what()));
        }
    }
    log(QStringLiteral("      LM_fisheye_diff_sparse : Init_RMS %1 (computed with huber OFF) - Final_RMS %2 "
                       "(computed with huber OFF) - iterations %3 - stop %4\n")
            .arg(number(reportedInitial), number(system.finalRms))
            .arg(system.tries)
            .arg(int(stop)));
    return float(system.finalRms);
}
