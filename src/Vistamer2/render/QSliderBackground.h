#pragma once
// A slider that paints a picture behind its groove while enabled.
#include <QPixmap>
#include <QSlider>

class QSliderBackground : public QSlider
{
    Q_OBJECT
public:
    explicit QSliderBackground(QWidget *parent = nullptr);

    void setBackground(const QPixmap &background) { m_background = background; }
    const QPixmap &background() const { return m_background; }

signals:
    void sizeChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap m_background;
};
