/*
 * Maps a positive factor to a slider position through its logarithm and paints a histogram behind
 * the handle. A user's move starts a timer, and when it runs out onEditionFinished() converts the
 * position back and emits the float signal. SetHistogram() and resizing redraw a cached pixmap,
 * which paintEvent() only copies. The float setValue() and valueChanged() hide the int versions of
 * the base class, so these are reached through QSlider::.
 */
#include "Zui/ZuiSliderExpoScaler.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>

ZuiSliderExpoScaler::ZuiSliderExpoScaler(QWidget *parent)
    : QSlider(parent), m_minimum(std::numeric_limits<float>::max())
{
    setRange(-90, 90);
    connect(this, &QSlider::valueChanged, this, &ZuiSliderExpoScaler::onValueChanged);
    m_editTimer.setSingleShot(true);
    m_editTimer.setInterval(200);
    connect(&m_editTimer, &QTimer::timeout, this, &ZuiSliderExpoScaler::onEditionFinished);
    rebuildBackdrop();
}

ZuiSliderExpoScaler::~ZuiSliderExpoScaler() = default;

int ZuiSliderExpoScaler::PositionOf(float v)
{
    // The logarithm of 0 or less is not a number an int can take.
    if (!(v > 0.0f))
        return -90;
    const float p = std::log(v) * 30.0f;
    // For 2.0, 0.693 * 30 = 20.8 becomes 20, which reads back as e^(20/30), about 1.95: a value
    // set is not returned exactly.
    return int(std::clamp(p, -90.0f, 90.0f)); // truncated toward zero
}

int ZuiSliderExpoScaler::BinOf(float v)
{
    if (!(v > 0.0f))
        return 0;
    // The 0.5 rounds to the nearest bin: 1.0 gives 90.5 and so bin 90. e^3 would give 180 and is
    // held at 179.
    const float k = (std::log(v) + 3.0f) * 30.0f + 0.5f;
    return int(std::clamp(k, 0.0f, float(kBins - 1)));
}

double ZuiSliderExpoScaler::BracketX(float v, int width)
{
    if (!(v > 0.0f))
        return 0.0;
    // Not clamped: 1.0 is at half the width, but a value above e^3 lands beyond the right edge.
    return width * (std::log(double(v)) + 3.0) / 6.0;
}

void ZuiSliderExpoScaler::setValue(float v)
{
    // With signals blocked the edit timer does not start, so a value set from code is not reported
    // as an edit.
    const bool was = blockSignals(true);
    QSlider::setValue(PositionOf(v));
    blockSignals(was);
}

// Starting a running timer restarts it, so a drag yields one report, after its last move.
void ZuiSliderExpoScaler::onValueChanged(int) { m_editTimer.start(); }

void ZuiSliderExpoScaler::onEditionFinished()
{
    const float exponent = float(value()) / 30.0f;
    emit valueChanged(std::exp(exponent));
}

void ZuiSliderExpoScaler::SetHistogram(const QList<float> &values)
{
    m_bins.fill(0);
    m_largest = 0;
    m_minimum = std::numeric_limits<float>::max();
    m_maximum = 0;
    for (float v : values) {
        // NaN fails both comparisons and leaves the extremes alone, though it is counted in bin 0.
        m_minimum = std::min(m_minimum, v);
        m_maximum = std::max(m_maximum, v);
        const int k = BinOf(v);
        ++m_bins[size_t(k)];
        m_largest = std::max(m_largest, m_bins[size_t(k)]);
    }
    rebuildBackdrop();
}

void ZuiSliderExpoScaler::rebuildBackdrop()
{
    const int w = std::max(1, width()), h = std::max(1, height());
    QPixmap pixmap(w, h);
    pixmap.fill(QColor(0, 0, 0, 0));
    // Without values the pixmap stays transparent, which also avoids a division by zero below.
    if (m_largest > 0) {
        QPainter painter(&pixmap);
        painter.setPen(QColor(255, 0, 0, 123));
        painter.setBrush(Qt::NoBrush);
        const double x0 = BracketX(m_minimum, w), x1 = BracketX(m_maximum, w);
        const QPointF minBracket[] = {{x0 + 4, 0}, {x0, 0}, {x0, h - 1.0}, {x0 + 4, h - 1.0}};
        const QPointF maxBracket[] = {{x1 - 4, 0}, {x1, 0}, {x1, h - 1.0}, {x1 - 4, h - 1.0}};
        painter.drawPolyline(minBracket, 4);
        painter.drawPolyline(maxBracket, 4);

        const int base = h / 2 - 4;
        const double step = double(w) / kBins;
        QPolygonF polygon;
        polygon.reserve(2 * kBins + 1);
        polygon << QPointF(0, base);
        for (int k = 0; k < kBins; ++k) {
            // The fullest bin reaches y = 0 and an empty one stays at base. With a height of 40,
            // base is 16 and a half-full bin is drawn at 8.
            const double y = (1.0 - double(m_bins[size_t(k)]) / m_largest) * base;
            polygon << QPointF((k - 0.5) * step, y) << QPointF((k + 0.5) * step, y);
        }
        painter.setPen(QColor(0, 0, 0));
        painter.setBrush(QColor(0, 0, 0, 123));
        painter.drawPolygon(polygon, Qt::OddEvenFill);

        painter.setPen(QColor(255, 255, 255));
        for (int i = -3; i <= 3; ++i) {
            // Equals (i + 3) * (w - 1) / 6, so the seven ticks run from column 0 to w - 1; a width
            // of 181 puts them 30 apart.
            const double x = (3.0 * w + i * (w - 1.0) - 3.0) / 6.0;
            painter.drawLine(QPointF(x, h / 2 + 4), QPointF(x, h));
        }
    }
    m_backdrop = pixmap;
    update();
}

void ZuiSliderExpoScaler::paintEvent(QPaintEvent *event)
{
    // The block ends this painter before the base class opens its own on the same widget.
    if (isEnabled()) {
        QPainter painter(this);
        painter.drawPixmap(rect(), m_backdrop);
    }
    QSlider::paintEvent(event);
}

void ZuiSliderExpoScaler::resizeEvent(QResizeEvent *event)
{
    rebuildBackdrop();
    QSlider::resizeEvent(event);
}
