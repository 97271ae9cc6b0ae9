// The direct sparse solver of the zmkl layer over SuiteSparse UMFPACK.
// The caller's one-based compressed rows (full storage, or the upper
// triangle of a symmetric matrix, mirrored here) become a compressed-column
// copy; the analysis, the factorisation and the solve are UMFPACK's.
#include "zmkl_sparse.h"
#include "zmkl_threads.h"

#include <umfpack.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace zmkl {
namespace {

struct SolverState
{
    int n = 0;
    int mtype = 0;
    std::vector<int> Ap;
    std::vector<int> Ai;
    std::vector<double> Ax;
    // Position in Ax of each entry given to UMFPACK, and the caller's entry
    // it comes from (a mirrored entry of a symmetric matrix appears twice).
    std::vector<int> map;
    std::vector<int> source;
    // The caller's rows held directly as the columns of A^T (no copy
    // arrangement needed): solved as the transposed system.
    bool rowsAsColumns = false;
    void *symbolic = nullptr;
    void *numeric = nullptr;
    // The factorisation's operation count as the analysis estimates it.
    double flops = 0.0;
    bool small() const { return flops < kSolverSingleThreadFlops; }

    void releaseNumeric()
    {
        if (numeric)
            umfpack_di_free_numeric(&numeric);
        numeric = nullptr;
    }
    ~SolverState()
    {
        releaseNumeric();
        if (symbolic)
            umfpack_di_free_symbolic(&symbolic);
    }
};

// UMFPACK wants a value array even for a matrix without entries.
const double kNoValues = 0.0;

bool symmetricType(int mtype) { return mtype == -2 || mtype == 2; }
bool knownType(int mtype) { return mtype == 11 || mtype == 1 || symmetricType(mtype); }

int statusError(int status)
{
    switch (status) {
    case UMFPACK_OK: return PardisoOk;
    case UMFPACK_WARNING_singular_matrix: return PardisoZeroPivot;
    case UMFPACK_ERROR_out_of_memory: return PardisoOutOfMemory;
    case UMFPACK_ERROR_invalid_matrix:
    case UMFPACK_ERROR_argument_missing:
    case UMFPACK_ERROR_n_nonpositive:
    case UMFPACK_ERROR_invalid_system: return PardisoInputInconsistent;
    default: return status > 0 ? PardisoZeroPivot : PardisoReorderingProblem;
    }
}

void control(double *ctrl, const int *iparm)
{
    umfpack_di_defaults(ctrl);
    ctrl[UMFPACK_PRL] = 0;
    // iparm[7]: the number of iterative refinement steps.
    if (iparm && iparm[0] != 0)
        ctrl[UMFPACK_IRSTEP] = iparm[7] < 0 ? 0 : iparm[7];
}

int analyse(SolverState &s, int mtype, int n, const double *a, const int *ia, const int *ja, const int *iparm)
{
    if (n <= 0 || !ia || ia[0] != 1)
        return PardisoInputInconsistent;
    const long long nnz = static_cast<long long>(ia[n]) - 1;
    if (nnz < 0 || (nnz > 0 && (!ja || !a)))
        return PardisoInputInconsistent;
    const bool sym = symmetricType(mtype);
    long long entries = 0;
    // Columns strictly ascending within every row (no duplicates), checked
    // in the same pass as the structure.
    bool ascending = true;
    for (int i = 0; i < n; ++i) {
        if (ia[i + 1] < ia[i])
            return PardisoInputInconsistent;
        for (int p = ia[i] - 1; p < ia[i + 1] - 1; ++p) {
            const int col = ja[p] - 1;
            if (col < 0 || col >= n || (sym && col < i))
                return PardisoInputInconsistent;
            if (p > ia[i] - 1 && ja[p - 1] >= ja[p])
                ascending = false;
            entries += (sym && col != i) ? 2 : 1;
        }
    }
    if (entries > 2147483647LL)
        return PardisoOutOfMemory;
    double ctrl[UMFPACK_CONTROL], info[UMFPACK_INFO];
    control(ctrl, iparm);
    s.n = n;
    s.mtype = mtype;
    if (!sym && ascending) {
        // Full storage with ascending columns: the rows of A are the
        // compressed columns of A^T as they stand.
        s.rowsAsColumns = true;
        s.Ap.resize(std::size_t(n) + 1);
        for (int i = 0; i <= n; ++i)
            s.Ap[std::size_t(i)] = ia[i] - 1;
        s.Ai.resize(std::size_t(nnz > 0 ? nnz : 1));
        for (long long p = 0; p < nnz; ++p)
            s.Ai[std::size_t(p)] = ja[p] - 1;
        // The analysis looks at the values too (strategy and pivot choice);
        // the caller's values are in the order UMFPACK reads, so they are
        // handed over as they stand, here and in the later phases.
        const int status =
            umfpack_di_symbolic(n, n, s.Ap.data(), s.Ai.data(), a ? a : &kNoValues, &s.symbolic, ctrl, info);
        if (status != UMFPACK_OK) {
            s.symbolic = nullptr;
            return statusError(status);
        }
        s.flops = info[UMFPACK_FLOPS_ESTIMATE];
        return PardisoOk;
    }
    std::vector<int> Ti, Tj;
    std::vector<double> Tx;
    Ti.reserve(std::size_t(entries));
    Tj.reserve(std::size_t(entries));
    Tx.reserve(std::size_t(entries));
    s.source.clear();
    s.source.reserve(std::size_t(entries));
    for (int i = 0; i < n; ++i)
        for (int p = ia[i] - 1; p < ia[i + 1] - 1; ++p) {
            const int col = ja[p] - 1;
            Ti.push_back(i);
            Tj.push_back(col);
            Tx.push_back(a[p]);
            s.source.push_back(p);
            if (sym && col != i) {
                Ti.push_back(col);
                Tj.push_back(i);
                Tx.push_back(a[p]);
                s.source.push_back(p);
            }
        }
    const int nz = int(entries);
    // UMFPACK wants arrays even for a matrix without entries.
    Ti.resize(std::max<std::size_t>(Ti.size(), 1));
    Tj.resize(std::max<std::size_t>(Tj.size(), 1));
    Tx.resize(std::max<std::size_t>(Tx.size(), 1));
    s.Ap.assign(std::size_t(n) + 1, 0);
    s.Ai.assign(std::size_t(nz > 0 ? nz : 1), 0);
    s.Ax.assign(std::size_t(nz > 0 ? nz : 1), 0.0);
    s.map.assign(std::size_t(nz > 0 ? nz : 1), 0);
    int status = umfpack_di_triplet_to_col(n, n, nz, Ti.data(), Tj.data(), Tx.data(), s.Ap.data(), s.Ai.data(),
                                           s.Ax.data(), s.map.data());
    if (status != UMFPACK_OK)
        return statusError(status);
    status = umfpack_di_symbolic(n, n, s.Ap.data(), s.Ai.data(), s.Ax.data(), &s.symbolic, ctrl, info);
    if (status != UMFPACK_OK) {
        s.symbolic = nullptr;
        return statusError(status);
    }
    s.flops = info[UMFPACK_FLOPS_ESTIMATE];
    return PardisoOk;
}

// The values of this call in the column order of the analysis: the
// caller's array itself when its rows are the columns, else a copy placed as
// the analysis arranged it. Null when values are missing.
const double *columnValues(SolverState &s, const double *a)
{
    if (s.rowsAsColumns)
        return a ? a : s.Ap[std::size_t(s.n)] > 0 ? nullptr : &kNoValues;
    if (!s.source.empty() && !a)
        return nullptr;
    std::fill(s.Ax.begin(), s.Ax.end(), 0.0);
    for (std::size_t k = 0; k < s.source.size(); ++k)
        s.Ax[std::size_t(s.map[k])] += a[s.source[k]];
    return s.Ax.data();
}

int factorise(SolverState &s, const double *a, const int *iparm)
{
    if (!s.symbolic)
        return PardisoInputInconsistent;
    s.releaseNumeric();
    const double *values = columnValues(s, a);
    if (!values)
        return PardisoInputInconsistent;
    double ctrl[UMFPACK_CONTROL], info[UMFPACK_INFO];
    control(ctrl, iparm);
    const SingleThreadedCall onOneThread(s.small());
    const int status = umfpack_di_numeric(s.Ap.data(), s.Ai.data(), values, s.symbolic, &s.numeric, ctrl, info);
    if (status != UMFPACK_OK) {
        // A singular factorisation is a failure, not a result.
        s.releaseNumeric();
        return statusError(status);
    }
    return PardisoOk;
}

int solve(SolverState &s, const double *a, int nrhs, const int *iparm, double *b, double *x)
{
    if (!s.numeric || nrhs < 0 || !b)
        return PardisoInputInconsistent;
    const bool intoB = iparm && iparm[5] != 0;
    if (!intoB && !x)
        return PardisoInputInconsistent;
    // The refinement steps read the matrix again: the values of this call.
    // A symmetric or reordered matrix still holds them in Ax from the
    // factorisation when the caller passes none.
    const double *values = s.rowsAsColumns || a ? columnValues(s, a) : s.Ax.data();
    if (!values)
        return PardisoInputInconsistent;
    double ctrl[UMFPACK_CONTROL], info[UMFPACK_INFO];
    control(ctrl, iparm);
    // UMFPACK cannot write over its right-hand side: a solution over b goes
    // through a scratch vector, otherwise straight into x.
    std::vector<double> scratch(intoB ? std::size_t(s.n) : 0);
    const SingleThreadedCall onOneThread(s.small());
    for (int r = 0; r < nrhs; ++r) {
        double *br = b + static_cast<std::size_t>(r) * s.n;
        double *out = intoB ? scratch.data() : x + static_cast<std::size_t>(r) * s.n;
        const int status = umfpack_di_solve(s.rowsAsColumns ? UMFPACK_At : UMFPACK_A, s.Ap.data(), s.Ai.data(), values,
                                            out, br, s.numeric, ctrl, info);
        if (status != UMFPACK_OK)
            return statusError(status);
        for (int i = 0; i < s.n; ++i)
            if (!std::isfinite(out[i]))
                return PardisoZeroPivot;
        if (intoB)
            std::copy(scratch.begin(), scratch.end(), br);
    }
    return PardisoOk;
}

} // namespace

