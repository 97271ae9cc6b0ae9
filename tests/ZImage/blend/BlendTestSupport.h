#pragma once
// Small patch fixtures for the blender tests: uniform RGBA patches with an
// optional uniform mask, owned by a list that releases them.
#include "ZImage/blend/RenderPatch.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZPoolMemManager.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace BlendTest {

inline void ensurePool()
{
    if (ZPoolMemManager::instance()->totalBytes() == 0)
        ZPoolMemManager::instance()->configure(64, 8, 1);
}

template <class T> using Pixel = std::array<T, 4>;
using P8 = Pixel<uint8_t>;
using P16 = Pixel<uint16_t>;
using PF = Pixel<float>;

template <class T> inline void setPixel(ZImageCached &image, int x, int y, const Pixel<T> &v)
{
    ZImageCachedLineLock l(image, y, ZImageCachedLineLock::Write);
    std::copy(v.begin(), v.end(), l.as<T>() + 4 * x);
}

template <class T> inline Pixel<T> pixel(const ZImageCached &image, int x, int y)
{
    ZImageCachedLineLock l(image, y);
    Pixel<T> v{};
    std::copy(l.as<const T>() + 4 * x, l.as<const T>() + 4 * x + 4, v.begin());
    return v;
}

template <class T> inline void fill(ZImageCached &image, const Pixel<T> &v)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            setPixel<T>(image, x, y, v);
}

inline void setMask(ZImageCached &mask, int x, int y, uint8_t v)
{
    ZImageCachedLineLock l(mask, y, ZImageCachedLineLock::Write);
    l.data()[x] = v;
}
inline uint8_t maskAt(const ZImageCached &mask, int x, int y)
{
    ZImageCachedLineLock l(mask, y);
    return l.data()[x];
}

template <class T> constexpr int depthOf() { return sizeof(T) == 1 ? 8 : sizeof(T) == 2 ? 16 : 32; }

// Owns the records and their images.
struct PatchSet
{
    ~PatchSet()
    {
        for (RenderPatch *p : list) {
            p->Release();
            delete p;
        }
    }
    // A w x h patch at (x, y) of one colour; mask < 0: no mask.
    template <class T> RenderPatch *add(int x, int y, int w, int h, const Pixel<T> &colour, int mask = -1)
    {
        auto *p = new RenderPatch;
        p->number = uint16_t(list.size() + 1);
        p->x = x;
        p->y = y;
        p->image = new ZImageCached(w, h, ZImage::RGBA, depthOf<T>());
        fill<T>(*p->image, colour);
        if (mask >= 0) {
            p->mask = new ZImageCached(w, h, ZImage::Grey, 8);
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    setMask(*p->mask, i, j, uint8_t(mask));
        }
        list.append(p);
        return p;
    }
    QVector<RenderPatch *> list;
};

// An 8-bit opaque patch of w x h from `photo` at (sx, sy): each colour
// component is offset + gain x the photograph's.
inline RenderPatch *addPhotoPatch(PatchSet &set, const QImage &photo, int sx, int sy, int x, int y, int w, int h,
                                  float gain = 1.0f, float offset = 0.0f)
{
    RenderPatch *p = set.add<uint8_t>(x, y, w, h, P8{0, 0, 0, 255});
    auto level = [gain, offset](int v) { return uint8_t(std::min(255.0f, offset + gain * float(v))); };
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const QRgb c = photo.pixel(sx + i, sy + j);
            setPixel<uint8_t>(*p->image, i, j, {level(qRed(c)), level(qGreen(c)), level(qBlue(c)), 255});
        }
    return p;
}

} // namespace BlendTest
