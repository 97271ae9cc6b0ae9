/*
 * Hands picture textures to users at scale levels while a loader thread makes the missing ones.
 * RequestTexture returns the best texture at hand and queues the wanted level; run takes the head
 * of the queue, makes its texture in Create and emits TextureDone; TextureReady then settles the
 * records and emits Loaded. In fast mode the texture cache owns the level textures and the records
 * hold uses of them, while in direct mode the records own them. `mutex` guards records and queue,
 * and textures to be deleted are collected in a list and deleted after it is released. GetTex2 and
 * ReleaseTex2 serve their caller without the queue.
 */
#include "VistamerKernel/opengl/ZGLTexMgr.h"

#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLTexCache.h"
#include "VistamerKernel/opengl/ZGLTexCacheItem.h"
#include "VistamerKernel/opengl/ZGLTexFile.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/PreviewStore.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QSurface>

#include <GL/gl.h>

#include <algorithm>
#include <exception>

#ifndef GL_TEXTURE_RECTANGLE_ARB
#define GL_TEXTURE_RECTANGLE_ARB 0x84F5
#endif

namespace {

// The manager that Instance returns: the one constructed last or the one given to SetInstance.
// `g_owned` owns just the latter.
ZGLTexMgr *g_manager = nullptr;
std::unique_ptr<ZGLTexMgr> g_owned;

// A context of the share group is current for a scope: the calling thread's
// own when it has one, else ZGL's through its locker (only in ZGL's thread;
// its context lives there). A context current before that does not share
// is current again afterwards.
class ShareGroupCurrent
{
public:
    ShareGroupCurrent()
    {
        QOpenGLContext *current = QOpenGLContext::currentContext();
        ZGL *gl = ZGL::instance();
        QOpenGLContext *shared = gl ? gl->context() : nullptr;
        // Without a ZGL context to compare with, the thread's current context is taken as it is.
        if (current && (!shared || QOpenGLContext::areSharing(current, shared)))
            return;
        // Nothing is made current in this case, so code in the scope must cope with having no
        // context, as CreatePreviewTexture does by testing the GL name.
        if (!shared || QThread::currentThread() != gl->thread())
            return;
        if (current) {
            m_previous = current;
            m_previousSurface = current->surface();
        }
        m_locker.reset(new ZGLContextLocker(gl));
    }
    ~ShareGroupCurrent()
    {
        // Dropped by hand because members are destroyed after this body: the locker would
        // otherwise end after the previous context was made current again.
        m_locker.reset();
        if (m_previous && m_previousSurface)
            m_previous->makeCurrent(m_previousSurface);
    }
    ShareGroupCurrent(const ShareGroupCurrent &) = delete;
    ShareGroupCurrent &operator=(const ShareGroupCurrent &) = delete;

private:
    std::unique_ptr<ZGLContextLocker> m_locker;
    QOpenGLContext *m_previous = nullptr;
    QSurface *m_previousSurface = nullptr;
};

// Null for an empty name or when no picture can be had for the file; callers test for it.
ImageDef *pictureOf(const QString &file)
{
    ImageDef *def = nullptr;
    if (file.isEmpty() || !ImageDef::Get(file, def, false))
        return nullptr;
    return def;
}

QSize levelSize(ImageDef *picture, int scale)
{
    return ZGLTexMgr::LevelSize(picture->GetWidth(), picture->GetHeight(), scale);
}

// The texture-cache item of `picture` (caller holds the cache mutex).
ZGLTexCacheItem *cacheItem(ImageDef *picture) { return ZGLTexCache::instance()->FindItem(picture); }

QString location(int line) { return ZLOC("ZGLTexMgr", line); }

} // namespace

