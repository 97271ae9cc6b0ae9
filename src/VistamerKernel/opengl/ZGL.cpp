/*
 * Sets up the process-wide OpenGL object, judges whether the driver is good enough, and turns
 * shader resources into compiled shaders and linked programs. The constructor needs its context
 * current to read strings and limits, and it records either a usable flag or a reason, from which
 * Create decides whether the object survives. Shader text passes through a pair of mutually
 * recursive functions that replace include lines, with a stack of open paths to stop cycles,
 * before it reaches the compiler. GL calls are followed by error checks that end in Log, which
 * reaches listeners through the global instance pointer. The program, shader and error functions
 * are static and work on whichever context is current, not necessarily this object's own.
 */
#include "VistamerKernel/opengl/ZGL.h"

#include "VistamerKernel/opengl/ZGLProgram20.h"
#include "VistamerKernel/opengl/ZGLShader.h"
#include "VistamerKernel/kernel/KernelParameters.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>
#include <QStringList>
#include <QSurfaceFormat>
#include <QtDebug>

// A macro rather than a function, so that __LINE__ is the line of the check and not of a shared
// helper.
#define VOX_GL_CHECK() ZGL::CheckError("ZGL", __LINE__, QString())

// Holds GL_TEXTURE_2D until a ZGL constructor gets a context current and picks the target. The
// destructor does not set it back, so the choice outlives the object that made it.
std::atomic<unsigned> DefaultTextureTarget{GL_TEXTURE_2D};
std::atomic<bool> TextureCompatibilityMode{false};

