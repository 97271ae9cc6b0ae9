/*
 * Supplies the HSV value as the quantity of a ZuiFrameColorBar, which handles input and marker,
 * and paints the strip from full value to black.
 */
#include "Zui/ZuiFrameColorLuminance.h"

#include <QImage>
#include <algorithm>

ZuiFrameColorLuminance::ZuiFrameColorLuminance(int orientation, QWidget *parent)
    : ZuiFrameColorBar(orientation, parent)
{
}

ZuiFrameColorLuminance::~ZuiFrameColorLuminance() = default;

QSize ZuiFrameColorLuminance::sizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(13, 32) + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QColor ZuiFrameColorLuminance::withQuantity(const QColor &c, int q) const
{
    // Hue and saturation stay stored in the HSV colour even at value 0, so raising the bar from
    // black brings the tint back.
    return QColor::fromHsv(c.hsvHue(), c.hsvSaturation(), q, c.alpha());
}

QPixmap ZuiFrameColorLuminance::makeGradient(const QSize &size) const
{
    QImage image(size, QImage::Format_RGB32);
    const int length = isHorizontal() ? size.width() : size.height();
    for (int k = 0; k < length; ++k) {
        // Same mapping as QuantityAt, so picture and marker agree; a length of 1 would divide by
        // zero.
        const int v = length > 1 ? std::clamp(255 - 255 * k / (length - 1), 0, 255) : 255;
        const QRgb rgb = QColor::fromHsv(m_color.hsvHue(), m_color.hsvSaturation(), v).rgb();
        if (isHorizontal())
            for (int y = 0; y < size.height(); ++y)
                image.setPixel(k, y, rgb);
        else
            std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(k)), size.width(), rgb);
    }
    return QPixmap::fromImage(image);
}
