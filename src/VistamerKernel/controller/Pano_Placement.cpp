// Picture placement and interactive preview slots of the controller.
#include "VistamerKernel/controller/Pano.h"

#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZTools/QtContainerCopy.h"

#include <QMutexLocker>

VOX_QT_CONTAINER_COPY_BEGIN

void Pano::GetImageLocation(int index, double &yaw, double &pitch, double &roll, double &focal, double &fov,
                            double &k1, double &k2, double &k3, double &offx, double &offy)
{
    // The lock covers the whole read, so the returned values all come from one state of the
    // definition and not from the middle of a change made under the same lock.
    PanoLocker lock(this);
    definition->GetImageLocation(index, yaw, pitch, roll, focal, fov, k1, k2, k3, offx, offy);
}

void Pano::GetImageLocation(int index, double &yaw, double &pitch, double &roll, double &focal, double &fov,
                            double &k1, double &k2, double &k3, double &offx, double &offy, bool &doH, double H[9])
{
    PanoLocker lock(this);
    definition->GetImageLocationFull(index, yaw, pitch, roll, focal, fov, k1, k2, k3, offx, offy, doH, H);
}

// Recomputes the camera of picture i after its placement changed and, outside gpuPreview 1, moves
// the centre of its layer along. It takes no lock itself, so the caller must hold PanoLocker, as
// the setters below do. A number outside the cameras is ignored.
void Pano::refreshCamera(PanoDef &def, int i)
{
    if (i < 0 || i >= def.cameras.size())
        return;
    Camera &camera = def.cameras[i];
    camera.Update(0);
    // There can be fewer layers than cameras: with 5 cameras and 3 layers, picture 4 gets its
    // camera updated but stops here, before layers[4] would be read out of range.
    if (gpuPreview == 1 || i >= layers.size())
        return;
    double lambda = 0, phi = 0, x = 0, y = 0;
    // The centre goes through sphere angles to panorama coordinates. Update has to run first so
    // that the refreshed camera is used.
    camera.CenterToSphere(lambda, phi, false);
    def.PanoThetaPhitoXY(lambda, phi, x, y);
    layers[i].centreX = float(x);
    layers[i].centreY = float(y);
}

void Pano::SetImageLocation(int index, double yaw, double pitch, double roll, double fov)
{
    PanoLocker lock(this);
    definition->SetImageLocation(index, yaw, pitch, roll, fov);
    // Raised after the change and still under the lock, so code taking the same lock finds the new
    // position and the flag together.
    restartRequested = true;
    refreshCamera(*definition, index);
}

void Pano::SetImageLocation(int index, double yaw, double pitch, double roll, double fov, double k1, double k2,
                            double k3, double offx, double offy)
{
    PanoLocker lock(this);
    definition->SetImageLocationLens(index, yaw, pitch, roll, fov, k1, k2, k3, offx, offy);
    restartRequested = true;
    refreshCamera(*definition, index);
}

void Pano::SetImageLocation(int index, double yaw, double pitch, double roll, double fov, double k1, double k2,
                            double k3, double offx, double offy, bool doH, const double H[9])
{
    PanoLocker lock(this);
    definition->SetImageLocationFull(index, yaw, pitch, roll, fov, k1, k2, k3, offx, offy, doH, H);
    restartRequested = true;
    refreshCamera(*definition, index);
}

// Common tail of the interactive slots. The definition must already hold the new placement and the
// caller must hold the lock. Cameras are refreshed in both preview modes, but a render is
// requested only when gpuPreview is not 1.
void Pano::RtpPreviewUpdate(PanoDef *pPanoDef, QVector<int> &indexes)
{
    restartRequested = true;
    for (int i : indexes)
        refreshCamera(*pPanoDef, i);
    if (gpuPreview == 1)
        return;
    PreviewRenderFlags f;
    f.RenderPieces = true;
    f.Blend = true;
    f.RTP = true;
    f.pictureIndexes = indexes;
    Request(f);
}

