#pragma once
// Coordinate mappings of ZICRemap.
//
// A mapping tells the remap kernel where, for one destination pixel, to read
// the source, and which part of the destination is worth visiting. Both ends
// use normalised coordinates: pixel (i, j) of a W x H image is
// (i / (W - 1), j / (H - 1)), with divisor 1 for a size of 1, so 0 and 1 are the
// centres of the first and last pixels. A source position outside [0, 1] on
// either axis (or not a number) means "no source": the destination pixel
// keeps its value.
//
// Mappings are built on the caller's stack before the remap and only read
// afterwards: GetRegion and Map are called from every thread of the kernel at
// once and keep nothing between calls. Constructors do not validate their
// arguments: scales, rectangle sizes, fields of view (below 180 degrees) and
// extents must be non-zero for finite results.

// A rectangle in normalised coordinates: left, top, width, height.
struct RemapRect
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

class ZRemaper
{
public:
    ZRemaper() = default;
    virtual ~ZRemaper() = default;

    // The part of the destination the mapping can fill; (0, 0, 1, 1) here.
    virtual RemapRect GetRegion() const;
    // Replaces a normalised destination position by the normalised source
    // position.
    virtual void Map(double &x, double &y) const = 0;

    // The source continues across its left and right edges (a full turn): the
    // sampler's right-hand neighbour of the last column is the first column.
    bool wrap = false;

protected:
    ZRemaper(const ZRemaper &) = default;
    ZRemaper &operator=(const ZRemaper &) = default;
};

// x * scaleX + offsetX, y * scaleY + offsetY: enlarges a reduced image (the
// graph-cut seam masks) to full size.
class ResizeExtRemaper final : public ZRemaper
{
public:
    ResizeExtRemaper(double offsetX_, double offsetY_, double scaleX_, double scaleY_)
        : offsetX(offsetX_), offsetY(offsetY_), scaleX(scaleX_), scaleY(scaleY_)
    {
    }

    void Map(double &x, double &y) const override
    {
        x = x * scaleX + offsetX;
        y = y * scaleY + offsetY;
        if (clampToSource) {
            // Comparisons keep a NaN as it is: still "no source".
            x = x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x;
            y = y < 0.0 ? 0.0 : y > 1.0 ? 1.0 : y;
        }
    }

    double offsetX;
    double offsetY;
    double scaleX;
    double scaleY;
    // Positions past the source's edges read its nearest edge pixel instead of
    // leaving the destination pixel alone: a reduced image whose last column
    // or line falls short of the full size still covers every full-size pixel.
    bool clampToSource = false;
};

// A destination rectangle into a source rectangle of one shared normalised
// frame: `from` places the destination in the frame, `to` is the source's
// extent in it (a user mask brought into a picture's patch).
class RectToRectRemaper final : public ZRemaper
{
public:
    RectToRectRemaper(const RemapRect &from_, const RemapRect &to_) : from(from_), to(to_) {}

    void Map(double &x, double &y) const override
    {
        x = (x * from.width + from.x - to.x) / to.width;
        y = (y * from.height + from.y - to.y) / to.height;
    }

    RemapRect from;
    RemapRect to;
};
