/*
 * The setters store what they are given and ask for a repaint; paintEvent then draws from the
 * stored state, so several changes in a row can end in one paint.
 */
#include "Zui/ZuiFramePixmap.h"

#include <QPainter>

ZuiFramePixmap::ZuiFramePixmap(QWidget *parent) : QFrame(parent, Qt::WindowFlags()) {}

ZuiFramePixmap::~ZuiFramePixmap() = default;

void ZuiFramePixmap::SetKeepAspect(bool keep)
{
    m_keepAspect = keep;
    update();
}

void ZuiFramePixmap::SetOverlayPainter(OverlayPainter painter)
{
    m_overlay = std::move(painter);
    update();
}

void ZuiFramePixmap::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    update();
}

void ZuiFramePixmap::setImage(const QImage &image)
{
    m_pixmap = QPixmap::fromImage(image);
    update();
}

void ZuiFramePixmap::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit doubleClicked();
    QFrame::mouseDoubleClickEvent(event);
}

// With the aspect kept, a 200x100 pixmap in a 100x100 contents rectangle is fitted to 100x50 and
// starts (100 - 50) / 2 = 25 below its top.
QRect ZuiFramePixmap::TargetRect(const QSize &pixmap, const QRect &contents, bool keepAspect)
{
    if (!keepAspect)
        return contents;
    const QSize fitted = pixmap.scaled(contents.size(), Qt::KeepAspectRatio);
    return QRect(contents.left() + (contents.width() - fitted.width()) / 2,
                 contents.top() + (contents.height() - fitted.height()) / 2, fitted.width(), fitted.height());
}

void ZuiFramePixmap::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // With a null pixmap there is no target rectangle, so the overlay painter is not called
    // either.
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target = TargetRect(m_pixmap.size(), contentsRect(), m_keepAspect);
    painter.drawPixmap(target, m_pixmap);
    if (m_overlay)
        m_overlay(painter, target);
}
