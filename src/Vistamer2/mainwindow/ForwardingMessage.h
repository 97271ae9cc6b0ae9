#pragma once
// The message a second start hands the running program: the folder it was
// started in and its arguments, each whole, whatever characters they hold.
#include <QString>
#include <QStringList>

// With arguments: a NUL, the start folder, then each argument after a NUL of
// its own (no path and no argument of a command line can hold a NUL, so
// quotes, commas, line ends and leading dashes come through as they are).
// Without arguments: empty.
QString forwardingMessage(const QStringList &arguments, const QString &startFolder);
// The arguments of such a message, each path that is not absolute made
// absolute against the folder it carries, key=value pairs as they came,
// empty ones dropped. A message in the older form (each argument between
// double quotes) is split at the double quotes, empty pieces dropped.
QStringList splitForwardingMessage(const QString &message);
// The arguments as the log shows them: each as a JSON string, one after the
// other, so that every character of a path can be read back.
QString shownArguments(const QStringList &arguments);
// True for an argument of the form "key = value" (both sides trimmed).
bool isKeyValueArgument(const QString &argument, QString *key = nullptr, QString *value = nullptr);
