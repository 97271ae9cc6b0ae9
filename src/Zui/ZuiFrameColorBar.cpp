/*
 * Turns mouse and wheel input into a new quantity, lets the subclass build the matching colour,
 * and passes it to SetValue. SetValue drops repeats, discards the cached gradient, repaints and
 * then emits. paintEvent asks the subclass for a new gradient when the cache is empty or has the
 * wrong size.
 */
#include "Zui/ZuiFrameColorBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

ZuiFrameColorBar::ZuiFrameColorBar(int orientation, QWidget *parent) : QFrame(parent), m_orientation(orientation)
{
    setObjectName(QStringLiteral("colorButton"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (isHorizontal())
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Must follow setFrameStyle, because the margins depend on the frame width. At width 1 they
    // are 4 at the ends and 6 at the sides.
    applyMargins();
}

void ZuiFrameColorBar::applyMargins()
{
    const int fw = frameWidth();
    if (isHorizontal())
        setContentsMargins(5 - fw, 5 + fw, 5 - fw, 5 + fw);
    else
        setContentsMargins(5 + fw, 5 - fw, 5 + fw, 5 - fw);
}


ZuiFrameColorBar::~ZuiFrameColorBar() = default;

// From 4 to 103, position 53 gives 255 - 126 = 129. The clamp covers drags past the ends: position
// 0 gives 265, cut to 255.
int ZuiFrameColorBar::QuantityAt(int p, int start, int end)
{
    if (end == start)
        return 255;
    return std::clamp(255 - 255 * (p - start) / (end - start), 0, 255);
}

// Integer division can lose a pixel on the way back: in the same bar, 129 gives 4 + 48 = 52, not
// 53.
int ZuiFrameColorBar::MarkerAt(int q, int start, int end) { return start + (255 - q) * (end - start) / 255; }

int ZuiFrameColorBar::axisStart() const { return isHorizontal() ? contentsRect().left() : contentsRect().top(); }
int ZuiFrameColorBar::axisEnd() const { return isHorizontal() ? contentsRect().right() : contentsRect().bottom(); }

void ZuiFrameColorBar::SetValue(QColor c)
{
    if (c == m_color)
        return;
    m_color = c;
    // Cleared before the repaint, since paintEvent would otherwise reuse a gradient of the old
    // colour with the same size.
    m_gradient = QPixmap();
    repaint();
    emit ValueChanged(m_color);
}

void ZuiFrameColorBar::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();
    SetValue(withQuantity(m_color, QuantityAt(isHorizontal() ? pos.x() : pos.y(), axisStart(), axisEnd())));
    event->accept();
}

void ZuiFrameColorBar::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        return;
    mousePressEvent(event);
}

void ZuiFrameColorBar::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    // Falls back to the horizontal angle when there is no vertical one. A notch is 120 units, so
    // 240 adds 2, and an event below 120 changes nothing.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    SetValue(withQuantity(m_color, std::clamp(quantity(m_color) + delta / 120, 0, 255)));
    event->accept();
}

void ZuiFrameColorBar::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    const QRect contents = contentsRect();
    if (m_gradient.isNull() || m_gradient.size() != contents.size())
        m_gradient = makeGradient(contents.size());
    QPainter painter(this);
    painter.drawPixmap(contents.topLeft(), m_gradient);
    const QColor ink = palette().color(QPalette::Current, QPalette::WindowText);
    painter.setPen(ink);
    painter.setBrush(ink);
    const int m = MarkerAt(quantity(m_color), axisStart(), axisEnd());
    QPolygon marker;
    if (isHorizontal()) {
        const int h1 = height() - 1;
        // The tip lies 4 pixels inside the widget's edge and the base 1 pixel beyond it, so the
        // triangle stays in the side margin, off the strip.
        marker << QPoint(m, h1 - 4) << QPoint(m - 5, h1 + 1) << QPoint(m + 5, h1 + 1);
    } else {
        const int w1 = width() - 1;
        marker << QPoint(w1 - 4, m) << QPoint(w1 + 1, m + 5) << QPoint(w1 + 1, m - 5);
    }
    painter.drawPolygon(marker, Qt::OddEvenFill);
}
