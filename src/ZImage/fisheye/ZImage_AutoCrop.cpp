// Automatic crop rectangle inside the covered (alpha not 0) part of an RGBA
// float picture: coverage edges measured once per row and column, then 70
// rectangle shapes bounded by corner diagonals of 10 to 79 degrees.
#include "ZImage/bitmap/ZImage.h"

#include "ZTools/ZException.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

// Without a bitmap the four outputs stay as they were; when no shape has a positive area they all
// become 0. Otherwise they hold the largest rectangle found among the 70 shapes.
void ZImage::AutoCropRect(float &xMin, float &xMax, float &yMin, float &yMax) const
{
    if (!bitmap)
        return;
    if (BitsPerComponent() != 32)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 84));
    if (ComponentsPerPixel() != 4)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 85));
    const int W = Width(), H = Height(), hw = W / 2, hh = H / 2;
    // Written as "not equal to 0", so a NaN alpha counts as covered.
    auto covered = [&](int x, int y) { return !(reinterpret_cast<const float *>(PixelAddress(x, y))[3] == 0.0f); };
    std::vector<int> left, right, top, bottom;
    try {
        // A half row or half column without coverage keeps its start value at the middle, where
        // the left edge (hw) lies past the right one (hw - 1).
        left.assign(H, hw);
        right.assign(H, hw - 1);
        top.assign(W, hh);
        bottom.assign(W, hh - 1);
    } catch (const std::bad_alloc &) {
        throw ZException(QStringLiteral("Not enough memory"), ZLOC("ZImage", 86));
    }
    // Each half is scanned from the outside towards the middle and stops at the first covered
    // pixel, so gaps further in do not count.
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < hw; ++x)
            if (covered(x, y)) {
                left[y] = x;
                break;
            }
        for (int x = W - 1; x >= hw; --x)
            if (covered(x, y)) {
                right[y] = x;
                break;
            }
    }
    for (int x = 0; x < W; ++x) {
        for (int y = 0; y < hh; ++y)
            if (covered(x, y)) {
                top[x] = y;
                break;
            }
        for (int y = H - 1; y >= hh; --y)
            if (covered(x, y)) {
                bottom[x] = y;
                break;
            }
    }
    float best[4] = {0, 0, 0, 0};
    float bestArea = 0.0f;
    for (int k = 0; k < 70; ++k) {
        const float theta = float((k + 10) * M_PI / 180.0);
        // The slope runs from about 0.18 at 10 degrees to 5.14 at 79, so both Y * d and e / Y stay
        // finite.
        const float Y = std::sin(theta) / std::cos(theta);
        float x0 = 0.0f, x1 = float(W - 1), y0 = 0.0f, y1 = float(H - 1);
        for (int y = 0; y < H; ++y) {
            // d is the row's distance to the nearer of the top and bottom sides. A row can push
            // the left side in no further than the corner diagonal reaches at that distance. At 45
            // degrees (Y about 1) with left[y] = 60, row 10 demands only about 10, while row 100
            // demands the full 60.
            const float d = float(y < hh ? y : H - 1 - y);
            x0 = std::max(x0, std::min(float(left[y]), Y * d));
            x1 = std::min(x1, std::max(float(right[y]), float(W) - Y * d));
        }
        for (int x = 0; x < W; ++x) {
            // The same for columns with the inverse slope, so both passes use one diagonal.
            const float e = float(x < hw ? x : W - 1 - x);
            y0 = std::max(y0, std::min(float(top[x]), e / Y));
            y1 = std::min(y1, std::max(float(bottom[x]), float(H) - e / Y));
        }
        // Two inverted extents would multiply to a positive area: such a shape is empty.
        const float area = (x1 > x0 && y1 > y0) ? (x1 - x0) * (y1 - y0) : 0.0f;
        // Strictly greater: of equal areas the one with the smallest angle stays.
        if (area > bestArea) {
            bestArea = area;
            best[0] = x0;
            best[1] = x1;
            best[2] = y0;
            best[3] = y1;
        }
    }
    xMin = best[0];
    xMax = best[1];
    yMin = best[2];
    yMax = best[3];
}
