/*
 * Owns a GL program and the one shader attached to it, and forwards uniform values by name. The
 * usual order is AttachShader, Link, Bind, the uniforms, then Release. Link decides validity from
 * both the GL link status and the shader's compile status. GL work is skipped when there is no
 * current context, and the uniform setters all go through location(), whose -1 means there is
 * nothing to set.
 */
#include "VistamerKernel/opengl/ZGLProgram20.h"

#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLShader.h"

#include <QColor>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <vector>

namespace {
QOpenGLFunctions *fn() { return ZGL::Functions(); }
} // namespace

#define VOX_GL_CHECK() ZGL::CheckError("ZGLProgram20", __LINE__, QString())

namespace {

bool current() { return QOpenGLContext::currentContext() != nullptr; }

} // namespace

ZGLProgram20::ZGLProgram20(const QString &name, unsigned id) : m_name(name), m_id(id) {}

ZGLProgram20::~ZGLProgram20()
{
    if (m_id && current()) {
        if (m_shader) {
            fn()->glDetachShader(m_id, m_shader->ShaderId());
            VOX_GL_CHECK();
        }
        delete m_shader;
        fn()->glDeleteProgram(m_id);
        VOX_GL_CHECK();
    } else {
        // The shader object is freed in this case too; its destructor tests for a current context
        // itself before it calls GL.
        delete m_shader;
    }
    m_shader = nullptr;
    m_id = 0;
}

unsigned ZGLProgram20::ProgramId() const { return m_id; }

unsigned ZGLProgram20::Handle() const { return m_id; }

// Ownership passes only when the attach is carried out. With no program id or no current context
// the shader is not stored, and the caller still has to delete it.
void ZGLProgram20::AttachShader(ZGLShader *shader)
{
    if (m_id && shader && current()) {
        fn()->glAttachShader(m_id, shader->ShaderId());
        VOX_GL_CHECK();
        // Attaching the held shader again must not delete it, as the pointer is stored again just
        // below.
        if (m_shader != shader)
            delete m_shader;
        m_shader = shader;
    }
    VOX_GL_CHECK();
}

// The held pointer is left alone, so shader() still returns it and a later Link still asks it for
// its compile status.
void ZGLProgram20::DetachShader(ZGLShader *shader)
{
    if (m_id && shader && current()) {
        fn()->glDetachShader(m_id, shader->ShaderId());
        VOX_GL_CHECK();
    }
    VOX_GL_CHECK();
}

void ZGLProgram20::Link()
{
    // Cleared first, so an early return or a failed relink cannot leave an older success standing.
    m_linked = false;
    if (!m_id || !current())
        return;
    fn()->glLinkProgram(m_id);
    VOX_GL_CHECK();
    GLint status = GL_FALSE;
    fn()->glGetProgramiv(m_id, GL_LINK_STATUS, &status);
    VOX_GL_CHECK();
    // A program whose shader did not compile may still link on some
    // drivers; it draws nothing useful either way.
    m_linked = status == GL_TRUE && m_shader && m_shader->IsCompiled();
    // GL's own link status is tested here, not m_linked: a program that links without a compiled
    // shader has no linker error to fetch, only the message below.
    if (status == GL_TRUE) {
        if (!m_linked)
            ZGL::Log(QStringLiteral("ZGL: program %1 has no compiled shader").arg(m_name));
        return;
    }
    GLint length = 0;
    fn()->glGetProgramiv(m_id, GL_INFO_LOG_LENGTH, &length);
    VOX_GL_CHECK();
    // The reported length counts the terminating null, so 1 means an empty log.
    if (length > 1) {
        std::vector<GLchar> buffer(size_t(length) + 1, 0);
        fn()->glGetProgramInfoLog(m_id, length, nullptr, buffer.data());
        VOX_GL_CHECK();
        m_log = QString::fromLocal8Bit(buffer.data());
    }
    ZGL::Log(QStringLiteral("ZGL: program %1 does not link: %2").arg(m_name, m_log));
}

void ZGLProgram20::Bind()
{
    // Set even without a current context, so isBound() tells that Bind was called, not that GL has
    // the program in use.
    m_bound = true;
    if (!current())
        return;
    fn()->glUseProgram(m_id);
    VOX_GL_CHECK();
}

