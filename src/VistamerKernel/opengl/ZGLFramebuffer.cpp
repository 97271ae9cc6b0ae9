/*
 * Wraps one GL framebuffer object whose calls do nothing when the thread has no current context.
 * Only Bind uses the object's own id to select it; Attach, Detach and CheckStatus act on whatever
 * framebuffer is bound at that moment, so Bind has to come first. CheckStatus turns an incomplete
 * state into a log line through StatusText.
 */
#include "VistamerKernel/opengl/ZGLFramebuffer.h"

#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLTexture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#define VOX_GL_CHECK() ZGL::CheckError("ZGLFramebuffer", __LINE__, QString())

namespace {

QOpenGLFunctions *fn() { return ZGL::Functions(); }

bool ready() { return QOpenGLContext::currentContext() != nullptr; }

} // namespace

ZGLFramebuffer::ZGLFramebuffer()
{
    // Without a current context the id stays 0, and the destructor then has nothing to delete.
    if (!ready())
        return;
    fn()->glGenFramebuffers(1, &m_id);
    VOX_GL_CHECK();
}

ZGLFramebuffer::~ZGLFramebuffer()
{
    if (!m_id || !ready())
        return;
    // This binds 0 whatever framebuffer is bound, so destroying one object also unbinds another
    // that is in use.
    Release();
    fn()->glDeleteFramebuffers(1, &m_id);
    VOX_GL_CHECK();
}

void ZGLFramebuffer::Bind()
{
    if (!ready())
        return;
    fn()->glBindFramebuffer(GL_FRAMEBUFFER_EXT, m_id);
    VOX_GL_CHECK();
}

void ZGLFramebuffer::Release()
{
    if (!ready())
        return;
    fn()->glBindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
    VOX_GL_CHECK();
}

void ZGLFramebuffer::Attach(ZGLTexture *texture, unsigned attachment)
{
    if (!texture || !ready())
        return;
    // The texture's own target is passed on, so it must be one that glFramebufferTexture2D
    // accepts.
    fn()->glFramebufferTexture2D(GL_FRAMEBUFFER_EXT, attachment, texture->target(), texture->id(), 0);
    VOX_GL_CHECK();
}

void ZGLFramebuffer::Detach(ZGLTexture *texture, unsigned attachment)
{
    if (!texture || !ready())
        return;
    // Texture id 0 is what detaches; the texture passed in only supplies the target and need not
    // be the attached one.
    fn()->glFramebufferTexture2D(GL_FRAMEBUFFER_EXT, attachment, texture->target(), 0, 0);
    VOX_GL_CHECK();
}

const char *ZGLFramebuffer::StatusText(unsigned status)
{
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE_EXT: return "";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT: return "Framebuffer incomplete,incomplete attachment\r\n";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT: return "Framebuffer incomplete,missing attachment\r\n";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
        return "Framebuffer incomplete,attached images must have same dimensions\r\n";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
        return "Framebuffer incomplete,attached images must have same format\r\n";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT: return "Framebuffer incomplete,missing draw buffer\r\n";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT: return "Framebuffer incomplete,missing read buffer\r\n";
    case GL_FRAMEBUFFER_UNSUPPORTED_EXT: return "Unsupported framebuffer format\r\n";
    // Also covers 0, which glCheckFramebufferStatus returns when the query itself fails.
    default: return "Framebuffer incomplete\r\n";
    }
}

bool ZGLFramebuffer::CheckStatus()
{
    if (!ready())
        return false;
    const GLenum status = fn()->glCheckFramebufferStatus(GL_FRAMEBUFFER_EXT);
    VOX_GL_CHECK();
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT)
        return true;
    ZGL::Log(QString::fromLatin1(StatusText(status)));
    return false;
}
