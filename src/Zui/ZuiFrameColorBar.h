#pragma once
// Shared part of the opacity and value bars: a horizontal or vertical strip
// mapping one colour quantity (0..255) along its contents, 255 at the start,
// with a triangular marker; mouse presses, drags and wheel notches set it.
#include <QColor>
#include <QFrame>
#include <QPixmap>

class ZuiFrameColorBar : public QFrame
{
    Q_OBJECT
public:
    ~ZuiFrameColorBar() override;

    QColor value() const { return m_color; }
    bool isHorizontal() const { return m_orientation != 0; }

    // The quantity at axis position p of a bar running from start to end
    // (a bar one pixel long maps everything to its start, 255).
    static int QuantityAt(int p, int start, int end);
    // The marker's axis position for quantity q.
    static int MarkerAt(int q, int start, int end);

signals:
    void ValueChanged(QColor c);

public slots:
    void SetValue(QColor c);

protected:
    ZuiFrameColorBar(int orientation, QWidget *parent);

    // The quantity the bar shows and the colour with another one.
    virtual int quantity(const QColor &c) const = 0;
    virtual QColor withQuantity(const QColor &c, int q) const = 0;
    virtual QPixmap makeGradient(const QSize &size) const = 0;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    // Room for the marker beside the axis; the frame is drawn inside it.
    void applyMargins();

    int axisStart() const;
    int axisEnd() const;

    QColor m_color;
    QPixmap m_gradient;
    int m_orientation;
};
