#pragma once
// A handle on a fragment program of the shader resources, taken from the
// share group's program cache of ZGL::GetProgram: deleting the handle never
// deletes the program, which lives as long as its share group.
//
//   ZGLProgram20 normalize(QStringLiteral("Normalize"));   // context current
//   normalize.Use();
//   normalize.SetUniform("texSrc", 0);
//   ... draw ...
//   normalize.Release();
#include <QString>

class QOpenGLShaderProgram;

class ZGLProgram20
{
public:
    // The program ":/Shader/<name>.fsh" of the current context's share
    // group; invalid when no context is current or it does not build.
    explicit ZGLProgram20(const QString &name);
    virtual ~ZGLProgram20();
    ZGLProgram20(const ZGLProgram20 &) = delete;
    ZGLProgram20 &operator=(const ZGLProgram20 &) = delete;

    bool isValid() const { return m_program != nullptr; }
    QOpenGLShaderProgram *program() const { return m_program; }
    const QString &name() const { return m_name; }

    bool Use();
    void Release();
    // The location is looked up by name on every call; a name the program
    // does not declare is ignored.
    void SetUniform(const char *name, int value);
    void SetUniform(const char *name, float value);
    // Nine values of a 3 x 3 matrix, column after column unless `transpose`.
    void SetUniform(const char *name, const float *matrix3x3, bool transpose);

private:
    QString m_name;
    QOpenGLShaderProgram *m_program = nullptr;
};
