// Measures of how a picture reads on the face it is shown on, taken on the
// rendered pixels: relative luminance and contrast ratio as WCAG 2 defines
// them, the contrast of a picture's outer edge against a face, and how much
// two pictures differ.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace VoxTest {

// WCAG 2 relative luminance of an sRGB colour (0 black to 1 white).
inline double relativeLuminance(QColor c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// WCAG 2 contrast ratio, 1 (none) to 21 (black on white).
inline double contrastRatio(QColor a, QColor b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast a picture's shape keeps against the face it lies on: the
// median contrast, against the face, of the picture's solid pixels (alpha of
// 90 % or more) next to its outside (a pixel below half cover, or the border,
// within one pixel). That band draws the picture's outline on the face; its
// soft antialiased fringe is left out. 1 for an empty picture.
inline double edgeContrast(const QImage &picture, QColor face)
{
    const QImage p = picture.convertToFormat(QImage::Format_ARGB32);
    const auto outside = [&p](int x, int y) {
        return x < 0 || y < 0 || x >= p.width() || y >= p.height() || qAlpha(p.pixel(x, y)) < 128;
    };
    std::vector<double> band;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const QRgb px = p.pixel(x, y);
            if (qAlpha(px) < 230)
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = outside(x + dx, y + dy);
            if (near)
                band.push_back(contrastRatio(QColor(qRed(px), qGreen(px), qBlue(px)), face));
        }
    if (band.empty())
        return 1.0;
    std::nth_element(band.begin(), band.begin() + band.size() / 2, band.end());
    return band[band.size() / 2];
}

// The picture laid over a plain face, as a button shows it.
inline QImage onFace(const QImage &picture, QColor face)
{
    QImage shown(picture.size(), QImage::Format_RGB32);
    shown.fill(face);
    QPainter(&shown).drawImage(0, 0, picture);
    return shown;
}

// How different two pictures of one size look on a face: the share of the
// pixels either picture draws (alpha of half or more) whose shown colours
// differ by 64 or more in some channel. 0 for equal pictures.
inline double pictureDifference(const QImage &a, const QImage &b, QColor face)
{
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32), pb = b.convertToFormat(QImage::Format_ARGB32);
    if (pa.size() != pb.size())
        return 1.0;
    const QImage sa = onFace(pa, face), sb = onFace(pb, face);
    int drawn = 0, differ = 0;
    for (int y = 0; y < pa.height(); ++y)
        for (int x = 0; x < pa.width(); ++x) {
            if (qAlpha(pa.pixel(x, y)) < 128 && qAlpha(pb.pixel(x, y)) < 128)
                continue;
            ++drawn;
            const QRgb u = sa.pixel(x, y), v = sb.pixel(x, y);
            differ += std::max({std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                                std::abs(qBlue(u) - qBlue(v))}) >= 64;
        }
    return drawn ? double(differ) / drawn : 0.0;
}

// The colour most pixels of an area show (a widget's face on a grab of it).
inline QColor commonColour(const QImage &image, QRect area = QRect())
{
    const QImage p = image.convertToFormat(QImage::Format_RGB32);
    const QRect r = area.isNull() ? p.rect() : area.intersected(p.rect());
    std::map<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[p.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (const auto &c : counts)
        if (c.second > most) {
            most = c.second;
            best = c.first;
        }
    return QColor(best);
}

} // namespace VoxTest
