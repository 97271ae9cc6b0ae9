
// The two analytic camera solvers of the optimiser: dense normal equations
// for a few moved pictures, sparse ones for many.
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "VistamerKernel/solvers/TransferModel.h"
#include "ZMath/DenseMatrix.h"
#include "ZMath/ZSparse_Rows.h"
#include "VistamerKernel/optimizer/ProfilerSection.h"
#include "VistamerKernel/solvers/LevenbergMarquardt.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <QVector>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using TransferModel::PairTerms;

struct ListEntry
{
    int picture;
    bool fixed;
};

struct UsedPair
{
    int i, j;  // list positions
    int a, b;  // pictures
    int count; // point count of the pair
};

// Fixed pictures first, then the moved ones, each in its given order; entries
// outside the camera vector are left out.
std::vector<ListEntry> pictureList(const QList<int> &moved, const QList<int> &fixed, int cameraCount)
{
    std::vector<ListEntry> list;
    for (int p : fixed)
        if (p >= 0 && p < cameraCount)
            list.push_back({p, true});
    for (int p : moved)
        if (p >= 0 && p < cameraCount)
            list.push_back({p, false});
    return list;
}

std::vector<UsedPair> usedPairs(const std::vector<ListEntry> &list, const PairCountTable &counts)
{
    std::vector<UsedPair> pairs;
    for (int i = 0; i < int(list.size()); ++i)
        for (int j = 0; j < int(list.size()); ++j) {
            const int c = counts.Value(list[size_t(i)].picture, list[size_t(j)].picture);
            if (c > 0)
                pairs.push_back({i, j, list[size_t(i)].picture, list[size_t(j)].picture, c});
        }
    return pairs;
}

struct Costs
{
    double plain = 0.0;
    double weighted = 0.0;
};

// Runs work(k, terms) for every pair index k, each thread with its own
// scratch terms. Results go into per-pair slots, so the caller adds them up
// in pair order whatever the thread count. A thread is worth starting for
// about 2048 control points: small problems, which the optimiser solves
// many times over, stay on the calling thread.
template <class F> void forPairs(const std::vector<UsedPair> &pairs, F &&work)
{
    long long points = 0;
    for (const UsedPair &p : pairs)
        points += p.count;
    const int threads = int(std::min<long long>(std::max(1, ZTools::threadCount()), points / 2048));
    const long long count = (long long)pairs.size();
    ZOmpExceptionTrap trap("OptimizePanorama::AnalyticBundleAdjust");
#pragma omp parallel num_threads(std::max(1, threads)) if (threads > 1)
    {
        PairTerms terms;
#pragma omp for schedule(dynamic, 4)
        for (long long k = 0; k < count; ++k)
            trap.run([&] { work(size_t(k), terms); });
    }
    trap.rethrow();
}

// Costs of the pairs under the given cameras; the weighted cost only when
// robustMode is not 0 (else it equals the plain cost).
Costs evaluate(const std::vector<UsedPair> &pairs, const QVector<Camera> &cams, MatchTable<CMatch2D> &matches,
               int robustMode, float t)
{
    std::vector<Costs> each(pairs.size());
    forPairs(pairs, [&](size_t k, PairTerms &terms) {
        const UsedPair &p = pairs[k];
        TransferModel::Transfer(cams[p.a], cams[p.b], matches.Get(p.a, p.b), false, terms);
        each[k].plain = TransferModel::Cost(terms);
        if (robustMode != 0) {
            TransferModel::WeightTerms(terms, t, robustMode);
            each[k].weighted = TransferModel::Cost(terms);
        } else {
            each[k].weighted = each[k].plain;
        }
    });
    Costs c;
    for (const Costs &e : each) {
        c.plain += e.plain;
        c.weighted += e.weighted;
    }
    return c;
}

