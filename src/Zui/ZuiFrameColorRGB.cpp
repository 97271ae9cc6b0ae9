/*
 * Draws a fixed hue and saturation picture once and afterwards moves just the cross over it. Mouse
 * positions are converted to a colour through HueAt and SaturationAt, and CrossAt converts back
 * for painting. SetValue drops repeats, repaints, then emits.
 */
#include "Zui/ZuiFrameColorRGB.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

ZuiFrameColorRGB::ZuiFrameColorRGB(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("colorButton"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QImage image(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            image.setPixel(x, y, QColor::fromHsv(HueAt(x), SaturationAt(y), 200).rgb());
    m_field = QPixmap::fromImage(image);
}

ZuiFrameColorRGB::~ZuiFrameColorRGB() = default;

// x = 0 gives 359, x = 100 gives 359 - 180 = 179 and x = 199 gives 0. Clamping covers drags
// outside the field.
int ZuiFrameColorRGB::HueAt(int x) { return std::clamp(359 - 359 * x / 199, 0, 359); }
int ZuiFrameColorRGB::SaturationAt(int y) { return std::clamp(255 - 255 * y / 99, 0, 255); }

QPoint ZuiFrameColorRGB::CrossAt(const QColor &c)
{
    // Hue 179 gives 199 * 181 / 360 = 100. A grey's hue of -1 gives 199, still inside the field.
    return QPoint(199 * (360 - c.hsvHue()) / 360, 99 * (255 - c.hsvSaturation()) / 255);
}

// The field and the contents margins, which in Qt 5 already hold the frame.
QSize ZuiFrameColorRGB::sizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(200 + m.left() + m.right(), 100 + m.top() + m.bottom());
}

void ZuiFrameColorRGB::SetValue(QColor c)
{
    if (c == m_color)
        return;
    m_color = c;
    repaint();
    emit ValueChanged(m_color);
}

void ZuiFrameColorRGB::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint() - contentsRect().topLeft();
    // Value and alpha come from the current colour, so a click changes hue and saturation alone.
    SetValue(QColor::fromHsv(HueAt(pos.x()), SaturationAt(pos.y()), m_color.value(), m_color.alpha()));
}

void ZuiFrameColorRGB::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() != Qt::NoButton)
        mousePressEvent(event);
}

void ZuiFrameColorRGB::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QPoint origin = contentsRect().topLeft();
    painter.drawPixmap(origin, m_field);
    const QPoint cross = origin + CrossAt(m_color);
    // The bars are 20 long and 2 thick, from 9 before the point to 10 after it, so they can reach
    // into the margins.
    painter.fillRect(QRect(cross.x() - 9, cross.y(), 20, 2), Qt::black);
    painter.fillRect(QRect(cross.x(), cross.y() - 9, 2, 20), Qt::black);
}