ZGLTexMgr::ZGLTexMgr(bool useCompression, bool forceRGBA, QObject *parent)
    : QThread(parent), m_useCompression(useCompression),
      m_fastRender(kernelParameters ? kernelParameters->gpuFastRender : true), m_forceRGBA(forceRGBA)
{
    g_manager = this;
    // TextureDone crosses from the loader thread to the manager's thread, and Qt can queue a
    // signal only when its argument types are registered.
    qRegisterMetaType<const ZGLTexItemNew *>("const ZGLTexItemNew*");
    qRegisterMetaType<const QObject *>("const QObject*");
    // The manager object lives in the thread that made it, not in the one it runs, so this
    // connection delivers TextureReady there.
    connect(this, &ZGLTexMgr::TextureDone, this, &ZGLTexMgr::TextureReady);
    if (ZGL *gl = ZGL::instance())
        context.reset(gl->CreateSharedContext());
    if (context && m_fastRender) {
        // The budget from what the card reports, once, while the cache is empty.
        // The caller's current context, if any, is current again afterwards.
        QOpenGLContext *previous = QOpenGLContext::currentContext();
        QSurface *previousSurface = previous ? previous->surface() : nullptr;
        int reported = -1;
        if (context->MakeCurrent())
            reported = ZGLTexCache::ReportedMemoryKB();
        context->DoneCurrent();
        if (previous && previousSurface)
            previous->makeCurrent(previousSurface);
        ZGLTexCache::instance()->SetBudget(ZGLTexCache::BudgetMB(reported));
    }
    // A Qt context can be made current only in the thread it lives in, and run is where this one
    // is used from now on. It must not be current here any more, hence the DoneCurrent above.
    if (context)
        context->MoveToThread(this);
}

ZGLTexMgr::~ZGLTexMgr()
{
    // The loader looks at this flag between two textures, so the wait lasts at most until the
    // current one is finished. The records may be deleted only after that, since the loader writes
    // to them.
    stopRequested = true;
    wait();
    handOver.takeOver();
    if (g_manager == this)
        g_manager = nullptr;
    // The textures the records own: the preview ones (fast mode), every one
    // in direct mode.
    std::vector<ZGLTexture *> owned;
    for (ZGLTexFile *record : qAsConst(files)) {
        for (auto it = record->textures.cbegin(); it != record->textures.cend(); ++it)
            if (it.value() && (!m_fastRender || it.key() == PreviewLevel))
                owned.push_back(it.value());
        delete record;
    }
    files.clear();
    DeleteTextures(owned);
    context.reset();
    qDeleteAll(queue);
    queue.clear();
}

ZGLTexMgr *ZGLTexMgr::Instance() { return g_manager; }

void ZGLTexMgr::SetInstance(ZGLTexMgr *manager)
{
    // Replacing the owned manager deletes the old one, whose destructor waits for its loader.
    // Setting the same manager again must not delete it.
    if (g_owned.get() != manager)
        g_owned.reset(manager);
    // Set after the reset, because the old manager's destructor may have cleared it.
    g_manager = manager;
}

// Values outside 1 to 32 become 32, so 0 and 64 both give 32; a value inside, such as 5, is kept
// and not rounded to a power of two.
int ZGLTexMgr::NormalizedScale(int scale) { return scale < 1 || scale > 32 ? 32 : scale; }

// Whole-number division: 1000 x 700 at scale 32 gives 31 x 21, and a side shorter than the scale
// gives 0. A scale of 0 or less means the full size.
QSize ZGLTexMgr::LevelSize(int w, int h, int scale) { return scale > 0 ? QSize(w / scale, h / scale) : QSize(w, h); }

// The scale enters twice, once in `level` and once in the first size tried. For 4096 x 2048 at
// scale 2, `level` is 2048 x 1024 and the sizes tried are 1024 x 512, 512 x 256 and 256 x 128. The
// search ends at the first loaded size, or after trying one with a side below 256. When nothing is
// loaded, the last size tried is returned with `found` false.
QSize ZGLTexMgr::SearchSize(int w, int h, int scale, const std::function<bool(QSize)> &loaded, bool *found)
{
    const int s0 = std::max(1, scale);
    const QSize level = LevelSize(w, h, s0);
    int s = s0;
    QSize size = LevelSize(level.width(), level.height(), s);
    bool yes = loaded(size);
    while (!yes) {
        s *= 2;
        size = LevelSize(level.width(), level.height(), s);
        yes = loaded(size);
        if (size.width() < 256 || size.height() < 256)
            break;
    }
    if (found)
        *found = yes;
    return size;
}

// Deletes what the callers collected, with a context of the share group current if one can be had.
// The list is emptied, so a second call with it does nothing; TextureReady relies on that.
void ZGLTexMgr::DeleteTextures(std::vector<ZGLTexture *> &textures)
{
    if (textures.empty())
        return;
    ShareGroupCurrent current;
    for (ZGLTexture *t : textures)
        delete t;
    textures.clear();
}

