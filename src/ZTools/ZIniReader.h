#pragma once
// A reader of settings files in the INI form QSettings writes and reads,
// giving what QSettings makes of the same bytes: the same keys, and the same
// texts and text lists before any typed "@..." form is decoded.
//
// The bytes go through two steps. The first cuts them into logical lines: a
// line ends at an unquoted line end (CR, LF or both) or ";" (a comment runs
// from an unquoted ";" to the line end), quotes and a backslash before a line
// end carry it on. The second spells the keys and values of those lines out:
// section names and keys with a percent sign before two hexadecimal digits
// (one character), "%U" before four (one UTF-16 unit) and "\" for "/", values with
// their quotes, C escapes and comma lists. Everything is linear in the size
// of the file and reads nothing beyond it.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace ZIniReader {

// One "key=value" line of the file.
struct Entry
{
    QString key;    // with its section: "section/name" ("name" in the root section)
    QString prefix; // the section part of the key: "" in the root, "section/" otherwise
    bool isList = false;
    QString text;      // the value when it is no list
    QStringList items; // the items when it is a list (unquoted commas)
    int begin = 0;     // the bytes of its line in the file: [begin, end)
    int end = 0;
};

// Every key line of the file, in file order (lines without "=" and section
// headers give none).
QVector<Entry> entries(const QByteArray &ini);

// What QSettings holds once it has read the file: each key with its text
// (a QString) or its list (a QStringList). A key given more than once keeps
// the value of the line that QSettings reads last: the lines of one section
// name in file order, the sections in the order of their names.
QMap<QString, QVariant> read(const QByteArray &ini);

} // namespace ZIniReader
