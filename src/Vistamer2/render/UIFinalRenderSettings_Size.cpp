// The output size group: ranges from the full size and the format limit,
// the four coupled size controls, the size text and the slider background.
#include "Vistamer2/render/QSliderBackground.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "Zui/FileFormat.h"
#include "Zui/ZuiGroupBoxPictureFileFormat.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {
QString text(const char *t) { return QCoreApplication::translate("UIFinalRenderSettings", t); }

// The largest whole percent p whose side, full × p / 100 cut to a whole
// pixel, is still at most `largest`.
int largestPercentWithin(int full, int largest) { return int(((int64_t(largest) + 1) * 100 - 1) / full); }

// A share of a side in whole pixels, cut.
int share(int full, int numerator, int denominator) { return int(int64_t(full) * numerator / denominator); }
} // namespace

void UIFinalRenderSettings::UpdateSizeRanges()
{
    m_updating = true;
    const FileFormat *format = m_uiFileFormat->GetFileFormat();
    const int limitWidth = format ? format->maxWidth : INT_MAX;
    const int limitHeight = format ? format->maxHeight : INT_MAX;
    int fullWidth = 0, fullHeight = 0;
    if (m_pano)
        m_pano->GetMaxSize(fullWidth, fullHeight);
    int maxW = int(double(fullWidth) * 1.5);
    int maxH = int(double(fullHeight) * 1.5);
    m_fullWidth = fullWidth;
    m_fullHeight = fullHeight;
    m_maxWidth = maxW;
    m_maxHeight = maxH;
    if (maxW <= 0 || maxH <= 0) {
        // Full size not known yet: the ranges stay, the size controls stay
        // still until a later call completes.
        m_sliderPercent->setEnabled(false);
        m_updating = false;
        return;
    }
    const float ratio = float(maxW) / float(maxH);
    if (maxW > limitWidth || maxH > limitHeight) {
        if (ratio >= 1.0f) {
            maxW = limitWidth;
            maxH = int(float(limitWidth) / ratio);
        } else {
            maxW = int(float(limitWidth) * ratio);
            maxH = limitHeight;
        }
        m_maxWidth = maxW;
        m_maxHeight = maxH;
    }
    // The percent is a share of the full-resolution size: at most 150, less
    // where the format limit holds the size below that; at least the
    // smallest whole percent whose shorter side reaches 512 pixels (1 % at
    // least; 100 % for a panorama smaller than that). The size boxes go no
    // lower than the share of the full size that percent gives, so the two
    // agree.
    m_maxPercent = std::min({150, largestPercentWithin(fullWidth, maxW), largestPercentWithin(fullHeight, maxH)});
    const int fullShort = std::min(fullWidth, fullHeight);
    const int least = std::max(int((int64_t(512) * 100 + fullShort - 1) / fullShort), 1);
    m_minPercent = std::min({least, 100, m_maxPercent});
    m_minWidth = share(fullWidth, m_minPercent, 100);
    m_minHeight = share(fullHeight, m_minPercent, 100);
    m_spinWidth->setMaximum(maxW);
    m_spinWidth->setMinimum(m_minWidth);
    m_spinHeight->setMaximum(maxH);
    m_spinHeight->setMinimum(m_minHeight);
    m_spinPercent->setRange(m_minPercent, m_maxPercent);
    m_sliderPercent->setEnabled(m_maxPercent > m_minPercent);
    m_lbSizeMin->setText(QStringLiteral("%1%").arg(m_minPercent));
    m_lbSizeMax->setText(QStringLiteral("%1%").arg(m_maxPercent));
    m_gbOuptutSize->setTitle(text(QT_TRANSLATE_NOOP("UIFinalRenderSettings", "Output size")));
    m_updating = false;
}

void UIFinalRenderSettings::applySize(int w, int h, int percent, bool writePercent)
{
    m_spinWidth->setValue(w);
    m_spinHeight->setValue(h);
    if (writePercent)
        m_spinPercent->setValue(percent);
    StoreValues(m_panoDef);
    LoadValues(m_panoDef);
    m_updating = false;
}

// The size slots: nothing while the widget changes its own controls or while
// the full size is not known. Every percent is the share of the full size.
void UIFinalRenderSettings::OnWidthChanged(int value)
{
    if (m_updating || m_fullWidth <= 0 || m_fullHeight <= 0)
        return;
    m_updating = true;
    const bool sphere = m_panoDef.IsFullHorizontal() && m_panoDef.IsFullVertical();
    const int h = sphere ? value / 2 : share(m_fullHeight, value, m_fullWidth);
    applySize(value, h, share(100, value, m_fullWidth), true);
}

