#pragma once
// Cleaning by a two-dimensional similarity (rotation, uniform scale and
// translation) between the two image planes, fitted to random pairs of
// matches. A match agrees with a candidate when both its forward and its
// backward transfer land within 10 pixels.
#include "VistamerKernel/verification/MatchPoints.h"

#include <vector>

// Iterations by detection quality: 1 -> 2000, 2 -> 4000, other -> 800.
int SimilarityIterations(int quality);
// The search ends once a candidate has more agreeing matches than this:
// n / 10 from 2000 matches on, else 200.
int SimilarityStopCount(int n);

// The positions 0 .. n-1 of the matches that agree with the best candidate,
// in increasing order; empty when none agrees or n < 2 (no pair to draw).
// The best candidate is then refitted to its agreeing matches while that
// gains matches, since the early stop takes the first good-enough candidate.
std::vector<int> SimilarityFilter(const MatchPoints &matches, int n, int quality);
