#pragma once
// One mask point of a panorama: a place in one picture where that picture (or
// its whole stack) is kept or removed. Project files store the four fields
// under "image", "x", "y" and "type", so the type codes are a stored format.
#include <cstdint>

struct MaskData
{
    enum Type : int32_t {
        Keep = 0,        // keep the point's own picture here (green)
        Remove = 1,      // remove the point's own picture here (red)
        KeepStack = 2,   // keep every picture of the own picture's stack (green)
        RemoveStack = 3, // remove every picture of the own picture's stack (red)
    };

    int32_t image = -1; // picture index in the definition's images and cameras
    double x = 0.0;     // column in that picture's full-resolution pixels
    double y = 0.0;     // row, growing downward
    Type type = Keep;

    MaskData() = default;
    MaskData(int32_t imageIndex, double px, double py, Type t) : image(imageIndex), x(px), y(py), type(t) {}

    // Other name of the picture index.
    int32_t &imageIndex() { return image; }
    int32_t imageIndex() const { return image; }

    static bool IsKeep(int t) { return t == Keep || t == KeepStack; }
    static bool IsRemove(int t) { return t == Remove || t == RemoveStack; }
    static bool IsStack(int t) { return t == KeepStack || t == RemoveStack; }

    bool operator==(const MaskData &o) const { return image == o.image && x == o.x && y == o.y && type == o.type; }
    bool operator!=(const MaskData &o) const { return !(*this == o); }
};
