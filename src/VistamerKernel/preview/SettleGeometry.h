#pragma once
// Settling the geometry of a definition without a preview window: the
// viewpoint step of the preview run on its own, for programs that render an
// optimised definition directly.
//
//   SettleGeometryForRender(pano, true); // level, centre, projection, crop, size
//   renderer.Render(pano);
#include "ZMath/DenseMatrix.h"

#include <vector>

class PanoDef;
class RenderPieceList;

// Levels and centres the panorama (when levelAndCentre), chooses the
// automatic projection, fits the crop, derives the output size and stores the
// render scales, exactly as the preview's viewpoint step does. Runs on the
// calling thread; the definition must not be shared meanwhile.
void SettleGeometryForRender(PanoDef &definition, bool levelAndCentre = true);

// Gives a project read from its file what its first preview gives it before
// a render, for a render that no preview comes before (the batch queue): the
// geometry (SettleGeometryForRender, neither levelled nor centred, as a
// loaded project's preview is not) and, for ordinary pictures, the unit
// levels range that every preview sets (the file keeps it to six digits
// only). High-dynamic-range input keeps the range its file stores.
void SettleLoadedProjectForRender(PanoDef &definition);

// The rotation carrying (0, 0, 1) onto the unit normal n: the identity for n
// = (0, 0, 1), a half turn about x for (0, 0, -1); never a matrix that is not
// finite.
DenseMatrix RotationOntoNormal(double nx, double ny, double nz);

// The automatic projection for an angular extent (radians): 2 (planar) for
// one narrower than 120 degrees and lower than 90, 1 (cylindrical) for a wider
// one as low, else 0 (equirectangular); an extent reaching within 0.1 rad of
// a pole is never low.
int AutomaticProjectionFor(double thetaMin, double thetaMax, double phiMin, double phiMax);

// Whether some piece of the lists holds longitude theta (bounds included),
// with the smallest start lo (from pi) and the largest end hi (from -pi) of
// those pieces.
bool ThetaCoverageOf(const std::vector<RenderPieceList> &lists, double theta, double &lo, double &hi);

// The horizontal centring of the pieces of the first pictureCount lists.
// A coverage crossing the -pi/+pi seam (seam) is followed from -pi up to
// maxOverlap and from +pi down to minOverlap; when a gap lies between them,
// middle is the longitude (gap middle + pi) to turn by. Otherwise middle is
// the middle of the longitude range. turn says whether to turn.
struct CentringTurn
{
    bool seam = false;
    bool turn = false;
    double maxOverlap = 0.0;
    double minOverlap = 0.0;
    double middle = 0.0;
};
CentringTurn FindCentringTurn(const std::vector<RenderPieceList> &lists, int pictureCount);

// The final output size nCols x nRows from the maximum size Mw x Mh, the
// requested width or height (clamped to twice the maximum and turned into
// the render percentage) and the percentage (0 becomes 10); an existing size
// is recomputed only when the maximum size changed from a known last one.
// Full-sphere outputs keep a requested width (height half of it) or height.
void DeriveOutputSize(PanoDef &definition, int Mw, int Mh, int lastMaxWidth, int lastMaxHeight);
