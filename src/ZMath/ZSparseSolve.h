#pragma once
// The direct solve shared by the two sparse matrix types: the solver's
// parameter block, phases 11 (analysis), 22 (factorisation) and 33 (solve),
// then the release of the solver's memory in every case.

#include "zmkl/zmkl.h"

#include <cstddef>
#include <limits>
#include <new>

namespace ZSparseSolve {

// An array of count elements from the kernel's 128-byte aligned allocator
// (null for 0); a failure is the standard out-of-memory exception.
template <typename T> T *alignedArray(long long count)
{
    if (count < 0 || count > std::numeric_limits<int>::max())
        throw std::bad_array_new_length();
    if (count == 0)
        return nullptr;
    void *p = zmkl::mkl_malloc(std::size_t(count) * sizeof(T), 128);
    if (!p)
        throw std::bad_alloc();
    return static_cast<T *>(p);
}

struct Result
{
    int error = 0; // the solver's error number, 0 on success
    int phase = 0; // the phase that failed (11, 22 or 33), 0 on success
};

// Frees the three compressed-row arrays and sets them to null.
inline void freeArrays(double *&values, int *&ja, int *&ia)
{
    zmkl::mkl_free(values);
    zmkl::mkl_free(ja);
    zmkl::mkl_free(ia);
    values = nullptr;
    ja = nullptr;
    ia = nullptr;
}

// Solves A x = b for the one-based compressed rows of order n: real
// symmetric indefinite from the upper triangle when symmetric, else real
// unsymmetric. With solutionInB the solution is written over b.
Result run(int n, bool symmetric, const double *values, const int *ia, const int *ja, double *b, double *x,
           bool solutionInB);

// run(), reporting only the error number; on failure the solution array
// (x, or b with solutionInB) is filled with not-a-number.
int runOnce(int n, bool symmetric, const double *values, const int *ia, const int *ja, double *b, double *x,
            bool solutionInB);

} // namespace ZSparseSolve
