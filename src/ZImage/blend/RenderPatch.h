#pragma once
// The warped pixels of one picture in the final render: a rectangle placed
// at (x, y) in the output, with its optional weight mask, its optional seam
// weights and a reduced working copy for the stages that work at a smaller
// size. A record owns its images: they are freed with it, or earlier by
// Release. Records are allocated one by one and owned by the render; patch
// lists (QVector<RenderPatch *>) only borrow them.
//
//   RenderPatch *p = new RenderPatch;
//   p->image = new ZImageCached(w, h, GFL_RGBA, 8);
//   p->SetScale(4);          // scaled = reduced copy, scaledX = x / 4
//   ...
//   delete p;                // images freed once, even when scaled == image
#include "ZImage/cached/ZImageCached.h"

#include <QVector>

#include <cstdint>

struct RenderPatch
{
    RenderPatch() = default;
    RenderPatch(const RenderPatch &) = delete;
    RenderPatch &operator=(const RenderPatch &) = delete;
    ~RenderPatch() { Release(); }

    // Reduced copy by `factor` (at least 1, "Invalid Parameter" otherwise):
    // with 1 `scaled` is `image` itself; otherwise a new copy on the output's
    // factor x factor grid (phases x mod factor, y mod factor), replacing an
    // earlier copy. scaledX = x / factor, scaledY = y / factor.
    void SetScale(int factor);
    // Deletes image, mask, weights and scaled (scaled only when it is not the
    // image) and sets each to null.
    void Release();

    uint16_t number = 0;             // creation number, 1 for the first patch kept
    int32_t picture = 0;             // picture index in the definition
    int32_t x = 0;                   // output column of the left edge
    int32_t y = 0;                   // output line of the top edge
    ZImageCached *image = nullptr;   // RGBA at the output depth; alpha 0 = not covered
    ZImageCached *mask = nullptr;    // 8-bit weights 0..255, or null
    ZImageCached *weights = nullptr; // 16-bit seam weights, or null
    int32_t scale = 1;               // reduction factor of `scaled`
    int32_t scaledX = 0;             // x / scale
    int32_t scaledY = 0;             // y / scale
    ZImageCached *scaled = nullptr;  // reduced copy; `image` itself when scale is 1
    float resolution = 1.0f;         // relative sampling weight, in (0, 1]

    // Other names of the same fields.
    ZImageCached *&seamWeights() { return weights; }
    ZImageCached *&isoWeight() { return weights; }
    int32_t &scaleFactor() { return scale; }
    ZImageCached *&scaledImage() { return scaled; }
    float &preference() { return resolution; }
};

using RenderPatchList = QVector<RenderPatch *>;

namespace ZICRenderAlgorithms {
// The patches of `patches` whose lines cover output line `line`
// (y <= line < y + image height), in list order. Patches without an image
// cover no line.
QVector<RenderPatch *> GetPiecesOnLine(const QVector<RenderPatch *> &patches, int line);
} // namespace ZICRenderAlgorithms
