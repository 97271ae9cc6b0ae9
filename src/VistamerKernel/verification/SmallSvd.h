#pragma once
// The singular value decomposition of a 3 x 3 matrix, M = L D RT, with L and
// RT orthogonal and D diagonal holding the singular values in decreasing
// order. Matrices are arrays of nine values row by row.

void SmallSvd3(const float m[9], float l[9], float d[3], float rt[9]);
void SmallSvd3(const double m[9], double l[9], double d[3], double rt[9]);

// Determinant of a row-major 3 x 3 matrix by cofactors along the first row.
template <typename T> inline T Determinant3(const T a[9])
{
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
}

// The rotation L diag(1, 1, s) RT, s chosen by the caller from det(L RT),
// row by row.
template <typename T> inline void ProperRotation(const T l[9], const T rt[9], T s, T out[9])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = l[3 * r + 0] * rt[c] + l[3 * r + 1] * rt[3 + c] + s * l[3 * r + 2] * rt[6 + c];
}

// L RT row by row.
template <typename T> inline void ProductLRt(const T l[9], const T rt[9], T out[9])
{
    ProperRotation(l, rt, T(1), out);
}