int ZGLTexMgr::cachedCount() const
{
    // Takes the cache mutex first and then each item's `sizesMutex`. The item's load mutex is left
    // alone, so the count does not wait for a running load.
    ZGLTexCache *cache = ZGLTexCache::instance();
    QMutexLocker lock(&cache->mutex);
    int n = 0;
    for (ZGLTexCacheItem *item : qAsConst(cache->items)) {
        QMutexLocker itemLock(&item->sizesMutex);
        for (const ZGLTexCacheSize *s : item->sizes)
            n += s->loaded ? 1 : 0;
    }
    return n;
}

QList<ZGLTexItemNew> ZGLTexMgr::PendingRequests() const
{
    QMutexLocker lock(&mutex);
    // Copies, because the loader and new requests delete queue items as soon as the mutex is free.
    QList<ZGLTexItemNew> out;
    for (const ZGLTexItemNew *item : queue)
        out.append(*item);
    return out;
}

// ---- Records and the queue (caller holds `mutex`) ----------------------------

ZGLTexFile *ZGLTexMgr::FileEntry(const QObject *user, const QString &file, bool mayDecode, ImageDef *picture)
{
    // Makes an empty slot for an unknown file. The reference points into the hash, so nothing may
    // be added to `files` while it is in use.
    ZGLTexFile *&record = files[file];
    if (!record) {
        record = new ZGLTexFile;
        record->fullFilename = file;
    }
    // Fast mode: the preview's texture, once there is a preview (a picture
    // not readable at first may be later).
    if (m_fastRender && !record->textures.value(PreviewLevel)) {
        // A slot that is still null is tried again at each call. With `mayDecode` false just a
        // preview that is already built is used, so the mutex is not held during a decode.
        ImageDef *def = picture ? picture : pictureOf(file);
        ZGLTexture *preview = def ? CreatePreviewTexture(def, m_useCompression.load(), mayDecode) : nullptr;
        record->textures.insert(PreviewLevel, preview);
    } else if (!record->textures.contains(PreviewLevel)) {
        // In direct mode the slot stays null: a user at this level has no texture yet.
        record->textures.insert(PreviewLevel, nullptr);
    }
    // A known user keeps its level. A new one starts at the preview level and is counted there, so
    // that `usersOfLevel` agrees with `levelOfUser`.
    if (record->levelOfUser.contains(user))
        return record;
    record->levelOfUser.insert(user, PreviewLevel);
    record->usersOfLevel[PreviewLevel] += 1;
    return record;
}

void ZGLTexMgr::RemovePending(const QString &file, const QObject *user)
{
    // Stopping at the first match is enough, as Enqueue keeps at most one request per file and
    // user.
    for (int i = 0; i < queue.size(); ++i)
        if (queue[i]->fullFilename == file && queue[i]->user == user) {
            delete queue.takeAt(i);
            return;
        }
}

void ZGLTexMgr::Enqueue(const ZGLTexItemNew &request)
{
    if (m_fastRender) {
        // One pending request per file and user, in ascending scale.
        RemovePending(request.fullFilename, request.user);
        int at = 0;
        // Equal scales keep their order of arrival: with 2, 4, 4, 16 queued, a new 4 goes in
        // before the 16.
        while (at < queue.size() && queue[at]->scale <= request.scale)
            ++at;
        queue.insert(at, new ZGLTexItemNew(request));
        queue[at]->texture = nullptr;
        return;
    }
    for (ZGLTexItemNew *pending : qAsConst(queue))
        if (pending->fullFilename == request.fullFilename && pending->user == request.user) {
            // The loader may be at work on a copy of this very request. It compares the whole item
            // afterwards, so the changed scale keeps the request in the queue.
            pending->scale = request.scale; // replaced in place
            return;
        }
    queue.append(new ZGLTexItemNew(request));
    queue.last()->texture = nullptr;
}

// Decides under the mutex whether the loader must be started, and marks it active at once so that
// two callers cannot both start it. A caller that gets true must call startLoader after unlocking,
// or no loader would ever be started again.
bool ZGLTexMgr::wakeLoaderLocked()
{
    if (queue.isEmpty() || m_loaderActive || !context)
        return false;
    m_loaderActive = true;
    return true;
}

void ZGLTexMgr::startLoader()
{
    // The loader decided to end under the mutex and only returns from run
    // now: wait for that, so that the start is not lost.
    wait();
    // Pairs with the publish at the end of run.
    handOver.takeOver();
    start(QThread::InheritPriority);
}

