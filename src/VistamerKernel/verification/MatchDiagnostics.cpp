/*
 * Turns one picture pair's geometry into drawings and number grids. Both drawings start an
 * SvgFrame, which gathers the SVG text in memory, bring rays back to pixels through each camera's
 * lens, add lines with picture 2's shifted right by picture 1's width, and save last. The grid
 * dump goes the other way, from pixels to rays: for each trial field of view it solves the second
 * one, finds the rotation again and compares the grid cells with the rotated match rays. The two
 * numeric helpers at the end stand alone.
 */
#include "VistamerKernel/verification/MatchDiagnostics.h"
#include "VistamerKernel/verification/EssentialMatrix.h"
#include "VistamerKernel/verification/RotationFit.h"
#include "VistamerKernel/verification/SphericalRansacFilter.h"
#include "ZMath/Camera.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Keeps six significant digits, so 1234.5678 becomes 1234.57.
QString num(double v) { return QString::number(v, 'g', 6); }

void pixelOf(const Camera &camera, const double ray[3], double &u, double &v)
{
    switch (camera.lens) {
    case LensModel_standard: camera.RectilinearPointToImage(ray[0], ray[1], ray[2], u, v); break;
    case LensModel_fisheye: camera.FisheyePointToImage(ray[0], ray[1], ray[2], u, v); break;
    case LensModel_equirectangular: camera.EquirectPointToImage(ray[0], ray[1], ray[2], u, v); break;
    // An unlisted lens gives NaN, which fails the comparisons in drawable, so no curve segment is
    // drawn for it.
    default: u = v = NAN; break;
    }
}

struct SvgFrame
{
    double W1, H1, W2, H2;
    QString text;

    SvgFrame(const QString &href1, const QString &href2, const Camera &camera1, const Camera &camera2)
        : W1(2.0 * camera1.cx), H1(2.0 * camera1.cy), W2(2.0 * camera2.cx), H2(2.0 * camera2.cy)
    {
        text += QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>\n<!-- SVG graphic -->\n");
        text += QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                               "width=\"%1px\" height=\"%2px\" preserveAspectRatio=\"xMinYMin meet\" "
                               "viewBox=\"0 0 %1 %2\" version=\"1.1\">\n")
                    .arg(num(W1 + W2), num(H1));
        // The four values go in with a single arg call, so a percent sign inside a picture
        // reference is not taken for another placeholder.
        const QString image = QStringLiteral("<image x=\"%1\" y=\"0\" width=\"%2px\" height=\"%3px\" opacity=\"1\" "
                                             "xlink:href=\"%4\"/>\n");
        text += image.arg(QStringLiteral("0"), num(W1), num(H1), href1.toHtmlEscaped());
        text += image.arg(num(W1), num(W2), num(H2), href2.toHtmlEscaped());
    }

    void Line(double xa, double ya, double xb, double yb, const char *colour)
    {
        text += QStringLiteral("<polyline points=\"%1,%2,%3,%4\" stroke=\"%5\" stroke-width=\"2\" fill=\"none\"/>\n")
                    .arg(num(xa), num(ya), num(xb), num(yb), QLatin1String(colour));
    }

    // Appends the closing tag before writing, so a frame is saved once and takes no lines
    // afterwards.
    void Save(const QString &path)
    {
        text += QStringLiteral("</svg>\n");
        ZSave::writeFile(path, text.toUtf8());
    }
};

// Scales v in place to length 1. v must not be zero, since the division would then give NaN.
void normalise(double v[3])
{
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k)
        v[k] /= n;
}

// out must be a different array from a and b, because its elements are written while the inputs
// are still being read.
void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

