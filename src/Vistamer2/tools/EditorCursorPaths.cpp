/*
 * Maps a cursor index to a picture path and builds the cursor from it, with a Qt shape chosen by
 * the same index as the fallback.
 */
#include "Vistamer2/tools/EditorCursorPaths.h"

#include "Zui/Zui.h"

#include <QPixmap>

namespace {
// The position in this table is the public index, so a reordering must be matched in
// fallbackShape() and by the callers. Entries 0 and 1 share a picture and differ only in their
// fallback, open or closed hand.
const QString kPaths[EditorCursorPaths::Count] = {
    QStringLiteral("UI:cursors/Arrow Move.png"),    QStringLiteral("UI:cursors/Arrow Move.png"),
    QStringLiteral("UI:cursors/Arrow Crop.png"),    QStringLiteral("UI:cursors/Arrow Ver.png"),
    QStringLiteral("UI:cursors/Arrow Hor.png"),     QStringLiteral("UI:cursors/Arrow FDiag.png"),
    QStringLiteral("UI:cursors/Arrow BDiag.png"),   QStringLiteral("UI:cursors/Arrow Rot (0).png"),
    QStringLiteral("UI:cursors/Arrow Rot (1).png"), QStringLiteral("UI:cursors/Arrow Rot (2).png"),
    QStringLiteral("UI:cursors/Arrow Rot (3).png"), QStringLiteral("UI:cursors/Arrow Rot (4).png"),
    QStringLiteral("UI:cursors/Arrow Rot (5).png"), QStringLiteral("UI:cursors/Arrow Rot (6).png"),
    QStringLiteral("UI:cursors/Arrow Rot (7).png"), QStringLiteral("UI:eyedropper_black.png"),
    QStringLiteral("UI:eyedropper_white.png")};

Qt::CursorShape fallbackShape(int index)
{
    switch (index) {
    case 0: return Qt::OpenHandCursor;
    case 1: return Qt::ClosedHandCursor;
    case 3: return Qt::SizeVerCursor;
    case 4: return Qt::SizeHorCursor;
    case 5: return Qt::SizeFDiagCursor;
    case 6: return Qt::SizeBDiagCursor;
    case 2:
    case 15:
    case 16: return Qt::CrossCursor;
    default: return Qt::SizeAllCursor; // the rotation cursors
    }
}
} // namespace

// An index outside 0 to 16 yields entry 0, so -1 and 17 both give the move picture.
const QString &EditorCursorPaths::path(int index) { return kPaths[index < 0 || index >= Count ? 0 : index]; }

QCursor EditorCursorPaths::cursor(int index)
{
    return ZuiPictureCursor(path(index), -1, -1, fallbackShape(index));
}
