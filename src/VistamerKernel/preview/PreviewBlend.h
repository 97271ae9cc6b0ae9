#pragma once
// Weighted blending of preview pieces and their conversion into layers.
#include <vector>

class ZImage;
class ZLut;
struct RenderPiece;

// Adds every piece's colorImage (float RGBA, weight in alpha) into
// `destination` at the piece's pixel range as weighted sums, then divides:
// every pixel with a non-zero weight gets the weighted mean colour and alpha
// 1; the others stay (0, 0, 0, 0). Pieces outside the destination are
// clipped.
void Blend_LinearBlend(const std::vector<const RenderPiece *> &pieces, ZImage &destination);

// Writes every pixel of the float RGBA `source` whose alpha is not 0 into the
// 8-bit or 16-bit RGBA `destination` at (x + dx, y + dy): colour x 255
// (65535) truncated, alpha full. Other destination pixels are kept; pixels
// falling outside the destination are skipped.
void BlendConvertTo(const ZImage &source, ZImage &destination, int dx, int dy);

// The same as BlendConvertTo of a copy of `source` passed through
// `lut.TransformWithLut`, without the copy: the colour of a pixel whose alpha
// is above 0 goes through the table, one whose alpha is otherwise not 0 is
// written as it is. `source` must be float RGBA and `destination` 8-bit
// RGBA; the pixels are converted on the calling thread.
void BlendConvertThroughLut(const ZImage &source, const ZLut &lut, ZImage &destination, int dx, int dy);
