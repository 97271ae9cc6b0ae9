#pragma once
// An OpenGL 2.0 program of one fragment shader (the vertex stage is the
// fixed pipeline), made by ZGL::GetProgram and owned by its caller, who
// deletes it with a sharing context current.
//
//   std::unique_ptr<ZGLProgram20> normalize(ZGL::GetProgram(QStringLiteral("Normalize")));
//   if (!normalize->isValid()) { ... the processor path ... }
//   normalize->Bind();
//   normalize->SetUniform1i("texSrc", 0);
//   ... draw ...
//   normalize->Release();
//
// Uniforms are set on the program in use (bind first); the location is
// looked up by name on every call and a name the program does not declare
// is ignored. Every GL call is followed by ZGL::CheckError.
#include <QString>

class QColor;
class ZGLShader;

class ZGLProgram20
{
public:
    // `id` a GL program made for it (0: none, every GL operation is skipped).
    ZGLProgram20(const QString &name, unsigned id);
    // Detaches and deletes the held shader, deletes the program.
    virtual ~ZGLProgram20();
    ZGLProgram20(const ZGLProgram20 &) = delete;
    ZGLProgram20 &operator=(const ZGLProgram20 &) = delete;

    virtual unsigned ProgramId() const;
    virtual unsigned Handle() const;
    // Attaches `shader`, which the program then owns (when it has a GL program).
    virtual void AttachShader(ZGLShader *shader);
    // Detaches `shader`; the held one stays owned and is deleted with the program.
    virtual void DetachShader(ZGLShader *shader);
    // Links; one that does not link reports itself not valid and its log goes
    // to ZGL::Log.
    virtual void Link();
    virtual void Bind();
    // Only after Bind: no program in use.
    virtual void Release();
    virtual void SetUniform1f(const char *name, float x);
    virtual void SetUniform2f(const char *name, float x, float y);
    virtual void SetUniform3f(const char *name, float x, float y, float z);
    // Red, green, blue and alpha in 0..1.
    virtual void SetUniformColor(const char *name, const QColor &colour);
    virtual void SetUniform4f(const char *name, float x, float y, float z, float w);
    virtual void SetUniform1i(const char *name, int x);
    virtual void SetUniform2i(const char *name, int x, int y);
    virtual void SetUniform3i(const char *name, int x, int y, int z);
    virtual void SetUniform4i(const char *name, int x, int y, int z, int w);
    // Nine (sixteen) values in their storage order, column after column
    // unless `transpose`.
    virtual void SetUniformMatrix3(const char *name, const float *m, bool transpose);
    virtual void SetUniformMatrix4(const char *name, const float *m, bool transpose);
    virtual void SetUniformMatrix3(const char *name, const double (&m)[9], bool transpose);
    virtual void SetUniformMatrix4(const char *name, const double (&m)[16], bool transpose);

    // Compiled and linked.
    bool isValid() const { return m_linked; }
    bool IsLinked() const { return m_linked; }
    bool isBound() const { return m_bound; }
    const QString &name() const { return m_name; }
    ZGLShader *shader() const { return m_shader; }
    // The linker log of a program that did not link.
    const QString &Log() const { return m_log; }

    // The names the preview renderer uses.
    bool Use()
    {
        Bind();
        return m_linked;
    }
    void SetUniform(const char *name, int value) { SetUniform1i(name, value); }
    void SetUniform(const char *name, float value) { SetUniform1f(name, value); }
    void SetUniform(const char *name, const float *matrix3x3, bool transpose)
    {
        SetUniformMatrix3(name, matrix3x3, transpose);
    }

private:
    int location(const char *name) const;

    ZGLShader *m_shader = nullptr;
    QString m_name;
    unsigned m_id = 0;
    bool m_bound = false;
    bool m_linked = false;
    QString m_log;
};
