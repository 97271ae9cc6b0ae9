#pragma once
// Pictures lists: text files that name pictures, one a line, given to a
// start as "PicturesList=<file>" (or "TemporaryPicturesList=<file>", a list
// the program's launcher wrote for this start alone). The window has them
// read apart (readApart) and opens what they name once they are read: it
// never waits on a list, whatever its size.
//
// Limits:
// - a list is judged by the descriptor it is read from: only a regular file
//   is read (a pipe, a device or a folder is refused by name), and it is
//   opened without waiting on a writer;
// - a list holds at most kMaxLines lines and kMaxBytes bytes; one beyond
//   either bound is refused by name, the refusal naming the bound, and
//   nothing of it opens; a line longer than kMaxLineBytes names no file of
//   any system and is named as such, the other lines still open;
// - a line is a file system name, its bytes as they are (only the line end,
//   "\n" or "\r\n", goes): a name that ends in a blank opens as it is; a
//   line that names nothing so is read again without the blanks around it;
//   a name whose bytes are not UTF-8 text names an entry Qt cannot open,
//   and is said so;
// - only a temporary list is removed after reading, and only when it is
//   still the regular file of the user's own that was read: a list the user
//   wrote is the user's and stays where it is.
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QObject;

namespace PicturesList {

constexpr int kMaxLines = 100000;
constexpr int64_t kMaxBytes = 16 * 1024 * 1024;
constexpr int kMaxLineBytes = 64 * 1024;

// The option keys, as a start's arguments give them.
QString listKey();          // "PicturesList"
QString temporaryListKey(); // "TemporaryPicturesList"
bool isListKey(const QString &key);

struct Request
{
    QString name;           // as given: a relative one is read against the start's folder
    bool temporary = false; // removed once read
};

struct Outcome
{
    QStringList pictures;  // absolute, in the lists' order
    QStringList notOpened; // each list or line that opened nothing, with why
};

// Reads each list of `lists` against `startFolder`, in order. It blocks on
// the file system: call it off the window's thread.
Outcome read(const QList<Request> &lists, const QString &startFolder);

// Reads the lists on a thread of their own and hands the outcome to `done`
// on the thread of `context`, which never waits for it (it looks every few
// milliseconds whether the reading has ended). When `context` goes first,
// `done` is never called; the reading thread ends by itself and touches
// nothing of the window's.
void readApart(QObject *context, const QList<Request> &lists, const QString &startFolder,
               std::function<void(const Outcome &)> done);

} // namespace PicturesList
