/*
 * Predicts which picture positions the final render can sample. OfPictures copies the definition,
 * sets the crop and lets RenderScales derive one scale per picture; read size and border follow
 * from that scale, and Samples then tests single directions against them. The rounding here has to
 * match the render's, or a position near a picture's edge would be judged differently from how it
 * is drawn.
 */
#include "VistamerKernel/pieces/RenderReach.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/warp/InterpolationKernels.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/QtContainerCopy.h"

#include <algorithm>
#include <cmath>

bool RenderReach::Samples(const Camera &camera, double x, double y, double z) const
{
    double u = -1.0, v = -1.0;
    camera.PointToImage(x, y, z, u, v, true);
    // The warp's position: the camera's at level -1, in single precision.
    const float sx = float(u * double(scale)), sy = float(v * double(scale));
    // Written as negated comparisons so that NaN and infinity are refused too, and the int
    // conversions below stay in range.
    if (!(std::fabs(sx) < 1e9f) || !(std::fabs(sy) < 1e9f))
        return false;
    // At -0.4 floor gives -1, which is outside, while truncation gives 0, which is inside when the
    // border is 0.
    const int ix = nearest ? int(std::floor(sx)) : int(sx);
    const int iy = nearest ? int(std::floor(sy)) : int(sy);
    // Width 100 with border 2 accepts columns 2 to 97.
    return border <= ix && ix < width - border && border <= iy && iy < height - border;
}

void RenderReach::PictureScales(const QVector<double> &magnification, float percent, QVector<float> &scales,
                                QVector<float> &resolution)
{
    const int n = magnification.size();
    const float p = percent / 100.0f;
    scales = QVector<float>(n, -1.0f);
    QVector<double> inverse = magnification;
    float largest = -1e10f;
    for (int i = 0; i < n; ++i) {
        const double m = magnification[i];
        if (m == 0.0) // a NaN goes on
            continue;
        // At 50 percent, m = 0.8 gives 0.4, raised to 0.5; m = 3 gives 1.5, capped at 1.
        float scale = float(m * double(p));
        if (p > scale)
            scale = p;
        if (scale > 1.0f)
            scale = 1.0f;
        scales[i] = scale;
        inverse[i] = 1.0 / m;
        // Magnifications 2 and 4 have inverses 0.5 and 0.25, so their weights become 1 and 0.5. A
        // zero magnification is skipped and its inverse stays 0.
        largest = std::max(largest, float(inverse[i]));
    }
    resolution = QVector<float>(n, 0.0f);
    for (int i = 0; i < n; ++i)
        resolution[i] = float(inverse[i]) / largest;
}

int RenderReach::ReadSize(int size, float scale)
{
    const int v = int(float(size) * scale);
    return v < 2 ? 1 : v;
}

// A setting of 10 at scale 0.25 gives 2; a setting of 3 would truncate to 0 and is raised to 1.
int RenderReach::Border(int setting, double scale) { return setting == 0 ? 0 : std::max(1, int(double(setting) * scale)); }

void RenderReach::RenderScales(PanoDef &pano, QVector<float> &scales, QVector<float> &resolution)
{
    // The full size must be stored first, as the magnifications are taken at that size.
    pano.GetMaxSize(pano.maxWidth, pano.maxHeight);
    QVector<int> histogram;
    QVector<double> magnification;
    pano.ComputePictureValues(histogram, magnification);
    // Pictures without a computed value get 0 here, which PictureScales leaves at scale -1.
    magnification.resize(pano.images.size());
    PictureScales(magnification, pano.render_percent, scales, resolution);
}

VOX_QT_CONTAINER_COPY_BEGIN
std::vector<RenderReach> RenderReach::OfPictures(const PanoDef &pano, double xnMin, double xnMax, double ynMin,
                                                 double ynMax)
{
    // Without a projection these default entries, 1 x 1 pixel at scale 1, are returned as they
    // are.
    std::vector<RenderReach> reach(size_t(std::max(0, int(pano.cameras.size()))));
    if (!pano.projectionObject)
        return reach;
    // The render's working copy as far as its scales need it.
    PanoDef copy(pano.groupNumber);
    // Only the PanoDatas part is assigned here, so pictures, cameras and projection follow
    // separately. The projection is cloned, giving the copy an object of its own.
    static_cast<PanoDatas &>(copy) = static_cast<const PanoDatas &>(pano);
    copy.images = pano.images;
    copy.cameras = pano.cameras;
    copy.SetProjectionObject(CloneProjection(*pano.projectionObject));
    copy.x_nMin = xnMin;
    copy.x_nMax = xnMax;
    copy.y_nMin = ynMin;
    copy.y_nMax = ynMax;
    QVector<float> scales, resolution;
    RenderScales(copy, scales, resolution);
    for (int i = 0; i < pano.cameras.size(); ++i) {
        // A negative scale marks a picture that PictureScales skipped.
        RenderReach &r = reach[size_t(i)];
        // A picture without a scale keeps its camera's, as in the render.
        r.scale = i < scales.size() && scales[i] >= 0.0f ? scales[i] : pano.cameras[i].scale;
        const ImageDef *image = i < pano.images.size() ? pano.images[i].data() : nullptr;
        r.width = image ? ReadSize(image->GetWidth(), r.scale) : 1;
        r.height = image ? ReadSize(image->GetHeight(), r.scale) : 1;
        r.border = Border(pano.render_skipCameraBorders, double(r.scale));
        r.nearest = pano.render_interpolation == WarpKernels::kNearest;
    }
    return reach;
}
VOX_QT_CONTAINER_COPY_END
