// The camera solvers on synthetic rigs of 5, 50 and 200 pictures (and a whole
// run of the optimiser on 10, 100 and 1000), beside Ceres' sparse normal
// Cholesky on the same pinhole transfer residual with the same Huber loss.
// Counters: iterations to convergence and the inlier RMS reached. The last
// argument of the solver and Ceres cases is the thread count.
#include "VistamerKernel/optimizer/RigDefinition.h"
#include "ZTools/ZTools.h"

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <QRegularExpression>
#include <array>
#include <QStringList>

using namespace RigTest;

namespace {

// Times bundle adjustment on generated picture rigs and reports how well each run ended. The
// solver and Ceres cases build a fresh rig in every pass with the clock stopped, let the clock run
// for the solve, and stop it again to read iterations and RMS. Ceres works on copies of the
// rotations and focal lengths, which are written back into the cameras so that inlierRms judges
// both sides by one measure. The whole-run case times Run() alone and reports the value it
// returns.
RigOptions rigOf(int pictures)
{
    RigOptions o;
    o.pictures = pictures;
    // Five pictures make one row; 50 and 200 make five. BM_WholeRun replaces this value with its
    // own.
    o.rows = pictures >= 50 ? 5 : 1;
    o.pointsPerPair = 40;
    return o;
}

// Searches from the end, so the last matching line wins when several were logged. Without a match
// the answer is -1, which then shows up in the iterations counter.
int lastIterations(const QStringList &lines)
{
    static const QRegularExpression re(QStringLiteral("iterations (\\d+) - stop"));
    for (int i = lines.size() - 1; i >= 0; --i) {
        const auto m = re.match(lines[i]);
        if (m.hasMatch())
            return m.captured(1).toInt();
    }
    return -1;
}

// Observed minus predicted position in b of a point of a, through angle-axis
// world-to-camera rotations and focal lengths (row first, as the model).
struct TransferResidual
{
    // The solver case fills these by position, row before column for the points but cx before cy
    // for the centres. All are doubles, so a swapped pair would still compile.
    double ya, xa, yb, xb, cxa, cya, cxb, cyb;
    template <typename T>
    bool operator()(const T *const ra, const T *const fa, const T *const rb, const T *const fb, T *out) const
    {
        // Back-projects to depth 1: a point 120 pixels below the centre at focal length 1200 gets
        // 0.1 as its first component.
        const T ray[3] = {T(ya - cya) / fa[0], T(xa - cxa) / fa[0], T(1.0)};
        // Negating an angle-axis vector inverts the rotation, which takes the ray from camera a
        // back to the world.
        const T back[3] = {-ra[0], -ra[1], -ra[2]};
        T world[3], cam[3];
        ceres::AngleAxisRotatePoint(back, ray, world);
        ceres::AngleAxisRotatePoint(rb, world, cam);
        out[0] = T(yb) - (fb[0] * cam[0] / cam[2] + T(cyb));
        out[1] = T(xb) - (fb[0] * cam[1] / cam[2] + T(cxb));
        return true;
    }
};

// Angle-axis of our world-to-camera rotation in Ceres' order.
void toAngleAxis(const DenseMatrix &r, double aa[3])
{
    // Ceres reads a plain double array column by column, so r(0, 1) belongs in m[3]. Filling it by
    // rows would pass the transpose, which is the inverse rotation.
    double m[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i + 3 * j] = r.Get(i, j); // column-major
    ceres::RotationMatrixToAngleAxis(m, aa);
}

void fromAngleAxis(const double aa[3], DenseMatrix &r)
{
    double m[9];
    ceres::AngleAxisToRotationMatrix(aa, m);
    r.Resize(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            *r.At(i, j) = m[i + 3 * j];
}

// The values are the first benchmark argument, so they appear as numbers in the case names.
enum Kind { Dense = 0, Sparse = 1, Diff = 2 };

void BM_Solver(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const int pictures = int(state.range(1));
    ZTools::setThreadCounts(int(state.range(2)), int(state.range(2)));
    double iterations = 0, rms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OptimizePanorama opt(nullptr);
        const RigOptions o = rigOf(pictures);
        const Rig rig = buildRig(opt, o);
        QStringList lines;
        // Connected without a receiver object, the lambda runs inside the emitting call, so a line
        // is in the list before the emit returns. It holds a reference to lines and is valid for
        // this pass only.
        QObject::connect(&opt.connector, &ZMessageConnector::logMessage,
                         [&lines](const QString &t, const QVariant &) { lines.append(t); });
        OptimizationGroups scopes;
        rotationAndFocalScopes(scopes, pictures);
        state.ResumeTiming();
        // Dense and Sparse take identical arguments, so the method is the only difference. Picture
        // 0 goes in a list of its own, as BM_Ceres holds it constant.
        if (kind == Dense)
            opt.DenseBundleAdjustLM(range(1, pictures), {0}, 0.01, 10, 2, 1.0f, 0, false, false, false);
        else if (kind == Sparse)
            opt.LM_Analytic_Sparse(range(1, pictures), {0}, 0.01, 10, 2, 1.0f, 0, false, false, false);
        else
            opt.LM_fisheye_Diff_Sparse(range(1, pictures), {0}, scopes, 2, 0, 0, false, false, false, 0.01, 10, 1.0,
                                       true);
        state.PauseTiming();
        iterations = lastIterations(lines);
        rms = inlierRms(opt, rig);
        state.ResumeTiming();
    }
    state.counters["iterations"] = iterations;
    state.counters["inlierRms"] = rms;
    state.counters["threads"] = double(state.range(2));
}

void BM_Ceres(benchmark::State &state)
{
    const int pictures = int(state.range(0));
    double iterations = 0, rms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OptimizePanorama opt(nullptr);
        const RigOptions o = rigOf(pictures);
        const Rig rig = buildRig(opt, o);
        // Sized up front because Ceres keeps raw pointers to these elements; growing a vector
        // later would leave them dangling.
        std::vector<std::array<double, 3>> rot(static_cast<size_t>(pictures));
        std::vector<double> focal(static_cast<size_t>(pictures));
        for (int i = 0; i < pictures; ++i) {
            toAngleAxis(opt.cameras[i].rotation, rot[size_t(i)].data());
            focal[size_t(i)] = opt.cameras[i].f;
        }
        ceres::Problem problem;
        for (const auto &pr : rig.pairs) {
            const CMatch2D &m = opt.pairMatches.Get(pr.first, pr.second);
            const Camera &a = opt.cameras[pr.first], &b = opt.cameras[pr.second];
            for (int k = 0; k < m.Count(); ++k) {
                // Two residuals, then block sizes 3, 1, 3, 1: rotation and focal length of a, then
                // of b. The order must match operator() and the pointers below.
                auto *cost = new ceres::AutoDiffCostFunction<TransferResidual, 2, 3, 1, 3, 1>(
                    new TransferResidual{m.points1.Get(0, k), m.points1.Get(1, k), m.points2.Get(0, k),
                                         m.points2.Get(1, k), a.cx, a.cy, b.cx, b.cy});
                // The problem takes ownership of the cost and the loss. With scale 1 the loss
                // turns linear beyond 1 pixel: an error of 3 pixels counts 2 * 3 - 1 = 5 instead
                // of 9.
                problem.AddResidualBlock(cost, new ceres::HuberLoss(1.0), rot[size_t(pr.first)].data(),
                                         &focal[size_t(pr.first)], rot[size_t(pr.second)].data(),
                                         &focal[size_t(pr.second)]);
            }
        }
        // Turning all cameras together leaves the residuals unchanged, so one rotation is held.
        // Ceres accepts this only for blocks it already knows, hence after the loop.
        problem.SetParameterBlockConstant(rot[0].data());
        problem.SetParameterBlockConstant(&focal[0]);
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::SPARSE_NORMAL_CHOLESKY;
        options.num_threads = int(state.range(1));
        options.max_num_iterations = 100;
        ceres::Solver::Summary summary;
        state.ResumeTiming();
        ceres::Solve(options, &problem, &summary);
        state.PauseTiming();
        for (int i = 0; i < pictures; ++i) {
            fromAngleAxis(rot[size_t(i)].data(), opt.cameras[i].rotation);
            opt.cameras[i].f = focal[size_t(i)];
        }
        // Entry 0 of the list is the initial evaluation, so 12 steps are reported as 13.
        iterations = double(summary.iterations.size());
        rms = inlierRms(opt, rig);
        state.ResumeTiming();
    }
    state.counters["iterations"] = iterations;
    state.counters["inlierRms"] = rms;
    state.counters["threads"] = double(state.range(1));
}

