#pragma once
// A second similarity filter with stop counts by quality: candidates from two
// matches at a time drawn progressively from the ascending-score order, a
// match agreeing when both its forward and its backward transfer land within
// t pixels (15 for fisheye lenses, 10 otherwise). No cleaning mode uses it.
#include "VistamerKernel/verification/MatchPoints.h"

#include <vector>

// Flags (1 = agrees) the n matches that S (3 x 3: [[c, s, tx], [-s, c, ty],
// [0, 0, 1]] on (row, column) coordinates) carries within t pixels both
// forward and, through its inverse, backward; returns their number.
int CountSimilarityInliers(const MatchPoints &matches, int n, DenseMatrix S, float t, std::vector<int> &flags);

// The kept positions in increasing order; `model` (3 x 3) receives the best
// candidate, or zeros when none gathered a match. Empty for n < 2.
std::vector<int> ProgressiveSimilarityFilter(const MatchPoints &matches, int n, DenseMatrix &model, int quality,
                                             int lensType);
