/*
 * Draws one piece of a source picture with a fragment shader into an offscreen framebuffer, reads
 * the pixels back through a pixel buffer and copies them into an 8-bit RGBA patch. OfferPieceToGpu
 * is the way in: under one process-wide mutex it builds the shared program record on first use,
 * then makes a short-lived object for the piece and calls Render. Render first checks whether the
 * piece suits the program, then uploads the picture and two colour tables, sets the uniforms and
 * draws two triangles. False means the patch was not written, so the piece still has to be warped
 * elsewhere.
 */
#include "VistamerKernel/warp/InterpolatorZicGPU.h"

#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/pieces/RenderPiece.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZMath/projections/ZProjection.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#ifndef GL_TEXTURE_RECTANGLE
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif
#ifndef GL_RGB32F
#define GL_RGB32F 0x8815
#endif

// The order is that of the uniform indices: InitProgram stores the location of name i in
// locations[i], and SetUniforms reads it back as loc[TexSrc] and so on. A name moved here without
// its index sends values to the wrong uniform.
const char *const InterpolatorZicGPU::kUniformNames[UniformCount] = {
    "texSrc", "texLut",         "texHisto", "projection", "lens", "scale",  "cP",         "cx",
    "cy",     "offset_x",       "offset_y", "doKX",       "k1",   "k2",     "k3",         "f",
    "radius", "fisheye_radius", "vx",       "vy",         "vz",   "maxcos", "imageWidth", "imageHeight"};

InterpolatorZicGPU::Program::Program() = default;
InterpolatorZicGPU::Program::~Program() = default;

// OfferPieceToGpu holds this lock through both the build and the draw, because all pieces share
// one record with one context and one set of uniform values.
std::mutex &InterpolatorZicGPU::Mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Makes the record's context and links the warp program in it. Whatever fails, linked stays false,
// and Render then declines each piece given this record.
void InterpolatorZicGPU::InitProgram(Program &record)
{
    record.linked = false;
    record.program.reset();
    ZGL *gl = ZGL::instance();
    if (!gl)
        return;
    record.context.reset(gl->CreateSharedContext());
    if (!record.context->MakeCurrent())
        return;
    if (QOpenGLShaderProgram::hasOpenGLShaderPrograms(record.context->context())) {
        // Kept in the record so that Render can check sizes before it makes the context current.
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &record.maxTextureSize);
        glEnable(GL_TEXTURE_RECTANGLE);
        const QString source = ZGL::LoadShaderSource(QStringLiteral(":/Shader/Shaders/warp.fsh"));
        record.program.reset(new QOpenGLShaderProgram);
        // Only a fragment shader is added; vertices go through the fixed-function pipeline, which
        // is why Render draws with glBegin and glTexCoord2f.
        if (!source.isEmpty() && record.program->addShaderFromSourceCode(QOpenGLShader::Fragment, source)
            && record.program->link() && record.program->bind()) {
            // A uniform that the linked program does not use gets location -1, which Qt's
            // setUniformValue ignores.
            for (int i = 0; i < UniformCount; ++i)
                record.locations[i] = record.program->uniformLocation(kUniformNames[i]);
            record.program->release();
            record.linked = true;
        } else {
            ZGL::Log(QStringLiteral("ZGL: the warp program does not build: %1").arg(record.program->log()));
            record.program.reset(); // while its context is current
        }
    }
    record.context->DoneCurrent();
}

InterpolatorZicGPU::InterpolatorZicGPU(PanoDef *def, ZImage *src, RenderPiece *piece, ZImageCached **dst, QPoint offset,
                                       bool colorCorrection)
    : m_src(src), m_piece(piece), m_def(def), m_dst(dst), m_offset(offset), m_colorCorrection(colorCorrection)
{
    if (m_piece) {
        // The piece's bounds are inclusive: xMin 10 and xMax 19 give a width of 10.
        m_pieceWidth = m_piece->xMax - m_piece->xMin + 1;
        m_pieceHeight = m_piece->yMax - m_piece->yMin + 1;
    }
    m_srcWidth = m_src && !m_src->IsEmpty() ? m_src->Width() : 0;
    // Without colour correction both tables stay as default-constructed, and Render uploads them
    // all the same. A picture index outside colorTrfs leaves only the transform at its default.
    if (m_colorCorrection && m_def && m_piece) {
        const int i = m_piece->id_image;
        if (i >= 0 && i < m_def->colorTrfs.size())
            m_colorTrf = m_def->colorTrfs[i];
        m_colorHisto = m_def->colorHisto;
        m_colorHisto.Clamp(0.0f, 1.0f);
    }
}

InterpolatorZicGPU::~InterpolatorZicGPU() = default;

