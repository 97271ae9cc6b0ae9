#pragma once
// GL textures of the GPU paths, made and used while a context of the
// process's share group is current. Every operation but construction and
// destruction holds the texture's own lock, so an upload in one thread and a
// bind or draw in another never interleave.
//
//   ZGLTexture tex;                      // the default target (DefaultTextureTarget)
//   if (tex.UploadBitmap(picture, false)) { tex.Bind(0); ... tex.Release(0); }
//
// Pixel data larger than the card's texture limit are refused (false,
// nothing uploaded): their rows cannot be declared smaller without cutting
// the picture. Storage without data (render targets) is scaled down to fit.
// Texture units are given as an index (0, 1, ...) or as GL_TEXTURE0 + n.
#include <QSize>

#include <atomic>
#include <mutex>

class QImage;
class ZImage;

class ZGLTexture
{
public:
    // target 0: DefaultTextureTarget; the upload mode is that of
    // TextureCompatibilityMode now.
    explicit ZGLTexture(unsigned target = 0);
    virtual ~ZGLTexture();
    ZGLTexture(const ZGLTexture &) = delete;
    ZGLTexture &operator=(const ZGLTexture &) = delete;

    // From an 8-bit, 16-bit or float bitmap of 1, 3 or 4 components: RGBA,
    // RGB or alpha textures of the same depth; with `compress`, 8-bit RGB and
    // RGBA bitmaps take the driver's compressed form (full size, linear
    // filters). False for an empty or unsupported bitmap or one beyond the
    // texture limit.
    bool UploadBitmap(const ZImage &image, bool compress);
    bool Allocate(const ZImage &image, bool compress) { return UploadBitmap(image, compress); }
    // Level 0 of w x h texels from rows padded to `alignment` bytes (null
    // `pixels`: storage only, scaled down to the texture limit); wrap clamp
    // to edge, filters nearest, texture environment replace. Each GL call is
    // followed by ZGL::CheckError.
    bool Upload(int w, int h, int internal, unsigned format, unsigned type, const void *pixels, int alignment);
    // The same from rows `bytesPerLine` apart.
    bool Upload(int w, int h, int internal, unsigned format, unsigned type, const void *pixels, int bytesPerLine,
                int bytesPerPixel);
    // A w x h RGB (RGBA) float texture from three (four) planes of w x h floats.
    bool UploadRGBFloat(int w, int h, const float *red, const float *green, const float *blue, int internal,
                        int alignment = 4);
    bool UploadRGBAFloat(int w, int h, const float *red, const float *green, const float *blue, const float *alpha,
                         int internal, int alignment = 4);
    // ARGB32 (premultiplied or not) and RGB32 pictures as float RGBA / RGB
    // textures; false for other formats.
    bool UploadImage(const QImage &image);
    // Replaces `image` by level 0: ARGB32 for RGBA textures, RGB32 (alpha
    // 255) for RGB ones, Alpha8 for alpha ones; false (and a null image)
    // without a texture or for other formats.
    bool ReadImage(QImage &image);
    void Bind(int unit);
    void Release(int unit);
    // The texture as a quad from (x, y) to (x + width, y + height) in the
    // current coordinates; DrawFlipped upside down.
    void Draw(int x, int y, int unit);
    void DrawFlipped(int x, int y, int unit);

    // Bytes per texel of the internal format, for the accounting of texture
    // memory.
    int BytesPerPixel() const;
    static int BytesPerPixel(int internal);
    // The size a w x h storage takes at the texture limit: the longer side
    // becomes `limit`, the other follows the aspect ratio (truncated).
    static QSize ClampedSize(int w, int h, int limit);

    unsigned id() const { return m_id; }
    unsigned target() const { return m_target; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int internalFormat() const { return m_internal; }
    bool compatibilityMode() const { return m_compatibility; }
    // The upload mode of the next uploads (a test of both modes sets its own).
    void SetCompatibilityMode(bool on) { m_compatibility = on; }
    // Textures alive in the process.
    static int liveCount() { return s_live.load(); }

private:
    bool upload(int w, int h, int internal, unsigned format, unsigned type, const void *pixels, int alignment,
                int rowLength);
    bool uploadCompressed(const ZImage &image, int internal, unsigned format);
    void draw(int x, int y, int unit, bool flipped);

    std::mutex m_mutex;
    unsigned m_id = 0;
    unsigned m_target = 0;
    int m_width = 0;
    int m_height = 0;
    int m_internal = 0x8058; // GL_RGBA8
    bool m_compatibility = false;
    bool m_storage = false; // level 0 was made by upload()
    static std::atomic<int> s_live;
};

// A one-dimensional texture of float RGB texels (colour tables).
class ZGLTexture1D
{
public:
    ZGLTexture1D() = default;
    ~ZGLTexture1D();
    ZGLTexture1D(const ZGLTexture1D &) = delete;
    ZGLTexture1D &operator=(const ZGLTexture1D &) = delete;

    // n texels (at most the texture limit) of (red[j], green[j], blue[j]);
    // wrap clamp to edge, filters nearest, environment replace.
    bool Upload(int n, const float *red, const float *green, const float *blue, int internal);
    void Bind(int unit);

    unsigned id() const { return m_id; }
    int width() const { return m_width; }
    int internalFormat() const { return m_internal; }

private:
    std::mutex m_mutex;
    unsigned m_id = 0;
    int m_width = 0;
    int m_internal = 0;
};
