// The real-time preview on the graphics card: one layer per picture, drawn
// by the layer program into a float accumulation (weighted colours and the
// summed weights), normalised and read back.
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLProgram20.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/LayerUniforms.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/Profiler.h"
#include "ZTools/ZException.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <memory>
#include <vector>

#ifndef GL_TEXTURE_RECTANGLE
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif
#ifndef GL_RGBA32F
#define GL_RGBA32F 0x8814
#define GL_RGB32F 0x8815
#endif

namespace {

// Times a block for the profiler from construction to scope exit, so the early returns inside the
// blocks below still close their section.
struct GpuSection
{
    explicit GpuSection(const char *n) : name(QLatin1String(n)) { Profiler::begin(name); }
    ~GpuSection() { Profiler::end(name); }
    QString name;
};

// Projects the direction of the camera's centre into panorama coordinates. An image without a
// camera keeps the centre and scale its layer already has.
void cameraCentre(const PanoDef &def, int i, LayerDef &layer)
{
    if (i >= def.cameras.size())
        return;
    double lon = 0.0, lat = 0.0, px = 0.0, py = 0.0;
    def.cameras[i].CenterToSphere(lon, lat, false);
    def.PanoThetaPhitoXY(lon, lat, px, py);
    // The position is cut to whole pixels: 812.7 becomes 812.
    layer.centreX = float(int(px));
    layer.centreY = float(int(py));
    layer.renderScale = def.cameras[i].scale;
}

// Acts on the texture bound to this target on the active unit, so it has to follow the bind.
void linearFilter(unsigned target)
{
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// The layer's rectangles as quadrilaterals; texture coordinates from `tex`.
template <class Tex> void drawRects(const ZGLFunctions *f, const LayerDef &layer, Tex tex)
{
    f->glBegin(GL_QUADS);
    for (const LayerRect &r : layer.rects) {
        // The corners go round the edge: (x0,y0), (x0,y1), (x1,y1), (x1,y0). Any order that jumps
        // across a diagonal would draw a crossed shape instead of a full rectangle.
        const float xs[4] = {r.x0, r.x0, r.x1, r.x1};
        const float ys[4] = {r.y0, r.y1, r.y1, r.y0};
        for (int k = 0; k < 4; ++k) {
            float s = 0.0f, t = 0.0f;
            tex(xs[k], ys[k], s, t);
            f->glTexCoord2f(s, t);
            f->glVertex2f(xs[k], ys[k]);
        }
    }
    f->glEnd();
}

} // namespace

// Draws nothing: the values are kept until renderOnGpu hands them to RTPPrepareVertexArray, where
// they help choose the texture scale.
void CRenderPreview::SetViewport(int windows_width, int w_xmin, int w_xmax, int w_ymin, int w_ymax)
{
    viewport.windows_width = windows_width;
    viewport.w_xmin = float(w_xmin);
    viewport.w_xmax = float(w_xmax);
    viewport.w_ymin = float(w_ymin);
    viewport.w_ymax = float(w_ymax);
}

// Prepares one layer per image with the rectangles of its pieces, their enclosing box, the camera
// centre and the texture scale. RTPRenderFullToZImage draws from the result.
void CRenderPreview::RTPPrepareVertexArray(PanoDef &def, QVector<LayerDef> &out, int windows_width, float w_xmin,
                                           float w_xmax, float w_ymin, float w_ymax, bool setOutputSize)
{
    const int n = def.images.size();
    out = QVector<LayerDef>(n);
    // The output size is set first so that everything computed from def below sees the new size.
    if (setOutputSize) {
        def.panoWidth = def.maxWidth;
        def.panoHeight = def.maxHeight;
    }
    double Xmin = 0, Xmax = 0, Ymin = 0, Ymax = 0;
    def.GetProjectionExtendF(Xmin, Xmax, Ymin, Ymax);
    for (int i = 0; i < n; ++i) {
        LayerDef &layer = out[i];
        RenderPieceList list;
        if (i < def.cameras.size())
            list.ComputeRanges(def.cameras[i], def.images[i].data(), def);
        // The box starts inside out, so the first piece sets all four sides. A picture without
        // pieces keeps it that way: with extents 0 to 1000 its width is 0 - 1000 + 1 = -999, and
        // its empty rects list means nothing is drawn.
        layer.x = int(Xmax);
        layer.y = int(Ymax);
        int right = int(Xmin), bottom = int(Ymin);
        cameraCentre(def, i, layer);
        layer.rects.clear();
        for (const RenderPiece &p : list.pieces) {
            layer.x = std::min(layer.x, int(p.xMin));
            layer.y = std::min(layer.y, int(p.yMin));
            right = std::max(right, int(p.xMax));
            bottom = std::max(bottom, int(p.yMax));
            layer.rects.append({float(p.xMin), float(p.yMin), float(p.xMax), float(p.yMax)});
        }
        layer.width = right - layer.x + 1;
        layer.height = bottom - layer.y + 1;
    }
    // A second loop, because the level of detail is chosen from a layer whose box and centre are
    // complete.
    for (LayerDef &layer : out)
        layer.textureScale = float(
            RenderPieceList::LevelOfDetail(layer, windows_width, int(w_xmin), int(w_xmax), int(w_ymin), int(w_ymax)));
    // The drawing reads the size and tables of these transforms, so they are brought up to date
    // before it starts.
    def.UpdateColorTransforms();
}

// A simpler counterpart of RTPPrepareVertexArray: all layers share one rectangle spanning the
// normalised square from (0,0) to (1,1), and no piece ranges are computed.
void CRenderPreview::RTPSetViewport(PanoDef &def, QVector<LayerDef> &out, int windows_width, float w_xmin, float w_xmax,
                                    float w_ymin, float w_ymax)
{
    const int n = def.images.size();
    out = QVector<LayerDef>(n);
    double Xmin = 0, Xmax = 0, Ymin = 0, Ymax = 0;
    def.GetProjectionExtendF(Xmin, Xmax, Ymin, Ymax);
    double ax = 0, ay = 0, bx = 0, by = 0;
    def.XYnToPanoXY(0.0, 0.0, ax, ay);
    def.XYnToPanoXY(1.0, 1.0, bx, by);
    // The corners are held against the opposite projection extents. Corners at 0 and 1000 with
    // extents 0 to 1000 stay as they are, and W becomes 1 - 0 + 1000 = 1001.
    const double x0 = std::min(ax, Xmax), y0 = std::min(ay, Ymax);
    const double x1 = std::max(bx, Xmin), y1 = std::max(by, Ymin);
    const int W = int(1 - x0 + x1), H = int(1 - y0 + y1);
    if (n < 1)
        return;
    for (int i = 0; i < n; ++i) {
        LayerDef &layer = out[i];
        cameraCentre(def, i, layer);
        layer.x = int(x0);
        layer.y = int(y0);
        layer.width = W;
        layer.height = H;
        layer.textureScale = float(
            RenderPieceList::LevelOfDetail(layer, windows_width, int(w_xmin), int(w_xmax), int(w_ymin), int(w_ymax)));
        layer.rects.append({float(x0), float(y0), float(x1), float(y1)});
    }
}

// Fits the panorama into a square of the given size, keeping its proportions. 4000 by 2000 with
// size 800 gives W = 800, H = 400 and zoom = 0.2.
bool CRenderPreview::PreviewRasterSize(int outputWidth, int outputHeight, int size, int &W, int &H, float &zoom)
{
    W = H = 0;
    zoom = 0.0f;
    if (outputWidth < 1 || outputHeight < 1 || size < 1)
        return false;
    const float ow = float(outputWidth), oh = float(outputHeight), s = float(size);
    if (oh >= ow) {
        H = size;
        W = int(s * ow / oh);
        zoom = s / oh;
    } else {
        W = size;
        H = int(s * oh / ow);
        zoom = s / ow;
    }
    // The short side is cut down and may vanish: 10000 by 5 at size 800 gives a height of 0.4, cut
    // to 0, and the result is false.
    return W >= 1 && H >= 1;
}

// Adds up the weighted pictures in one float buffer while reading the sum so far from a second,
// then divides by the weights and reads the result back into image. It needs a current OpenGL
// context and two valid programs. On an early return image is left untouched, so the caller
// empties it beforehand and tests it afterwards.
void CRenderPreview::RTPRenderFullToZImage(ZImage &image, int size)
{
    emit ProgressNextStage(0, 4, tr("Rendering Preview"));
    PanoDef &def = *definition;
    int W = 0, H = 0;
    float zoom = 0.0f;
    // An empty raster has no zoom: nothing to draw.
    if (!PreviewRasterSize(def.panoWidth, def.panoHeight, size, W, H, zoom))
        return;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    ZGLFunctions functions;
    const ZGLFunctions *f = &functions;
    if (!functions.resolve(context) || !layerProgram || !layerProgram->isValid() || !normalizeProgram
        || !normalizeProgram->isValid())
        return;

    ZGLSetPixelView(f, W, H);
    // Lets the layer rectangles stay in panorama coordinates: at zoom 0.2 an x of 2000 lands 400
    // pixels in.
    f->glScalef(zoom, zoom, 1.0f);

    const int n = def.images.size();
    // Pictures without a colour transform are not drawn, since the program needs a table for each
    // one.
    const int m = std::min(int(def.colorTrfs.size()), n);
    ZGLTexMgr *manager = ZGLTexMgr::instance();
    std::vector<ZGLTexture *> textures;
    // Position k in textures stands for image k, so the list must be filled in order and without
    // gaps. Clearing it at the end keeps a texture from being returned twice.
    auto giveBack = [&]() {
        for (size_t k = 0; k < textures.size(); ++k) {
            if (manager) {
                // Given back (the manager deletes those it made for this call).
                manager->ReturnTexture(def.images[int(k)]->GetPath(), textures[k]);
            } else {
                delete textures[k];
            }
        }
        textures.clear();
    };
    for (int i = 0; i < m; ++i) {
        ImageDef *picture = def.images[i].data();
        ZGLTexture *texture = nullptr;
        if (picture && manager) {
            texture = manager->GetTex2(picture->GetPath(), 4);
        } else if (picture) {
            // Without a manager the picture is requested at preview size, so 5000 pixels become
            // 1000 at zoom 0.2. The texture is then owned here, and the unique_ptr deletes it if
            // Allocate fails.
            const int lw = int(float(picture->GetWidth()) * zoom), lh = int(float(picture->GetHeight()) * zoom);
            if (ZImage *locked = picture->Lock(lw, lh, false)) {
                std::unique_ptr<ZGLTexture> made(new ZGLTexture(0));
                if (made->Allocate(*locked, false))
                    texture = made.release();
            }
            picture->Unlock(lw, lh, false);
        }
        // One missing texture stops the whole drawing. Those already collected go back first, and
        // image stays as it was.
        if (!texture) {
            giveBack();
            setError(tr("Image %1 is missing").arg(picture ? picture->GetPath() : QString::number(i)));
            return;
        }
        textures.push_back(texture);
    }

    ZGLProgram20 &layer = *layerProgram;
    layer.Use();
    // Unit 0 carries the picture, unit 1 its colour table and unit 2 the sum so far. The binds in
    // the drawing loop must use the same numbers.
    layer.SetUniform("texSrc", 0);
    layer.SetUniform("texLut", 1);
    layer.SetUniform("texDst", 2);
    layer.SetUniform("projection", def.projectionObject->Type());
    // The projection's parameters go to uniforms named p0, p1 and so on, in list order.
    const QVector<double> parameters = def.projectionObject->Parameters();
    for (int k = 0; k < parameters.size(); ++k)
        layer.SetUniform(QStringLiteral("p%1").arg(k).toLatin1().constData(), float(parameters[k]));
    layer.SetUniform("doBlend", 1);
    layer.SetUniform("doLut", 1);
    layer.SetUniform("opacity", -1.0f);

    // Two targets are needed because OpenGL leaves it undefined to sample a texture while
    // rendering into it. Float components hold sums above 1 without clipping.
    std::unique_ptr<QOpenGLFramebufferObject> A(
        new QOpenGLFramebufferObject(W, H, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_RECTANGLE, GL_RGBA32F));
    std::unique_ptr<QOpenGLFramebufferObject> B(
        new QOpenGLFramebufferObject(W, H, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_RECTANGLE, GL_RGBA32F));
    // Both start at zero, because the first picture already reads B as the sum so far.
    for (QOpenGLFramebufferObject *fbo : {A.get(), B.get()}) {
        fbo->bind();
        f->glClearColor(0, 0, 0, 0);
        f->glClear(GL_COLOR_BUFFER_BIT);
        fbo->release();
    }
    emit ProgressStep();

    // One colour table per drawn picture: a single row of trf.Size() texels with the three
    // channels side by side.
    std::vector<std::unique_ptr<ZGLTexture>> tables;
    for (int i = 0; i < m; ++i) {
        const ColorTrf &trf = def.colorTrfs[i];
        tables.emplace_back(new ZGLTexture(GL_TEXTURE_RECTANGLE));
        tables.back()->UploadRGBFloat(trf.Size(), 1, trf.Table(0), trf.Table(1), trf.Table(2), GL_RGB32F);
    }

    auto bindUnit = [f](int unit, unsigned target, unsigned id) {
        f->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        f->glBindTexture(target, id);
    };
    auto toXYn = [&def](float x, float y, float &s, float &t) {
        double sn = 0, tn = 0;
        def.PanoXYToXYn(double(x), double(y), sn, tn);
        s = float(sn);
        t = float(tn);
    };
    auto same = [](float x, float y, float &s, float &t) {
        s = x;
        t = y;
    };
    // The bound on layers guards against a list shorter than the images; RTPPrepareVertexArray
    // must have filled it for this definition.
    for (int i = 0; i < m && i < layers.size(); ++i) {
        const ImageDef *picture = def.images[i].data();
        const Camera &camera = def.cameras[i];
        const ColorTrf &trf = def.colorTrfs[i];
        layer.SetUniform("doSimpleCopy", 0);
        // Ratio of the texture to the full picture: a 1000 pixel wide texture of a 5000 pixel wide
        // picture gives 0.2. The picture's full size is passed separately.
        layer.SetUniform("scale", float(textures[size_t(i)]->width()) / float(picture->GetWidth()));
        layer.SetUniform("imageWidth", float(picture->GetWidth()));
        layer.SetUniform("imageHeight", float(picture->GetHeight()));
        SetLayerLensUniforms(layer, camera, trf, def.colorEqMode);

        // Accumulation into A, reading the sum so far from B.
        A->bind();
        bindUnit(2, GL_TEXTURE_RECTANGLE, B->texture());
        tables[size_t(i)]->Bind(1);
        linearFilter(GL_TEXTURE_RECTANGLE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        textures[size_t(i)]->Bind(0);
        linearFilter(textures[size_t(i)]->target());
        drawRects(f, layers[i], toXYn);
        textures[size_t(i)]->Release(0);
        ZGL::CheckError("RenderPreview5", 517, QStringLiteral("accumulation"));
        tables[size_t(i)]->Release(1);
        // B is the render target next and must not stay bound for sampling.
        bindUnit(2, GL_TEXTURE_RECTANGLE, 0);
        A->release();

        // B catches up with A inside the picture's rectangles.
        layer.SetUniform("doSimpleCopy", 1);
        // Outside these rectangles nothing was drawn, so A and B already agree there. After this
        // copy they are equal everywhere, which lets the next picture read the full sum from B and
        // lets the normalisation read B while overwriting A.
        B->bind();
        bindUnit(2, GL_TEXTURE_RECTANGLE, A->texture());
        drawRects(f, layers[i], same);
        bindUnit(2, GL_TEXTURE_RECTANGLE, 0);
        B->release();
    }
    emit ProgressStep();
    layer.Release();
    tables.clear();
    giveBack();

    // Normalisation: every pixel of A from B at its own position.
    f->glLoadIdentity();
    f->glScalef(1.0f, -1.0f, 1.0f);
    f->glTranslatef(0.0f, -float(H), 1.0f);
    normalizeProgram->Use();
    normalizeProgram->SetUniform("texSrc", 0);
    emit ProgressStep();
    A->bind();
    bindUnit(0, GL_TEXTURE_RECTANGLE, B->texture());
    const float w = float(W), h = float(H);
    f->glBegin(GL_QUADS);
    f->glTexCoord2f(0, h), f->glVertex2f(0, 0);
    f->glTexCoord2f(w, h), f->glVertex2f(w, 0);
    f->glTexCoord2f(w, 0), f->glVertex2f(w, h);
    f->glTexCoord2f(0, 0), f->glVertex2f(0, h);
    f->glEnd();
    A->release();

    try {
        bindUnit(0, GL_TEXTURE_RECTANGLE, A->texture());
        image.Create(W, H, ZImage::RGBA, 32, true);
        f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The row length counts pixels, and four floats take 16 bytes: a line of 12800 bytes gives
        // 800. Taking it from BytesPerLine keeps rows aligned if the image pads its lines.
        f->glPixelStorei(GL_PACK_ROW_LENGTH, image.BytesPerLine() / 16);
        f->glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_FLOAT, image.PixelAddress(0, 0));
        // Pixel store settings belong to the whole context, so the OpenGL defaults of 0 and 4 are
        // put back for later reads.
        f->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        bindUnit(0, GL_TEXTURE_RECTANGLE, 0);
    } catch (const ZException &e) {
        setError(tr("Exception : %1 in %2").arg(e.message(), e.location()), currentFailureWords());
    }
    bindUnit(0, GL_TEXTURE_RECTANGLE, 0);
    ZGL::CheckError("RenderPreview5", 663, QStringLiteral("read-back"));
    normalizeProgram->Release();
    // The buffers are released here, while their context is still current.
    A.reset();
    B.reset();
    f->glFinish();
    ZGL::CheckError("RenderPreview5", 674, QStringLiteral("finish"));
    emit ProgressStep();
}

// Runs the GPU preview in order: positions, optional colour constraints and equalisation, drawing,
// an optional crop with a second drawing, then levels and the display picture. All exits go
// through finish().
void CRenderPreview::renderOnGpu()
{
    PanoDef &def = *definition;
    const bool doConstraints = flags.ColorEq && def.colorConstraintsDirty;
    const bool doEqualisation = flags.ColorEq;
    // The progress weights are fixed before any work, under the same conditions as the stages
    // below. With both colour stages on, the string is "10 100 100 50 50".
    QString weights = QStringLiteral("10");
    if (doConstraints)
        weights += QLatin1String(" 100");
    if (doEqualisation)
        weights += QLatin1String(" 100");
    weights += QLatin1String(" 50 50");
    emit ProgressOpen(weights, tr("Previewing"));

    auto position = [this]() {
        GpuSection s("RenderPreview::ComputePosition");
        ComputePosition();
        // check() returns true when the run has to stop, so the result is turned round: true here
        // means carry on.
        return !check();
    };
    auto drawLayers = [this, &def]() {
        {
            GpuSection s("RenderPreview::RTPPrepareVertexArray");
            RTPPrepareVertexArray(def, layers, viewport.windows_width, viewport.w_xmin, viewport.w_xmax,
                                  viewport.w_ymin, viewport.w_ymax, true);
        }
        if (check())
            return false;
        // A failed drawing must not leave the last run's (levelled) image.
        GpuSection s("RenderPreview::RTPRenderFullToZImage");
        floatPreview.Free();
        // 800 is the length of the longer side; PreviewRasterSize derives the other.
        RTPRenderFullToZImage(floatPreview, 800);
        return true;
    };

    if (!position())
        return finish();
    if (doConstraints) {
        {
            GpuSection s("RenderPreview::CalculateColorConstraints");
            CalculateColorConstraints();
        }
        if (check())
            return finish();
        // Cleared after the check, so a run stopped during the calculation leaves the flag set and
        // the next one calculates again.
        def.colorConstraintsDirty = false;
    }
    if (doEqualisation) {
        {
            GpuSection s("RenderPreview::ColorEqualization");
            ColorEqualization();
        }
        if (check())
            return finish();
        def.colorEqualizationDirty = false;
    }
    if (!drawLayers())
        return finish();
    // Cropping needs a drawn picture and changes the definition, so positions and layers are
    // worked out again afterwards. The colour stages are not repeated.
    if ((def.automationFlags() & 1) != 0 && !floatPreview.IsEmpty()) {
        def.ApplyAutoCrop(&floatPreview, true);
        // The second pass starts from a fresh record: what the first pass
        // applied (drawn lines, picks) is not applied again.
        flags = PreviewRenderFlags();
        // levelFloatPreview below also reads this fresh record.
        flags.RenderPieces = true;
        if (!position() || !drawLayers())
            return finish();
    }
    // Leaving here keeps the previous display picture and thumbnail, since neither has been
    // touched yet.
    if (floatPreview.IsEmpty())
        return finish();
    {
        GpuSection s("RenderPreview::RTPHisto");
        ColorHistogram &h = def.colorHisto;
        // HDR values may lie outside 0 to 1, so the range comes from the image itself. It has to
        // be set before the levels are worked out.
        if (def.IsHdrInput())
            h.SetRangeFromImage(floatPreview);
        else
            h.SetUnitRange();
        levelFloatPreview();
    }
    displayBitmap.Free();
    floatPreview.ConvertTo(displayBitmap, ZImage::RGBA, 8);
    displayBitmap.ToQImage(previewImage);
    // The thumbnail fits a 400 pixel square, so an 800 by 400 preview becomes 400 by 200.
    def.thumbnail = previewImage.scaled(400, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Bit 1 requested the crop above; clearing it keeps the next run from cropping again. Other
    // bits survive: 27 becomes 8. A run that ended early does not get here and keeps its requests.
    def.automationFlags() &= ~uint32_t(1 | 2 | 16);
    finish();
}