void ZGLProgram20::Release()
{
    // Without an earlier Bind on this object nothing is unbound, which leaves another object's
    // program in use.
    if (m_bound && current()) {
        m_bound = false;
        fn()->glUseProgram(0);
    }
    m_bound = false;
    VOX_GL_CHECK();
}

// The lookup names this program, but the glUniform calls in the setters write to whichever program
// is in use. With another one bound, a location found here would be applied to that one.
int ZGLProgram20::location(const char *name) const
{
    if (!m_id || !name || !current())
        return -1;
    return fn()->glGetUniformLocation(m_id, name);
}

void ZGLProgram20::SetUniform1f(const char *name, float x)
{
    const int l = location(name);
    // GL itself ignores location -1, but skipping the call also avoids fn() when there is no
    // current context.
    if (l >= 0)
        fn()->glUniform1f(l, x);
    VOX_GL_CHECK();
}

void ZGLProgram20::SetUniform2f(const char *name, float x, float y)
{
    const int l = location(name);
    if (l >= 0)
        fn()->glUniform2f(l, x, y);
    VOX_GL_CHECK();
}

void ZGLProgram20::SetUniform3f(const char *name, float x, float y, float z)
{
    const int l = location(name);
    if (l >= 0)
        fn()->glUniform3f(l, x, y, z);
    VOX_GL_CHECK();
}

void ZGLProgram20::SetUniformColor(const char *name, const QColor &colour)
{
    SetUniform4f(name, float(colour.redF()), float(colour.greenF()), float(colour.blueF()), float(colour.alphaF()));
}

void ZGLProgram20::SetUniform4f(const char *name, float x, float y, float z, float w)
{
    const int l = location(name);
    if (l >= 0)
        fn()->glUniform4f(l, x, y, z, w);
    VOX_GL_CHECK();
}

// Sampler uniforms are set through this one as well; the value is then the texture unit number, 0
// for GL_TEXTURE0.
void ZGLProgram20::SetUniform1i(const char *name, int x)
{
    const int l = location(name);
    if (l >= 0)
        fn()->glUniform1i(l, x);
    VOX_GL_CHECK();
}

void ZGLProgram20::SetUniform2i(const char *name, int x, int y)
{
    const int l = location(name);
    if (l >= 0)
        fn()->glUniform2i(l, x, y);
    VOX_GL_CHECK();
}

void ZGLProgram20::SetUniform3i(const char *name, int x, int y, int z)
{
    const int l = location(name);
    if (l >= 0)
        fn()->glUniform3i(l, x, y, z);
    VOX_GL_CHECK();
}

void ZGLProgram20::SetUniform4i(const char *name, int x, int y, int z, int w)
{
    const int l = location(name);
    if (l >= 0)
        fn()->glUniform4i(l, x, y, z, w);
    VOX_GL_CHECK();
}

void ZGLProgram20::SetUniformMatrix3(const char *name, const float *m, bool transpose)
{
    const int l = location(name);
    // A null matrix is ignored like an unknown name, and the uniform keeps its earlier value.
    if (l >= 0 && m)
        fn()->glUniformMatrix3fv(l, 1, transpose ? GL_TRUE : GL_FALSE, m);
    VOX_GL_CHECK();
}

void ZGLProgram20::SetUniformMatrix4(const char *name, const float *m, bool transpose)
{
    const int l = location(name);
    if (l >= 0 && m)
        fn()->glUniformMatrix4fv(l, 1, transpose ? GL_TRUE : GL_FALSE, m);
    VOX_GL_CHECK();
}

// Narrows to float and hands over to the float version. The element order is untouched, and GL
// does any transposing: with transpose set, m[1] is row 0, column 1, and without it row 1, column
// 0.
void ZGLProgram20::SetUniformMatrix3(const char *name, const double (&m)[9], bool transpose)
{
    float f[9];
    for (int i = 0; i < 9; ++i)
        f[i] = float(m[i]);
    SetUniformMatrix3(name, f, transpose);
}

void ZGLProgram20::SetUniformMatrix4(const char *name, const double (&m)[16], bool transpose)
{
    float f[16];
    for (int i = 0; i < 16; ++i)
        f[i] = float(m[i]);
    SetUniformMatrix4(name, f, transpose);
}
