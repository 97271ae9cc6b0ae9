#pragma once
// The link editor layer over the panorama view: a marker per visible picture
// and per link with the link's RMS and point count, filters on link RMS and
// point error, selection (click, Ctrl, Shift, rubber band, wheel, arrows),
// and the optimisation, cleaning, geometry-analysis, hard-link, deletion and
// viewpoint commands of its panel. The markers belong to the link editor
// window, which clears and registers them on every panorama refresh; the
// layer holds them through guarded pointers and skips any that are gone.
#include "Vistamer2/tools/EItem.h"
#include "Vistamer2/views/WLayer.h"

#include <QFont>
#include <QHash>
#include <QLineF>
#include <QList>
#include <QPair>
#include <QColor>
#include <QPen>
#include <QSet>
#include <QVector>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>

struct LinkAB;
class Pano;
class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPainter;
class QScrollArea;
class QSlider;
class QTabWidget;
class QToolButton;
class SelectionManager;
class UIOptimizationPresetSettings;
class UIOptimizationScopeSettings;
class UIOptimizationToolsSettings;
class WLabel;
class WPano5;

class WHLinkEditor : public WLayer
{
    Q_OBJECT
public:
    enum class Step { Previous, Next };
    enum BoxFlag { Faint = 1, Highlighted = 2 };

    WHLinkEditor(WPano5 *view, SelectionManager *selectionManager);
    ~WHLinkEditor() override;

    void SetPano(Pano *p);
    void ClearItems();
    void AddPictureItems(const QList<PEItem *> &list);
    void AddLinkItems(const QList<LEItem *> &list);
    void SetItemSelected(EItem *m, bool b);
    void SelectItem(EItem *m, bool select, bool withLinked, bool notify);
    void ClearSelection();
    void SetHoverItem(EItem *m);
    bool IsItemSelected(EItem *m) const;
    QByteArray SaveState() const;
    void RestoreState(const QByteArray &state);

    bool ProcessEvent(QObject *watched, QEvent *e) override;
    QWidget *GetToolWidget() override;
    void PostPaintEvent(WLPaintEvent *e) override;
    void ContextMenuEvent(QContextMenuEvent *e) override;
    void KeyPressEvent(QKeyEvent *e) override;
    void LeaveEvent(QEvent *e) override;
    void MouseMoveEvent(QMouseEvent *e) override;
    void MousePressEvent(QMouseEvent *e) override;
    void MouseReleaseEvent(QMouseEvent *e) override;
    void WheelEvent(QWheelEvent *e) override;

    QList<EItem *> ItemsAt(const QPointF &p) const;
    QList<EItem *> PictureItemsAt(const QPointF &p) const;
    EItem *HoverItemAt(const QPointF &p, EItem *current) const;
    EItem *CycleItemAt(const QPointF &p, EItem *current, Step step) const;
    EItem *SelectAt(const QPointF &p, Qt::KeyboardModifiers modifiers);
    void DrawLinkBox(QPainter *p, LEItem *L, int flags);
    // The link's point count under the point filter (cached per filter value).
    int LinkPointCount(LEItem *L) const;
    QList<int> SelectedPictures() const;
    QList<LinkAB> SelectedLinks() const;

    // The registered markers that still exist, in drawing order.
    QList<EItem *> Items() const;
    EItem *CurrentItem() const { return currentItem.data(); }
    EItem *HoverItem() const { return hoverItem.data(); }
    QList<EItem *> SelectionOrder() const;
    QMenu *ContextMenu() const { return contextMenu; }
    bool ContextMenuOpen() const { return contextMenuOpen; }
    QRectF BandRect() const { return bandRect; }

    // The segments of a link line in image coordinates (two across the seam).
    static QVector<QLineF> LinkSegments(const QPoint &endA, const QPoint &endB, int panoWidth);
    // The fill of a link box by its signed RMS.
    static QColor LinkBoxColour(double rms, int alpha);

