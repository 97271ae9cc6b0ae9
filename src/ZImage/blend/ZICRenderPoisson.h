#pragma once
// Winner-takes-all blend: every output pixel takes the colour of the patch of
// highest weight alpha x (mask + 1e-10) there (the earlier patch on ties).
// labelsInAlpha puts the winner's number into the output alpha;
// markBoundaries afterwards draws the seams between winners into the output
// (bright pixels darkened, dark ones brightened by half the range).
#include "ZImage/blend/ZICRenderAlgorithm.h"

#include <cstdint>

class ZICRenderPoisson : public ZICRenderAlgorithm
{
    Q_OBJECT
public:
    ZICRenderPoisson(QVector<RenderPatch *> *patches, ZImageCached *output, std::atomic<bool> *abortFlag,
                     QMutex *pauseMutex);

    int steps() override;
    void run() override;

    template <class T> void blendLine(const QVector<RenderPatch *> &pieces, int y, float *weights, int width);
    template <class T> void blendBoundary();

    QVector<RenderPatch *> *patches; // borrowed
    ZImageCached *output;            // borrowed
    ZImageCached *labels = nullptr;  // 16-bit winner numbers, only while run() marks boundaries
    bool labelsInAlpha = false;
    bool markBoundaries = false;
    int32_t maxValue = 0;
    float linesPerStep = 1.0f;
};