void pardiso(void **pt, int maxfct, int mnum, int mtype, int phase, int n, const double *a, const int *ia,
             const int *ja, int * /*perm*/, int nrhs, int *iparm, int /*msglvl*/, double *b, double *x, int *error)
{
    int err = PardisoOk;
    auto report = [error](int e) {
        if (error)
            *error = e;
    };
    if (!pt) {
        report(PardisoInputInconsistent);
        return;
    }
    SolverState *state = static_cast<SolverState *>(pt[0]);
    if (phase == -1) {
        delete state;
        pt[0] = nullptr;
        report(PardisoOk);
        return;
    }
    if (phase == 0) {
        if (state)
            state->releaseNumeric();
        report(PardisoOk);
        return;
    }
    const int first = phase / 10, last = phase % 10;
    if (maxfct != 1 || mnum != 1 || !knownType(mtype) || first < 1 || first > 3 || last < first || last > 3) {
        report(PardisoInputInconsistent);
        return;
    }
    try {
        if (first == 1) {
            delete state;
            state = new SolverState;
            pt[0] = state;
            err = analyse(*state, mtype, n, a, ia, ja, iparm);
        } else if (!state || state->n != n || state->mtype != mtype) {
            err = PardisoInputInconsistent;
        }
        if (err == PardisoOk && first <= 2 && last >= 2)
            err = factorise(*state, a, iparm);
        if (err == PardisoOk && last == 3)
            err = solve(*state, a, nrhs, iparm, b, x);
    } catch (const std::bad_alloc &) {
        err = PardisoOutOfMemory;
    }
    report(err);
}

} // namespace zmkl
