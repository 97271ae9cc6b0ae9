#pragma once
// Small cached images filled pixel by pixel for the pyramid, guided
// upsampling, convolution and whole-image operation tests (read them back
// with the cache tests' pixel() and bytesOf()).
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZException.h"

#include <gtest/gtest.h>

#include "ZImageCachedTestSupport.h"

#include <cstring>
#include <functional>
#include <vector>

namespace VoxTest {

// Fills every pixel of `image` through f(x, y, components).
template <class T> void fillPixels(ZImageCached &image, const std::function<void(int, int, T *)> &f)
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
template <class T> void fillConstant(ZImageCached &image, const std::vector<T> &value)
{
    fillPixels<T>(image, [&](int, int, T *p) { std::memcpy(p, value.data(), sizeof(T) * value.size()); });
}

// A test with a roomy block pool of its own.
class PooledTest : public ::testing::Test
{
    CachePool m_pool{64, 1};
};

// "message location" of the ZException that f throws, or an empty text.
inline QString failureText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ZException &e) {
        return e.message() + QLatin1Char(' ') + e.location();
    }
    return QString();
}

// The text failureText gives for a check of this module.
inline QString checkText(const char *message, int number)
{
    return QStringLiteral("%1 File: \"ZImage\" Line: %2").arg(QLatin1String(message)).arg(number);
}

// The same for a check of the cached images' copies, conversions and blends.
inline QString copyCheckText(const char *message, int number)
{
    return QStringLiteral("%1 File: \"ZImageCached_Copy\" Line: %2").arg(QLatin1String(message)).arg(number);
}

} // namespace VoxTest
