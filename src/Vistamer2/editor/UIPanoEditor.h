#pragma once
// UIPanoEditor: the window in which one open panorama is edited. It owns the
// panorama view with the tool layers drawn over it, the picture selection
// shared by all of them, the "Layers", "Current tool" and "History" docks,
// the tool panels, toolbars and menus, and a status bar with the crop
// coordinates and a progress bar. Thirteen tools exclude one another; before
// one is switched off its pending edits are applied or cancelled as the
// user's standing choice (or the "Changes not applied" question) says.
//
// GUI thread only. The controller's signals arrive queued; the definition
// is read only under the panorama's lock.
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QSet>

class EditorToolLayer;
class Pano;
class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolBar;
class SelectionManager;
class UIHistory;
class UILayer;
class UILevel;
class UILinkEditor2;
class UIProjectionSettings;
class UIQuickPreviewSettings;
class UIRender_2;
class WHAdvisor;
class WLayer;
class WHColor2;
class WHGrid;
class WHLinkEditor;
class WHMaskEdit;
class WHMovePicture;
class WHPointOfView;
class WHQuickPreview;
class WHRectangularCrop;
class WHVerticalLine;
class WHYawPitchRoll;
class WPano5;
class WProgressBar;

class UIPanoEditor : public QMainWindow
{
    Q_OBJECT
public:
    explicit UIPanoEditor(Pano *pano, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~UIPanoEditor() override;

    void UpdateWindowTitle();
    // The status bar's coordinates text for a W x H output and a normalised crop.
    static QString CoordinatesText(double width, double height, double xMin, double xMax, double yMin, double yMax);

    int ToolsValidation() const { return m_toolsValidation; }
    int CloseLockCount() const { return m_closeLockCount; }
    // The status bar's progress bar (a panorama card hands it its running state).
    WProgressBar *progressBar() const { return m_progressBar; }

public slots:
    void OnOpenSettings();
    void OnFitPano(bool b);
    void OnTransform(float yaw, float pitch, float roll);
    void OnPanoUpdated();
    void OnSave();
    void OnSaveAs();
    void OnSaveOldAs();
    void OnExtSaveAs();
    void OnSaveAsTemplate();
    void OnPTSaveAs();
    void OnSaveAsPapywizard();
    void OnMergePanoramas();
    void OnLeveling();
    void RotationLeft();
    void RotationRight();
    void Rotation180();
    void OnControlPointCommand(QString cmd);
    void SetCloseButtonEnabled(bool enable);
    void SetToolbarsStyle(int style, int size);
    void OnHelp();
    void OnPreviewRenderStart();
    void OnPreviewRenderDone();
    void OnPreviewSettingsChanged();
    void OnWHAdvisorTriggered(bool b);
    void OnWHColorTriggered(bool b);
    void OnWHCropTriggered(bool b);
    void OnWHMovePictureTriggered(bool b);
    void OnWHMove2PictureTriggered(bool b);
    void OnWHMaskEditTriggered(bool b);
    void OnWHPointOfViewTriggered(bool b);
    void OnWHVerticalLineTriggered(bool b);
    void OnWHYawPitchRollTriggered(bool b);
    void OnWHLinkEditorTriggered(bool b);
    void OnUILevelTriggered(bool b);
    void OnExposureWeightTriggered(bool b);
    void OnWHGridTriggered(bool b);
    void OnWQuickPreviewSettingsTriggered(bool b);
    void OnWProjectionSettingsTriggered(bool b);
    void OnHideAllDocks(bool b);
    void OnDockVisibilityChanged(bool b);
    void OnUILayerPictureSelectionChanged();
    void OnUILayerCurrentPictureChanged();
    void Redo();
    void Undo();

protected:
    bool event(QEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void CreateActions();
    void CreateToolLayers();
    void CreateToolbars();
    void SetWhatsThisHelp();
    void CreateDocks();
    void CreateMenus();
    void BuildToolMaps();
    void ConnectActions();
    void RestoreWindowState();
    void SaveWindowState();
    void ToolTriggered(QAction *action, bool checked);
    void ValidateTool(QAction *action);
    void ShowTool(WLayer *layer);
    void ShowToolWidget(QWidget *panel, QAction *action);
    // The save dialog started at the project's own path; empty when cancelled.
    QString AskProjectPath();
    void SaveProjectAs(bool legacyFormat);
    // A failed save or export: its reason in a message; true on success.
    bool Report(bool ok, const QString &error);
    void LayerTool(WLayer *layer, bool b);
    void QuickPreviewPanel(bool b, bool fusion, bool &remembered);
    void UpdateHideAllDocks();
    QList<QToolBar *> Toolbars() const;
    // Rows of tool bars for a window `width` wide (0: the window's own width).
    void FitToolbarRows(int width = 0);
    QList<QToolBar *> ToolbarOrder();
    int WidestTopToolbar() const;
    void GiveTheViewItsShare();
    void KeepNormalPlaceInside(bool mayShrink);
    QSize LeastSizeAtWidth(int width);
    QRect NormalPlace() const;
    QRect DefaultPlace() const;
    QList<QAction *> SaveActions() const;

    Pano *m_pano = nullptr;
    SelectionManager *m_selection = nullptr;
    WPano5 *m_wPano = nullptr;
    UILayer *m_uiLayer = nullptr;
    UIHistory *m_uiHistory = nullptr;
    UILevel *m_uiLevel = nullptr;
    UILinkEditor2 *m_uiLinkEditor = nullptr;
    UIQuickPreviewSettings *m_uiQuickPreview = nullptr;
    UIRender_2 *m_uiRender = nullptr;
    UIProjectionSettings *m_uiProjection = nullptr;
    WHQuickPreview *m_whQuickPreview = nullptr;
    WHMaskEdit *m_whMaskEdit = nullptr;
    WHLinkEditor *m_whLinkEditor = nullptr;
    WHAdvisor *m_whAdvisor = nullptr;
    WHGrid *m_whGrid = nullptr;
    WHVerticalLine *m_whVerticalLine = nullptr;
    WHColor2 *m_whColor = nullptr;
    WHMovePicture *m_whMovePicture = nullptr;
    WHMovePicture *m_whMove2Picture = nullptr;
    WHYawPitchRoll *m_whYawPitchRoll = nullptr;
    WHRectangularCrop *m_whCrop = nullptr;
    WHPointOfView *m_whPointOfView = nullptr;
    QDockWidget *m_dwLayer = nullptr, *m_dwTool = nullptr, *m_dwHistory = nullptr;
    QStackedWidget *m_swTool = nullptr;
    QToolBar *m_tbSave = nullptr, *m_tbGeom = nullptr, *m_tbEditors = nullptr, *m_tbColor = nullptr,
             *m_tbRender = nullptr, *m_tbSettings = nullptr, *m_tbHelp = nullptr;
    // The breaks FitToolbarRows put between bars; the user's own are not in it.
    QSet<QToolBar *> m_ownToolbarBreaks;
    // The bars in their order, and the rows FitToolbarRows made of them last.
    QList<QToolBar *> m_toolbarOrder;
    QList<QList<QToolBar *>> m_toolbarRows;
    bool m_placeCheckQueued = false;
    // The last place the window had in its normal state (client geometry).
    QRect m_normalPlace;
    QMenu *m_saveMenu = nullptr;
    QAction *m_actClose = nullptr, *m_actHelp = nullptr, *m_actSave = nullptr, *m_actSaveButton = nullptr,
            *m_actSaveAs = nullptr, *m_actSaveOldAs = nullptr, *m_actExtSaveAs = nullptr,
            *m_actSaveAsTemplate = nullptr, *m_actSettings = nullptr, *m_actMergePanoramas = nullptr,
            *m_actRotationRight = nullptr, *m_actRotationLeft = nullptr, *m_actFitPano = nullptr,
            *m_actLeveling = nullptr, *m_actPTSaveAs = nullptr, *m_actSaveAsPapywizard = nullptr,
            *m_actUILevel = nullptr, *m_actExposureWeight = nullptr, *m_actRedo = nullptr, *m_actUndo = nullptr,
            *m_actWhatsThis = nullptr, *m_actHideAllDocks = nullptr;
    QLabel *m_coordinatesLabel = nullptr;
    WProgressBar *m_progressBar = nullptr;
    QList<QAction *> m_toolActions;
    QMap<QAction *, QObject *> m_toolValidators;
    int m_toolsValidation = 2;
    int m_escapeTimerId = -1;
    int m_closeLockCount = 0;
    bool m_editorOpen = false;
    bool m_layerDockVisible = true, m_toolDockVisible = true, m_historyDockVisible = true;
    bool m_fusionLayerWasEnabled = false, m_previewLayerWasEnabled = false;
};
