#pragma once
// A push button showing a colour as a swatch icon; a click opens the colour
// editor as a popup below it, kept on the screen. Changes are live.
#include <QColor>
#include <QPushButton>

class ZuiFrameColor;

class ZuiPushButtonColor : public QPushButton
{
    Q_OBJECT
public:
    explicit ZuiPushButtonColor(QWidget *parent = nullptr, QColor colour = QColor());
    ~ZuiPushButtonColor() override;

    void SetValue(QColor c);
    ZuiFrameColor *frame() const { return m_frame; }

    // A swatch of the colour over grey and white stripes.
    static QPixmap Swatch(const QColor &c, const QSize &size);
    // Where a popup of `popup` size goes below a button at `below` (the
    // global point under its centre) on a screen of `screen` geometry.
    static QPoint PopupPlace(const QPoint &below, const QSize &popup, const QRect &screen);

signals:
    void ValueChanged(QColor c);
    void ValueAccepted(QColor c, bool bRGB, bool bAlpha);
    void closeFrame();

protected slots:
    void OnWCColorValueChanged(QColor c);
    void OnClicked(bool b);

private:
    ZuiFrameColor *m_frame = nullptr;
};