// Residual, weighting and the eight blocks of one pair; `off` switches
// blocks off. Returns the pair's cost.
double pairTerms(const UsedPair &p, const QVector<Camera> &cams, MatchTable<CMatch2D> &matches, int robustMode, float t,
                 const bool off[8], PairTerms &terms)
{
    TransferModel::Transfer(cams[p.a], cams[p.b], matches.Get(p.a, p.b), true, terms);
    if (robustMode != 0)
        TransferModel::WeightTerms(terms, t, robustMode);
    const double cost = TransferModel::Cost(terms);
    for (int r = 0; r < 8; ++r)
        if (off[r])
            std::fill(terms.blocks[r].begin(), terms.blocks[r].end(), 0.0);
    if (robustMode != 0)
        TransferModel::ModelTerms(terms, off);
    return cost;
}

// The blocks a solver leaves out: those of fixed pictures (all four, or only
// the rotations when fixed focals are still solved) and the focal blocks
// when focals are held.
void switchedOff(const UsedPair &p, const std::vector<ListEntry> &list, bool holdFocals, bool fixedFocalsOff,
                 bool off[8])
{
    for (int r = 0; r < 8; ++r) {
        const bool fixedPicture = list[size_t(r < 4 ? p.i : p.j)].fixed;
        const bool isFocal = (r % 4) == 3;
        off[r] = (holdFocals && isFocal) || (fixedPicture && (!isFocal || fixedFocalsOff));
    }
}

// The block products and right-hand sides of one pair, and its cost.
struct PairSums
{
    double n[8][8];
    double g[8];
    double cost;
};

// Sums of Jr x Jc over all elements (r <= c, mirrored: the products are the
// same numbers added in the same order) and of Jr x e. Each sum runs over
// the elements in order from 0; the sums of one row r are carried side by
// side in one pass so that they do not wait on each other.
void pairSums(const PairTerms &terms, const bool off[8], PairSums &out)
{
    const size_t len = size_t(2 * terms.count);
    const double *e = terms.residual.data();
    for (int r = 0; r < 8; ++r) {
        if (off[r])
            continue;
        const double *Jr = terms.blocks[r].data();
        const double *Jc[8];
        int cols[8], m = 0;
        for (int c = r; c < 8; ++c)
            if (!off[c]) {
                cols[m] = c;
                Jc[m++] = terms.blocks[c].data();
            }
        double s[8] = {}, sg = 0.0;
        for (size_t k = 0; k < len; ++k) {
            const double a = Jr[k];
            for (int q = 0; q < m; ++q)
                s[q] += a * Jc[q][k];
            sg += a * e[k];
        }
        for (int q = 0; q < m; ++q)
            out.n[r][cols[q]] = out.n[cols[q]][r] = s[q];
        out.g[r] = sg;
    }
}

// The 64 block products and the 8 right-hand sides of one pair, added in row
// then column order.
template <typename Add>
void contribute(const UsedPair &p, const PairSums &sums, const bool off[8], Add &&addN, double *g)
{
    int rowOf[8];
    for (int r = 0; r < 4; ++r) {
        rowOf[r] = 4 * p.i + r;
        rowOf[4 + r] = 4 * p.j + r;
    }
    for (int r = 0; r < 8; ++r) {
        if (off[r])
            continue;
        for (int c = 0; c < 8; ++c)
            if (!off[c])
                addN(rowOf[r], rowOf[c], sums.n[r][c]);
        g[rowOf[r]] += sums.g[r];
    }
}

// Residuals, weighting, blocks and sums of every pair under the current
// cameras, computed on the solver's threads.
std::vector<PairSums> allPairSums(const std::vector<UsedPair> &pairs, const std::vector<ListEntry> &list,
                                  const QVector<Camera> &cams, MatchTable<CMatch2D> &matches, int robustMode, float t,
                                  bool holdFocals, bool fixedFocalsOff)
{
    std::vector<PairSums> sums(pairs.size());
    forPairs(pairs, [&](size_t k, PairTerms &terms) {
        bool off[8];
        switchedOff(pairs[k], list, holdFocals, fixedFocalsOff, off);
        sums[k].cost = pairTerms(pairs[k], cams, matches, robustMode, t, off, terms);
        pairSums(terms, off, sums[k]);
    });
    return sums;
}

// The picture list, its used pairs, their point count and the plain RMS of
// the current cameras, shared by the two analytic solvers.
struct AnalyticSetup
{
    std::vector<ListEntry> list;
    std::vector<UsedPair> pairs;
    double points = 0.0;
    double initialRms = 0.0;
};

