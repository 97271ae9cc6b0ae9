#pragma once
// UILayer: the panel of the editor's "Layers" dock. It shows the open
// panorama's pictures under their blended layers (or, in optimisation-group
// mode, under their optimisation groups) with EXIF values and camera
// parameters in 17 columns, shares its tree selection with the editor's
// SelectionManager, turns check boxes and typed cell values into controller
// calls, and copies a picture's location to others through the clipboard
// ("orvek/camera"). GUI thread only; the definition is read under its lock.
#include <QFrame>
#include <QHash>
#include <QModelIndexList>
#include <QPointer>

class Pano;
class PanoDef;
class QAction;
class QItemSelection;
class QStandardItem;
class QStandardItemModel;
class QToolBar;
class SelectionManager;
class WTreeView;

class UILayer : public QFrame
{
    Q_OBJECT
public:
    enum Roles {
        ImageDefRole = Qt::UserRole + 1,
        PictureIndexRole = Qt::UserRole + 2,
        LayerIndexRole = Qt::UserRole + 3,
        LinkedPicturesRole = Qt::UserRole + 4,
        SortRole = Qt::UserRole + 10,
        GroupSizeRole = Qt::UserRole + 11,
        ScopeRole = Qt::UserRole + 12,
        GroupIndexRole = Qt::UserRole + 13,
    };
    static constexpr int ColumnCount = 17;
    // The clipboard format of a picture location and its exact size.
    static constexpr const char *LocationMime = "orvek/camera";
    static constexpr int LocationRecordBytes = 153;

    UILayer(SelectionManager *selection, QWidget *parent);

    void SetPano(Pano *pano);
    void SetOptimizationGroupsMode(bool on);
    bool OptimizationGroupsMode() const { return optimizationGroupsMode; }
    void UpdateTree();
    void CollectLayerIndexes(QStandardItem *item, QList<int> &indexes) const;
    // Writes a blended layer's name (nothing in optimisation-group mode); the
    // panorama counts as modified (no history step).
    void RenameLayer(int layer, const QString &name);
    // Appends an empty blended layer named uniquely after the default name.
    void AddNewLayer();
    // The unique name of a new layer among `names`: the base, else
    // "<base>_01", "<base>_02", ...
    static QString UniqueLayerName(const QString &base, const QStringList &names);

    // Picture and layer sets of the tree and of its selected rows.
    QList<int> TreePictureIndexes() const;
    QList<int> SelectedPictureIndexes() const;
    QList<int> SelectedLayerIndexes() const;
    bool CanMoveToNewPanorama() const;
    // The layer that "Add images" adds to: the current row's layer (layer 0
    // without one, and always in optimisation-group mode, whose rows are no
    // blended layers).
    int AddTargetLayer() const;
    // Adds the pictures of these files to the target layer.
    void AddPictureFiles(const QStringList &files);
    // At least two pictures stay when the selected ones go.
    bool RemovalLeavesTwo() const;
    QList<int> SelectedPictures() const;
    int DisplayGroupingCode() const { return m_groupingCode; }
    QAction *Action(const QString &text) const;

    // Drag and drop inside the tree: the selected rows at a global position.
    QModelIndexList SelectedRowsWithRole(int role) const;
    bool CanDropAt(const QPoint &globalPos);
    bool ShowDropIndicator(const QPoint &globalPos, bool pictureDrag);
    bool MoveSelectedRows(const QPoint &globalPos);
    bool MoveDraggedRows(const QPoint &globalPos) { return MoveSelectedRows(globalPos); }
    static bool IsGroupItem(const QStandardItem *item);
    // Writes the tree's order back: layer membership, or in optimisation-group
    // mode group indexes and ranks.
    void WriteBackTreeOrder();
    class QRubberBand *DropIndicator() const { return m_band; }

    // The viewpoint deviation of a 3 x 3 correction matrix (row-major): the
    // distance of M / M(2, 2) from the identity; false when M(2, 2) is 0.
    static bool ViewpointDeviation(const double m[9], double &deviation);

    // One layer row holding a row per picture, each its own stack (the
    // selection tests work on it without a panorama).
    void Rebuild(int pictureCount);

    bool optimizationGroupsMode = false;
    WTreeView *tree = nullptr;
    QStandardItemModel *model = nullptr;
    QHash<int, QStandardItem *> items;

signals:
    void CurrentPictureChanged();
    void PictureSelectionChanged();
    void PictureEditing(QList<int> pictures, double yaw, double pitch, double roll, double focal);
    void SetViewpointEstimationToManual();

public slots:
    void OnPanoUpdated();
    void OnPictureDelTriggered();
    void OnPictureAddTriggered();
    // The "Image properties" dialog over every picture of the tree; accepted
    // changes are validated by the controller.
    void OnPicturePropertyTriggered();
    void OnTVTViewImage();
    void OnTVTReloadImage();
    void OnCopyToNewPanoramaTriggered();
    void OnMoveToNewPanoramaTriggered();
    void OnLayerNewTriggered();
    void OnResetLayerTriggered();
    void OnGroupBySpeedTriggered();
    void OnGroupByApertureTriggered();
    void OnGroupByFocalTriggered();
    void OnGroupByBracketTriggered();
    void OnGroupByStackTriggered();
    void OnGroupByOptimizationGroupsTriggered();
    void OnRenamedGroupTriggered();
    void OnCopyPictureNameTriggered();
    void OnMoveToNewGroupTriggered();
    void OnMoveToNewOptimizationGroupTriggered();
    void OnTVTLayerCustomContextMenuRequested(const QPoint &pos);
    void OnSIMLayerItemChanged(QStandardItem *item);
    void OnTVTLayerItemSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void OnCopyPictureLocationTriggered();
    void OnPastePictureLocationTriggered();
    void OnSHSourceTriggered();
    void OnSHOptimTriggered();
    void OnSHBlendingTriggered() {}
    // Declared for the edit shortcuts; they do nothing.
    void OnCopy() {}
    void OnCut() {}
    void OnPaste() {}

private:
    void keepTreeRows();
    void fitNameColumn();

protected:
    // Return or Enter on the focused tree also goes to the panel's parents.
    bool eventFilter(QObject *watched, QEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void timerEvent(QTimerEvent *e) override;

private:
    void dragDecision(QDropEvent *e, bool move);
    void stopTimers();
    void createActions();
    void applyColumnStates();
    QList<QStandardItem *> collectItems(QStandardItem *item) const;
    void collectPictureIndexes(QStandardItem *item, QList<int> &set) const;
    void regroup(int layerMode, int code);
    // The new definition opened as a panorama of its own (deleted without a manager).
    void openNewPanorama(PanoDef *made);

    QPointer<Pano> m_pano;
    SelectionManager *m_selection;
    int m_groupingCode = 3;
    bool m_refreshing = false;
    bool m_firstFill = true;
    bool m_namesToFit = false; // the first fill's names column waits for the tree's width
    QList<QAction *> m_actions;
    QAction *m_actRemove = nullptr, *m_actSource = nullptr, *m_actLocation = nullptr, *m_actBlending = nullptr;
    class QMenu *m_menu = nullptr;
    class QRubberBand *m_band = nullptr;
    int m_scrollTimer = -1, m_expandTimer = -1, m_leaveTimer = -1;
    bool m_dragInside = false;
    QToolBar *m_tbPicture = nullptr, *m_tbLayer = nullptr, *m_tbFiller = nullptr, *m_tbInfo = nullptr;
};
