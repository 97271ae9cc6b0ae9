// The sparse normal-equation solve through ZSparse_Core and the zmkl layer
// against UMFPACK called directly, and the layer's dgemm on the small shapes
// of the program against OpenBLAS called directly.
#include "ZMath/DenseMatrix.h"
#include "ZMath/SvdDecompose.h"
#include "ZMath/ZSparse_Core.h"
#include "ZMath/ZSparse_Rows.h"
#include "zmkl/zmkl.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <lapacke.h>
#include <umfpack.h>

#include <omp.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The normal equations of a bundle adjustment: pictures of 6 unknowns tied
// to a few neighbours, plus the damping on the diagonal.
void normalEquations(int unknowns, ZSparse_Rows &rows)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> v(-1, 1);
    const int block = 6;
    const int pictures = unknowns / block;
    for (int p = 0; p < pictures; ++p) {
        for (int link = 0; link < 4; ++link) {
            const int q = (p + 1 + int(rng() % 5)) % pictures;
            for (int i = 0; i < block; ++i)
                for (int j = 0; j < block; ++j) {
                    const double x = 0.1 * v(rng);
                    rows.At(p * block + i, q * block + j) += x;
                    rows.At(q * block + j, p * block + i) += x;
                }
        }
        for (int i = 0; i < block; ++i)
            for (int j = 0; j < block; ++j)
                rows.At(p * block + i, p * block + j) += (i == j ? 10.0 : 0.2 * v(rng));
    }
    // Unknowns beyond the last whole picture keep a damped diagonal.
    for (int i = pictures * block; i < unknowns; ++i)
        rows.At(i, i) += 10.0;
}

void normalEquations(int unknowns, ZSparse_Core &core)
{
    ZSparse_Rows rows(unknowns, unknowns);
    normalEquations(unknowns, rows);
    rows.ToCore(core);
}

void BM_LayerSolve(benchmark::State &state)
{
    const int n = int(state.range(0));
    ZSparse_Core core;
    normalEquations(n, core);
    std::vector<double> b(std::size_t(n), 1.0), x(static_cast<std::size_t>(n));
    for (auto _ : state) {
        core.Solve(b.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["nnz"] = core.nnz;
}

// Baseline: the same system handed to UMFPACK directly (compressed columns
// built once, analysis, factorisation and solve with refinement per run).
void umfpackDirect(benchmark::State &state)
{
    const int n = int(state.range(0));
    ZSparse_Core core;
    normalEquations(n, core);
    // One-based rows of A are zero-based columns of A^T.
    std::vector<int> Ap(std::size_t(n) + 1), Ai(std::size_t(core.nnz));
    std::vector<double> Ax(core.values, core.values + core.nnz);
    for (int i = 0; i <= n; ++i)
        Ap[std::size_t(i)] = core.ia[i] - 1;
    for (int p = 0; p < core.nnz; ++p)
        Ai[std::size_t(p)] = core.ja[p] - 1;
    std::vector<double> b(std::size_t(n), 1.0), x(static_cast<std::size_t>(n));
    double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
    umfpack_di_defaults(control);
    control[UMFPACK_IRSTEP] = 2;
    for (auto _ : state) {
        void *symbolic = nullptr, *numeric = nullptr;
        umfpack_di_symbolic(n, n, Ap.data(), Ai.data(), Ax.data(), &symbolic, control, info);
        umfpack_di_numeric(Ap.data(), Ai.data(), Ax.data(), symbolic, &numeric, control, info);
        umfpack_di_solve(UMFPACK_At, Ap.data(), Ai.data(), Ax.data(), x.data(), b.data(), numeric, control, info);
        umfpack_di_free_numeric(&numeric);
        umfpack_di_free_symbolic(&symbolic);
        benchmark::DoNotOptimize(x.data());
    }
}

void BM_UmfpackDirect(benchmark::State &state) { umfpackDirect(state); }

// The same on the calling thread alone, as the layer runs systems of this
// size: the difference to BM_LayerSolve is the layer's own cost.
void BM_UmfpackDirectOneThread(benchmark::State &state)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    umfpackDirect(state);
    omp_set_num_threads(saved);
}

void BM_LayerSolveSymmetric(benchmark::State &state)
{
    const int n = int(state.range(0));
    ZSparse_Rows full(n, n);
    normalEquations(n, full);
    ZSparse_Rows upper(n, n);
    upper.symmetric = 1;
    // The upper triangle of the (not exactly symmetric) assembled matrix.
    for (int i = 0; i < n; ++i)
        for (const auto &e : full.rowMaps[i])
            if (e.first >= i)
                upper.At(i, e.first) = e.second;
    ZSparse_Core core;
    upper.ToCore(core);
    std::vector<double> b(std::size_t(n), 1.0), x(static_cast<std::size_t>(n));
    for (auto _ : state) {
        core.Solve(b.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
}

// m x k times k x n, the shapes of the program: 3x3 products, 3x3 times point
// sets, and the small design-matrix products.
void gemmArgs(benchmark::internal::Benchmark *b)
{
    for (auto s :
         std::vector<std::vector<int64_t>>{{3, 3, 3}, {3, 3, 4}, {3, 3, 18}, {3, 3, 200}, {9, 9, 9}, {12, 9, 9}})
        b->Args(s);
}

void BM_LayerGemm(benchmark::State &state)
{
    const int m = int(state.range(0)), k = int(state.range(1)), n = int(state.range(2));
    std::vector<double> a(std::size_t(m * k), 0.5), bm(std::size_t(k * n), 0.25), c(std::size_t(m * n));
    for (auto _ : state) {
        zmkl::dgemm("N", "N", m, n, k, 1.0, a.data(), m, bm.data(), k, 0.0, c.data(), m);
        benchmark::DoNotOptimize(c.data());
    }
}

void BM_OpenBlasGemm(benchmark::State &state)
{
    const int m = int(state.range(0)), k = int(state.range(1)), n = int(state.range(2));
    std::vector<double> a(std::size_t(m * k), 0.5), bm(std::size_t(k * n), 0.25), c(std::size_t(m * n));
    for (auto _ : state) {
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0, a.data(), m, bm.data(), k, 0.0, c.data(),
                    m);
        benchmark::DoNotOptimize(c.data());
    }
}

void BM_ProductGemm3x3(benchmark::State &state)
{
    DenseMatrix a(3, 3), b(3, 3);
    a.SetIdentity();
    b.SetIdentity();
    for (auto _ : state) {
        DenseMatrix c = DenseMatrix::ProductGemm(a, b);
        benchmark::DoNotOptimize(c.Data());
    }
}

// The full SVD of the design matrices of the two-view estimators (N x 9,
// N = 18 and 200) through the layer, against LAPACKE with the whole team.
template <bool Layer> void svdDesign(benchmark::State &state)
{
    const int m = int(state.range(0)), n = 9;
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> v(-1, 1);
    std::vector<double> a(std::size_t(m * n)), work, s(n), u(std::size_t(m * m)), vt(std::size_t(n * n));
    for (double &x : a)
        x = v(rng);
    const int lwork = 10 * std::max(3 * n + m, 5 * n);
    work.resize(std::size_t(lwork));
    for (auto _ : state) {
        std::vector<double> copy = a;
        if (Layer)
            zmkl::dgesvd('A', 'A', m, n, copy.data(), m, s.data(), u.data(), m, vt.data(), n, work.data(), lwork);
        else
            LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'A', 'A', m, n, copy.data(), m, s.data(), u.data(), m, vt.data(), n,
                                work.data(), lwork);
        benchmark::DoNotOptimize(vt.data());
    }
}

void BM_LayerSvdDesign(benchmark::State &state) { svdDesign<true>(state); }
void BM_LapackeSvdDesign(benchmark::State &state) { svdDesign<false>(state); }

// The module's own decomposition (thin U, w, V of an m x n matrix, rows held
// contiguously behind 1-based row pointers) against LAPACK's dgesvd through
// the layer giving the same thin factors. Both run on the calling thread
// (the layer keeps decompositions this small on one thread); figures are
// taken with OMP_NUM_THREADS=1.
void svdShapes(benchmark::internal::Benchmark *b)
{
    b->Args({3, 3})->Args({9, 9})->Args({200, 50})->Unit(benchmark::kMicrosecond);
}

std::vector<double> svdInput(int m, int n)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> v(-1, 1);
    std::vector<double> a(std::size_t(m) * std::size_t(n));
    for (double &x : a)
        x = v(rng);
    return a;
}

