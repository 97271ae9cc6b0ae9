#pragma once
// PreviewCodec: the compact form of a preview bitmap in the preview store's
// scratch file. 8-bit grey and RGB previews (every preview built from a
// picture's pixels) are JPEG-coded by libjpeg-turbo at quality 92 without
// chroma subsampling: about 10 KB for a 0.3-MP photograph's 119 x 180
// preview, whose pixels come back within a level or two on average. Any other
// bitmap (alpha, 16-bit or float components) is kept whole through LZO1X,
// its bytes unchanged.
//
// A packed preview starts with a header of its own (coding, size, type,
// depth, bytes per line) that unpack checks: damaged or foreign bytes give no
// bitmap, never a wrong one. Thread-safe: no state is shared between calls.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ZImage;

namespace PreviewCodec {

// `image` packed into `out` (its former content replaced); false when the
// bitmap is empty or cannot be coded.
bool pack(const ZImage &image, std::vector<uint8_t> &out);
// The bitmap packed in the `size` bytes at `data`, or null when they are no
// packed preview or are damaged.
std::unique_ptr<ZImage> unpack(const uint8_t *data, size_t size);

} // namespace PreviewCodec
