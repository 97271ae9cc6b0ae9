#pragma once
// The texture cache of the texture manager's fast mode: one process-wide
// cache of picture textures, one ZGLTexCacheItem per picture file and one
// ZGLTexCacheSize per size, with use counts, access stamps and a budget of
// graphics memory; the least recently used pictures lose the textures nobody
// uses when the estimate exceeds the budget.
//
// Locks, in this order: the texture manager's mutex, the cache mutex, an
// item's mutex, then the picture cache's locks (taken by the loader).
#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

class ImageDef;
class ZGLTexCacheItem;
struct ZGLTexCacheSize;
class ZGLTexture;

class ZGLTexCache
{
public:
    ZGLTexCache() = default;
    // Deletes the items with their textures (a context of the share group current).
    ~ZGLTexCache();
    ZGLTexCache(const ZGLTexCache &) = delete;
    ZGLTexCache &operator=(const ZGLTexCache &) = delete;

    // The process-wide cache, made on first use (budget 256 MB).
    static ZGLTexCache *instance();
    // Ends the process-wide cache (its textures go with it).
    static void Destroy();

    // The texture of `picture` at width x height, loaded on a miss, with one
    // more use; throws "File \"%1\" is not found" (location `caller`) or
    // "File \"%1\" cannot be loaded".
    ZGLTexture *Get(ImageDef *picture, int32_t width, int32_t height, bool deep, const QString &caller);
    // Whether width x height of `picture` is loaded; counts as an access.
    bool Probe(ImageDef *picture, int32_t width, int32_t height);
    // The caller holds `mutex`.
    ZGLTexCacheItem *FindItem(ImageDef *picture) const;
    // Frees the unused textures of the least recently used pictures until the
    // estimate is within the budget; the caller holds `mutex`. The textures
    // taken out are handed back in `freed`.
    void Trim(std::vector<ZGLTexture *> &freed);
    // Only while the cache holds no item.
    void SetBudget(int megabytes);
    int budget() const { return m_budgetMB; }
    // Estimated bytes of all loaded textures (the caller holds `mutex`).
    int64_t TotalBytes() const;
    int32_t counter() const { return m_counter.load(); }

    // The budget in MB from the graphics memory the driver reports, in KB
    // (negative: no answer, taken as 512 MB): 256 MB less, at least 128 MB,
    // nine tenths of what is beyond 1 GB.
    static int BudgetMB(int reportedKB);
    // The graphics memory the current context's driver reports, in KB; -1
    // without an answer.
    static int ReportedMemoryKB();
    // The largest power of two not above n; 0 for n <= 0.
    static int PowerOfTwo(int n);
    // Estimated bytes of a texture of w x h asked for (see Bytes): with
    // compression the power-of-two size at 1 byte per texel for RGBA-class
    // formats, half a byte otherwise; else bytesPerPixel each.
    static uint32_t EstimatedBytes(int w, int h, int bytesPerPixel, bool compressed);

    QHash<QString, ZGLTexCacheItem *> items;
    mutable QMutex mutex;

private:
    friend class ZGLTexCacheItem;
    // Advanced under `mutex`; items copy it into their stamps under their own lock.
    std::atomic<int32_t> m_counter{0};
    int32_t m_budgetMB = 256;
};

// The names of the texture cache beside the picture cache's.
namespace ZGLTex {
using ImageCache = ZGLTexCache;
using ImageCacheItem = ZGLTexCacheItem;
using ImageCacheSize = ZGLTexCacheSize;
} // namespace ZGLTex
