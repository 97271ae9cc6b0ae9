/*
 * Finds where a picture falls on the output plane by laying a grid of samples over a rectangle,
 * turning each into a direction and asking the camera whether it holds it. Coverage sampling, the
 * reusable direction table and the angle range of a label all walk the grid through one helper, so
 * they agree on the position and order of the samples. When a first pass hits nothing, a box drawn
 * from the picture's outline narrows the search. The label functions go the other way, from marked
 * samples back to a box or an angle range.
 */
#include "VistamerKernel/pieces/SampleCoverage.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZMath/projections/ZProjection.h"

#include <algorithm>
#include <cmath>

void CoverageMask::Reset(int size)
{
    n = size;
    // Rows are packed, so step equals n; at() finds its byte through step, which must therefore
    // change together with data.
    step = size;
    data.assign(size_t(size) * size_t(size), 0);
}

namespace {

// The samples of an n x n grid over `rect` in sampling order (columns across,
// rows down within each): work(i, j, xn, yn).
template <typename Work> void forEachSample(const RemapRect &rect, int n, Work &&work)
{
    // Both edges of the rectangle are sampled, which leaves n - 1 intervals: n = 5 gives s = 0,
    // 0.25, 0.5, 0.75 and 1.
    const double d = 1.0 / double(n - 1);
    double s = 0.0;
    for (int i = 0; i < n; ++i, s += d) {
        double t = 0.0;
        for (int j = 0; j < n; ++j, t += d)
            work(i, j, rect.x + s * rect.width, rect.y + t * rect.height);
    }
}

bool sampleGrid(const Camera &camera, const ImageDef &image, const PanoDef &pano, CoverageMask &mask, int n,
                const RemapRect &rect, const DirectionGrid *grid)
{
    mask.Reset(n);
    const int W = image.GetWidth(), H = image.GetHeight();
    bool inside = false;
    if (grid && grid->Serves(rect, n)) {
        size_t k = 0;
        forEachSample(rect, n, [&](int i, int j, double, double) {
            // The table is filled column by column, so k has to advance at every sample, valid or
            // not. The increment stands left of && because the camera test is skipped for samples
            // without a direction.
            const double *p = &grid->points[3 * k];
            if (grid->valid[k++] && camera.ContainsPoint(p[0], p[1], p[2], W, H)) {
                mask.at(j, i) = 1;
                inside = true;
            }
        });
        return inside;
    }
    const ZProjection &projection = *pano.projectionObject;
    forEachSample(rect, n, [&](int i, int j, double xn, double yn) {
        double theta, phi;
        projection.XYnToThetaPhi(xn, yn, &theta, &phi);
        // A longitude above 10, far outside -pi .. pi, stands for "no direction here"; the sample
        // keeps its 0.
        if (theta > 10.0)
            return;
        if (camera.ContainsDirection(theta, phi, W, H)) {
            mask.at(j, i) = 1;
            inside = true;
        }
    });
    return inside;
}

} // namespace

// The rectangle is stored as given. SampleCoverage turns an all-zero rectangle into (0, 0, 1, 1)
// before Serves is asked, so a table for the whole plane must be made with (0, 0, 1, 1) to be used
// there.
void DirectionGrid::Make(const ZProjection &projection, const RemapRect &area, int size)
{
    rect = area;
    n = size;
    points.assign(3 * size_t(size) * size_t(size), 0.0);
    valid.assign(size_t(size) * size_t(size), 0);
    size_t k = 0;
    forEachSample(rect, n, [&](int, int, double xn, double yn) {
        double theta, phi;
        projection.XYnToThetaPhi(xn, yn, &theta, &phi);
        valid[k] = theta > 10.0 ? 0 : 1;
        // Filled even for a sample without a direction, so readers must look at valid before using
        // the point.
        Camera::DirectionPoint(theta, phi, points[3 * k], points[3 * k + 1], points[3 * k + 2]);
        ++k;
    });
}

bool DirectionGrid::Serves(const RemapRect &area, int size) const
{
    // Compared exactly: a rectangle that is off by a rounding error is not served, and sampleGrid
    // then goes through the projection instead.
    return size == n && area.x == rect.x && area.y == rect.y && area.width == rect.width && area.height == rect.height;
}

bool SampleCoverage(const Camera &camera, const ImageDef &image, const PanoDef &pano, CoverageMask &mask, int &n,
                    RemapRect &rect, bool allowRetry, const DirectionGrid *grid)
{
    if (rect.width == 0.0 && rect.height == 0.0)
        rect = RemapRect{0.0, 0.0, 1.0, 1.0};
    const bool inside = sampleGrid(camera, image, pano, mask, n, rect, grid);
    if (inside || !allowRetry)
        return inside;

    double bxMin, byMin, bxMax, byMax, t0, t1, p0, p1;
    OutlineBox(camera, pano, n, bxMin, byMin, bxMax, byMax, t0, t1, p0, p1);
    const RemapRect box{bxMin, byMin, bxMax - bxMin, byMax - byMin};
    bool found = sampleGrid(camera, image, pano, mask, n, box, grid);
    if (!found) {
        // n belongs to the caller and keeps the tenfold value even after a second miss: 100
        // becomes 1000, and the mask grows from 10,000 to 1,000,000 bytes. The box stays the one
        // snapped to the first n.
        n *= 10;
        found = sampleGrid(camera, image, pano, mask, n, box, grid);
    }
    rect = box;
    return found;
}