void BM_OwnSvd(benchmark::State &state)
{
    const int m = int(state.range(0)), n = int(state.range(1));
    const std::vector<double> a = svdInput(m, n);
    // Element [i][j] of the 1-based views at (i - 1) * n + j: index 0 unused.
    std::vector<double> u(a.size() + 1), v(std::size_t(n) * std::size_t(n) + 1), w(std::size_t(n) + 1);
    std::vector<double *> urow(std::size_t(m) + 1), vrow(std::size_t(n) + 1);
    for (int i = 0; i < m; ++i)
        urow[std::size_t(i) + 1] = u.data() + std::size_t(i) * std::size_t(n);
    for (int i = 0; i < n; ++i)
        vrow[std::size_t(i) + 1] = v.data() + std::size_t(i) * std::size_t(n);
    for (auto _ : state) {
        std::copy(a.begin(), a.end(), u.begin() + 1);
        ZSvd::SvdDecompose(urow.data(), m, n, w.data(), vrow.data());
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_LapackSvd(benchmark::State &state)
{
    const int m = int(state.range(0)), n = int(state.range(1));
    const std::vector<double> a = svdInput(m, n);
    std::vector<double> copy(a.size()), s(static_cast<std::size_t>(n)), u(a.size()),
        vt(static_cast<std::size_t>(n * n));
    double query = 0;
    zmkl::dgesvd('S', 'S', m, n, copy.data(), m, s.data(), u.data(), m, vt.data(), n, &query, -1);
    std::vector<double> work(static_cast<std::size_t>(query));
    for (auto _ : state) {
        std::copy(a.begin(), a.end(), copy.begin());
        zmkl::dgesvd('S', 'S', m, n, copy.data(), m, s.data(), u.data(), m, vt.data(), n, work.data(),
                     int(work.size()));
        benchmark::DoNotOptimize(vt.data());
    }
}

} // namespace

BENCHMARK(BM_LayerSvdDesign)->Arg(18)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LapackeSvdDesign)->Arg(18)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerSolve)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UmfpackDirect)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UmfpackDirectOneThread)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerSolveSymmetric)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerGemm)->Apply(gemmArgs);
BENCHMARK(BM_OpenBlasGemm)->Apply(gemmArgs);
BENCHMARK(BM_ProductGemm3x3);
BENCHMARK(BM_OwnSvd)->Apply(svdShapes);
BENCHMARK(BM_LapackSvd)->Apply(svdShapes);

VOX_BENCHMARK_MAIN()
