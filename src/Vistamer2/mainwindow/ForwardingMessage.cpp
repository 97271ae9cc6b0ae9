#include "Vistamer2/mainwindow/ForwardingMessage.h"

#include <QDir>
#include <QRegularExpression>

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
    QString message;
    const QDir start(startFolder);
    for (const QString &a : arguments) {
        const QString text = isKeyValueArgument(a) ? a : QDir::cleanPath(start.absoluteFilePath(a));
        message += QLatin1Char('"') + text + QLatin1Char('"');
    }
    return message;
}

QStringList splitForwardingMessage(const QString &message)
{
    return message.split(QLatin1Char('"'), Qt::SkipEmptyParts);
}
