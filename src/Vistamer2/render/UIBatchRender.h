#pragma once
// The "Batch renderer" window: the application's render queue, steered from
// its tool bar (start, pause, abort, add projects, open and save batch
// files, remove, output folder), with the properties of the selected items,
// drops of projects, batch files and queue rows, tray announcements, and the
// completion sound and statistics after each successful render.
#include "Vistamer2/views/WDialog.h"

#include <QStringList>
#include <QSystemTrayIcon>
#include <QWindow>

#include <functional>

class PanoDef;
class PanosManager;
class QAction;
class QGroupBox;
class QMenu;
class QRubberBand;
class QSplitter;
class QTextEdit;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class RendersManager;
class UIProgress;
class WProgressBar;

class UIBatchRender : public WDialog
{
    Q_OBJECT
public:
    explicit UIBatchRender(RendersManager *manager, QWidget *parent = nullptr);
    ~UIBatchRender() override;

    // Queues the projects at m_insertIndex, in order; a project that cannot
    // be read is reported and skipped. The projects are taken in steps of
    // kProjectsPerStep, the first at once and each next one on a later turn
    // of the event loop, so a long list never holds the window.
    void AddProjects(const QStringList &paths);
    static constexpr int kProjectsPerStep = 25;
    // Projects listed but not yet handed to the loading, or being loaded.
    bool IsQueueing() const;
    // Shows the window in front of the others and active, where the
    // progress of a render just queued can be followed. Asked for while the
    // window system has not yet given the focus to a window again (a dialog
    // just closed, whose parent it goes back to and may raise), it is
    // brought to the front once more at that answer.
    void BringToFront();
    // Each batch file empties the queue (but for the item being rendered);
    // then all their projects are queued.
    void LoadBatchFiles(const QStringList &paths);
    int DropIndexAt(const QPoint &windowPos) const;
    // One auto-scroll step of the queue for a point in the tree's own
    // coordinates: within 64 px of the top or bottom edge, faster nearer it.
    void ScrollQueueAt(const QPoint &treePos);

    // Drag state: a drag is over the window; the 100 ms timers that scroll
    // the queue while dragging and that end a drag that left (-1: stopped).
    bool m_dragInside = false;
    int m_autoScrollTimer = -1;
    int m_dragLeaveTimer = -1;

    QTreeWidget *m_twRenders = nullptr;
    QTextEdit *m_teProperties = nullptr;
    QSplitter *m_splitterH = nullptr;
    QGroupBox *m_gbRender = nullptr;
    QToolBar *m_toolBar = nullptr;
    QRubberBand *m_dropMarker = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr; // null without a system tray
    WProgressBar *m_wProgressBar = nullptr;  // the running render's stages
    UIProgress *m_loadProgress = nullptr;    // projects loading for the queue
    QAction *m_actOpenBatch = nullptr;
    QAction *m_actSaveBatch = nullptr;
    QAction *m_actStart = nullptr;
    QAction *m_actAbort = nullptr;
    QAction *m_actPause = nullptr;
    QAction *m_actAddProject = nullptr;
    QAction *m_actWaitState = nullptr;
    QAction *m_actRemove = nullptr;
    QAction *m_actOutputFolder = nullptr;
    QAction *m_actAbortContinue = nullptr;
    QAction *m_actWhatsThis = nullptr;
    QAction *m_actAbortStop = nullptr;

    // File choosers of the main window; empty: nothing chosen.
    std::function<QStringList(QWidget *)> chooseProjects;
    std::function<QString(QWidget *)> chooseBatchToOpen;
    std::function<QString(QWidget *)> chooseBatchToSave;
    // The "Locate files" question for a project whose pictures are missing:
    // corrects `paths` in place, false when the user cancels. Empty: the
    // locate-files dialog.
    std::function<bool(QStringList &paths)> locateFiles;

public slots:
    void OnMessageError(QString mess);

protected slots:
    void OnUpdated();
    void OnLVRendersSelectionChanged();
    void OnLVRendersDoubleClicked(QTreeWidgetItem *item, int colum);
    void OnFinalRenderStart(QString fullFilename);
    void OnFinalRenderDone(QString fullFilename);
    void OnFinalRenderDone(PanoDef *panoDef);
    void OnAddProjectTriggered();
    void OnDelProjectTriggered();
    void OnWaitStateTriggered();
    void OnOutputFolderTriggered();
    void OnStartTriggered(bool b);
    void OnPauseTriggered(bool b);
    void OnAbortTriggered();
    void OnAbortRenderingContinueTriggered();
    void OnAbortRenderingStopTriggered();
    // Stops the queue after the current render (no control is bound to it).
    void OnStopTriggered();
    // Closes (hides) the window (no control is bound to it).
    void OnCloseTriggered();
    void OnOpenBatchTriggered();
    void OnSaveBatchTriggered();
    void OnCanBePausedAborted(bool b);
    void OnPanoramaLoaded(PanoDef *pDef);
    void OnLoadingEnded();
    void OnSysTrayIconActivated(QSystemTrayIcon::ActivationReason reason);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void OnFocusWindowChanged(QWindow *focus);
    QList<PanoDef *> selectedDefinitions() const;
    bool locate(const QString &project, QStringList &pictures);
    void openFolderOf(PanoDef *def);
    bool updateDropMarker(const QPoint &windowPos);
    QTreeWidgetItem *rowAtOrAbove(const QPoint &viewportPos) const;
    void stopTimer(int &id);
    void QueueProjectsStep();
    // One rebuild of the queue view on the next turn of the event loop.
    void ScheduleUpdate();

    RendersManager *m_rendersManager;
    PanosManager *m_panosManager;
    QMenu *m_contextMenu = nullptr;
    int m_insertIndex = 0;
    QStringList m_pendingProjects; // listed, not yet read
    bool m_queueingStep = false;
    bool m_deferUpdates = false;   // updates while a loaded project is inserted wait for one rebuild
    bool m_updateScheduled = false;
    bool m_startWanted = false;    // Start was pressed while projects were still being queued
    bool m_canBePausedAborted = false;
    // Waiting for the window system to give the focus to a window again.
    QMetaObject::Connection m_frontAtFocus;
};
