// The fit of one rotation per linked group, one global rotation and the two
// scales of the known yaw and pitch that carry the known shooting positions
// onto the optimised cameras.
#include "VistamerKernel/optimizer/OptimizePanorama.h"

#include "ZMath/DenseMatrix.h"
#include "ZMath/Rotation.h"

#include <ceres/ceres.h>

#include <cmath>
#include <vector>

namespace {

// The residual of one picture: the angles left between its scaled known
// position carried by the global rotation and its current rotation turned by
// its group's rotation.
class CostFunctor
{
public:
    CostFunctor(DenseMatrix currentRotation, DenseMatrix knownRotation)
        : current(std::move(currentRotation)), known(std::move(knownRotation))
    {
    }

    bool operator()(const double *global, const double *scales, const double *group, double *residual) const
    {
        OptimizePanorama::GroupFitResidual(current, known, global, scales, group, residual);
        return true;
    }

private:
    DenseMatrix current;
    DenseMatrix known;
};

} // namespace

double OptimizePanorama::WrapAngle(double a)
{
    // Not a number or infinite, there is nothing to wrap; far outside, the
    // steps below would no longer change the value.
    if (!std::isfinite(a))
        return a;
    if (std::fabs(a) > 64.0 * M_PI)
        return std::remainder(a, 2.0 * M_PI);
    while (a < -M_PI)
        a += 2 * M_PI;
    while (a > M_PI)
        a -= 2 * M_PI;
    return a;
}

void OptimizePanorama::GroupFitResidual(const DenseMatrix &current, const DenseMatrix &known, const double *global,
                                        const double *scales, const double *group, double *residual)
{
    const DenseMatrix G = RotationFromYawPitchRoll(global[0], global[1], global[2]);
    const DenseMatrix H = RotationFromYawPitchRoll(group[0], group[1], group[2]);
    double ky, kp, kr;
    RotationToYawPitchRoll(known, ky, kp, kr);
    const DenseMatrix P = RotationFromYawPitchRoll(ky * scales[0], kp * scales[1], kr);
    const DenseMatrix E = G * P * (current * H).Transposed();
    RotationToYawPitchRoll(E, residual[0], residual[1], residual[2]);
    for (int k = 0; k < 3; ++k)
        residual[k] = WrapAngle(residual[k]);
}

void OptimizePanorama::FitGroupRotations(const QVector<Camera> &cams, const QVector<float> &positions,
                                         const QList<QList<int>> &groups, DenseMatrix &globalRotation,
                                         QList<DenseMatrix> &groupRotations, double scales[2])
{
    const int g = groups.size();
    std::vector<double> blocks(size_t(3 + 3 * g), 0.0);
    scales[0] = 1.0;
    scales[1] = 1.0;
    ceres::Problem problem;
    ceres::NumericDiffOptions diff;
    diff.relative_step_size = 1e-6;
    for (int k = 0; k < g; ++k) {
        for (int i : groups[k]) {
            // Groups and positions come from the run: a picture without a
            // camera or a known triple takes no part.
            if (i < 0 || i >= cams.size() || 3 * i + 2 >= positions.size())
                continue;
            double y, p, r;
            RotationToYawPitchRoll(cams[i].rotation, y, p, r);
            auto *functor =
                new CostFunctor(RotationFromYawPitchRoll(y, p, r),
                                RotationFromYawPitchRoll(double(positions[3 * i]), double(positions[3 * i + 1]),
                                                         double(positions[3 * i + 2])));
            auto *cost = new ceres::NumericDiffCostFunction<CostFunctor, ceres::CENTRAL, 3, 3, 2, 3>(
                functor, ceres::TAKE_OWNERSHIP, 3, diff);
            problem.AddResidualBlock(cost, nullptr, blocks.data(), scales, blocks.data() + 3 + 3 * k);
        }
    }
    if (problem.NumResidualBlocks() > 0) {
        ceres::Solver::Options options;
        options.max_num_iterations = 500;
        options.linear_solver_type = ceres::DENSE_QR;
        options.minimizer_progress_to_stdout = false;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
    }
    globalRotation = RotationFromYawPitchRoll(blocks[0], blocks[1], blocks[2]);
    groupRotations.clear();
    for (int k = 0; k < g; ++k)
        groupRotations.append(
            RotationFromYawPitchRoll(blocks[size_t(3 + 3 * k)], blocks[size_t(4 + 3 * k)], blocks[size_t(5 + 3 * k)]));
}
