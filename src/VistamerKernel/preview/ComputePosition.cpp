// The viewpoint step of every preview run: levels and centres the panorama
// when asked, straightens it from drawn lines, chooses the automatic
// projection, fits the crop, derives the output size and stores the render
// scales. Everything it changes is part of the definition, so the final
// render uses it too.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "VistamerKernel/preview/SettleGeometry.h"
#include "VistamerKernel/verification/GeometricFits.h"
#include "ZMath/Rotation.h"
#include "ZMath/Transform2D.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZNumber.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

DenseMatrix ypr(double yaw, double pitch, double roll) { return RotationFromYawPitchRoll(yaw, pitch, roll); }

// Truncation of a size that saturates: a degenerate maximum size gives
// infinite or undefined quotients, which become 0 or the int range.
int truncSize(double v)
{
    if (!(v == v))
        return 0;
    return int(std::clamp(v, -2147483648.0, 2147483647.0));
}

double rollOf(const DenseMatrix &rotation)
{
    double y = 0, p = 0, r = 0;
    RotationToYawPitchRoll(rotation, y, p, r);
    return r;
}

} // namespace

DenseMatrix RotationOntoNormal(double nx, double ny, double nz)
{
    DenseMatrix a(3, 1), b(3, 1);
    *a.At(2, 0) = 1.0;
    *b.At(0, 0) = nx;
    *b.At(1, 0) = ny;
    *b.At(2, 0) = nz;
    DenseMatrix r = RotationBetweenVectors(a, b);
    if (r.IsFinite())
        return r;
    // No axis: the normal is (0, 0, 1) itself (or not a direction at all),
    // or its opposite, which a half turn about x carries it onto.
    return nz < 0 ? ypr(M_PI, 0.0, 0.0) : ypr(0.0, 0.0, 0.0);
}

void CRenderPreview::GetNormalisedExtent(double &xMin, double &xMax, double &yMin, double &yMax) const
{
    xMin = 1.0;
    xMax = 0.0;
    yMin = 1.0;
    yMax = 0.0;
    const size_t n = std::min(pieceLists.size(), size_t(std::max(0, int(definition->images.size()))));
    for (size_t i = 0; i < n; ++i)
        for (const RenderPiece &p : pieceLists[i].pieces) {
            xMin = std::min(xMin, p.xnMin);
            xMax = std::max(xMax, p.xnMax);
            yMin = std::min(yMin, p.ynMin);
            yMax = std::max(yMax, p.ynMax);
        }
}

bool ThetaCoverageOf(const std::vector<RenderPieceList> &lists, double theta, double &lo, double &hi)
{
    lo = M_PI;
    hi = -M_PI;
    bool found = false;
    for (const RenderPieceList &list : lists)
        for (const RenderPiece &p : list.pieces)
            if (p.thetaMin <= theta && theta <= p.thetaMax) {
                lo = std::min(lo, p.thetaMin);
                hi = std::max(hi, p.thetaMax);
                found = true;
            }
    return found;
}

bool CRenderPreview::ThetaCoverageAt(double theta, double &lo, double &hi) const
{
    return ThetaCoverageOf(pieceLists, theta, lo, hi);
}