// The program must be bound in the current context, since uniform calls act on the bound program.
// The three unit numbers must match the units Render binds the textures to.
void InterpolatorZicGPU::SetUniforms(Program &record, int unitSrc, int unitLut, int unitHisto, int srcWidth,
                                     const Camera &camera, const ZIImageDef &image, int projectionType,
                                     const QVector<double> &parameters)
{
    QOpenGLShaderProgram *p = record.program.get();
    const int *loc = record.locations;
    p->setUniformValue(loc[TexSrc], unitSrc);
    p->setUniformValue(loc[TexLut], unitLut);
    p->setUniformValue(loc[TexHisto], unitHisto);
    // Ratio of the bitmap's width to the width in the definition: a bitmap 3000 wide for a picture
    // of 6000 gives 0.5. Render has already declined widths below 1, so the division is defined.
    p->setUniformValue(loc[Scale], float(srcWidth) / float(image.GetWidth()));
    // The identity is sent when cP is not a 3 by 3 matrix.
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (camera.cP.Rows() == 3 && camera.cP.Cols() == 3)
        for (int k = 0; k < 9; ++k)
            matrix[k] = float(camera.cP.Data()[k]);
    if (loc[CP] >= 0)
        record.context->context()->functions()->glUniformMatrix3fv(loc[CP], 1, GL_FALSE, matrix);
    // The casts here and below choose Qt's overload; OpenGL rejects an integer call on a float
    // uniform and the reverse.
    p->setUniformValue(loc[Lens], int(camera.lens));
    p->setUniformValue(loc[Cx], float(camera.cx));
    p->setUniformValue(loc[Cy], float(camera.cy));
    p->setUniformValue(loc[OffsetX], float(camera.offset_x));
    p->setUniformValue(loc[OffsetY], float(camera.offset_y));
    p->setUniformValue(loc[DoKX], camera.doKX ? 1 : 0);
    p->setUniformValue(loc[K1], float(camera.k1));
    p->setUniformValue(loc[K2], float(camera.k2));
    p->setUniformValue(loc[K3], float(camera.k3));
    p->setUniformValue(loc[F], float(camera.f));
    p->setUniformValue(loc[Radius], float(camera.radius));
    p->setUniformValue(loc[FisheyeRadius], float(camera.fisheye_radius));
    p->setUniformValue(loc[Vx], float(camera.vx));
    p->setUniformValue(loc[Vy], float(camera.vy));
    p->setUniformValue(loc[Vz], float(camera.vz));
    p->setUniformValue(loc[Maxcos], float(camera.maxcos));
    p->setUniformValue(loc[ImageWidth], float(image.GetWidth()));
    p->setUniformValue(loc[ImageHeight], float(image.GetHeight()));
    p->setUniformValue(loc[Projection], projectionType);
    // The number of parameters depends on the projection, so their uniforms are looked up by name
    // for each piece: three parameters go to p0, p1 and p2, and a name the program lacks is
    // skipped.
    for (int i = 0; i < parameters.size(); ++i) {
        const int l = p->uniformLocation(QStringLiteral("p%1").arg(i));
        if (l >= 0)
            p->setUniformValue(l, float(parameters[i]));
    }
}

