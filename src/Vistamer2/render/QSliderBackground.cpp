/*
 * Stretches the pixmap over the whole widget before the slider draws itself, so groove and handle
 * stay on top; a disabled slider skips it.
 */
#include "Vistamer2/render/QSliderBackground.h"

#include <QPainter>

QSliderBackground::QSliderBackground(QWidget *parent) : QSlider(parent) {}

void QSliderBackground::paintEvent(QPaintEvent *event)
{
    if (isEnabled() && !m_background.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(QRect(0, 0, width(), height()), m_background);
    }
    QSlider::paintEvent(event);
}

void QSliderBackground::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit sizeChanged();
}