void Pano::SetMouseTranslation(QVector<int> indexes, float xc, float yc)
{
    PanoLocker lock(this);
    definition->SetMouseTranslation(indexes, double(xc), double(yc));
    RtpPreviewUpdate(definition, indexes);
}

void Pano::SetMouseRotation(QVector<int> indexes, float dRoll)
{
    PanoLocker lock(this);
    definition->SetMouseRotation(indexes, double(dRoll));
    RtpPreviewUpdate(definition, indexes);
}

void Pano::SetMouseZoom(QVector<int> indexes, QVector<double> fov)
{
    PanoLocker lock(this);
    definition->SetMouseZoom(indexes, fov);
    RtpPreviewUpdate(definition, indexes);
}

namespace {
// Lists the numbers 0 to n-1, so 4 images give 0, 1, 2, 3 and no images give an empty list.
QVector<int> allPictures(const PanoDef &def)
{
    QVector<int> list(def.images.size());
    for (int i = 0; i < list.size(); ++i)
        list[i] = i;
    return list;
}
} // namespace

void Pano::RTPPanoMove(float xs, float ys, float current_x, float current_y)
{
    PanoLocker lock(this);
    definition->RTPPanoMove(double(xs), double(ys), double(current_x), double(current_y));
    // A move of the whole panorama concerns every picture, not a selection. The list needs a name
    // because RtpPreviewUpdate takes a non-const reference, which cannot bind to a temporary.
    QVector<int> list = allPictures(*definition);
    RtpPreviewUpdate(definition, list);
}

void Pano::RTPPanoRotate(float xs, float ys, float dangle)
{
    PanoLocker lock(this);
    definition->RTPPanoRotate(double(xs), double(ys), double(dangle));
    QVector<int> list = allPictures(*definition);
    RtpPreviewUpdate(definition, list);
}

void Pano::RTPSetViewport(int windows_width, int w_xmin, int w_xmax, int w_ymin, int w_ymax,
                          QVector<LayerDef> *layerList)
{
    PanoLocker lock(this);
    renderer->SetViewport(windows_width, w_xmin, w_xmax, w_ymin, w_ymax);
    // Without a list the controller's own layers are filled. With one, the result goes there and
    // the own layers are not the target.
    QVector<LayerDef> &target = layerList ? *layerList : layers;
    // Read back from the renderer after SetViewport, so the layers are computed from the values
    // the renderer holds and not from the raw arguments.
    const PreviewViewport &v = renderer->viewport;
    if (KernelParametersSnapshot().gpuFastRender)
        CRenderPreview::RTPSetViewport(*definition, target, v.windows_width, v.w_xmin, v.w_xmax, v.w_ymin, v.w_ymax);
    else
        CRenderPreview::RTPPrepareVertexArray(*definition, target, v.windows_width, v.w_xmin, v.w_xmax, v.w_ymin,
                                              v.w_ymax, false);
}

void Pano::RTPSetViewport(int windows_width, int w_xmin, int w_xmax, int w_ymin, int w_ymax)
{
    RTPSetViewport(windows_width, w_xmin, w_xmax, w_ymin, w_ymax, nullptr);
}

void Pano::SetImageLocationValidate()
{
    OptimOptions options;
    {
        PanoLocker lock(this);
        BeginEdit(tr("Set image location"));
        // Copied under the lock: a copy-back may replace them.
        options = definition->optimOptions;
    }
    // Emitted after the inner block has released the lock, so a directly connected slot does not
    // run inside it.
    emit Updated();
    // Set on the copy only. The options stored in the definition keep their own value.
    options.keepPositions = true;
    optimizer->SetOptions(options);
    StandardRequest();
}

void Pano::GuessUnlinkedPictureCamera()
{
    editWithRedraw(tr("Guess unlinked picture position"), [this] { definition->GuessUnlinkedPictureCamera(); });
}

VOX_QT_CONTAINER_COPY_END
