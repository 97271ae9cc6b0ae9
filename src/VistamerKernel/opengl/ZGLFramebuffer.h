#pragma once
// A framebuffer object with textures attached as render targets; used by
// one thread, with a context of the share group current.
//
//   ZGLFramebuffer fbo;
//   fbo.Bind();
//   fbo.Attach(target, GL_COLOR_ATTACHMENT0_EXT);
//   if (fbo.CheckStatus()) { ... draw, read back ... }
//   fbo.Release();
class ZGLTexture;

class ZGLFramebuffer
{
public:
    ZGLFramebuffer();
    ~ZGLFramebuffer();
    ZGLFramebuffer(const ZGLFramebuffer &) = delete;
    ZGLFramebuffer &operator=(const ZGLFramebuffer &) = delete;

    void Bind();
    void Release();
    // Level 0 of `texture` at `attachment` (GL_COLOR_ATTACHMENT0_EXT + n) of
    // the bound framebuffer; Detach takes it off again.
    void Attach(ZGLTexture *texture, unsigned attachment);
    void Detach(ZGLTexture *texture, unsigned attachment);
    // Whether the bound framebuffer is complete; the reason it is not goes
    // to ZGL::Log ("Framebuffer incomplete,missing attachment\r\n", ...).
    bool CheckStatus();
    // The text CheckStatus logs for a status, empty for a complete one.
    static const char *StatusText(unsigned status);

    unsigned id() const { return m_id; }

private:
    unsigned m_id = 0;
};
