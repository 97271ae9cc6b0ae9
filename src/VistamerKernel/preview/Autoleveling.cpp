// Automatic levelling of the preview's definition: the residuals, the one
// solver set-up that levelling and straightening share, and the search over
// the upright and the two quarter-turn orientations.
#include "VistamerKernel/preview/Autoleveling.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZMath/Rotation.h"
#include "ZTools/ZTools.h"

#include <ceres/ceres.h>

#include <cmath>

namespace {

// The solver's view of a residual function of dynamic size.
struct ResidualAdapter
{
    // Holds its own copy of the std::function, but the functor inside still points at the caller's
    // LevelingData.
    explicit ResidualAdapter(const LevelingResiduals &f) : function(f) {}
    bool operator()(double const *const *parameters, double *residuals) const
    {
        return function(parameters, residuals);
    }
    LevelingResiduals function;
};

// Fills one residual per rotation from a single parameter block {pitch, roll}. The solver must be
// told exactly data->count residuals, since that many are written. The correction is the same for
// all rotations and is built once per evaluation.
template <typename Target>
bool rollResiduals(const LevelingData *data, double const *const *parameters, double *residuals, Target target)
{
    const double pitch = parameters[0][0], roll = parameters[0][1];
    const DenseMatrix correction = RotationFromYawPitchRoll(0.0, pitch, roll);
    for (int i = 0; i < data->count; ++i) {
        double y = 0, p = 0, r = 0;
        RotationToYawPitchRoll(data->rotations[size_t(i)] * correction, y, p, r);
        residuals[i] = target(r);
    }
    return true;
}

} // namespace

double CorrectedRoll(const DenseMatrix &rotation, double pitch, double roll)
{
    double y = 0, p = 0, r = 0;
    RotationToYawPitchRoll(rotation * RotationFromYawPitchRoll(0.0, pitch, roll), y, p, r);
    return r;
}

double FoldedRollError(double roll)
{
    double a = roll;
    // One fold is enough for rolls within -pi .. pi. A roll of 100 degrees becomes -80, and b is
    // then 10, which is returned; 80 gives c = -10, and 30 passes both tests and returns as 30.
    // The sign tells the side of the nearest quarter turn.
    if (a < -M_PI / 2)
        a += M_PI;
    if (a > M_PI / 2)
        a -= M_PI;
    const double b = double(float(a + M_PI / 2));
    const double c = double(float(a - M_PI / 2));
    const double d = double(float(a));
    if (std::fabs(b) < M_PI / 4)
        return b;
    if (std::fabs(c) < M_PI / 4)
        return c;
    return d;
}

bool DifLevelFloatError::operator()(double const *const *parameters, double *residuals) const
{
    return rollResiduals(data, parameters, residuals, [](double r) { return r; });
}

bool DifLevelFloat90Error::operator()(double const *const *parameters, double *residuals) const
{
    // Zero at a roll of -90 degrees; Autoleveling reports this solution as angle 90.
    return rollResiduals(data, parameters, residuals, [](double r) { return r + M_PI / 2; });
}

bool DifLevelFloat270Error::operator()(double const *const *parameters, double *residuals) const
{
    // Zero at a roll of +90 degrees; Autoleveling reports this solution as angle 270.
    return rollResiduals(data, parameters, residuals, [](double r) { return r - M_PI / 2; });
}

bool DifLevelVerticalError::operator()(double const *const *parameters, double *residuals) const
{
    return rollResiduals(data, parameters, residuals, FoldedRollError);
}

// The count divides the root, not the cost: cost 0.04 over 4 pictures gives 0.2 / 4 = 0.05. The
// 0.01 thresholds in Autoleveling are in this measure.
float LevelingRms(double cost, int count) { return count > 0 ? float(std::sqrt(cost) / count) : 0.0f; }

LevelingSolve SolveLevelingProblem(const LevelingResiduals &residuals, int parameterCount, int residualCount,
                                   double lossScale, double *parameters)
{
    LevelingSolve result;
    // Both costs stay 0 and the parameters keep their start values.
    if (residualCount <= 0 || parameterCount <= 0)
        return result;
    ceres::NumericDiffOptions diff;
    diff.relative_step_size = 1e-6;
    // The cost function owns the adapter, and the problem below owns the cost function and the
    // loss, so none of them is deleted here.
    auto *cost = new ceres::DynamicNumericDiffCostFunction<ResidualAdapter, ceres::CENTRAL>(
        new ResidualAdapter(residuals), ceres::TAKE_OWNERSHIP, diff);
    cost->AddParameterBlock(parameterCount);
    cost->SetNumResiduals(residualCount);
    ceres::Problem problem;
    // All residuals form one block, so the loss acts on their joint squared norm. The solver works
    // on the caller's array in place, which is how the solution gets back.
    problem.AddResidualBlock(cost, new ceres::HuberLoss(lossScale), parameters);
    ceres::Solver::Options options;
    options.num_threads = std::max(1, ZTools::threadCount());
    options.minimizer_progress_to_stdout = false;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    result.initialCost = summary.initial_cost;
    result.finalCost = summary.final_cost;
    return result;
}

