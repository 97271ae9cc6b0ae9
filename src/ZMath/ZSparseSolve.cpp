/*
 * Runs the PARDISO direct solver on one system with one right-hand side. run() sets the
 * parameters, goes through the phases in order and stops at the first error; runOnce() wraps it
 * and turns a failure into a not-a-number solution.
 */
#include "ZMath/ZSparseSolve.h"
#include "zmkl/zmkl_sparse.h"

#include <initializer_list>
#include <limits>

namespace ZSparseSolve {

Result run(int n, bool symmetric, const double *values, const int *ia, const int *ja, double *b, double *x,
           bool solutionInB)
{
    // The solver keeps its internal memory behind pt, which must be all zero before the first call
    // and then go unchanged through every phase and the release.
    void *pt[64] = {};
    int iparm[64] = {};
    iparm[0] = 1;                   // the values below are supplied
    iparm[1] = 3;                   // parallel nested dissection ordering
    iparm[5] = solutionInB ? 1 : 0; // solution over b
    iparm[7] = 2;                   // at most two refinement steps
    iparm[9] = symmetric ? 8 : 13;  // pivot perturbation 10^-iparm[9]
    iparm[10] = symmetric ? 1 : 0;  // scaling
    iparm[12] = symmetric ? 1 : 0;  // weighted matching
    iparm[17] = -1;                 // report the factors' non-zeros
    iparm[18] = -1;                 // report the operation count
    iparm[20] = symmetric ? 1 : 0;  // Bunch-Kaufman pivoting
    const int mtype = symmetric ? -2 : 11;
    const int maxfct = 1, mnum = 1, nrhs = 1, msglvl = 0;
    int error = 0;
    Result result;
    // Phase -1 frees that memory. It has an error variable of its own, so the release cannot hide
    // the error of a failed phase.
    auto release = [&] {
        int releaseError = 0;
        zmkl::pardiso(pt, maxfct, mnum, mtype, -1, n, values, ia, ja, nullptr, nrhs, iparm, msglvl, nullptr, nullptr,
                      &releaseError);
    };
    for (int phase : {11, 22, 33}) {
        // The solver also writes to iparm, so the refinement limit is set again just before the
        // solve.
        if (phase == 33)
            iparm[7] = 2;
        error = 0;
        zmkl::pardiso(pt, maxfct, mnum, mtype, phase, n, values, ia, ja, nullptr, nrhs, iparm, msglvl, b, x, &error);
        if (error != 0) {
            result.error = error;
            result.phase = phase;
            break;
        }
    }
    release();
    return result;
}

int runOnce(int n, bool symmetric, const double *values, const int *ia, const int *ja, double *b, double *x,
            bool solutionInB)
{
    const Result r = run(n, symmetric, values, ia, ja, b, x, solutionInB);
    if (r.error != 0) {
        // With solutionInB a failure overwrites the right-hand side, so b cannot be used for a
        // second attempt.
        double *solution = solutionInB ? b : x;
        if (solution)
            for (int i = 0; i < n; ++i)
                solution[i] = std::numeric_limits<double>::quiet_NaN();
    }
    return r.error;
}

} // namespace ZSparseSolve