// Gives back every use the user holds on this file and empties the slots nobody else holds. Takes
// the cache mutex itself, so the caller holds the manager's mutex but not the cache's. False when
// the user held nothing.
bool ZGLTexMgr::giveBackUses(ZGLTexFile *record, ImageDef *picture, const QObject *user)
{
    // One entry per delivery: a level delivered twice is listed twice and so released twice.
    const QList<int> levels = record->delivered.values(user);
    if (levels.isEmpty())
        return false;
    // Removed before the loop, so that the search for other holders below does not find this
    // user's own entries.
    record->delivered.remove(user);
    ZGLTexCache *cache = ZGLTexCache::instance();
    QMutexLocker lock(&cache->mutex);
    // Without a picture the level sizes are unknown; just the records are cleared then.
    ZGLTexCacheItem *item = picture ? cacheItem(picture) : nullptr;
    for (const int level : levels) {
        if (item) {
            const QSize size = levelSize(picture, level);
            item->Release(size.width(), size.height());
        }
        // A slot another user was handed stays: that user holds its texture.
        bool held = false;
        for (auto it = record->delivered.cbegin(); it != record->delivered.cend() && !held; ++it)
            held = it.value() == level;
        if (!held && record->textures.contains(level))
            record->textures[level] = nullptr;
    }
    return true;
}

// Used in direct mode, where the records own their textures. With two users at level 4, the first
// to move to level 2 leaves the count of level 4 at 1 and its texture in place; when the second
// moves, the count reaches 0 and the texture goes to `gone`.
void ZGLTexMgr::moveUser(ZGLTexFile *record, const QObject *user, int level, std::vector<ZGLTexture *> &gone)
{
    const int old = record->levelOfUser.value(user, 0);
    if (old == level)
        return;
    record->levelOfUser.insert(user, level);
    record->usersOfLevel[level] += 1;
    if (--record->usersOfLevel[old] <= 0) {
        record->usersOfLevel.remove(old);
        if (ZGLTexture *t = record->textures.take(old))
            gone.push_back(t);
    }
}

// ---- Textures -----------------------------------------------------------------

ZGLTexture *ZGLTexMgr::CreatePreviewTexture(ImageDef *picture, bool compress, bool mayDecode)
{
    if (!picture)
        return nullptr;
    PreviewHold hold(picture);
    // Without leave to decode, a preview not yet built counts as none.
    const ZImage *preview = mayDecode ? hold.image() : picture->previewBuilt ? hold.keptImage() : nullptr;
    if (!preview || preview->IsEmpty())
        return nullptr;
    int w = preview->Width(), h = preview->Height();
    if (compress) {
        // For example, a 300 x 200 preview becomes 256 x 128.
        w = std::max(1, ZGLTexCache::PowerOfTwo(w));
        h = std::max(1, ZGLTexCache::PowerOfTwo(h));
    }
    // Declared before the texture, so that on an early return or an exception the texture is
    // deleted while the context is still current.
    ShareGroupCurrent current;
    std::unique_ptr<ZGLTexture> texture(new ZGLTexture(compress ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB));
    if (w == preview->Width() && h == preview->Height()) {
        texture->UploadBitmap(*preview, compress);
    } else {
        ZImage copy;
        preview->ResizeTo(copy, w, h);
        texture->UploadBitmap(copy, compress);
    }
    if (texture->id() == 0)
        return nullptr; // no context of the share group: nothing to draw
    return texture.release();
}

ZGLTexture *ZGLTexMgr::Create(const QString &file, int scale)
{
    ImageDef *def = pictureOf(file);
    if (!def)
        return nullptr;
    const QSize size = levelSize(def, scale);
    if (m_fastRender) {
        try {
            // Get takes one use, which run records in `delivered`. A failure gives null, and run
            // then falls back to the preview's texture.
            return ZGLTexCache::instance()->Get(def, size.width(), size.height(), false,
                                                QStringLiteral("ZGLTexMgr::Create"));
        } catch (const ZException &) {
            return nullptr;
        }
    }
    const bool compress = m_useCompression.load();
    try {
        ZImage *picture = def->Lock(size.width(), size.height(), false);
        // Made after Lock has returned, so a Lock that throws is not answered by an Unlock; all
        // later ways out are.
        struct Unlock
        {
            ImageDef *def;
            QSize size;
            ~Unlock() { def->Unlock(size.width(), size.height(), false); }
        } unlock{def, size};
        if (!picture || picture->IsEmpty())
            return CreatePreviewTexture(def, compress, true);
        std::unique_ptr<ZGLTexture> texture;
        if (compress) {
            ZImage copy;
            // A picture of 1000 x 700 is uploaded as 512 x 512.
            picture->ResizeTo(copy, std::max(1, ZGLTexCache::PowerOfTwo(picture->Width())),
                              std::max(1, ZGLTexCache::PowerOfTwo(picture->Height())));
            texture.reset(new ZGLTexture(GL_TEXTURE_2D));
            texture->UploadBitmap(copy, true);
        } else if (m_forceRGBA) {
            ZImage copy;
            picture->ConvertTo(copy, ZImage::RGBA, 8);
            texture.reset(new ZGLTexture(GL_TEXTURE_RECTANGLE_ARB));
            texture->UploadBitmap(copy, false);
        } else {
            texture.reset(new ZGLTexture(GL_TEXTURE_RECTANGLE_ARB));
            texture->UploadBitmap(*picture, false);
        }
        // Without a GL name there is nothing to draw. In direct mode run then sends no
        // TextureDone, and the user keeps the texture it has.
        if (texture->id() == 0)
            return nullptr;
        return texture.release();
    } catch (const ZException &) {
        return CreatePreviewTexture(def, compress, true);
    }
}

