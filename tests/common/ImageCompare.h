#pragma once
// How far two pictures of one size are apart, component by component (red,
// green, blue and alpha, in levels of 0 to 255): the mean and the largest
// absolute difference. Pictures of different sizes are as far apart as can be.
#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace VoxTest {

struct ImageDistance
{
    double mean = 255.0;
    int largest = 255;
};

inline ImageDistance imageDistance(const QImage &a, const QImage &b)
{
    ImageDistance d;
    if (a.size() != b.size() || a.isNull())
        return d;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0.0;
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row), *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i) {
            const int diff = std::abs(int(p[i]) - int(q[i]));
            sum += diff;
            largest = std::max(largest, diff);
        }
    }
    d.mean = sum / (double(x.width()) * x.height() * 4);
    d.largest = largest;
    return d;
}

inline double meanAbsoluteDifference(const QImage &a, const QImage &b) { return imageDistance(a, b).mean; }

} // namespace VoxTest