void WriteMatchesSvg(QString href1, QString href2, const Camera &camera1, const Camera &camera2, const Matrix3 &E,
                     const DenseMatrix &rays1, const DenseMatrix &rays2, QString path, bool drawInliers,
                     bool drawOutliers, double threshold)
{
    SvgFrame svg(href1, href2, camera1, camera2);
    const int N = std::min(rays1.Rows(), rays2.Rows());
    for (int i = 0; i < N; ++i) {
        const double a[3] = {rays1.Get(i, 0), rays1.Get(i, 1), rays1.Get(i, 2)};
        const double b[3] = {rays2.Get(i, 0), rays2.Get(i, 1), rays2.Get(i, 2)};
        double xa, ya, xb, yb;
        pixelOf(camera1, a, xa, ya);
        pixelOf(camera2, b, xb, yb);
        // An error that is not a number compares false here and so counts as an outlier.
        const bool inlier = EpipolarError(E, rays1, rays2, i) <= threshold;
        if (inlier ? drawInliers : drawOutliers)
            svg.Line(xa, ya, xb + svg.W1, yb, inlier ? "#00FF00" : "#FF0000");
    }
    svg.Save(path);
}

void WriteEpipolarCurvesSvg(QString href1, QString href2, const Camera &camera1, const Camera &camera2,
                            const Matrix3 &E, QString path)
{
    SvgFrame svg(href1, href2, camera1, camera2);
    static const char *const colours[6] = {"#FF0000", "#00FF00", "#0000FF", "#FF00FF", "#00FFFF", "#FFFF00"};
    // A quarter of picture 1's width, used for both pictures: 1000 pixels when cx is 2000.
    // Neighbouring samples farther apart are not joined, which keeps an equirectangular curve that
    // leaves one side and returns on the other from being drawn straight across.
    const double limit = 0.5 * camera1.cx;
    // Crossing a normal with this fixed direction yields some vector in the normal's plane; the
    // normal must not be parallel to it, or the product vanishes.
    const double helper[3] = {1.0, 2.0, 4.0};
    const auto drawable = [limit](double u0, double v0, double u1, double v1, double W, double H) {
        return std::hypot(u1 - u0, v1 - v0) < limit && u0 >= 0 && v0 >= 0 && u1 >= 0 && v1 >= 0 && u0 < W && u1 < W
            && v0 < H && v1 < H;
    };
    for (int k = 0; k < 6; ++k) {
        double p[3];
        // The six starting points lie at 80 percent of the width and at sevenths of the height:
        // with cy = 350 they are at y = 100, 200 and so on to 600.
        camera1.EquirectImageToPoint(1.6 * camera1.cx, 2.0 * camera1.cy * (k + 1) / 7.0, p[0], p[1], p[2]);
        double nrm[3], a[3], m[3], a1[3], na[3], ma1[3];
        // E p is the normal, in camera 2's frame, of the plane holding the rays that can match p.
        // The vector a is then a unit ray inside that plane.
        for (int r = 0; r < 3; ++r)
            nrm[r] = E.At(r, 0) * p[0] + E.At(r, 1) * p[1] + E.At(r, 2) * p[2];
        normalise(nrm);
        cross(nrm, helper, a);
        normalise(a);
        // E transposed times a is the normal of the corresponding plane in camera 1's frame. That
        // plane contains p, because a is perpendicular to E p.
        for (int r = 0; r < 3; ++r)
            m[r] = E.At(0, r) * a[0] + E.At(1, r) * a[1] + E.At(2, r) * a[2];
        normalise(m);
        cross(m, helper, a1);
        normalise(a1);
        // Each plane now has two perpendicular unit vectors, so the cosine and sine sums below run
        // round a full circle of unit rays.
        cross(m, a1, ma1);
        cross(nrm, a, na);
        double prev1[2] = {0, 0}, prev2[2] = {0, 0};
        bool first = true;
        // Steps of 1.8 degrees. Equal theta does not mean matching points in the two pictures;
        // only the curves as wholes correspond.
        for (double theta = 0.0; theta <= 2.0 * M_PI; theta += M_PI / 100.0) {
            const double c = std::cos(theta), s = std::sin(theta);
            double P1[3], P2[3];
            for (int r = 0; r < 3; ++r) {
                P1[r] = a1[r] * c + ma1[r] * s;
                P2[r] = a[r] * c + na[r] * s;
            }
            double cur1[2], cur2[2];
            pixelOf(camera1, P1, cur1[0], cur1[1]);
            pixelOf(camera2, P2, cur2[0], cur2[1]);
            if (!first) {
                if (drawable(prev1[0], prev1[1], cur1[0], cur1[1], svg.W1, svg.H1))
                    svg.Line(prev1[0], prev1[1], cur1[0], cur1[1], colours[k]);
                if (drawable(prev2[0], prev2[1], cur2[0], cur2[1], svg.W2, svg.H2))
                    svg.Line(prev2[0] + svg.W1, prev2[1], cur2[0] + svg.W1, cur2[1], colours[k]);
            }
            first = false;
            std::copy(cur1, cur1 + 2, prev1);
            std::copy(cur2, cur2 + 2, prev2);
        }
    }
    svg.Save(path);
}

