#pragma once
// The process's picture-texture manager for the OpenGL views and the GPU
// preview: a view asks for a picture at a scale level (1 = full size, 2 =
// half width and height, up to 32) and at once gets the best texture there
// is (that level, one delivered to it earlier, or one made from the
// picture's preview) while a thread of the manager loads the level on its own
// shared context and announces it with Loaded (GUI thread).
//
//   connect(mgr, &ZGLTexMgr::Loaded, view, [view] { view->update(); });
//   ZGLTexture *t = mgr->RequestTexture(pano, path, 4);   // paint, context current
//   if (t) { ... draw ... }
//   mgr->TrimCache();                                     // after drawing
//   mgr->ReleaseUser(pano);                               // the view goes
//
// Fast mode ("kernel/gpuFastRender"): textures live in the process texture
// cache (ZGLTexCache), shared by all views, one use held per user and level
// handed to it; each user gives back exactly the uses it took. Direct mode:
// each file's record owns one texture per level in use, deleted when its last
// user leaves it.
//
// Locks, in this order: ZGL's context lock, the manager's mutex, the texture
// cache's, a cache item's, the picture cache's. Textures are deleted once no
// lock is held, with a context of the share group current (ZGL's, taken
// through its locker, when the calling thread has none).
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZThreadHandOver.h"
#include "VistamerKernel/opengl/ZGLTexItemNew.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ImageDef;
class ZGLContext;
class ZGLTexture;
struct ZGLTexFile;

class ZGLTexMgr : public QThread, public ZMessageProvider
{
    Q_OBJECT
public:
    // The level of the texture made from the picture's preview.
    static constexpr int PreviewLevel = 4096;

    // GUI thread, after ZGL: the mode from "kernel/gpuFastRender", the
    // texture cache budget from the card's memory (fast mode). The thread
    // starts on the first request.
    ZGLTexMgr(bool useCompression, bool forceRGBA, QObject *parent = nullptr);
    ~ZGLTexMgr() override;

    // The process-wide manager; null while OpenGL is off.
    static ZGLTexMgr *Instance();
    static ZGLTexMgr *instance() { return Instance(); }
    // Makes `manager` (owned) the process-wide one; null removes it. The
    // one owned before is deleted.
    static void SetInstance(ZGLTexMgr *manager);

    // GUI thread, a context of the share group current: the texture to draw
    // now (may be null) for `user`; the level is loaded in the background.
    ZGLTexture *RequestTexture(const QObject *user, const QString &file, int scale);
    // Fast mode: `user` no longer draws the picture.
    void ReleaseTexture(const QObject *user, const QString &file);
    // `user` goes away: every use it took is given back.
    void ReleaseUser(const QObject *user);
    // Fast mode: the texture cache is trimmed to its budget.
    void TrimCache();
    // The picture file changed.
    void Reload(const QString &file);
    // The preview render thread: a texture of the picture at about
    // 1 / (scale x scale) of its size (what is loaded already, else the
    // picture's preview), synchronously; null without the picture.
    ZGLTexture *GetTex2(const QString &file, int scale);
    // Gives a texture of GetTex2 back (direct mode: it is deleted).
    virtual void ReleaseTex2(const QString &file, ZGLTexture *texture);
    void ReturnTexture(const QString &file, ZGLTexture *texture) { ReleaseTex2(file, texture); }

    bool useCompression() const { return m_useCompression.load(); }
    bool forceRGBA() const { return m_forceRGBA; }
    bool fastMode() const { return m_fastRender; }
    // Loaded textures of the texture cache.
    int cachedCount() const;
    // Copies of the pending requests, in the order the loader takes them.
    QList<ZGLTexItemNew> PendingRequests() const;

    // A scale outside 1..32 becomes 32.
    static int NormalizedScale(int scale);
    // W / scale x H / scale.
    static QSize LevelSize(int w, int h, int scale);
    // The size GetTex2 settles on for a w x h picture: from 1 / (scale x
    // scale) on, halved while `loaded` says no, the last probe once a side is
    // below 256. `found` tells whether the last probe said yes.
    static QSize SearchSize(int w, int h, int scale, const std::function<bool(QSize)> &loaded, bool *found);
    // Deletes `textures` with a context of the share group current.
    static void DeleteTextures(std::vector<ZGLTexture *> &textures);

signals:
    void Loaded(const QObject *user, const QString &fullFilename);
    void Loading(const QObject *user, const QString &fullFilename);
    void TextureDone(const ZGLTexItemNew *thItem);

protected slots:
    void TextureReady(const ZGLTexItemNew *thItem);

protected:
    void run() override;
    // The record of `file` with `user` registered (`picture`: the file's, when
    // known); the caller holds `mutex`.
    ZGLTexFile *FileEntry(const QObject *user, const QString &file, bool mayDecode, ImageDef *picture = nullptr);
    void Enqueue(const ZGLTexItemNew &request);
    void RemovePending(const QString &file, const QObject *user);
    // The loader's texture of `file` at `scale` (no lock held).
    ZGLTexture *Create(const QString &file, int scale);
    // A texture of the picture's preview (null without one); `mayDecode`
    // builds the preview when there is none yet (never in the GUI thread).
    ZGLTexture *CreatePreviewTexture(ImageDef *picture, bool compress, bool mayDecode);

private:
    // The caller holds `mutex`: whether the loader must be started.
    bool wakeLoaderLocked();
    void startLoader();
    // Fast mode, caller holds `mutex`: the uses `user` took on `record` go
    // back; slots no other user was handed are cleared.
    bool giveBackUses(ZGLTexFile *record, ImageDef *picture, const QObject *user);
    // Direct mode, caller holds `mutex`: `user` moves to `level`.
    void moveUser(ZGLTexFile *record, const QObject *user, int level, std::vector<ZGLTexture *> &gone);

    mutable QMutex mutex;
    std::atomic<bool> stopRequested{false};
    QHash<QString, ZGLTexFile *> files;
    QList<ZGLTexItemNew *> queue;
    std::unique_ptr<ZGLContext> context;
    std::atomic<bool> m_useCompression{false};
    bool m_fastRender = true;
    bool m_forceRGBA = false;
    bool m_loaderActive = false; // under `mutex`: run has not decided to end
    // Published as each run's last act and before each loaded texture is
    // handed to the GUI thread (taken over where it arrives).
    ZThreadHandOver handOver;
};

Q_DECLARE_METATYPE(const QObject *)
Q_DECLARE_METATYPE(const ZGLTexItemNew *)
