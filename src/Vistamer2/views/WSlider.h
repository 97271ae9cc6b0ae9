#pragma once
// A horizontal track carrying any number of independent handles, each a
// Slider with its own range and value. The track runs from x = 8 to
// width - 9; only the handles' pictures are drawn, and nothing at all while
// the widget is disabled. On overlapping pictures the handle added first wins.
// Values are clamped to the handle's range (the minimum wins when the bounds
// cross); a NaN value is ignored.
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QWidget>

class Slider : public QObject
{
    Q_OBJECT
public:
    Slider();
    ~Slider() override;

    void SetMinimum(float m);
    void SetMaximum(float m);
    double Value() const { return m_value; }

    QPixmap m_pixmap;
    double m_value = 0;
    float m_minimum = 0.f;
    float m_maximum = 100.f;

signals:
    void ValueChanged(double value);

public slots:
    void SetValue(double val);
};

class WSlider : public QWidget
{
    Q_OBJECT
public:
    explicit WSlider(QWidget *parent = nullptr);
    ~WSlider() override;

    void AddSlider(Slider *s);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where handle `s` is drawn, and its hit rectangle in track coordinates.
    QPoint DrawPosition(const Slider *s) const;
    QRect HitRect(const Slider *s) const;

    QList<Slider *> m_sliders;
    int m_activeSlider = -1;
    QRect m_track;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
};
