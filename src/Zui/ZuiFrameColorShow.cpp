/*
 * Shows the current colour m_a in the upper half and the reference m_b in the lower half, over a
 * chequer that shows through translucent colours. Clicking the lower half copies the reference to
 * the current colour. The current colour can be dragged out as colour mime data, and a dropped
 * colour replaces it. The setters ignore repeats, which lets ZuiFrameColor wire this widget into a
 * signal loop.
 */
#include "Zui/ZuiFrameColorShow.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Missing data or data without a colour gives an invalid QColor, which the drag and drop handlers
// test for.
QColor colourOf(const QMimeData *data)
{
    return data ? qvariant_cast<QColor>(data->colorData()) : QColor();
}
} // namespace

ZuiFrameColorShow::ZuiFrameColorShow(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("colorButton"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAcceptDrops(true);
    setMinimumSize(40, 40); // the frame holds no widget that would size it
    QPixmap chequer(24, 24);
    chequer.fill(Qt::white);
    QPainter painter(&chequer);
    painter.fillRect(12, 0, 12, 12, QColor(240, 240, 240));
    painter.fillRect(0, 12, 12, 12, QColor(240, 240, 240));
    // Painting must end before the pixmap is copied to m_chequer.
    painter.end();
    m_chequer = chequer;
}

ZuiFrameColorShow::~ZuiFrameColorShow() = default;

void ZuiFrameColorShow::SetValue(QColor c)
{
    SetValueA(c);
    SetValueB(c);
}

void ZuiFrameColorShow::SetValueA(QColor c)
{
    if (c == m_a)
        return;
    m_a = c;
    repaint();
    emit ValueAChanged(m_a);
}

void ZuiFrameColorShow::SetValueB(QColor c)
{
    if (c == m_b)
        return;
    m_b = c;
    repaint();
    emit ValueBChanged(m_b);
}

void ZuiFrameColorShow::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    const QPoint pos = event->localPos().toPoint();
    m_pressX = pos.x();
    m_pressY = pos.y();
    // At height 40, rows from 21 down count as the reference half. A drag begun there carries the
    // reference, since m_a has just taken it.
    if (pos.y() > height() / 2)
        SetValueA(m_b);
    emit Pressed();
}

void ZuiFrameColorShow::mouseReleaseEvent(QMouseEvent *) { m_pressed = false; }

// Qt sends the second press of a double click here instead of to mousePressEvent, so the copy is
// repeated.
void ZuiFrameColorShow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->localPos().toPoint().y() > height() / 2)
        SetValueA(m_b);
}

void ZuiFrameColorShow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPoint pos = event->localPos().toPoint();
    // Small movements up to the platform's drag distance still count as a click.
    if ((pos - QPoint(m_pressX, m_pressY)).manhattanLength() <= QApplication::startDragDistance())
        return;
    auto *mime = new QMimeData;
    mime->setColorData(m_a);
    QPixmap image(30, 20);
    image.fill(m_a);
    {
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(0, 0, 29, 19);
    }
    // Cleared before exec, which runs its own event loop and may swallow the release that would
    // clear it.
    m_pressed = false;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(image);
    drag->exec(Qt::CopyAction);
}

void ZuiFrameColorShow::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    const QRect contents = contentsRect();
    const int x1 = contents.left(), y1 = contents.top(), x2 = contents.right(), y2 = contents.bottom();
    QPainter painter(this);
    painter.drawTiledPixmap(contents, m_chequer);
    if (m_a.isValid())
        painter.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2 / 2)), m_a);
    if (m_b.isValid())
        painter.fillRect(QRect(QPoint(x1, y2 / 2), QPoint(x2, y2)), m_b);
}

void ZuiFrameColorShow::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag refused here gets no dropEvent, so other data is turned away on entry.
    if (colourOf(event->mimeData()).isValid())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ZuiFrameColorShow::dragLeaveEvent(QDragLeaveEvent *) {}

void ZuiFrameColorShow::dropEvent(QDropEvent *event)
{
    const QColor c = colourOf(event->mimeData());
    if (!c.isValid()) {
        event->ignore();
        return;
    }
    // Writes m_a directly and announces it through ColorDropped, not ValueAChanged, even if the
    // colour is the same.
    m_a = c;
    repaint();
    emit ColorDropped(m_a);
    event->acceptProposedAction();
}
