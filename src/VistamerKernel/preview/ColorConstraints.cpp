/*
 * Builds colour pairs from the places where pictures overlap. Sample points are laid out on
 * full-size camera copies, read from each picture's preview, turned into a direction and projected
 * into the other pictures, where a second read decides whether there is an overlap. Positions stay
 * in full-size pixels throughout; only the preview read scales them down. The previews are all
 * obtained before the pairing starts and are held until it ends, because each one is read both as
 * source and as target.
 */
#include "VistamerKernel/preview/ColorConstraints.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/PreviewStore.h"
#include "ZTools/Profiler.h"
#include "ZTools/ZMessageProvider.h"

#include <cmath>
#include <exception>
#include <memory>
#include <vector>

namespace {

// Full-size copies of the definition's cameras.
QVector<Camera> fullSizeCameras(const PanoDef &definition)
{
    // The non-const loop below detaches this QVector from the definition's, so updating the copies
    // leaves the definition's cameras as they are.
    QVector<Camera> cameras = definition.cameras;
    for (Camera &c : cameras)
        c.Update(0);
    return cameras;
}

QVector<QVector<QPoint>> samplePoints(const PanoDef &definition, const QVector<Camera> &cameras)
{
    const int n = std::min(definition.images.size(), cameras.size());
    QVector<QVector<QPoint>> all;
    all.reserve(n);
    for (int i = 0; i < n; ++i) {
        const ImageDef *picture = definition.images[i].data();
        const Camera &camera = cameras[i];
        // A missing picture still gets its list of points, so that list i stays that of picture i.
        // Its zero size puts border points at -1, and the readers refuse a picture without a size.
        const int w = picture ? picture->GetWidth() : 0;
        const int h = picture ? picture->GetHeight() : 0;
        const int cx = int(camera.cx), cy = int(camera.cy);
        QPoint border[8];
        if (camera.lens == LensModel_fisheye) {
            // The diagonal points of the circle lie radius / sqrt(2) away along each axis: a
            // radius of 1000 gives 707.
            const int r = int(camera.fisheye_radius / std::sqrt(2.0));
            const int ri = int(camera.fisheye_radius);
            const QPoint ring[8] = {{cx - r, cy - r}, {cx - ri, cy},    {cx - r, cy + r}, {cx, cy - ri},
                                    {cx, cy + ri},    {cx + r, cy - r}, {cx + ri, cy},    {cx + r, cy + r}};
            for (int k = 0; k < 8; ++k) {
                QPoint p = ring[k];
                // A circle may reach beyond the frame, so its points are pulled back to the
                // nearest edge pixel.
                if (p.x() < 0)
                    p.setX(0);
                else if (p.x() >= w)
                    p.setX(w - 1);
                if (p.y() < 0)
                    p.setY(0);
                else if (p.y() >= h)
                    p.setY(h - 1);
                border[k] = p;
            }
        } else {
            const QPoint frame[8] = {{0, 0},      {0, cy},    {0, h - 1},  {cx, 0},
                                     {cx, h - 1}, {w - 1, 0}, {w - 1, cy}, {w - 1, h - 1}};
            for (int k = 0; k < 8; ++k)
                border[k] = frame[k];
        }
        QVector<QPoint> points;
        points.reserve(17);
        points.append(QPoint(cx, cy));
        const float factors[2] = {0.75f, 0.98f};
        for (const QPoint &p : border)
            for (float f : factors) {
                // floor(v + 0.5) rounds halves upwards on both sides of the centre: 1.5 becomes 2
                // and -1.5 becomes -1. With cx = 2000 and a border point at x = 3999, the two
                // samples fall at 3499 and 3959.
                const int dx = int(std::floor(f * float(p.x() - cx) + 0.5f));
                const int dy = int(std::floor(f * float(p.y() - cy) + 0.5f));
                points.append(QPoint(cx + dx, cy + dy));
            }
        all.append(points);
    }
    return all;
}

// Squared normalised radius and centred position of a full-size position.
void placeSample(const Camera &camera, int width, int height, double x, double y, float &radius2, float pos[2])
{
    // The scale makes the squared radius 1 on the fisheye circle, or at the corner (0, 0) for
    // other lenses. With centre (2000, 1500) rho2 is 6,250,000, so the point (3500, 1500) gets
    // 2,250,000 / 6,250,000 = 0.36.
    const double rho2 = camera.lens == LensModel_fisheye ? camera.fisheye_radius * camera.fisheye_radius
                                                         : camera.cx * camera.cx + camera.cy * camera.cy;
    const double dx = x - camera.cx, dy = y - camera.cy;
    // A camera without a centre or circle (never set up) has no radius scale.
    radius2 = rho2 > 0.0 ? float((dx * dx + dy * dy) / rho2) : 0.0f;
    // Divides by the picture's size, so callers place a sample only after ReadPreviewColor has
    // accepted it, which rules out a zero width or height.
    pos[0] = float(x / width - 0.5);
    pos[1] = float(y / height - 0.5);
}

} // namespace

float ColorLuminanceWeight(float r, float g, float b)
{
    // The factors add up to 1, so a grey has its own value as luminance. On the ramps, L = 0.1 and
    // L = 0.9 both weigh about 0.5.
    const float L = 0.2125f * r + 0.7154f * g + 0.0721f * b;
    if (L <= 0.05f)
        return 0.001f;
    if (L <= 0.15f)
        return 10.0f * (L - 0.05f);
    if (L >= 0.95f)
        return 0.001f;
    if (L >= 0.85f)
        return 10.0f * (0.95f - L);
    return 1.0f;
}

