#pragma once
// Slider for a positive scale factor from e^-3 to e^3: positions -90..90 stand
// for e^(p/30), 1.0 in the middle. Behind the groove it paints a histogram of
// reference values on the same logarithmic axis, with brackets at their
// extremes and a tick per unit of the logarithm. A new value is reported once
// the handle has rested for 200 ms.
#include <QPixmap>
#include <QSlider>
#include <QTimer>
#include <array>

class ZuiSliderExpoScaler : public QSlider
{
    Q_OBJECT
public:
    static constexpr int kBins = 180;

    explicit ZuiSliderExpoScaler(QWidget *parent = nullptr);
    ~ZuiSliderExpoScaler() override;

    void SetHistogram(const QList<float> &values);

    // The handle position of a value (values of 0 or below, and NaN, go to -90).
    static int PositionOf(float v);
    // The bin of a reference value (values of 0 or below, and NaN, go to bin 0).
    static int BinOf(float v);
    // Where the bracket of a reference value stands across a width W.
    static double BracketX(float v, int width);

    const std::array<int, kBins> &bins() const { return m_bins; }
    int largestCount() const { return m_largest; }
    const QPixmap &backdrop() const { return m_backdrop; }

signals:
    void valueChanged(float value);

public slots:
    void setValue(float v);

protected slots:
    void onValueChanged(int);
    void onEditionFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildBackdrop();

    QPixmap m_backdrop;
    float m_minimum;
    float m_maximum = 0;
    int m_largest = 0;
    std::array<int, kBins> m_bins{};
    QTimer m_editTimer;
};
