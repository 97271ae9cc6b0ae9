#pragma once
// The editor's measuring grid over the panorama view: major lines with
// labels and unlabelled minor lines between them, either straight lines in
// full-resolution output pixels or parallels and meridians in degrees traced
// through the panorama's projection. No panel and no input of its own.
#include "Vistamer2/editor/EditorToolLayer.h"
#include "Vistamer2/tools/WHGridSettings.h"

#include <QLine>
#include <QPolygonF>
#include <QRect>
#include <QVector>

class QPainter;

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
    TraceKey currentKey() const;
    void trace();
    void ComputePixelGrid();
    void ComputeDegreeGrid();
    void label(const QRect &box, int flags, const QString &text);

    TraceKey m_traceKey;
    bool m_traced = false;
    int m_traceCount = 0;
};

// The settings brought into the ranges of the preview settings page.
WHGridSettings clampedGridSettings(const WHGridSettings &s);
