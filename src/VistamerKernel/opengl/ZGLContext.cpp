/*
 * Creates an OpenGL context on demand, makes it current on a private offscreen surface and looks
 * up the functions the drawing code calls. ZGLContextLocker wraps this for a scope: it locks,
 * calls MakeCurrent, and undoes both in reverse order. MakeCurrent relies on its caller for
 * locking.
 */
#include "VistamerKernel/opengl/ZGLContext.h"

#include "VistamerKernel/opengl/ZGL.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

ZGLContext::ZGLContext(QOpenGLContext *share) : m_share(share), m_surface(new QOffscreenSurface)
{
    if (m_share)
        m_surface->setFormat(m_share->format());
    m_surface->create();
}

ZGLContext::~ZGLContext()
{
    if (m_context && QOpenGLContext::currentContext() == m_context.get())
        m_context->doneCurrent();
    m_context.reset();
}

bool ZGLContext::MakeCurrent()
{
    if (m_context && m_context->thread() != QThread::currentThread()) {
        // Contexts can be made current only on the thread they belong to.
        m_resolved = false;
        m_context.reset();
    }
    if (!m_context || !m_context->isValid()) {
        // The function pointers were looked up for the old context, so functions() has to give
        // null until resolve succeeds on the new one.
        m_resolved = false;
        m_context.reset(new QOpenGLContext);
        if (m_share) {
            m_context->setShareContext(m_share);
            m_context->setFormat(m_share->format());
        } else {
            // No version is asked for: on X11 an explicit version of 3 or
            // more gives a core-profile context, and the GPU paths draw with
            // the fixed pipeline.
            QSurfaceFormat format;
            format.setProfile(QSurfaceFormat::CompatibilityProfile);
            m_context->setFormat(format);
        }
        if (!m_context->create())
            return false;
    }
    if (!m_surface->isValid() || !m_context->makeCurrent(m_surface.get()))
        return false;
    // A failed lookup does not fail the call. It is tried again on the next MakeCurrent, and
    // functions() stays null meanwhile.
    if (!m_resolved)
        m_resolved = m_functions.resolve(m_context.get());
    return true;
}

void ZGLContext::MoveToThread(QThread *thread)
{
    if (m_context && thread)
        m_context->moveToThread(thread);
}

void ZGLContext::DoneCurrent()
{
    if (m_context && QOpenGLContext::currentContext() == m_context.get())
        m_context->doneCurrent();
}

ZGLContextLocker::ZGLContextLocker(ZGLContext *context) : m_context(context)
{
    if (!m_context)
        return;
    m_context->Lock();
    // MakeCurrent alone can succeed without the functions, so both are tested. On failure the lock
    // is still held until the destructor.
    m_ok = m_context->MakeCurrent() && m_context->functions();
}

ZGLContextLocker::ZGLContextLocker(ZGL *gl) : ZGLContextLocker(gl ? gl->Context() : nullptr) {}

ZGLContextLocker::~ZGLContextLocker()
{
    if (!m_context)
        return;
    // Done current before unlocking, so that the next holder of the lock does not find the context
    // still current here.
    m_context->DoneCurrent();
    m_context->Unlock();
}

void ZGLSetPixelView(const ZGLFunctions *f, int w, int h)
{
    f->glViewport(0, 0, w, h);
    f->glMatrixMode(GL_PROJECTION);
    f->glLoadIdentity();
    f->glOrtho(0, w, 0, h, -10, 10);
    f->glMatrixMode(GL_MODELVIEW);
    f->glLoadIdentity();
}
