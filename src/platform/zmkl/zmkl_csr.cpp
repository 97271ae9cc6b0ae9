// The one-based compressed-row routines of the zmkl layer (our own code).
#include "zmkl_sparse.h"

#include <algorithm>
#include <vector>

namespace zmkl {
namespace {

// Values are real, so a conjugate transpose is a plain one. A null op is neither kind, and the
// callers then return -1.
bool isTrans(const char *op) { return op && (op[0] == 'T' || op[0] == 't' || op[0] == 'C' || op[0] == 'c'); }

bool isNoTrans(const char *op) { return op && (op[0] == 'N' || op[0] == 'n'); }

// A compressed-row matrix as read from the caller, with its index base.
struct Csr
{
    int rows = 0;
    int cols = 0;
    const double *val = nullptr;
    const int *ja = nullptr;
    const int *rowBegin = nullptr; // rowBegin[i] .. rowEnd[i] - 1, based
    const int *rowEnd = nullptr;
    int base = 1;

    // Zero-based positions into val and ja: with base 1, a row stored as 4 to 7 covers positions 3
    // to 5.
    int begin(int i) const { return rowBegin[i] - base; }
    int end(int i) const { return rowEnd[i] - base; }
    int col(int p) const { return ja[p] - base; }

    // The structure stays inside its arrays: row ranges ordered and
    // non-negative, column indices within the column count.
    bool valid() const
    {
        if (rows < 0 || cols < 0)
            return false;
        // Without rows no pointer array is read, so null ones are accepted.
        if (rows == 0)
            return true;
        if (!rowBegin || !rowEnd)
            return false;
        for (int i = 0; i < rows; ++i) {
            const int b = begin(i), e = end(i);
            if (b < 0 || e < b)
                return false;
            // Null ja and val pass as long as every row is empty.
            if (e > b && (!ja || !val))
                return false;
            for (int p = b; p < e; ++p)
                if (col(p) < 0 || col(p) >= cols)
                    return false;
        }
        return true;
    }
};

Csr csr(int rows, int cols, const double *val, const int *ja, const int *ia)
{
    Csr m;
    m.rows = rows;
    m.cols = cols;
    m.val = val;
    m.ja = ja;
    m.rowBegin = ia;
    // One array serves both ends, since row i ends where row i + 1 starts. A null ia stays null
    // here so that valid() can reject it.
    m.rowEnd = ia ? ia + 1 : nullptr;
    return m;
}

// A zero-based compressed-row copy, used for transposes.
struct OwnedCsr
{
    int rows = 0;
    int cols = 0;
    std::vector<double> val;
    std::vector<int> ja;
    std::vector<int> ia;

    Csr view() const
    {
        // The view borrows the vectors' storage, so the owner must outlive it and must not be
        // resized meanwhile.
        Csr m;
        m.rows = rows;
        m.cols = cols;
        m.val = val.data();
        m.ja = ja.data();
        m.rowBegin = ia.data();
        m.rowEnd = ia.data() + 1;
        m.base = 0;
        return m;
    }
};

// The transpose by a counting sort, which leaves ascending columns.
OwnedCsr transposed(const Csr &a)
{
    // Counts go one slot late so that the running sum turns them into row starts. Rows holding
    // columns {0, 2} and {2} of three give counts 0 1 0 2, then starts 0 1 1 3. The column indices
    // are used unchecked, so the input must have passed valid().
    OwnedCsr t;
    t.rows = a.cols;
    t.cols = a.rows;
    t.ia.assign(std::size_t(a.cols) + 1, 0);
    for (int i = 0; i < a.rows; ++i)
        for (int p = a.begin(i); p < a.end(i); ++p)
            ++t.ia[std::size_t(a.col(p)) + 1];
    for (int c = 0; c < a.cols; ++c)
        t.ia[std::size_t(c) + 1] += t.ia[std::size_t(c)];
    const int nnz = t.ia[std::size_t(a.cols)];
    t.val.resize(std::size_t(nnz));
    t.ja.resize(std::size_t(nnz));
    // The write cursors are a copy, because ia must keep the row starts.
    std::vector<int> next(t.ia.begin(), t.ia.end() - 1);
    for (int i = 0; i < a.rows; ++i)
        for (int p = a.begin(i); p < a.end(i); ++p) {
            // Source rows are visited in ascending order, so each transposed row receives its
            // columns in ascending order too.
            const int q = next[std::size_t(a.col(p))]++;
            t.val[std::size_t(q)] = a.val[p];
            t.ja[std::size_t(q)] = i;
        }
    return t;
}

// Sparse accumulator of one result row (Gustavson).
struct RowAccumulator
{
    std::vector<double> value;
    std::vector<char> used;
    std::vector<int> pattern;