// ---- The GUI thread ---------------------------------------------------------------

ZGLTexture *ZGLTexMgr::RequestTexture(const QObject *user, const QString &file, int scale)
{
    scale = NormalizedScale(scale);
    ZGLTexture *result = nullptr;
    bool wake = false;
    std::vector<ZGLTexture *> gone;
    if (m_fastRender) {
        ImageDef *def = pictureOf(file);
        if (!def)
            return nullptr;
        QMutexLocker lock(&mutex);
        ZGLTexFile *record = nullptr;
        try {
            record = FileEntry(user, file, false, def);
            ZGLTexCache *cache = ZGLTexCache::instance();
            // A level counts for this user only if the cache still has it loaded and the user
            // holds a use of it; the slot alone is not enough, as it may have been filled for
            // somebody else. Probe also counts as an access, which makes the picture recently used
            // for the trim.
            auto handed = [&](int level) {
                const QSize size = levelSize(def, level);
                return cache->Probe(def, size.width(), size.height()) && record->delivered.contains(user, level)
                    ? record->textures.value(level)
                    : nullptr;
            };
            result = handed(scale);
            if (!result) {
                ZGLTexItemNew request;
                request.fullFilename = file;
                request.scale = scale;
                request.user = user;
                Enqueue(request);
                // Levels from 2 upwards, whatever was asked; never level 1.
                for (int level = 2; level <= 64 && !result; level *= 2)
                    result = handed(level);
                if (!result)
                    result = record->textures.value(PreviewLevel);
            }
        } catch (const ZException &) {
            // The user still gets the preview if the record was reached before the exception.
            if (!result && record)
                result = record->textures.value(PreviewLevel);
        }
        wake = wakeLoaderLocked();
    } else {
        QMutexLocker lock(&mutex);
        ZGLTexFile *record = files.value(file, nullptr);
        // A user new to a known file is registered too (else its loads
        // would be taken for those of a user that left).
        if (!record || !record->levelOfUser.contains(user))
            record = FileEntry(user, file, false);
        // A level already loaded, perhaps for another user, is handed out without a request.
        // Moving the user can remove the texture of its old level but not this one.
        if (record->textures.contains(scale)) {
            result = record->textures.value(scale);
            moveUser(record, user, scale, gone);
        } else {
            // Until the wanted level arrives the user keeps the texture of its current level,
            // which is null for a new user.
            result = record->textures.value(record->levelOfUser.value(user, 0));
            ZGLTexItemNew request;
            request.fullFilename = file;
            request.scale = scale;
            request.user = user;
            Enqueue(request);
        }
        wake = wakeLoaderLocked();
    }
    DeleteTextures(gone);
    if (wake)
        startLoader();
    return result;
}

void ZGLTexMgr::ReleaseTexture(const QObject *user, const QString &file)
{
    // In direct mode a user holds no uses of the cache; its levels are given up in ReleaseUser.
    if (!m_fastRender)
        return;
    ImageDef *def = pictureOf(file);
    if (!def)
        return;
    QMutexLocker lock(&mutex);
    // This lowers use counts and frees nothing: the textures stay loaded for a later request until
    // a trim takes them.
    giveBackUses(FileEntry(user, file, false, def), def, user);
    RemovePending(file, user);
}

