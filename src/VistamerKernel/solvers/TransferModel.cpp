/*
 * Predicts where the points of one picture fall in another and yields residuals, derivatives,
 * robust weights and bounded camera steps. A PairTerms passes through the calls in a fixed order:
 * Transfer fills it, WeightTerms replaces the residuals by weighted ones, Cost sums them, and
 * ModelTerms rescales residuals and blocks for the normal equations. Both rescalings overwrite
 * their input, so each may run once per Transfer, and ModelTerms needs the factors that
 * WeightTerms sets. Row 0 of a point matrix pairs with cy, row 1 with cx.
 */
#include "VistamerKernel/solvers/TransferModel.h"

#include "VistamerKernel/panodef/CMatch2D.h"
#include "ZMath/Camera.h"
#include "ZMath/Rotation.h"

#include <algorithm>
#include <cmath>

namespace TransferModel {

namespace {
struct M3
{
    double v[3][3];
};

M3 fromDense(const DenseMatrix &m)
{
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.v[i][j] = m.Get(i, j);
    return r;
}

M3 mul(const M3 &a, const M3 &b)
{
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.v[i][j] = a.v[i][0] * b.v[0][j] + a.v[i][1] * b.v[1][j] + a.v[i][2] * b.v[2][j];
    return r;
}

M3 transposed(const M3 &a)
{
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.v[i][j] = a.v[j][i];
    return r;
}

// y must not be the same array as x: y[0] is written while x[0] is still needed for y[1] and y[2].
void apply(const M3 &m, const double x[3], double y[3])
{
    for (int i = 0; i < 3; ++i)
        y[i] = m.v[i][0] * x[0] + m.v[i][1] * x[1] + m.v[i][2] * x[2];
}

// The generator G_i applied to q: the cross product e_i x q.
void generator(int i, const double q[3], double out[3])
{
    if (i == 0) {
        out[0] = 0.0;
        out[1] = -q[2];
        out[2] = q[1];
    } else if (i == 1) {
        out[0] = q[2];
        out[1] = 0.0;
        out[2] = -q[0];
    } else {
        out[0] = -q[1];
        out[1] = q[0];
        out[2] = 0.0;
    }
}
} // namespace

// The blocks hold derivatives of the predicted position, not of the residual (observed minus
// predicted), so solving J^T J step = J^T residual gives the step without a change of sign.
// Without `derivatives` the blocks keep whatever an earlier call left in them.
void Transfer(const Camera &a, const Camera &b, const CMatch2D &points, bool derivatives, PairTerms &out)
{
    const int n = std::min(points.points1.Cols(), points.points2.Cols());
    out.count = n;
    out.residual.assign(size_t(2 * n), 0.0);
    out.weight.assign(size_t(n), 1.0);
    const M3 Ra = fromDense(a.rotation);
    const M3 Rb = fromDense(b.rotation);
    const M3 RaT = transposed(Ra);
    const M3 M = mul(Rb, RaT);
    const double fa = a.f, fb = b.f;
    if (derivatives)
        for (auto &blk : out.blocks)
            blk.assign(size_t(2 * n), 0.0);
    for (int k = 0; k < n; ++k) {
        const double u[3] = {points.points1.Get(0, k) - a.cy, points.points1.Get(1, k) - a.cx, 1.0};
        const double V[3] = {u[0] / fa, u[1] / fa, 1.0};
        double MV[3];
        apply(M, V, MV);
        const double P[3] = {fb * MV[0], fb * MV[1], MV[2]};
        const double w = P[2];
        out.residual[size_t(2 * k)] = points.points2.Get(0, k) - (P[0] / w + b.cy);
        out.residual[size_t(2 * k + 1)] = points.points2.Get(1, k) - (P[1] / w + b.cx);
        if (!derivatives)
            continue;
        // Quotient rule with w = P[2]: d(P / w) = dP / w - P dw / w^2. Each dP must therefore
        // carry its depth component, which fb does not multiply.
        const double iw = 1.0 / w, iw2 = 1.0 / (w * w);
        auto store = [&](int block, const double dP[3]) {
            out.blocks[block][size_t(2 * k)] = dP[0] * iw - P[0] * dP[2] * iw2;
            out.blocks[block][size_t(2 * k + 1)] = dP[1] * iw - P[1] * dP[2] * iw2;
        };
        double q[3];
        apply(RaT, V, q); // world direction of the point
        for (int i = 0; i < 3; ++i) {
            double g[3], r[3];
            generator(i, q, g);
            apply(Rb, g, r);
            // Picture a: Rb (Ra G_i)^T V = Rb G_i^T q = -Rb (e_i x q).
            const double dA[3] = {-fb * r[0], -fb * r[1], -r[2]};
            store(i, dA);
            // Picture b: Rb G_i Ra^T V = Rb (e_i x q).
            const double dB[3] = {fb * r[0], fb * r[1], r[2]};
            store(4 + i, dB);
        }
        // Focal of a: fb M diag(-1/fa^2, -1/fa^2, 0) u.
        const double du[3] = {-u[0] / (fa * fa), -u[1] / (fa * fa), 0.0};
        double Mdu[3];
        apply(M, du, Mdu);
        const double dFa[3] = {fb * Mdu[0], fb * Mdu[1], Mdu[2]};
        store(3, dFa);
        // Focal of b: diag(1, 1, 0) M V.
        const double dFb[3] = {MV[0], MV[1], 0.0};
        store(7, dFb);
    }
}

// Huber with t = 2 and a residual of (4, 0): h = sqrt(16 - 4) = 3.46, so w0 = 3.46, whose square
// 12 is the cost 2 t d - t^2. modelWeight = sqrt(2 / 4) = 0.71 and modelScale = 0.71 / 0.87 =
// 0.82, which turns 3.46 into 2.83 = 4 x 0.71. At d = t the Huber factors are 1, so the cost has
// no jump there. Mode 0 truncates here, like any mode but 2.
RobustTerms RobustPoint(double e0, double e1, float t, int mode)
{
    RobustTerms r;
    // The components are rounded to single precision on entry and kept so.
    // They pass through memory: g++ 12 at -O2 turns double(float(e)) of the
    // vectorised pair back into e, and a residual below the threshold would
    // come back unrounded.
    volatile float rounded0 = float(e0), rounded1 = float(e1);
    const float f0 = rounded0, f1 = rounded1;
    const float d = std::sqrt(f0 * f0 + f1 * f1);
    if (d < t) {
        r.w0 = double(f0);
        r.w1 = double(f1);
        r.weight = 1.0;
        r.modelWeight = 1.0;
        return r;
    }
    if (d == 0.0f) {
        // Reached only with a threshold of 0 or less: the residual stays 0.
        r.weight = mode == 2 ? 1.0 : 0.0;
        r.modelWeight = r.weight;
        return r;
    }
    if (mode == 2) {
        const float h = std::sqrt(2.0f * t * d - t * t);
        const float s = h / d;
        r.w0 = double(f0 * s);
        r.w1 = double(f1 * s);
        r.weight = double(t / h);
        const float root = std::sqrt(t / d);
        r.modelWeight = double(root);
        r.modelScale = double(root / s);
        return r;
    }
    return r; // truncated: the point drops out
}

void RobustPoint(double e0, double e1, float t, int mode, double &w0, double &w1, double &weight)
{
    const RobustTerms r = RobustPoint(e0, e1, t, mode);
    w0 = r.w0;
    w1 = r.w1;
    weight = r.weight;
}

void WeightTerms(PairTerms &terms, float t, int mode)
{
    terms.modelWeight.resize(size_t(terms.count));
    terms.modelScale.resize(size_t(terms.count));
    for (int k = 0; k < terms.count; ++k) {
        const RobustTerms r = RobustPoint(terms.residual[size_t(2 * k)], terms.residual[size_t(2 * k + 1)], t, mode);
        terms.residual[size_t(2 * k)] = r.w0;
        terms.residual[size_t(2 * k + 1)] = r.w1;
        terms.weight[size_t(k)] = r.weight;
        terms.modelWeight[size_t(k)] = r.modelWeight;
        terms.modelScale[size_t(k)] = r.modelScale;
    }
}

// A flagged block stays unweighted, so it must not enter the normal equations beside the others.
void ModelTerms(PairTerms &terms, const bool skip[8])
{
    for (int k = 0; k < terms.count; ++k) {
        const double scale = terms.modelScale[size_t(k)], w = terms.modelWeight[size_t(k)];
        terms.residual[size_t(2 * k)] *= scale;
        terms.residual[size_t(2 * k + 1)] *= scale;
        for (int r = 0; r < 8; ++r)
            if (!skip[r]) {
                terms.blocks[r][size_t(2 * k)] *= w;
                terms.blocks[r][size_t(2 * k + 1)] *= w;
            }
    }
}

double Cost(const PairTerms &terms)
{
    double s = 0.0;
    for (double e : terms.residual)
        s += e * e;
    return s;
}

// The increment multiplies on the right because the blocks of Transfer differentiate R G_i; on the
// left it would turn about other axes than those solved for.
void ApplyRotationStep(Camera &c, double x, double y, double z)
{
    const DenseMatrix r = c.rotation * RotationFromRotationVector(x, y, z);
    if (r.IsFinite())
        c.rotation = r;
}

// A focal of 120 with a step of -50 becomes 100. The argument order matters: std::max returns its
// first argument when the comparison with a NaN fails, so a NaN step also gives 100.
void ApplyFocalStep(Camera &c, double df) { c.f = std::max(100.0, c.f + df); }

} // namespace TransferModel
