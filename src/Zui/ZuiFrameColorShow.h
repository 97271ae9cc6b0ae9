#pragma once
// The current colour A above the reference colour B over a chequer. A press
// on B makes A equal to it; A can be dragged away as Qt colour data, and a
// colour dropped here becomes A.
#include <QColor>
#include <QFrame>
#include <QPixmap>

class ZuiFrameColorShow : public QFrame
{
    Q_OBJECT
public:
    explicit ZuiFrameColorShow(QWidget *parent = nullptr);
    ~ZuiFrameColorShow() override;

    QColor valueA() const { return m_a; }
    QColor valueB() const { return m_b; }

signals:
    void ColorDropped(QColor c);
    void ValueAChanged(QColor c);
    void ValueBChanged(QColor c);
    void Pressed();

public slots:
    void SetValue(QColor c);
    void SetValueA(QColor c);
    void SetValueB(QColor c);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QColor m_a, m_b;
    bool m_pressed = false;
    int m_pressX = 0, m_pressY = 0;
    QPixmap m_chequer;
};
