#pragma once
// Small cached images filled pixel by pixel for the pyramid, guided
// upsampling, convolution and whole-image operation tests (read them back
// with the cache tests' pixel() and bytesOf()).
#include "ZImage/cached/ZImageCached.h"

#include <cstring>
#include <functional>
#include <vector>

namespace VoxTest {

// Fills every pixel of `image` through f(x, y, components).
template <class T>
void fillPixels(ZImageCached &image, const std::function<void(int, int, T *)> &f)
{
    const int ch = image.channels();
    for (int y = 0; y < image.height(); ++y) {
        ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
        T *p = line.as<T>();
        for (int x = 0; x < image.width(); ++x)
            f(x, y, p + x * ch);
    }
}

// Every pixel set to the same components.
template <class T>
void fillConstant(ZImageCached &image, const std::vector<T> &value)
{
    fillPixels<T>(image, [&](int, int, T *p) { std::memcpy(p, value.data(), sizeof(T) * value.size()); });
}

} // namespace VoxTest
