#pragma once
// GL textures of the GPU paths, made and used while a context of the
// process's share group is current.
//
//   ZGLTexture tex;                      // the default target of ZGL
//   if (tex.Allocate(picture, false)) { tex.Bind(0); ... tex.Release(0); }
//
// A bitmap larger than the card's texture limit is refused (false, nothing
// uploaded): its rows cannot be declared smaller without cutting the picture.
#include <atomic>
#include <mutex>

class ZImage;

class ZGLTexture
{
public:
    // target 0: the default target of the ZGL object (rectangle textures
    // when offered, else 2-D; 2-D without a ZGL object).
    explicit ZGLTexture(unsigned target = 0);
    virtual ~ZGLTexture();
    ZGLTexture(const ZGLTexture &) = delete;
    ZGLTexture &operator=(const ZGLTexture &) = delete;

    // From an 8-bit, 16-bit or float bitmap of 1, 3 or 4 components: RGBA,
    // RGB or alpha textures of the same depth; with `compress`, 8-bit RGB and
    // RGBA bitmaps take the driver's compressed form. False for an empty or
    // unsupported bitmap or one beyond the texture limit.
    bool Allocate(const ZImage &image, bool compress);
    // Uploads level 0 from rows `bytesPerLine` apart; wrap clamp to the
    // (transparent black) border, filters nearest, texture environment
    // replace. Each GL call is followed by ZGL::CheckError.
    bool Upload(int w, int h, int internal, unsigned format, unsigned type, const void *pixels, int bytesPerLine,
                int bytesPerPixel);
    // A w x h RGB float texture from three planes of w x h floats.
    bool UploadRGBFloat(int w, int h, const float *red, const float *green, const float *blue, int internal);
    void Bind(int unit);
    void Release(int unit);

    unsigned id() const { return m_id; }
    unsigned target() const { return m_target; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int internalFormat() const { return m_internal; }
    // Textures alive in the process.
    static int liveCount() { return s_live.load(); }

private:
    std::mutex m_mutex;
    unsigned m_id = 0;
    unsigned m_target = 0;
    int m_width = 0;
    int m_height = 0;
    int m_internal = 0x8058; // GL_RGBA8
    int m_uploadMode = 0;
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
    // wrap clamp to border, filters nearest, environment replace.
    bool Upload(int n, const float *red, const float *green, const float *blue, int internal);
    void Bind(int unit);

    unsigned id() const { return m_id; }
    int width() const { return m_width; }

private:
    std::mutex m_mutex;
    unsigned m_id = 0;
    int m_width = 0;
};