namespace {

// The equidistant fisheye ray of a pixel at field of view f, whatever the
// camera's lens type.
void equidistantRay(const Camera &camera, double x, double y, double f, double out[3])
{
    const double u = x - camera.cx - camera.offset_x, v = y - camera.cy - camera.offset_y;
    const double rho = std::sqrt(u * u + v * v);
    // acos covers only 0 to pi, so the sign of v picks the half plane. At the centre rho is 0 and
    // the guard avoids 0 / 0; the ray is then (0, 0, 1).
    double psi = rho > 0.0 ? std::acos(u / rho) : 0.0;
    if (v <= 0.0)
        psi = -psi;
    // The angle from the axis grows linearly with rho and reaches f / 2 at fisheye_radius; with f
    // = pi, a point at that radius looks exactly sideways.
    const double t = rho / camera.fisheye_radius * f / 2.0;
    out[0] = std::sin(t) * std::cos(psi);
    out[1] = std::sin(t) * std::sin(psi);
    out[2] = std::cos(t);
}

} // namespace

// The cameras are taken by value because each step overwrites their fields of view.
QString DumpRayDistanceMaps(const MatchPoints &matches, Camera camera1, Camera camera2, int a, int b, int c, int d,
                            PolarPairGeometry &geometry, const std::vector<ScoreOrderedIndex> &list)
{
    const int n = matches.Usable(matches.Count());
    const int polar = static_cast<int>(geometry.polarMatches.size());
    const auto inside = [](int i, int size) { return i >= 0 && i < size; };
    if (!inside(a, n) || !inside(b, n) || !inside(c, polar) || !inside(d, polar))
        return QString();
    // Out-of-range indices are skipped without counting towards the cap of 2000, and the order of
    // the list decides which matches get in.
    std::vector<int> entries;
    for (size_t k = 0; k < list.size() && entries.size() < 2000; ++k)
        if (inside(list[k].index, n))
            entries.push_back(list[k].index);

    constexpr int kRows = 562, kCols = 375; // every tenth of 5616 x 3744 positions
    // Allows 14 bytes of text per cell: 562 * 375 * 14 = 2950500 bytes a file, about 328 million
    // for the 111 files requested below.
    const uint64_t bytesPerFile = uint64_t(kRows) * kCols * 14;
    const QString slot = TempFolders::instance()->chooseFolder(111 * bytesPerFile);
    if (slot.isEmpty())
        return QString();
    const QString folder = QFileInfo(slot).absolutePath();
    const QString held = QFileInfo(slot).path(); // as the scratch set names it

    const double xA[2] = {matches.X1(a), matches.X1(b)}, yA[2] = {matches.Y1(a), matches.Y1(b)};
    const double xB[2] = {matches.X2(a), matches.X2(b)}, yB[2] = {matches.Y2(a), matches.Y2(b)};
    const PairAngleTerms terms = geometry.PairTerms(c, d);
    std::vector<double> grid(static_cast<size_t>(kRows) * kCols);
    std::vector<double> q(3 * grid.size());
    DenseMatrix R;
    int k = 0;
    // k advances together with phi, so 100 degrees goes to dist0 and 101 degrees to dist1.
    for (double phi = 1.7453292519943295; phi <= 3.6651914291880923; phi += 0.017453292519943295, ++k) {
        // A new file of the run's private folder, made through its descriptor.
        QFile file;
        const int fd =
            TempFolders::instance()->openFile(held + QStringLiteral("/dist%1").arg(k), O_WRONLY | O_CREAT | O_EXCL);
        // The QFile owns the descriptor only once open succeeds; after a failed open it has to be
        // closed by hand or it would leak.
        const bool opened = fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        if (fd >= 0 && !opened)
            ::close(fd);
        std::fill(grid.begin(), grid.end(), 0.0);
        double f2 = phi;
        geometry.SolveSecondFov(terms, phi, f2);
        // Both fields of view must be set before the rotation is computed, since it is derived
        // from these cameras.
        camera1.f = phi;
        camera2.f = f2;
        RotationFromTwoMatches(xA, yA, xB, yB, camera1, camera2, R);
        const double s = camera2.lens == LensModel_fisheye ? camera2.fisheye_radius : camera2.radius;
        // A larger cosine means a smaller angle, so this floor gives cells far from the match rays
        // one common value and leaves the detail close to them.
        const double floorCos = std::cos(30.0 * f2 / s);
        // The cell rays depend on f2 and are rebuilt at each step, three doubles per cell. Rows
        // step through y up to 5610, columns through x up to 3740.
        for (int row = 0; row < kRows; ++row)
            for (int col = 0; col < kCols; ++col)
                equidistantRay(camera2, 10.0 * col, 10.0 * row, f2, &q[3 * (size_t(row) * kCols + col)]);
        for (const int j : entries) {
            double p[3], Rp[3];
            equidistantRay(camera1, matches.X1(j), matches.Y1(j), phi, p);
            for (int r = 0; r < 3; ++r)
                Rp[r] = R.Get(r, 0) * p[0] + R.Get(r, 1) * p[1] + R.Get(r, 2) * p[2];
            for (size_t cell = 0; cell < grid.size(); ++cell) {
                const double dot = q[3 * cell] * Rp[0] + q[3 * cell + 1] * Rp[1] + q[3 * cell + 2] * Rp[2];
                grid[cell] = std::max({grid[cell], floorCos, dot});
            }
        }
        // A file that could not be made costs only its own step; the remaining fields of view are
        // still dumped.
        if (!opened)
            continue;
        QTextStream out(&file);
        for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < kCols; ++col)
                out << grid[size_t(row) * kCols + col] << ' ';
            out << '\n';
        }
    }
    return folder;
}

