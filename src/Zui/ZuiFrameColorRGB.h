#pragma once
// The 200 x 100 hue (falling left to right) and saturation (falling top to
// bottom) field with a cross at the colour.
#include <QColor>
#include <QFrame>
#include <QPixmap>

class ZuiFrameColorRGB : public QFrame
{
    Q_OBJECT
public:
    explicit ZuiFrameColorRGB(QWidget *parent = nullptr);
    ~ZuiFrameColorRGB() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QColor value() const { return m_color; }

    // Hue and saturation at field pixel (x, y), and the cross of a colour.
    static int HueAt(int x);
    static int SaturationAt(int y);
    static QPoint CrossAt(const QColor &c);

signals:
    void ValueChanged(QColor c);

public slots:
    void SetValue(QColor c);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_field;
    QColor m_color;
};