void ZGLTexMgr::ReleaseUser(const QObject *user)
{
    std::vector<ZGLTexture *> gone;
    {
        QMutexLocker lock(&mutex);
        // A user that goes receives nothing more.
        for (int i = queue.size() - 1; i >= 0; --i)
            if (queue[i]->user == user)
                delete queue.takeAt(i);
        for (ZGLTexFile *record : qAsConst(files)) {
            if (m_fastRender) {
                ImageDef *def = pictureOf(record->fullFilename);
                // giveBackUses runs even without a picture, to clear the records. The trim is
                // worthwhile only when uses came back.
                if (!giveBackUses(record, def, user) || !def)
                    continue;
                ZGLTexCache *cache = ZGLTexCache::instance();
                // giveBackUses has released the cache mutex again by now; it must not be called
                // while this lock is held.
                QMutexLocker cacheLock(&cache->mutex);
                cache->Trim(gone);
            } else if (record->levelOfUser.contains(user)) {
                const int level = record->levelOfUser.take(user);
                if (--record->usersOfLevel[level] <= 0) {
                    record->usersOfLevel.remove(level);
                    if (ZGLTexture *t = record->textures.take(level))
                        gone.push_back(t);
                }
            }
        }
    }
    DeleteTextures(gone);
}

void ZGLTexMgr::TrimCache()
{
    if (!m_fastRender)
        return;
    std::vector<ZGLTexture *> gone;
    {
        ZGLTexCache *cache = ZGLTexCache::instance();
        QMutexLocker lock(&cache->mutex);
        cache->Trim(gone);
    }
    DeleteTextures(gone);
}

void ZGLTexMgr::Reload(const QString &file)
{
    std::vector<ZGLTexture *> gone;
    bool wake = false;
    {
        QMutexLocker lock(&mutex);
        ZGLTexFile *record = files.value(file, nullptr);
        if (!record)
            return;
        if (m_fastRender) {
            if (ZGLTexture *old = record->textures.value(PreviewLevel))
                gone.push_back(old);
            ImageDef *def = pictureOf(file);
            // Null when no preview is built at the moment; FileEntry then tries again at a later
            // call.
            record->textures.insert(PreviewLevel,
                                    def ? CreatePreviewTexture(def, m_useCompression.load(), false) : nullptr);
            if (def) {
                // A copy of the keys, because giveBackUses removes entries from `delivered`.
                const QList<const QObject *> users = record->delivered.uniqueKeys();
                for (const QObject *user : users)
                    giveBackUses(record, def, user);
                ZGLTexCache *cache = ZGLTexCache::instance();
                QMutexLocker cacheLock(&cache->mutex);
                // Only sizes whose use count has reached 0 are freed, so a texture still held
                // through GetTex2 stays.
                if (ZGLTexCacheItem *item = cacheItem(def))
                    item->FreeUnused(gone);
            }
        } else {
            record->textures.insert(PreviewLevel, nullptr);
            int highest = 0;
            for (auto it = record->textures.begin(); it != record->textures.end();) {
                if (it.key() == PreviewLevel) {
                    ++it;
                    continue;
                }
                // The map is in ascending order, so the last level seen is the highest: with
                // levels 2 and 8 loaded it is 8, the smaller texture.
                highest = it.key();
                if (it.value())
                    gone.push_back(it.value());
                it = record->textures.erase(it);
            }
            const QList<const QObject *> users = record->levelOfUser.keys();
            // Rebuilt along with `levelOfUser`: all users are put back to the preview level and
            // counted there.
            record->usersOfLevel.clear();
            for (const QObject *user : users)
                record->levelOfUser.insert(user, PreviewLevel);
            if (!users.isEmpty())
                record->usersOfLevel.insert(PreviewLevel, users.size());
            // Each user asks again, for the highest level the file had.
            if (highest > 0)
                for (const QObject *user : users) {
                    ZGLTexItemNew request;
                    request.fullFilename = file;
                    request.scale = highest;
                    request.user = user;
                    Enqueue(request);
                }
            wake = wakeLoaderLocked();
        }
    }
    DeleteTextures(gone);
    if (wake)
        startLoader();
}

