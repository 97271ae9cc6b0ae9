#pragma once
// The textures of one picture in the texture cache, one ZGLTexCacheSize per
// size made so far (creation order). `mutex` is held during a load, so two
// loads of one picture run one after the other; the sizes themselves are
// guarded by `sizesMutex`, held only for short looks, so that lookups,
// releases and trims never wait for a load. Textures an operation frees are
// handed back in `freed` for the caller to delete once it holds no lock (see
// ZGLTexMgr::DeleteTextures).
#include "VistamerKernel/opengl/ZGLTexCacheSize.h"

#include <QMutex>
#include <QPointer>

#include <vector>

class ImageDef;
class ZGLTexCache;
class ZGLTexture;

class ZGLTexCacheItem
{
public:
    explicit ZGLTexCacheItem(ImageDef *picture);
    // Deletes the sizes and their textures (a context of the share group
    // current).
    ~ZGLTexCacheItem();
    ZGLTexCacheItem(const ZGLTexCacheItem &) = delete;
    ZGLTexCacheItem &operator=(const ZGLTexCacheItem &) = delete;

    // The texture of width x height, found (one more use, a new stamp) or
    // made and loaded (use count 1); null when the load gave nothing.
    ZGLTexture *GetImage(ZGLTexCache *cache, int32_t width, int32_t height, bool deep);
    // The caller holds `sizesMutex`.
    ZGLTexCacheSize *FindSize(int32_t width, int32_t height, int bits) const;
    // One use less for every size but width x height x 8 bits (-1 x -1: all).
    void ReleaseAllBut(int32_t width, int32_t height, bool deep);
    // One use less for the size of width x height, or for the size holding
    // `texture`; false when there is none.
    bool Release(int32_t width, int32_t height);
    bool Release(const ZGLTexture *texture);
    // Whether width x height is loaded.
    bool IsLoaded(int32_t width, int32_t height);
    // Takes the textures of loaded sizes without a use out (into `freed`).
    void FreeUnused(std::vector<ZGLTexture *> &freed);
    // Estimated graphics bytes of the loaded textures.
    uint32_t Bytes();
    bool HasFreeLoaded();
    // The highest stamp of the loaded sizes, -1 when none is loaded.
    int32_t NewestStamp();

    QPointer<ImageDef> picture;
    std::vector<ZGLTexCacheSize *> sizes;
    QMutex mutex;      // loads
    QMutex sizesMutex; // `sizes` and their fields; taken last, nothing under it
};