void CRenderPreview::Autoleveling(bool autoTheta)
{
    PanoDef &def = *definition;
    const int n = def.cameras.size();
    // Turns the first camera to the identity, so the solves start from its frame. This happens
    // before the early return below, so a single picture is still straightened this way.
    if (autoTheta && n > 0)
        def.ApplyRotation(def.cameras[0].rotation.Transposed());

    auto area = [this]() {
        ComputeAllRenderRange();
        double t0 = 0, t1 = 0, p0 = 0, p1 = 0;
        GetAngularExtent(t0, t1, p0, p1);
        return (t1 - t0) * (p1 - p0);
    };
    // Area of the extent with T applied; the definition is turned back.
    // A solve that ended on values that are not numbers is never applied.
    auto measure = [&](const DenseMatrix &T) {
        // HUGE_VAL exceeds the limit, so each caller's comparison rejects such a rotation without
        // a test of its own.
        if (!T.IsFinite())
            return HUGE_VAL;
        def.ApplyRotation(T);
        const double a = area();
        def.ApplyRotation(T.Transposed());
        return a;
    };
    // A correction may enlarge the extent by at most a tenth: an area of 2.0 allows about 2.2. It
    // is measured after the turn to the first camera, so all candidates are compared with that
    // position.
    const double limit = double(1.1f) * area();
    if (n <= 1)
        return;

    LevelingData data;
    data.count = n;
    data.definition = definition;
    for (const Camera &c : def.cameras)
        data.rotations.push_back(c.rotation);
    DenseMatrix best(3, 3);
    best.SetIdentity();
    int angle = 0;
    float m = 0, o = 0;
    double p[2] = {0, 0};

    if (autoTheta) {
        const LevelingSolve s0 = SolveLevelingProblem(DifLevelFloatError(&data), 2, n, 0.01, p);
        m = LevelingRms(s0.initialCost, n);
        o = LevelingRms(s0.finalCost, n);
        DenseMatrix T = RotationFromYawPitchRoll(0.0, p[0], p[1]);
        bool good = o < 0.01f;
        // A rejected upright solution leaves best at the identity. Unless the start was already
        // level (m below 0.01), good is dropped and o doubled, which eases the way for a quarter
        // turn: o = 0.008 with m = 0.05 becomes 0.016, and a D of 0.012 can win.
        if (measure(T) > limit) {
            good = good && m < 0.01f;
            if (!(m < 0.01f))
                o *= 2;
        } else {
            best = T;
        }

        // Each solve starts from zero again; otherwise it would begin at the previous
        // orientation's solution.
        p[0] = p[1] = 0;
        const LevelingSolve s90 = SolveLevelingProblem(DifLevelFloat90Error(&data), 2, n, 0.01, p);
        const float D = LevelingRms(s90.finalCost, n);
        T = RotationFromYawPitchRoll(0.0, p[0], p[1]);
        // measure comes last because it turns the definition twice and recomputes the extent; the
        // cheap tests spare that work.
        if (o > D && !good && measure(T) <= limit) {
            o = D;
            best = T;
            angle = 90;
        }

        p[0] = p[1] = 0;
        const LevelingSolve s270 = SolveLevelingProblem(DifLevelFloat270Error(&data), 2, n, 0.01, p);
        const float H = LevelingRms(s270.finalCost, n);
        T = RotationFromYawPitchRoll(0.0, p[0], p[1]);
        // Considered only after the 90 solution was taken, and it must be more than a tenth
        // better: with o = 0.02, H has to be below 0.018.
        if (0.9f * o > H && angle == 90 && !good && measure(T) <= limit) {
            o = H;
            best = T;
            angle = 270;
        }
        // Still the identity when no candidate was accepted.
        def.ApplyRotation(best);
    } else {
        angle = -1;
        const LevelingSolve s = SolveLevelingProblem(DifLevelVerticalError(&data), 2, n, 0.4, p);
        m = LevelingRms(s.initialCost, n);
        o = LevelingRms(s.finalCost, n);
        const DenseMatrix T = RotationFromYawPitchRoll(0.0, p[0], p[1]);
        if (T.IsFinite()) {
            // Applied first and measured in place, then undone with the transpose, the inverse of
            // a rotation, if the extent grew too much.
            def.ApplyRotation(T);
            if (area() > limit)
                def.ApplyRotation(T.Transposed());
        }
    }
    // The second value can be the doubled one when the upright solution was rejected; angle -1
    // marks the vertical form.
    log(QStringLiteral("  Autoleveling : rms init %1, rms optim %2, angle %3\n")
            .arg(double(m))
            .arg(double(o))
            .arg(angle),
        QVariant());
}
