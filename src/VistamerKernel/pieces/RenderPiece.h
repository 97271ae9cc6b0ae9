#pragma once
// The output coverage of one picture as a short list of pieces.
//
// A piece is an axis-aligned box on the output projection plane, kept three
// ways: its normalised plane range (xn, yn from 0 to 1 across the whole plane,
// yn downwards), the longitude and latitude range it stands for (radians),
// and its output pixel range (inclusive). A picture is nearly always one
// piece; one that the plane's edges cut in two (a picture straddling the seam
// of a 360-degree output) is two.
//
//   RenderPieceList list;
//   list.ComputeRanges(camera, imageDef, pano);          // pieces with pixel ranges
//   RenderPieceList clipped = list.ClipTo(0, W - 1, 0, H - 1);
//   for (const RenderPiece &p : clipped.pieces) if (p.valid) ...
//
// Building reads the camera, the picture description and the panorama
// definition, which must not change meanwhile, and takes no lock.
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/remap/ZRemaper.h"

#include <cstdint>
#include <vector>

struct DirectionGrid;

class Camera;
class ImageDef;
class PanoDef;
struct LayerDef;

struct RenderPiece
{
    RenderPiece() = default;
    RenderPiece(const RenderPiece &) = default; // deep copy, bitmaps included
    RenderPiece &operator=(const RenderPiece &) = default;
    ~RenderPiece();

    bool valid = false;    // active: set only by RenderPieceList::ClipTo
    double thetaMin = 0.0; // longitude range, radians
    double thetaMax = 0.0;
    double phiMin = 0.0; // latitude range, radians
    double phiMax = 0.0;
    double xnMin = 0.0; // box on the output plane, normalised
    double xnMax = 0.0;
    double ynMin = 0.0;
    double ynMax = 0.0;
    int32_t xMin = 0; // output pixel range, inclusive: absolute after
    int32_t xMax = 0; // ComputeRanges, relative to the clip rectangle
    int32_t yMin = 0; // for the active pieces of ClipTo
    int32_t yMax = 0;
    int32_t id_image = -1; // picture index; set by the renderers
    ZImage warpImage;      // the warped pixels (preview: float RGBA of the range)
    ZImage colorImage;     // colour-corrected copy of warpImage

    // Other names of the same fields.
    bool &active() { return valid; }
    int32_t &x0() { return xMin; }
    int32_t &x1() { return xMax; }
    int32_t &y0() { return yMin; }
    int32_t &y1() { return yMax; }
    int32_t &imageId() { return id_image; }
    ZImage &image() { return warpImage; }
    ZImage &correctedImage() { return colorImage; }
};

class RenderPieceList
{
public:
    std::vector<RenderPiece> pieces;
    bool anyActive = false; // at least one piece is active (set by ClipTo)
    bool enabled = true;    // ClipTo activates pieces only of an enabled list

    // A clipped copy against columns x0..x1 and rows y0..y1: a piece that
    // keeps more than one column and more than one row is active, with its
    // range made relative to (x0, y0); the others are inactive and keep their
    // ranges. In a disabled list nothing is active.
    RenderPieceList ClipTo(int x0, int x1, int y0, int y1) const;
    // The same, in the form the renderers call with their definition.
    RenderPieceList ClipTo(const PanoDef &, int x0, int x1, int y0, int y1) const { return ClipTo(x0, x1, y0, y1); }
    // The final render's name of `enabled`.
    bool &valid() { return enabled; }

    // Replaces the pieces by those of the picture (see BuildPieces) with the
    // defaults (whole plane, grid of 100) and gives each its output pixel
    // range. Without a picture description the list is left empty.
    void ComputeRanges(const Camera &camera, const ImageDef *image, const PanoDef &pano);

    // Replaces the pieces by at most two boxes covering the picture: one for
    // an equirectangular picture; otherwise from a coverage grid of n x n
    // samples over `rect` (empty: the whole plane; SampleCoverage may rewrite
    // it), refined from the picture's outline when a single piece keeps clear
    // of the plane's edges. anyActive is left as it is. Without a picture
    // description the list is left empty. `grid`: the sampling directions,
    // when made beforehand for several pictures (see SampleCoverage).
    void BuildPieces(const Camera &camera, const ImageDef *image, const PanoDef &pano, RemapRect &rect, int n,
                     const DirectionGrid *grid = nullptr);
    // Other name of BuildPieces.
    void WarpPiece(const Camera &camera, const ImageDef *image, const PanoDef &pano, RemapRect &rect, int n,
                   const DirectionGrid *grid = nullptr)
    {
        BuildPieces(camera, image, pano, rect, n, grid);
    }

    // Texture reduction (1, 2, 4 ... 32) for showing the layer's picture in a
    // viewport of viewWidth screen pixels that shows output columns x0..x1
    // and rows y0..y1; 32 for a picture outside the viewport. For a visible
    // picture the result is at least the texture quality setting
    // ("kernel/gpuMaxTextureScaling"), read from the live kernel parameters
    // at every call so that a change on the settings page shows at the next
    // paint.
    static int LevelOfDetail(const LayerDef &layer, int viewWidth, int x0, int x1, int y0, int y1);
};

// The lists of the definition's first pictures (as many as `lists` holds, at
// most one per picture and camera): BuildPieces over the whole plane with a
// grid of 100, the pictures side by side on the kernel threads and sharing
// the plane's sampling directions. `where` names the caller in the exception
// a worker's failure becomes.
void BuildPictureLists(const PanoDef &pano, std::vector<RenderPieceList> &lists, const char *where);
