#pragma once
// A final render prepared by hand for the tests of its seam and blending
// stages: a working definition of a given output size, patches made by the
// test (uniform colours, optional masks and seam weights) and a record of the
// progress the render reports.
#include "../../ZImage/blend/BlendTestSupport.h"
#include "VistamerKernel/render/RenderFinalZic.h"

#include <QString>
#include <QVector>

#include <atomic>

namespace RenderStageTest {

using namespace BlendTest;

struct Stage
{
    int mini;
    int maxi;
    QString title;
    bool operator==(const Stage &o) const { return mini == o.mini && maxi == o.maxi && title == o.title; }
};

struct PreparedRender
{
    PreparedRender(int width, int height, int layers = 1)
    {
        ensurePool();
        PanoDef &d = render.pano;
        d.nCols = d.panoWidth = d.maxWidth = width;
        d.nRows = d.panoHeight = d.maxHeight = height;
        d.render_cut_mode = 0;
        d.render_bracketed_ghost = false;
        d.render_blendAlgo = -1;
        d.render_fileDepth = 8;
        d.layers.resize(layers);
        render.layerPatches.resize(layers);
        QObject::connect(&render, qOverload<int, int, QString>(&RenderFinalZic::ProgressNextStage),
                         [this](int a, int b, QString t) {
                             stages.append(Stage{a, b, t});
                         });
        QObject::connect(&render, &RenderFinalZic::ProgressStep, [this] { ++steps; });
    }
    ~PreparedRender()
    {
        for (QVector<RenderPatch *> *list : {&render.patches, &render.patchLayerPatches})
            for (RenderPatch *p : *list) {
                p->Release();
                delete p;
            }
    }

    // A w x h patch of picture `picture` at (x, y) in layer `layer` (-1: the
    // patch layer); mask < 0: no mask; weight >= 0: uniform seam weights.
    RenderPatch *add(int picture, int layer, int x, int y, int w, int h, const P8 &colour, int mask = -1,
                     int weight = -1)
    {
        auto *p = new RenderPatch;
        p->number = uint16_t(render.patches.size() + render.patchLayerPatches.size() + 1);
        p->picture = picture;
        p->x = x;
        p->y = y;
        p->image = new ZImageCached(w, h, ZImage::RGBA, 8);
        fill<uint8_t>(*p->image, colour);
        if (mask >= 0) {
            p->mask = new ZImageCached(w, h, ZImage::Grey, 8);
            fillMask(*p->mask, uint8_t(mask));
        }
        if (weight >= 0) {
            p->weights = new ZImageCached(w, h, ZImage::Grey, 16);
            for (int j = 0; j < h; ++j) {
                ZImageCachedLineLock l(*p->weights, j, ZImageCachedLineLock::Write);
                std::fill(l.as<uint16_t>(), l.as<uint16_t>() + w, uint16_t(weight));
            }
        }
        if (layer < 0) {
            render.patchLayerPatches.append(p);
        } else {
            render.patches.append(p);
            render.layerPatches[layer].append(p);
        }
        return p;
    }

    static void fillMask(ZImageCached &mask, uint8_t value)
    {
        for (int j = 0; j < mask.height(); ++j) {
            ZImageCachedLineLock l(mask, j, ZImageCachedLineLock::Write);
            std::fill(l.data(), l.data() + mask.width(), value);
        }
    }

    RenderFinalZic render{false};
    QVector<Stage> stages;
    std::atomic<int> steps{0}; // algorithms report from their worker threads
};

} // namespace RenderStageTest
