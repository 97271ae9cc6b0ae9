#pragma once
// The "CP editor" window of one panorama editor: the panorama's pictures,
// its links (picture pairs sharing control points) and the points of the
// links of interest in three tables beside the control-point editor panel,
// kept in step with the editor's picture selection and the link editor
// layer on the panorama view, with link and point removal, save, and
// stepping through the links.
#include "Vistamer2/tools/WHLinkEditor.h"
#include "Vistamer2/views/WDialog.h"
#include "VistamerKernel/controller/Pano.h"

#include <QHash>
#include <QList>
#include <QPointer>

class EItem;
class LEItem;
class PEItem;
class Pano;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QTreeWidgetItem;
class SelectionManager;
class UICtrlPointEditor;
class WPano5;
class WTree;

class UILinkEditor2 : public WDialog
{
    Q_OBJECT
public:
    UILinkEditor2(SelectionManager *selection, QWidget *parent);
    ~UILinkEditor2() override;

    void CreateLinkEditorLayer(WPano5 *view);
    void SetPano(Pano *pano);
    void ConnectPano();
    void DisconnectPano();
    void SetCurrentLink(int a, int b);
    // "%1%" of 100 x (1 - score), rounded.
    static QString SimilarityText(double score);
    // The text colour of an RMS in the tables on rows of `background`: blue
    // for a negative RMS (a hard link, or points before the optimisation),
    // green below 5, brown below 10, red beyond; dark shades on a light
    // background and light ones on a dark background, each readable there.
    static QColor RmsColour(double rms, const QColor &background);

    bool eventFilter(QObject *watched, QEvent *e) override;

    // Least size of each picture view, and rows each list shows at least.
    static constexpr QSize LeastViewSize{200, 150};
    static constexpr int LeastListRows = 3;

    Pano *m_pano = nullptr;
    QHash<int, PEItem *> m_pictureItems;
    QList<LEItem *> m_linkItems;
    QFrame *m_frLeft = nullptr;
    QSplitter *m_spImageLink = nullptr, *m_spMain = nullptr;
    WTree *m_twPicture = nullptr, *m_twLink = nullptr, *m_twCtrlPoint = nullptr;
    QStackedWidget *m_swLists = nullptr;
    QTabBar *m_tabLists = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_lbCurrentLink = nullptr;
    QAction *m_actDelCtrlPoint = nullptr, *m_actDelLink = nullptr, *m_actSave = nullptr, *m_actSaveAs = nullptr,
            *m_actNextLink = nullptr, *m_actPrevLink = nullptr;
    WHLinkEditor *m_whLinkEditor = nullptr; // lives on the view; null once it is gone
    WPano5 *m_view = nullptr;
    QWidget *m_wTrees = nullptr, *m_wLists = nullptr;
    UICtrlPointEditor *m_ctrlPointEditor = nullptr;
    QMenu *m_contextMenu = nullptr;
    SelectionManager *m_selection = nullptr;
    bool m_ctrlPointColumnsFitted = false; // the points table's first columns sized to their first points

signals:
    void ItemSelectionChanged();
    void ItemActivated(LinkAB link);
    void SigFullOptim();
    void SigQuickOptim();

protected:
    void keyPressEvent(QKeyEvent *) override {}
    void closeEvent(QCloseEvent *e) override;

protected slots:
    void UpdateTWPicture();
    void OnPanoUpdated();
    void OnPanoCtrlPointUpdated();
    void OnAddLink();
    void OnDelLink();
    void OnDelCtrlPoint();
    void OnTWPictureCurrentItemChanged(QTreeWidgetItem *, QTreeWidgetItem *) {}
    void OnTWPictureSelectionChanged();
    void OnTWPictureItemChanged(QTreeWidgetItem *, int) {}
    void OnTWCtrPointSelectionChanged();
    void OnTWLinkCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void OnTWLinkSelectionChanged();
    void OnTWLinkItemActivated(QTreeWidgetItem *item, int column);
    void OnWHLinkEditorSelectionChanged();
    void OnWHLinkEditorCurrentItemChanged(EItem *item);
    void OnWHCtrlPointSelectionChanged();
    void OnActDisableViewsTriggered(bool b);
    void OnPanoPreviewRenderStart();
    void OnPanoPreviewRenderDone();
    void OnActShowHideTriggered(bool b);
    void OnSave();
    void OnSaveAs();
    void OnPrevLink();
    void OnNextLink();
    void OnEnableFullOptim(bool enable);

public:
    void UpdateItems(bool withPictures);
    void UpdateTWLink();
    void UpdateTWCtrlPoint();

private:
    // The project name asked with the main window's dialog (empty: none).
    QString askProjectPath();
    void reportSave(Pano::SaveOutcome outcome);
    void createActions();
    void createWidgets();
    void keepRoomForContents();
    void restoreWindowState();
    void saveWindowState();
    void handItemsToLayer();
    void stepLink(int step);
    QList<int> selectedPictures() const;
    void AddCtrlPointRows(int first, int second, QList<QTreeWidgetItem *> &rows, LEItem *link);
    void colourRms(WTree *table);
};