namespace {

const QString kShaderRoot = QStringLiteral(":/Shader/");
// Counts the files open at once, the outermost one included: with 16 paths on the stack, a further
// nested include expands to nothing.
constexpr int kMaxIncludeDepth = 16;

// A path inside the shader resources, without "." or ".." segments.
bool isShaderResource(const QString &path)
{
    if (!path.startsWith(kShaderRoot))
        return false;
    // Empty segments are refused as well, so ":/Shader/" alone and ":/Shader/a//b" both fail,
    // while ":/Shader/sub/x.fsh" splits into "sub" and "x.fsh" and passes.
    const QStringList parts = path.mid(kShaderRoot.size()).split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// Declared ahead because expandDevice and expandFile call each other.
QString expandFile(const QString &path, QStringList &stack);

// Line by line (a line longer than 1023 bytes arrives in pieces): a line
// holding `#include "<path>"` anywhere becomes the expanded file (the text
// before and after the directive dropped); every other line stays as it is.
QString expandDevice(QIODevice *file, QStringList &stack)
{
    // Opens the device itself, so the caller must hand it over closed; one that can't be opened
    // yields an empty text.
    if (!file || !file->open(QIODevice::ReadOnly))
        return QString();
    // The capture is greedy and runs to the last quote on the line, so a second quoted text behind
    // the path would become part of the path.
    static const QRegularExpression includeLine(QStringLiteral("#include \"(.*)\""));
    QString out;
    char buffer[1024];
    for (;;) {
        const qint64 n = file->readLine(buffer, sizeof buffer);
        if (n <= 0)
            break;
        // The match runs on a Latin-1 reading, which maps each byte to one character and cannot
        // fail; lines that are kept are decoded as UTF-8 instead.
        const QRegularExpressionMatch m = includeLine.match(QString::fromLatin1(buffer, int(n)));
        if (m.hasMatch()) {
            // An included file whose last line has no end still ends a line:
            // the including file's next line must not join it.
            const QString included = expandFile(m.captured(1), stack);
            out += included;
            // An included file ending in "float a;" gets a line end here. One that expanded to
            // nothing adds no line at all, so the directive's line disappears from the result.
            if (!included.isEmpty() && !included.endsWith(QLatin1Char('\n')))
                out += QLatin1Char('\n');
        } else
            out += QString::fromUtf8(buffer, int(n));
    }
    file->close();
    return out;
}

QString expandFile(const QString &path, QStringList &stack)
{
    if (!isShaderResource(path)) {
        qWarning("ZGL: shader include outside the shader resources ignored: %s", qPrintable(path));
        return QString();
    }
    // The stack holds only the files being expanded now. If A includes B and B includes A, the
    // inner call finds A in [A, B] and yields nothing; a file included twice side by side is
    // expanded twice, because its path is taken off again after the first time.
    if (stack.contains(path) || stack.size() >= kMaxIncludeDepth) {
        qWarning("ZGL: recursive shader include ignored: %s", qPrintable(path));
        return QString();
    }
    QFile file(path);
    if (!file.exists())
        return QString(); // a missing file expands to nothing
    stack.append(path);
    const QString out = expandDevice(&file, stack);
    stack.removeLast();
    return out;
}

QString glString(GLenum name)
{
    // The driver returns null for a name it does not accept, as a core profile does for
    // GL_EXTENSIONS; that becomes an empty string here.
    const GLubyte *text = glGetString(name);
    return text ? QString::fromLatin1(reinterpret_cast<const char *>(text)) : QString();
}

GLint glLimit(GLenum name)
{
    // A refused query leaves the variable untouched, so the caller gets 0, and the check below
    // consumes the error so that it is not blamed on a later call.
    GLint value = 0;
    glGetIntegerv(name, &value);
    VOX_GL_CHECK();
    return value;
}

ZGL *g_instance = nullptr;

} // namespace

ZGL::ZGL(QOpenGLContext *share) : QObject(nullptr), m_context(share)
{
    // Set before any GL call so that errors logged during construction already find the instance.
    // It also means that an object which turns out unusable is the global one until it is deleted.
    g_instance = this;
    if (!m_context.MakeCurrent()) {
        m_unusable = QStringLiteral("no OpenGL context can be made current");
        return;
    }
    const QString version = glString(GL_VERSION);
    VOX_GL_CHECK();
    if (HasExtension("GL_ARB_texture_rectangle")) {
        glEnable(GL_TEXTURE_1D);
        glEnable(GL_TEXTURE_RECTANGLE_ARB);
        DefaultTextureTarget = GL_TEXTURE_RECTANGLE_ARB;
    } else {
        glEnable(GL_TEXTURE_1D);
        glEnable(GL_TEXTURE_2D);
        DefaultTextureTarget = GL_TEXTURE_2D;
    }
    const QString renderer = glString(GL_RENDERER);
    const QString vendor = glString(GL_VENDOR);
    const QString extensions = glString(GL_EXTENSIONS);
    const QString shading = glString(GL_SHADING_LANGUAGE_VERSION);
    VOX_GL_CHECK();
    m_maxTextureSize = glLimit(GL_MAX_TEXTURE_SIZE);
    // The order must match the indices InfoLogText reads: texture size, texture units, colour
    // attachments, render-buffer size.
    const int limits[4] = {m_maxTextureSize, glLimit(GL_MAX_TEXTURE_UNITS), glLimit(GL_MAX_COLOR_ATTACHMENTS),
                           glLimit(GL_MAX_RENDERBUFFER_SIZE)};
    m_infoLog = InfoLogText(version, renderer, vendor, shading, limits, extensions);

    // The GPU paths draw with the fixed pipeline and OpenGL 2.1 calls.
    if (context()->format().profile() == QSurfaceFormat::CoreProfile)
        m_unusable = QStringLiteral("only a core-profile OpenGL context is offered");
    else if (!m_context.functions())
        m_unusable = QStringLiteral("OpenGL 2.1 is not offered");
    else
        m_usable = true;
    // Reached for the usable case and for both refusals above; only the early return skips it, and
    // there no context was made current.
    m_context.DoneCurrent();
}

QString ZGL::InfoLogText(const QString &version, const QString &renderer, const QString &vendor, const QString &shading,
                         const int limits[4], const QString &extensions)
{
    // Empty pieces are kept and sort first: "b a " splits into "b", "a" and "", and the list then
    // starts with an empty entry, so each name stands on its own tabbed line below the label.
    QStringList list = extensions.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    list.sort(Qt::CaseSensitive);
    return QStringLiteral("OGL Version: %1 \r\n").arg(version) + QStringLiteral("Render: %1 \r\n").arg(renderer)
        + QStringLiteral("Vendor: %1 \r\n").arg(vendor) + QStringLiteral("Shader Version: %1 \r\n").arg(shading)
        + QStringLiteral("MaxTextureSize: %1 \r\n").arg(limits[0])
        + QStringLiteral("MaxTextureUnits: %1 \r\n").arg(limits[1])
        + QStringLiteral("MaxColorAttachement: %1 \r\n").arg(limits[2])
        + QStringLiteral("MaxRenderBufferSize: %1 \r\n").arg(limits[3])
        + QStringLiteral("Extentions: %1 \r\n").arg(list.join(QStringLiteral("\r\n\t")));
}

ZGL::~ZGL()
{
    // Runs before the members are destroyed, so anything logged while the context goes down no
    // longer emits a signal from a half-destroyed object.
    if (g_instance == this)
        g_instance = nullptr;
}

ZGL *ZGL::instance() { return g_instance; }

QOpenGLFunctions *ZGL::Functions()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? context->functions() : nullptr;
}

