#pragma once
// The pixel-format vocabulary shared by the image-file layer, the bitmap, the
// tiled cache and the pyramids: the GFL type codes, the component depths, and
// the two counts every layout is built from. Nothing here needs the library's
// records, so any header may include it.
#include <cstdint>

// ---- Bitmap types (GFL_BITMAP::Type) ----------------------------------------

enum : uint16_t {
    GFL_BINARY = 0x0001,
    GFL_GREY = 0x0002,
    GFL_COLORS = 0x0004, // colour-mapped: one index per pixel and a 256-entry map
    GFL_RGB = 0x0010,    // R, G, B
    GFL_RGBA = 0x0020,   // R, G, B, A
    GFL_BGR = 0x0040,
    GFL_ABGR = 0x0080,
    GFL_BGRA = 0x0100,
    GFL_ARGB = 0x0200,
    GFL_CMYK = 0x0400,
};

// ---- Component depths (GFL_BITMAP::BitsPerComponent) -------------------------

enum : uint16_t {
    GFL_DEPTH_8 = 8,      // unsigned 8-bit, 0 .. 255
    GFL_DEPTH_16 = 16,    // unsigned 16-bit, 0 .. 65535
    GFL_DEPTH_FLOAT = 32, // single-precision float, nominally 0 .. 1
};

// Components per pixel of a type by its bit groups: 1 for any bit of 0x0007,
// else 3 for any bit of 0x1050, else 4 for any bit of 0x27A0, else 0 (refused).
constexpr int gflComponentsOfType(uint16_t type)
{
    return (type & 0x0007) ? 1 : (type & 0x1050) ? 3 : (type & 0x27A0) ? 4 : 0;
}

// The three types and three depths the image core handles.
constexpr bool gflIsCoreType(int type) { return type == GFL_GREY || type == GFL_RGB || type == GFL_RGBA; }
constexpr bool gflIsCoreDepth(int bits)
{
    return bits == GFL_DEPTH_8 || bits == GFL_DEPTH_16 || bits == GFL_DEPTH_FLOAT;
}

// Components per pixel of the three core types; 0 for every other type.
constexpr int gflCoreComponents(int type) { return gflIsCoreType(type) ? gflComponentsOfType(uint16_t(type)) : 0; }

// Bytes per pixel of a type at a depth: components x (bits / 8); 0 for a
// refused type.
constexpr int gflBytesPerPixel(uint16_t type, int bits) { return gflComponentsOfType(type) * (bits / 8); }
