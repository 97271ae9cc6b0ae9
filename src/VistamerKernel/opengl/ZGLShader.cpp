/*
 * Compiles source text into a GL shader object and keeps the compiler's log. Compile returns true
 * once the source has been handed to GL, whether or not it compiled, so callers have to ask
 * IsCompiled for the outcome. Both need a current context.
 */
#include "VistamerKernel/opengl/ZGLShader.h"

#include "VistamerKernel/opengl/ZGL.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <vector>

namespace {
QOpenGLFunctions *fn() { return ZGL::Functions(); }
} // namespace

#define VOX_GL_CHECK() ZGL::CheckError("ZGLShader", __LINE__, QString())

ZGLShader::~ZGLShader()
{
    if (m_id && QOpenGLContext::currentContext()) {
        fn()->glDeleteShader(m_id);
        VOX_GL_CHECK();
    }
    m_id = 0;
}

bool ZGLShader::Compile(const QString &name, const QString &source, unsigned type)
{
    m_name = name;
    m_type = type;
    if (!QOpenGLContext::currentContext()) {
        ZGL::Log(QStringLiteral("ZGL: shader %1 not made: no current OpenGL context").arg(name));
        return false;
    }
    // A second Compile reuses the GL object, so ShaderId() stays the same for a program it is
    // attached to.
    if (!m_id) {
        m_id = fn()->glCreateShader(m_type);
        VOX_GL_CHECK();
    }
    if (!m_id)
        return false;
    if (source.isEmpty()) {
        m_log = QStringLiteral("no shader source");
        ZGL::Log(QStringLiteral("ZGL: shader %1 has no source").arg(name));
        return false;
    }
    const QByteArray text = source.toLocal8Bit();
    const GLchar *strings[1] = {text.constData()};
    // The length is passed explicitly, so GL does not depend on a terminating null. GL copies the
    // text during glShaderSource, so the local array may go afterwards.
    const GLint lengths[1] = {GLint(text.size())};
    fn()->glShaderSource(m_id, 1, strings, lengths);
    VOX_GL_CHECK();
    fn()->glCompileShader(m_id);
    VOX_GL_CHECK();
    // IsCompiled also fetches the log, so it has to run before m_log is used in the message.
    if (!IsCompiled())
        ZGL::Log(QStringLiteral("ZGL: shader %1 does not compile: %2").arg(name, m_log));
    return true;
}

bool ZGLShader::IsCompiled()
{
    if (!m_id || !QOpenGLContext::currentContext())
        return false;
    GLint status = GL_FALSE;
    fn()->glGetShaderiv(m_id, GL_COMPILE_STATUS, &status);
    VOX_GL_CHECK();
    if (status == GL_TRUE)
        return true;
    GLint length = 0;
    fn()->glGetShaderiv(m_id, GL_INFO_LOG_LENGTH, &length);
    VOX_GL_CHECK();
    if (length > 1) {
        // One element more than reported and filled with zeros, so the text is terminated whatever
        // the driver writes.
        std::vector<GLchar> buffer(size_t(length) + 1, 0);
        fn()->glGetShaderInfoLog(m_id, length, nullptr, buffer.data());
        VOX_GL_CHECK();
        m_log = QString::fromLocal8Bit(buffer.data());
    }
    return false;
}
