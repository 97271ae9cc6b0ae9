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

    // The lines of the last paint, for inspection.
    struct Label
    {
        QRect box;
        int flags;
        QString text;
    };
    QVector<QLine> m_majorLines, m_minorLines;
    QVector<QPolygonF> m_majorCurves, m_minorCurves;
    QVector<Label> m_labels;

    static constexpr quint32 kVersion = 0x56312E32;

private:
    void ComputePixelGrid(QPainter *painter);
    void ComputeDegreeGrid(QPainter *painter);
    void label(QPainter *painter, const QRect &box, int flags, const QString &text);
};

// The settings brought into the ranges of the preview settings page.
WHGridSettings clampedGridSettings(const WHGridSettings &s);
