#pragma once
// Anti-ghost masks for bracketed and overlapping pictures. On the patches'
// reduced copies, every point covered by three or more participating patches
// (opaque and with a non-zero mask there) compares their exposure-normalised
// colours pair by pair; the patch that disagrees most gets 255, patches that
// agree with the rest get values near 0. One or two participating patches
// get 255. Each reduced mask is brought to full size by guided upsampling
// and multiplied into the patch's mask (or becomes it).
//
//   GhostHdr ghost(&patches, exposures, reducedWidth, reducedHeight, &abort, &pause);
//   progress.Begin(ghost.steps());
//   ghost.run();   // afterwards every patch has a mask
//
// Every patch must carry its reduced copy (RenderPatch::SetScale) until the
// object is destroyed. Patches past the right edge of a 360-degree plane are
// compared at the wrapped columns.
#include "ZImage/blend/ZICRenderAlgorithm.h"

#include <QRect>
#include <QVector>

class GhostHdr : public ZICRenderAlgorithm
{
public:
    // exposures: relative exposure per picture index (a picture outside the
    // list counts 1); width, height: the reduced panorama plane.
    GhostHdr(QVector<RenderPatch *> *patches, const QVector<float> &exposures, int width, int height,
             std::atomic<bool> *abortFlag, QMutex *pauseMutex);
    ~GhostHdr() override;
    GhostHdr(const GhostHdr &) = delete;
    GhostHdr &operator=(const GhostHdr &) = delete;

    // One step per chunk of worker-thread-count reduced lines.
    int steps() override;
    void run() override;

    int32_t patchCount = 0;
    QVector<ZImageCached *> scaledImages; // borrowed: each patch's reduced copy
    QVector<ZImageCached *> scaledMasks;  // owned: the patch's mask reduced alike, or null
    QVector<ZImageCached *> ghostMasks;   // owned until handed to a patch
    QVector<QRect> rects;                 // reduced extents, inclusive
    QVector<float> exposures;             // per patch
    QVector<RenderPatch *> *patches;      // borrowed
    int32_t width;
    int32_t height;

private:
    template <class T> void compute();
    template <class T> void computeLine(int y);
    void apply();
};