AnalyticSetup analyticSetup(const QList<int> &moved, const QList<int> &fixed, const QVector<Camera> &cams,
                            const PairCountTable &counts, MatchTable<CMatch2D> &matches)
{
    AnalyticSetup setup;
    setup.list = pictureList(moved, fixed, cams.size());
    setup.pairs = usedPairs(setup.list, counts);
    long long total = 0;
    for (const UsedPair &p : setup.pairs)
        total += p.count;
    setup.points = double(total);
    if (total > 0)
        setup.initialRms = std::sqrt(evaluate(setup.pairs, cams, matches, 0, 0.0f).plain / setup.points);
    return setup;
}

bool allFinite(const double *v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

QString number(double v) { return QString::number(v, 'g', 6); }

// The place of element (r, c) among the compressed rows' values, -1 when the
// matrix does not hold it.
long long placeOf(const ZSparse_Rows &m, int r, int c)
{
    const int *first = m.ja + (m.ia[r] - 1), *last = m.ja + (m.ia[r + 1] - 1);
    const int *at = std::lower_bound(first, last, c + 1);
    return at != last && *at == c + 1 ? (long long)(at - m.ja) : -1;
}

} // namespace

void OptimizePanorama::RobustWeights(const DenseMatrix &residual, DenseMatrix &weighted, DenseMatrix &weights, float t,
                                     int mode) const
{
    const int n = residual.Cols();
    weighted.Resize(2, n);
    weights.Resize(2, n);
    if (residual.Rows() < 2)
        return;
    for (int k = 0; k < n; ++k) {
        double w0, w1, wt;
        TransferModel::RobustPoint(residual.Get(0, k), residual.Get(1, k), t, mode, w0, w1, wt);
        *weighted.At(0, k) = w0;
        *weighted.At(1, k) = w1;
        *weights.At(0, k) = wt;
        *weights.At(1, k) = wt;
    }
}

namespace {

// What the two analytic solvers share around the damping loop: the picture
// list and its pairs, the robust threshold that may follow the RMS, the
// trial cameras and the RMS values the stop rule and the log read. The
// normal equations and the step are the Dense or Sparse system's own.
struct AnalyticRun
{
    AnalyticRun(OptimizePanorama &optimiser, const LmOptions &run, const AnalyticSetup &s)
        : opt(optimiser), lm(run), setup(s), N(s.points), n(int(s.list.size())), size(4 * n),
          t(run.relativeDistance ? float(run.robustDistance * s.initialRms) : run.robustDistance),
          result(s.initialRms), reportedInitial(s.initialRms)
    {
    }

    bool AbortRequested() const { return opt.abortRequested; }

    // The pairs' cost under the trial cameras, judged with `judgedMode`'s
    // weighting; true (the trial cameras taken over) when it is below f.
    bool TakeIfBetter(int judgedMode)
    {
        const Costs c = evaluate(setup.pairs, trial, opt.pairMatches, judgedMode, t);
        o = std::sqrt((judgedMode != 0 ? c.weighted : c.plain) / N);
        plainTrial = std::sqrt(c.plain / N);
        if (o < f) {
            OptimizePanorama::CopyCameras(opt.cameras, trial);
            result = o;
            return true;
        }
        return false;
    }

    void FollowThreshold()
    {
        if (lm.relativeDistance)
            t = float(lm.robustDistance * plainTrial);
    }

    LmStop Judge(LmStopRule &rule, int iteration, bool, double) const
    {
        return rule.Judge(o, f, o, true, iteration, 0.0, opt.abortRequested);
    }

    void Stopped(bool) {}

    OptimizePanorama &opt;
    const LmOptions &lm;
    const AnalyticSetup &setup;
    const double N;
    const int n;
    const int size;
    float t;
    double result;
    double reportedInitial;
    double f = 0.0;  // RMS of the iteration's linearisation
    double o = 1e12; // judged RMS of the last try
    double plainTrial = 0.0;
    QVector<Camera> trial;
};

// Dense normal equations; the first picture's rotation stays out of the
// system, and only moved pictures after the first change their focal.
struct DenseSystem : AnalyticRun
{
    using AnalyticRun::AnalyticRun;

