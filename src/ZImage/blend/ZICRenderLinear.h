#pragma once
// Weighted-mean blend of a patch list into an RGBA output (8, 16 or float):
// every covered pixel gets the colours of its patches weighted by
// alpha x (mask + 1e-10) (alpha alone without a mask) and the mask-weighted
// mean alpha; uncovered pixels keep what the output held. Patch columns past
// the right edge continue at column 0.
#include "ZImage/blend/ZICRenderAlgorithm.h"

class ZICRenderLinear : public ZICRenderAlgorithm
{
    Q_OBJECT
public:
    ZICRenderLinear(QVector<RenderPatch *> *patches, ZImageCached *output, std::atomic<bool> *abortFlag,
                    QMutex *pauseMutex);

    int steps() override;
    void run() override;

    QVector<RenderPatch *> *patches; // borrowed
    ZImageCached *output;            // borrowed
    float linesPerStep = 1.0f;
};
