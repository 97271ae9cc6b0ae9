#pragma once
// Where a top-level window opens: the place stored for it (or its default
// place) brought inside the available area of its screen, frame and title
// bar included, at no less than the window's least size. A stored place
// comes from another session, perhaps from a larger screen or another
// arrangement of screens, and a window grows to its least size when shown:
// either can put its title bar or its lower edge out of reach.
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// The client rectangle nearest to `client` whose frame (`client` grown by
// `frame`) lies inside `area`: at least `least` (as far as the area allows),
// at most the area less the frame, moved as little as it takes. Without
// `mayShrink` the size is only ever grown to `least`: a window larger than
// the area keeps its size and has its top left corner inside.
QRect placeInsideArea(const QRect &client, const QSize &least, const QMargins &frame, const QRect &area,
                      bool mayShrink = true);

// placeInsideArea on the screen that holds `window`, with its frame (as
// keepInsideAvailableArea takes them).
QRect placedInsideAvailableArea(const QWidget *window, const QRect &client, const QSize &least, bool mayShrink = true);

// The client rectangle fills the whole room of the window's screen (the
// available area less the frame) in both directions, and no more than the
// area: the size of a maximised window. The window system reports such a
// rectangle for a normal window while its answer to a restore is still on
// its way, and Qt may take it for the normal geometry then: it is never
// taken, nor kept, as a normal place.
bool coversAvailableArea(const QWidget *window, const QRect &client);

// Applies placeInsideArea to the window's own (normal) geometry on the
// screen that holds it: the frame the window system reports once the
// window is framed, a usual title bar and border before; its least size is
// its minimum size or its layout's, whichever is larger. Returns whether the
// geometry changed.
bool keepInsideAvailableArea(QWidget *window, bool mayShrink = true);

// The room a window's client area has on its screen: the available area less
// the window's frame (as keepInsideAvailableArea takes it).
QRect availableClientArea(const QWidget *window);

// Takes a maximised or full-screen window back to its normal state and to
// its normal place at once, so that the geometry stored next (saveGeometry)
// is the normal one: the window system answers the state change later, and
// until then the geometry stays the maximised one. The normal place is
// `normal` where given, else the window's normal geometry; one that covers
// the available area gives way to three quarters of it, in its middle.
void returnToNormalPlace(QWidget *window, const QRect &normal = QRect());
