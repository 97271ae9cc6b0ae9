/*
 * Brings a window's client rectangle inside its screen's available area in two layers.
 * placeInsideArea is plain arithmetic on rectangles; the functions after it read the screen, frame
 * and least size from the widget and pass them in or compare against them. Nothing is stored
 * between calls, so each answer reflects the window's position and frame at that moment.
 */
#include "Vistamer2/views/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// The frame taken for a window the window manager has not framed so far: a
// title bar and thin borders as the usual window managers draw them, on the
// generous side.
const QMargins kUsualFrame(8, 32, 8, 8);

// Goes by the window's centre, so a window across two screens belongs to the one holding its
// middle. The result can be null when there is no screen, hence the callers' tests.
QScreen *screenOf(const QWidget *w)
{
    if (QScreen *s = QGuiApplication::screenAt(w->geometry().center()))
        return s;
    return w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

QMargins frameOf(const QWidget *w)
{
    const QRect client = w->geometry();
    const QRect frame = w->frameGeometry();
    if (!w->isVisible() || frame == client)
        return kUsualFrame;
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

} // namespace

QRect placeInsideArea(const QRect &client, const QSize &least, const QMargins &frame, const QRect &area,
                      bool mayShrink)
{
    const QRect inner = area.marginsRemoved(frame);
    QSize size = client.size().expandedTo(least);
    // Bounding after growing lets the area win over `least`; the 1x1 floor keeps the size positive
    // when the frame leaves no room.
    if (mayShrink)
        size = size.boundedTo(inner.size()).expandedTo(QSize(1, 1));
    // For area 0,0 1920x1040 and frame 8,32,8,8, inner spans x 8 to 1911: an 800 wide client at x
    // 1500 moves to 1912 - 800 = 1112. The outer max makes the left edge win when the client is
    // wider than inner.
    const int x = std::max(inner.left(), std::min(client.x(), inner.right() + 1 - size.width()));
    const int y = std::max(inner.top(), std::min(client.y(), inner.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

QRect placedInsideAvailableArea(const QWidget *window, const QRect &client, const QSize &least, bool mayShrink)
{
    const QScreen *screen = screenOf(window);
    if (!screen)
        return client;
    return placeInsideArea(client, least, frameOf(window), screen->availableGeometry(), mayShrink);
}

bool coversAvailableArea(const QWidget *window, const QRect &client)
{
    const QScreen *screen = screenOf(window);
    if (!screen)
        return false;
    const QRect area = screen->availableGeometry();
    const QRect room = area.marginsRemoved(frameOf(window));
    const QSize size = client.size();
    // With that area and frame, sizes from 1904x1000 to 1920x1040 count as covering; a larger one
    // does not.
    return room.isValid() && size.width() >= room.width() && size.height() >= room.height()
           && size.width() <= area.width() && size.height() <= area.height();
}

bool keepInsideAvailableArea(QWidget *window, bool mayShrink)
{
    if (!screenOf(window))
        return false;
    const QRect client = window->geometry();
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
    const QRect placed = placedInsideAvailableArea(window, client, least, mayShrink);
    if (placed == client)
        return false;
    window->setGeometry(placed);
    return true;
}

QRect availableClientArea(const QWidget *window)
{
    const QScreen *screen = screenOf(window);
    return screen ? screen->availableGeometry().marginsRemoved(frameOf(window)) : QRect();
}

void returnToNormalPlace(QWidget *window, const QRect &normal)
{
    // Minimized is cleared too, so a minimised window that was maximised comes back in view; one
    // that is merely minimised returns below, untouched.
    const Qt::WindowStates leaving = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    QRect place = normal.isValid() ? normal : window->normalGeometry();
    if (place.isValid() && coversAvailableArea(window, place)) {
        const QRect room = availableClientArea(window);
        place = QRect(QPoint(), room.size() * 3 / 4);
        place.moveCenter(room.center());
    }
    window->setWindowState(window->windowState() & ~leaving);
    if (place.isValid())
        window->setGeometry(place);
}