void ZGLTexMgr::TextureReady(const ZGLTexItemNew *thItem)
{
    handOver.takeOver(); // the item and its texture, made on the loader
    // The loader allocated the item for this slot, which owns it from here on.
    std::unique_ptr<const ZGLTexItemNew> item(thItem);
    if (!item)
        return;
    std::vector<ZGLTexture *> gone;
    bool loaded = false;
    if (m_fastRender) {
        QMutexLocker lock(&mutex);
        ZGLTexFile *record = files.value(item->fullFilename, nullptr);
        ImageDef *def = pictureOf(item->fullFilename);
        // The entry is missing when the user gave its uses back before the signal arrived, or when
        // the load failed and the preview was sent. Loaded is emitted in both cases.
        if (record && record->delivered.contains(item->user, item->scale)) {
            // The user keeps the use of this delivery alone: one of the
            // delivered level, none of the others.
            const int copies = record->delivered.count(item->user, item->scale);
            // Taken out first, so that giveBackUses releases the other levels and leaves this
            // one's slot filled. For deliveries 2, 2 and 8 with level 2 arriving, the use of 8 is
            // given back, then one of the two uses of 2, and a single entry for 2 is put back.
            record->delivered.remove(item->user, item->scale);
            giveBackUses(record, def, item->user);
            if (def && copies > 1) {
                const QSize size = levelSize(def, item->scale);
                ZGLTexCache *cache = ZGLTexCache::instance();
                QMutexLocker cacheLock(&cache->mutex);
                if (ZGLTexCacheItem *cached = cacheItem(def))
                    for (int i = 1; i < copies; ++i)
                        cached->Release(size.width(), size.height());
            }
            record->delivered.insert(item->user, item->scale);
            if (def) {
                ZGLTexCache *cache = ZGLTexCache::instance();
                QMutexLocker cacheLock(&cache->mutex);
                cache->Trim(gone);
            }
        }
        loaded = true;
    } else {
        ShareGroupCurrent current;
        {
            QMutexLocker lock(&mutex);
            ZGLTexFile *record = files.value(item->fullFilename, nullptr);
            if (record && record->levelOfUser.contains(item->user)) {
                // Moved before the texture is stored; the old level's texture goes to `gone` if
                // this was its last user.
                moveUser(record, item->user, item->scale, gone);
                ZGLTexture *old = record->textures.value(item->scale);
                if (old && old != item->texture)
                    gone.push_back(old); // replaced
                record->textures.insert(item->scale, item->texture);
                loaded = true;
            } else if (item->texture) {
                gone.push_back(item->texture); // its user left while it loaded
            }
        }
        DeleteTextures(gone);
    }
    DeleteTextures(gone);
    // Emitted without the mutex, as a slot may call RequestTexture, which locks it.
    if (loaded)
        emit Loaded(item->user, item->fullFilename);
}

// ---- The loader thread --------------------------------------------------------------

void ZGLTexMgr::run()
{
    if (!context)
        return;
    context->MakeCurrent();
    // The extension can be asked for only with a context current, so compression is switched off
    // here and not in the constructor.
    if (!ZGL::HasExtension("GL_EXT_texture_compression_s3tc"))
        m_useCompression = false;
    bool ended = false;
    try {
        for (;;) {
            ZGLTexItemNew head;
            {
                QMutexLocker lock(&mutex);
                if (queue.isEmpty() && !stopRequested) {
                    // A pause before ending; what was queued meanwhile is
                    // taken too.
                    lock.unlock();
                    // The mutex is free during the pause, or no request could be queued.
                    msleep(100);
                    lock.relock();
                }
                if (queue.isEmpty() || stopRequested) {
                    // Cleared under the same lock that saw the queue empty. A request queued later
                    // finds the loader inactive and starts it, so none is left lying.
                    m_loaderActive = false;
                    ended = true;
                    break;
                }
                // A copy: the item stays queued during the load, where it can still be replaced or
                // removed.
                head = *queue.first();
            }
            emit Loading(head.user, head.fullFilename);
            // Runs without the mutex, so requests are answered while a picture loads.
            ZGLTexture *texture = Create(head.fullFilename, head.scale);
            if (m_fastRender) {
                QMutexLocker lock(&mutex);
                // Removes the finished request. One for another scale that replaced it meanwhile
                // is not equal and stays.
                for (int i = queue.size() - 1; i >= 0; --i)
                    if (*queue[i] == head)
                        delete queue.takeAt(i);
                ZGLTexFile *record = FileEntry(head.user, head.fullFilename, false);
                if (texture) {
                    record->textures.insert(head.scale, texture);
                    // Stands for the use that Create took from the cache; giveBackUses returns one
                    // use per entry.
                    record->delivered.insert(head.user, head.scale);
                } else {
                    // The load failed, so no use is recorded and the preview's texture is sent
                    // instead.
                    texture = record->textures.value(PreviewLevel);
                }
                auto *done = new ZGLTexItemNew(head);
                done->texture = texture;
                emit TextureDone(done);
            } else {
                {
                    QMutexLocker lock(&mutex);
                    // The head unless it was replaced by a newer request meanwhile.
                    if (!queue.isEmpty() && *queue.first() == head)
                        delete queue.takeFirst();
                }
                if (texture) {
                    auto *done = new ZGLTexItemNew(head);
                    done->texture = texture;
                    // Must come before the signal: TextureReady takes over what was published
                    // before it looks at the item.
                    handOver.publish();
                    emit TextureDone(done);
                }
            }
        }
    } catch (...) {
        setCaughtError(location(__LINE__));
    }
    if (!ended) {
        // Left by an exception: the next request starts the loader again.
        QMutexLocker lock(&mutex);
        m_loaderActive = false;
    }
    // Released before the thread ends, so that the next run can make the context current in its
    // new thread.
    context->DoneCurrent();
    handOver.publish();
}

