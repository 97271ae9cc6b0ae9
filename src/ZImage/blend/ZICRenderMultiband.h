#pragma once
// Multiband blend over Laplacian pyramids of the patches: every patch is split
// into detail bands and a coarse remainder; each band is blended linearly at
// its own resolution with the patch weights reduced to it; the bands are then
// added back together. Handles 360-degree outputs (edges meet at every level;
// widths are first aligned by bilinear resampling when they do not halve
// evenly) and poles. Float images blend in the natural-log domain and come
// back clamped to the input's range.
//
// 8-bit and 16-bit patches are blended through 32-bit float working images,
// so detail bands are never clipped: an area that one picture covers comes
// back within one step of its input. The finest level holds no float image
// of the whole output and no picture's whole finest band: each picture keeps
// its own pixels, and a last pass forms the finest bands, blends them, adds
// the coarser levels and writes the output a few lines at a time; from the
// first reduction on, the levels are float (a quarter of the patch pixels,
// 4 (8-bit) or 2 (16-bit) times their memory). So does the finest residual
// of a 360-degree output whose width is aligned (its first reduction is the
// bilinear one to the aligned grid). Float patches become their finest bands
// in place and blend straight into the output.
//
// The level count follows the patch sizes, but never exceeds what the
// thinnest overlap leaves room for (OverlapLevels): coarser bands would carry
// one picture's colour far into areas that another picture covers alone.
//
// run() consumes the patch images and masks: on return each patch holds its
// working copies reduced levels - 1 times.
#include "ZImage/blend/ZICRenderAlgorithm.h"

#include <atomic>

class ZICRenderMultiband : public ZICRenderAlgorithm
{
    Q_OBJECT
public:
    ZICRenderMultiband(QVector<RenderPatch *> *patches, ZImageCached *output, int levelSetting, bool fullHorizontal,
                       bool nadirIncluded, bool zenithIncluded, std::atomic<bool> *abortFlag, QMutex *pauseMutex);

    // Automatic level count of a patch list: from the upper median of all
    // widths and heights, halved (rounding up) while above 4.
    static int AutoLevels(const QVector<RenderPatch *> &patches);
    // Level count for a setting: 0 automatic, > 0 at most that, < 0 that many
    // fewer (at least 1).
    static int LevelsFor(int automatic, int setting);
    // The most levels the overlaps of a patch list leave room for in an
    // output of width x height (INT_MAX when no two patches overlap). The
    // band of level k spreads about 2^k output pixels on each side of a
    // weight change; with a seam inside an overlap, an area that one picture
    // alone covers keeps its colour while 2^levels is at most the overlap's
    // half thickness, measured for every overlapping pair as its greatest
    // distance from the nearest pixel that a single picture covers.
    static int OverlapLevels(const QVector<RenderPatch *> &patches, int width, int height, bool fullHorizontal);

    // Output lines the finest level's last pass blends together (128; rounded
    // down to even, at least 2); the result does not depend on it.
    static std::atomic<int> finestLines;

    int steps() override { return 3 * levels - 2; }
    void run() override;

    // Gives the patch transparent margins for the 5-tap filter at a level of
    // width x height and puts its top-left corner on even coordinates.
    void enlargePiece(RenderPatch *patch, int width, int height);

    QVector<RenderPatch *> *patches; // borrowed; images and masks consumed
    ZImageCached *output;            // borrowed
    int levels = 1;
    bool fullHorizontal;
    bool nadirIncluded;
    bool zenithIncluded;
};
