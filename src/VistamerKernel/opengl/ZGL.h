#pragma once
// OpenGL support: the process's one GL service object with its own context
// (which every other context of the process shares objects with), the
// information log of what the driver offers, the capability check of the GPU
// features, fragment programs built from the program's own shader resources,
// and the error check after GL calls.
//
//   ZGL *gl = ZGL::Create(&why);                 // GUI thread, once
//   QString verdict;
//   if (!gl->CheckCapabilities(&verdict)) { ... show verdict ... }
//   std::unique_ptr<ZGLContext> ctx(gl->CreateSharedContext());
//   ZGLContextLocker current(ctx.get());         // locked and current
//   std::unique_ptr<ZGLProgram20> p(ZGL::GetProgram(QStringLiteral("Normalize")));
//   if (p->isValid()) { ... } else { ... the processor path ... }
//
// Limits: shader sources come only from the resources below ":/Shader/"; an
// #include line naming any other path, or a file already being included,
// expands to an empty text.
#include "VistamerKernel/opengl/ZGLContext.h"
#include "ZTools/ZOmp.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QIODevice;
class QOpenGLContext;
class QOpenGLFunctions;
class ZGLProgram20;
class ZGLShader;

// The texture target of every texture made without one: GL_TEXTURE_RECTANGLE
// when the driver offers "GL_ARB_texture_rectangle", else GL_TEXTURE_2D;
// chosen by the ZGL constructor.
extern std::atomic<unsigned> DefaultTextureTarget;
// Uploads of new textures send their pixels as a sub-image over storage made
// first (for old drivers); the copy of "kernel/gpuCompatibility".
extern std::atomic<bool> TextureCompatibilityMode;

class ZGL : public QObject
{
    Q_OBJECT
public:
    // GUI thread. Creates the own context sharing with `share` (may be null),
    // makes it current once to read the driver's strings and limits into the
    // information log and to choose the default texture target, and becomes
    // the process-wide object.
    explicit ZGL(QOpenGLContext *share = nullptr);
    ~ZGL() override;
    ZGL(const ZGL &) = delete;
    ZGL &operator=(const ZGL &) = delete;

    // The process-wide object; null while GPU support is off or unusable.
    static ZGL *instance();
    static ZGL *Instance() { return instance(); }
    // Makes the process-wide object (GUI thread) and keeps it only when its
    // context works: null, with the reason in `why`, when no compatibility
    // context with OpenGL 2.1 can be made current. A second call returns the
    // existing object.
    static ZGL *Create(QString *why = nullptr, QOpenGLContext *share = nullptr);
    // Ends the process-wide object (GUI thread).
    static void Destroy();

    // "OGL Version: ... \r\n" up to "Extentions: ... \r\n", built once by
    // the constructor.
    QString InfoLog() const { return m_infoLog; }
    // Whether the machine runs the GPU features; the reasons it does not,
    // one per line, in `text` (empty when it does). GUI thread.
    bool CheckCapabilities(QString *text = nullptr);
    // The information text of these driver strings and limits (texture size,
    // texture units, colour attachments, render-buffer size): the extensions
    // (split at single spaces) sorted, one per line after the label.
    static QString InfoLogText(const QString &version, const QString &renderer, const QString &vendor,
                               const QString &shading, const int limits[4], const QString &extensions);

    // A new context sharing textures and programs with the own context; the
    // caller owns it. The GL context itself is made by its first MakeCurrent.
    ZGLContext *CreateSharedContext();
    // The own context (GUI thread, through ZGLContextLocker).
    ZGLContext *Context() { return &m_context; }
    QOpenGLContext *context() const { return m_context.context(); }
    unsigned defaultTextureTarget() const { return DefaultTextureTarget.load(); }
    int maxTextureSize() const { return m_maxTextureSize; }

    // Reads (and so clears) the pending GL error of the current context; when
    // there is one, logs "ERROR -- ZGL <file>(<line>) <error name> -- <text>"
    // (see Log). Nothing is thrown; without a current context nothing happens.
    static void CheckError(const char *file, int line, const QString &text);
    // The name of a GL error code as CheckError logs it ("INVALID OPERATION").
    static QString ErrorName(unsigned error);
    // A diagnostic of the GL paths: to the message log and, when the object
    // exists, to its Logged signal. Any thread.
    static void Log(const QString &text);

    // The OpenGL 2.0 functions of the current context; null without one.
    static QOpenGLFunctions *Functions();
    // Whether the current context's driver offers `extension`.
    static bool HasExtension(const char *extension);

    // A new program of the fragment shader ":/Shader/<name>.fsh", owned by
    // the caller; built anew on every call. One whose shader does not compile
    // or link is returned too, but reports itself not valid (the log goes to
    // Log). Needs a current context.
    static ZGLProgram20 *GetProgram(const QString &name);
    // The same with `defines` (lines such as "#define NAME 1\n") placed just
    // after the shader's #version line: a variant whose fixed choices the
    // compiler folds away (a software rasteriser runs every branch of a
    // choice made by a uniform).
    static ZGLProgram20 *GetProgram(const QString &name, const QString &defines);
    // A new fragment shader of ":/Shader/<name>.fsh", compiled (or not: see
    // ZGLShader::IsCompiled), owned by the caller. Needs a current context.
    static ZGLShader *CreateFragmentShader(const QString &name);
    // The text of a shader resource with every line holding
    // `#include "<path>"` replaced by that file's expanded text (nothing when
    // the file does not exist or lies outside ":/Shader/"); empty when the
    // file itself does not exist or lies outside.
    static QString LoadShaderSource(const QString &path);
    static QString ExpandShaderSource(const QString &path) { return LoadShaderSource(path); }
    // The same for a file not yet open (closed again at the end).
    static QString ExpandIncludes(QIODevice *file);

signals:
    void Logged(QString log);

private:
    ZOmpMutex m_lock;
    QString m_infoLog;
    ZGLContext m_context;
    int m_maxTextureSize = 0;
    bool m_usable = false;
    QString m_unusable;
};
