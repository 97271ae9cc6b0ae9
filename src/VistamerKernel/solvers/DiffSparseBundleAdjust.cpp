
// The general camera solver of the optimiser: Levenberg-Marquardt over the
// solver parameter vector, with forward-difference derivatives of the pair
// errors of the full lens model and sparse normal equations.
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "ZMath/DenseMatrix.h"
#include "ZMath/ZSparse_Core.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"
#include "VistamerKernel/optimizer/ProfilerSection.h"
#include "VistamerKernel/solvers/LevenbergMarquardt.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// Tries of a non-strict run, which has no iteration limit: a bound that a
// settling run never meets.
constexpr int kDiffHardLimit = 2000;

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

// Compressed rows from zero-based row starts and columns.
void toCore(ZSparse_Core &out, int rows, int cols, const std::vector<int> &starts, const std::vector<int> &columns,
            const std::vector<double> &values)
{
    const long long count = static_cast<long long>(values.size());
    out.Reserve(rows, cols, count);
    for (int i = 0; i <= rows; ++i)
        out.ia[i] = starts[size_t(i)] + 1;
    for (long long p = 0; p < count; ++p) {
        out.ja[p] = columns[size_t(p)] + 1;
        out.values[p] = values[size_t(p)];
    }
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
    std::vector<double> s; // the plain point errors at the current parameters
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
            opt.ApplyParameters(scopes, params, opt.cameras, moved, lm.rotationScaling, 2, -1);
            // The plain errors at these cameras are those of the accepted
            // try (or of the start): s holds them already.
            BuildJacobian();
        }
        {
            ProfilerSection sn(SolverSections::ComputeJtJ);
            BuildNormalMatrix();
        }
        {
            ProfilerSection sr(SolverSections::ComputeJtR);
            Jc.MultiplyVector(u, rhs, -1.0, 0.0);
        }
        relinearise = false;
    }

    // One column of the Jacobian: the parameter, the pictures its change
    // moves and the pairs whose errors it changes.
    struct Column
    {
        int parameter = 0;
        QList<int> pictures;
        std::vector<int> pairs;
        std::vector<char> firstStays; // of each pair: only its second picture moves
    };
    std::vector<Column> columns;
    bool planned = false;
    std::vector<const CMatch2D *> matches; // of each pair
    // Of each row: the first half of its residual under the current
    // cameras, what the point of the pair's first picture brings.
    std::vector<Camera::ResidualStart> kept;
    long long columnPoints = 0;            // points evaluated over all columns
    std::vector<std::vector<std::pair<int, double>>> columnEntries; // (row, derivative) of each column
    std::vector<int> jCols, jStarts; // the Jacobian in rows, each with ascending columns
    std::vector<double> jValues;

    void PlanColumns()
    {
        matches.clear();
        for (const PairLink &link : pairs)
            matches.push_back(&opt.pairMatches.Get(link.first, link.second));
        for (int i = 0; i < M; ++i) {
            const SolverParameter &entry = params[i];
            if (entry.fixed)
                continue;
            Column c;
            c.parameter = i;
            if (entry.scope == 0) {
                c.pictures.append(entry.index);
            } else if (entry.scope == 1) {
                if (entry.index >= 0 && entry.index < scopes.groups.size())
                    c.pictures = scopes.groups[entry.index];
            } else {
                c.pictures = moved;
            }
            if (entry.scope == 2) {
                for (int k = 0; k < int(pairs.size()); ++k)
                    c.pairs.push_back(k);
            } else {
                std::vector<char> seen(pairs.size(), 0);
                for (int p : c.pictures)
                    if (p >= 0 && p < int(pairsOfPicture.size()))
                        for (int k : pairsOfPicture[size_t(p)])
                            if (!seen[size_t(k)]) {
                                seen[size_t(k)] = 1;
                                c.pairs.push_back(k);
                            }
            }
            for (int k : c.pairs)
                c.firstStays.push_back(!c.pictures.contains(pairs[size_t(k)].first));
            for (int k : c.pairs)
                columnPoints += pairs[size_t(k)].count;
            columns.push_back(std::move(c));
        }
        columnEntries.assign(columns.size(), {});
    }

    // The forward differences of one column on the thread's own cameras,
    // which it leaves as it found them.
    void DifferenceColumn(const Column &c, ParameterVector &trialParams, QVector<Camera> &cams,
                          std::vector<double> &perPoint, std::vector<std::pair<int, double>> &out)
    {
        out.clear();
        const SolverParameter &entry = qAsConst(params).at(c.parameter); // read only: the threads share it
        trialParams[c.parameter].value = entry.value + 1e-5;
        if (entry.scope == 2)
            opt.ApplyParameters(scopes, trialParams, cams, moved, lm.rotationScaling, 2, -1);
        else
            for (int p : c.pictures)
                opt.ApplyParameters(scopes, trialParams, cams, moved, lm.rotationScaling, 1, p);
        for (size_t j = 0; j < c.pairs.size(); ++j) {
            const int k = c.pairs[j];
            const PairLink &link = pairs[size_t(k)];
            const CMatch2D &m = *matches[size_t(k)];
            perPoint.assign(size_t(std::max(link.count, m.Count())), 0.0);
            const bool held =
                link.first >= 0 && link.first < cams.size() && link.second >= 0 && link.second < cams.size();
            if (held && c.firstStays[j])
                keptStartErrors(cams.at(link.second), m, link.count, &kept[size_t(rowOffset[size_t(k)])],
                                perPoint.data());
            else if (held)
                OptimizePanorama::PairError(cams[link.first], cams[link.second], m, false, 0.0, perPoint.data());
            for (int n = 0; n < link.count; ++n) {
                const long long row = rowOffset[size_t(k)] + n;
                const double deriv = (perPoint[size_t(n)] - s[size_t(row)]) * 99999.99999999999;
                if (deriv != 0.0)
                    out.emplace_back(int(row), deriv);
            }
        }
        trialParams[c.parameter].value = entry.value;
        const QVector<Camera> &base = opt.cameras; // read only: the threads share it
        for (int p : c.pictures)
            if (p >= 0 && p < cams.size())
                cams[p] = base.at(p);
    }

    // The plain point errors of a pair from the kept starts of its rows, as
    // PairError gives them.
    static void keptStartErrors(const Camera &b, const CMatch2D &m, int count, const Camera::ResidualStart *start,
                                double *perPoint)
    {
        const int n = std::min({m.points1.Cols(), m.points2.Cols(), count});
        for (int k = 0; k < n; ++k)
            perPoint[k] = std::sqrt(b.FinishResidual(start[k], m.points2.Get(1, k), m.points2.Get(0, k), false, 0.0));
    }

    void KeepStarts(int threads)
    {
        const QVector<Camera> &cams = opt.cameras;
        kept.assign(size_t(R), Camera::ResidualStart());
        const long long count = (long long)pairs.size();
#pragma omp parallel for schedule(dynamic, 4) num_threads(threads) if (threads > 1)
        for (long long k = 0; k < count; ++k) {
            const PairLink &link = pairs[size_t(k)];
            if (link.first < 0 || link.first >= cams.size() || link.second < 0 || link.second >= cams.size())
                continue;
            const Camera &a = cams.at(link.first), &b = cams.at(link.second);
            const CMatch2D &m = *matches[size_t(k)];
            const int n = std::min({m.points1.Cols(), m.points2.Cols(), link.count});
            Camera::ResidualStart *start = &kept[size_t(rowOffset[size_t(k)])];
            for (int p = 0; p < n; ++p)
                start[p] = a.StartResidual(m.points1.Get(1, p), m.points1.Get(0, p), b);
        }
    }

    // Threads for work over the given number of control-point evaluations:
    // one per 2048 of them, so small problems stay on the calling thread.
    static int threadsFor(long long points)
    {
        return int(std::max<long long>(1, std::min<long long>(std::max(1, ZTools::threadCount()), points / 2048)));
    }

    // The Jacobian at the current cameras, its columns shared among the
    // threads (each writes only its own), then gathered into rows in column
    // order and weighted row by row as the residuals are.
    void BuildJacobian()
    {
        if (!planned) {
            PlanColumns();
            planned = true;
        }
        const int threads = threadsFor(columnPoints);
        KeepStarts(threadsFor(R));
        const long long count = (long long)columns.size();
        ZOmpExceptionTrap trap("OptimizePanorama::LM_fisheye_Diff_Sparse");
#pragma omp parallel num_threads(threads) if (threads > 1)
        {
            ParameterVector trialParams = params;
            QVector<Camera> cams;
            for (const Camera &camera : qAsConst(opt.cameras))
                cams.append(camera);
            std::vector<double> perPoint;
#pragma omp for schedule(dynamic, 1)
            for (long long c = 0; c < count; ++c)
                trap.run([&] {
                    DifferenceColumn(columns[size_t(c)], trialParams, cams, perPoint, columnEntries[size_t(c)]);
                });
        }
        trap.rethrow();

        jStarts.assign(size_t(R) + 1, 0);
        for (const auto &entries : columnEntries)
            for (const auto &e : entries)
                ++jStarts[size_t(e.first) + 1];
        for (int k = 0; k < R; ++k)
            jStarts[size_t(k) + 1] += jStarts[size_t(k)];
        const size_t nnz = size_t(jStarts[size_t(R)]);
        jCols.resize(nnz);
        jValues.resize(nnz);
        std::vector<int> next(jStarts.begin(), jStarts.end() - 1);
        for (size_t c = 0; c < columns.size(); ++c)
            for (const auto &e : columnEntries[c]) {
                const int q = next[size_t(e.first)]++;
                jCols[size_t(q)] = columns[c].parameter;
                jValues[size_t(q)] = e.second;
            }
        if (huber)
            for (int k = 0; k < R; ++k) {
                const double r = u.Value(k);
                if (r * r > d) {
                    const double factor = huberFactor(r, d);
                    for (int q = jStarts[size_t(k)]; q < jStarts[size_t(k) + 1]; ++q)
                        jValues[size_t(q)] *= factor;
                }
            }
        toCore(Jc, R, M, jStarts, jCols, jValues);
        Jc.transposed = true;
    }

    // J^T J, row by row on the threads: each entry sums the products of
    // its two columns over the rows in ascending order, as the sparse
    // kernel's product does, so the values are the same bit for bit.
    void BuildNormalMatrix()
    {
        // The Jacobian's columns: for each, its rows ascending and where
        // each entry sits in the rows.
        std::vector<int> cStarts(size_t(M) + 1, 0);
        for (int col : jCols)
            ++cStarts[size_t(col) + 1];
        for (int c = 0; c < M; ++c)
            cStarts[size_t(c) + 1] += cStarts[size_t(c)];
        std::vector<int> cRows(jCols.size()), cEntry(jCols.size());
        {
            std::vector<int> next(cStarts.begin(), cStarts.end() - 1);
            for (int k = 0; k < R; ++k)
                for (int q = jStarts[size_t(k)]; q < jStarts[size_t(k) + 1]; ++q) {
                    const int at = next[size_t(jCols[size_t(q)])]++;
                    cRows[size_t(at)] = k;
                    cEntry[size_t(at)] = q;
                }
        }
        std::vector<std::vector<int>> rowCols(static_cast<size_t>(M));
        std::vector<std::vector<double>> rowValues(static_cast<size_t>(M));
        const int threads = threadsFor(static_cast<long long>(jCols.size()) * 4);
#pragma omp parallel num_threads(threads) if (threads > 1)
        {
            std::vector<double> acc(size_t(M), 0.0);
            std::vector<char> used(size_t(M), 0);
#pragma omp for schedule(dynamic, 8)
            for (int a = 0; a < M; ++a) {
                std::vector<int> &pattern = rowCols[size_t(a)];
                for (int p = cStarts[size_t(a)]; p < cStarts[size_t(a) + 1]; ++p) {
                    const int k = cRows[size_t(p)];
                    const double ka = jValues[size_t(cEntry[size_t(p)])];
                    for (int q = jStarts[size_t(k)]; q < jStarts[size_t(k) + 1]; ++q) {
                        const int b = jCols[size_t(q)];
                        if (b < a)
                            continue; // the lower triangle mirrors the upper one
                        if (!used[size_t(b)]) {
                            used[size_t(b)] = 1;
                            acc[size_t(b)] = 0.0;
                            pattern.push_back(b);
                        }
                        acc[size_t(b)] += ka * jValues[size_t(q)];
                    }
                }
                std::sort(pattern.begin(), pattern.end());
                std::vector<double> &values = rowValues[size_t(a)];
                values.reserve(pattern.size());
                for (int b : pattern) {
                    values.push_back(acc[size_t(b)]);
                    used[size_t(b)] = 0;
                }
            }
        }
        // Each row: the mirrored entries left of the diagonal (rows above in
        // ascending order), then its own from the diagonal on. A product and
        // its sum in the same row order are the same either way round, so
        // the matrix is the full product's.
        std::vector<int> starts(size_t(M) + 1, 0);
        for (int a = 0; a < M; ++a)
            for (int b : rowCols[size_t(a)])
                if (b > a)
                    ++starts[size_t(b) + 1];
        for (int a = 0; a < M; ++a)
            starts[size_t(a) + 1] += starts[size_t(a)] + int(rowCols[size_t(a)].size());
        std::vector<int> cols(static_cast<size_t>(starts[size_t(M)]));
        std::vector<double> values(cols.size());
        std::vector<int> next(starts.begin(), starts.end() - 1);
        for (int a = 0; a < M; ++a)
            for (size_t e = 0; e < rowCols[size_t(a)].size(); ++e) {
                const int b = rowCols[size_t(a)][e];
                if (b > a) {
                    cols[size_t(next[size_t(b)])] = a;
                    values[size_t(next[size_t(b)]++)] = rowValues[size_t(a)][e];
                }
            }
        for (int a = 0; a < M; ++a) {
            std::copy(rowCols[size_t(a)].begin(), rowCols[size_t(a)].end(), cols.begin() + next[size_t(a)]);
            std::copy(rowValues[size_t(a)].begin(), rowValues[size_t(a)].end(), values.begin() + next[size_t(a)]);
        }
        toCore(JtJ, M, M, starts, cols, values);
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
            std::copy(v.Data(), v.Data() + R, s.begin());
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
    // Without a limit of its own the run relies on the damping reaching its
    // ceiling; a damping factor of 1 or less never would.
    rule.hardLimit = kDiffHardLimit;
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
            std::copy(system.u.Data(), system.u.Data() + R, system.s.begin());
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
