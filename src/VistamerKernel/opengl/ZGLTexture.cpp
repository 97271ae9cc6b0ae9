/*
 * Moves pixels between memory and OpenGL textures and draws a texture as a quad. The upload
 * variants choose a GL format, arrange the rows and end in one private routine that reuses or
 * remakes the storage; eight-bit colour bitmaps can take a compressed path instead. A texture name
 * is made by the first upload that gets through its checks, so an object can exist without one. GL
 * work needs a context current on the calling thread and runs under the object's mutex, except in
 * the destructors. Uploads and read-back leave the target unbound, whereas drawing puts the
 * earlier binding back.
 */
#include "VistamerKernel/opengl/ZGLTexture.h"

#include "VistamerKernel/opengl/ZGL.h"
#include "ZImage/bitmap/ZImage.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>
#include <memory>
#include <vector>

// The text must be a string literal, because QStringLiteral builds it at compile time; __LINE__
// becomes the line of the call being checked.
#define VOX_GL_CHECK(text) ZGL::CheckError("ZGLTexture", __LINE__, QStringLiteral(text))

// Counts ZGLTexture objects, not GL names: an object that was never uploaded counts too.
std::atomic<int> ZGLTexture::s_live{0};

namespace {

QOpenGLFunctions *fn() { return ZGL::Functions(); }

// Qt keeps the current context per thread, so this answers for the calling thread only. It does
// not tell whether that context shares this texture.
bool ready() { return QOpenGLContext::currentContext() != nullptr; }

// Needs a current context, so callers test ready() first. If the query fails the result stays 0,
// and an upload with pixels is then refused as too large.
int maxTextureSize()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    VOX_GL_CHECK("glGetIntegerv");
    return size;
}

// Takes a unit as a plain index or as the GL constant: 2 becomes GL_TEXTURE0 + 2, and GL_TEXTURE0
// + 2 passes through unchanged.
GLenum unitEnum(int unit) { return unit >= int(GL_TEXTURE0) ? GLenum(unit) : GLenum(GL_TEXTURE0 + unit); }

// The state every upload leaves on the bound texture: wrap clamp to edge,
// `filter` both ways, texture environment replace.
void uploadParameters(GLenum target, GLint filter)
{
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // GL's default minifying filter expects mipmaps. Only level 0 is uploaded here, so without
    // this a 2D texture would be incomplete and not sample its pixels.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    VOX_GL_CHECK("glTexParameteri");
    // Unlike the parameters above, this belongs to the active texture unit of the current context,
    // not to the texture; drawing on another unit does not get it from here.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    VOX_GL_CHECK("glTexEnvi");
}

// Waits until GL has carried out the upload, so that a thread with another context of the share
// group can use the texture once the call returns.
void finishUpload(GLenum target)
{
    glBindTexture(target, 0);
    VOX_GL_CHECK("glBindTexture");
    glFlush();
    VOX_GL_CHECK("glFlush");
    glFinish();
    VOX_GL_CHECK("glFinish");
}

// Bytes of one component in client memory. The default covers GL_FLOAT, the other type
// UploadBitmap passes.
int componentBytes(unsigned type)
{
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE: return 1;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT: return 2;
    default: return 4;
    }
}

// Interleaves `count` planes of w x h floats.
std::unique_ptr<float[]> interleave(int w, int h, std::initializer_list<const float *> planes)
{
    // Each plane must hold w * h floats without row padding. With three planes the second plane's
    // value for pixel 2 lands at 3 * 2 + 1 = 7. The product is formed in size_t so that large
    // sizes do not overflow int.
    const size_t n = size_t(w) * size_t(h), k = planes.size();
    std::unique_ptr<float[]> texels(new float[n * k]);
    size_t c = 0;
    for (const float *plane : planes) {
        for (size_t i = 0; i < n; ++i)
            texels[k * i + c] = plane[i];
        ++c;
    }
    return texels;
}

} // namespace

// Target 0 stands for the process-wide default. Both defaults are read once, so changing them
// later affects only textures constructed afterwards. No GL call is made, so no context is needed
// yet.
ZGLTexture::ZGLTexture(unsigned target)
    : m_target(target ? target : DefaultTextureTarget.load()), m_compatibility(TextureCompatibilityMode.load())
{
    ++s_live;
}

// Takes no lock: no other thread may still be using the object. Deleting the GL name needs a
// context of its share group current on this thread.
ZGLTexture::~ZGLTexture()
{
    if (m_id && QOpenGLContext::currentContext()) {
        glDeleteTextures(1, &m_id);
        VOX_GL_CHECK("glDeleteTextures");
    }
    --s_live;
}