PlaneBounds::PlaneBounds(double low, double high)
    : thetaMin(M_PI), thetaMax(-M_PI), phiMin(M_PI / 2), phiMax(-M_PI / 2), xnMin(low), ynMin(low), xnMax(high),
      ynMax(high)
{
}

void PlaneBounds::Include(double theta, double phi, double xn, double yn)
{
    // With the running bound as first argument, std::min and std::max keep it when the new value
    // is not a number, so such a value moves no bound.
    thetaMin = std::min(thetaMin, theta);
    thetaMax = std::max(thetaMax, theta);
    phiMin = std::min(phiMin, phi);
    phiMax = std::max(phiMax, phi);
    xnMin = std::min(xnMin, xn);
    xnMax = std::max(xnMax, xn);
    ynMin = std::min(ynMin, yn);
    ynMax = std::max(ynMax, yn);
}

void PlaneBounds::IncludePixel(const Camera &camera, const PanoDef &pano, double u, double v)
{
    double theta, phi, xn, yn;
    camera.ImageToSphere(u, v, theta, phi);
    pano.projectionObject->ThetaPhiToXYn(theta, phi, &xn, &yn);
    Include(theta, phi, xn, yn);
}

void OutlineBox(const Camera &camera, const PanoDef &pano, int n, double &xnMin, double &ynMin, double &xnMax,
                double &ynMax, double &thetaMin, double &thetaMax, double &phiMin, double &phiMax)
{
    PlaneBounds b(1.0, 0.0);
    // The frame is derived from the camera's centre, not from an image size: cx = 1000.5 gives w =
    // 2001 and hw = 1000.
    const double hw = std::trunc(camera.cx), hh = std::trunc(camera.cy);
    const double w = std::trunc(2.0 * camera.cx), h = std::trunc(2.0 * camera.cy);
    const double points[8][2] = {{0, 0}, {hw, 0}, {w, 0}, {w, hh}, {w, h}, {hw, h}, {0, h}, {0, hh}};
    for (const auto &pt : points)
        b.IncludePixel(camera, pano, pt[0], pt[1]);
    thetaMin = b.thetaMin;
    thetaMax = b.thetaMax;
    phiMin = b.phiMin;
    phiMax = b.phiMax;
    const double d = 1.0 / double(n - 1);
    // Snapping outwards keeps the outline inside the box: with n = 101 the step is 0.01, so 0.234
    // .. 0.561 becomes 0.23 .. 0.57.
    xnMin = std::max(0.0, std::floor(b.xnMin / d) * d);
    ynMin = std::max(0.0, std::floor(b.ynMin / d) * d);
    xnMax = std::min(1.0, std::ceil(b.xnMax / d) * d);
    ynMax = std::min(1.0, std::ceil(b.ynMax / d) * d);
}

void LabelBox(const CoverageMask &labels, int label, const RemapRect &rect, double &xnMin, double &ynMin, double &xnMax,
              double &ynMax)
{
    const int n = labels.n;
    // These start values survive when no sample matches, and the box then comes out reversed: for
    // n = 100 on the whole plane, xnMin is about 0.99 and xnMax about 0.02.
    int minCol = n, minRow = n, maxCol = 0, maxRow = 0;
    for (int r = 0; r < n; ++r)
        for (int q = 0; q < n; ++q) {
            const uint8_t v = labels.at(r, q);
            if (label == 0 ? v == 0 : v != label)
                continue;
            minCol = std::min(minCol, q);
            maxCol = std::max(maxCol, q);
            minRow = std::min(minRow, r);
            maxRow = std::max(maxRow, r);
        }
    const double d = 1.0 / double(n - 1);
    // For n = 100 and columns 10 to 20, left is 9/99 and right 21/99; on the whole plane the
    // margin then makes them 8/99 and 22/99.
    double left = (minCol - 1) * d, top = (minRow - 1) * d;
    double right = (maxCol + 1) * d, bottom = (maxRow + 1) * d;
    if (!(rect.width == 0.0 && rect.height == 0.0)) {
        left = rect.x + rect.width * left;
        right = rect.x + rect.width * right;
        top = rect.y + rect.height * top;
        bottom = rect.y + rect.height * bottom;
    }
    // Added after the mapping into rect, so it is measured on the whole plane however small rect
    // is.
    const double margin = 0.010101010101010102;
    xnMin = std::max(0.0, left - margin);
    ynMin = std::max(0.0, top - margin);
    xnMax = std::min(1.0, right + margin);
    ynMax = std::min(1.0, bottom + margin);
}

void LabelAngles(const CoverageMask &labels, int label, const RemapRect &rect, const ZProjection &projection,
                 double &thetaMin, double &thetaMax, double &phiMin, double &phiMax)
{
    // Only the angles of b are read below, so the start of its plane box does not matter.
    PlaneBounds b(0.0, 0.0);
    const RemapRect area = rect.width == 0.0 && rect.height == 0.0 ? RemapRect{0.0, 0.0, 1.0, 1.0} : rect;
    forEachSample(area, labels.n, [&](int i, int j, double xn, double yn) {
        const uint8_t v = labels.at(j, i);
        if (label == 0 ? v == 0 : v != label)
            return;
        double theta, phi;
        projection.XYnToThetaPhi(xn, yn, &theta, &phi);
        if (theta > 10.0)
            return;
        b.Include(theta, phi, xn, yn);
    });
    thetaMin = b.thetaMin;
    thetaMax = b.thetaMax;
    phiMin = b.phiMin;
    phiMax = b.phiMax;
}
