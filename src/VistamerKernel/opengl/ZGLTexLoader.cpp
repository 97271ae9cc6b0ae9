#include "VistamerKernel/opengl/ZGLTexLoader.h"

#include "VistamerKernel/opengl/ZGLTexCache.h"
#include "VistamerKernel/opengl/ZGLTexCacheSize.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZTools/ZException.h"

#include <QFileInfo>

#include <GL/gl.h>

#include <algorithm>
#include <memory>

namespace {

// Gives the decoded picture's use back to the picture cache (which then
// trims), also when the upload leaves by an exception.
struct PictureUse
{
    ImageDef *picture;
    int32_t width, height;
    ~PictureUse() { ImageCache::instance()->Release(picture, width, height, false); }
};

} // namespace

void ZGLTexLoader::Load(ImageDef *picture, ZGLTexCacheSize *size)
{
    const int32_t w = size->width, h = size->height;
    ZImage *image = nullptr;
    try {
        image = ImageCache::instance()->Get(picture, w, h, false, QStringLiteral("ZGLTexLoader::Load"));
    } catch (const ZException &e) {
        // A file that is there but does not decode gives no picture (the
        // texture cache then reports it as not loadable); a missing file and
        // any other failure pass through.
        const bool undecodable = e.location().isEmpty() || e.location() == QLatin1String("ZImage::ID_Read");
        if (!undecodable || !picture || !QFileInfo::exists(picture->GetPath()))
            throw;
    }
    const ZGLTexMgr *manager = ZGLTexMgr::Instance();
    const bool compress = manager && manager->useCompression();
    const bool rgba = manager && manager->forceRGBA();
    std::unique_ptr<ZGLTexture> texture;
    if (image && !image->IsEmpty()) {
        PictureUse use{picture, w, h};
        if (compress) {
            ZImage copy;
            image->ResizeTo(copy, std::max(1, ZGLTexCache::PowerOfTwo(image->Width())),
                            std::max(1, ZGLTexCache::PowerOfTwo(image->Height())));
            texture.reset(new ZGLTexture(GL_TEXTURE_2D));
            texture->UploadBitmap(copy, true);
        } else if (rgba) {
            ZImage copy;
            image->ConvertTo(copy, ZImage::RGBA, 8);
            texture.reset(new ZGLTexture(0));
            texture->UploadBitmap(copy, false);
        } else {
            texture.reset(new ZGLTexture(0));
            texture->UploadBitmap(*image, false);
        }
    } else {
        if (image)
            ImageCache::instance()->Release(picture, w, h, false);
        texture.reset(new ZGLTexture(0)); // no GL name: the load failed
    }
    delete size->texture;
    size->texture = texture.release();
}