bool ZGL::HasExtension(const char *extension)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context && context->hasExtension(QByteArray(extension));
}

ZGL *ZGL::Create(QString *why, QOpenGLContext *share)
{
    // An existing object is returned whatever `share` says, and `why` is left as it was; the same
    // holds for `why` on success, so test the result and not the text.
    if (g_instance)
        return g_instance;
    // Textures of old drivers upload as sub-images (the setting is read here,
    // before any texture exists).
    if (kernelParameters)
        TextureCompatibilityMode = kernelParameters->gpuCompatibility;
    // Without a context named, the application's shared one (when the
    // application shares its contexts), so that its OpenGL widgets see the
    // textures made here.
    if (!share)
        share = QOpenGLContext::globalShareContext();
    // On failure the unique_ptr deletes the object, whose destructor clears the global pointer, so
    // a later call starts afresh.
    std::unique_ptr<ZGL> gl(new ZGL(share));
    if (!gl->m_usable) {
        if (why)
            *why = gl->m_unusable;
        return nullptr;
    }
    return gl.release();
}

void ZGL::Destroy() { delete g_instance; }

ZGLContext *ZGL::CreateSharedContext() { return new ZGLContext(context()); }

bool ZGL::CheckCapabilities(QString *text)
{
    // Making the context current can fail, which is why the branch below compares contexts instead
    // of assuming success.
    ZGLContextLocker current(this);
    QString verdict;
    // Current even where OpenGL 2.1 is missing: the verdict says what is.
    if (context() && QOpenGLContext::currentContext() == context()) {
        if (ZGLFunctions::currentVersion() < 20)
            verdict += tr("%1 is not supported. Update the graphics card driver may solve the problem.\n")
                           .arg(glString(GL_VERSION));
        const GLint units = glLimit(GL_MAX_TEXTURE_UNITS);
        if (units < 4)
            verdict +=
                tr("The graphics card has only %1 texture unit. We need at least 4.").arg(units) + QLatin1Char('\n');
        static const char *const required[] = {
            "GL_ARB_texture_float",    "GL_ARB_multitexture",       "GL_ARB_texture_rectangle",
            "GL_ARB_fragment_program", "GL_ARB_fragment_shader",    "GL_ARB_vertex_program",
            "GL_ARB_vertex_shader",    "GL_EXT_framebuffer_object", "GL_ARB_framebuffer_object"};
        for (const char *extension : required)
            if (!HasExtension(extension))
                verdict +=
                    tr("The %1 OpenGL extension is not present.").arg(QLatin1String(extension)) + QLatin1Char('\n');
        // The trial compile runs only when nothing is missing so far; otherwise its failure would
        // merely repeat the cause. The shader lives in this inner block, so it is deleted while
        // the locker still keeps the context current.
        if (verdict.isEmpty()) {
            std::unique_ptr<ZGLShader> shader(CreateFragmentShader(QStringLiteral("LayerBlend")));
            if (!shader->IsCompiled())
                verdict += tr("The shader program can't be compiled.");
        }
    } else {
        // No context, no GL: the version line says so.
        verdict += tr("%1 is not supported. Update the graphics card driver may solve the problem.\n")
                       .arg(QStringLiteral("OpenGL"));
    }
    if (text)
        *text = verdict;
    return verdict.isEmpty();
}

