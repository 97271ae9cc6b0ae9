#include "ZImage/blend/ZICRenderMultiband.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/blend/BlendPixels.h"
#include "ZImage/blend/FloatWriteBack.h"
#include "ZImage/blend/ZICRenderAlgorithms.h"
#include "ZImage/blend/ZICRenderLinear.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace ZICBlendPixels;

namespace {

constexpr int kSet = 0, kAdd = 1, kSubtract = 2;

// Records and images that run() owns until they are deleted or handed on.
struct Owned
{
    QVector<ZImageCached *> images;
    QVector<RenderPatch *> records;
    ~Owned() { clear(); }
    void clear()
    {
        for (RenderPatch *r : records) {
            delete r->image;
            delete r->mask;
            delete r;
        }
        records.clear();
        qDeleteAll(images);
        images.clear();
    }
    void dropImage(ZImageCached *image)
    {
        images.removeOne(image);
        delete image;
    }
};

void deleteRecords(QVector<RenderPatch *> &records)
{
    for (RenderPatch *r : records) {
        delete r->image;
        delete r->mask;
        delete r;
    }
    records.clear();
}

// A record of the patch's band (its current image and mask, at its current
// position); the patch goes on with the reduced image and mask at (x, y).
RenderPatch *handOver(RenderPatch *p, std::unique_ptr<ZImageCached> reduced, std::unique_ptr<ZImageCached> reducedMask,
                      int x, int y)
{
    auto *record = new RenderPatch;
    record->x = p->x;
    record->y = p->y;
    record->image = p->image;
    record->mask = p->mask;
    p->image = reduced.release();
    p->mask = reducedMask.release();
    p->x = x;
    p->y = y;
    return record;
}

// One parallel pass over the lines of an image with the exception guard.
template <class F> void forLines(const char *where, int height, int threads, F &&work)
{
    ZOmpExceptionTrap trap(where);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = 0; y < height; ++y)
        trap.run([&] { work(y); });
    trap.rethrow();
}

// An 8/16-bit RGBA image as float (values kept in their own scale).
template <class T> ZImageCached *toFloat(const ZImageCached &source)
{
    auto *f = new ZImageCached(source.width(), source.height(), ZImage::RGBA, 32);
    const int n = 4 * source.width();
    try {
        forLines("ZICRenderMultiband::run", source.height(), std::max(1, ZTools::threadCount()), [&](int y) {
            ZImageCachedLineLock s(source, y);
            // Every pixel of every line is written: no zero fill first.
            ZImageCachedLineLock d(*f, y, ZImageCachedLineLock::Overwrite);
            const T *sp = s.as<const T>();
            float *dp = d.as<float>();
            for (int i = 0; i < n; ++i)
                dp[i] = float(sp[i]);
        });
    } catch (...) {
        delete f;
        throw;
    }
    return f;
}

// The float working result back into the 8/16-bit output: rounded, clamped;
// transparent pixels (0, 0, 0, 0).
template <class T> void fromFloat(const ZImageCached &source, ZImageCached &output)
{
    const int w = output.width();
    forLines("ZICRenderMultiband::run", output.height(), std::max(1, ZTools::threadCount()), [&](int y) {
        ZImageCachedLineLock s(source, y);
        ZImageCachedLineLock d(output, y, ZImageCachedLineLock::Write);
        ZICFloatWriteBack::writeLine(s.as<const float>(), d.as<T>(), w);
    });
}

} // namespace

ZICRenderMultiband::ZICRenderMultiband(QVector<RenderPatch *> *list, ZImageCached *out, int levelSetting, bool full,
                                       bool nadir, bool zenith, std::atomic<bool> *abort, QMutex *pause)
    : ZICRenderAlgorithm(abort, pause), patches(list), output(out), fullHorizontal(full), nadirIncluded(nadir),
      zenithIncluded(zenith)
{
    levels = LevelsFor(AutoLevels(*patches), levelSetting);
}

int ZICRenderMultiband::AutoLevels(const QVector<RenderPatch *> &list)
{
    std::vector<int> sizes;
    for (const RenderPatch *p : list)
        if (p && p->image) {
            sizes.push_back(p->image->width());
            sizes.push_back(p->image->height());
        }
    if (sizes.empty())
        return 1;
    std::sort(sizes.begin(), sizes.end());
    int m = sizes[sizes.size() / 2];
    int automatic = 1;
    while (m > 4) {
        ++automatic;
        m = (m + 1) / 2;
    }
    return automatic;
}

int ZICRenderMultiband::LevelsFor(int automatic, int setting)
{
    if (setting == 0)
        return automatic;
    if (setting > 0)
        return std::min(setting, automatic);
    return std::max(1, automatic + setting);
}