QVector<QVector<QPoint>> ColorSamplePoints(const PanoDef &definition)
{
    return samplePoints(definition, fullSizeCameras(definition));
}

bool ReadPreviewColor(const ZImage &preview, int width, int height, double x, double y, float rgb[3])
{
    if (preview.IsEmpty() || width <= 0 || height <= 0 || preview.BitsPerComponent() != 8)
        return false;
    // Written as a negated test so that a coordinate that is not a number is refused too.
    if (!(x > -1.0 && x < width && y > -1.0 && y < height))
        return false;
    // One scale, taken from the widths, serves both axes. A 400 x 300 preview of a 4000 x 3000
    // picture gives 0.1, and x = 3999 reads column 399. The preview's height may not match that
    // scale exactly, hence the second bounds test.
    const double s = double(float(preview.Width()) / float(width));
    const double px = s * x, py = s * y;
    if (!(preview.Width() > px && preview.Height() > py))
        return false;
    const uint8_t *p = preview.PixelAddress(int(px), int(py));
    // The preview of a grey picture is grey: one byte for all three.
    const bool grey = preview.ComponentsPerPixel() < 3;
    for (int k = 0; k < 3; ++k)
        rgb[k] = float(p[grey ? 0 : k]) / 255.0f;
    return true;
}

const ZImage *PicturePreview(PreviewHold &hold)
{
    const ZImage *preview = nullptr;
    try {
        preview = hold.image();
    } catch (const std::exception &) {
        return nullptr; // a picture that cannot be read has no samples
    } catch (...) {
        return nullptr;
    }
    return preview && !preview->IsEmpty() ? preview : nullptr;
}

QVector<ColorConstraint> ComputeColorConstraints(PanoDef &definition, ZMessageProvider *reporter)
{
    if (reporter)
        reporter->log(QStringLiteral("COLOR CORRECTION - CAMERA CONSTRAINT CALCULATION"), QVariant());
    const QString section = QStringLiteral("R2_Pairs");
    Profiler::begin(section);
    QVector<ColorConstraint> constraints;
    const QVector<Camera> cameras = fullSizeCameras(definition);
    const QVector<QVector<QPoint>> points = samplePoints(definition, cameras);
    const int n = points.size();
    QVector<const ZImage *> previews(n, nullptr);
    // The holds keep the previews alive while the raw pointers in previews are in use; they must
    // not go before the pairing loop ends.
    std::vector<std::unique_ptr<PreviewHold>> holds;
    for (int i = 0; i < n; ++i) {
        holds.emplace_back(new PreviewHold(i < definition.images.size() ? definition.images[i].data() : nullptr));
        previews[i] = PicturePreview(*holds.back());
    }
    for (int i = 0; i < n; ++i) {
        if (!previews[i])
            continue;
        const int wi = definition.images[i]->GetWidth(), hi = definition.images[i]->GetHeight();
        for (const QPoint &p : points[i]) {
            // One record serves all targets of this sample: the A half is filled once, the B half
            // is overwritten for each k, and append stores a copy. Three pictures give at most 3 x
            // 17 x 2 = 102 records.
            ColorConstraint c;
            if (p.x() < 0 || p.y() < 0 || !ReadPreviewColor(*previews[i], wi, hi, p.x(), p.y(), c.colorA))
                continue;
            placeSample(cameras[i], wi, hi, p.x(), p.y(), c.radius2A, c.posA);
            double lambda = 0.0, phi = 0.0;
            cameras[i].ImageToSphere(p.x(), p.y(), lambda, phi);
            for (int k = 0; k < n; ++k) {
                if (k == i || !previews[k])
                    continue;
                const int wk = definition.images[k]->GetWidth(), hk = definition.images[k]->GetHeight();
                double X = 0.0, Y = 0.0;
                cameras[k].SphereToImage(lambda, phi, X, Y, true);
                // This read is also the overlap test: a direction that lands outside picture k
                // gives no record.
                if (!ReadPreviewColor(*previews[k], wk, hk, X, Y, c.colorB))
                    continue;
                placeSample(cameras[k], wk, hk, X, Y, c.radius2B, c.posB);
                c.weight = ColorLuminanceWeight(c.colorA[0], c.colorA[1], c.colorA[2])
                    * ColorLuminanceWeight(c.colorB[0], c.colorB[1], c.colorB[2]);
                c.enabled = true;
                c.imageA = i;
                c.imageB = k;
                constraints.append(c);
            }
        }
    }
    // Cleared even when no record was made, so an empty result also counts as up to date.
    definition.colorConstraintsDirty = false;
    // Closes the section opened above; a return added in between would have to close it as well.
    Profiler::end(section);
    if (reporter)
        reporter->log(QStringLiteral("   Number of constraints %1 \n").arg(uint(constraints.size())), QVariant());
    return constraints;
}

void CRenderPreview::CalculateColorConstraints()
{
    // The old records go before the new ones are built, and with them any changed enabled flag:
    // each new record starts enabled.
    colorConstraints.clear();
    colorConstraints = ComputeColorConstraints(*definition, this);
}

// The leading :: is needed because the member hides the free function of the same name.
QVector<QVector<QPoint>> CRenderPreview::ColorSamplePoints() { return ::ColorSamplePoints(*definition); }
