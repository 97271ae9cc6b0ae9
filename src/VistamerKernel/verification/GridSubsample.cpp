/*
 * Thins a list of matches in stages that each work on what the one before left: positions outside
 * the record go first, then points close to one already kept, then a grid assigns each cell a
 * quota. If the second stage already meets the target, the list is returned in its own order and
 * no grid is laid. Random draws decide only about sparsely filled cells.
 */
#include "VistamerKernel/verification/GridSubsample.h"
#include "VistamerKernel/verification/MatchSampling.h"

#include <algorithm>
#include <cmath>

// A 200 x 100 box with target 10 tries 1 x 0, 2 x 1, 3 x 1 and 4 x 2, then stops at 5 x 2. Since
// the product must reach a target above 1, rows is at least 1 on return.
SubsampleGrid SubsampleGridFor(float width, float height, int target)
{
    SubsampleGrid grid;
    if (target > 1) {
        // Each step adds a column; the rows follow the box's aspect.
        do {
            ++grid.cols;
            grid.rows = static_cast<int>(height * static_cast<float>(grid.cols) / width);
        } while (static_cast<long long>(grid.cols) * grid.rows < target);
    }
    return grid;
}

void GridSubsampleMatches(const MatchPoints &matches, std::vector<int> &list, int target)
{
    if (list.empty())
        return;
    // Positions the record does not hold are dropped.
    const int held = matches.Usable(matches.Count());
    list.erase(std::remove_if(list.begin(), list.end(), [held](int i) { return i < 0 || i >= held; }), list.end());
    struct Point
    {
        int match;
        float x, y;
    };
    std::vector<Point> distinct;
    distinct.reserve(list.size());
    for (const int b : list) {
        const float xb = static_cast<float>(matches.X1(b)), yb = static_cast<float>(matches.Y1(b));
        // Closeness is |dx| + |dy|, so an offset of (2, 1.5) repeats and (3, 2) does not. The
        // earlier entry survives, which makes the caller's order matter.
        const bool repeats = std::any_of(distinct.begin(), distinct.end(), [&](const Point &k) {
            return std::fabs(k.x - xb) + std::fabs(k.y - yb) < 4.0f;
        });
        if (!repeats)
            distinct.push_back({b, xb, yb});
    }
    const int m = static_cast<int>(distinct.size());
    if (m <= target) {
        list.clear();
        for (const Point &p : distinct)
            list.push_back(p.match);
        return;
    }
    float minX = distinct[0].x, maxX = minX, minY = distinct[0].y, maxY = minY;
    for (const Point &p : distinct) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The added 1 keeps the box, and so the cell sizes used as divisors, above zero when all
    // points share a coordinate.
    const float W = maxX - minX + 1.0f, H = maxY - minY + 1.0f;
    const SubsampleGrid grid = SubsampleGridFor(W, H, target);
    const float cw = W / static_cast<float>(grid.cols), ch = H / static_cast<float>(grid.rows);
    const float g = std::sqrt(cw * cw + ch * ch);

    struct Entry
    {
        int match;
        float score;
    };
    std::vector<std::vector<Entry>> cells(static_cast<size_t>(grid.cols) * grid.rows);
    for (const Point &p : distinct) {
        // The minimum catches a quotient that rounds up to the far edge of the grid.
        const int row = std::min(grid.rows - 1, static_cast<int>(std::floor((p.y - minY) / ch)));
        const int col = std::min(grid.cols - 1, static_cast<int>(std::floor((p.x - minX) / cw)));
        cells[static_cast<size_t>(row) * grid.cols + col].push_back(
            {p.match, static_cast<float>(matches.Score(p.match))});
    }
    SampleDraws draws(0);
    std::vector<int> result;
    result.reserve(m);
    for (std::vector<Entry> &cell : cells) {
        const int v = static_cast<int>(cell.size());
        if (v == 0)
            continue;
        // Best first; equal scores keep their list order.
        std::stable_sort(cell.begin(), cell.end(), [](const Entry &a, const Entry &b) { return a.score < b.score; });
        // This is the crowding of the cell relative to the average: 12 of 50 points in one of 10
        // cells give 2.4, so two matches are taken.
        const float w = static_cast<float>(grid.cols) * static_cast<float>(v) * static_cast<float>(grid.rows)
            / static_cast<float>(m);
        if (w > 1.0f) {
            int k = static_cast<int>(w + 0.5f);
            // The cell diagonal caps the quota, so a small cell cannot supply many matches: a
            // diagonal of 100 allows 20.
            if (static_cast<float>(k) > g / 5.0f)
                k = static_cast<int>(g / 5.0f);
            for (int t = 0; t < k && t < v; ++t)
                result.push_back(cell[t].match);
        } else {
            // A cell at or below average keeps its best match with probability w: 0.4 passes for r
            // from 0 to 39, and w = 1 passes for each r up to 99.
            const int r = draws.Next() % 100;
            if (100.0f * w > static_cast<float>(r))
                result.push_back(cell[0].match);
        }
    }
    list.swap(result);
}
