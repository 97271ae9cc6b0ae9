// The line form of the combine operators against the per-pixel operators:
// every 8-bit pixel component with a dense set of values (all rounding
// boundaries, out-of-range and special values), sampled 16-bit and float.
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/cached/ZImageCombineLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Values around every integer and half-integer of [-2, maxv + 2], with a few
// beyond and the special ones.
std::vector<float> boundaryValues(float maxv)
{
    std::vector<float> v;
    for (float k = -2.f; k <= maxv + 2.f; k += 0.5f) {
        v.push_back(k);
        v.push_back(std::nextafter(k, -1e9f));
        v.push_back(std::nextafter(k, 1e9f));
        v.push_back(k + 0.25f);
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (float s : {-0.f, 0.001f, 0.0009999f, -1e6f, 1e6f, maxv * 3, inf, -inf, std::nanf("")})
        v.push_back(s);
    return v;
}

bool sameComponent(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b)); }
template <class T> bool sameComponent(T a, T b) { return a == b; }

// Combines pixels (one per value) with every operator, line form against
// per-pixel form; reports the first difference.
template <class T> void expectSameAsPixelOps(const std::vector<T> &pixels, const std::vector<float> &values)
{
    ASSERT_EQ(pixels.size(), values.size());
    const int count = int(pixels.size() / 4);
    const bool wide = ZImageCombineLine::wideForms();
    for (int form = 0; form < 2 * 3; ++form) {
        // Both the SSE2 and the AVX2 forms (where the processor has them).
        const int op = form % 3;
        ZImageCombineLine::setWideForms(form >= 3);
        std::vector<T> line = pixels, each = pixels;
        // An odd count, so that the last pixel takes the single-pixel path.
        ZImageCombineLine::combine(op, line.data(), values.data(), count - 1);
        ZImageCombineLine::combine(op, line.data() + 4 * (count - 1), values.data() + 4 * (count - 1), 1);
        ZImageCombineLine::setWideForms(wide);
        const auto f = ZImageCached::pixelOp<T>(op);
        for (int i = 0; i < count; ++i)
            f(each.data() + 4 * i, values.data() + 4 * i);
        for (size_t e = 0; e < line.size(); ++e) {
            if (!sameComponent(line[e], each[e])) {
                const size_t p = e - e % 4;
                ADD_FAILURE() << "op " << op << (form >= 3 ? " wide" : "") << " pixel (" << +pixels[p] << ", "
                              << +pixels[p + 1] << ", " << +pixels[p + 2] << ", " << +pixels[p + 3] << ") value ("
                              << values[p] << ", " << values[p + 1] << ", " << values[p + 2] << ", " << values[p + 3]
                              << "): line " << +line[e] << ", per pixel " << +each[e] << " in component " << e % 4;
                return;
            }
        }
    }
}

} // namespace

TEST(ZImageCombineLine, EveryEightBitComponentWithEveryBoundaryValue)
{
    const std::vector<float> values = boundaryValues(255.f);
    const float alphas[] = {0.f, 1.f, 255.f, 0.5f, std::nanf("")};
    std::vector<uint8_t> pixels;
    std::vector<float> vals;
    for (int d = 0; d < 256; ++d) {
        pixels.clear();
        vals.clear();
        for (size_t k = 0; k < values.size(); ++k) {
            const float v = values[k];
            // Pixel alpha 0 and value alpha 0 appear in turn with non-zero ones.
            const uint8_t pa = k % 7 == 0 ? 0 : uint8_t(d | 1);
            pixels.insert(pixels.end(), {uint8_t(d), uint8_t(255 - d), uint8_t(d ^ 0x55), pa});
            vals.insert(vals.end(), {v, values[values.size() - 1 - k], v + 127.f, alphas[k % 5]});
        }
        expectSameAsPixelOps(pixels, vals);
        if (HasFailure())
            return;
    }
}

TEST(ZImageCombineLine, SampledSixteenBitAndFloat)
{
    std::mt19937 rng(17);
    {
        const std::vector<float> values = boundaryValues(65535.f);
        std::vector<uint16_t> pixels;
        std::vector<float> vals;
        std::uniform_int_distribution<int> comp(0, 65535);
        for (size_t k = 0; k < values.size(); ++k) {
            const uint16_t d = uint16_t(comp(rng));
            pixels.insert(pixels.end(), {d, uint16_t(k), uint16_t(comp(rng)), uint16_t(k % 9 == 0 ? 0 : d | 1)});
            vals.insert(vals.end(),
                        {values[k], values[k] + 32767.f, float(comp(rng)) + 0.5f,
                         k % 11 == 0 ? 0.f : values[(k * 7) % values.size()]});
        }
        expectSameAsPixelOps(pixels, vals);
    }
    {
        const std::vector<float> special = boundaryValues(2.f);
        std::uniform_real_distribution<float> comp(-20.f, 20.f);
        std::vector<float> pixels, vals;
        for (int k = 0; k < 200000; ++k) {
            const float a = k % 5 == 0 ? special[size_t(k) % special.size()] : comp(rng);
            pixels.insert(pixels.end(), {comp(rng), comp(rng), a, special[size_t(k * 3) % special.size()]});
            vals.insert(vals.end(),
                        {comp(rng), special[size_t(k) % special.size()], comp(rng),
                         k % 3 == 0 ? comp(rng) : special[size_t(k * 5) % special.size()]});
        }
        expectSameAsPixelOps(pixels, vals);
    }
}

TEST(ZImageCombineLine, UnknownOperatorLeavesPixels)
{
    std::vector<uint8_t> pixels = {1, 2, 3, 4};
    const float value[4] = {9, 9, 9, 9};
    ZImageCombineLine::combine(3, pixels.data(), value, 1);
    ZImageCombineLine::combine(-1, pixels.data(), value, 1);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
}