void ZICRenderMultiband::enlargePiece(RenderPatch *patch, int W, int H)
{
    const int x = patch->x, y = patch->y;
    const int e = patch->image->width(), f = patch->image->height();
    const int t = std::max(0, std::min(y, 2 + (y % 2)));
    const int b = std::max(0, std::min(2, H - y - f));
    int l = 0, r = 0;
    const bool fullWidth = fullHorizontal && e + (x % 2) + 4 >= W;
    if (!fullHorizontal) {
        l = std::max(0, std::min(x, 2 + (x % 2)));
        r = std::max(0, std::min(2, W - x - e));
    } else if (!fullWidth) {
        l = 2 + (x % 2);
        r = 2;
    }
    if (t == 0 && b == 0 && (fullWidth ? e == W : (l == 0 && r == 0)))
        return;
    const int newWidth = fullWidth ? W : l + e + r;
    const int newHeight = t + f + b;
    const int threads = std::max(1, ZTools::coreCount());

    auto enlarge = [&](const ZImageCached &source) {
        auto *dst = new ZImageCached(newWidth, newHeight, source.gflType(), source.bitsPerComponent());
        const int bpp = source.bytesPerPixel();
        ZOmpExceptionTrap trap("ZICRenderMultiband::enlargePiece");
        const int rows = f;
#pragma omp parallel for num_threads(threads) schedule(guided, 1)
        for (int j = 0; j < rows; ++j) {
            trap.run([&] {
                ZImageCachedLineLock s(source, j);
                ZImageCachedLineLock d(*dst, j + t, ZImageCachedLineLock::Write);
                if (!fullWidth) {
                    std::memcpy(d.data() + size_t(l) * bpp, s.data(), size_t(e) * bpp);
                } else {
                    const int first = std::min(e, W - x);
                    std::memcpy(d.data() + size_t(x) * bpp, s.data(), size_t(first) * bpp);
                    if (x + e > W)
                        std::memcpy(d.data(), s.data() + size_t(first) * bpp, size_t(x + e - W) * bpp);
                }
            });
        }
        try {
            trap.rethrow();
        } catch (...) {
            delete dst;
            throw;
        }
        return dst;
    };
    ZImageCached *image = enlarge(*patch->image);
    ZImageCached *mask = nullptr;
    try {
        if (patch->mask)
            mask = enlarge(*patch->mask);
    } catch (...) {
        delete image;
        throw;
    }
    delete patch->image;
    delete patch->mask;
    patch->image = image;
    patch->mask = mask;
    if (fullWidth) {
        patch->x = 0;
    } else {
        patch->x = x - l;
        if (patch->x < 0)
            patch->x += W;
    }
    patch->y = y - t;
}