QString ZGL::ErrorName(unsigned error)
{
    switch (error) {
    case GL_INVALID_ENUM: return QStringLiteral("INVALID ENUM");
    case GL_INVALID_VALUE: return QStringLiteral("INVALID VALUE");
    case GL_INVALID_OPERATION: return QStringLiteral("INVALID OPERATION");
    case GL_STACK_OVERFLOW: return QStringLiteral("STACK OVERFLOW");
    case GL_STACK_UNDERFLOW: return QStringLiteral("STACK UNDERFLOW");
    case GL_OUT_OF_MEMORY: return QStringLiteral("OUT OF MEMORY");
    case GL_INVALID_FRAMEBUFFER_OPERATION: return QStringLiteral("INVALID FRAMEBUFFER OPERATION");
    default: return QStringLiteral("GL ERROR UNDIFINED");
    }
}

void ZGL::Log(const QString &text)
{
    qWarning("%s", qPrintable(text));
    if (ZGL *gl = g_instance)
        emit gl->Logged(text);
}

void ZGL::CheckError(const char *file, int line, const QString &text)
{
    if (!QOpenGLContext::currentContext())
        return;
    // One call takes one pending error, which may stem from any GL call since the previous check,
    // not just the one directly before it.
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return;
    Log(QStringLiteral("ERROR -- ZGL %1(%2) %3 -- %4")
            .arg(QString::fromUtf8(file ? file : ""))
            .arg(line)
            .arg(ErrorName(error), text));
}

QString ZGL::LoadShaderSource(const QString &path)
{
    QStringList stack;
    return expandFile(path, stack);
}

QString ZGL::ExpandIncludes(QIODevice *file)
{
    QStringList stack;
    // Only a QFile has a path to check and to put on the stack. Another kind of device is expanded
    // as it is, though the files it includes still go through the path check.
    if (auto *f = qobject_cast<QFile *>(file)) {
        if (!isShaderResource(f->fileName())) {
            qWarning("ZGL: shader outside the shader resources ignored: %s", qPrintable(f->fileName()));
            return QString();
        }
        stack.append(f->fileName());
    }
    return expandDevice(file, stack);
}

ZGLShader *ZGL::CreateFragmentShader(const QString &name)
{
    auto *shader = new ZGLShader;
    shader->Compile(name, LoadShaderSource(kShaderRoot + name + QStringLiteral(".fsh")), GL_FRAGMENT_SHADER);
    return shader;
}

ZGLProgram20 *ZGL::GetProgram(const QString &name) { return GetProgram(name, QString()); }

ZGLProgram20 *ZGL::GetProgram(const QString &name, const QString &defines)
{
    const bool current = QOpenGLContext::currentContext() != nullptr;
    GLuint id = 0;
    if (current) {
        id = Functions()->glCreateProgram();
        VOX_GL_CHECK();
    }
    // Without a current context the caller still gets an object, with id 0 and no shader attached,
    // so the result is tested with isValid and not against null.
    auto *program = new ZGLProgram20(name, id);
    if (!current)
        return program;
    const QString path = kShaderRoot + name + QStringLiteral(".fsh");
    auto *shader = new ZGLShader;
    QString source = LoadShaderSource(path);
    if (!defines.isEmpty()) {
        // After the #version line, which must come first.
        int at = 0;
        if (source.startsWith(QLatin1String("#version"))) {
            // For "#version 120\n..." the line end is at index 12 and the defines go in at 13.
            // With no line end indexOf gives -1, so `at` becomes 0; a line end is then appended
            // and the defines follow it.
            at = source.indexOf(QLatin1Char('\n')) + 1;
            if (at == 0) {
                source += QLatin1Char('\n');
                at = source.size();
            }
        }
        source.insert(at, defines.endsWith(QLatin1Char('\n')) ? defines : defines + QLatin1Char('\n'));
    }
    shader->Compile(path, source, GL_FRAGMENT_SHADER);
    program->AttachShader(shader);
    program->Link();
    return program;
}