    void Linearise(int iteration)
    {
        DenseMatrix Nm(size, size), g(size, 1);
        double cost = 0.0;
        const std::vector<PairSums> sums =
            allPairSums(setup.pairs, setup.list, opt.cameras, opt.pairMatches, lm.robustMode, t, lm.holdFocals, true);
        for (size_t k = 0; k < setup.pairs.size(); ++k) {
            bool off[8];
            switchedOff(setup.pairs[k], setup.list, lm.holdFocals, true, off);
            cost += sums[k].cost;
            contribute(
                setup.pairs[k], sums[k], off, [&](int r, int c, double v) { *Nm.At(r, c) += v; }, g.Data());
        }
        f = std::sqrt(cost / N);
        if (iteration == 1)
            reportedInitial = f;
        Nr = Nm.SubMatrix(3, size - 1, 3, size - 1);
        gr = g.SubMatrix(3, size - 1, 0, 0);
        OptimizePanorama::CopyCameras(trial, opt.cameras);
        o = f;
        plainTrial = f;
    }

    bool Try(double added)
    {
        const int reduced = size - 3;
        DenseMatrix A = Nr, b = gr;
        for (int k = 0; k < reduced; ++k)
            *A.At(k, k) += added;
        const DenseMatrix d = DenseMatrix::Solve(A, b);
        if (d.IsFinite()) {
            std::vector<double> step(size_t(size), 0.0);
            for (int k = 0; k < reduced; ++k)
                step[size_t(k + 3)] = d.Value(k);
            for (int j = 0; j < n; ++j) {
                if (setup.list[size_t(j)].fixed)
                    continue;
                const int pic = setup.list[size_t(j)].picture;
                trial[pic].rotation = opt.cameras[pic].rotation;
                TransferModel::ApplyRotationStep(trial[pic], step[size_t(4 * j)], step[size_t(4 * j + 1)],
                                                 step[size_t(4 * j + 2)]);
                if (j > 0) {
                    trial[pic].f = opt.cameras[pic].f;
                    TransferModel::ApplyFocalStep(trial[pic], step[size_t(4 * j + 3)]);
                }
            }
        }
        return TakeIfBetter(lm.robustMode);
    }

    void AfterAttempts(int iteration, int)
    {
        FollowThreshold();
        if (lm.reportProgress) {
            opt.ProgressPercent(iteration - 1, iterationLimit);
            emit opt.ProgressStep();
        }
    }

    int iterationLimit = 0;
    DenseMatrix Nr, gr;
};

// Sparse normal equations over every listed picture; with focals free, fixed
// pictures change their focal too.
struct SparseSystem : AnalyticRun
{
    SparseSystem(OptimizePanorama &optimiser, const LmOptions &run, const AnalyticSetup &s)
        : AnalyticRun(optimiser, run, s), x(size_t(size)), b(size_t(size))
    {
    }

    void Linearise(int iteration)
    {
        g.assign(size_t(size), 0.0);
        double cost = 0.0;
        const std::vector<PairSums> sums = allPairSums(setup.pairs, setup.list, opt.cameras, opt.pairMatches,
                                                       lm.robustMode, t, lm.holdFocals, false);
        if (!compressed || !addIntoRows(sums)) {
            compressed = false;
            normal.reset(new ZSparse_Rows(size, size));
            ZSparse_Rows &Nm = *normal;
            assemble(sums, [&](int r, int c) -> double & { return Nm.At(r, c); });
        }
        for (const PairSums &s : sums)
            cost += s.cost;
        f = std::sqrt(cost / N);
        if (iteration == 1)
            reportedInitial = f;
        OptimizePanorama::CopyCameras(trial, opt.cameras);
        plainTrial = o;
    }