// Scales a size down to the limit and keeps the aspect ratio, truncating the shorter side: 8000 x
// 2000 with limit 4096 gives 4096 x 1024. Sizes within the limit come back unchanged.
QSize ZGLTexture::ClampedSize(int w, int h, int limit)
{
    if (w <= limit && h <= limit)
        return QSize(w, h);
    if (w > h)
        return QSize(limit, int(float(limit) * float(h) / float(w)));
    return QSize(int(float(limit) * float(w) / float(h)), limit);
}

// Derives the GL layout from depth and component count. A 16-bit RGB bitmap becomes GL_RGB16 read
// as GL_UNSIGNED_SHORT with 3 * 2 = 6 bytes per pixel. Empty bitmaps and other depths return false
// before GL is touched.
bool ZGLTexture::UploadBitmap(const ZImage &image, bool compress)
{
    if (image.IsEmpty())
        return false;
    const int bits = image.BitsPerComponent();
    const int comps = image.ComponentsPerPixel();
    // A two-component bitmap has no texture layout: its rows would be read
    // as four-component ones.
    if (comps != 1 && comps != 3 && comps != 4)
        return false;
    const GLenum format = comps == 4 ? GL_RGBA : comps == 3 ? GL_RGB : GL_ALPHA;
    GLenum type;
    int internal;
    if (bits == 8) {
        type = GL_UNSIGNED_BYTE;
        internal = int(format);
    } else if (bits > 8 && bits <= 16) {
        // Depths from 9 to 16 bits are read as whole 16-bit words, with no rescaling of the
        // values.
        type = GL_UNSIGNED_SHORT;
        internal = comps == 4 ? GL_RGBA16 : comps == 3 ? GL_RGB16 : GL_ALPHA16;
    } else if (bits == 32) {
        type = GL_FLOAT;
        internal = comps == 4 ? GL_RGBA32F_ARB : comps == 3 ? GL_RGB32F_ARB : GL_ALPHA32F_ARB;
    } else {
        return false;
    }
    // Only eight-bit colour is compressed; for alpha-only or deeper bitmaps the request is ignored
    // and they upload uncompressed.
    if (compress && format != GL_ALPHA && type == GL_UNSIGNED_BYTE)
        return uploadCompressed(image, format == GL_RGBA ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB, format);
    return Upload(image.Width(), image.Height(), internal, format, type, image.Data(), image.BytesPerLine(),
                  comps * componentBytes(type));
}

// Locks the mutex itself, and std::mutex is not recursive, so the caller must not hold it. The
// refusals come before any member changes, so an earlier texture stays as it was. Filtering is
// linear here, while upload() sets nearest.
bool ZGLTexture::uploadCompressed(const ZImage &image, int internal, unsigned format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ready())
        return false;
    const int w = image.Width(), h = image.Height();
    const int limit = maxTextureSize();
    if (w > limit || h > limit) {
        ZGL::Log(QStringLiteral("ZGLTexture: a %1x%2 bitmap exceeds the texture limit %3; not uploaded")
                     .arg(w)
                     .arg(h)
                     .arg(limit));
        return false;
    }
    const int pixel = image.ComponentsPerPixel();
    // GL counts the row length in pixels, so padding must be a whole number of them: 101 RGB
    // pixels in 304-byte rows leave a remainder of 1 and are refused.
    if (image.BytesPerLine() < w * pixel || image.BytesPerLine() % pixel != 0)
        return false;
    if (!m_id) {
        glGenTextures(1, &m_id);
        VOX_GL_CHECK("glGenTextures");
    }
    m_width = w;
    m_height = h;
    m_internal = internal;
    m_storage = false; // the driver's compressed storage is made anew each time
    glBindTexture(m_target, m_id);
    uploadParameters(m_target, GL_LINEAR);
    // Rows as they are stored.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // For instance, 100 RGBA pixels in 416-byte rows give a row length of 104, and GL skips the 4
    // extra pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, image.BytesPerLine() / pixel);
    glTexImage2D(m_target, 0, internal, w, h, 0, format, GL_UNSIGNED_BYTE, image.Data());
    VOX_GL_CHECK("glTexImage2D");
    // Unpack settings belong to the context and outlive this call; GL's defaults return so that
    // later uploads do not inherit this stride.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    finishUpload(m_target);
    return true;
}

// For rows padded only up to `alignment`. Null pixels reserve storage without filling it.
bool ZGLTexture::Upload(int w, int h, int internal, unsigned format, unsigned type, const void *pixels, int alignment)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return upload(w, h, internal, format, type, pixels, alignment, 0);
}

