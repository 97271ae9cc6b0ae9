// Projection, crop and output coordinates of a definition: the maps between
// output pixels, the normalised projection plane and angles, the choice of
// the projection object, the crop, and the sizes built on them.
#include "VistamerKernel/panodef/PanoDef.h"

#include "VistamerKernel/pieces/RenderPiece.h"
#include "VistamerKernel/pieces/RenderReach.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// A direction from an inverse projection is valid when its longitude is below 10.
constexpr double kValidTheta = 10.0;

// Width in pixels of the coverage picture the automatic crop is made from
// when no rendered preview is at hand: about the preview's.
constexpr int kCoverageWidth = 800;

// Truncation toward zero that saturates instead of overflowing: degenerate
// crops and sizes give infinite or undefined quotients; not-a-number gives 0.
int truncToInt(double v)
{
    // Only not-a-number differs from itself. This test has to come first: such a value fails both
    // range tests below and would reach the cast, whose result is then undefined.
    if (!(v == v))
        return 0;
    // Both limits are exact as doubles, so what passes the two tests fits an int after truncation:
    // 2147483646.9 gives 2147483646, and 1e12 gives the largest int.
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace

int PanoDef::GetProjection() const { return projectionObject->Type(); }

// Gives the pixel positions at which the plane's edges 0 and 1 would lie, that is XYnToPanoXY
// applied to both ends. With a crop from 0.25 to 0.75 and a width of 1001, x_min is -0.25 * 1000 /
// 0.5 = -500 and x_max is 0.75 * 1000 / 0.5 = 1500. A crop with no extent divides by zero here.
void PanoDef::GetProjectionExtendF(double &x_min, double &x_max, double &y_min, double &y_max) const
{
    const double dx = x_nMax - x_nMin, dy = y_nMax - y_nMin;
    x_min = -x_nMin * (panoWidth - 1) / dx;
    x_max = (1.0 - x_nMin) * (panoWidth - 1) / dx;
    y_min = -y_nMin * (panoHeight - 1) / dy;
    y_max = (1.0 - y_nMin) * (panoHeight - 1) / dy;
}

void PanoDef::GetProjectionExtend(int &x_min, int &x_max, int &y_min, int &y_max) const
{
    double a, b, c, d;
    GetProjectionExtendF(a, b, c, d);
    // Truncation goes toward zero, so -500.7 becomes -500. The infinite values of a crop without
    // extent end at the int limits.
    x_min = truncToInt(a);
    x_max = truncToInt(b);
    y_min = truncToInt(c);
    y_max = truncToInt(d);
}

// Pixel 0 lies on the crop's low edge and pixel panoWidth - 1 on its high edge, hence the divisor
// of size minus one; both sides need at least 2 pixels. With a crop from 0.25 to 0.75 and a width
// of 1001, pixel 500 maps to 0.5.
void PanoDef::PanoXYToXYn(double x_p, double y_p, double &x_n, double &y_n) const
{
    x_n = x_nMin + x_p * (x_nMax - x_nMin) / (panoWidth - 1);
    y_n = y_nMin + y_p * (y_nMax - y_nMin) / (panoHeight - 1);
}

// The inverse of PanoXYToXYn; it needs a crop with an extent in both directions. Nothing is
// clipped, so a point outside the crop gives a negative position or one past the last pixel.
void PanoDef::XYnToPanoXY(double x_n, double y_n, double &x_p, double &y_p) const
{
    x_p = (x_n - x_nMin) * (panoWidth - 1) / (x_nMax - x_nMin);
    y_p = (y_n - y_nMin) * (panoHeight - 1) / (y_nMax - y_nMin);
}

// Pixel to plane to direction. The result can be no direction at all, so callers compare theta
// with kValidTheta before they use either angle.
void PanoDef::ProjectionMap(double x, double y, double &theta, double &phi) const
{
    double xn, yn;
    PanoXYToXYn(x, y, xn, yn);
    projectionObject->XYnToThetaPhi(xn, yn, &theta, &phi);
}

// The way back from a direction to a pixel. The pixel may lie outside the output, which a caller
// such as ComputePictureValues has to test for itself.
void PanoDef::PanoThetaPhitoXY(double theta, double phi, double &xp, double &yp) const
{
    double xn, yn;
    projectionObject->ThetaPhiToXYn(theta, phi, &xn, &yn);
    XYnToPanoXY(xn, yn, xp, yp);
}

// Reads the crop's angles along two lines only, the row and the column through the front
// direction. The corners of the crop may reach other angles. The phi limits change places because
// y grows downward while latitude grows upward: ynMin_ yields phiMax.
void PanoDef::XYnCropToThetaPhiCrop(double xnMin_, double xnMax_, double ynMin_, double ynMax_, double &thetaMin,
                                    double &thetaMax, double &phiMin, double &phiMax) const
{
    // The plane point of direction (0, 0) fixes the row for both longitudes and the column for
    // both latitudes.
    double xc, yc, unused;
    projectionObject->ThetaPhiToXYn(0.0, 0.0, &xc, &yc);
    projectionObject->XYnToThetaPhi(xnMin_, yc, &thetaMin, &unused);
    projectionObject->XYnToThetaPhi(xnMax_, yc, &thetaMax, &unused);
    projectionObject->XYnToThetaPhi(xc, ynMin_, &unused, &phiMax);
    projectionObject->XYnToThetaPhi(xc, ynMax_, &unused, &phiMin);
}

// The reverse of XYnCropToThetaPhiCrop, along the same two lines, with phiMax again giving the
// upper edge ynMin_.
void PanoDef::ThetaPhiCropToXYnCrop(double thetaMin, double thetaMax, double phiMin, double phiMax, double &xnMin_,
                                    double &xnMax_, double &ynMin_, double &ynMax_) const
{
    double unused;
    projectionObject->ThetaPhiToXYn(thetaMin, 0.0, &xnMin_, &unused);
    projectionObject->ThetaPhiToXYn(thetaMax, 0.0, &xnMax_, &unused);
    projectionObject->ThetaPhiToXYn(0.0, phiMax, &unused, &ynMin_);
    projectionObject->ThetaPhiToXYn(0.0, phiMin, &unused, &ynMax_);
}

// The column where the meridian crosses latitude 0. The answer is true even when X falls outside
// the output.
bool PanoDef::GetThetaLine(double theta, double &X) const
{
    double y;
    PanoThetaPhitoXY(theta, 0.0, X, y);
    return true;
}

// The row where the parallel crosses longitude 0, again not limited to the output.
bool PanoDef::GetPhiLine(double phi, double &Y) const
{
    double x;
    PanoThetaPhitoXY(0.0, phi, x, Y);
    return true;
}

// Changes the projection and finds a crop for it. The old crop's angles are taken while the old
// object is still in place; after the swap an automatic crop is made again, else the angles are
// carried over, else the crop is fitted to the pictures. A full crop that was not made
// automatically stays full, and a non-zero geo_fitMode leaves the crop as it is.
void PanoDef::SetProjection(int proj)
{
    // As unsigned, a negative code becomes a very large number, so one comparison turns away both
    // negative codes and those above 65535.
    if (static_cast<unsigned>(proj) > 65535u)
        return;
    bool full = false;
    // A crop within 0.001 of every edge counts as full and is set to exactly 0 and 1. This comes
    // before the test for an unchanged type, so it also happens when the projection stays the
    // same.
    if (x_nMin < 0.001 && y_nMin < 0.001 && x_nMax > 0.999 && y_nMax > 0.999) {
        x_nMin = y_nMin = 0.0;
        x_nMax = y_nMax = 1.0;
        full = true;
    }
    bool keptAngles = false;
    double thetaMin = 0, thetaMax = 0, phiMin = 0, phiMax = 0;
    // This must run before SetProjectionObject: the crop values have a meaning in angles only
    // through the projection they were made for.
    if (!full && geo_fitMode == 0 && projectionObject->HasAngularExtent()) {
        XYnCropToThetaPhiCrop(x_nMin, x_nMax, y_nMin, y_nMax, thetaMin, thetaMax, phiMin, phiMax);
        keptAngles = true;
    }
    if (proj == projectionObject->Type())
        return;

    UpdateCameras();
    projection = proj;
    SetProjectionObject(CreateProjectionForType(proj));

    // An automatic crop kept through angles would not follow the new
    // outline of the pictures: it is made again for this projection.
    if (cropFromAutoCrop && geo_fitMode == 0) {
        // The fit inside starts from the whole plane, so crop values left from the old projection
        // have no influence on the new rectangle.
        AutoCropToPictures();
        dirty = true;
        return;
    }

    if (keptAngles && projectionObject->HasAngularExtent()) {
        projectionObject->ClampToLimits(thetaMin, thetaMax, phiMin, phiMax);
        double lonMin, lonMax, latMin, latMax;
        projectionObject->Limits(&lonMin, &lonMax, &latMin, &latMax);
        // The angles are carried over only if all four lie off the new projection's limits. One
        // side sitting on a limit, for instance after the clamp, is enough to drop them, and the
        // crop is then fitted to the pictures below.
        if (thetaMin != lonMin && thetaMax != lonMax && phiMin != latMin && phiMax != latMax) {
            ThetaPhiCropToXYnCrop(thetaMin, thetaMax, phiMin, phiMax, x_nMin, x_nMax, y_nMin, y_nMax);
            dirty = true;
            return;
        }
    }
    if (!full && geo_fitMode == 0)
        FitCropToPictures();
    dirty = true;
}

// Samples the whole plane at 100 by 100 points and boxes those that at least one camera sees. When
// no point hits, because the pictures are smaller than the grid's cells, the box comes from their
// frames instead. The current crop is not read, only replaced.
void PanoDef::FitCropToPictures()
{
    UpdateCameras();
    // The box starts inside out, minimum 1 and maximum 0, so that the first point found sets all
    // four sides.
    double bxMin = 1.0, byMin = 1.0, bxMax = 0.0, byMax = 0.0;
    // With 99 steps the indexes 0 to 99 reach both edges, 0.0 and 1.0.
    const double s = 1.0 / 99.0;
    // The two lists may differ in length, so only indexes present in both are used.
    const int n = std::min<int>(images.size(), cameras.size());
    bool hit = false;
    for (int i = 0; i < 100; ++i) {
        for (int j = 0; j < 100; ++j) {
            const double xn = i * s, yn = j * s;
            double theta, phi;
            projectionObject->XYnToThetaPhi(xn, yn, &theta, &phi);
            // Written as a negation so that a theta that is not a number is skipped as well.
            if (!(theta <= kValidTheta))
                continue;
            for (int k = 0; k < n; ++k) {
                // Visibility is not asked here, so hidden pictures widen the box too.
                if (!images[k]
                    || !cameras[k].ContainsDirection(theta, phi, images[k]->GetWidth(), images[k]->GetHeight()))
                    continue;
                bxMin = std::min(bxMin, xn);
                bxMax = std::max(bxMax, xn);
                byMin = std::min(byMin, yn);
                byMax = std::max(byMax, yn);
                hit = true;
            }
        }
    }
    // The true outline lies somewhere between the last point that hit and the next one that did
    // not, so each side moves out by one step. Hits in columns 20 to 60 give 19/99 to 61/99, about
    // 0.192 to 0.616.
    bxMin -= s;
    byMin -= s;
    bxMax += s;
    byMax += s;

    // The widened box is still inside out here, minimum 98/99 and maximum 1/99, so the frame
    // points can take it over in the same way as hits do.
    if (!hit) {
        for (int k = 0; k < n; ++k) {
            const Camera camera(cameras[k]);
            const double a = camera.cx, b = camera.cy;
            // Four corners and four side middles, with the camera's centre taken as half the
            // picture's size. For a cx of 1000.5 the x positions are 0, 1000 and 2001.
            const double frame[8][2] = {{0, 0},
                                        {double(int(a)), 0},
                                        {double(int(2 * a)), 0},
                                        {double(int(2 * a)), double(int(b))},
                                        {double(int(2 * a)), double(int(2 * b))},
                                        {double(int(a)), double(int(2 * b))},
                                        {0, double(int(2 * b))},
                                        {0, double(int(b))}};
            for (const auto &p : frame) {
                double theta, phi, xn, yn;
                camera.ImageToSphere(p[0], p[1], theta, phi);
                projectionObject->ThetaPhiToXYn(theta, phi, &xn, &yn);
                bxMin = std::min(bxMin, xn);
                bxMax = std::max(bxMax, xn);
                byMin = std::min(byMin, yn);
                byMax = std::max(byMax, yn);
            }
        }
        // Rounds outward to whole grid steps, so a tiny picture still gets a crop with some
        // extent. From 0.503 to 0.506 becomes 49/99 to 51/99, about 0.495 to 0.515.
        bxMin = s * std::floor(bxMin / s);
        byMin = s * std::floor(byMin / s);
        bxMax = s * std::ceil(bxMax / s);
        byMax = s * std::ceil(byMax / s);
    }
    // The widening and rounding can pass the plane's edges, so the crop is cut back to 0 and 1.
    x_nMin = std::max(0.0, bxMin);
    y_nMin = std::max(0.0, byMin);
    x_nMax = std::min(1.0, bxMax);
    y_nMax = std::min(1.0, byMax);
}

// The indexes come in ascending order and hold visible pictures only. Column 0 and row 0 count as
// outside here, like positions at or beyond the output's size; these give an empty list.
QVector<int> PanoDef::GetPictureIndexesAtCoordinates(int x, int y) const
{
    QVector<int> out;
    if (images.isEmpty() || !(x > 0 && x < panoWidth && y > 0 && y < panoHeight))
        return out;
    double theta, phi;
    ProjectionMap(x, y, theta, phi);
    picturesInDirection(theta, phi, &out);
    return out;
}

// Serves two uses. Without a list it stops at the first visible picture that holds the direction;
// with one it goes through them all and appends, leaving entries already in the list.
bool PanoDef::picturesInDirection(double theta, double phi, QVector<int> *out) const
{
    // The negation also turns away a theta that is not a number.
    if (!(theta < kValidTheta))
        return false;
    // The direction's point once for every camera.
    double px, py, pz;
    Camera::DirectionPoint(theta, phi, px, py, pz);
    const int n = std::min<int>(images.size(), cameras.size());
    bool any = false;
    for (int i = 0; i < n; ++i)
        if (images[i] && cameras[i].ContainsPoint(px, py, pz, images[i]->GetWidth(), images[i]->GetHeight())
            && IsImageVisible(i)) {
            any = true;
            if (!out)
                return true;
            out->append(i);
        }
    return any;
}

// The percentage of picture hits that fall on overlapped samples, weighted by the number of
// pictures and not by area. Four samples with 1, 1, 2 and 0 pictures give a total of 4 and an
// overlap of 2, so 50.
float PanoDef::ComputeOverlapRatio() const
{
    if (panoWidth == 0)
        return 0.0f;
    // The division is on whole numbers, so the step is a whole number of pixels. A width of 1234
    // gives a step of 12 and columns 6, 18 and so on to 1194. Below 100 pixels the step is 0,
    // every sample lands on position 0, which counts as outside, and the result is 0.
    const float sx = static_cast<float>(panoWidth / 100), sy = static_cast<float>(panoHeight / 100);
    int64_t total = 0, overlap = 0;
    // Whole-number sums: the columns may be added in any order.
#pragma omp parallel for schedule(dynamic, 4) reduction(+ : total, overlap) num_threads(std::max(1, KernelThreadCount()))
    for (int i = 0; i < 100; ++i) {
        const int x = static_cast<int>(0.5f * sx + static_cast<float>(i) * sx);
        for (int j = 0; j < 100; ++j) {
            const int y = static_cast<int>(0.5f * sy + static_cast<float>(j) * sy);
            const int m = GetPictureIndexesAtCoordinates(x, y).size();
            if (m >= 1)
                total += m;
            if (m > 1)
                overlap += m;
        }
    }
    // No sample met a picture, and the quotient would have a zero divisor.
    if (total == 0)
        return 0.0f;
    return static_cast<float>(overlap) / static_cast<float>(total) * 100.0f;
}

// The angle in radians, positive when the line rises to the right. On a planar projection it is
// taken from the pixels, with the sign turned because y grows downward: from (0, 0) to (100, -100)
// is +45 degrees. On a spherical one it is taken from the angles, where latitude already grows
// upward. Other projections give 0.
double PanoDef::GetLineAngle(double x1, double y1, double x2, double y2) const
{
    double t1, p1, t2, p2;
    ProjectionMap(x1, y1, t1, p1);
    ProjectionMap(x2, y2, t2, p2);
    switch (projectionObject->Type()) {
    case PROJECTION_PLANAR: return -std::atan2(y2 - y1, x2 - x1);
    case PROJECTION_SPHERICAL: return std::atan2(p2 - p1, t2 - t1);
    default: return 0.0;
    }
}

// Makes the size exactly 2 to 1. An even width is kept and sets the height: 4000 x 1999 becomes
// 4000 x 2000. An odd width has no whole half, so the height leads: 4001 x 2001 becomes 4002 x
// 2001.
void PanoDef::ForceFullSphereAspect(int &width, int &height)
{
    if (width % 2 != 0) {
        // A height beyond half the largest width is lowered rather than
        // doubled past it.
        height = std::min(height, std::numeric_limits<int>::max() / 2);
        width = 2 * height;
    } else {
        height = width / 2;
    }
}

// Finds the output size at which the finest picture keeps its resolution. Each picture's angle per
// pixel is averaged over 25 points, the smallest average wins, and the cropped plane size is
// divided by it. With no pictures both sizes keep the values the caller gave.
void PanoDef::GetMaxSize(int &width, int &height) const
{
    const int n = std::min<int>(images.size(), cameras.size());
    if (n == 0)
        return;
    // This start value also marks that nothing was measured: the one-pixel minimum further down
    // applies only when a picture has lowered it.
    float m = 1e10f;
    for (int p = 0; p < n; ++p) {
        if (!images[p])
            continue;
        const int w = images[p]->GetWidth(), h = images[p]->GetHeight();
        const Camera &camera = cameras[p];
        // The 5 by 5 grid starts at a quarter of the picture and spans half of it, so a width of
        // 4000 is sampled from 1000 to 2999.5 and the outer quarters stay out of the average.
        const float qw = w / 4.0f, qh = h / 4.0f;
        const float hw = (w - 1) / 2.0f, hh = (h - 1) / 2.0f;
        float values[25];
        int count = 0;
        for (int k = 0; k < 5; ++k) {
            for (int l = 0; l < 5; ++l) {
                const double u = qw + k * double(hw) / 4.0;
                const double v = qh + l * double(hh) / 4.0;
                double d[3][3];
                // The sample point and its neighbours one pixel to the right and one pixel down.
                camera.ImageToPoint(u, v, d[0][0], d[0][1], d[0][2]);
                camera.ImageToPoint(u + 1.0, v, d[1][0], d[1][1], d[1][2]);
                camera.ImageToPoint(u, v + 1.0, d[2][0], d[2][1], d[2][2]);
                // The directions are brought to length 1 so that their dot products are cosines.
                for (auto &dir : d) {
                    const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                    for (double &c : dir)
                        c /= len;
                }
                // Rounding can push the cosine of two almost equal directions slightly above 1,
                // where acos has no value; the clamp prevents that.
                auto dot = [&](int a, int b) {
                    return std::clamp(d[a][0] * d[b][0] + d[a][1] * d[b][1] + d[a][2] * d[b][2], -1.0, 1.0);
                };
                values[count++] = static_cast<float>((std::acos(dot(0, 1)) + std::acos(dot(0, 2))) / 2.0);
            }
        }
        float sum = 0.0f, sumSq = 0.0f;
        for (float value : values) {
            sum += value;
            sumSq += value * value;
        }
        const float mu = sum / 25.0f;
        const float var = sumSq / 25.0f - mu * mu;
        // The variance is a difference of two nearly equal floats and can come out slightly
        // negative, which the square root must not get.
        const float sigma = std::sqrt(std::max(0.0f, var));
        float kept = 0.0f;
        int keptCount = 0;
        for (float value : values) {
            if (value > mu - 2.0f * sigma && value < mu + 2.0f * sigma) {
                kept += value;
                ++keptCount;
            }
        }
        // The limits at two sigma are strict. When all 25 values are equal sigma is 0, none of
        // them is kept, and the plain mean is used instead.
        const float pixelAngle = keptCount > 0 ? kept / keptCount : mu;
        // The smallest angle per pixel belongs to the finest picture. Half of a plane 6 wide at
        // 0.001 per pixel asks for about 3000 pixels.
        m = std::min(m, pixelAngle);
    }
    double pw, ph;
    projectionObject->PlaneSize(&pw, &ph);
    width = truncToInt((x_nMax - x_nMin) * pw / m);
    height = truncToInt((y_nMax - y_nMin) * ph / m);
    // A measured panorama whose crop has an extent is at least one pixel a
    // side, however small its plane (a fisheye of a few degrees) is against
    // the pictures' pixels.
    if (m < 1e10f) {
        if (width == 0 && x_nMax > x_nMin && pw > 0.0)
            width = 1;
        if (height == 0 && y_nMax > y_nMin && ph > 0.0)
            height = 1;
    }
    // The two sides are truncated apart and can miss the 2 to 1 ratio by a pixel, so a full sphere
    // is brought back to it.
    if (IsFullHorizontal() && IsFullVertical())
        ForceFullSphereAspect(width, height);
}

// Measures for each picture how many output pixels one of its pixels covers at the largest output
// size. Points of the picture are taken to the output, moved there by a small step, and followed
// back into the picture.
void PanoDef::ComputePictureValues(QVector<int> &histogram, QVector<double> &values)
{
    const int savedW = panoWidth, savedH = panoHeight;
    // The pixel maps read the size from these members, so they hold the largest size during the
    // measurement. They must be put back before returning, and nothing else may rely on the output
    // size meanwhile.
    panoWidth = maxWidth;
    panoHeight = maxHeight;

    // Bin 100 / r: a ratio of 2 falls into bin 50, and ratios of 1 or less share bin 100.
    histogram = QVector<int>(101, 0);
    UpdateCameras();
    const int n = std::min<int>(images.size(), cameras.size());
    // Pictures that yield no sample keep the value 1.0.
    values = QVector<double>(n, 1.0);
    double lonMin, lonMax, latMin, latMax;
    projectionObject->Limits(&lonMin, &lonMax, &latMin, &latMax);
    // The step in output pixels for the differences below.
    const double e = static_cast<double>(0.01f);

    for (int p = 0; p < n; ++p) {
        if (!images[p])
            continue;
        const Camera &camera = cameras[p];
        const int w = images[p]->GetWidth(), h = images[p]->GetHeight();
        std::vector<double> ratios;
        for (int a = 0; a <= 5; ++a) {
            for (int b = 0; b <= 5; ++b) {
                double theta, phi;
                camera.ImageToSphere(w * a / 5.0, h * b / 5.0, theta, phi);
                // The negated range tests here and below also drop samples whose angles or
                // positions are not numbers.
                if (!(theta >= lonMin && theta <= lonMax && phi >= latMin && phi <= latMax))
                    continue;
                double X, Y;
                PanoThetaPhitoXY(theta, phi, X, Y);
                if (!(X >= 0.0 && X < panoWidth && Y >= 0.0 && Y < panoHeight))
                    continue;
                const double px[3][2] = {{X, Y}, {X + e, Y}, {X, Y + e}};
                double q[3][2];
                bool ok = true;
                for (int k = 0; k < 3 && ok; ++k) {
                    ProjectionMap(px[k][0], px[k][1], q[k][0], q[k][1]);
                    ok = q[k][0] <= kValidTheta;
                }
                if (!ok)
                    continue;
                double img[3][2];
                for (int k = 0; k < 3 && ok; ++k) {
                    // Each of the three points must still lie in the picture, since the distances
                    // below need them all.
                    ok = camera.ContainsDirection(q[k][0], q[k][1], w, h);
                    if (ok)
                        camera.SphereToImage(q[k][0], q[k][1], img[k][0], img[k][1], true);
                }
                if (!ok)
                    continue;
                // The distances the picture point moves for one step across and one step down. A
                // step of 0.01 that moves it by 0.02 means half an output pixel for each picture
                // pixel, a ratio of 0.5.
                const double d1 = std::hypot(img[1][0] - img[0][0], img[1][1] - img[0][1]);
                const double d2 = std::hypot(img[2][0] - img[0][0], img[2][1] - img[0][1]);
                const double r = (e / d1 + e / d2) / 2.0;
                // A sample whose mapping degenerated has no ratio.
                if (!(r == r))
                    continue;
                const int bin = std::clamp(truncToInt(std::floor(100.0 / r)), 0, 100);
                histogram[bin] += 1;
                ratios.push_back(r);
            }
        }
        if (ratios.empty())
            continue;
        // Picks the largest ratio that is not above twice the median, which keeps stretched
        // outliers from deciding. As the list is sorted, the last match is the largest: 0.8, 1.0,
        // 1.1 and 5.0 have the median 1.1, the limit 2.2 and the result 1.1.
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios[ratios.size() / 2];
        double value = ratios.front();
        for (double r : ratios)
            if (r <= 2.0 * median)
                value = r;
        values[p] = value;
    }
    panoWidth = savedW;
    panoHeight = savedH;
}

void PanoDef::GetPreviewSize(int width, int &w, int &h) const { previewSizeOf(x_nMax - x_nMin, y_nMax - y_nMin, width, w, h); }

// Fits the crop, measured in plane lengths, into a box of the given width and three quarters of it
// in height. For a width of 800, a crop of 2 by 1 gives 800 x 400, while a square one is limited
// by the height and gives 600 x 600. A crop without extent gives a height of 0.
void PanoDef::previewSizeOf(double cropWidth, double cropHeight, int width, int &w, int &h) const
{
    double pw, ph;
    projectionObject->PlaneSize(&pw, &ph);
    const double cw = cropWidth * pw, ch = cropHeight * ph;
    if (ch > 0.75 * cw) {
        w = truncToInt(0.75 * cw * width / ch);
        h = truncToInt(static_cast<float>(width) * 0.75f);
    } else {
        w = width;
        h = truncToInt(ch * width / cw);
    }
}

// Stores a crop given in plane coordinates, cut to the plane. The members are written before the
// tests for a full range, which take no arguments; a range that counts as full is then set to
// exactly 0 and 1.
void PanoDef::PanoramaCrop(double xnMin_, double xnMax_, double ynMin_, double ynMax_)
{
    x_nMin = std::max(0.0, xnMin_);
    x_nMax = std::min(1.0, xnMax_);
    y_nMin = std::max(0.0, ynMin_);
    y_nMax = std::min(1.0, ynMax_);
    if (IsFullHorizontal()) {
        x_nMin = 0.0;
        x_nMax = 1.0;
    }
    if (IsFullVertical()) {
        y_nMin = 0.0;
        y_nMax = 1.0;
    }
    // A crop set here ends the fit mode and is no longer automatic, so a later SetProjection tries
    // to carry it over through its angles.
    geo_fitMode = 0;
    cropFromAutoCrop = false;
    dirty = true;
}

// Proposes a rectangle in the preview's pixels, optionally scaled to the output's. The steps
// depend on their order: the uncovered pixels are cut away in preview pixels, then comes the
// scaling, and last the margin in the final unit. Without a preview the four values stay
// untouched.
void PanoDef::GetAutoCrop(const ZImage *preview, bool scaleToOutput, float &xmin, float &xmax, float &ymin,
                          float &ymax) const
{
    if (!preview)
        return;
    ZImage::ComputeAutoCrop(*preview, xmin, xmax, ymin, ymax);
    // A full range is not cropped, so only the other direction may give way.
    shrinkToCovered(*preview, !IsFullHorizontal(), !IsFullVertical(), xmin, xmax, ymin, ymax);
    if (scaleToOutput && preview->Width() > 0) {
        // One factor serves both directions, as the preview is taken to have the output's
        // proportions.
        const float f = static_cast<float>(panoWidth) / static_cast<float>(preview->Width());
        xmin *= f;
        xmax *= f;
        ymin *= f;
        ymax *= f;
    }
    // Before the largest output size is known the margin is that of a
    // full-size output.
    const double ratio = maxWidth > 0 ? double(panoWidth) / maxWidth : 1.0;
    // The margin shrinks with the output: 11 pixels at the largest width, 6 at half of it, 2 at a
    // tenth.
    const int margin = truncToInt(10.0 * ratio + 1.0);
    // A direction that spans the full range has no edge to keep away from, so it gets the whole
    // size and no margin.
    if (IsFullHorizontal()) {
        xmin = 0.0f;
        xmax = static_cast<float>(panoWidth);
    } else {
        xmin += margin;
        xmax -= margin;
    }
    if (IsFullVertical()) {
        ymin = 0.0f;
        ymax = static_cast<float>(panoHeight);
    } else {
        ymin += margin;
        ymax -= margin;
    }
}

void PanoDef::shrinkToCovered(const ZImage &coverage, bool narrowX, bool narrowY, float &xmin, float &xmax, float &ymin,
                              float &ymax)
{
    // The shape search is a heuristic: a coverage with notches or holes can
    // leave uncovered pixels inside its rectangle. Every pixel the rectangle
    // touches must be covered; each uncovered one found cuts the side that
    // keeps the larger rectangle.
    if (coverage.IsEmpty() || !(xmax > xmin) || !(ymax > ymin))
        return;
    const int W = coverage.Width(), H = coverage.Height();
    // Rounds outward to whole pixels, both ends included, and stays within the picture: 10.3 to
    // 50.2 is checked as columns 10 to 51.
    int x0 = std::max(0, int(std::floor(xmin))), x1 = std::min(W - 1, int(std::ceil(xmax)));
    int y0 = std::max(0, int(std::floor(ymin))), y1 = std::min(H - 1, int(std::ceil(ymax)));
    // A side that may not move will span the whole picture in the final crop, so the check covers
    // that whole span too.
    if (!narrowX) {
        x0 = 0;
        x1 = W - 1;
    }
    if (!narrowY) {
        y0 = 0;
        y1 = H - 1;
    }
    const int start[4] = {x0, x1, y0, y1};
    // Finds the first pixel with zero alpha, row by row, within the current rectangle. The lambda
    // reads the four bounds by reference, so each call sees the cuts made so far.
    auto uncovered = [&](int &ux, int &uy) {
        for (int y = y0; y <= y1; ++y) {
            const float *line = reinterpret_cast<const float *>(coverage.PixelAddress(0, y));
            for (int x = x0; x <= x1; ++x)
                if (line[4 * x + 3] == 0.0f) {
                    ux = x;
                    uy = y;
                    return true;
                }
        }
        return false;
    };
    int ux = 0, uy = 0;
    bool empty = false;
    // Ends after a finite number of passes, as each cut takes away at least one row or column.
    while (uncovered(ux, uy)) {
        // Candidate cuts: the left side past the pixel, the right side
        // before it, then the same for top and bottom.
        const int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;
        // The pixels left after each cut; -1 keeps a fixed side from winning. In a rectangle of
        // 100 by 50 with a hole at (90, 10) the cuts leave 450, 4500, 3900 and 1000, so the right
        // side moves to column 89.
        const int64_t area[4] = {narrowX ? (x1 - ux) * h : -1, narrowX ? (ux - x0) * h : -1,
                                 narrowY ? (y1 - uy) * w : -1, narrowY ? (uy - y0) * w : -1};
        const int best = int(std::max_element(area, area + 4) - area);
        // Even the best cut would leave nothing.
        if (area[best] <= 0) {
            empty = true;
            break;
        }
        switch (best) {
        case 0: x0 = ux + 1; break;
        case 1: x1 = ux - 1; break;
        case 2: y0 = uy + 1; break;
        default: y1 = uy - 1; break;
        }
    }
    // No covered rectangle along the sides that may move (a full range whose
    // picture is not covered across): the proposal stays as it was.
    if (empty)
        return;
    // Only the sides that moved change: an untouched rectangle stays as the
    // search gave it.
    if (x0 != start[0])
        xmin = float(x0);
    if (x1 != start[1])
        xmax = float(x1);
    if (y0 != start[2])
        ymin = float(y0);
    if (y1 != start[3])
        ymax = float(y1);
}

// Takes the proposed rectangle over as the crop, passed on as a centre and half extents in pixels.
// These are pixels of the current panoWidth and panoHeight, so the coverage must either be scaled
// or have that size. An empty coverage leaves the crop alone.
void PanoDef::ApplyAutoCrop(const ZImage *coverage, bool scaleToOutput)
{
    if (!coverage || coverage->IsEmpty())
        return;
    float l = 0, r = 0, t = 0, b = 0;
    GetAutoCrop(coverage, scaleToOutput, l, r, t, b);
    const float cx = (l + r) / 2, cy = (t + b) / 2;
    PanoramaCropCentered(double(cx), double(cy), double(r - cx), double(b - cy), 0.0);
    // SetProjection reads this mark to make the crop again. It is set after the crop call because
    // PanoramaCrop clears it.
    cropFromAutoCrop = true;
    cropDrawn = false;
}

ZImage PanoDef::CoverageImage(int width) const { return CoverageImage(width, x_nMin, x_nMax, y_nMin, y_nMax); }

// The covered share of a crop, from 0 to 1, counted on a coverage picture. Parts of the crop
// outside the plane are cut off first and do not lower the share. The value -1 means that no
// coverage picture could be made, which callers must tell apart from 0.
float PanoDef::CropCoverage(double xnMin, double xnMax, double ynMin, double ynMax, int width) const
{
    // A crop that lies wholly off the plane holds nothing of it.
    if (!(std::max(0.0, xnMin) < std::min(1.0, xnMax)) || !(std::max(0.0, ynMin) < std::min(1.0, ynMax)))
        return 0.0f;
    const ZImage coverage = CoverageImage(width, xnMin, xnMax, ynMin, ynMax);
    if (coverage.IsEmpty())
        return -1.0f;
    int64_t covered = 0;
    for (int y = 0; y < coverage.Height(); ++y) {
        // Four floats make a pixel, and the fourth, alpha, holds the coverage.
        const float *line = reinterpret_cast<const float *>(coverage.PixelAddress(0, y));
        for (int x = 0; x < coverage.Width(); ++x)
            covered += line[4 * x + 3] != 0.0f;
    }
    return float(double(covered) / (double(coverage.Width()) * coverage.Height()));
}

ZImage PanoDef::CoverageImage(int width, double xnMin, double xnMax, double ynMin, double ynMax) const
{
    xnMin = std::max(0.0, xnMin);
    xnMax = std::min(1.0, xnMax);
    ynMin = std::max(0.0, ynMin);
    ynMax = std::min(1.0, ynMax);
    ZImage coverage;
    int w = 0, h = 0;
    if (!(xnMin < xnMax) || !(ynMin < ynMax))
        return coverage;
    previewSizeOf(xnMax - xnMin, ynMax - ynMin, width, w, h);
    // Below 2 pixels a side the steps further down would divide by zero.
    if (images.isEmpty() || w < 2 || h < 2)
        return coverage;
    // The renderers warp a picture only inside its pieces, whose outline can
    // stop short of where the camera still sees the direction, and only
    // where the final render's read of the picture holds a pixel to sample
    // (it reads a reduced picture of a truncated size and may skip a
    // border): a pixel counts as covered only inside a piece of a picture
    // that sees it and that the render samples there.
    // Each shown picture's pieces and the box around them: a pixel outside
    // every box needs no direction, the camera is asked last.
    using Box = std::array<double, 4>; // xn min, xn max, yn min, yn max
    // One shown picture with its pieces in plane coordinates. The picture's index is kept because
    // skipped pictures make positions in the outline list differ from those in images, cameras and
    // reach.
    struct Outline
    {
        int index;
        Box around;
        std::vector<Box> pieces;
    };
    const auto inside = [](const Box &b, double xn, double yn) {
        return xn >= b[0] && xn <= b[1] && yn >= b[2] && yn <= b[3];
    };
    const int n = std::min<int>(images.size(), cameras.size());
    std::vector<RenderPieceList> lists(size_t(std::max(n, 0)));
    BuildPictureLists(*this, lists, "PanoDef::CoverageImage");
    const std::vector<RenderReach> reach = RenderReach::OfPictures(*this, xnMin, xnMax, ynMin, ynMax);
    std::vector<Outline> outlines;
    for (int i = 0; i < n; ++i) {
        if (!images[i] || !IsImageVisible(i))
            continue;
        // The box starts inside out and grows around the pieces.
        Outline o{i, {1.0, 0.0, 1.0, 0.0}, {}};
        for (const RenderPiece &p : lists[size_t(i)].pieces) {
            o.pieces.push_back({p.xnMin, p.xnMax, p.ynMin, p.ynMax});
            o.around = {std::min(o.around[0], p.xnMin), std::max(o.around[1], p.xnMax), std::min(o.around[2], p.ynMin),
                        std::max(o.around[3], p.ynMax)};
        }
        if (!o.pieces.empty())
            outlines.push_back(std::move(o));
    }
    // Only covered pixels are written below, so the others depend on starting with zero alpha.
    coverage.Create(w, h, ZImage::RGBA, 32, true);
    const double dx = xnMax - xnMin, dy = ynMax - ynMin;
    // Rows apart: each writes its own line only.
#pragma omp parallel for schedule(dynamic, 8) num_threads(std::max(1, KernelThreadCount()))
    for (int y = 0; y < h; ++y) {
        float *line = reinterpret_cast<float *>(coverage.PixelAddress(0, y));
        // The first and last rows lie exactly on the crop's edges, as in PanoXYToXYn.
        const double yn = ynMin + y * dy / (h - 1);
        // Declared inside the loop, so that threads working on different rows do not share them.
        std::vector<const Outline *> onRow, candidates;
        for (const Outline &o : outlines)
            if (yn >= o.around[2] && yn <= o.around[3])
                onRow.push_back(&o);
        // The tests go from cheap to costly: the row's boxes, the column's boxes, the pieces, and
        // only then the projection and the cameras. A row that meets no box is left at once.
        for (int x = 0; x < w && !onRow.empty(); ++x) {
            const double xn = xnMin + x * dx / (w - 1);
            candidates.clear();
            for (const Outline *o : onRow)
                if (xn >= o->around[0] && xn <= o->around[1]
                    && std::any_of(o->pieces.cbegin(), o->pieces.cend(),
                                   [&](const Box &b) { return inside(b, xn, yn); }))
                    candidates.push_back(o);
            if (candidates.empty())
                continue;
            double theta, phi;
            projectionObject->XYnToThetaPhi(xn, yn, &theta, &phi);
            if (!(theta < kValidTheta))
                continue;
            double px, py, pz;
            Camera::DirectionPoint(theta, phi, px, py, pz);
            for (const Outline *o : candidates) {
                const ImageDef *image = images[o->index].data();
                const Camera &camera = cameras[o->index];
                if (camera.ContainsPoint(px, py, pz, image->GetWidth(), image->GetHeight())
                    && reach[size_t(o->index)].Samples(camera, px, py, pz)) {
                    line[4 * x + 3] = 1.0f;
                    // One picture is enough to cover the pixel.
                    break;
                }
            }
        }
    }
    return coverage;
}

// Fits the crop to the pictures first, because the coverage picture is taken over the current
// crop. If that picture comes out empty, the fitted crop remains as the result.
void PanoDef::AutoCropToPictures()
{
    FitCropToPictures();
    const ZImage coverage = CoverageImage(kCoverageWidth);
    if (coverage.IsEmpty())
        return;
    // The rectangle is measured in the coverage picture's pixels; the margin
    // is that of an output of that width.
    const int savedW = panoWidth, savedH = panoHeight;
    // For the crop call the output takes the coverage picture's size, so that its pixels are
    // converted with the right width and height. This is also why the scaling to the output is
    // turned off.
    panoWidth = coverage.Width();
    panoHeight = coverage.Height();
    ApplyAutoCrop(&coverage, false);
    panoWidth = savedW;
    panoHeight = savedH;
}

// True as soon as one pixel of the coverage picture is uncovered. A gap that falls between its
// pixels is not seen, so a larger width finds finer gaps. Without a coverage picture the answer is
// false.
bool PanoDef::CropReachesOutside(int width) const
{
    const ZImage coverage = CoverageImage(width);
    if (coverage.IsEmpty())
        return false;
    for (int y = 0; y < coverage.Height(); ++y) {
        const float *line = reinterpret_cast<const float *>(coverage.PixelAddress(0, y));
        for (int x = 0; x < coverage.Width(); ++x)
            if (line[4 * x + 3] == 0.0f)
                return true;
    }
    return false;
}
