/*
 * Supplies the opacity bar's sizes, colour change and picture to ZuiFrameColorBar, which handles
 * input and painting. The constructor prepares a small stripe tile; makeGradient spreads it over
 * the bar once per size and lays a fresh fade on a copy.
 */
#include "Zui/ZuiFrameColorAlpha.h"

#include <QLinearGradient>
#include <QPainter>

namespace {
QSize withMargins(const QWidget *w, const QSize &size)
{
    const QMargins m = w->contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}
} // namespace

ZuiFrameColorAlpha::ZuiFrameColorAlpha(int orientation, QWidget *parent) : ZuiFrameColorBar(orientation, parent)
{
    // Bands of 7 pixels across the bar.
    QImage stripes(isHorizontal() ? QSize(14, 14) : QSize(13, 14), QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x) {
            const int along = isHorizontal() ? x : y;
            stripes.setPixel(x, y, along < 7 ? qRgb(240, 240, 240) : qRgb(255, 255, 255));
        }
    m_stripes = QPixmap::fromImage(stripes);
}

ZuiFrameColorAlpha::~ZuiFrameColorAlpha() = default;

QSize ZuiFrameColorAlpha::sizeHint() const
{
    return withMargins(this, isHorizontal() ? QSize(100, 13) : QSize(13, 100));
}

QSize ZuiFrameColorAlpha::minimumSizeHint() const
{
    return withMargins(this, isHorizontal() ? QSize(32, 13) : QSize(13, 32));
}

QColor ZuiFrameColorAlpha::withQuantity(const QColor &c, int q) const
{
    QColor changed = c;
    changed.setAlpha(q);
    return changed;
}

QPixmap ZuiFrameColorAlpha::makeGradient(const QSize &size) const
{
    if (m_background.size() != size) {
        m_background = QPixmap(size);
        QPainter tiles(&m_background);
        tiles.drawTiledPixmap(m_background.rect(), m_stripes);
    }
    // Painting on a copy keeps the cached stripes clean; otherwise successive fades would pile up.
    QPixmap pixmap = m_background.copy();
    QPainter painter(&pixmap);
    const QColor base = QColor::fromHsv(m_color.hsvHue(), m_color.hsvSaturation(), m_color.value(), 255);
    // Both ends share one colour and differ in alpha alone, so the tint holds along the fade.
    QColor clear = base;
    clear.setAlpha(0);
    // Running from corner to corner serves both orientations; on a long, thin bar the slant is
    // slight. The opaque end lies at the start, where the marker stands for 255.
    QLinearGradient gradient(QPointF(0, 0), QPointF(size.width() - 1, size.height() - 1));
    gradient.setColorAt(0, base);
    gradient.setColorAt(1, clear);
    painter.setPen(Qt::NoPen);
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}
