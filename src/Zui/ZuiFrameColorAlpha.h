#pragma once
// Opacity bar: the colour fading to transparent over grey and white stripes.
#include "Zui/ZuiFrameColorBar.h"

class ZuiFrameColorAlpha : public ZuiFrameColorBar
{
    Q_OBJECT
public:
    explicit ZuiFrameColorAlpha(int orientation = 1, QWidget *parent = nullptr);
    ~ZuiFrameColorAlpha() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    int quantity(const QColor &c) const override { return c.alpha(); }
    QColor withQuantity(const QColor &c, int q) const override;
    QPixmap makeGradient(const QSize &size) const override;

private:
    QPixmap m_stripes;
    // The stripes tiled over the contents, kept while the size stays: only
    // the colour's fade is drawn again when the colour changes.
    mutable QPixmap m_background;
};
