#pragma once
// Small synthetic rasters for the feature tests.
#include "ZFeatures/detectors/FeaturePoint.h"
#include "ZImage/bitmap/ZImage.h"

#include <cmath>
#include <functional>
#include <vector>

namespace FeatureTest {

// A raster that owns its contiguous lines.
struct Raster
{
    std::vector<float> pixels;
    std::vector<float *> lines;
    RowImage image;

    Raster(int rows, int columns, float value = 0.0f) : pixels(size_t(rows) * size_t(columns), value)
    {
        lines.resize(size_t(rows));
        for (int i = 0; i < rows; ++i)
            lines[size_t(i)] = pixels.data() + size_t(i) * size_t(columns);
        image.height = rows;
        image.width = columns;
        image.rows = lines.data();
    }
    Raster(const Raster &other) : Raster(other.image.height, other.image.width) { pixels = other.pixels; }
    Raster &operator=(const Raster &) = delete;

    float &at(int r, int c) { return lines[size_t(r)][c]; }
    float at(int r, int c) const { return lines[size_t(r)][c]; }
    void fill(const std::function<float(int, int)> &f)
    {
        for (int r = 0; r < image.height; ++r)
            for (int c = 0; c < image.width; ++c)
                at(r, c) = f(r, c);
    }
};

// A bright Gaussian blob of `sigma` at (row, column) on a background of 50.
inline float blob(int r, int c, double row, double column, double sigma, double height = 150.0)
{
    const double dr = r - row, dc = c - column;
    return float(50.0 + height * std::exp(-(dr * dr + dc * dc) / (2.0 * sigma * sigma)));
}

// A deterministic texture of soft blobs of several sizes, the same for the same seed.
inline void texture(Raster &raster, unsigned seed, int count, int margin)
{
    unsigned state = seed;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    struct Spot
    {
        double r, c, s, h;
    };
    std::vector<Spot> spots;
    const int rows = raster.image.height, columns = raster.image.width;
    for (int i = 0; i < count; ++i)
        spots.push_back({margin + next() * (rows - 2 * margin), margin + next() * (columns - 2 * margin),
                         2.0 + 5.0 * next(), (next() - 0.3) * 160.0});
    raster.fill([&](int r, int c) {
        double v = 90.0;
        for (const Spot &s : spots) {
            const double dr = r - s.r, dc = c - s.c;
            v += s.h * std::exp(-(dr * dr + dc * dc) / (2.0 * s.s * s.s));
        }
        return float(v < 0 ? 0 : v > 255 ? 255 : v);
    });
}

// The records of a keypoint list in list order.
inline std::vector<const FeaturePoint *> listOf(const FeaturePoint *head)
{
    std::vector<const FeaturePoint *> points;
    for (; head; head = head->next)
        points.push_back(head);
    return points;
}

} // namespace FeatureTest
