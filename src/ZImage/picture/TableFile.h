#pragma once
// The line reader shared by the built-in tables (cameras, lenses): names
// beginning "Data:" resolve to the tables compiled into the program unless the
// application set the "Data" search path first.
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Makes names beginning "Data:" resolve to the built-in tables when nobody set
// the "Data" search path yet (the application puts its folders first).
void ZImageEnsureDataSearchPath();

// Reads a table file line by line: cuts comments, skips empty lines and hands
// the ';'-separated parts of every other line to `row`. False when the file
// cannot be opened.
bool ZImageReadTableFile(const QString &fileName, const std::function<void(const QStringList &)> &row);
// Loads a table once: the fast path reads `loaded` without the lock; rows are
// appended under `mutex` before `loaded` is set, whether or not the file opened.
void ZImageLoadTableOnce(std::atomic<bool> &loaded, QMutex &mutex, const QString &fileName,
                         const std::function<void(const QStringList &)> &row);
// The parts of one line as ZImageReadTableFile splits it; empty for a line
// that is empty once its comment is cut.
QStringList ZImageSplitTableLine(QString line);
