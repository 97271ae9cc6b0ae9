#pragma once
// What the final render reads of each picture, and so which directions of a
// picture it can give an output pixel: the scale at which it reads the
// picture (chosen from the pictures' magnification at full size and the
// render percentage), the size of that read (truncated, so up to one pixel
// of the picture's right and bottom edges is not read), the border the warp
// skips ("pano/render_skipCameraBorders"), and the warp samplers' test of a
// position against them.
//
// The coverage of a crop (PanoDef::CoverageImage) asks it, so that a crop
// it calls covered renders without a transparent pixel; the render takes its
// scales, read sizes and border from here.
//
//   const std::vector<RenderReach> reach = RenderReach::OfPictures(def, crop);
//   if (reach[i].Samples(def.cameras[i], x, y, z)) ...
#include <QVector>

#include <vector>

class Camera;
class PanoDef;

struct RenderReach
{
    float scale = 1.0f;   // the camera's scale in the render (level -1)
    int width = 1;        // the read picture's size, pixels
    int height = 1;
    int border = 0;       // skipped border of the read picture, pixels
    bool nearest = false; // the nearest-pixel sampler (floor), else a kernel (truncation)

    // Whether the warp samples the direction (x, y, z) of `camera`'s picture:
    // the position at the render's scale, floored for the nearest-pixel
    // sampler and truncated for the kernels, lies inside the read picture
    // less its border.
    bool Samples(const Camera &camera, double x, double y, double z) const;

    // Camera scale of every picture from its magnification m (0: left
    // unchanged, scale < 0) and the render percentage, and its resolution
    // weight: the smallest magnification divided by its own.
    static void PictureScales(const QVector<double> &magnification, float percent, QVector<float> &scales,
                              QVector<float> &resolution);
    // Picture read size for a scale factor: floor(size x scale) in single
    // precision, at least 1.
    static int ReadSize(int size, float scale);
    // The border the warp skips at `scale`: 0 without the setting, else the
    // setting (full-size pixels) times the scale, truncated, at least 1.
    static int Border(int setting, double scale);
    // The render's scales and resolution weights for `pano` as it stands:
    // its full size (maxWidth x maxHeight, set here), the pictures'
    // magnification at that size, its render percentage.
    static void RenderScales(PanoDef &pano, QVector<float> &scales, QVector<float> &resolution);
    // What the render of `pano` with the crop xnMin .. xnMax, ynMin .. ynMax
    // reads of each of its pictures (one entry per camera); `pano` itself is
    // left as it is.
    static std::vector<RenderReach> OfPictures(const PanoDef &pano, double xnMin, double xnMax, double ynMin,
                                               double ynMax);
};