void UIFinalRenderSettings::OnHeightChanged(int value)
{
    if (m_updating || m_fullWidth <= 0 || m_fullHeight <= 0)
        return;
    m_updating = true;
    const bool sphere = m_panoDef.IsFullHorizontal() && m_panoDef.IsFullVertical();
    const int w = sphere ? value * 2 : share(m_fullWidth, value, m_fullHeight);
    applySize(w, value, share(100, value, m_fullHeight), true);
}

void UIFinalRenderSettings::applyPercent(int percent, bool writePercent)
{
    m_updating = true;
    const bool sphere = m_panoDef.IsFullHorizontal() && m_panoDef.IsFullVertical();
    const int h = share(m_fullHeight, percent, 100);
    const int w = sphere ? h * 2 : share(m_fullWidth, percent, 100);
    applySize(w, h, percent, writePercent);
}

void UIFinalRenderSettings::OnSliderPercentChanged(int value)
{
    if (m_updating || m_fullWidth <= 0 || m_fullHeight <= 0)
        return;
    applyPercent(m_minPercent + value * (m_maxPercent - m_minPercent) / 100, true);
}

void UIFinalRenderSettings::OnSpinPercentChanged(int value)
{
    if (m_updating || m_fullWidth <= 0 || m_fullHeight <= 0)
        return;
    applyPercent(value, false);
}

QString UIFinalRenderSettings::GetSizeText() const
{
    const int w = m_spinWidth->value();
    const int h = m_spinHeight->value();
    const int dpi = m_uiFileFormat->GetDpi();
    QString out = text(QT_TRANSLATE_NOOP("UIFinalRenderSettings", "Size(%1dpi):")).arg(dpi) + QLatin1Char(' ');
    if (dpi != 0) {
        const double wIn = double(w) / dpi, hIn = double(h) / dpi;
        out += QStringLiteral("%1%2 x %3%4")
                   .arg(wIn, 5, 'f', 2)
                   .arg(QStringLiteral("in"))
                   .arg(hIn, 5, 'f', 2)
                   .arg(QStringLiteral("in"));
        out += QStringLiteral(" | ");
        double wCm = double(w) * 2.54 / dpi, hCm = double(h) * 2.54 / dpi;
        QString wUnit = QStringLiteral("cm"), hUnit = QStringLiteral("cm");
        if (wCm > 100) {
            wCm /= 100;
            wUnit = QStringLiteral("m");
        }
        if (hCm > 100) {
            hCm /= 100;
            hUnit = QStringLiteral("m");
        }
        out += QStringLiteral("%1%2 x %3%4").arg(wCm, 5, 'f', 2).arg(wUnit).arg(hCm, 5, 'f', 2).arg(hUnit);
    } else {
        out += QStringLiteral("%1px x %2px").arg(w).arg(h);
    }
    // Whole megapixels, cut; below one the tenth rounded, so that a small
    // output never reads as none.
    const int64_t pixels = int64_t(w) * int64_t(h);
    const int64_t tenths = (pixels + 50000) / 100000;
    const QString mega = pixels >= 1000000 ? QString::number(pixels / 1000000)
                                           : QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
    out += QStringLiteral(" | ")
        + QStringLiteral("%1 %2")
              .arg(mega)
              .arg(text(QT_TRANSLATE_NOOP("UIFinalRenderSettings", "megapixels")));
    return out;
}

void UIFinalRenderSettings::paintSliderBackground(const PanoDef &def)
{
    QPixmap picture(m_sliderPercent->size());
    picture.fill(QColor(0, 0, 0, 0));
    const QVector<int> &histogram = def.resolutionHistogram;
    const int span = m_maxPercent - m_minPercent;
    int t = 0;
    for (int c : histogram)
        t = std::max(t, std::abs(c));
    // No curve for a histogram of another length, all zeros, or an empty
    // percent range.
    if (histogram.size() == 101 && t > 0 && span > 0) {
        const int W = picture.width(), H = picture.height(), half = H / 2;
        QPolygonF polygon;
        polygon << QPointF(0, half);
        for (int i = m_minPercent; i <= 100; ++i)
            polygon << QPointF(float(W * (i - m_minPercent)) / float(span),
                               double(H) * (0.5 - double(std::abs(histogram[i])) * 0.5 / t));
        polygon << QPointF(float((100 - m_minPercent) * W) / float(span), half) << QPointF(0, half);
        QPainter painter(&picture);
        painter.setPen(QPen(Qt::black));
        painter.setBrush(QBrush(Qt::black));
        painter.drawPolygon(polygon, Qt::OddEvenFill);
    }
    m_sliderPercent->setBackground(picture);
    m_sliderPercent->update();
}