// ---- The preview render thread ------------------------------------------------------------

ZGLTexture *ZGLTexMgr::GetTex2(const QString &file, int scale)
{
    QMutexLocker lock(&mutex);
    ImageDef *def = pictureOf(file);
    if (!def)
        return nullptr;
    bool found = false;
    if (m_fastRender) {
        ZGLTexCache *cache = ZGLTexCache::instance();
        // Looks among the sizes already loaded, so the render thread is not made to wait for the
        // level it asked for.
        const QSize size = SearchSize(
            def->GetWidth(), def->GetHeight(), scale, [&](QSize s) { return cache->Probe(def, s.width(), s.height()); },
            &found);
        if (found) {
            try {
                // Takes a use that ReleaseTex2 must give back. If the size was trimmed since the
                // search, Get loads it anew, and a failure leads to the preview.
                if (ZGLTexture *t =
                        cache->Get(def, size.width(), size.height(), false, QStringLiteral("ZGLTexMgr::GetTex2")))
                    return t;
            } catch (const ZException &) {
            }
        }
        // This texture stays the record's and carries no use; ReleaseTex2 recognizes it by
        // comparing pointers.
        return FileEntry(nullptr, file, true, def)->textures.value(PreviewLevel);
    }
    ImageCache *pictures = ImageCache::instance();
    // Direct mode searches the decoded pictures of the picture cache, as there are no shared
    // textures to look for.
    const QSize size = SearchSize(
        def->GetWidth(), def->GetHeight(), scale,
        [&](QSize s) { return pictures->IsLoaded(def, s.width(), s.height(), false); }, &found);
    const bool compress = m_useCompression.load();
    if (found) {
        try {
            ZImage *picture = def->Lock(size.width(), size.height(), false);
            std::unique_ptr<ZGLTexture> texture;
            if (picture && !picture->IsEmpty()) {
                // Compressed textures are plain 2-D ones.
                texture.reset(new ZGLTexture(compress ? GL_TEXTURE_2D : 0));
                texture->UploadBitmap(*picture, compress);
            }
            def->Unlock(size.width(), size.height(), false);
            if (texture && texture->id())
                return texture.release();
        } catch (const ZException &) {
        }
    }
    // Made for the caller, who hands it to ReleaseTex2 for deletion like the one above.
    return CreatePreviewTexture(def, compress, true);
}

void ZGLTexMgr::ReleaseTex2(const QString &file, ZGLTexture *texture)
{
    if (!texture)
        return;
    std::vector<ZGLTexture *> gone;
    if (!m_fastRender) {
        gone.push_back(texture); // made for the caller alone
        DeleteTextures(gone);
        return;
    }
    ImageDef *def = pictureOf(file);
    if (!def)
        return;
    {
        QMutexLocker lock(&mutex);
        // The preview's texture belongs to the record, so there is no use to give back and nothing
        // to delete.
        if (texture == FileEntry(nullptr, file, true, def)->textures.value(PreviewLevel))
            return;
        ZGLTexCache *cache = ZGLTexCache::instance();
        QMutexLocker cacheLock(&cache->mutex);
        // The use of the size that holds this very texture (a compressed
        // one's own size names no cached size).
        if (ZGLTexCacheItem *item = cacheItem(def))
            item->Release(texture);
        // With its use given back, the caller's texture may be among those freed here, so it must
        // not be used after this call.
        cache->Trim(gone);
    }
    DeleteTextures(gone);
}
