/*
 * Keeps the textures of one picture as a list of size records keyed by width, height and bits,
 * each with a use count and a stamp. GetImage finds or loads a size and takes a use; the release
 * methods give uses back without freeing anything, and FreeUnused later takes out the textures
 * nobody uses. A record stays in the list after its texture is gone, so the next GetImage of that
 * size loads into the same record. The load itself runs under `mutex` alone, and `sizesMutex`
 * covers the steps before and after it.
 */
#include "VistamerKernel/opengl/ZGLTexCacheItem.h"

#include "VistamerKernel/opengl/ZGLTexCache.h"
#include "VistamerKernel/opengl/ZGLTexLoader.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "ZImage/picture/ImageDef.h"

#include <QMutexLocker>

#include <algorithm>
#include <memory>

namespace {

// A shallow request, or one whose picture is gone (`picture` is a QPointer), is keyed as 8 bits.
int requestBits(ImageDef *picture, bool deep) { return deep && picture ? picture->GetBitsPerComponent() : 8; }

} // namespace

ZGLTexCacheItem::ZGLTexCacheItem(ImageDef *def) : picture(def) {}

ZGLTexCacheItem::~ZGLTexCacheItem()
{
    for (ZGLTexCacheSize *s : sizes) {
        delete s->texture;
        delete s;
    }
}

ZGLTexCacheSize *ZGLTexCacheItem::FindSize(int32_t width, int32_t height, int bits) const
{
    for (ZGLTexCacheSize *s : sizes)
        if (s->width == width && s->height == height && s->bits == bits)
            return s;
    return nullptr;
}

ZGLTexture *ZGLTexCacheItem::GetImage(ZGLTexCache *cache, int32_t width, int32_t height, bool deep)
{
    QMutexLocker load(&mutex);
    const int bits = requestBits(picture, deep);
    ZGLTexCacheSize *s = nullptr;
    bool made = false;
    // The loader fills this local copy, so other threads never see a half-made texture in the
    // shared record.
    ZGLTexCacheSize loading; // the size as the loader sees it
    loading.width = width;
    loading.height = height;
    loading.bits = int16_t(bits);
    {
        QMutexLocker lock(&sizesMutex);
        s = FindSize(width, height, bits);
        if (s) {
            // The use is counted before the load; both failure paths below take it back.
            ++s->useCount;
            s->stamp = cache->m_counter.load();
            if (s->loaded)
                return s->texture;
        } else {
            // A new record starts with use count 1, the caller's. It can stay out of the list
            // during the load because `mutex` keeps a second GetImage from making the same size.
            s = new ZGLTexCacheSize;
            s->width = width;
            s->height = height;
            s->bits = int16_t(bits);
            s->stamp = cache->m_counter.load();
            made = true;
        }
    }
    // Loaded without the sizes' lock (a new size joins the list after).
    try {
        ZGLTexLoader::Load(picture, &loading);
    } catch (...) {
        QMutexLocker lock(&sizesMutex);
        if (made)
            delete s;
        else
            --s->useCount;
        throw;
    }
    QMutexLocker lock(&sizesMutex);
    if (made)
        sizes.push_back(s);
    // The loader reports a failure as a texture without a GL name. The record stays with its use
    // taken back, so the next request tries the load again.
    if (!loading.texture || loading.texture->id() == 0) {
        // Nothing came out: the size keeps no texture and the use is not handed out.
        delete loading.texture;
        s->texture = nullptr;
        s->loaded = false;
        --s->useCount;
        return nullptr;
    }
    s->texture = loading.texture;
    s->loaded = true;
    return s->texture;
}

void ZGLTexCacheItem::ReleaseAllBut(int32_t width, int32_t height, bool deep)
{
    QMutexLocker lock(&sizesMutex);
    const int bits = requestBits(picture, deep);
    for (ZGLTexCacheSize *s : sizes)
        if ((s->width != width || s->height != height || s->bits != bits) && s->useCount > 0)
            --s->useCount;
}

bool ZGLTexCacheItem::Release(int32_t width, int32_t height)
{
    QMutexLocker lock(&sizesMutex);
    ZGLTexCacheSize *s = FindSize(width, height, 8);
    if (!s)
        return false;
    if (s->useCount > 0)
        --s->useCount;
    return true;
}

bool ZGLTexCacheItem::Release(const ZGLTexture *texture)
{
    QMutexLocker lock(&sizesMutex);
    // Unloaded sizes hold a null texture, so without the test of `texture` a null argument would
    // match one of them.
    for (ZGLTexCacheSize *s : sizes)
        if (texture && s->texture == texture) {
            if (s->useCount > 0)
                --s->useCount;
            return true;
        }
    return false;
}

bool ZGLTexCacheItem::IsLoaded(int32_t width, int32_t height)
{
    QMutexLocker lock(&sizesMutex);
    const ZGLTexCacheSize *s = FindSize(width, height, 8);
    return s && s->loaded;
}

void ZGLTexCacheItem::FreeUnused(std::vector<ZGLTexture *> &freed)
{
    QMutexLocker lock(&sizesMutex);
    for (ZGLTexCacheSize *s : sizes)
        if (s->loaded && s->useCount == 0) {
            // Ownership passes to the caller, who deletes the texture later with a context
            // current.
            if (s->texture)
                freed.push_back(s->texture);
            s->texture = nullptr;
            s->loaded = false;
        }
}

uint32_t ZGLTexCacheItem::Bytes()
{
    QMutexLocker lock(&sizesMutex);
    const ZGLTexMgr *manager = ZGLTexMgr::Instance();
    const bool compressed = manager && manager->useCompression();
    uint32_t bytes = 0;
    for (const ZGLTexCacheSize *s : sizes)
        if (s->loaded && s->texture)
            bytes += ZGLTexCache::EstimatedBytes(s->width, s->height, s->texture->BytesPerPixel(), compressed);
    return bytes;
}

bool ZGLTexCacheItem::HasFreeLoaded()
{
    QMutexLocker lock(&sizesMutex);
    return std::any_of(sizes.begin(), sizes.end(),
                       [](const ZGLTexCacheSize *s) { return s->loaded && s->useCount == 0; });
}

int32_t ZGLTexCacheItem::NewestStamp()
{
    QMutexLocker lock(&sizesMutex);
    // Stamps are copied from a counter that starts at 0, so -1 stands apart from them.
    int32_t newest = -1;
    for (const ZGLTexCacheSize *s : sizes)
        if (s->loaded)
            newest = std::max(newest, s->stamp);
    return newest;
}
