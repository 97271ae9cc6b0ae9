#pragma once
// The normal equations of a point under a robust loss rho(s) of its squared
// error s, by reweighted least squares (Ceres' correction for a loss that
// bends down): the point's rows of the Jacobian and its residual are taken
// times the square root of the loss's slope rho'(s). The right-hand side is
// then half the gradient of the robust cost, so a run settles at that
// cost's minimum, with the slope as curvature, where rows scaled by some
// other factor than the residual's model another curvature and a step
// overshoots or falls short.
#include <cmath>

template <class T> struct ReweightedPoint
{
    T rowFactor;     // of the point's rows of the Jacobian
    T residualScale; // turns its weighted residual into the normal equations' residual
};

// slope: rho'(s) at the point; weightedScale: the factor that turned the raw
// residual into the weighted one the cost is summed from.
template <class T> ReweightedPoint<T> Reweighted(T slope, T weightedScale)
{
    const T root = std::sqrt(slope);
    return ReweightedPoint<T>{root, root / weightedScale};
}

// The general solver's Huber weighting, its threshold d compared with the
// squared error: the factor of an error r with r^2 > d, sqrt(d / sqrt(2 d r^2 - d^2)).
inline double SquaredHuberFactor(double r, double d) { return std::sqrt(d / std::sqrt(2.0 * d * r * r - d * d)); }

// The normal equations' terms of a point whose error r has r^2 > d. Its
// weighted square is rho(s) = d s / sqrt(2 d s - d^2) of s = r^2, with the
// slope rho'(s) = d^2 (s - d) / (2 d s - d^2)^(3/2). (Rows scaled by the
// factor of the weighted error instead are no model of that cost: with them
// the runs crawled and stopped short of its minimum.)
inline ReweightedPoint<double> SquaredHuberModel(double r, double d)
{
    const double s = r * r;
    const double q = 2.0 * d * s - d * d;
    return Reweighted(d * d * (s - d) / (q * std::sqrt(q)), SquaredHuberFactor(r, d));
}