bool InterpolatorZicGPU::Render(Program &record)
{
    if (!record.linked || !record.program || !record.context || !m_def || !m_src || m_src->IsEmpty() || !m_piece
        || !m_dst || !*m_dst)
        return false;
    const int i = m_piece->id_image;
    if (i < 0 || i >= m_def->cameras.size() || i >= m_def->images.size() || !m_def->images[i])
        return false;
    const Camera &camera = m_def->cameras[i];
    const ImageDef &image = *m_def->images[i];
    const int W = m_pieceWidth;
    const int H = m_pieceHeight;
    // A piece side equal to the limit is declined, while a source picture of exactly that size
    // passes the test below.
    if (W < 1 || H < 1 || W >= record.maxTextureSize || H >= record.maxTextureSize)
        return false;
    // What the program cannot draw right goes to the processor.
    const int comps = m_src->ComponentsPerPixel();
    if (m_src->BitsPerComponent() != 8 || (comps != 3 && comps != 4) || m_src->Width() > record.maxTextureSize
        || m_src->Height() > record.maxTextureSize || camera.lens == LensModel_equirectangular || image.GetWidth() < 1
        || image.GetHeight() < 1)
        return false;
    ZImageCached *patch = *m_dst;
    // The read-back delivers four bytes per pixel, and the whole piece must fit: in a patch 512
    // wide, a piece 200 wide is accepted at x offset 312 and declined at 313.
    if (!patch->hasLines() || patch->channels() != 4 || patch->bitsPerComponent() != 8 || m_offset.x() < 0
        || m_offset.y() < 0 || m_offset.x() + W > patch->width() || m_offset.y() + H > patch->height())
        return false;
    ZGL *gl = ZGL::instance();
    if (!gl || gl->defaultTextureTarget() != GL_TEXTURE_RECTANGLE)
        return false;

    // The caller's context, if any, is current again afterwards.
    QOpenGLContext *previous = QOpenGLContext::currentContext();
    QSurface *previousSurface = previous ? previous->surface() : nullptr;
    bool written = false;
    {
        ZGLContextLocker current(record.context.get());
        const ZGLFunctions *f = record.context->functions();
        {
            ZGLTexture source(0);
            if (current.ok() && source.Allocate(*m_src, false)) {
                source.Bind(0);
                // These calls act on the texture bound just before. Filtering is linear for every
                // piece, as no interpolation id is passed to this class.
                f->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                f->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                ZGLTexture1D lut, histo;
                lut.Upload(m_colorTrf.Size(), m_colorTrf.Table(0), m_colorTrf.Table(1), m_colorTrf.Table(2), GL_RGB32F);
                histo.Upload(m_colorHisto.Size(), m_colorHisto.Table(0), m_colorHisto.Table(1), m_colorHisto.Table(2),
                             GL_RGB32F);
                // The transform table goes to unit 1 and the histogram table to unit 2, as passed
                // to SetUniforms below; unit 0 holds the picture. Swapping the two in the list
                // would exchange the tables in the shader.
                int unit = 1;
                for (ZGLTexture1D *t : {&lut, &histo}) {
                    t->Bind(unit++);
                    f->glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                    f->glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                    // Coordinates beyond either end of a table take its end value instead of
                    // wrapping round.
                    f->glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                }
                QOpenGLFramebufferObject fbo(W, H);
                fbo.bind();
                GLuint pbo = 0;
                f->glGenBuffers(1, &pbo);
                f->glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
                // Reserves four bytes per pixel without filling them: 100 by 50 pixels take 20000
                // bytes. The cast comes first so that the product is computed in the wide type.
                f->glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(4) * W * H, nullptr, GL_STREAM_READ);

                record.program->bind();
                SetUniforms(record, 0, 1, 2, m_srcWidth, camera, image, m_def->projectionObject->Type(),
                            m_def->projectionObject->Parameters());
                ZGLSetPixelView(f, W, H);
                // Pixels the program leaves unwritten read back as 0 in all four channels, alpha
                // included.
                f->glClearColor(0, 0, 0, 0);
                f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                // The texture coordinates carry the piece's xn and yn bounds, interpolated across
                // the two triangles and taken at pixel centres: with bounds 0 to 1 over 100
                // pixels, the first column gets 0.005.
                const float x0 = float(m_piece->xnMin), x1 = float(m_piece->xnMax);
                const float y0 = float(m_piece->ynMin), y1 = float(m_piece->ynMax);
                const float w = float(W), h = float(H);
                f->glBegin(GL_TRIANGLES);
                f->glTexCoord2f(x0, y0), f->glVertex3f(0, 0, 0);
                f->glTexCoord2f(x1, y0), f->glVertex3f(w, 0, 0);
                f->glTexCoord2f(x1, y1), f->glVertex3f(w, h, 0);
                f->glTexCoord2f(x0, y0), f->glVertex3f(0, 0, 0);
                f->glTexCoord2f(x1, y1), f->glVertex3f(w, h, 0);
                f->glTexCoord2f(x0, y1), f->glVertex3f(0, h, 0);
                f->glEnd();
                f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
                // While a pack buffer is bound, the last argument is an offset into it, so nullptr
                // means its start and not a missing pointer.
                f->glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                // Mapping waits for the read to finish. The pointer is valid only until the unmap,
                // so SetZone has to come first; a failed mapping leaves written false.
                if (const void *pixels = f->glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY)) {
                    patch->SetZone(pixels, W, H, 4, m_offset.x(), m_offset.y());
                    f->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
                    written = true;
                }
                ZGL::CheckError("InterpolatorZicGPU", __LINE__, QStringLiteral("read-back"));
                record.program->release();
                // The context is used again for the next piece, so its bindings are undone; a pack
                // buffer left bound would redirect later reads.
                f->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
                f->glDeleteBuffers(1, &pbo);
                fbo.release();
                // Counting down leaves unit 0 active at the end.
                for (int u = 2; u >= 0; --u) {
                    f->glActiveTexture(GLenum(GL_TEXTURE0 + u));
                    f->glBindTexture(GL_TEXTURE_1D, 0);
                    f->glBindTexture(GL_TEXTURE_RECTANGLE, 0);
                }
            }
        } // textures and framebuffer go while the context is current
    }
    // Done after the locker's scope has closed, so that its release cannot undo the caller's
    // context.
    if (previous && previousSurface)
        previous->makeCurrent(previousSurface);
    return written;
}

bool OfferPieceToGpu(PanoDef *def, ZImage *src, RenderPiece *piece, ZImageCached **dst, QPoint offset,
                     bool colorCorrection)
{
    if (!ZGL::instance())
        return false;
    std::lock_guard<std::mutex> lock(InterpolatorZicGPU::Mutex());
    // Built once per process, kept to its end (its program lives with the
    // share group); a build that throws is tried again next time.
    static InterpolatorZicGPU::Program *record = nullptr;
    // A record whose program did not link is kept too, so later pieces are declined without
    // another build. The unique_ptr frees the record if InitProgram throws, and the static pointer
    // then stays null.
    if (!record) {
        std::unique_ptr<InterpolatorZicGPU::Program> fresh(new InterpolatorZicGPU::Program);
        InterpolatorZicGPU::InitProgram(*fresh);
        record = fresh.release();
    }
    InterpolatorZicGPU gpu(def, src, piece, dst, offset, colorCorrection);
    return gpu.Render(*record);
}
