/*
 * Closes small gaps in 8-bit images and numbers their connected regions. The closing chains two
 * runs of one extremum routine, maximum then minimum, through a tightly packed intermediate image.
 * The labelling is a separate in-place flood fill that uses an explicit stack and a flag image.
 * Both entry points return early on empty sizes, before any dimension is converted to an unsigned
 * buffer size.
 */
#include "zipp/ZippMorphology.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zipp {

namespace {

// 3 x 3 extremum (max for dilation, min for erosion) with replicated edges,
// as a row pass into a scratch image and a column pass into dst.
template <class Pick>
void extremum3x3(const uint8_t *src, ptrdiff_t srcStride, uint8_t *dst, ptrdiff_t dstStride, int width, int height,
                 Pick pick)
{
    std::vector<uint8_t> rows(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t *s = src + y * srcStride;
        uint8_t *r = rows.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const uint8_t l = s[x > 0 ? x - 1 : 0];
            const uint8_t c = s[x];
            const uint8_t q = s[x + 1 < width ? x + 1 : width - 1];
            r[x] = pick(pick(l, c), q);
        }
    }
    // The extremum of three row extrema equals that of the whole 3 x 3 square, so each pixel takes
    // four picks instead of eight. The row pass must be complete first, because this pass reads
    // the row below.
    for (int y = 0; y < height; ++y) {
        const uint8_t *a = rows.data() + size_t(y > 0 ? y - 1 : 0) * size_t(width);
        const uint8_t *b = rows.data() + size_t(y) * size_t(width);
        const uint8_t *c = rows.data() + size_t(y + 1 < height ? y + 1 : height - 1) * size_t(width);
        uint8_t *d = dst + y * dstStride;
        for (int x = 0; x < width; ++x)
            d[x] = pick(pick(a[x], b[x]), c[x]);
    }
}

const auto maxOf = [](uint8_t a, uint8_t b) { return std::max(a, b); };
const auto minOf = [](uint8_t a, uint8_t b) { return std::min(a, b); };

} // namespace

void close3x3(const uint8_t *src, ptrdiff_t srcStride, uint8_t *dst, ptrdiff_t dstStride, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    std::vector<uint8_t> dilated(size_t(width) * size_t(height));
    // The intermediate image has no row padding, so its stride is the width.
    extremum3x3(src, srcStride, dilated.data(), width, width, height, maxOf);
    extremum3x3(dilated.data(), width, dst, dstStride, width, height, minOf);
}

int labelComponents8(uint8_t *image, ptrdiff_t stride, int width, int height, int maxLabel)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Keeps labels within a byte and above zero: 300 becomes 255 and 0 becomes 1. A label of 0
    // would turn a component into background.
    maxLabel = std::min(255, std::max(1, maxLabel));
    // Visited marks: the input is 0 or not, labels are written afterwards, so
    // a separate flag image tells labelled pixels from unvisited ones.
    std::vector<uint8_t> seen(size_t(width) * size_t(height), 0);
    std::vector<std::pair<int, int>> stack;
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (image[y * stride + x] == 0 || seen[size_t(y) * size_t(width) + size_t(x)])
                continue;
            ++count;
            // Only the label saturates, while count keeps rising: with maxLabel 2, a third
            // component is written as 2 and 3 is returned.
            const uint8_t label = uint8_t(std::min(count, maxLabel));
            stack.assign(1, {x, y});
            seen[size_t(y) * size_t(width) + size_t(x)] = 1;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                // Overwriting is harmless to later tests, since labels are non-zero and the flags
                // tell visited pixels apart.
                image[py * stride + px] = label;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                            continue;
                        uint8_t &mark = seen[size_t(ny) * size_t(width) + size_t(nx)];
                        if (mark || image[ny * stride + nx] == 0)
                            continue;
                        // Marking on push rather than on pop keeps a pixel from being stacked
                        // twice by different neighbours, so the stack never exceeds the pixel
                        // count.
                        mark = 1;
                        stack.push_back({nx, ny});
                    }
            }
        }
    return count;
}

} // namespace zipp
