#pragma once
// Colour samples shared by overlapping pictures: each picture's small preview
// image is read at 17 fixed positions; every position is carried through the
// picture's camera to a direction and from there into every other picture.
// A record holds both colours with their positions, their distances from the
// image centres and a weight that favours mid-tones.
//
// Records are made for every ordered pair (A sampled, B projected), so two
// overlapping pictures usually give records in both directions. A picture
// whose preview cannot be had (missing file, empty bitmap) gives no records,
// neither as A nor as B.
#include <QPoint>
#include <QVector>

#include <cstdint>

class PanoDef;
class PreviewHold;
class ZImage;
class ZMessageProvider;

struct ColorConstraint
{
    bool enabled = true; // takes part in the next solve
    int32_t imageA = 0;  // picture sampled
    int32_t imageB = 0;  // picture the sample was projected into
    float colorA[3] = {0.0f, 0.0f, 0.0f};
    float colorB[3] = {0.0f, 0.0f, 0.0f};
    float radius2A = 0.0f; // ((x - cx)^2 + (y - cy)^2) / rho^2 in A's full-size pixels
    float radius2B = 0.0f;
    float posA[2] = {0.0f, 0.0f}; // x / width - 0.5, y / height - 0.5
    float posB[2] = {0.0f, 0.0f};
    float weight = 0.0f; // luminance weight of colorA x that of colorB
};

// Weight of a colour (0..1 channels) by its luminance 0.2125 r + 0.7154 g +
// 0.0721 b: 1 for mid-tones, falling linearly to 0 over 0.15..0.05 and
// 0.85..0.95, and 0.001 at and beyond 0.05 and 0.95.
float ColorLuminanceWeight(float r, float g, float b);

// The 17 sample points of each picture (full-size pixels, picture order): the
// image centre, then for each of eight border points the points 75 % and 98 %
// of the way to it. Fisheye border points lie on the image circle, clamped
// into the frame. The definition's cameras are not touched.
QVector<QVector<QPoint>> ColorSamplePoints(const PanoDef &definition);

// Reads the preview pixel of full-size position (x, y) of a width x height
// picture into rgb (bytes / 255). False, with rgb untouched, unless -1 < x <
// width, -1 < y < height and the scaled position lies inside the preview;
// positions are truncated toward zero, so x = -0.5 reads column 0. A grey
// preview gives its value in all three.
bool ReadPreviewColor(const ZImage &preview, int width, int height, double x, double y, float rgb[3]);

// The preview of the picture `hold` holds, loaded on first use (valid while
// the hold lives); null when it cannot be had.
const ZImage *PicturePreview(PreviewHold &hold);

// Every record of the definition's pictures, in creation order; logs through
// `reporter` when given. Clears the definition's colorConstraintsDirty.
QVector<ColorConstraint> ComputeColorConstraints(PanoDef &definition, ZMessageProvider *reporter);
