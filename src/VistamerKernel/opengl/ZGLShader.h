#pragma once
// One GL shader of a fragment program, compiled from its source text; its
// GL object goes with it (a context sharing with the one it was made in
// current).
#include <QString>

class ZGLShader
{
public:
    ZGLShader() = default;
    ~ZGLShader();
    ZGLShader(const ZGLShader &) = delete;
    ZGLShader &operator=(const ZGLShader &) = delete;

    // Makes the GL shader of `type` and compiles `source` into it. False
    // when no shader could be made or the source is empty; a source that
    // does not compile still gives true (see IsCompiled), its log going to
    // ZGL::Log.
    bool Compile(const QString &name, const QString &source, unsigned type);
    // The compile status; the compiler log, when there is one, in Log().
    bool IsCompiled();

    unsigned ShaderId() const { return m_id; }
    const QString &Name() const { return m_name; }
    const QString &Log() const { return m_log; }

private:
    QString m_name;
    unsigned m_id = 0;
    unsigned m_type = 0;
    QString m_log;
};
