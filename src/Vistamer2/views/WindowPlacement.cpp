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
    if (mayShrink)
        size = size.boundedTo(inner.size()).expandedTo(QSize(1, 1));
    const int x = std::max(inner.left(), std::min(client.x(), inner.right() + 1 - size.width()));
    const int y = std::max(inner.top(), std::min(client.y(), inner.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

bool keepInsideAvailableArea(QWidget *window, bool mayShrink)
{
    const QScreen *screen = screenOf(window);
    if (!screen)
        return false;
    const QRect client = window->geometry();
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
    const QRect placed = placeInsideArea(client, least, frameOf(window), screen->availableGeometry(), mayShrink);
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

void returnToNormalPlace(QWidget *window)
{
    const Qt::WindowStates leaving = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect normal = window->normalGeometry();
    window->setWindowState(window->windowState() & ~leaving);
    if (normal.isValid())
        window->setGeometry(normal);
}