void ProjectThroughRotationRows(double X, double Y, double Z, const Camera &camera, const DenseMatrix &M, double &u,
                                double &v)
{
    // The half width scales both axes, keeping pixels square. At a 90 degree field of view tan is
    // 1, so with cx = 1000 a row product of 0.5 lands 500 pixels from the shifted centre.
    const double s = std::tan(0.5 * camera.f), h = camera.cx;
    u = camera.cx + camera.offset_x + h * (M.Get(0, 0) * X + M.Get(0, 1) * Y + M.Get(0, 2) * Z) / s;
    v = camera.cy + camera.offset_y + h * (M.Get(1, 0) * X + M.Get(1, 1) * Y + M.Get(1, 2) * Z) / s;
}

void MeanAndVariance(const double *values1, const double *values2, int n, double &mean1, double &mean2,
                     double &variance1, double &variance2)
{
    double s1 = 0.0, s2 = 0.0, q1 = 0.0, q2 = 0.0;
    for (int i = 0; i < n; ++i) {
        s1 += values1[i];
        s2 += values2[i];
        q1 += values1[i] * values1[i];
        q2 += values2[i] * values2[i];
    }
    mean1 = s1 / n;
    mean2 = s2 / n;
    // Mean of the squares minus the square of the mean: 1 and 3 give 5 - 4 = 1. n must be
    // positive, as the divisions have no other guard.
    variance1 = q1 / n - mean1 * mean1;
    variance2 = q2 / n - mean2 * mean2;
}
