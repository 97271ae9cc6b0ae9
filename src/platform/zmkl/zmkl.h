#pragma once
// zmkl: the maths-kernel operations the program calls, over Debian libraries.
// Dense part: the matrix product (OpenBLAS for every size: measured at least
// as fast as plain loops or Eigen even for 3 x 3), the full SVD (LAPACKE
// dgesvd), the element-wise vector product and the aligned allocator
// (posix_memalign).
// Limits: column-major double precision only; dgemm takes the operation
// letters "N"/"T" (either case); leading dimensions below 1 are raised to 1
// as BLAS demands, so empty operands are accepted.
#include <cstddef>

namespace zmkl {

// Aligned allocation (alignment a power of two, at least sizeof(void*));
// null when the memory cannot be provided or size is 0.
void *mkl_malloc(std::size_t size, int alignment);
void mkl_free(void *ptr);

// C = alpha * op(A) * op(B) + beta * C, column-major.
void dgemm(const char *transa, const char *transb, int m, int n, int k, double alpha, const double *a, int lda,
           const double *b, int ldb, double beta, double *c, int ldc);

// LAPACK dgesvd (jobu/jobvt 'A', 'S', 'O' or 'N'); returns info (0 success,
// < 0 a bad argument, > 0 no convergence). a is overwritten. work/lwork as
// LAPACK takes them (lwork -1 asks for the optimal size in work[0]).
// Decompositions below this operation count run on the calling thread alone
// (see zmkl_threads.h).
constexpr double kSvdSingleThreadFlops = 3.0e7;
int dgesvd(char jobu, char jobvt, int m, int n, double *a, int lda, double *s, double *u, int ldu, double *vt, int ldvt,
           double *work, int lwork);

// The thread count of the maths library's own parallel code. In the OpenMP
// build of OpenBLAS the call also sets the caller's OpenMP team size; that is
// put back, so the caller's OpenMP regions keep their threads (the small
// decompositions run single-threaded per call either way, zmkl_threads.h).
void setBlasThreadCount(int threads);

// y[i] = a[i] * b[i] for i below n.
void vdMul(int n, const double *a, const double *b, double *y);

} // namespace zmkl
