#include "VistamerKernel/opengl/ZGLTexMgr.h"

#include "VistamerKernel/opengl/ZGLTexture.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"

#include <QOpenGLContext>

#include <GL/gl.h>

namespace {

ZGLTexMgr *g_manager = nullptr;

QString cacheKey(const QString &path, int reduction) { return QString::number(reduction) + QLatin1Char('|') + path; }

bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

} // namespace

ZGLTexMgr::ZGLTexMgr(bool useCompression, bool fastMode) : m_compression(useCompression), m_fast(fastMode) {}

ZGLTexMgr::~ZGLTexMgr()
{
    // Without a current context of the group the GL names go with the group.
    for (Entry *e : qAsConst(m_cache))
        delete e;
}

ZGLTexMgr *ZGLTexMgr::instance() { return g_manager; }

void ZGLTexMgr::SetInstance(ZGLTexMgr *manager)
{
    if (g_manager == manager)
        return;
    delete g_manager;
    g_manager = manager;
}

int ZGLTexMgr::cachedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cache.size();
}

bool ZGLTexMgr::ReadPicture(const QString &path, int reduction, ZImage &out)
{
    ImageDef *def = nullptr;
    if (!ImageDef::Get(path, def, false) || !def)
        return false;
    const int w = std::max(1, def->GetWidth() / reduction);
    const int h = std::max(1, def->GetHeight() / reduction);
    ZImage *locked = def->Lock(w, h, false);
    if (!locked || locked->IsEmpty()) {
        def->Unlock(w, h, false);
        return false;
    }
    out.Create(locked->Width(), locked->Height(), locked->Type(), locked->BitsPerComponent(), false);
    for (int y = 0; y < locked->Height(); ++y)
        std::copy_n(locked->PixelAddress(0, y), size_t(locked->Width()) * size_t(locked->BytesPerPixel()),
                    out.PixelAddress(0, y));
    def->Unlock(w, h, false);
    return true;
}

ZGLTexture *ZGLTexMgr::load(const QString &path, int reduction)
{
    if (!QOpenGLContext::currentContext() || path.isEmpty())
        return nullptr;
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    int r = isPowerOfTwo(reduction) ? reduction : 1;
    while (!isPowerOfTwo(reduction) && r < reduction)
        r *= 2;
    for (; r <= (1 << 16); r *= 2) {
        ZImage picture;
        if (!ReadPicture(path, r, picture))
            return nullptr;
        if (picture.Width() > limit || picture.Height() > limit)
            continue; // coarser
        // Compressed textures are plain 2-D ones (the driver compresses those).
        std::unique_ptr<ZGLTexture> texture(new ZGLTexture(m_compression ? GL_TEXTURE_2D : 0));
        if (!texture->Allocate(picture, m_compression))
            return nullptr;
        return texture.release();
    }
    return nullptr;
}

void ZGLTexMgr::dropStale()
{
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it.value()->stale && it.value()->uses == 0) {
            delete it.value();
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

ZGLTexture *ZGLTexMgr::GetTex2(const QString &path, int reduction)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fast)
        return load(path, reduction);
    dropStale();
    const QString key = cacheKey(path, reduction);
    Entry *e = m_cache.value(key);
    if (!e || e->stale) {
        ZGLTexture *texture = load(path, reduction);
        if (!texture)
            return nullptr;
        if (e) {
            // The stale one is still in use: keep it apart until it comes back.
            m_cache.insert(QStringLiteral("stale|%1|").arg(quintptr(e)) + key, e);
        }
        e = new Entry;
        e->texture.reset(texture);
        m_cache.insert(key, e);
    }
    ++e->uses;
    return e->texture.get();
}

void ZGLTexMgr::ReturnTexture(const QString &path, ZGLTexture *texture)
{
    Q_UNUSED(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fast || !texture)
        return;
    for (Entry *e : qAsConst(m_cache))
        if (e->texture.get() == texture && e->uses > 0) {
            --e->uses;
            break;
        }
}

void ZGLTexMgr::Reload(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString suffix = QLatin1Char('|') + path;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if (it.key().endsWith(suffix))
            it.value()->stale = true;
}
