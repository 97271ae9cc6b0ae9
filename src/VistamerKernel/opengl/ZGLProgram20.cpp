#include "VistamerKernel/opengl/ZGLProgram20.h"

#include "VistamerKernel/opengl/ZGL.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

ZGLProgram20::ZGLProgram20(const QString &name) : m_name(name), m_program(ZGL::GetProgram(name)) {}

ZGLProgram20::~ZGLProgram20() = default;

bool ZGLProgram20::Use() { return m_program && m_program->bind(); }

void ZGLProgram20::Release()
{
    if (m_program)
        m_program->release();
}

void ZGLProgram20::SetUniform(const char *name, int value)
{
    if (!m_program)
        return;
    const int location = m_program->uniformLocation(name);
    if (location >= 0)
        m_program->setUniformValue(location, value);
}

void ZGLProgram20::SetUniform(const char *name, float value)
{
    if (!m_program)
        return;
    const int location = m_program->uniformLocation(name);
    if (location >= 0)
        m_program->setUniformValue(location, value);
}

void ZGLProgram20::SetUniform(const char *name, const float *matrix3x3, bool transpose)
{
    if (!m_program || !matrix3x3)
        return;
    const int location = m_program->uniformLocation(name);
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (location >= 0 && context)
        context->functions()->glUniformMatrix3fv(location, 1, transpose ? GL_TRUE : GL_FALSE, matrix3x3);
}