// For rows with an arbitrary stride. Null pixels reserve storage; the stride must still cover a
// full row.
bool ZGLTexture::Upload(int w, int h, int internal, unsigned format, unsigned type, const void *pixels,
                        int bytesPerLine, int bytesPerPixel)
{
    if (w <= 0 || h <= 0 || bytesPerPixel <= 0 || bytesPerLine < w * bytesPerPixel)
        return false;
    // Rows a whole number of pixels apart through the row length, otherwise
    // copied tight first.
    std::vector<uint8_t> tight;
    int rowLength = 0;
    if (pixels && bytesPerLine != w * bytesPerPixel) {
        if (bytesPerLine % bytesPerPixel == 0) {
            // Example: 100 RGBA pixels of 4 bytes in 416-byte rows give 104, with no copy. Zero,
            // the value for tight rows, makes GL use the width.
            rowLength = bytesPerLine / bytesPerPixel;
        } else {
            // With 101 RGB pixels in 304-byte rows, the first 303 bytes of each are kept. The
            // buffer is declared outside this block because GL reads from it in the upload below.
            const size_t row = size_t(w) * size_t(bytesPerPixel);
            tight.resize(row * size_t(h));
            for (int y = 0; y < h; ++y)
                std::copy_n(static_cast<const uint8_t *>(pixels) + ptrdiff_t(y) * bytesPerLine, row,
                            tight.data() + row * size_t(y));
            pixels = tight.data();
        }
    }
    // Taken after the copy, so that other users of the texture do not wait for it.
    std::lock_guard<std::mutex> lock(m_mutex);
    return upload(w, h, internal, format, type, pixels, 1, rowLength);
}