CentringTurn FindCentringTurn(const std::vector<RenderPieceList> &lists, int pictureCount)
{
    CentringTurn c;
    double lo = 0, hi = 0;
    if (ThetaCoverageOf(lists, -M_PI, lo, hi)) {
        c.seam = true;
        // Each probe at the last end finds at least the piece that reached
        // it, so the ends only grow; the cap keeps a range that is not a
        // number from probing forever.
        size_t pieces = 0;
        for (const RenderPieceList &list : lists)
            pieces += list.pieces.size();
        // The coverage followed from `start` to the last end reached
        // (upwards: the pieces' ends, downwards: their starts).
        auto follow = [&](double start, bool upwards) {
            double t = start, end = start;
            for (size_t k = 0; k <= pieces; ++k) {
                const bool found = ThetaCoverageOf(lists, t, lo, hi);
                end = upwards ? hi : lo;
                if (!found || end == t)
                    break;
                t = end;
            }
            return end;
        };
        c.maxOverlap = follow(-M_PI, true);
        c.minOverlap = follow(M_PI, false);
        if (c.maxOverlap < c.minOverlap) {
            c.turn = true;
            c.middle = std::fma(c.maxOverlap + c.minOverlap, 0.5, M_PI);
        }
        return c;
    }
    double thetaMin = M_PI, thetaMax = -M_PI;
    const size_t n = std::min(lists.size(), size_t(std::max(0, pictureCount)));
    for (size_t i = 0; i < n; ++i)
        for (const RenderPiece &p : lists[i].pieces) {
            thetaMin = std::min(thetaMin, p.thetaMin);
            thetaMax = std::max(thetaMax, p.thetaMax);
        }
    c.turn = true;
    c.middle = (thetaMin + thetaMax) * 0.5;
    return c;
}

int AutomaticProjectionFor(double thetaMin, double thetaMax, double phiMin, double phiMax)
{
    const bool narrow = (thetaMax - thetaMin) < 2.0943951023931953;
    const bool nearPole = std::fabs(phiMax - M_PI / 2) < double(0.1f) || std::fabs(M_PI / 2 + phiMin) < double(0.1f);
    const bool flat = !nearPole && (phiMax - phiMin) < M_PI / 2;
    if (!flat)
        return PROJECTION_SPHERICAL;
    return narrow ? PROJECTION_PLANAR : PROJECTION_CYLINDRICAL;
}

void CRenderPreview::FitCentrePlane(bool withOrigin, float &nx, float &ny, float &nz) const
{
    std::vector<float> x, y, z;
    for (const Camera &c : definition->cameras) {
        double X = 0, Y = 0, Z = 0;
        c.ImageToPoint(c.cx, c.cy, X, Y, Z);
        x.push_back(float(X));
        y.push_back(float(Y));
        z.push_back(float(Z));
    }
    if (withOrigin) {
        x.push_back(0.0f);
        y.push_back(0.0f);
        z.push_back(0.0f);
    }
    nx = ny = nz = 0.0f;
    if (x.empty())
        return;
    float cx = 0, cy = 0, cz = 0;
    FitPlane(int(x.size()), x.data(), y.data(), z.data(), nx, ny, nz, cx, cy, cz);
}

void CRenderPreview::ClearPendingVerticalesIfApplied(const PreviewRenderFlags &applied)
{
    QMutexLocker lock(&flagsLock);
    if (pendingFlags.vertVertexes == applied.vertVertexes && pendingFlags.horiVertexes == applied.horiVertexes)
        pendingFlags.Verticales = false;
}

void CRenderPreview::UpdateCameras()
{
    for (Camera &c : definition->cameras)
        c.Update(0);
}

void DeriveOutputSize(PanoDef &def, int Mw, int Mh, int lastMaxWidth, int lastMaxHeight)
{
    int &w = def.render_width;
    int &h = def.render_height;
    float &pct = def.render_percent;
    if (def.nCols != 0 && def.nRows != 0)
        w = h = 0;
    // Without a maximum size (no usable picture) the request cannot become
    // a percentage and the percentage is kept.
    if (w != 0) {
        if (Mw > 0) {
            w = std::min(w, 2 * Mw);
            pct = float(w) / float(Mw) * 100.0f;
        }
    } else if (h != 0) {
        if (Mh > 0) {
            h = std::min(h, 2 * Mh);
            pct = float(h) / float(Mh) * 100.0f;
        }
    }
    if (pct == 0.0f)
        pct = 10.0f;
    const bool sizeMissing = def.nCols == 0 || def.nRows == 0;
    const bool maxChanged = lastMaxWidth != 0 && lastMaxHeight != 0 && (Mw != lastMaxWidth || Mh != lastMaxHeight);
    if (sizeMissing || maxChanged) {
        def.nCols = truncSize(double(float(Mw) * pct) / 100.0);
        def.nRows = truncSize(double(float(Mh) * pct) / 100.0);
    }
    if (def.IsFullHorizontal() && def.IsFullVertical()) {
        if (w != 0 && w != def.nCols) {
            def.nCols = w;
            def.nRows = w / 2;
        }
        if (h != 0 && h != def.nRows) {
            def.nCols = 2 * h;
            def.nRows = h;
        }
    }
}

