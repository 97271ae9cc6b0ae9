/*
 * Sorts the arguments of a start into paths and options, packs them into one NUL-separated string
 * for the running program, and unpacks such a string on arrival. startArguments does the sorting,
 * both before packing and when an older message form is read, where the fields carry no kind
 * letter. The functions share no state, but the sorting looks at the file system, so its result
 * depends on what exists at that moment.
 */
#include "Vistamer2/mainwindow/ForwardingMessage.h"

#include "Vistamer2/mainwindow/PicturesList.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {
const QChar kSeparator(0);
const QChar kKindsForm(1);
const QChar kPath(QLatin1Char('p'));
const QChar kOption(QLatin1Char('o'));
const QChar kFolder(QLatin1Char('f'));

bool namesAnEntry(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link, so a link whose target is gone is only caught by isSymLink().
    return info.exists() || info.isSymLink();
}
} // namespace

bool isKeyValueArgument(const QString &argument, QString *key, QString *value)
{
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\s*=\\s*(.+)$"));
    const QRegularExpressionMatch m = pattern.match(argument);
    if (!m.hasMatch())
        return false;
    // The greedy first group takes the blanks before "=" with it; trimming turns "PicturesList =
    // a.txt" into the key "PicturesList" and the value "a.txt".
    if (key)
        *key = m.captured(1).trimmed();
    if (value)
        *value = m.captured(2).trimmed();
    return true;
}

StartArguments startArguments(const QStringList &arguments, const QString &startFolder)
{
    StartArguments result;
    result.folder = startFolder;
    const QDir start(startFolder);
    for (const QString &a : arguments) {
        if (a.isEmpty())
            continue;
        // cleanPath drops a trailing slash: "pics/" given in "/home/u" becomes "/home/u/pics", and
        // the slash is put back below. The root "/" keeps its own, hence the second test.
        QString path = QDir::cleanPath(start.absoluteFilePath(a));
        if (a.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/'); // given as a folder: said so if it is missing
        QString key;
        if (isKeyValueArgument(a, &key) && PicturesList::isListKey(key) && !namesAnEntry(path))
            result.options << a;
        else
            result.paths << path;
    }
    return result;
}

QString forwardingMessage(const StartArguments &arguments)
{
    if (arguments.isEmpty())
        return QString();
    QString message = kSeparator + QString(kKindsForm);
    for (const QString &p : arguments.paths)
        message += QString(kSeparator) + kPath + p;
    for (const QString &o : arguments.options)
        message += QString(kSeparator) + kOption + o;
    // Paths are absolute already; only options still need the folder to be read against.
    if (!arguments.options.isEmpty() && !arguments.folder.isEmpty())
        message += QString(kSeparator) + kFolder + arguments.folder;
    return message;
}

QString forwardingMessage(const QStringList &arguments, const QString &startFolder)
{
    return forwardingMessage(startArguments(arguments, startFolder));
}

StartArguments splitForwardingMessage(const QString &message, const QString &receiverFolder)
{
    if (!message.startsWith(kSeparator))
        return startArguments(message.split(QLatin1Char('"'), Qt::SkipEmptyParts), receiverFolder);
    QStringList fields = message.split(kSeparator);
    // The message starts with a separator, so the first field is empty. Even a lone NUL splits
    // into two fields, so takeFirst() below finds one.
    fields.removeFirst();
    const QString head = fields.takeFirst();
    if (head != QString(kKindsForm))
        return startArguments(fields, head);
    StartArguments result;
    for (const QString &f : qAsConst(fields)) {
        // A field needs its kind letter and at least one character after it; an unknown letter
        // matches no branch and is passed over.
        if (f.size() < 2)
            continue;
        if (f[0] == kPath)
            result.paths << f.mid(1);
        else if (f[0] == kOption)
            result.options << f.mid(1);
        else if (f[0] == kFolder)
            result.folder = f.mid(1);
    }
    return result;
}

QString shownArguments(const QStringList &arguments)
{
    QString shown;
    for (const QString &a : arguments) {
        // The compact array is ["a.jpg"]; cutting one byte at each end leaves the quoted, escaped
        // string.
        const QByteArray json = QJsonDocument(QJsonArray{a}).toJson(QJsonDocument::Compact);
        shown += QString::fromUtf8(json.mid(1, json.size() - 2));
    }
    return shown;
}
