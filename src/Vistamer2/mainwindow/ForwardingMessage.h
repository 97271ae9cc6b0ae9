#pragma once
// The arguments of a start, told apart into paths and options, and the
// message a later start hands the running program.
#include <QString>
#include <QStringList>

// A start's arguments: every path made absolute, and the options, each in
// the order it came, with the folder the start was made in: a relative file
// an option names, and the relative lines of a pictures list, are read
// against it.
struct StartArguments
{
    QStringList paths;
    QStringList options;
    QString folder;
    bool isEmpty() const { return paths.isEmpty() && options.isEmpty(); }
};

// Paths and options of `arguments` given in `startFolder`. An option is an
// argument "PicturesList=<file>" or "TemporaryPicturesList=<file>" (spaces
// allowed around "=") that names no existing entry; every other argument is
// a path, whatever characters it holds, made absolute against `startFolder`
// (one that ends in "/" keeps it). Empty arguments are dropped.
StartArguments startArguments(const QStringList &arguments, const QString &startFolder);

// With arguments: a NUL, U+0001, then each argument after a NUL of its own,
// "p" and the absolute path for a path, "o" and the text for an option (no
// path and no argument of a command line can hold a NUL, so quotes, commas,
// line ends, leading dashes and "=" come through as they are); with options,
// a last one "f" and the start folder (earlier versions skip a kind they do
// not know). Without arguments: empty.
QString forwardingMessage(const StartArguments &arguments);
QString forwardingMessage(const QStringList &arguments, const QString &startFolder);
// The arguments of such a message. Messages of earlier versions are read as
// well: a NUL, the sender's start folder, then each argument after a NUL
// (told apart as startArguments does, against that folder); or each argument
// between double quotes (split at the double quotes, empty pieces dropped,
// told apart against `receiverFolder`, as those senders gave them unchanged).
StartArguments splitForwardingMessage(const QString &message, const QString &receiverFolder = QString());
// The arguments as the log shows them: each as a JSON string, one after the
// other, so that every character of a path can be read back.
QString shownArguments(const QStringList &arguments);
// True for an argument of the form "key = value" (both sides trimmed).
bool isKeyValueArgument(const QString &argument, QString *key = nullptr, QString *value = nullptr);
