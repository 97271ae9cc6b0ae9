#pragma once
// VistamerQT: the program's one main window. Menus, toolbar, status line, the
// central splitter (groups pane left, panorama list right), the one
// "Critical Error" box with its memory-exhaustion watch, the log-file and
// minidump shortcuts and the queued opening of file-open events (the open
// and save dialogs are FileDialogs').
//
// Threads: GUI thread only, but for the pictures lists, read on threads of
// their own and opened here once read. The error box's
// "showing" flag sits behind a function-local mutex so a message delivered
// by the box's own event loop is dropped, not stacked.
#include "Vistamer2/views/MainWindowRequests.h"

#include <QByteArray>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <functional>

class PanoDef;
class QAction;
class QMenu;
class WorkspaceFile;
class QSplitter;
class QTimer;
class QToolBar;
class UIBatchRender;
class UIGroupsView;
class UIStyleSheetEditor;
class UIPanosView;
struct StartArguments;
namespace PicturesList {
struct Outcome;
}

class VistamerQT : public QMainWindow, public MainWindowRequests
{
    Q_OBJECT
public:
    explicit VistamerQT(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // Writes "general/Splitter", "general/MainWindowDock", "general/MainWindow".
    ~VistamerQT() override;

    // The arguments handed to openArguments and the messages that reached
    // OnMessageError (OnMessageWarning), in order (kept for the shell's own checks).
    const QStringList &openedArguments() const { return m_opened; }
    const QStringList &errorMessages() const { return m_errors; }
    const QStringList &warningMessages() const { return m_warnings; }

    QSplitter *splitter() const { return m_splitter; }
    QToolBar *toolBar() const { return m_toolBar; }
    UIPanosView *panosView() const { return m_panosView; }
    UIGroupsView *groupsView() const { return m_groupsView; }
    UIStyleSheetEditor *styleSheetEditor() const;
    UIBatchRender *batchRender() const;
    QWidget *asWidget() override { return this; }
    // The pending file-open list (paths of file-open events not yet opened).
    QStringList pendingFileOpens() const { return m_fileOpenList; }
    QTimer *fileOpenTimer() const { return m_fileOpenTimer; }


    // ---- Test seams ----
    // The 5000-byte memory probe: true when the allocation succeeded.
    using MemoryProbe = std::function<bool()>;
    static void setMemoryProbe(MemoryProbe probe); // empty: the real probe
    static bool probeMemory();

    // Where arguments come from: only the process's own command line and a
    // later start's (handed over) may name a pictures list; drops and
    // file-open events are paths to classify, nothing more.
    enum class ArgumentOrigin { CommandLine, LaterStart, Other };
    // Classifies paths (relative ones against the start-up folder) and opens
    // them: workspaces, then projects, then folders, then the pictures as
    // one group, sorted. An argument that names an existing entry is a path
    // whatever it holds; only "PicturesList=<file>" (and
    // "TemporaryPicturesList=<file>") naming nothing is an option; every
    // such list is read off this thread (PicturesList.h), relative names
    // against the start's folder, and a list that cannot be read and each
    // line of one that names no picture are said under "Not opened:" once
    // it is read: a warning when the lists opened pictures, an error when
    // they opened none. Paths that name nothing are said. `raise` is handed
    // on to OpenProjects.
    void openArguments(const QStringList &arguments, bool *raise, ArgumentOrigin origin = ArgumentOrigin::Other);
    // The same, with paths and options told apart already (a later start's).
    void openArguments(const StartArguments &arguments, bool *raise, ArgumentOrigin origin);
    // True while pictures lists given to openArguments are being read.
    bool readingPicturesLists() const { return m_listsReading > 0; }
    // The one project opener: the pictures are checked (the user locates
    // missing ones), a project shown already is reloaded in its card, the
    // others are queued together. Each path that fails is reported and
    // leaves the recent files; the next one is still opened.
    void OpenProjects(const QStringList &paths, bool *raise = nullptr);
    // The definitions of the projects, read here (the caller owns them).
    QVector<PanoDef *> LoadPanoDefs(const QStringList &paths);
    void OpenWorkspaces(const QStringList &paths);
    // The display text of a recent file (the number prefix not included).
    static QString RecentFileText(const QString &path);
    QMenu *recentFilesMenu() const { return m_menuRecent; }

public slots:
    // The message of a later start: its folder and its arguments (ForwardingMessage.h).
    void OnWakeUp(const QString &message);
    void openArguments(const QStringList &arguments) { openArguments(arguments, nullptr); }
    void OnMessageError(const QString &message) override;
    // A notice that stopped nothing (pictures left out of an import, groups
    // passed over): a "Warning" box, at most a screenful, the whole text in
    // the log. Dropped, like an error, while another box shows.
    void OnMessageWarning(const QString &message);
    void OnLogfileRequested();
    void OnMinidumpRequested();
    void OnOpenStyleSheetEditor();
    void OnTimerFileOpen();
    // The texture manager's errors, once ShowMainWindow has made it.
    void connectTextureManager();

    void OnBrowseFolder() override;
    void OnImportFrom();
    void OnSelectPictures();
    void OnOpenPano() override;
    void OnMenuFileAboutToShow();
    void OnMenuMRUTriggered(QAction *action);
    void OnSaveWorkspace();
    void OnLoadWorkspace();
    void OnOpenSettings();
    void OnEulaTriggered();
    void OnHelp();
    void OnSliptMiddle();
    void OnSliptLeft();
    void OnSliptRight();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Notes the geometry, maximised state included, as the window is closed
    // or hidden by the program: the window manager may drop that state once
    // the window is withdrawn, before the destructor stores it.
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Asks before ending a running render, then closes the panorama cards
    // (asking about changed ones) and quits; refused, the window stays.
    void closeEvent(QCloseEvent *event) override;

private:
    friend class VistamerApp; // connects the about and update entries to its slots
    void createActions();
    void createToolBar();
    void createSplitter();
    void createMenus();
    void createWhatsThis();
    void releaseUnusedPictures();
    // The picture list of a project to open, the user locating missing
    // pictures; throws when the user cancels. With `foldersPass` a located
    // path may name a folder. `movedFolders` (stored folder to the folder
    // its pictures were located in) serves the projects opened together:
    // pictures it finds are not asked for again, and what the user locates
    // is added to it.
    QStringList projectPictures(const QString &path, bool setDefaultFolder, bool foldersPass, bool &corrected,
                                QHash<QString, QString> *movedFolders = nullptr);
    WorkspaceFile workspaceFile();
    // What one call of openArguments opened before its pictures.
    struct OpenedCounts
    {
        int workspaces, projects, folders;
    };
    // The pictures of the arguments and of their lists as one group, then
    // what the lists could not open.
    void openPictures(QStringList pictures, const PicturesList::Outcome &listed, const OpenedCounts &counts);

    QSplitter *m_splitter = nullptr;
    UIGroupsView *m_groupsView = nullptr;
    UIPanosView *m_panosView = nullptr;
    QToolBar *m_toolBar = nullptr;
    QTimer *m_fileOpenTimer = nullptr;
    QStringList m_fileOpenList;
    // Projects asked to open, absolute: each goes into the recent files once
    // it has opened, never before.
    QStringList m_opening;
    bool m_evenSplitOnShow = false;
    int m_listsReading = 0; // pictures lists being read for openArguments
    QByteArray m_geometryAtHide; // the geometry when last hidden by the program, empty while shown
    QPointer<UIStyleSheetEditor> m_styleSheetEditor;
    QPointer<UIBatchRender> m_batchRender; // a top-level window of its own

    QMenu *m_menuFile = nullptr;
    QMenu *m_menuRecent = nullptr;
    QMenu *m_menuEdit = nullptr;
    QMenu *m_menuView = nullptr;
    QMenu *m_menuHelp = nullptr;

    QAction *m_actOpen = nullptr;
    QAction *m_actSaveWorkspace = nullptr;
    QAction *m_actOpenWorkspace = nullptr;
    QAction *m_actBrowseFolder = nullptr;
    QAction *m_actSelectPictures = nullptr;
    QAction *m_actImport = nullptr;
    QAction *m_actExit = nullptr;
    QAction *m_actSettings = nullptr;
    QAction *m_actSplitLeft = nullptr;
    QAction *m_actSplitMiddle = nullptr;
    QAction *m_actSplitRight = nullptr;
    QAction *m_actHelp = nullptr;
    QAction *m_actWhatsThis = nullptr;
    QAction *m_actCheckUpdate = nullptr;
    QAction *m_actThirdParty = nullptr;
    QAction *m_actAboutPlugins = nullptr;
    QAction *m_actLegal = nullptr;
    QAction *m_actAbout = nullptr;
    QAction *m_actStyleSheetEditor = nullptr;
    QAction *m_actBatchRender = nullptr; // the batch render window's show/hide action

    QStringList m_opened;
    QStringList m_errors;
    QStringList m_warnings;
};
