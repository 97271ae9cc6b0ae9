#pragma once
// Thinning of a pair's kept matches to a spatially even set of about a target
// size: near-duplicate points of the first picture go first, then a grid over
// the remaining points takes from each cell in proportion to its crowding,
// best score first. The best score is the lowest one: the matcher stores the
// distance ratio of each match, and the sampling filters prefer the same end.
#include "VistamerKernel/verification/MatchPoints.h"

#include <vector>

// The grid laid over a W x H box for `target` cells: cols grows from 1 until
// cols x trunc(H cols / W) reaches the target (a single cell for a target of
// 1 or less).
struct SubsampleGrid
{
    int cols = 1;
    int rows = 1;
};
SubsampleGrid SubsampleGridFor(float width, float height, int target);

// Replaces `list` (match positions, caller's order) by the thinned list:
// matches grouped by cell in cell order, each cell's best first. Only the
// first picture's points and the scores are read.
void GridSubsampleMatches(const MatchPoints &matches, std::vector<int> &list, int target);
