#pragma once
// zmkl sparse part: the compressed-row routines and the direct solver the
// program calls, in the one-based compressed-row form (values, ja, ia with
// ia[0] = 1 and ia[rows] = entries + 1).
//
// Limits:
// - double precision; general matrices only in the products (matdescra 'G'),
//   index base from matdescra[3] ('F' one-based, 'C' zero-based) in dcsrmv,
//   always one-based elsewhere;
// - outputs always have ascending columns within a row (the sort argument is
//   accepted and ignored);
// - every routine checks the row pointers and column indices it reads and
//   refuses (status -1) a structure that would reach outside the arrays;
// - dcsrdia converts diagonal storage to compressed rows only (job[0] = 1),
//   keeping every in-range diagonal element including zeros;
// - pardiso handles matrix types 11 and 1 (full storage) and -2 and 2 (upper
//   triangle) over SuiteSparse UMFPACK, phases 11, 12, 13, 22, 23, 33, 0 and
//   -1, any number of right-hand sides, iparm[5] (solution over b) and
//   iparm[7] (iterative refinement steps); other iparm entries are accepted
//   and not used. A singular matrix or a failed factorisation is reported as
//   error -4, never as success.

namespace zmkl {

// y = alpha * op(A) * x + beta * y; A is m x k. With beta 0 y is not read.
// Returns 0, or -1 for a bad argument or structure (y unchanged).
int dcsrmv(const char *transa, int m, int k, double alpha, const char *matdescra, const double *val, const int *indx,
           const int *pntrb, const int *pntre, const double *x, double beta, double *y);

// C = op(A) * B with A m x n; B is n x k for "N", m x k for "T".
// request 0: fill c, jc and ic within nzmax entries; 1: ic only; 2: c and jc
// from the ic of request 1. Returns 0, -1 for a bad argument, or for request
// 0 the one-based row at which nzmax ran out.
int dcsrmultcsr(const char *trans, int request, int sort, int m, int n, int k, const double *a, const int *ja,
                const int *ia, const double *b, const int *jb, const int *ib, double *c, int *jc, int *ic, int nzmax);

// C = A + beta * op(B), A m x n (B n x m for "T"). Requests and result as
// dcsrmultcsr. Entries that sum to 0 stay stored.
int dcsradd(const char *trans, int request, int sort, int m, int n, const double *a, const int *ja, const int *ia,
            double beta, const double *b, const int *jb, const int *ib, double *c, int *jc, int *ic, int nzmax);

// Diagonal storage (adia: ndiag x idiag column-major, diagonal d at offset
// distance[d]) of an m x m matrix to compressed rows; job[1] is the base of
// the result (1 one-based). acsr/ja must hold every in-range element of the
// diagonals, ia m + 1 entries. Returns 0 or -1.
int dcsrdia(const int *job, int m, double *acsr, int *ja, int *ia, const double *adia, int ndiag, const int *distance,
            int idiag);

// Direct solver error numbers.
enum PardisoError {
    PardisoOk = 0,
    PardisoInputInconsistent = -1,
    PardisoOutOfMemory = -2,
    PardisoReorderingProblem = -3,
    PardisoZeroPivot = -4,
};

// Factorisations the analysis estimates below this operation count, and
// their solves, run on the calling thread alone (see zmkl_threads.h).
constexpr double kSolverSingleThreadFlops = 2.0e8;

// The sparse direct solver. pt is a handle of 64 pointers, zeroed before the
// first call and released with phase -1. ia/ja are one-based.
void pardiso(void **pt, int maxfct, int mnum, int mtype, int phase, int n, const double *a, const int *ia,
             const int *ja, int *perm, int nrhs, int *iparm, int msglvl, double *b, double *x, int *error);

} // namespace zmkl
