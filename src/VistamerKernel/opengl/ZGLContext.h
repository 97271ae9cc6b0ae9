#pragma once
// One OpenGL context with its own offscreen surface, sharing objects with
// the application context of ZGL, and the lock its users hold while it is
// current. The GL context is made by the first MakeCurrent on the thread
// that uses it; a context made current on another thread than the one it
// was made on is made anew there (the shared objects stay with the group).
//
//   std::unique_ptr<ZGLContext> ctx(ZGL::instance()->CreateSharedContext());
//   {
//       ZGLContextLocker current(ctx.get());
//       if (current.ok()) { ... GL calls ... }
//   }
#include "VistamerKernel/opengl/ZGLFunctions.h"

#include <memory>
#include <mutex>

class QOffscreenSurface;
class QOpenGLContext;
class QSurfaceFormat;
class QThread;
class ZGL;

class ZGLContext
{
public:
    // `share` is the application context (not owned); the surface is made
    // here, so construct on the GUI thread or where offscreen surfaces
    // (pixel buffers) can be made.
    explicit ZGLContext(QOpenGLContext *share);
    ~ZGLContext();
    ZGLContext(const ZGLContext &) = delete;
    ZGLContext &operator=(const ZGLContext &) = delete;

    // Makes the context current on its surface, creating it first when it
    // is not valid yet; false when that fails. Takes no lock.
    bool MakeCurrent();
    void DoneCurrent();
    // Hands the GL context (once made) to `thread`; from the thread it now
    // belongs to.
    void MoveToThread(QThread *thread);
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

    QOpenGLContext *context() const { return m_context.get(); }
    // The OpenGL functions of the context; null before a successful
    // MakeCurrent or when the context offers no OpenGL 2.1.
    const ZGLFunctions *functions() const { return m_resolved ? &m_functions : nullptr; }

private:
    QOpenGLContext *m_share = nullptr;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    ZGLFunctions m_functions;
    bool m_resolved = false;
    std::mutex m_lock;
};

// Takes the context's lock and makes it current for a scope; done current
// and unlocked at its end.
class ZGLContextLocker
{
public:
    explicit ZGLContextLocker(ZGLContext *context);
    // The same over the own context of the GL service object (GUI thread).
    explicit ZGLContextLocker(ZGL *gl);
    ~ZGLContextLocker();
    ZGLContextLocker(const ZGLContextLocker &) = delete;
    ZGLContextLocker &operator=(const ZGLContextLocker &) = delete;
    // The context is current with its 2.1 functions.
    bool ok() const { return m_ok; }

private:
    ZGLContext *m_context;
    bool m_ok = false;
};

// The drawing set-up of the GPU paths on the current context: viewport
// (0, 0, w, h), an orthographic projection of window units (0..w, 0..h,
// depth -10..10) and the identity model-view matrix (left current).
void ZGLSetPixelView(const ZGLFunctions *f, int w, int h);
