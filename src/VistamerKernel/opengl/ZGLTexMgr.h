#pragma once
// The process's picture-texture manager, as a synchronous loader: a picture
// is read (reduced) and uploaded on the caller's thread, under the manager's
// lock, into the share group of the caller's current context.
//
//   ZGLTexture *t = ZGLTexMgr::instance()->GetTex2(path, 4);
//   if (t) { ... draw ...; ZGLTexMgr::instance()->ReturnTexture(path, t); }
//
// In fast mode the textures stay in the manager's cache and are lent out;
// otherwise every call makes a texture that the caller owns and deletes.
// With compression the textures are plain 2-D ones in the driver's
// compressed form, else of ZGL's default target.
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

class ZGLTexture;
class ZImage;

class ZGLTexMgr
{
public:
    ZGLTexMgr(bool useCompression, bool fastMode);
    virtual ~ZGLTexMgr();
    ZGLTexMgr(const ZGLTexMgr &) = delete;
    ZGLTexMgr &operator=(const ZGLTexMgr &) = delete;

    // The process-wide manager; null while OpenGL is off.
    static ZGLTexMgr *instance();
    // Installs `manager` (owned) as the process-wide one; null removes it.
    static void SetInstance(ZGLTexMgr *manager);

    // A texture of the picture at 1 / reduction of its size (reduction a
    // power of two, at least 1), or at the next coarser power of two that
    // fits the texture limit; null when the picture cannot be read or
    // uploaded. Needs a current context.
    virtual ZGLTexture *GetTex2(const QString &path, int reduction);
    // Gives back a texture of GetTex2: in fast mode the use is released,
    // otherwise nothing happens (the caller deletes its own texture).
    virtual void ReturnTexture(const QString &path, ZGLTexture *texture);
    // Drops the cached textures of `path`, so that the next GetTex2 reads
    // the file again; a texture in use goes when it is given back.
    virtual void Reload(const QString &path);

    bool useCompression() const { return m_compression; }
    bool fastMode() const { return m_fast; }
    // Cached textures (fast mode).
    int cachedCount() const;

protected:
    // The picture of `path` at about width / reduction x height / reduction,
    // 8 bits per component, into `out`; false when it cannot be read.
    virtual bool ReadPicture(const QString &path, int reduction, ZImage &out);

private:
    struct Entry
    {
        std::unique_ptr<ZGLTexture> texture;
        int uses = 0;
        bool stale = false;
    };
    ZGLTexture *load(const QString &path, int reduction);
    void dropStale();

    bool m_compression = false;
    bool m_fast = false;
    mutable std::mutex m_mutex;
    QHash<QString, Entry *> m_cache; // key: reduction and path
};
