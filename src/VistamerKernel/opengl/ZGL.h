#pragma once
// OpenGL support: the process's one GL service object with the application
// context, contexts shared with it, shader programs built from the program's
// own resources, and the error check after GL calls.
//
//   ZGL *gl = ZGL::Create(&why);                 // GUI thread, once
//   std::unique_ptr<ZGLContext> ctx(gl->CreateSharedContext());
//   ZGLContextLocker current(ctx.get());         // locked and current
//   ZGLProgram20 program(QStringLiteral("Normalize"));
//
// Limits: shader sources come only from the resources below ":/Shader/"; an
// #include line naming any other path, or a file already being included,
// expands to an empty text.
#include <QString>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLShaderProgram;
class ZGLContext;

class ZGL
{
public:
    // The process-wide object; null while GPU support is off or unusable.
    static ZGL *instance();
    // Makes the process-wide object (GUI thread): a compatibility-profile
    // context with its offscreen surface. Null, with the reason in `why`,
    // when no such context can be made current. A second call returns the
    // existing object.
    static ZGL *Create(QString *why = nullptr);
    // Ends the process-wide object (GUI thread); contexts made from it stay
    // usable only while their own share group lives.
    static void Destroy();

    ~ZGL();
    ZGL(const ZGL &) = delete;
    ZGL &operator=(const ZGL &) = delete;

    // A new context sharing textures and programs with the application
    // context; the caller owns it. The GL context itself is made by its
    // first MakeCurrent.
    ZGLContext *CreateSharedContext();
    QOpenGLContext *context() const { return m_context.get(); }
    // GL_TEXTURE_RECTANGLE when the driver offers "GL_ARB_texture_rectangle",
    // else GL_TEXTURE_2D.
    unsigned defaultTextureTarget() const { return m_defaultTarget; }
    int maxTextureSize() const { return m_maxTextureSize; }

    // Reads (and so clears) the pending GL error of the current context; when
    // there is one, logs "ERROR -- ZGL <file>(<line>) <error name> -- <text>".
    // Nothing is thrown; without a current context nothing happens.
    static void CheckError(const char *file, int line, const QString &text);
    // The name of a GL error code as CheckError logs it ("INVALID OPERATION").
    static QString ErrorName(unsigned error);

    // The fragment-shader program of the resource ":/Shader/<name>.fsh",
    // built on first use in the current context's share group and kept by
    // name for later calls. Null when no context is current, the name leaves
    // the shader resources, or the program does not compile and link (the
    // compiler log goes to the message log).
    static QOpenGLShaderProgram *GetProgram(const QString &name);

    // The source of a shader resource with every line `#include "<path>"`
    // replaced by that file's expanded text (empty when the file does not
    // exist or lies outside ":/Shader/"); all other lines stay unchanged.
    static QString ExpandShaderSource(const QString &resourcePath);
    static QString LoadShaderSource(const QString &resourcePath) { return ExpandShaderSource(resourcePath); }

private:
    ZGL();
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    unsigned m_defaultTarget = 0x0DE1; // GL_TEXTURE_2D
    int m_maxTextureSize = 0;
};
