#include "VistamerKernel/opengl/ZGLTexture.h"

#include "VistamerKernel/opengl/ZGL.h"
#include "ZImage/bitmap/ZImage.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/gl.h>
#include <memory>
#include <vector>

#ifndef GL_TEXTURE_RECTANGLE
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif
#ifndef GL_CLAMP_TO_BORDER
#define GL_CLAMP_TO_BORDER 0x812D
#endif
#ifndef GL_RGBA32F
#define GL_RGBA32F 0x8814
#define GL_RGB32F 0x8815
#endif
#ifndef GL_ALPHA32F_ARB
#define GL_ALPHA32F_ARB 0x8816
#endif
#ifndef GL_COMPRESSED_RGB
#define GL_COMPRESSED_RGB 0x84ED
#define GL_COMPRESSED_RGBA 0x84EE
#endif

#define VOX_GL_CHECK(text) ZGL::CheckError("ZGLTexture", __LINE__, QStringLiteral(text))

std::atomic<int> ZGLTexture::s_live{0};

namespace {

int maxTextureSize()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

void activeUnit(int unit)
{
    if (QOpenGLContext *c = QOpenGLContext::currentContext())
        c->functions()->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
}

// The state every upload leaves on the bound texture: wrap clamp to the
// transparent black border, filters nearest, texture environment replace.
void uploadParameters(GLenum target)
{
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    VOX_GL_CHECK("glTexParameteri");
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    VOX_GL_CHECK("glTexEnvi");
}

} // namespace

ZGLTexture::ZGLTexture(unsigned target)
{
    if (target == 0)
        target = ZGL::instance() ? ZGL::instance()->defaultTextureTarget() : GL_TEXTURE_2D;
    m_target = target;
    ++s_live;
}

ZGLTexture::~ZGLTexture()
{
    if (m_id && QOpenGLContext::currentContext())
        glDeleteTextures(1, &m_id);
    --s_live;
}

bool ZGLTexture::Allocate(const ZImage &image, bool compress)
{
    if (image.IsEmpty())
        return false;
    const int bits = image.BitsPerComponent();
    const int comps = image.ComponentsPerPixel();
    GLenum format;
    switch (comps) {
    case 4: format = GL_RGBA; break;
    case 3: format = GL_RGB; break;
    case 1: format = GL_ALPHA; break;
    default: return false;
    }
    GLenum type;
    int internal;
    if (bits == 8) {
        type = GL_UNSIGNED_BYTE;
        internal = comps == 4 ? GL_RGBA8 : comps == 3 ? GL_RGB8 : GL_ALPHA8;
        if (compress && comps != 1)
            internal = comps == 4 ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB;
    } else if (bits > 8 && bits <= 16) {
        type = GL_UNSIGNED_SHORT;
        internal = comps == 4 ? GL_RGBA16 : comps == 3 ? GL_RGB16 : GL_ALPHA16;
    } else if (bits == 32) {
        type = GL_FLOAT;
        internal = comps == 4 ? GL_RGBA32F : comps == 3 ? GL_RGB32F : GL_ALPHA32F_ARB;
    } else {
        return false;
    }
    const int bytesPerPixel = comps * (type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4);
    return Upload(image.Width(), image.Height(), internal, format, type, image.Data(), image.BytesPerLine(),
                  bytesPerPixel);
}

bool ZGLTexture::Upload(int w, int h, int internal, unsigned format, unsigned type, const void *pixels,
                        int bytesPerLine, int bytesPerPixel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!QOpenGLContext::currentContext() || w <= 0 || h <= 0 || !pixels || bytesPerPixel <= 0
        || bytesPerLine < w * bytesPerPixel)
        return false;
    const int limit = maxTextureSize();
    if (w > limit || h > limit) {
        qWarning("ZGLTexture: a %dx%d bitmap exceeds the texture limit %d; not uploaded", w, h, limit);
        return false;
    }
    if (!m_id) {
        glGenTextures(1, &m_id);
        VOX_GL_CHECK("glGenTextures");
    }
    glBindTexture(m_target, m_id);
    VOX_GL_CHECK("glBindTexture");
    uploadParameters(m_target);
    // Rows are handed over as they are stored: a whole number of pixels
    // apart through the row length, otherwise copied tight first.
    std::vector<uint8_t> tight;
    const void *data = pixels;
    int rowLength = 0;
    if (bytesPerLine != w * bytesPerPixel) {
        if (bytesPerLine % bytesPerPixel == 0) {
            rowLength = bytesPerLine / bytesPerPixel;
        } else {
            const size_t row = size_t(w) * size_t(bytesPerPixel);
            tight.resize(row * size_t(h));
            for (int y = 0; y < h; ++y)
                std::copy_n(static_cast<const uint8_t *>(pixels) + ptrdiff_t(y) * bytesPerLine, row,
                            tight.data() + row * size_t(y));
            data = tight.data();
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glTexImage2D(m_target, 0, internal, w, h, 0, format, type, data);
    VOX_GL_CHECK("glTexImage2D");
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(m_target, 0);
    glFlush();
    VOX_GL_CHECK("glFlush");
    m_width = w;
    m_height = h;
    m_internal = internal;
    return true;
}

bool ZGLTexture::UploadRGBFloat(int w, int h, const float *red, const float *green, const float *blue, int internal)
{
    if (w <= 0 || h <= 0 || !red || !green || !blue)
        return false;
    std::unique_ptr<float[]> texels(new float[size_t(w) * size_t(h) * 3]);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        texels[3 * i] = red[i];
        texels[3 * i + 1] = green[i];
        texels[3 * i + 2] = blue[i];
    }
    return Upload(w, h, internal, GL_RGB, GL_FLOAT, texels.get(), w * 12, 12);
}

void ZGLTexture::Bind(int unit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    activeUnit(unit);
    glBindTexture(m_target, m_id);
}

void ZGLTexture::Release(int unit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    activeUnit(unit);
    glBindTexture(m_target, 0);
}

ZGLTexture1D::~ZGLTexture1D()
{
    if (m_id && QOpenGLContext::currentContext())
        glDeleteTextures(1, &m_id);
}

bool ZGLTexture1D::Upload(int n, const float *red, const float *green, const float *blue, int internal)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!QOpenGLContext::currentContext() || n <= 0 || !red || !green || !blue)
        return false;
    const int w = std::min(n, maxTextureSize());
    if (w <= 0)
        return false;
    std::unique_ptr<float[]> texels(new float[size_t(w) * 3]);
    for (int i = 0; i < w; ++i) {
        texels[size_t(3 * i)] = red[i];
        texels[size_t(3 * i + 1)] = green[i];
        texels[size_t(3 * i + 2)] = blue[i];
    }
    if (!m_id) {
        glGenTextures(1, &m_id);
        VOX_GL_CHECK("glGenTextures");
    }
    glBindTexture(GL_TEXTURE_1D, m_id);
    VOX_GL_CHECK("glBindTexture");
    uploadParameters(GL_TEXTURE_1D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage1D(GL_TEXTURE_1D, 0, internal, w, 0, GL_RGB, GL_FLOAT, texels.get());
    VOX_GL_CHECK("glTexImage1D");
    glBindTexture(GL_TEXTURE_1D, 0);
    VOX_GL_CHECK("glBindTexture");
    m_width = w;
    return true;
}

void ZGLTexture1D::Bind(int unit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    activeUnit(unit);
    glBindTexture(GL_TEXTURE_1D, m_id);
}