    // Adds every pair's contribution in pair order, each element through
    // `element`, and the pairs' right-hand sides into g.
    template <typename Element> void assemble(const std::vector<PairSums> &sums, Element &&element)
    {
        for (size_t k = 0; k < setup.pairs.size(); ++k) {
            const UsedPair &p = setup.pairs[k];
            bool off[8];
            switchedOff(p, setup.list, lm.holdFocals, false, off);
            contribute(
                p, sums[k], off, [&](int r, int c, double v) { element(r, c) += v; }, g.data());
            if (opt.gridMode)
                for (int r = 0; r < 3; ++r) {
                    element(4 * p.i + r, 4 * p.i + r) += 4000000.0;
                    element(4 * p.j + r, 4 * p.j + r) += 4000000.0;
                }
        }
    }

    // The pairs and their switched-off blocks stay the same over a run, so
    // the matrix keeps the elements it had when first compressed: later
    // iterations add the same numbers in the same order straight into its
    // compressed rows. False (g to be rebuilt) for an element it lacks.
    bool addIntoRows(const std::vector<PairSums> &sums)
    {
        ZSparse_Rows &Nm = *normal;
        std::fill(Nm.values, Nm.values + Nm.nnz, 0.0);
        bool complete = true;
        double spare = 0.0;
        assemble(sums, [&](int r, int c) -> double & {
            const long long at = placeOf(Nm, r, c);
            if (at < 0) {
                complete = false;
                return spare;
            }
            return Nm.values[at];
        });
        if (!complete)
            g.assign(size_t(size), 0.0);
        return complete;
    }

    bool Try(double added)
    {
        // The damping adds up over the tries of one linearisation.
        ZSparse_Rows &Nm = *normal;
        if (compressed) {
            for (int k = 0; k < size; ++k)
                Nm.values[diagonal[size_t(k)]] += added;
        } else {
            for (int k = 0; k < size; ++k)
                Nm.At(k, k) += added;
            Nm.Compress();
            compressed = true;
            diagonal.resize(size_t(size));
            for (int k = 0; k < size; ++k)
                diagonal[size_t(k)] = placeOf(Nm, k, k);
        }
        b = g;
        // A failed factorisation fills the step with not-a-number: the try
        // is then rejected like any other non-finite step.
        (void)Nm.SolveOnce(b.data(), x.data(), false, false);
        if (allFinite(x.data(), size)) {
            for (int k = 0; k < n; ++k) {
                const int pic = setup.list[size_t(k)].picture;
                if (!setup.list[size_t(k)].fixed) {
                    trial[pic].rotation = opt.cameras[pic].rotation;
                    TransferModel::ApplyRotationStep(trial[pic], x[size_t(4 * k)], x[size_t(4 * k + 1)],
                                                     x[size_t(4 * k + 2)]);
                }
                if (!lm.holdFocals) {
                    trial[pic].f = opt.cameras[pic].f;
                    TransferModel::ApplyFocalStep(trial[pic], x[size_t(4 * k + 3)]);
                }
            }
        }
        return TakeIfBetter(lm.robustMode == 2 ? 2 : 0);
    }

    void AfterAttempts(int iteration, int attempts)
    {
        FollowThreshold();
        opt.log(QStringLiteral("      iteration %1 (LM %2) : Init %3 => %4\n")
                    .arg(iteration)
                    .arg(attempts)
                    .arg(number(f), number(o)));
        if (lm.reportProgress)
            opt.ProgressPercent(iteration - 1, *iterationLimit);
    }

    const int *iterationLimit = nullptr; // the rule's, which extensions raise
    std::unique_ptr<ZSparse_Rows> normal;
    bool compressed = false; // the matrix's rows compressed, the maps left behind
    std::vector<long long> diagonal; // the place of (k, k) in the compressed rows
    std::vector<double> g;
    std::vector<double> x, b;
};

// The record of the analytic solvers' arguments.
LmOptions analyticOptions(const QList<int> &moved, const QList<int> &fixed, double dampingParameter,
                          double dampingFactor, int robustMode, float robustDistance, int relativeDistance,
                          bool holdFocals, bool quick, bool reportProgress)
{
    LmOptions o;
    o.moved = moved;
    o.fixed = fixed;
    o.dampingParameter = dampingParameter;
    o.dampingFactor = dampingFactor;
    o.robustMode = robustMode;
    o.robustDistance = robustDistance;
    o.relativeDistance = relativeDistance == 1;
    o.holdFocals = holdFocals;
    o.quick = quick;
    o.reportProgress = reportProgress;
    return o;
}

} // namespace

