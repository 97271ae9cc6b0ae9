#pragma once
// Cleaning by one fundamental matrix between the two image planes: a match
// agrees when its points lie strictly within 10 pixels of their epipolar
// lines in both pictures. Candidates come from the normalised eight-point
// method on random samples; draws are deterministic per call.
#include "VistamerKernel/verification/MatchPoints.h"
#include "ZMath/Matrix3.h"

#include <vector>

// Samples by detection quality: 1 -> 2000, 2 -> 4000, other -> 800.
int FundamentalIterations(int quality);

// Flags (1 = agrees) and counts the matches whose points of both pictures lie
// strictly within 10 pixels of the epipolar lines of F (x2^T F x1 = 0); X1
// and X2 are the 3 x n homogeneous points (x, y, 1). Distances that are not
// numbers do not agree.
int CountEpipolarAgreeing(const Matrix3 &F, const DenseMatrix &X1, const DenseMatrix &X2, std::vector<int> &flags);

// The 3 x n homogeneous points (x, y, 1) of the first n matches of each
// picture.
void HomogeneousPoints(const MatchPoints &matches, int n, DenseMatrix &X1, DenseMatrix &X2);

// Mode 4: samples of 18 distinct entries of the ascending-score order, drawn
// from the progressive pools (5 %, a quarter, all); a pool holding fewer than
// 18 entries is widened to 18, and fewer than 18 matches give an empty list.
// Always runs every sample. The kept positions in increasing order.
std::vector<int> ProgressiveFundamentalFilter(const MatchPoints &matches, int n, int quality);

// Samples of 12 entries (with replacement) from the highest-scored quarter of
// the matches, restricted to those whose neighbourhood within 15 pixels holds
// alike counts of that quarter in both pictures; the consensus runs over all
// matches and stops once the best count exceeds n / 10 (n >= 2000) or 200.
// Empty for n < 8 or when no entry passes the neighbourhood test.
std::vector<int> FundamentalMatrixFilter(const MatchPoints &matches, int n, int quality);
