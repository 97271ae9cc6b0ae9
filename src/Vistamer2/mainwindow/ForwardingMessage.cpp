#include "Vistamer2/mainwindow/ForwardingMessage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {
const QChar kSeparator(0);
}

bool isKeyValueArgument(const QString &argument, QString *key, QString *value)
{
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\s*=\\s*(.+)$"));
    const QRegularExpressionMatch m = pattern.match(argument);
    if (!m.hasMatch())
        return false;
    if (key)
        *key = m.captured(1).trimmed();
    if (value)
        *value = m.captured(2).trimmed();
    return true;
}

QString forwardingMessage(const QStringList &arguments, const QString &startFolder)
{
    if (arguments.isEmpty())
        return QString();
    QString message = kSeparator + startFolder;
    for (const QString &a : arguments)
        message += kSeparator + a;
    return message;
}

QStringList splitForwardingMessage(const QString &message)
{
    if (!message.startsWith(kSeparator))
        return message.split(QLatin1Char('"'), Qt::SkipEmptyParts);
    QStringList fields = message.split(kSeparator);
    fields.removeFirst();
    const QDir start(fields.takeFirst());
    QStringList arguments;
    for (const QString &a : qAsConst(fields)) {
        if (a.isEmpty())
            continue;
        arguments << (isKeyValueArgument(a) ? a : QDir::cleanPath(start.absoluteFilePath(a)));
    }
    return arguments;
}

QString shownArguments(const QStringList &arguments)
{
    QString shown;
    for (const QString &a : arguments) {
        const QByteArray json = QJsonDocument(QJsonArray{a}).toJson(QJsonDocument::Compact);
        shown += QString::fromUtf8(json.mid(1, json.size() - 2));
    }
    return shown;
}
