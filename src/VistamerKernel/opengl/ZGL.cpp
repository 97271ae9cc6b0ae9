#include "VistamerKernel/opengl/ZGL.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QtDebug>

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

} // namespace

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
