/*
 * Puts thin wrappers over OpenBLAS, LAPACKE and posix_memalign. They settle empty operands, small
 * leading dimensions and thread counts before the library is called.
 */
#include "zmkl.h"
#include "zmkl_threads.h"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zmkl {

void *mkl_malloc(std::size_t size, int alignment)
{
    if (size == 0)
        return nullptr;
    // Small or negative alignments are raised to the pointer size; others must be powers of two,
    // so 24 is refused since 24 & 23 is 16.
    std::size_t align = alignment < int(sizeof(void *)) ? sizeof(void *) : std::size_t(alignment);
    if ((align & (align - 1)) != 0)
        return nullptr;
    void *p = nullptr;
    if (posix_memalign(&p, align, size) != 0)
        return nullptr;
    return p;
}

void mkl_free(void *ptr) { std::free(ptr); }

namespace {

bool transposed(const char *op) { return op && (op[0] == 'T' || op[0] == 't' || op[0] == 'C' || op[0] == 'c'); }

// Operation count of a full SVD, m x n, both factors complete.
double svdFlops(int m, int n)
{
    // Symmetric in m and n. A 100 x 100 matrix gives 2.1e7, below the single-thread limit; 120 x
    // 120 gives about 3.6e7, above it.
    const double a = std::max(m, n), b = std::min(m, n);
    return 4.0 * a * a * b + 8.0 * a * b * b + 9.0 * b * b * b;
}

} // namespace

void dgemm(const char *transa, const char *transb, int m, int n, int k, double alpha, const double *a, int lda,
           const double *b, int ldb, double beta, double *c, int ldc)
{
    if (m <= 0 || n <= 0)
        return;
    const bool ta = transposed(transa);
    const bool tb = transposed(transb);
    // The product vanishes, leaving beta * C. A zero beta stores zeros outright, so NaN in c does
    // not survive.
    if (k <= 0 || alpha == 0.0) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                double &cij = c[i + std::size_t(j) * ldc];
                cij = beta == 0.0 ? 0.0 : beta * cij;
            }
        return;
    }
    cblas_dgemm(CblasColMajor, ta ? CblasTrans : CblasNoTrans, tb ? CblasTrans : CblasNoTrans, m, n, k, alpha, a,
                std::max(1, lda), b, std::max(1, ldb), beta, c, std::max(1, ldc));
}

int dgesvd(char jobu, char jobvt, int m, int n, double *a, int lda, double *s, double *u, int ldu, double *vt, int ldvt,
           double *work, int lwork)
{
    // A named local, so it lasts until the LAPACK call has returned.
    const SingleThreadedCall small(svdFlops(m, n) < kSvdSingleThreadFlops);
    return LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, jobu, jobvt, m, n, a, std::max(1, lda), s, u, std::max(1, ldu), vt,
                               std::max(1, ldvt), work, lwork);
}

void vdMul(int n, const double *a, const double *b, double *y)
{
    for (int i = 0; i < n; ++i)
        y[i] = a[i] * b[i];
}

void setBlasThreadCount(int threads)
{
    // Read before the OpenBLAS call, which may change it.
    const int team = omp_get_max_threads();
    openblas_set_num_threads(std::max(1, threads));
    omp_set_num_threads(team);
}

} // namespace zmkl
