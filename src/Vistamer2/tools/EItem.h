#pragma once
// The items of the link editor: one per visible picture and one per link (a
// picture pair joined by control points). The link editor window makes and
// owns them and rebuilds them on every panorama update; the link editor
// layer draws them and sets only the link selection. The layer's shorter
// field names are aliases of the window's.
#include <QObject>
#include <QPoint>
#include <QString>

#include <map>
#include <vector>

class EItem : public QObject
{
    Q_OBJECT
public:
    EItem() = default;
    explicit EItem(const QPoint &position) : m_pos(position) {}
    ~EItem() override = default;

    QPoint m_pos; // in the panorama's image coordinates
    QPoint &pos = m_pos;
};

class PEItem : public EItem
{
    Q_OBJECT
public:
    PEItem() = default;
    PEItem(const QPoint &position, int index, const QString &path, int hasHomography)
        : EItem(position), m_index(index), m_path(path), m_hasHomography(hasHomography)
    {
    }

    int m_index = -1;
    QString m_path;
    int m_hasHomography = 0; // drawn with the viewpoint badge
    int &picture = m_index;
    QString &name = m_path;
    int &viewpoint = m_hasHomography;
};

class LEItem : public EItem
{
    Q_OBJECT
public:
    LEItem() = default;
    // Builds the error histogram from the pair's per-point RMS values.
    LEItem(const QPoint &midpoint, const QPoint &a, const QPoint &b, int imageA, int imageB, int nbPoints,
           double pairRms, double similarity, const std::vector<double> &pointRms)
        : EItem(midpoint), m_imageA(imageA), m_imageB(imageB), m_nbPoints(nbPoints), m_rms(pairRms),
          m_similarity(similarity), m_posA(a), m_posB(b)
    {
        for (int i = 0; i < nbPoints && i < int(pointRms.size()); ++i)
            ++m_rmsHistogram[float(pointRms[size_t(i)])];
        int sum = 0;
        for (auto &entry : m_rmsHistogram)
            entry.second = sum += entry.second;
    }

    // The number of points whose error is at most `filter`.
    int PointsWithin(float filter) const
    {
        auto it = m_rmsHistogram.upper_bound(filter);
        if (it == m_rmsHistogram.begin())
            return 0;
        if (it == m_rmsHistogram.end())
            return m_nbPoints;
        return std::prev(it)->second;
    }

    int m_imageA = -1, m_imageB = -1;
    int m_nbPoints = 0;
    double m_rms = 0; // negative for a hard link
    double m_similarity = 0;
    // The line's ends; across the 360° seam m_posB lies shifted left by the
    // panorama width (negative x).
    QPoint m_posA, m_posB;
    bool m_selected = false;
    std::map<float, int> m_rmsHistogram; // error -> points with at most that error
    float m_filterRms = -1;
    int m_filterCount = 0;

    int &pictureA = m_imageA;
    int &pictureB = m_imageB;
    int &pointCount = m_nbPoints;
    double &rms = m_rms;
    double &visualSimilarity = m_similarity;
    QPoint &endA = m_posA;
    QPoint &endB = m_posB;
    bool &selected = m_selected;
    std::map<float, int> &errorHistogram = m_rmsHistogram;
    float &cachedPointFilter = m_filterRms;
    int &cachedPointCount = m_filterCount;
};

