#pragma once
// A later start's arguments handed to the running instance.
#include <QString>
#include <QStringList>

class ZSingleApp;

// Sends the arguments (told apart and made absolute against `startFolder`)
// to the instance `single` found running, and returns the exit code: 0 once
// it took them, else 1. When the whole message is refused or too long, it is
// sent again as several messages of one frame each (the form every version
// reads), paths and options alike, so that what can be taken is. What was not taken is said, with
// why, on the standard error and in a box.
int handOverArguments(ZSingleApp &single, const QStringList &arguments, const QString &startFolder, int timeoutMs);

// What a first instance says once when later starts cannot reach it, so
// that each of them starts on its own: empty while they can.
QString unreachableInstanceWarning(const ZSingleApp &single);
