#pragma once
// The module's own singular value decomposition (Golub-Reinsch: Householder
// bidiagonalisation, accumulation of both transformations, implicit-shift QR
// sweeps, at most 30 per singular value) on 1-based arrays addressed through
// vectors of row pointers, so rows need not be contiguous.
//
// SvdDecompose(a, m, n, w, v): a[1..m][1..n] holds A on entry and U (m x n,
// orthonormal columns) on return, w[1..n] the singular values (not sorted),
// v[1..n][1..n] V itself, with A = U * diag(w) * V^T. Needs m >= n >= 0; for
// m < n nothing is read or written outside the arrays: w and v come back as
// not-a-number and a is left unchanged. No convergence within the sweep
// limit is silent (the last sweep's values stay).
//
// Single precision keeps every stored value in float; square roots and the
// expressions with the constants 1 and 2 are taken in double and rounded.
//
// The 1-based allocators end the process (exit status 1, three lines on the
// standard error stream naming the allocator) when the heap has no room; they
// take nh - nl + 1 as an unsigned 32-bit count, so callers pass nh >= nl - 1.

namespace ZSvd {

void SvdDecompose(float **a, int m, int n, float *w, float **v);
void SvdDecompose(double **a, int m, int n, double *w, double **v);

// Vectors v[nl..nh] (nh >= nl - 1; nh = nl - 1 is an empty vector).
float *vector(int nl, int nh);
double *dvector(int nl, int nh);
// Free the block that begins at v + nl; nh is not used.
void release_vector(float *v, int nl, int nh);
void release_dvector(double *v, int nl, int nh);

// A view whose rows newrl ... newrl + (oldrh - oldrl) are the rows oldrl ...
// oldrh of a, shifted so that column newcl addresses the old column oldcl.
// Only the row-pointer vector is new; oldch is not used.
float **submatrix(float **a, int oldrl, int oldrh, int oldcl, int oldch, int newrl, int newcl);
// A view [nrl..nrh][ncl..nch] over a contiguous row-after-row block.
float **convert_matrix(float *a, int nrl, int nrh, int ncl, int nch);
// Frees the row-pointer vector of a view from submatrix or convert_matrix
// whose first row index is nrl; the elements are not touched.
void release_matrix_view(float **view, int nrl);

} // namespace ZSvd
