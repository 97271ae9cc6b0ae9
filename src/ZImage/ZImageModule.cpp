#include "ZImage/ZImageModule.h"
#include "ZImage/picture/CameraProperties.h"
#include "ZImage/picturecache/ImageCache.h"

#include "ZGFL/ZGFL.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZTools/ZTools.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

static void registerImageResources() { Q_INIT_RESOURCE(ZImageData); }

namespace {
bool g_initialised = false; // this copy started with its own state
ImageContext g_context;
QMutex g_errorsMutex;
QString g_readErrors;
} // namespace

void ZImageInit(ImageContext *context)
{
    if (g_initialised)
        return;
    registerImageResources();
    QDir::addSearchPath(QStringLiteral("Data"), QStringLiteral(":/Data"));
    // The processor dispatch of the image primitives is chosen per call; nothing to set up.
    if (context) {
        ZTools::init(context->tools);
        ZImageSetSettings(context->settings);
        ImageCache::SetInstance(context->cache ? context->cache : new ImageCache);
    } else {
        ZTools::init(nullptr);
        ZImageSetSettings(new ImageImportSettings);
        gflLibraryInitEx(ZImageAlloc, ZImageRealloc, ZImageFree, nullptr);
        gflEnableLZW(1);
        // A cache made on demand before start-up already holds descriptions:
        // it becomes the module's, rather than being orphaned.
        ImageCache::SetInstance(ImageCache::HasInstance() ? ImageCache::instance() : new ImageCache);
        g_initialised = true;
    }
    g_context.tools = ZTools::context();
    g_context.cache = ImageCache::instance();
    g_context.settings = ZImageSettings();
}

void ZImageExit()
{
    if (g_initialised) {
        delete ZImageSettings();
        ZImageSetSettings(nullptr);
        delete ImageCache::instance();
        ImageCache::SetInstance(nullptr);
        g_context.cache = nullptr;
        g_context.settings = nullptr;
        gflLibraryExit();
        g_initialised = false;
    }
    // Last: the cache has deleted its scratch files, so the run's scratch
    // folders are empty when the foundation services remove them.
    ZTools::exit();
}

ImageContext *ZImageContext() { return &g_context; }

QString ImageReadErrors()
{
    QMutexLocker lock(&g_errorsMutex);
    return g_readErrors;
}

void ClearImageReadErrors()
{
    QMutexLocker lock(&g_errorsMutex);
    g_readErrors.clear();
}

void AppendImageReadError(const QString &line)
{
    QMutexLocker lock(&g_errorsMutex);
    g_readErrors += line;
}
