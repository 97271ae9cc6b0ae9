#pragma once
// The message a second start hands the running program: its arguments, each
// made absolute against the folder the second start ran in.
#include <QString>
#include <QStringList>

// Each argument between double quotes, nothing between them; an argument that
// is no key=value pair is made absolute against `startFolder` first, so the
// running program resolves nothing against its own folder.
QString forwardingMessage(const QStringList &arguments, const QString &startFolder);
// The arguments of such a message: split at double quotes, empty pieces dropped.
QStringList splitForwardingMessage(const QString &message);
// True for an argument of the form "key = value" (both sides trimmed).
bool isKeyValueArgument(const QString &argument, QString *key = nullptr, QString *value = nullptr);
