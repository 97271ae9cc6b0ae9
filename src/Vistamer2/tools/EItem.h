#pragma once
// The markers of the link editor: one per visible picture and one per link
// (a picture pair joined by control points). The link and control-point
// editor window makes and owns them and rebuilds them on every panorama
// update; the link editor layer only reads them and sets `selected`.
#include <QObject>
#include <QPoint>
#include <QString>

#include <map>

class EItem : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QPoint pos; // centre, in the view's image coordinates
};

class PEItem : public EItem
{
    Q_OBJECT
public:
    using EItem::EItem;
    int picture = -1;
    QString name;
    int viewpoint = 0; // viewpoint optimisation is on for the picture's camera
};

class LEItem : public EItem
{
    Q_OBJECT
public:
    using EItem::EItem;
    int pictureA = -1;
    int pictureB = -1;
    int pointCount = 0;
    double rms = 0;
    double visualSimilarity = 0;
    // The line's ends at the two pictures' centres; a link across the 360°
    // seam has endB shifted left by the panorama width (negative x).
    QPoint endA, endB;
    bool selected = false;
    // For each distinct point error, the number of points at most that error.
    std::map<float, int> errorHistogram;
    float cachedPointFilter = -1;
    int cachedPointCount = 0;

    // The number of points whose error is at most `filter`.
    int PointsWithin(float filter) const
    {
        auto it = errorHistogram.upper_bound(filter);
        if (it == errorHistogram.begin())
            return 0;
        if (it == errorHistogram.end())
            return pointCount;
        return std::prev(it)->second;
    }
};
