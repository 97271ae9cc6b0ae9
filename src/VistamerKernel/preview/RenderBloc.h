#pragma once
// The preview's piece renderer: nearest-pixel warping of one picture into one
// render piece, and the power-of-two reduction at which the preview reads a
// picture.
#include <cstdint>

class PanoDef;
class ZImage;
struct RenderPiece;

// The reduction of a picture for a preview `outputWidth` wide of a panorama
// whose full width is `maxWidth`: level L and factor c = 0.5^L, the largest
// power of one half not above 2 * max(r, min(1, r * renderScale)) with
// r = outputWidth / maxWidth (c = 1 from 1 up).
struct PreviewReduction
{
    int level = 0;
    float factor = 1.0f;
};
PreviewReduction ComputePreviewReduction(int outputWidth, int maxWidth, float renderScale);

// Fills piece.warpImage (float RGBA of the piece's pixel range, cleared) from
// `source`, the picture reduced to the level the piece's camera
// (definition.cameras[piece.id_image]) is updated to. Nearest pixel; red,
// green and blue scaled to 0..1 and never negative; the weight is the
// centre weighting of an RGB source, or 1 where an RGBA source's alpha is at
// least 0.9 (0 below). `significantBits` is the picture's own depth: 9 to 15
// bits stored in 16-bit components scale by 1 / (2^bits - 1). Returns false,
// with the piece inactive and without image, when no output pixel was reached.
bool RenderBloc(const PanoDef &definition, const ZImage &source, RenderPiece &piece, int significantBits = 0);
