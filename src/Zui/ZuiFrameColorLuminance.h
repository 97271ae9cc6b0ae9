/*
 * Adapts the shared bar to a colour's value; input, signals and marker come from the base class.
 */
#pragma once
// Value (brightness) bar of the colour's hue and saturation.
#include "Zui/ZuiFrameColorBar.h"

class ZuiFrameColorLuminance : public ZuiFrameColorBar
{
    Q_OBJECT
public:
    explicit ZuiFrameColorLuminance(int orientation = 1, QWidget *parent = nullptr);
    ~ZuiFrameColorLuminance() override;

    QSize sizeHint() const override;
    // Keeps layouts from squeezing the strip below 13 x 32 pixels plus margins.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    int quantity(const QColor &c) const override { return c.value(); }
    QColor withQuantity(const QColor &c, int q) const override;
    QPixmap makeGradient(const QSize &size) const override;
};