void CRenderPreview::ComputePosition()
{
    PanoDef &def = *definition;
    const int n = def.cameras.size();
    auto say = [this](const QString &text) { log(text, QVariant()); };
    auto turn = [&def](const DenseMatrix &r) { def.ApplyRotation(r); };

    say(QStringLiteral("POSITION CALCULUS\n"));
    emit ProgressNextStage(0, 3, tr("Viewpoint adjustment"));

    // Levelling.
    if (flags.AutoLevel) {
        Autoleveling(flags.AutoTheta);
        if (def.forceHorizontal() == 1) {
            say(QStringLiteral("  forceHorizontal\n"));
            if (n >= 2) {
                float nx = 0, ny = 0, nz = 0;
                FitCentrePlane(true, nx, ny, nz);
                if (std::fabs(ny) >= 0.6f)
                    turn(ypr(0.0, 0.0, M_PI / 2));
            }
        }
        if (def.fitHorizontalPlan() == 1 && n >= 3) {
            float nx = 0, ny = 0, nz = 0;
            FitCentrePlane(false, nx, ny, nz);
            turn(RotationOntoNormal(double(nx), double(ny), double(nz)));
            turn(ypr(0.0, M_PI / 2, 0.0));
            turn(ypr(0.0, 0.0, M_PI));
            int up = 0, down = 0;
            for (const Camera &c : def.cameras) {
                const double r = rollOf(c.rotation);
                up += std::fabs(r - M_PI / 2) < 0.62831854 ? 1 : 0;
                down += std::fabs(r + M_PI / 2) < 0.62831854 ? 1 : 0;
            }
            if (up > down)
                turn(ypr(0.0, 0.0, M_PI));
        }
        if (n > 0) {
            float sum = 0.0f;
            for (const Camera &c : def.cameras)
                sum += float(std::fabs(rollOf(c.rotation)));
            const float mean = sum / float(n);
            if (std::fabs(double(mean) - M_PI) <= double(0.1f))
                turn(ypr(0.0, 0.0, M_PI));
        }
        ComputeAllRenderRange();
        double t0 = 0, t1 = 0, p0 = 0, p1 = 0;
        GetAngularExtent(t0, t1, p0, p1);
        if (p1 < -1.5)
            turn(ypr(0.0, M_PI / 2, 0.0));
        if (p0 > 1.5)
            turn(ypr(0.0, -M_PI / 2, 0.0));
        if (def.pitch90() == 1 && n > 0) {
            double yaw = 0, pitch = 0, roll = 0;
            RotationToYawPitchRoll(def.cameras[n - 1].rotation, yaw, pitch, roll);
            turn(ypr(-yaw, 0.0, 0.0));
        }
    }
    emit ProgressStep();

    // Horizontal centring.
    if (flags.AutoTheta) {
        ComputeAllRenderRange();
        say(QStringLiteral("  Auto Theta\n"));
        const CentringTurn c = FindCentringTurn(pieceLists, def.images.size());
        // The angles are logged in full (the shortest text that reads back
        // the same double), so a log line can reproduce the turn.
        if (c.seam) {
            say(QStringLiteral("  unsplit panorama\n"));
            say(QStringLiteral("  thetaMaxOverlap %1\n").arg(ZNumber::fromDouble(c.maxOverlap)));
            say(QStringLiteral("  thetaMinOverlap %1\n").arg(ZNumber::fromDouble(c.minOverlap)));
        }
        if (c.turn) {
            say(QStringLiteral("  thetaMiddle %1\n").arg(ZNumber::fromDouble(c.middle)));
            turn(RotationX(float(-c.middle)));
        }
    }
    emit ProgressStep();

    // Straightening from the drawn lines, once.
    if (flags.Verticales) {
        UpdateCameras();
        ApplyVerticalLines(flags.vertVertexes, flags.horiVertexes);
        ClearPendingVerticalesIfApplied(flags);
    }

    // Projection.
    ComputeAllRenderRange();
    double thetaMin = 0, thetaMax = 0, phiMin = 0, phiMax = 0;
    GetAngularExtent(thetaMin, thetaMax, phiMin, phiMax);
    const int p0 = def.projection;
    say(QStringLiteral("  projection %1\n").arg(p0));
    if (p0 == -1) {
        def.projection = PROJECTION_SPHERICAL;
        const int chosen = AutomaticProjectionFor(thetaMin, thetaMax, phiMin, phiMax);
        if (chosen != PROJECTION_SPHERICAL) {
            def.projection = chosen;
            def.SetProjectionObject(CreateProjectionForType(chosen));
        }
    } else if (!def.projectionObject || def.projectionObject->Type() != p0) {
        def.SetProjectionObject(CreateProjectionForType(p0));
        ComputeAllRenderRange();
    }

    // Crop fit.
    say(QStringLiteral("  fitMode %1\n").arg(def.fitMode()));
    if (def.fitMode() == 1) {
        // Without any piece the extents are the inverted start ranges: there
        // is nothing to fit to, and the crop is kept rather than inverted.
        const int p = def.projection;
        if (p == PROJECTION_SPHERICAL || p == PROJECTION_CYLINDRICAL || p == PROJECTION_MERCATOR) {
            if (thetaMin <= thetaMax && phiMin <= phiMax)
                def.ThetaPhiCropToXYnCrop(thetaMin, thetaMax, phiMin, phiMax, def.x_nMin, def.x_nMax, def.y_nMin,
                                          def.y_nMax);
        } else {
            if (p != p0)
                ComputeAllRenderRange();
            double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
            GetNormalisedExtent(x0, x1, y0, y1);
            // An extent without width or height (pieces that the projection
            // draws into a single line or point) fits no crop: the crop is
            // kept, so the panorama keeps an output size.
            if (x0 < x1 && y0 < y1) {
                def.x_nMin = x0;
                def.x_nMax = x1;
                def.y_nMin = y0;
                def.y_nMax = y1;
            }
        }
        def.render_filenameTpl.remove(QStringLiteral("%e"), Qt::CaseSensitive);
    } else if (def.fitMode() == 2) {
        def.x_nMin = def.y_nMin = 0.0;
        def.x_nMax = def.y_nMax = 1.0;
    }
    emit ProgressStep();

    // Output size.
    int Mw = def.maxWidth, Mh = def.maxHeight;
    def.GetMaxSize(Mw, Mh);
    def.maxWidth = Mw;
    def.maxHeight = Mh;
    DeriveOutputSize(def, Mw, Mh, lastMaxWidth, lastMaxHeight);
    lastMaxWidth = Mw;
    lastMaxHeight = Mh;

    // Render scales.
    QVector<double> values;
    def.ComputePictureValues(def.resolutionHistogram, values);
    renderScales.resize(n);
    for (int i = 0; i < n; ++i) {
        const float s = i < values.size() ? float(values[i]) : 1.0f;
        def.cameras[i].scale = s;
        renderScales[i] = s;
    }

    // Pending layer grouping.
    if (def.layer_groupMode != 0) {
        def.RegroupLayersBy(def.layer_groupMode);
        def.layer_groupMode = 0;
        def.SetColorCorrectionMode(def.eqMode(), def.eqPerLayer());
    }
}

void SettleGeometryForRender(PanoDef &definition, bool levelAndCentre)
{
    CRenderPreview settler(&definition);
    settler.flags = PreviewRenderFlags();
    settler.flags.AutoLevel = levelAndCentre;
    settler.flags.AutoTheta = levelAndCentre;
    settler.ComputePosition();
}

void SettleLoadedProjectForRender(PanoDef &definition)
{
    SettleGeometryForRender(definition, false);
    if (!definition.IsHdrInput())
        definition.colorHisto.SetUnitRange();
}