float OptimizePanorama::DenseBundleAdjustLM(QList<int> moved, QList<int> fixed, double dampingParameter,
                                            double dampingFactor, int robustMode, float robustDistance,
                                            int relativeDistance, bool holdFocals, bool quick, bool reportProgress)
{
    return DenseBundleAdjustLM(analyticOptions(moved, fixed, dampingParameter, dampingFactor, robustMode,
                                               robustDistance, relativeDistance, holdFocals, quick, reportProgress));
}

float OptimizePanorama::DenseBundleAdjustLM(const LmOptions &run)
{
    ProfilerSection section(SolverSections::Dense);
    const AnalyticSetup setup = analyticSetup(run.moved, run.fixed, cameras, pairPointCounts, pairMatches);
    if (setup.points == 0.0)
        return -1.0f;
    LmStopRule rule;
    rule.floor = 1.0;
    rule.windowTolerance = run.quick ? 0.1 : 0.001;
    rule.stepTolerance = run.quick ? 0.01 : 0.0001;
    rule.iterationLimit = run.quick ? 5 : 100;
    LmDamping damping;
    damping.start = 1.0;
    damping.grow = 5.0;
    damping.ceiling = 1e10;
    damping.restart = 1.0;
    DenseSystem system(*this, run, setup);
    system.iterationLimit = rule.iterationLimit;
    int iterations = 0;
    const LmStop stop = RunLevenbergMarquardt(system, damping, rule, iterations);
    log(QStringLiteral("      DenseBundleAdjustLM : Init_RMS %1 - Final_RMS %2 - iterations %3 - stop %4\n")
            .arg(number(system.reportedInitial), number(system.result))
            .arg(iterations)
            .arg(int(stop)));
    return float(system.result);
}

float OptimizePanorama::LM_Analytic_Sparse(QList<int> moved, QList<int> fixed, double dampingParameter,
                                           double dampingFactor, int robustMode, float robustDistance,
                                           int relativeDistance, bool holdFocals, bool quick, bool reportProgress)
{
    return LM_Analytic_Sparse(analyticOptions(moved, fixed, dampingParameter, dampingFactor, robustMode,
                                              robustDistance, relativeDistance, holdFocals, quick, reportProgress));
}

float OptimizePanorama::LM_Analytic_Sparse(const LmOptions &run)
{
    ProfilerSection section(SolverSections::AnalyticSparse);
    const AnalyticSetup setup = analyticSetup(run.moved, run.fixed, cameras, pairPointCounts, pairMatches);
    if (setup.points == 0.0)
        return -1.0f;
    log(QStringLiteral("      LM_Analytic_Sparse : vMatches %1 - totalNMatches %2 | Huber %3, dst %4 |\n")
            .arg(qulonglong(setup.pairs.size()))
            .arg((long long)setup.points)
            .arg(run.robustMode == 2 ? 1 : 0)
            .arg(number(run.robustDistance)));
    LmStopRule rule;
    rule.floor = 1.0;
    rule.windowTolerance = run.quick ? 0.1 : 0.001;
    rule.stepTolerance = run.quick ? 0.01 : 0.0001;
    rule.iterationLimit = run.quick ? 10 : 100;
    rule.extension = 50;
    rule.extensionTolerance = run.quick ? 0.1 : 0.02;
    LmDamping damping;
    damping.start = 0.1;
    damping.grow = 5.0;
    damping.shrink = 5.0;
    damping.ceiling = 1e10;
    damping.restart = 1.0;
    SparseSystem system(*this, run, setup);
    system.iterationLimit = &rule.iterationLimit;
    int iterations = 0;
    const LmStop stop = RunLevenbergMarquardt(system, damping, rule, iterations);
    log(QStringLiteral("      LM_Analytic_Sparse : Init_RMS %1 - Final_RMS %2 - iterations %3 - stop %4\n")
            .arg(number(system.reportedInitial), number(system.result))
            .arg(iterations)
            .arg(int(stop)));
    return float(system.result);
}