void BM_WholeRun(benchmark::State &state)
{
    const int pictures = int(state.range(0));
    double rms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RigOptions o = rigOf(pictures);
        o.rows = pictures >= 100 ? 10 : 1;
        // Declared before the optimiser, which receives its address, so that it is destroyed after
        // it.
        PanoDef def(0);
        buildDefinition(def, o);
        OptimizePanorama opt(&def);
        OptimOptions options;
        options.optFinal1 = true;
        options.focalScope = 0;
        opt.SetOptions(options);
        state.ResumeTiming();
        rms = opt.Run();
    }
    state.counters["rms"] = rms;
}

} // namespace

// Arguments are kind, pictures, threads. One iteration is fixed because the library would
// otherwise repeat the solve, and the untimed rig building with it, to fill its minimum time.
BENCHMARK(BM_Solver)
    ->Args({Dense, 5, 1})
    ->Args({Sparse, 50, 1})
    ->Args({Sparse, 50, 4})
    ->Args({Sparse, 200, 1})
    ->Args({Sparse, 200, 4})
    ->Args({Diff, 5, 1})
    ->Args({Diff, 50, 1})
    ->Args({Diff, 50, 4})
    ->Args({Diff, 200, 1})
    ->Args({Diff, 200, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// The product gives six cases: three rig sizes, each with 1 and 4 threads.
BENCHMARK(BM_Ceres)->ArgsProduct({{5, 50, 200}, {1, 4}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WholeRun)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
