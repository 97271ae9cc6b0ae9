#pragma once
// EditorPanoView: the editor's central view until the window runs on the
// OpenGL panorama view: the preview boxes, picker actions, tool row, grid
// flag and opacity colour that the editor window drives.
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class Pano;
class QAction;
class SelectionManager;

class EditorPanoView : public QWidget
{
    Q_OBJECT
public:
    EditorPanoView(SelectionManager *selection, QWidget *parent);
    void SetPano(Pano *pano) { m_pano = pano; }

    struct PreviewBox
    {
        QPixmap pixmap;
        QRectF rect;
        QPointF point;
        QList<QRectF> boxes;
    };
    void ClearPreviewBoxes() { m_boxes.clear(); }
    void AddPreviewBox(const QPixmap &pixmap, const QRectF &rect, const QPointF &point, const QList<QRectF> &boxes)
    {
        m_boxes.append({pixmap, rect, point, boxes});
    }
    const QList<PreviewBox> &PreviewBoxes() const { return m_boxes; }
    void enablePreviewBoxesDrawing() { m_drawBoxes = true; }
    void disablePreviewBoxesDrawing() { m_drawBoxes = false; }
    bool previewBoxesDrawing() const { return m_drawBoxes; }
    void StopPointPickers();

    QAction *GetBlackPointAction() const { return m_blackPoint; }
    QAction *GetWhitePointAction() const { return m_whitePoint; }
    QAction *GetFitProjectionAction() const { return m_fitProjection; }
    QAction *GetFitPanoAction() const { return m_fitPano; }
    QAction *GetZoom100Action() const { return m_zoom100; }
    // The tool row: actions at its start, or in the group at its end.
    void AddToolAction(QAction *action, bool atEnd);
    QList<QAction *> ToolRowStart() const { return m_rowStart; }
    QList<QAction *> ToolRowEnd() const { return m_rowEnd; }

    void SetGrid(bool on) { m_grid = on; }
    bool Grid() const { return m_grid; }
    void SetAlphaColor(const QColor &c) { m_alpha = c; }
    QColor GetAlphaColor() const { return m_alpha; }

signals:
    void StatusMessage(const QString &text, int timeout);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    SelectionManager *m_selection;
    Pano *m_pano = nullptr;
    QList<PreviewBox> m_boxes;
    bool m_drawBoxes = true;
    bool m_grid = false;
    QColor m_alpha{0, 0, 0, 128};
    QAction *m_blackPoint, *m_whitePoint, *m_fitProjection, *m_fitPano, *m_zoom100;
    QList<QAction *> m_rowStart, m_rowEnd;
};