// The caller holds m_mutex. `rowLength` is in pixels, 0 for rows as wide as the image. Alignments
// GL does not accept become 4.
bool ZGLTexture::upload(int w, int h, int internal, unsigned format, unsigned type, const void *pixels, int alignment,
                        int rowLength)
{
    if (!ready() || w <= 0 || h <= 0)
        return false;
    if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8)
        alignment = 4;
    const int limit = maxTextureSize();
    // Pixels beyond the limit are refused, since shrinking the size would misread their rows. A
    // request without pixels goes on and gets storage of the clamped size.
    if (pixels && (w > limit || h > limit)) {
        ZGL::Log(QStringLiteral("ZGLTexture: %1x%2 pixels exceed the texture limit %3; not uploaded")
                     .arg(w)
                     .arg(h)
                     .arg(limit));
        return false;
    }
    if (!m_id) {
        glGenTextures(1, &m_id);
        VOX_GL_CHECK("glGenTextures");
    }
    const QSize size = ClampedSize(w, h, limit);
    // New pixels into storage of the same size and format replace them in place.
    const bool same = m_storage && size == QSize(m_width, m_height) && internal == m_internal;
    // The members may change only after `same` has compared them with the request.
    m_width = size.width();
    m_height = size.height();
    m_internal = internal;
    m_storage = true;
    glBindTexture(m_target, m_id);
    VOX_GL_CHECK("glBindTexture");
    uploadParameters(m_target, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    // Without pixels the storage is specified again even when it matches, which leaves its
    // contents undefined.
    if (same && pixels) {
        glTexSubImage2D(m_target, 0, 0, 0, m_width, m_height, format, type, pixels);
        VOX_GL_CHECK("glTexSubImage2D");
    } else if (!m_compatibility) {
        glTexImage2D(m_target, 0, internal, m_width, m_height, 0, format, type, pixels);
        VOX_GL_CHECK("glTexImage2D");
    } else {
        // Compatibility mode reserves the storage first and fills it in a second call.
        glTexImage2D(m_target, 0, internal, m_width, m_height, 0, format, type, nullptr);
        VOX_GL_CHECK("glTexImage2D");
        if (pixels) {
            glTexSubImage2D(m_target, 0, 0, 0, m_width, m_height, format, type, pixels);
            VOX_GL_CHECK("glTexSubImage2D");
        }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    finishUpload(m_target);
    return true;
}

// The interleaved rows are tight at 12 bytes per pixel, so alignment 8 fits only an even width: 3
// pixels take 36 bytes, but GL would step 40.
bool ZGLTexture::UploadRGBFloat(int w, int h, const float *red, const float *green, const float *blue, int internal,
                                int alignment)
{
    if (w <= 0 || h <= 0 || !red || !green || !blue)
        return false;
    const std::unique_ptr<float[]> texels = interleave(w, h, {red, green, blue});
    return Upload(w, h, internal, GL_RGB, GL_FLOAT, texels.get(), alignment);
}

// At 16 bytes per pixel the rows fit each alignment that upload() accepts.
bool ZGLTexture::UploadRGBAFloat(int w, int h, const float *red, const float *green, const float *blue,
                                 const float *alpha, int internal, int alignment)
{
    if (w <= 0 || h <= 0 || !red || !green || !blue || !alpha)
        return false;
    const std::unique_ptr<float[]> texels = interleave(w, h, {red, green, blue, alpha});
    return Upload(w, h, internal, GL_RGBA, GL_FLOAT, texels.get(), alignment);
}

// Eight-bit pixels go into float storage. Rows are read as tight, 4 * width bytes each, and
// premultiplied colours stay premultiplied. Other formats, a null image's included, return false.
bool ZGLTexture::UploadImage(const QImage &image)
{
    int internal;
    switch (image.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: internal = GL_RGBA32F_ARB; break;
    case QImage::Format_RGB32: internal = GL_RGB32F_ARB; break; // four bytes per pixel, alpha 255
    default: return false;
    }
    return Upload(image.width(), image.height(), internal, GL_BGRA, GL_UNSIGNED_BYTE, image.constBits(), 1);
}

// The output is cleared first and assigned only at the end, so a failure leaves a null image. Deep
// and float textures are converted to eight bits, with values outside 0..1 clamped.
bool ZGLTexture::ReadImage(QImage &image)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    image = QImage();
    if (!ready() || !m_id || m_width <= 0 || m_height <= 0)
        return false;
    QImage::Format layout;
    GLenum format;
    switch (m_internal) {
    case GL_RGB:
    case GL_RGB8:
    case GL_RGB16:
    case GL_RGB16F_ARB:
    case GL_RGB32F_ARB:
    case GL_COMPRESSED_RGB_ARB:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        layout = QImage::Format_RGB32;
        format = GL_BGRA;
        break;
    case GL_RGBA:
    case GL_RGBA8:
    case GL_RGBA16:
    case GL_RGBA16F_ARB:
    case GL_RGBA32F_ARB:
    case GL_COMPRESSED_RGBA_ARB:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        layout = QImage::Format_ARGB32;
        format = GL_BGRA;
        break;
    case GL_ALPHA:
    case GL_ALPHA8:
    case GL_ALPHA16:
    case GL_ALPHA32F_ARB:
        layout = QImage::Format_Alpha8;
        format = GL_ALPHA;
        break;
    default: return false;
    }
    QImage out(m_width, m_height, layout);
    if (out.isNull())
        return false;
    glBindTexture(m_target, m_id);
    VOX_GL_CHECK("glBindTexture");
    glPixelStorei(GL_PACK_ALIGNMENT, 4); // QImage rows are four-byte aligned
    glGetTexImage(m_target, 0, format, GL_UNSIGNED_BYTE, out.bits());
    VOX_GL_CHECK("glGetTexImage");
    glBindTexture(m_target, 0);
    VOX_GL_CHECK("glBindTexture");
    glFlush();
    VOX_GL_CHECK("glFlush");
    image = out;
    return true;
}

// Leaves `unit` as the active one. Before the first upload the name is 0, so this unbinds the
// target.
void ZGLTexture::Bind(int unit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ready())
        return;
    fn()->glActiveTexture(unitEnum(unit));
    VOX_GL_CHECK("glActiveTexture");
    glBindTexture(m_target, m_id);
    VOX_GL_CHECK("glBindTexture");
}

// Unbinds whatever the target holds on `unit`, be it this texture or another, and leaves that unit
// active.
void ZGLTexture::Release(int unit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ready())
        return;
    fn()->glActiveTexture(unitEnum(unit));
    VOX_GL_CHECK("glActiveTexture");
    glBindTexture(m_target, 0);
    VOX_GL_CHECK("glBindTexture");
}

void ZGLTexture::Draw(int x, int y, int unit) { draw(x, y, unit, false); }

void ZGLTexture::DrawFlipped(int x, int y, int unit) { draw(x, y, unit, true); }