    // What the last paint decided: the visible markers, the pictures at an
    // end of a visible link, the numbers drawn as linked or orphan, the lines.
    struct PaintRecord
    {
        QList<EItem *> visible;
        QSet<int> linkedPictures;
        QList<int> linkedNumbers, orphanNumbers;
        QVector<QLineF> normalLines, hoverLines, highlightLines;
    };
    PaintRecord lastPaint;

signals:
    void ItemSelectionChanged();
    void CurrentItemChanged(EItem *item);
    void SigFullOptim();
    void SigQuickOptim();
    void enableFullOptim(bool enable);

public slots:
    void OnEnableTriggered(bool enabled) override;
    void OnLocalOptimTriggered0();
    void OnLocalGATriggered();
    void OnLocalHardLinkTriggered();
    void OnDeleteTriggered();
    void OnOptimizeViewpointTriggered();
    void OnEnableViewpointAllTriggered();
    void OnDisableViewpointAllTriggered();
    void OnPreviewRenderStart();
    void OnPreviewRenderDone();
    void OnPanoUpdated();
    void OnClearLinks();
    void OnClearPoints();
    void OnQuickOptim();
    void OnFullOptim();
    void OnGeomAnalysis();
    void OnGeomAnalysisCancel();
    void OnHardLink();
    void OnSLFilterChanged(int v);
    void OnSBFilterChanged(double x);
    void OnSLFilterPtsChanged(int v);
    void OnSBFilterPtsChanged(double x);
    void OnAdvancedModeChanged(int state);
    void OnSetViewpointEstimationToManual();
    void OnEnableFullOptim(bool enable);
    void OnLinkActivated(const QString &link);
    void OnContextMenuAboutToShowTriggered();
    void OnContextMenuAboutToHideTriggered();

public:
    Pano *pano = nullptr;
    WPano5 *view;
    SelectionManager *selectionManager;

    QAction *localOptimizeAction = nullptr, *localGeometryAnalysisAction = nullptr, *clearLinksAction = nullptr,
            *clearPointsAction = nullptr, *fullOptimizeAction = nullptr, *quickOptimizeAction = nullptr,
            *geometryAnalysisAction = nullptr, *cancelGeometryAnalysisAction = nullptr, *viewpointAction = nullptr,
            *viewpointAllAction = nullptr, *noViewpointAllAction = nullptr;
    QPointer<QWidget> toolWidget; // the editor's dock may take it over
    UIOptimizationPresetSettings *presetSettings = nullptr;
    UIOptimizationScopeSettings *scopeSettings = nullptr;
    UIOptimizationToolsSettings *toolsSettings = nullptr;
    QSlider *linkFilterSlider = nullptr, *pointFilterSlider = nullptr;
    QDoubleSpinBox *linkFilterSpin = nullptr, *pointFilterSpin = nullptr;
    QToolButton *clearLinksButton = nullptr, *clearPointsButton = nullptr, *fullOptimizeButton = nullptr,
                *quickOptimizeButton = nullptr, *geometryAnalysisButton = nullptr,
                *cancelGeometryAnalysisButton = nullptr;
    QTabWidget *tabWidget = nullptr;
    QGroupBox *infoBox = nullptr, *filterBox = nullptr;
    WLabel *infoLabel = nullptr;
    QScrollArea *infoScrollArea = nullptr;
    QLabel *geometryAnalysisLabel = nullptr, *neededLabel = nullptr;
    QCheckBox *advancedModeBox = nullptr;
    QWidget *filtersPage = nullptr, *stepsPage = nullptr, *scopesPage = nullptr, *pointsPage = nullptr;
    QString filtersTabTitle, stepsTabTitle, scopesTabTitle, pointsTabTitle;

    QPixmap spotHighlightPixmap, spotSelectedPixmap, spotPixmap, spotFadedPixmap, viewpointPixmap;
    QFont markerFont, countFont;

private:
    void buildActions();
    void buildPanel();
    void connectPanel();
    void writeOptionsBack();
    void setViewpointManual();
    int pictureCount();
    float linkFilter() const;
    // Keeps a slider and its spin box in step (one direction each).
    void sliderToSpin(QSlider *slider, QDoubleSpinBox *spin, int v);
    void spinToSlider(QDoubleSpinBox *spin, QSlider *slider, double x);
    void drawPictureMarker(QPainter *p, PEItem *m, const QPixmap &spot, const QPen &textPen);
    using SpriteKey = QPair<qint64, qint64>;
    const QPixmap &sprite(QPainter *p, const SpriteKey &key, const QSize &size,
                          const std::function<void(QPainter &)> &draw);

    QList<QPointer<EItem>> items;
    QHash<int, QPointer<PEItem>> pictureItems;
    QList<QPointer<EItem>> selectionOrder;
    QPointer<EItem> currentItem;
    QPointer<EItem> hoverItem;
    double bandOrigin[2] = {-1, -1};
    QRectF bandRect;
    bool contextMenuOpen = false;
    bool filterSyncGuard = false;
    bool geometryAnalysisRunning = false;
    QMenu *contextMenu = nullptr;
    QHash<QPair<qint64, qint64>, QPixmap> m_sprites; // drawn markers by look
    qreal m_spriteRatio = 0;
};
