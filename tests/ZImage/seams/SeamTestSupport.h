#pragma once
// Patch fixtures for the seam finder tests, on top of the blender fixtures:
// per-pixel colours, a seam-weight image, and a signal counter.
#include "../blend/BlendTestSupport.h"
#include "ZImage/blend/ZICRenderAlgorithm.h"

#include <QObject>

namespace SeamTest {

using namespace BlendTest;

inline void setWeight(ZImageCached &weights, int x, int y, uint16_t v)
{
    ZImageCachedLineLock l(weights, y, ZImageCachedLineLock::Write);
    l.as<uint16_t>()[x] = v;
}

// Counts the progress steps an algorithm emits.
struct StepCounter
{
    explicit StepCounter(ZICRenderAlgorithm &algorithm)
    {
        QObject::connect(&algorithm, &ZICRenderAlgorithm::progressStep, [this] { ++count; });
    }
    int count = 0;
};

// Mask bytes of one row.
inline std::vector<int> maskRow(const ZImageCached &mask, int y)
{
    std::vector<int> row;
    for (int x = 0; x < mask.width(); ++x)
        row.push_back(maskAt(mask, x, y));
    return row;
}

} // namespace SeamTest
