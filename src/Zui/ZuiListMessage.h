#pragma once
// Messages that may name many files (pictures left out, projects refused,
// render errors): a box shows at most a screenful of lines, the first ones
// and "and N more", each line cut to a width a box can show; the whole text
// goes to the log (the standard error, and the log file the user chose).
// GUI thread for the boxes; the text functions anywhere.
#include <QMessageBox>
#include <QString>

class QFontMetrics;
class QWidget;

namespace ZuiListMessage {

constexpr int kMaxLines = 15;      // lines of a message a box shows, "and N more" included
constexpr int kMaxLineChars = 400; // characters of one line a box shows (it wraps)
constexpr int kMaxChars = 1600;    // characters of all the lines a box shows

// The text as a box shows it: unchanged when it has at most kMaxLines lines
// (a final line end does not count) of kMaxChars characters in all,
// otherwise as many of its first lines as fit in kMaxLines - 1 lines and
// kMaxChars characters, then the line "and N more"; a line longer than
// kMaxLineChars is cut in the middle ("…"), so that its start and its end
// stay.
QString shortened(const QString &text);

// The text with each line that is a path (it starts with "/") kept whole
// when a box wraps its lines: a word joiner follows each "/", "-", "." and
// "_" of it, and its spaces are no-break spaces. For a box's text only: the
// log gives such lines back as they were.
QString unbrokenPaths(const QString &text);

// Writes the whole text to the standard error and, when the user chose a
// log file, to it.
void log(const QString &text);

// A word of a box's text (between spaces) wider than `maxWordWidth`, cut in
// the middle to that width, so that a long path keeps its start and its end
// and the box stays inside the screen (show() leaves the screen's width less
// 240 pixels).
QString narrowed(const QString &text, const QFontMetrics &metrics, int maxWordWidth);

// A modal box with one OK button and the shortened, narrowed text (plain
// text), the whole text logged first. The box object is named
// "ZuiListMessage".
void show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);

} // namespace ZuiListMessage
