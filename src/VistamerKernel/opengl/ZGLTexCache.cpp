/*
 * Keeps one cache item per picture path and hands out textures from them, with a memory budget
 * derived from what the driver reports. Get finds or inserts the item under the cache mutex, then
 * lets the item produce the texture with that mutex released. Each Get and Probe advances a
 * counter, against which Trim compares the items' stamps to free the least recently used first.
 * TotalBytes, Trim and FindItem take no lock themselves.
 */
#include "VistamerKernel/opengl/ZGLTexCache.h"

#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLTexCacheItem.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZException.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <atomic>

namespace {

std::atomic<ZGLTexCache *> g_cache{nullptr};

QString keyOf(ImageDef *picture) { return picture ? picture->GetPath() : QString(); }

} // namespace

ZGLTexCache::~ZGLTexCache()
{
    for (ZGLTexCacheItem *item : qAsConst(items))
        delete item;
    items.clear();
}

ZGLTexCache *ZGLTexCache::instance()
{
    ZGLTexCache *c = g_cache.load(std::memory_order_acquire);
    if (c)
        return c;
    auto *made = new ZGLTexCache;
    // When two threads get here together one exchange wins. The loser finds the winner's pointer
    // written into c, deletes its own cache and returns the shared one.
    if (g_cache.compare_exchange_strong(c, made, std::memory_order_acq_rel))
        return made;
    delete made;
    return c;
}

// The pointer is cleared before the deletion, so a later instance() call makes a new cache.
void ZGLTexCache::Destroy() { delete g_cache.exchange(nullptr); }

void ZGLTexCache::SetBudget(int megabytes)
{
    QMutexLocker lock(&mutex);
    // The budget is fixed once the first item exists; later calls are ignored without notice.
    if (items.isEmpty())
        m_budgetMB = megabytes;
}

ZGLTexCacheItem *ZGLTexCache::FindItem(ImageDef *picture) const { return items.value(keyOf(picture), nullptr); }

ZGLTexture *ZGLTexCache::Get(ImageDef *picture, int32_t width, int32_t height, bool deep, const QString &caller)
{
    const QString path = keyOf(picture);
    ImageDef::CheckFileFound(path, caller); // a null picture has no path
    ZGLTexCacheItem *item = nullptr;
    {
        // Held only for the lookup and insertion. GetImage runs after it is released, so a slow
        // load does not block callers that want other pictures.
        QMutexLocker lock(&mutex);
        ++m_counter;
        item = items.value(path, nullptr);
        if (!item) {
            // Stored at once, so two callers that miss the same picture share
            // one item and load one after the other under its mutex.
            item = new ZGLTexCacheItem(picture);
            items.insert(path, item);
        }
    }
    if (ZGLTexture *texture = item->GetImage(this, width, height, deep))
        return texture;
    throw ZException(QCoreApplication::translate("QCoreApplication", "File \"%1\" cannot be loaded")
                         .arg(QFileInfo(path).absoluteFilePath()),
                     QString());
}

bool ZGLTexCache::Probe(ImageDef *picture, int32_t width, int32_t height)
{
    QMutexLocker lock(&mutex);
    ++m_counter;
    ZGLTexCacheItem *item = FindItem(picture);
    return item && item->IsLoaded(width, height);
}

int64_t ZGLTexCache::TotalBytes() const
{
    int64_t total = 0;
    for (ZGLTexCacheItem *item : items)
        total += item->Bytes();
    return total;
}

void ZGLTexCache::Trim(std::vector<ZGLTexture *> &freed)
{
    int64_t total = TotalBytes();
    const int64_t limit = int64_t(m_budgetMB) * 1048576;
    while (total > limit) {
        ZGLTexCacheItem *victim = nullptr;
        // Starting at the present count leaves out an item stamped with that count. Of the rest
        // the smallest stamp wins: with the counter at 9 and stamps 7, 4 and 9, the item with 4
        // goes first.
        int32_t best = m_counter.load();
        for (ZGLTexCacheItem *item : qAsConst(items)) {
            const int32_t newest = item->NewestStamp();
            if (newest >= 0 && newest < best && item->HasFreeLoaded()) {
                victim = item;
                best = newest;
            }
        }
        // Nothing more can be freed, so the cache stays over its budget for now.
        if (!victim)
            break;
        // The victim's whole measured size comes off, also what stays
        // because it is in use: the next trim counts again.
        const uint32_t bytes = victim->Bytes();
        victim->FreeUnused(freed);
        total -= int64_t(bytes);
    }
}

int ZGLTexCache::BudgetMB(int reportedKB)
{
    // An unknown size counts as 512 MB. 256 MB is held back and at least 128 MB is granted, so
    // unknown gives 256 MB. Above 1 GB another tenth comes off: 8388608 KB leaves 8126464, then
    // 7313817, which is 7142 MB.
    const int64_t reported = reportedKB < 0 ? 524288 : reportedKB;
    int64_t budget = std::max<int64_t>(reported - 262144, 131072);
    if (budget > 1048576)
        budget = int64_t(float(budget) * 0.9f);
    return int(budget / 1024);
}

int ZGLTexCache::ReportedMemoryKB()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return -1;
    // Four elements because the ATI query writes four values. The -1 stays as "unknown" if a query
    // fails and writes nothing.
    GLint value[4] = {-1, -1, -1, -1};
    if (context->hasExtension(QByteArrayLiteral("GL_NVX_gpu_memory_info"))) {
        glGetIntegerv(0x9048, value); // total available memory, KB
        ZGL::CheckError("ZGLTexCache", __LINE__, QString());
        return value[0];
    }
    if (context->hasExtension(QByteArrayLiteral("GL_ATI_meminfo"))) {
        glGetIntegerv(0x87FC, value); // free texture memory, KB
        ZGL::CheckError("ZGLTexCache", __LINE__, QString());
        return value[0];
    }
    // Mesa's renderer query of GLX: the video memory in MB.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        using Query = int (*)(int, unsigned *);
        auto query = reinterpret_cast<Query>(context->getProcAddress("glXQueryCurrentRendererIntegerMESA"));
        unsigned megabytes = 0;
        constexpr int GLX_RENDERER_VIDEO_MEMORY_MESA = 0x8187;
        // The upper bound keeps the conversion to KB within the range of int.
        if (query && query(GLX_RENDERER_VIDEO_MEMORY_MESA, &megabytes) && megabytes > 0
            && megabytes < unsigned(INT32_MAX / 1024))
            return int(megabytes) * 1024;
    }
    return -1;
}

int ZGLTexCache::PowerOfTwo(int n)
{
    if (n <= 0)
        return 0;
    int p = 1;
    // Gives the largest power of two not above n: 1000 gives 512 and 1024 gives 1024. Comparing
    // with n / 2 keeps p from overflowing for large n.
    while (p <= n / 2)
        p *= 2;
    return p;
}

uint32_t ZGLTexCache::EstimatedBytes(int w, int h, int bytesPerPixel, bool compressed)
{
    if (compressed) {
        // Compressed sizes count the sides rounded down: 1000 x 600 becomes 512 x 512, so 262144
        // bytes at four bytes per pixel and 131072 otherwise. Uncompressed, the same picture at
        // four bytes takes 2400000.
        const uint32_t texels = uint32_t(PowerOfTwo(w)) * uint32_t(PowerOfTwo(h));
        return bytesPerPixel == 4 ? texels : texels / 2;
    }
    return uint32_t(bytesPerPixel) * uint32_t(w) * uint32_t(h);
}
