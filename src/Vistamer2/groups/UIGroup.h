#pragma once
// A group card of the groups pane: a toolbar and title, the group's summary
// beside its pictures (icon view or details view over one model), and the
// group's progress bar.
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QStandardItem>

class CardCaption;
class Group;
class GroupSTDModel;
class ImageDef;
class ImagePropertiesDialog;
class QAction;
class QLabel;
class QMenu;
class QModelIndex;
class QListView;
class QStackedWidget;
class QTextEdit;
class QToolBar;
class QToolButton;
class QTreeView;
class StackDef;
class WProgressBar;

class UIGroup : public QFrame
{
    Q_OBJECT
public:
    explicit UIGroup(QWidget *parent = nullptr);
    ~UIGroup() override;

    // At least 300 x 260, and as high as the whole summary needs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(300, 260); }

    // Binds the card to its group once: wiring, rows of every stack, summary.
    void SetGroup(Group *group);
    Group *GetGroup() const { return m_group; }

    // The card's pictures in row order, a stack's pictures in stack order.
    QList<QPointer<ImageDef>> GetImageDefs() const;
    // True when some stack path of the rows still names a picture of the group.
    bool HasKnownPictures() const;
    // The eight items of one picture's row (the caller owns them).
    static QList<QStandardItem *> MakeRow(ImageDef *def);
    static QIcon MakeStackIcon(StackDef *stack);
    static QIcon MakeImageIcon(ImageDef *def);
    static bool ClipboardHasFileNames();

    // Selected pictures (a stack row stands for all its pictures, duplicates
    // kept) and stacks (each once, in the order first met); every stack of
    // the rows. Paths the group no longer holds are skipped.
    QList<QPointer<ImageDef>> GetSelectedImageDefs() const;
    QList<QPointer<StackDef>> GetSelectedStackDefs() const;
    QList<QPointer<StackDef>> GetStackDefs() const;
    // True while the group's detection is queued or running: the detection
    // thread reads the stack list then, so nothing may change it.
    bool StacksLocked() const;
    // Rewrites the aperture, speed, EV bias, focal, date and lens type of
    // every top-level row from its picture (after the properties dialog).
    void UpdateImageDefRows();

signals:
    void CheckForCmdClose();
    void setSenderToLayout(QWidget *);

public slots:
    void OnImageListSelectionChanged() {}
    void OnDetectPano();
    void OnClose();
    void OnGroupChanged();
    // The plug-in wizard over the selected pictures and stacks (all of them
    // when nothing is selected); an accepted run is queued in the groups manager.
    void OpenPlugin();
    // The "Image properties" dialog over the card's pictures.
    void OpenProperty();
    // The "Group settings" dialog: detection, optimisation, panorama and
    // render pages over the group's own records.
    void OpenSetting();
    void OnAdd(StackDef *pStackDef);
    void Add(StackDef *pStackDef);
    void OnRemove(StackDef *pStackDef);
    void OnDetectionStart(Group *pGroup);
    void OnDetectionDone(Group *pGroup);
    // While the properties dialog runs: its crop tab follows the pictures
    // the properties page shows as fisheye.
    void OnUIIDefSettingsChanged();
    void OnSelectionChanged();
    void OnRowsRemoved(const QModelIndex &parent, int start, int end);
    void OnAddImage();
    void OnCopy();
    void OnPaste();
    void OnRemove();
    void OnKeep();
    void OnReloadImage();
    void ViewDetail();
    void ViewIcon();
    void ViewImageDef();
    void OpenContainingFolder();
    void OnCopyToNewGroup();
    void OnMoveToNewGroup();
    void CreateStack();
    void CreateStackByN();
    void DispatchStack();
    void OnSplitGroup();
    void SetThumbnailSize(QSize size);
    void OnClipboardChanged();
    void EnableActions();
    void DisableActions();
    bool AskBreakTemplate();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    void setBusyActionsEnabled(bool enabled);
    void updateStackActions();
    // Disables the stack-changing actions while StacksLocked().
    void applyStackLock();
    // OnGroupChanged at the next turn of the event loop (once for many calls).
    void scheduleGroupChanged();
    // The drop or change may go on: asks first on a plug-in generated group.
    bool confirmChange();
    bool ownDrag(const QDropEvent *e) const;
    // The stacks of the given column-0 indexes that carry a stack path list.
    QList<QPointer<StackDef>> stacksOfRows(const QModelIndexList &rows) const;

    Group *m_group = nullptr;
    QPointer<ImagePropertiesDialog> m_properties; // while OpenProperty runs
    QToolBar *m_toolBar = nullptr;
    QToolButton *m_tbClose = nullptr;
    WProgressBar *m_progressBar = nullptr;
    QTextEdit *m_teSummary = nullptr;
    CardCaption *m_lbTitle = nullptr;
    QLabel *m_lbLeftOut = nullptr; // the import's line on the pictures it left out
    GroupSTDModel *m_model = nullptr;
    QStackedWidget *m_views = nullptr;
    QMenu *m_contextMenu = nullptr;
    bool m_groupChangedPending = false;
    bool m_detectionActive = false; // between the group's DetectionStart and DetectionDone
    // The stacks of a large group not shown yet: the card takes them a batch
    // per turn of the event loop, so the window keeps answering while tens of
    // thousands of rows fill it.
    QList<QPointer<StackDef>> m_pendingStacks;
    void addPendingBatch();
    bool m_rebuildingRows = false;  // the rows are being remade from the group: removing one removes no picture
    QTreeView *m_treeView = nullptr;
    QListView *m_listView = nullptr;
    QAction *m_actDetect, *m_actGroupSettings, *m_actImageProperties, *m_actAddImages, *m_actPluginWizard, *m_actClose,
        *m_actViewImage, *m_actOpenContainingFolder, *m_actCopyToNewGroup, *m_actMoveToNewGroup, *m_actCopy,
        *m_actPaste, *m_actRemove, *m_actKeep, *m_actReload, *m_actCreateStack, *m_actCreateStacksByN,
        *m_actUnstack, *m_actViewDetails, *m_actViewIcon, *m_actSplitGroup;
};

// Pictures cut into stacks of `n` after sorting by full path (the last stack
// holds what remains); in each stack the picture at `mainIndex` (0-based)
// swaps places with the first, unless the stack is too short for it.
QList<QList<QPointer<ImageDef>>> stacksByN(QList<QPointer<ImageDef>> pictures, int n, int mainIndex);
