#pragma once
// zipp resizing of whole images with 1, 3 or 4 components of 8, 16 or 32
// (float) bits:
// - linear: bilinear interpolation without anti-aliasing; source position of
//   destination pixel x is (x + 0.5) * srcW / dstW - 0.5, edge pixels are
//   replicated beyond the border;
// - super-sampling: every destination pixel is the area-weighted mean of the
//   source pixels its footprint covers (meant for reductions).
// Integer results are rounded to nearest and clamped; float results are not
// clamped. Work memory is allocated per call. Returns false for unsupported
// depths/components, sizes below 1, or when memory is short.
#include <cstddef>
#include <cstdint>

namespace zipp {

enum class ResizeMethod { Linear, Super };

// With `threads` > 1 the destination rows are split across an OpenMP team of
// that size (results do not depend on it).
bool resize(ResizeMethod method, const void *src, ptrdiff_t srcStride, int srcWidth, int srcHeight, void *dst,
            ptrdiff_t dstStride, int dstWidth, int dstHeight, int bits, int channels, int threads = 1);
// The same for the part [0, usedWidth) x [0, usedHeight) of the source, which
// may end inside a pixel (0 < used <= the source's size): a picture decoded
// at a reduced scale whose last pixels hold less than a whole pixel's worth
// of it. That part is mapped onto the whole destination; a pixel used in part
// counts for its part. With the whole source it is `resize`, bit for bit.
bool resizePart(ResizeMethod method, const void *src, ptrdiff_t srcStride, int srcWidth, int srcHeight,
                double usedWidth, double usedHeight, void *dst, ptrdiff_t dstStride, int dstWidth, int dstHeight,
                int bits, int channels, int threads = 1);

} // namespace zipp
