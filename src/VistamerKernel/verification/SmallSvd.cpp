#include "VistamerKernel/verification/SmallSvd.h"

// Eigen's fixed-size Jacobi sweep trips GCC's flow analysis into a false
// "may be used uninitialized" on the singular values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <Eigen/Dense>

namespace {

template <typename T> void decompose(const T m[9], T l[9], T d[3], T rt[9])
{
    using M3 = Eigen::Matrix<T, 3, 3, Eigen::RowMajor>;
    const M3 M = Eigen::Map<const M3>(m);
    Eigen::JacobiSVD<Eigen::Matrix<T, 3, 3>> svd(M, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Map<M3> left(l), rightT(rt);
    left = svd.matrixU();
    rightT = svd.matrixV().transpose();
    for (int i = 0; i < 3; ++i)
        d[i] = svd.singularValues()(i);
}

} // namespace

void SmallSvd3(const float m[9], float l[9], float d[3], float rt[9]) { decompose(m, l, d, rt); }
void SmallSvd3(const double m[9], double l[9], double d[3], double rt[9]) { decompose(m, l, d, rt); }

#pragma GCC diagnostic pop
