// RenderPieceList::BuildPieces: the pieces of the output plane that one
// picture covers, from its coverage grid and, for a single piece clear of the
// plane's edges, from its outline.
#include "VistamerKernel/pieces/RenderPiece.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/pieces/OutlinePolygon.h"
#include "VistamerKernel/pieces/SampleCoverage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"
#include "zipp/ZippMorphology.h"

#include <algorithm>
#include <cmath>

namespace {

bool touchesEdge(const RenderPiece &p) { return p.xnMin == 0.0 || p.ynMin == 0.0 || p.xnMax == 1.0 || p.ynMax == 1.0; }

// The one piece of a picture, from its outline projected point by point.
RenderPiece outlinePiece(const Camera &camera, const ImageDef &image, const PanoDef &pano)
{
    const ZProjection &projection = *pano.projectionObject;
    const int W = image.GetWidth(), H = image.GetHeight();
    OutlinePolygon outline;
    if (camera.lens == LensModel_fisheye) {
        outline.SetCircle(camera.cx, camera.cy, camera.fisheye_radius, 100);
        outline.ClampPoints(0, 0, W - 1, H - 1);
    } else {
        outline.SetRectangle(0, 0, W - 1, H - 1, 10);
    }
    PlaneBounds b(2147483647.0, -2147483648.0);
    for (int i = 0; i < outline.Count(); ++i) {
        double u, v;
        outline.Point(i, u, v);
        b.IncludePixel(camera, pano, u, v);
    }
    RenderPiece p;
    p.xnMin = std::max(0.0, b.xnMin);
    p.ynMin = std::max(0.0, b.ynMin);
    p.xnMax = std::min(1.0, b.xnMax);
    p.ynMax = std::min(1.0, b.ynMax);
    projection.ClampToLimits(b.thetaMin, b.thetaMax, b.phiMin, b.phiMax);
    p.thetaMin = b.thetaMin;
    p.thetaMax = b.thetaMax;
    p.phiMin = b.phiMin;
    p.phiMax = b.phiMax;
    return p;
}

} // namespace

void RenderPieceList::BuildPieces(const Camera &camera, const ImageDef *image, const PanoDef &pano, RemapRect &rect,
                                  int n, const DirectionGrid *grid)
{
    pieces.clear();
    // A picture without its description has no known size to sample with.
    if (!image)
        return;
    const ZProjection &projection = *pano.projectionObject;

    if (camera.lens == LensModel_equirectangular) {
        RenderPiece p;
        p.thetaMin = -M_PI;
        p.thetaMax = M_PI;
        p.phiMin = -M_PI / 2;
        p.phiMax = M_PI / 2;
        p.xnMax = 1.0;
        p.ynMax = 1.0;
        pieces.push_back(p);
        return;
    }

    bool edge = false;
    CoverageMask mask;
    if (!SampleCoverage(camera, *image, pano, mask, n, rect, true, grid)) {
        RenderPiece p;
        OutlineBox(camera, pano, n, p.xnMin, p.ynMin, p.xnMax, p.ynMax, p.thetaMin, p.thetaMax, p.phiMin, p.phiMax);
        projection.ClampToLimits(p.thetaMin, p.thetaMax, p.phiMin, p.phiMax);
        edge = edge || touchesEdge(p);
        pieces.push_back(p);
    } else {
        // Close one- and two-sample gaps, then number the components.
        CoverageMask labels;
        labels.Reset(mask.n);
        zipp::close3x3(mask.data.data(), mask.step, labels.data.data(), labels.step, mask.n, mask.n);
        const int c = zipp::labelComponents8(labels.data.data(), labels.step, labels.n, labels.n, 20);
        std::vector<int> chosen;
        if (c >= 3 && n == 100) {
            RemapRect finer = rect;
            BuildPieces(camera, image, pano, finer, 1000);
            return;
        }
        if (c >= 3)
            chosen.push_back(0);
        else
            for (int label = 1; label <= c; ++label)
                chosen.push_back(label);
        for (int label : chosen) {
            RenderPiece p;
            LabelBox(labels, label, rect, p.xnMin, p.ynMin, p.xnMax, p.ynMax);
            if (projection.HasAngularExtent()) {
                // The box's corners are directions of the plane's own
                // longitude and latitude lines.
                double thetaA, phiA, thetaB, phiB;
                projection.XYnToThetaPhi(p.xnMin, p.ynMin, &thetaA, &phiA);
                projection.XYnToThetaPhi(p.xnMax, p.ynMax, &thetaB, &phiB);
                p.thetaMin = thetaA;
                p.thetaMax = thetaB;
                p.phiMin = phiB;
                p.phiMax = phiA;
            } else {
                LabelAngles(labels, label, rect, projection, p.thetaMin, p.thetaMax, p.phiMin, p.phiMax);
                projection.ClampToLimits(p.thetaMin, p.thetaMax, p.phiMin, p.phiMax);
            }
            edge = edge || touchesEdge(p);
            pieces.push_back(p);
        }
    }

    // A single piece clear of the plane's edges is recomputed exactly from the
    // picture's outline, unless a pole lies inside the picture or the
    // projection folds the sphere (mirror ball, orthographic, stereographic,
    // twist), where the outline does not bound the picture.
    const int type = projection.Type();
    if (pieces.size() != 1 || edge || type == PROJECTION_MIRRORBALL || type == PROJECTION_ORTHO
        || type == PROJECTION_STEREO || type == 65535)
        return;
    bool north = false, south = false;
    camera.PolesInImage(north, south, image->GetWidth(), image->GetHeight());
    if (north || south)
        return;
    pieces.clear();
    pieces.push_back(outlinePiece(camera, *image, pano));
}

void BuildPictureLists(const PanoDef &pano, std::vector<RenderPieceList> &lists, const char *where)
{
    const int count = int(std::min({lists.size(), size_t(std::max(0, int(pano.images.size()))),
                                    size_t(std::max(0, int(pano.cameras.size())))}));
    DirectionGrid grid;
    if (count > 1 && pano.projectionObject)
        grid.Make(*pano.projectionObject, RemapRect{0.0, 0.0, 1.0, 1.0}, 100);
    ZOmpExceptionTrap trap(where);
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::max(1, KernelThreadCount()))
    for (int i = 0; i < count; ++i)
        trap.run([&] {
            RemapRect start{};
            lists[size_t(i)].BuildPieces(pano.cameras[i], pano.images[i].data(), pano, start, 100, &grid);
        });
    trap.rethrow();
}