    explicit RowAccumulator(int cols) : value(std::size_t(cols), 0.0), used(std::size_t(cols), 0) {}

    void add(int col, double v)
    {
        // The flag, not the value, tells whether a column is present. An entry whose sum cancels
        // to 0.0 therefore stays in the pattern, which depends on structure alone.
        if (!used[std::size_t(col)]) {
            used[std::size_t(col)] = 1;
            value[std::size_t(col)] = 0.0;
            pattern.push_back(col);
        }
        value[std::size_t(col)] += v;
    }
    void reset()
    {
        // Clears just the touched columns, so the cost follows the row's entries and not the
        // matrix width. Old values may remain, as add() zeroes a column on its first use.
        for (int c : pattern)
            used[std::size_t(c)] = 0;
        pattern.clear();
    }
};

// Runs rowFn(i, acc) for every result row and writes the one-based result
// according to the request (see dcsrmultcsr).
template <typename RowFn>
int emitRows(int rows, int cols, int request, double *c, int *jc, int *ic, int nzmax, RowFn rowFn)
{
    if (request < 0 || request > 2 || !ic)
        return -1;
    if (request == 2 && ic[0] != 1)
        return -1;
    RowAccumulator acc(cols);
    // The one-based position of the next entry, kept wide so that the limit test below cannot
    // itself overflow.
    long long pos = 1;
    if (request != 2)
        ic[0] = 1;
    for (int i = 0; i < rows; ++i) {
        rowFn(i, acc);
        // Columns were collected in order of first use; sorting gives ascending columns in the
        // output.
        std::sort(acc.pattern.begin(), acc.pattern.end());
        const long long count = static_cast<long long>(acc.pattern.size());
        if (request == 2) {
            // The row pointers of the first pass must match this pattern.
            if (ic[i] != pos || ic[i + 1] - ic[i] != count)
                return -1;
        }
        // Returns the one-based number of the row that does not fit; earlier rows are already
        // written. With nzmax 5, four entries stored and two more to come, 4 + 2 > 5 stops here.
        if (request == 0 && pos - 1 + count > nzmax)
            return i + 1;
        // Keeps the next row pointer within int. Request 1 only counts, so it needs neither c nor
        // jc.
        if (pos + count > 2147483647LL || (request != 1 && count > 0 && (!c || !jc)))
            return -1;
        if (request != 1)
            for (int col : acc.pattern) {
                c[pos - 1] = acc.value[std::size_t(col)];
                jc[pos - 1] = col + 1;
                ++pos;
            }
        else
            pos += count;
        if (request != 2)
            ic[i + 1] = int(pos);
        acc.reset();
    }
    return 0;
}

} // namespace

int dcsrmv(const char *transa, int m, int k, double alpha, const char *matdescra, const double *val, const int *indx,
           const int *pntrb, const int *pntre, const double *x, double beta, double *y)
{
    const bool t = isTrans(transa);
    if ((!t && !isNoTrans(transa)) || !matdescra || (matdescra[0] != 'G' && matdescra[0] != 'g'))
        return -1;
    Csr a;
    a.rows = m;
    a.cols = k;
    a.val = val;
    a.ja = indx;
    a.rowBegin = pntrb;
    a.rowEnd = pntre;
    a.base = (matdescra[3] == 'C' || matdescra[3] == 'c') ? 0 : 1;
    if (!a.valid())
        return -1;
    // The transposed product swaps the lengths: y then has k elements and x has m.
    const int ny = t ? k : m;
    const int nx = t ? m : k;
    if ((ny > 0 && !y) || (nx > 0 && !x))
        return -1;
    // A zero beta overwrites y, so NaN or unset contents do not leak into the result. This must
    // precede the alpha exit and both products, which only add to y.
    for (int i = 0; i < ny; ++i)
        y[i] = beta == 0.0 ? 0.0 : beta * y[i];
    if (alpha == 0.0)
        return 0;
    if (!t) {
        for (int i = 0; i < m; ++i) {
            double sum = 0.0;
            for (int p = a.begin(i); p < a.end(i); ++p)
                sum += a.val[p] * x[a.col(p)];
            y[i] += alpha * sum;
        }
    } else {
        // Scatters each stored row into y, which gives the transposed product without building a
        // transpose.
        for (int i = 0; i < m; ++i) {
            const double xi = alpha * x[i];
            for (int p = a.begin(i); p < a.end(i); ++p)
                y[a.col(p)] += a.val[p] * xi;
        }
    }
    return 0;
}

int dcsrmultcsr(const char *trans, int request, int /*sort*/, int m, int n, int k, const double *a, const int *ja,
                const int *ia, const double *b, const int *jb, const int *ib, double *c, int *jc, int *ic, int nzmax)
{
    const bool t = isTrans(trans);
    if (!t && !isNoTrans(trans))
        return -1;
    const Csr A = csr(m, n, a, ja, ia);
    // B needs one row for each column of op(A), which is m when A is transposed.
    const Csr B = csr(t ? m : n, k, b, jb, ib);
    if (!A.valid() || !B.valid())
        return -1;
    // Declared outside the branch because L points into it until emitRows is done.
    OwnedCsr at;
    if (t)
        at = transposed(A);
    const Csr L = t ? at.view() : A;
    // Row i of the result is the sum of B's rows weighted by row i of L: entries 2 in column 0 and
    // 3 in column 4 give 2 * B[0] + 3 * B[4].
    return emitRows(L.rows, k, request, c, jc, ic, nzmax, [&](int i, RowAccumulator &acc) {
        for (int p = L.begin(i); p < L.end(i); ++p) {
            const int r = L.col(p);
            const double v = L.val[p];
            for (int q = B.begin(r); q < B.end(r); ++q)
                acc.add(B.col(q), v * B.val[q]);
        }
    });
}

int dcsradd(const char *trans, int request, int /*sort*/, int m, int n, const double *a, const int *ja, const int *ia,
            double beta, const double *b, const int *jb, const int *ib, double *c, int *jc, int *ic, int nzmax)
{
    const bool t = isTrans(trans);
    if (!t && !isNoTrans(trans))
        return -1;
    const Csr A = csr(m, n, a, ja, ia);
    // op(B) must be m x n, so a B to be transposed is stored as n x m.
    const Csr Bs = t ? csr(n, m, b, jb, ib) : csr(m, n, b, jb, ib);
    if (!A.valid() || !Bs.valid())
        return -1;
    OwnedCsr bt;
    if (t)
        bt = transposed(Bs);
    const Csr B = t ? bt.view() : Bs;
    // Entries of B enter the pattern even when beta is 0, so the counting pass and the filling
    // pass agree whatever beta is.
    return emitRows(m, n, request, c, jc, ic, nzmax, [&](int i, RowAccumulator &acc) {
        for (int p = A.begin(i); p < A.end(i); ++p)
            acc.add(A.col(p), A.val[p]);
        for (int p = B.begin(i); p < B.end(i); ++p)
            acc.add(B.col(p), beta * B.val[p]);
    });
}

int dcsrdia(const int *job, int m, double *acsr, int *ja, int *ia, const double *adia, int ndiag, const int *distance,
            int idiag)
{
    if (!job || job[0] != 1 || m < 0 || idiag < 0 || ndiag < m || !ia)
        return -1;
    if (idiag > 0 && (!adia || !distance))
        return -1;
    const int base = job[1] == 0 ? 0 : 1;
    // Diagonals by ascending offset give ascending columns in every row.
    std::vector<int> order(static_cast<std::size_t>(idiag));
    for (int d = 0; d < idiag; ++d)
        order[std::size_t(d)] = d;
    std::stable_sort(order.begin(), order.end(), [distance](int x, int y) { return distance[x] < distance[y]; });
    // After sorting, equal offsets are neighbours. They are refused because they would put the
    // same column twice into a row.
    for (int d = 1; d < idiag; ++d)
        if (distance[order[std::size_t(d)]] == distance[order[std::size_t(d - 1)]])
            return -1;
    long long pos = 0;
    for (int i = 0; i < m; ++i) {
        ia[i] = int(pos) + base;
        for (int d : order) {
            // With m = 4 and offset 1, rows 0 to 2 get columns 1 to 3, and row 3 would need column
            // 4, so it is skipped.
            const long long col = static_cast<long long>(i) + distance[d];
            if (col < 0 || col >= m)
                continue;
            if (!acsr || !ja)
                return -1;
            // Each diagonal fills ndiag consecutive values indexed by row, so offset -1 leaves its
            // slot 0 unread. Zeros on a diagonal are stored like other values.
            acsr[pos] = adia[i + static_cast<long long>(d) * ndiag];
            ja[pos] = int(col) + base;
            ++pos;
        }
    }
    ia[m] = int(pos) + base;
    return 0;
}

} // namespace zmkl
