#pragma once
// The pinhole transfer model shared by the two analytic camera solvers: a
// control point of picture a is carried into picture b through
// ScaleMatrix(f_b) R_b R_a^T ScaleMatrix(1 / f_a) and compared with its
// match. Parameters of a picture: a rotation increment (rotation vector
// applied on the right of R) and a focal step.
#include <vector>

class Camera;
class CMatch2D;

namespace TransferModel {

// Residuals and derivative blocks of one pair, point k at entries 2k, 2k+1.
struct PairTerms
{
    int count = 0;
    // Residual (e0, e1) of each point: observed minus predicted position in b.
    std::vector<double> residual;
    // Weight of each point after robust weighting (1 without).
    std::vector<double> weight;
    // Per point, set by WeightTerms: the factor of the point's blocks in the
    // normal equations (the square root of the loss's slope) and the factor
    // that turns its weighted residual into the right-hand side's residual.
    std::vector<double> modelWeight;
    std::vector<double> modelScale;
    // Eight blocks: rotation increments 1..3 and focal of a, then of b;
    // block p holds 2 * count values.
    std::vector<double> blocks[8];
};

// Residuals of the pair; with derivatives, the eight blocks too.
void Transfer(const Camera &a, const Camera &b, const CMatch2D &points, bool derivatives, PairTerms &out);

// Robust weighting of one residual (single-precision arithmetic): mode 2
// Huber, any other mode truncation at threshold t.
struct RobustTerms
{
    double w0 = 0.0, w1 = 0.0; // the weighted residual
    double weight = 0.0;
    // The weighted residual with its blocks times `weight` is no model of
    // the Huber cost: beyond the threshold the cost 2 t d - t^2 grows
    // linearly in the length d, and that model's curvature (t / h)^2 is
    // about half the slope t / d, so its step overshoots to the far side of
    // the minimum and the solver crawls. The normal equations take the
    // residual and its blocks times the square root of the loss's slope
    // instead, sqrt(t / d) beyond the threshold (reweighted least squares):
    // the same gradient, so the same minimum.
    double modelWeight = 0.0;
    double modelScale = 1.0; // model residual = weighted residual x modelScale
};
RobustTerms RobustPoint(double e0, double e1, float t, int mode);
void RobustPoint(double e0, double e1, float t, int mode, double &w0, double &w1, double &weight);

// Applies RobustPoint to every point of the terms (residual, weight and the
// model factors).
void WeightTerms(PairTerms &terms, float t, int mode);

// Turns weighted terms into those of the normal equations: each point's
// residual times its model scale, its entries of the blocks not flagged in
// `skip` times its model weight. The cost is to be taken before.
void ModelTerms(PairTerms &terms, const bool skip[8]);

// Sum of the squared residuals.
double Cost(const PairTerms &terms);

// The camera after a step: the rotation is kept when the new one is not
// finite; the focal length never goes below 100 pixels.
void ApplyRotationStep(Camera &c, double x, double y, double z);
void ApplyFocalStep(Camera &c, double df);

} // namespace TransferModel
