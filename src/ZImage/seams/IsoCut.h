#pragma once
// Seam finder that gives every output pixel of a layer to the covering patch
// with the largest 16-bit seam weight (RenderPatch::weights) among those whose
// pixel is not transparent there; a tie goes to the later patch. Masks are
// created (255 where the patch wins, 0 elsewhere) or, when the patches come
// with masks, set to 0 where the patch loses and left alone where it wins.
// Columns at or beyond the output width stand for columns minus the width.
#include "ZImage/blend/ZICRenderAlgorithm.h"

#include <cstdint>

class IsoCut : public ZICRenderAlgorithm
{
public:
    IsoCut(QVector<RenderPatch *> *patches, int width, int height, std::atomic<bool> *abortFlag, QMutex *pauseLock);

    int steps() override { return 1; }
    void run() override;

    // One output line after another; T is the component type of the images.
    template <class T> void BinarizeWeights(QVector<RenderPatch *> *list, int outputWidth, int outputHeight);

    int32_t width;
    int32_t height;
    bool masksGiven = false;
    QVector<RenderPatch *> *patches;
};
