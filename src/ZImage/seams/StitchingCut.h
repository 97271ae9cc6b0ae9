#pragma once
// Graph-cut seam finder of one render layer. It works on the patches' reduced
// working copies (RenderPatch::scaled) in working panorama pixels:
// - every working pixel first goes to the first patch, in layer order, that is
//   opaque there and not barred by a blocking point;
// - the labelling is then improved by graph cuts over the overlaps, guided by
//   each patch's cost map (distance to edges, transparency and the border);
// - finally each working mask is scaled to its patch's full size and handed
//   to the patch (multiplied into a mask the patch already has).
// Rectangles are inclusive. Working masks hold 0 or 255, and at any point at
// most one patch holds 255. The instance owns its working masks and cost maps.
#include "ZImage/blend/MaskProduct.h"
#include "ZImage/blend/ZICRenderAlgorithm.h"

#include <QPoint>
#include <QRect>
#include <QVector>

#include <cstdint>

class ZImage;

// A blocking point: id k + 1 reserves the neighbourhood for patch k, -(k + 1)
// keeps patch k out of it, 0 does nothing.
struct SeamPoint
{
    double x = 0;
    double y = 0;
    int32_t id = 0;
};

class StitchingCut : public ZICRenderAlgorithm
{
public:
    StitchingCut(QVector<RenderPatch *> *patches, int wrapWidth, float scale, int splitMax,
                 std::atomic<bool> *abortFlag, QMutex *pauseLock);
    ~StitchingCut() override;
    StitchingCut(const StitchingCut &) = delete;
    StitchingCut &operator=(const StitchingCut &) = delete;

    // (passes + 1) x patches + 1.
    int steps() override;
    void run() override;

    // Replaces the blocking points (working panorama pixels).
    void SetConstraints(const QVector<SeamPoint> &constraints);

    // Seam driver for one pixel depth (T = uint8_t, uint16_t or float).
    template <class T> void minimize(QVector<RenderPatch *> *list);
    // Improves the labelling by one expansion move per patch and pass: every
    // pixel of the patch's grid (its rectangle grown by one pixel) that a
    // neighbour owns either stays or goes to the patch, by a minimum cut.
    void minimize();
    // The same moves, each grid cut into min(splitMax, logical threads)
    // strips sharing one row, solved on their own graphs and reconciled on
    // the shared rows.
    void minimizeMT();

    // Seam cost of giving p to patch a and its neighbour q to patch b, at the
    // depth given by maxValue. Needs the views of both patches locked.
    float edgeCost(int a, int b, const QPoint &p, const QPoint &q);
    template <class T> float edgeCostT(int a, int b, const QPoint &p, const QPoint &q);

    // Registers one patch: working image, working mask, rectangle, cost map,
    // neighbours and the first-come labelling.
    void addPatch(ZImageCached *image, int left, int right, int top, int bottom);
    // Appends the cost map of a working image (depth from the image).
    void addEdgesMap(ZImageCached *image);

    // A seam byte multiplied into an existing mask byte, rounded down after + 0.5.
    static uint8_t mergedMaskByte(uint8_t old, uint8_t seam) { return ZICMaskProduct::product(old, seam); }

    // Fills the accessor slots for a depth (8, 16 or 32) and wrapWidth.
    void chooseAccessors(int bitsPerComponent);
    // Replaces *patch by the patch that owns *point: itself when its mask is
    // 255 there, else its first neighbour with a non-zero mask, else -1.
    void ownerAt(int *patch, QPoint *point);

    using UnavailableSlot = bool (*)(StitchingCut *, int *, QPoint *);
    using PointerSlot = uint8_t *(*)(StitchingCut *, int *, QPoint *);
    using ValueSlot = uint8_t (*)(StitchingCut *, int *, QPoint *);
    using SetValueSlot = void (*)(StitchingCut *, int *, QPoint *, int);

    QVector<RenderPatch *> *patches;
    int32_t maxValue = 0;
    float distanceLimit;
    int32_t passes = 2;
    float colorWeight = 1.0f;
    float structureWeight = 1.0f;
    float preferenceWeight = 1.0f;
    int32_t patchCount = 0;
    QVector<ZImageCached *> images;
    QVector<ZImageCached *> masks;
    QVector<ZImage *> imageViews;
    QVector<ZImage *> maskViews;
    QVector<QRect> rects;
    QVector<QVector<int>> neighbours;
    QVector<float> preferences;
    QVector<ZImageCached *> costMaps;
    QVector<ZImage *> costMapViews;
    QVector<SeamPoint> points;
    int32_t maxPatchWidth = 0;
    int32_t maxPatchHeight = 0;
    int32_t neighbourOffsetCount = 0;
    QVector<QPoint> neighbourOffsets;
    int32_t wrapWidth;
    int32_t splitMax;
    float scale;

    UnavailableSlot pixelUnavailable = nullptr;
    PointerSlot pixelPointer = nullptr;
    ValueSlot maskValue = nullptr;
    ValueSlot costValue = nullptr;
    SetValueSlot setMaskValue = nullptr;

private:
    template <class T> void addEdgesMapT(ZImageCached *image);
    template <class T> void logColours(bool inverse);
    template <class T> void cutGrid();
    template <class T> void cutStrips();
    void handOver(int index, RenderPatch *patch);
};