void ZICRenderMultiband::run()
{
    QVector<RenderPatch *> &list = *patches;
    const int W = output->width();
    const int H = output->height();
    const int depth = output->bitsPerComponent();
    if (list.isEmpty() || (depth != 8 && depth != 16 && depth != 32))
        return;
    const int threads = std::max(1, ZTools::threadCount());

    ZICRenderAlgorithms::NormalizeWeights(list, W, H);

    Owned owned;
    const bool isFloat = depth == 32;
    float logMin = std::numeric_limits<float>::max();
    float logMax = std::numeric_limits<float>::lowest();
    if (isFloat) {
        for (RenderPatch *p : list) {
            ZImageCached &image = *p->image;
            const int h = image.height(), w = image.width();
            std::vector<float> lineMin(size_t(h), logMin), lineMax(size_t(h), logMax);
            forLines("ZICRenderMultiband::run", h, threads, [&](int y) {
                ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
                float *px = line.as<float>();
                float lo = lineMin[size_t(y)], hi = lineMax[size_t(y)];
                for (int i = 0; i < w; ++i)
                    for (int k = 0; k < 3; ++k) {
                        float v = px[4 * i + k];
                        if (!(double(v) >= 1e-5))
                            v = 1e-5f;
                        v = std::log(v);
                        px[4 * i + k] = v;
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                lineMin[size_t(y)] = lo;
                lineMax[size_t(y)] = hi;
            });
            for (int y = 0; y < h; ++y) {
                logMin = std::min(logMin, lineMin[size_t(y)]);
                logMax = std::max(logMax, lineMax[size_t(y)]);
            }
        }
    } else {
        // Integer patches are blended through float copies (unclipped bands).
        for (RenderPatch *p : list) {
            ZImageCached *f = depth == 8 ? toFloat<uint8_t>(*p->image) : toFloat<uint16_t>(*p->image);
            delete p->image;
            p->image = f;
        }
    }

    // The finest result: the output itself for float, a float working image otherwise.
    ZImageCached *base = output;
    if (!isFloat) {
        base = new ZImageCached(W, H, ZImage::RGBA, 32);
        owned.images << base;
    }

    auto linear = [&](QVector<RenderPatch *> &records, ZImageCached *target) {
        ZICRenderLinear blend(&records, target, abortFlag, pauseMutex);
        blend.run();
    };

    // Width alignment of 360-degree outputs.
    int levelWidth = W, levelHeight = H;
    ZImageCached *level0 = base;
    bool aligned = false;
    if (fullHorizontal && levels > 1) {
        int p2 = 1 << (levels - 1);
        if (p2 < W)
            p2 = p2 * ((W - 1) / p2 + 1);
        if (p2 != W) {
            aligned = true;
            const int half = p2 / 2;
            const float g = float(half) / float(W);
            --levels;
            QVector<RenderPatch *> residuals;
            struct Guard
            {
                QVector<RenderPatch *> &r;
                ~Guard() { deleteRecords(r); }
            } guard{residuals};
            for (RenderPatch *p : list) {
                const int e = p->image->width(), f = p->image->height();
                const int w2 = std::max(1, int(double(g * float(e)) + 0.5));
                const int h2 = std::max(1, int(double(g * float(f)) + 0.5));
                const float gx = g * float(p->x), gy = g * float(p->y);
                const int x2 = int(gx), y2 = int(gy);
                const float dx = gx - float(x2), dy = gy - float(y2);
                const bool wrap = w2 == half;
                std::unique_ptr<ZImageCached> reduced(new ZImageCached(w2, h2, ZImage::RGBA, 32));
                std::unique_ptr<ZImageCached> reducedMask;
                p->image->ResizeBiliOp(reduced.get(), kSet, wrap, dx, dy);
                if (p->mask) {
                    reducedMask.reset(new ZImageCached(w2, h2, ZImage::Grey, 8));
                    p->mask->ResizeBili(*reducedMask, wrap, dx, dy);
                }
                reduced->ResizeBiliOp(p->image, kSubtract, wrap, -dx / g, -dy / g);
                residuals << handOver(p, std::move(reduced), std::move(reducedMask), x2, y2);
            }
            if (!StepProgress())
                return;
            linear(residuals, base);
            deleteRecords(residuals);
            if (!StepProgress())
                return;
            levelWidth = half;
            levelHeight = int(double(float(H) * g) + 0.5);
            level0 = new ZImageCached(levelWidth, levelHeight, ZImage::RGBA, 32);
            owned.images << level0;
        }
    }

    // Detail levels, then the coarsest.
    QVector<ZImageCached *> levelImages{level0};
    int w = levelWidth, h = levelHeight;
    for (int k = 0; k + 1 < levels; ++k) {
        for (RenderPatch *p : list) {
            enlargePiece(p, w, h);
            const bool wrap = fullHorizontal && p->image->width() == w;
            const bool nadir = nadirIncluded && p->y + p->image->height() == h;
            const bool zenith = zenithIncluded && p->y == 0;
            std::unique_ptr<ZImageCached> reduced(new ZImageCached);
            std::unique_ptr<ZImageCached> reducedMask;
            p->image->CreateHalf55(reduced.get(), wrap, nadir, zenith);
            if (p->mask) {
                reducedMask.reset(new ZImageCached);
                p->mask->CreateHalf55(reducedMask.get(), wrap, nadir, zenith);
            }
            reduced->CreateDouble55(p->image, kSubtract, wrap, nadir, zenith);
            owned.records << handOver(p, std::move(reduced), std::move(reducedMask), p->x / 2, p->y / 2);
        }
        if (!StepProgress())
            return;
        linear(owned.records, levelImages.last());
        deleteRecords(owned.records);
        if (!StepProgress())
            return;
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        auto *next = new ZImageCached(w, h, ZImage::RGBA, 32);
        owned.images << next;
        levelImages << next;
    }
    linear(list, levelImages.last());
    if (!StepProgress())
        return;

    // Collapse.
    for (int k = levels - 2; k >= 0; --k) {
        levelImages[k + 1]->CreateDouble55(levelImages[k], kAdd, fullHorizontal, nadirIncluded, zenithIncluded);
        owned.dropImage(levelImages[k + 1]);
        levelImages.removeLast();
        if (!StepProgress())
            return;
    }
    if (aligned) {
        level0->ResizeBiliOp(base, kAdd, true, 0.0f, 0.0f);
        owned.dropImage(level0);
        StepProgress(); // the last step: an abort now changes nothing
    }

    if (isFloat) {
        ZImageCached &out = *output;
        forLines("ZICRenderMultiband::run", H, threads, [&](int y) {
            ZImageCachedLineLock line(out, y, ZImageCachedLineLock::Write);
            float *px = line.as<float>();
            for (int i = 0; i < W; ++i)
                for (int k = 0; k < 3; ++k)
                    px[4 * i + k] = std::exp(std::min(logMax, std::max(logMin, px[4 * i + k])));
        });
    } else if (depth == 8) {
        fromFloat<uint8_t>(*base, *output);
    } else {
        fromFloat<uint16_t>(*base, *output);
    }
}
