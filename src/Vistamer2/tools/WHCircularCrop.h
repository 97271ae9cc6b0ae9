#pragma once
// The image circle of a fisheye picture drawn over a picture view: the
// outside of the circle is tinted with the mask colour, the circle and a
// cross at its centre are drawn in yellow. The user moves the circle by
// dragging inside it, drags its border (with Control: changes its radius
// around a fixed centre) or draws a new one from outside it. The circle is
// kept as one of its diameters, A to B, in the view's image coordinates.
#include "Vistamer2/views/WLayer.h"

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QString>

class WHCircularCrop : public WLayer
{
    Q_OBJECT
public:
    enum State { Idle = 0, BorderDrag = 1, Move = 2, RadiusDrag = 3, Armed = 4 };

    explicit WHCircularCrop(WImage5 *view);
    ~WHCircularCrop() override;

    void PostPaintEvent(WLPaintEvent *e) override;
    void MouseMoveEvent(QMouseEvent *e) override;
    void MousePressEvent(QMouseEvent *e) override;
    void MouseReleaseEvent(QMouseEvent *e) override;

    // Keeps the centre; the diameter becomes horizontal with that half-length.
    void SetRadius(float radius);
    // Clamps the point into the picture and moves the circle there, keeping its radius.
    void SetCenter(const QPointF &center);
    void SetImageSize(double width, double height)
    {
        m_imageWidth = width;
        m_imageHeight = height;
    }
    QLineF GetDiameter() const { return QLineF(m_a, m_b); }
    QPointF Center() const { return (m_a + m_b) / 2.0; }
    float Radius() const { return Distance(m_a, m_b) / 2.0f; }
    static float Distance(const QPointF &a, const QPointF &b);

    // Sets the diameter unless its midpoint would leave the picture: a
    // diameter with one end inside gets its far end folded back so that the
    // centre lies on the border; one with both ends outside is ignored.
    void SetDiameter(const QPointF &a, const QPointF &b);
    static Qt::CursorShape DirectionCursor(const QPointF &v);

    int State() const { return m_state; }
    QString HintText() const { return m_hint; }
    QColor ColorMask() const { return m_colorMask; }

    // Picture size in view image pixels, written by the owner before it sets a circle.
    double m_imageWidth = -1;
    double m_imageHeight = -1;

signals:
    void ValueChanged();

public slots:
    void SetColorMask(const QColor &color);

private:
    enum Where { Outside, Border, Inside };
    QPointF eventPoint(const QMouseEvent *e) const;
    Where where(const QPointF &p) const;
    bool inImage(const QPointF &p) const;
    void setHoverCursor(const QPointF &p, bool withHint);
    void changed();

    int32_t m_state = Idle;
    QPointF m_a;
    QPointF m_b;
    float m_grabOffset = 0.0f;
    QString m_hint;
    QPointF m_reference;
    QColor m_colorMask = QColor(64, 64, 64, 128);
};
