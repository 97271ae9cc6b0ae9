#pragma once
// Start-up and shut-down of the widget toolkit, and the few free functions the
// whole application shares through it: the file-dialog option (system file
// browser or Qt's own), the icon loader and the logical rectangle of a pixmap.
//
// A plug-in library that carries its own copy of the toolkit adopts the host's
// state (ZuiInit with the host's ZuiState), so both copies read and write one
// flag. GUI thread only.
#include <QCursor>
#include <QFileDialog>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

struct ZuiState
{
    // The flag asking for the system file browser; owned by the copy that
    // started fully, borrowed by adopting copies. Null before ZuiInit and
    // after ZuiExit.
    bool *useSystemFileDialog = nullptr;
    // Set by a full start-up only.
    bool initialised = false;
};

// This copy's state record (its address is what plug-ins adopt).
ZuiState *ZuiCurrentState();

// Full start-up (shared == nullptr) or adoption of another copy's state; a
// second call after a full start-up does nothing.
void ZuiInit(ZuiState *shared = nullptr);
// Frees the flag of a full start-up; an adopting copy leaves the host's flag.
void ZuiExit();

// The options every file dialog passes: DontUseNativeDialog when the flag is
// false. Without a flag (before ZuiInit, after ZuiExit) the system dialog.
class QDialogButtonBox;
class QWidget;

QFileDialog::Options ZuiFileDialogOptions();
// Writes the shared flag; ignored while there is none.
void ZuiSetUseSystemFileDialog(bool use);

// An icon file as a pixmap, optionally dimmed (opacity 0..255) and scaled to
// `size` logical pixels (ignored unless both sides are positive).
QPixmap ZuiLoadPixmap(const QString &file, int opacity = 255, const QSize &size = QSize());
// The two steps of ZuiLoadPixmap after loading: painting at an opacity (the
// device pixel ratio kept, as a whole number) and scaling to logical pixels.
QPixmap ZuiDimPixmap(const QPixmap &pixmap, int opacity);
QPixmap ZuiScalePixmap(const QPixmap &pixmap, const QSize &size);
// The pixmap's rectangle in logical pixels, at (0, 0).
QRect ZuiPixmapRect(const QPixmap &pixmap);
// A cursor drawn by a picture file (ZuiLoadPixmap at full opacity and its
// own size) with its hot spot at (hotX, hotY), -1 for the centre; the
// standard `fallback` shape when the file gives no picture (missing,
// unreadable), since a cursor of a null picture is refused by the window
// system and would leave the pointer undefined.
QCursor ZuiPictureCursor(const QString &file, int hotX, int hotY, Qt::CursorShape fallback);

// What a window's show/hide action does when triggered: nothing when the
// window is already in the wanted state, else close it, or show it (in its
// normal state when it was minimised).
void ZuiShowHideWindow(QWidget *window, bool show);
// Enter presses the box's OK wherever the focus is on `page` (may be null):
// OK becomes the default button, and the page's own push buttons ("...",
// "Browse") answer only to a click or Space.
void ZuiEnterPressesOk(QDialogButtonBox *box, QWidget *page);
