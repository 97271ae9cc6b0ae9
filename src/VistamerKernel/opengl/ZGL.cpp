#include "VistamerKernel/opengl/ZGL.h"

#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLFunctions.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QSurfaceFormat>
#include <QtDebug>

#include <GL/gl.h>

namespace {

const QString kShaderRoot = QStringLiteral(":/Shader/");
constexpr int kMaxIncludeDepth = 16;

// A path inside the shader resources, without "." or ".." segments.
bool isShaderResource(const QString &path)
{
    if (!path.startsWith(kShaderRoot))
        return false;
    const QStringList parts = path.mid(kShaderRoot.size()).split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

QString expand(const QString &path, QStringList &stack)
{
    if (!isShaderResource(path)) {
        qWarning("ZGL: shader include outside the shader resources ignored: %s", qPrintable(path));
        return QString();
    }
    if (stack.contains(path) || stack.size() >= kMaxIncludeDepth) {
        qWarning("ZGL: recursive shader include ignored: %s", qPrintable(path));
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString(); // a missing file expands to nothing
    const QString text = QString::fromUtf8(file.readAll());

    static const QRegularExpression includeLine(QStringLiteral("^\\s*#include\\s+\"([^\"]*)\"\\s*$"));
    stack.append(path);
    QString out;
    out.reserve(text.size());
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QRegularExpressionMatch m = includeLine.match(line);
        if (m.hasMatch())
            out += expand(m.captured(1), stack);
        else
            out += line;
        if (i + 1 < lines.size())
            out += QLatin1Char('\n');
    }
    stack.removeLast();
    return out;
}

using ProgramKey = QPair<QOpenGLContextGroup *, QString>;

QMutex &cacheMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<ProgramKey, QOpenGLShaderProgram *> &cache()
{
    static QHash<ProgramKey, QOpenGLShaderProgram *> programs;
    return programs;
}

ZGL *g_instance = nullptr;

} // namespace

ZGL::ZGL() = default;

ZGL::~ZGL()
{
    if (m_context && QOpenGLContext::currentContext() == m_context.get())
        m_context->doneCurrent();
    m_context.reset();
    m_surface.reset();
}

ZGL *ZGL::instance() { return g_instance; }

ZGL *ZGL::Create(QString *why)
{
    if (g_instance)
        return g_instance;
    auto fail = [why](const char *text) -> ZGL * {
        if (why)
            *why = QString::fromLatin1(text);
        return nullptr;
    };
    std::unique_ptr<ZGL> gl(new ZGL);
    // No version is asked for: on X11 an explicit version of 3 or more gives
    // a core-profile context, and the GPU paths draw with the fixed pipeline.
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    gl->m_context.reset(new QOpenGLContext);
    gl->m_context->setFormat(format);
    if (!gl->m_context->create())
        return fail("no OpenGL context can be created");
    if (gl->m_context->format().profile() == QSurfaceFormat::CoreProfile)
        return fail("only a core-profile OpenGL context is offered");
    gl->m_surface.reset(new QOffscreenSurface);
    gl->m_surface->setFormat(gl->m_context->format());
    gl->m_surface->create();
    if (!gl->m_surface->isValid() || !gl->m_context->makeCurrent(gl->m_surface.get()))
        return fail("no OpenGL surface can be made current");
    // The version of the context itself: some platforms report the asked one.
    if (ZGLFunctions::currentVersion() < 21) {
        gl->m_context->doneCurrent();
        return fail("OpenGL 2.1 is not offered");
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    gl->m_maxTextureSize = maxSize;
    if (gl->m_context->hasExtension(QByteArrayLiteral("GL_ARB_texture_rectangle")))
        gl->m_defaultTarget = 0x84F5; // GL_TEXTURE_RECTANGLE
    gl->m_context->doneCurrent();
    g_instance = gl.release();
    return g_instance;
}

void ZGL::Destroy()
{
    delete g_instance;
    g_instance = nullptr;
}

ZGLContext *ZGL::CreateSharedContext() { return new ZGLContext(m_context.get()); }

QString ZGL::ErrorName(unsigned error)
{
    switch (error) {
    case GL_NO_ERROR: return QStringLiteral("NO ERROR");
    case GL_INVALID_ENUM: return QStringLiteral("INVALID ENUM");
    case GL_INVALID_VALUE: return QStringLiteral("INVALID VALUE");
    case GL_INVALID_OPERATION: return QStringLiteral("INVALID OPERATION");
    case GL_STACK_OVERFLOW: return QStringLiteral("STACK OVERFLOW");
    case GL_STACK_UNDERFLOW: return QStringLiteral("STACK UNDERFLOW");
    case GL_OUT_OF_MEMORY: return QStringLiteral("OUT OF MEMORY");
    case 0x0506: return QStringLiteral("INVALID FRAMEBUFFER OPERATION");
    default: return QStringLiteral("UNKNOWN ERROR 0x%1").arg(error, 4, 16, QLatin1Char('0'));
    }
}

void ZGL::CheckError(const char *file, int line, const QString &text)
{
    if (!QOpenGLContext::currentContext())
        return;
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return;
    const QString message = QStringLiteral("ERROR -- ZGL %1(%2) %3 -- %4")
                                .arg(QString::fromUtf8(file ? file : ""))
                                .arg(line)
                                .arg(ErrorName(error), text);
    qWarning("%s", qPrintable(message));
}

QString ZGL::ExpandShaderSource(const QString &resourcePath)
{
    QStringList stack;
    return expand(resourcePath, stack);
}

QOpenGLShaderProgram *ZGL::GetProgram(const QString &name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return nullptr;
    const QString path = kShaderRoot + name + QStringLiteral(".fsh");
    if (!isShaderResource(path))
        return nullptr;
    QOpenGLContextGroup *group = context->shareGroup();
    const ProgramKey key(group, name);

    QMutexLocker lock(&cacheMutex());
    if (QOpenGLShaderProgram *program = cache().value(key))
        return program;

    const QString source = ExpandShaderSource(path);
    if (source.isEmpty()) {
        qWarning("ZGL: no shader source %s", qPrintable(path));
        return nullptr;
    }
    // Programs live as long as the share group whose objects they are.
    auto *program = new QOpenGLShaderProgram(group);
    if (!program->addShaderFromSourceCode(QOpenGLShader::Fragment, source) || !program->link()) {
        qWarning("ZGL: shader program %s failed: %s", qPrintable(name), qPrintable(program->log()));
        delete program;
        return nullptr;
    }
    static QSet<QOpenGLContextGroup *> watched;
    if (!watched.contains(group)) {
        // The group's end drops its programs from the cache (they are its children).
        watched.insert(group);
        QObject::connect(group, &QObject::destroyed, [group] {
            QMutexLocker l(&cacheMutex());
            watched.remove(group);
            for (auto it = cache().begin(); it != cache().end();) {
                if (it.key().first == group)
                    it = cache().erase(it);
                else
                    ++it;
            }
        });
    }
    cache().insert(key, program);
    return program;
}
