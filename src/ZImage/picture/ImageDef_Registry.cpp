// The registry of picture descriptions (the picture cache's hash) and the
// pixel locks of ZIImageDef.
#include "ZImage/picturecache/ImageCache.h"
#include "ZImage/picturecache/ImageCacheItem.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/PreviewStore.h"

#include "ZImage/bitmap/ZImage.h"

#include <QMutexLocker>
#include <QPixmap>

ImageDef *ImageDef::Find(const QString &path)
{
    const QString k = Key(path);
    ImageCache *cache = ImageCache::instance();
    QMutexLocker lock(&cache->mutex);
    ImageCacheEntry *e = cache->LiveEntry(k);
    return e ? e->Picture() : nullptr;
}

bool ImageDef::Get(const QString &path, ImageDef *&out, bool wantThumbnail, bool wantPreview)
{
    ImageCache *cache = ImageCache::instance();
    out = Find(path);
    if (out)
        return true;
    ImageDef *made = nullptr;
    if (!ReadFile(path, made, wantThumbnail, wantPreview) || !made) {
        delete made; // a description half filled by a failed read is never handed out
        out = nullptr;
        return false;
    }
    QMutexLocker lock(&cache->mutex);
    if (ImageCacheEntry *e = cache->LiveEntry(made->key)) {
        // Another thread registered the same file meanwhile: share its description.
        delete made;
        out = e->Picture();
        return true;
    }
    cache->Insert(made->key, new ImageCacheEntry(cache, made));
    out = made;
    return true;
}

bool ImageDef::Reload(ImageDef *def)
{
    if (!def)
        return false;
    ImageDef *fresh = nullptr;
    if (!ReadFile(def->path, fresh, true) || !fresh) {
        delete fresh;
        return false;
    }
    ImageCache *cache = ImageCache::instance();
    {
        QMutexLocker lock(&cache->mutex);
        if (ImageCacheEntry *e = cache->EntryOf(def->key))
            e->FreeUnused();
    }
    const int32_t keepLens = def->lensModel;
    const double keepRadius = def->fisheyeRadius, keepX = def->fisheyeCoffX, keepY = def->fisheyeCoffY;
    const double keepFactor = def->fisheyeFactor;
    const int32_t keepFlags = def->fisheyeFlags;

    // Back to the constructor's state; the old pixmap may still be held by
    // callers, so it stays alive until the description goes (the old
    // preview lives as long as its holds).
    if (def->thumbnailPixmap)
        def->replacedPixmaps.emplace_back(def->thumbnailPixmap);
    def->thumbnailPixmap = nullptr;
    def->hasExif = false;
    def->exif = ImageExifDatas();
    def->lensModel = 0;
    def->applyImportDefaults();

    def->path = fresh->path;
    def->height = fresh->height;
    def->width = fresh->width;
    def->components = fresh->components;
    def->bitsPerComponent = fresh->bitsPerComponent;
    def->hasExif = fresh->hasExif;
    def->exifText = fresh->exifText;
    def->hasIccProfile = fresh->hasIccProfile;
    def->hasIptc = fresh->hasIptc;
    def->hasXmp = fresh->hasXmp;
    def->isRaw = fresh->isRaw;
    def->isHdr = fresh->isHdr;
    def->exifInFile = fresh->exifInFile;
    def->thumbnail = fresh->thumbnail;
    def->thumbnailInPreview = fresh->thumbnailInPreview;
    // The fresh preview, and whether it is built, become the description's.
    PreviewStore::instance().Move(fresh, def);
    def->exif = fresh->exif;
    def->fileBytes = fresh->fileBytes;
    def->fileModified = fresh->fileModified;

    def->lensModel = keepLens;
    def->fisheyeRadius = keepRadius;
    def->fisheyeCoffX = keepX;
    def->fisheyeCoffY = keepY;
    def->fisheyeFactor = keepFactor;
    def->fisheyeFlags = keepFlags;
    {
        QMutexLocker lock(&cache->mutex);
        if (ImageCacheEntry *e = cache->EntryOf(fresh->key))
            e->FreeUnused();
        cache->Detach(fresh->key);
    }
    delete fresh;
    PreviewStore::instance().helpSendAway();
    return true;
}

ZImage *ImageDef::Lock(int32_t w, int32_t h, bool fullDepth)
{
    return ImageCache::instance()->Get(this, w, h, fullDepth, QStringLiteral("ImageDef::Lock"));
}

void ImageDef::Unlock(int32_t w, int32_t h, bool fullDepth) { ImageCache::instance()->Release(this, w, h, fullDepth); }

ZImage *ImageDef::LockFullSize(bool fullDepth)
{
    return ImageCache::instance()->Get(this, width, height, fullDepth, QStringLiteral("ImageDef::LockFullSize"));
}

void ImageDef::UnlockFullSize(bool fullDepth) { ImageCache::instance()->Release(this, width, height, fullDepth); }