// Draws one texel per vertex unit with (x, y) as the first corner, using the matrices and enable
// state the caller has set.
void ZGLTexture::draw(int x, int y, int unit, bool flipped)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ready())
        return;
    GLint savedUnit = GL_TEXTURE0, savedBinding = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &savedUnit);
    VOX_GL_CHECK("glGetIntegerv");
    fn()->glActiveTexture(unitEnum(unit));
    VOX_GL_CHECK("glActiveTexture");
    // The binding of this texture's own target on its unit comes back after.
    glGetIntegerv(m_target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_RECTANGLE_ARB, &savedBinding);
    VOX_GL_CHECK("glGetIntegerv");
    glBindTexture(m_target, m_id);
    VOX_GL_CHECK("glBindTexture");
    // GL_TEXTURE_2D takes coordinates from 0 to 1, the rectangle target takes texels: a 640 x 480
    // rectangle texture ends at 640 and 480.
    const GLfloat W = m_target == GL_TEXTURE_2D ? 1.0f : GLfloat(m_width);
    const GLfloat H = m_target == GL_TEXTURE_2D ? 1.0f : GLfloat(m_height);
    const GLfloat t0 = flipped ? H : 0.0f, t1 = flipped ? 0.0f : H;
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, t0), glVertex2i(x, y);
    glTexCoord2f(W, t0), glVertex2i(x + m_width, y);
    glTexCoord2f(W, t1), glVertex2i(x + m_width, y + m_height);
    glTexCoord2f(0.0f, t1), glVertex2i(x, y + m_height);
    glEnd();
    // Must come before the unit changes, because the saved binding belongs to the unit just drawn
    // on.
    glBindTexture(m_target, GLuint(savedBinding));
    VOX_GL_CHECK("glBindTexture");
    if (savedUnit > GLint(GL_TEXTURE0)) {
        fn()->glActiveTexture(GLenum(savedUnit));
        VOX_GL_CHECK("glActiveTexture");
    }
    glFlush();
    VOX_GL_CHECK("glFlush");
}

int ZGLTexture::BytesPerPixel() const { return BytesPerPixel(m_internal); }

// An estimate for memory accounting, not the driver's real storage: compressed formats count like
// their plain eight-bit layouts, and unknown ones as 4. A 1000 x 500 GL_RGB16 texture comes to 6 *
// 500000 = 3000000 bytes.
int ZGLTexture::BytesPerPixel(int internal)
{
    switch (internal) {
    case GL_RGBA32F_ARB: return 16;
    case GL_RGB32F_ARB: return 12;
    case GL_RGBA16F_ARB:
    case GL_RGBA16: return 8;
    case GL_RGB16F_ARB:
    case GL_RGB16: return 6;
    case GL_RGBA:
    case GL_RGBA8:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_COMPRESSED_RGBA_ARB: return 4;
    case GL_RGB:
    case GL_RGB8:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGB_ARB: return 3;
    case GL_ALPHA32F_ARB: return 4;
    case GL_ALPHA16: return 2;
    case GL_ALPHA:
    case GL_ALPHA8: return 1;
    default: return 4;
    }
}

ZGLTexture1D::~ZGLTexture1D()
{
    if (m_id && QOpenGLContext::currentContext()) {
        glDeleteTextures(1, &m_id);
        VOX_GL_CHECK("glDeleteTextures");
    }
}

// Uploads a table of n RGB entries. Interleaving needs no GL and happens before the lock.
bool ZGLTexture1D::Upload(int n, const float *red, const float *green, const float *blue, int internal)
{
    if (n <= 0 || !red || !green || !blue)
        return false;
    const std::unique_ptr<float[]> texels = interleave(n, 1, {red, green, blue});
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ready())
        return false;
    if (!m_id) {
        glGenTextures(1, &m_id);
        VOX_GL_CHECK("glGenTextures");
    }
    // A longer table is cut, not resampled: with a limit of 4096, 5000 entries keep their first
    // 4096. If the limit query fails the width is 0, and the final return reports false.
    m_width = std::min(n, maxTextureSize());
    m_internal = internal;
    glBindTexture(GL_TEXTURE_1D, m_id);
    uploadParameters(GL_TEXTURE_1D, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage1D(GL_TEXTURE_1D, 0, internal, m_width, 0, GL_RGB, GL_FLOAT, texels.get());
    VOX_GL_CHECK("glTexImage1D");
    glBindTexture(GL_TEXTURE_1D, 0);
    VOX_GL_CHECK("glBindTexture");
    return m_width > 0;
}

// Leaves `unit` active. The 1D target has its own binding, so a 2D texture bound to the same unit
// stays bound.
void ZGLTexture1D::Bind(int unit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ready())
        return;
    fn()->glActiveTexture(unitEnum(unit));
    VOX_GL_CHECK("glActiveTexture");
    glBindTexture(GL_TEXTURE_1D, m_id);
    VOX_GL_CHECK("glBindTexture");
}
