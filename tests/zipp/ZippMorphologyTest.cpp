// Closing and 8-connected labelling of 8-bit masks.
#include "zipp/ZippMorphology.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A mask from rows of '.' (0) and '#' (1); labels print as digits.
std::vector<uint8_t> maskOf(const std::vector<std::string> &rows)
{
    std::vector<uint8_t> m;
    for (const std::string &r : rows)
        for (char c : r)
            m.push_back(c == '.' ? 0 : c == '#' ? 1 : uint8_t(c - '0'));
    return m;
}

std::vector<std::string> rowsOf(const std::vector<uint8_t> &m, int width)
{
    std::vector<std::string> rows;
    for (size_t i = 0; i < m.size(); i += size_t(width)) {
        std::string r;
        for (int x = 0; x < width; ++x)
            r += m[i + size_t(x)] == 0 ? '.' : char('0' + m[i + size_t(x)]);
        rows.push_back(r);
    }
    return rows;
}

TEST(ZippMorphology, ClosingFillsOneSampleGapsAndKeepsEdges)
{
    struct Case
    {
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        // Gaps of one and two samples are bridged; a gap of three stays open.
        {{"##.##..##...##", "##.##..##...##"}, {"111111111...11", "111111111...11"}},
        // A hole is filled; the replicated border keeps edge pixels.
        {{"###", "#.#", "###"}, {"111", "111", "111"}},
        // Lone pixels survive; beside the bottom edge the repeated row makes
        // the closing reach the edge.
        {{"#....", ".....", "..#..", "....."}, {"1....", ".....", "..1..", "..1.."}},
        // A diagonal line thickens only where the square fits the dilation.
        {{"#...", ".#..", "..#.", "...#"}, {"11..", "11..", "..11", "..11"}},
    };
    for (const Case &c : cases) {
        const int w = int(c.in[0].size()), h = int(c.in.size());
        const std::vector<uint8_t> in = maskOf(c.in);
        // Destination stride w + 1: the filler byte of each row is not written.
        std::vector<uint8_t> padded(size_t((w + 1) * h), 9);
        zipp::close3x3(in.data(), w, padded.data(), w + 1, w, h);
        std::vector<uint8_t> packed;
        for (int y = 0; y < h; ++y) {
            packed.insert(packed.end(), padded.begin() + y * (w + 1), padded.begin() + y * (w + 1) + w);
            EXPECT_EQ(padded[size_t(y * (w + 1) + w)], 9);
        }
        EXPECT_EQ(rowsOf(packed, w), c.out);
    }
}

TEST(ZippMorphology, LabelsInRasterOrderWithEightNeighbours)
{
    struct Case
    {
        std::vector<std::string> in, out;
        int count, maxLabel;
    };
    const Case cases[] = {
        // The component met first in the scan is 1, even when it reaches
        // further down than a later one.
        {{"..#..#", ".#...#", "#....#", "#.#..."}, {"..1..2", ".1...2", "1....2", "1.3..."}, 3, 20},
        // Diagonal contact joins; a U shape met twice on its first row is one.
        {{"#.#.#", ".#..#", "....#", "##..."}, {"1.1.2", ".1..2", "....2", "33..."}, 3, 20},
        {{"#.#", "#.#", "###"}, {"1.1", "1.1", "111"}, 1, 20},
        {{"...", "..."}, {"...", "..."}, 0, 20},
        // Beyond maxLabel every component carries maxLabel.
        {{"#.#.#.#"}, {"1.2.2.2"}, 4, 2},
    };
    for (const Case &c : cases) {
        const int w = int(c.in[0].size());
        std::vector<uint8_t> m = maskOf(c.in);
        EXPECT_EQ(zipp::labelComponents8(m.data(), w, w, int(c.in.size()), c.maxLabel), c.count);
        EXPECT_EQ(rowsOf(m, w), c.out);
    }
}

} // namespace
