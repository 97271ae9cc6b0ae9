#pragma once
// The editor's measuring grid over the panorama view: major lines with
// labels and unlabelled minor lines between them, either straight lines in
// full-resolution output pixels or parallels and meridians in degrees traced
// through the panorama's projection. No panel and no input of its own.
#include "Vistamer2/tools/EditorToolLayer.h"
#include "Vistamer2/settings/WHGridSettings.h"

#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPolygonF>
#include <QRect>
#include <QTransform>
#include <QVector>

class WHGrid : public EditorToolLayer, public WHGridSettings
{
    Q_OBJECT
public:
    explicit WHGrid(QWidget *view);
    ~WHGrid() override;

    bool ProcessEvent(QObject *watched, QEvent *e) override;
    void PostPaintEvent(WLPaintEvent *e) override;

    // Copies the settings (brought into the settings page's ranges) and repaints.
    void SetGridSettings(const WHGridSettings &settings);
    QByteArray SaveState() const;
    // Only a complete block of this layer's version changes anything.
    bool RestoreState(const QByteArray &state);

    // The lines of the last paint, for inspection. They are kept between
    // paints and traced again only when the view's mapping, the panorama's
    // projection or size, or the grid's spacing changes.
    struct Label
    {
        QRect box;
        int flags;
        QString text;
    };
    QVector<QLine> m_majorLines, m_minorLines;
    QVector<QPolygonF> m_majorCurves, m_minorCurves;
    QVector<Label> m_labels;
    // How many times the lines were traced, for inspection.
    int TraceCount() const { return m_traceCount; }
    // The drawn lines kept as a picture of the view's device size, blitted
    // while nothing they depend on changes; for inspection.
    const QImage &LinesPicture() const { return m_picture; }
    int PictureCount() const { return m_pictureCount; }

    static constexpr quint32 kVersion = 0x56312E32;

private:
    // Everything the traced lines depend on.
    struct TraceKey
    {
        int unit = -1, pixelGrid = 0, subGrid = 0;
        float degreeGrid = 0;
        // The host view's mapping from panorama pixels to widget pixels.
        bool hasView = false;
        QVector<double> mapping;
        // The panorama's plane.
        const Pano *pano = nullptr;
        int projection = 0, projectionType = 0;
        QVector<double> parameters;
        double limits[4] = {0, 0, 0, 0}, crop[4] = {0, 0, 0, 0};
        int panoWidth = 0, panoHeight = 0, maxWidth = 0, maxHeight = 0;
        bool operator==(const TraceKey &o) const;
    };
    // Everything the drawn lines' pixels depend on besides the lines.
    struct PictureKey
    {
        int trace = -1;
        QColor major, minor;
        int style = 0, subStyle = 0;
        QSize pixels;
        qreal ratio = 0;
        QTransform world;
        QPainter::RenderHints hints;
        bool operator==(const PictureKey &o) const;
    };
    TraceKey currentKey() const;
    void trace();
    void drawLabels(QPainter *painter) const;
    void drawLines(QPainter *painter) const;
    // Blits the kept picture of the lines, drawing it first if needed;
    // false where a picture cannot stand for the direct drawing.
    bool blitLines(QPainter *painter, const QRect &rect);
    void releasePicture();
    void ComputePixelGrid();
    void ComputeDegreeGrid();
    void label(const QRect &box, int flags, const QString &text);

    TraceKey m_traceKey;
    bool m_traced = false;
    int m_traceCount = 0;
    QImage m_picture;
    PictureKey m_pictureKey, m_lastPaintKey;
    int m_pictureCount = 0;
};

// The settings brought into the ranges of the preview settings page.
WHGridSettings clampedGridSettings(const WHGridSettings &s);
