#pragma once
// The editor's tool cursors: one shared table of 17 "UI:" picture paths (a
// user's copy of a picture in the user folder wins over the installation's).
// A tool turns the entries it needs into cursors of its own.
#include <QCursor>
#include <QString>

namespace EditorCursorPaths {
constexpr int Count = 17;
// 0, 1 move; 2 crop; 3 vertical, 4 horizontal, 5 forward- and 6 backward-
// diagonal resize; 7 to 14 rotation in eight directions; 15, 16 eyedroppers.
const QString &path(int index);
// The cursor of an entry, its hot spot at the picture's centre; an entry
// whose picture cannot be loaded gets the nearest of Qt's own shapes.
QCursor cursor(int index);
} // namespace EditorCursorPaths
