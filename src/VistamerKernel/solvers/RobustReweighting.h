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
