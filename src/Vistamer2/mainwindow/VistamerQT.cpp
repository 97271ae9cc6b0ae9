/*
 * Builds the program's main window around a two-pane splitter and routes the managers' errors,
 * warnings and progress reports to it. The constructor wires up the managers, creates the actions
 * and the widgets that show them, then restores the stored layout; the destructor writes that
 * layout back. Paths from file-open events gather in a list, and a timer hands them to
 * openArguments as one batch. Errors and warnings share one flag, so a message that arrives while
 * a box shows goes to the log instead of opening a second box. Closing the window can be refused,
 * first over a running render and then by the panorama cards, before the program quits.
 */
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/views/FileDialogs.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/AppServices.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "Vistamer2/settings/UIStyleSheetEditor.h"
#include "Vistamer2/views/WProgressBar.h"
#include "Vistamer2/panos/UIPanosView.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/warp/InterpolatorZic.h"
#include "ZCrashHandler/ZCrashHandler.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZImage/picturecache/ImageCacheItem.h"
#include "ZTools/ZMessageInterceptorToFile.h"
#include "Zui/Zui.h"
#include "Zui/ZuiDialogAboutThirdParty.h"
#include "Zui/ZuiListMessage.h"

#include <QApplication>
#include <QHideEvent>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLayout>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QMutex>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWhatsThis>
#include <QWhatsThisClickedEvent>

#include <memory>
#include <new>

namespace {

// The first three keys are read while the window is built and written by the destructor, so both
// ends must use the same constant. Changing a key's text makes the next start ignore the layout
// stored under the old one.
const char *const KeyGeometry = "general/MainWindow";
const char *const KeyDock = "general/MainWindowDock";
const char *const KeySplitter = "general/Splitter";
const char *const KeyLog = "orvek/log";
// Used by OnMessageError when memory is still exhausted after pictures were freed. It goes into
// the crash report and not into a message box, and it is not translated.
const char *const OutOfMemoryFatal = "The application has no more memory available. It might stop working. Please "
                                     "consider trying different memory settings.";

// Returned by reference so that setMemoryProbe and probeMemory work on the same object. An empty
// function means that probeMemory makes a real allocation.
VistamerQT::MemoryProbe &memoryProbeCell()
{
    static VistamerQT::MemoryProbe probe;
    return probe;
}

// The error box's "showing" flag and its lock.
QMutex &boxMutex()
{
    // Held only while the flag is read or changed, never while a box is open. The box runs its own
    // event loop, and a message delivered there locks this mutex again on the same thread; as it
    // is not recursive, holding it that long would deadlock.
    static QMutex mutex;
    return mutex;
}
// Shared by errors and warnings: true from just before a box opens until it has closed. Read and
// written only under boxMutex().
bool g_boxShowing = false;

// A box belongs to the window the user is working in (the editor whose save
// failed, a dialog), so that window stays in front; the main window when none
// of the program's windows is active.
QWidget *boxOwner(QWidget *mainWindow)
{
    QWidget *owner = QApplication::activeWindow();
    // Menus and tooltips can be the active window but are short-lived, so a box is never tied to
    // one; it goes to the main window instead.
    if (!owner || owner->windowType() == Qt::Popup || owner->windowType() == Qt::ToolTip)
        return mainWindow;
    return owner;
}

// The one process-wide log interceptor chosen by the user.
std::unique_ptr<ZMessageInterceptorToFile> &logInterceptor()
{
    // Empty until the user first chooses a log file. The cell owns the interceptor, while the
    // message system is given a plain pointer to it, so the object must outlive its installation.
    static std::unique_ptr<ZMessageInterceptorToFile> cell;
    return cell;
}

} // namespace

// ---- construction ----

VistamerQT::VistamerQT(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(::windowTitle(false, true));

    // The timer is left repeating, so OnTimerFileOpen has to stop it before doing anything else.
    m_fileOpenTimer = new QTimer(this);
    m_fileOpenTimer->setObjectName(QStringLiteral("m_fileOpenTimer"));
    connect(m_fileOpenTimer, &QTimer::timeout, this, &VistamerQT::OnTimerFileOpen);

    // Hidden until asked for, and given the application's style-sheet files
    // only then: reading them here would put its warnings about a file it
    // cannot read in front of the start-up.
    m_styleSheetEditor = new UIStyleSheetEditor(QStringList(), this);
    m_styleSheetEditor->hide();
    SettingsManager *settings = appSettings();
    // The stored number is reduced to a flag: 0 means off and any other value means on. With no
    // settings manager or no stored value the GPU warp stays off.
    gpuWarpEnabled.store((settings ? settings->value(QStringLiteral("kernel/gpu_warp"), 0) : 0) != 0);

    setWindowIcon(QIcon(ZuiLoadPixmap(QStringLiteral("UI:vistamer_oxel.png"))));
    setAcceptDrops(true);

    // One progress dialog for each of the two managers' long runs.
    for (QObject *manager : {static_cast<QObject *>(AppServices::panosManager()),
                             static_cast<QObject *>(AppServices::groupsManager())}) {
        // Either manager may be absent; it then simply gets no progress dialog.
        if (!manager)
            continue;
        auto *progress = new UIProgress(this);
        progress->setObjectName(QString::fromLatin1(manager == AppServices::panosManager() ? "PanosProgress"
                                                                                           : "GroupsProgress"));
        // The manager is held as a plain QObject here, so these connections go by signature text.
        // The compiler does not check them: a signal or slot renamed elsewhere still builds, and
        // the connection then fails at run time.
        connect(manager, SIGNAL(ProgressOpen(QString, QString)), progress, SLOT(OnOpen(QString, QString)));
        connect(manager, SIGNAL(ProgressNextStage(int, int, QString)), progress, SLOT(OnNextStage(int, int, QString)));
        connect(manager, SIGNAL(ProgressStep()), progress, SLOT(OnStep()));
        connect(manager, SIGNAL(ProgressClose()), progress, SLOT(OnClose()));
        connect(progress, SIGNAL(Abort()), manager, SLOT(OnAbort()));
    }
    if (RendersManager *renders = AppServices::rendersManager()) {
        // Created without a parent, which makes it a window of its own; no parent will delete it,
        // so the destructor does. It must exist before createActions, which takes over its
        // show/hide action.
        auto *batch = new UIBatchRender(renders, nullptr);
        m_batchRender = batch;
        renders->connectError(batch, SLOT(OnMessageError(QString)));
        batch->chooseProjects = [this](QWidget *owner) { return FileDialogs::GetOpenProjectFileNames(owner); };
        batch->chooseBatchToOpen = [this](QWidget *owner) { return FileDialogs::GetOpenBatchFileName(owner); };
        batch->chooseBatchToSave = [this](QWidget *owner) { return FileDialogs::GetSaveBatchFileName(QString(), owner); };
    }
    if (GroupsManager *groups = AppServices::groupsManager()) {
        groups->connectError(this, SLOT(OnMessageError(QString)));
        groups->connectWarning(this, SLOT(OnMessageWarning(QString)));
        // The import's line on the pictures it left out, where the user looks after an import.
        connect(groups, &GroupsManager::NewGroupDef, this, [this](GroupDef *group) {
            // A group without a note leaves the status line as it is, so an earlier message is not
            // wiped out by an empty one.
            if (group && !group->leftOutNote.isEmpty())
                statusBar()->showMessage(group->leftOutNote);
        });
    }
    if (PanosManager *panos = AppServices::panosManager()) {
        panos->connectError(this, SLOT(OnMessageError(QString)));
        // Only a project that opened is a recent file; the panorama's owner
        // (its card) keeps the definition alive meanwhile.
        connect(panos, &PanosManager::panoramaLoaded, this, [this](PanoDef *pd) {
            QString path;
            {
                // The lock covers only the copying of the path; it is released before the settings
                // are touched.
                QMutexLocker lock(&pd->mutex);
                path = QFileInfo(pd->projectFile).absoluteFilePath();
            }
            // removeOne returns true only for a project that was asked for through this window,
            // and it takes out a single entry, so a path listed twice needs two loads to clear.
            // The comparison is by text, which is why the entries have to be absolute paths like
            // this one.
            if (m_opening.removeOne(path))
                if (SettingsManager *store = appSettings())
                    store->AddMRUFile(path);
        });
    }
    // The texture manager may not exist yet, in which case this does nothing and the call has to
    // be repeated once it has been made.
    connectTextureManager();

    // The order of these steps matters. The toolbar takes its entries from the actions, and the
    // menus also need the groups view's actions and the toolbar's toggle action, so createMenus
    // has to follow both createToolBar and createSplitter. createWhatsThis needs the actions to
    // exist.
    createActions();
    createToolBar();
    statusBar()->showMessage(tr("Ready"));
    createSplitter();
    createMenus();
    createWhatsThis();

    QRect rect;
    // The first-run size leaves 200 pixels free on each side: a 1920 x 1080 screen gives a window
    // of 1520 x 680. On a screen of 400 pixels or less in either direction the rectangle is
    // invalid, and the window keeps Qt's default size.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        rect = screen->geometry().adjusted(200, 200, -200, -200);
    const QByteArray geometry = settings ? settings->value(QString::fromLatin1(KeyGeometry), QByteArray()) : QByteArray();
    if (!geometry.isNull())
        restoreGeometry(geometry);
    else if (rect.isValid())
        setGeometry(rect);
    // Qt finds the toolbars by object name, so this has to come after createToolBar. The 0 is a
    // version number that must equal the one given to saveState, or Qt refuses the stored state.
    if (settings)
        restoreState(settings->value(QString::fromLatin1(KeyDock), QByteArray()), 0);
}

VistamerQT::~VistamerQT()
{
    if (SettingsManager *settings = appSettings()) {
        // The splitter and the toolbar are children, which Qt deletes only after this body has
        // run, so their state can still be read here.
        settings->setValue(QString::fromLatin1(KeySplitter), m_splitter->saveState());
        settings->setValue(QString::fromLatin1(KeyDock), saveState(0));
        // Once the window is hidden its current geometry may no longer be the one the user left,
        // so the copy taken by hideEvent is preferred. A window that is still visible, or for
        // which nothing was noted, is asked directly.
        const bool hidden = !isVisible() && !m_geometryAtHide.isEmpty();
        settings->setValue(QString::fromLatin1(KeyGeometry), hidden ? m_geometryAtHide : saveGeometry());
    }
    // The weak pointer is null if the batch window has already been destroyed, and deleting null
    // does nothing.
    delete m_batchRender.data();
}

// Both members are weak pointers, so these two accessors return null once the object is gone, and
// batchRender() also when there is no renders manager.
UIStyleSheetEditor *VistamerQT::styleSheetEditor() const { return m_styleSheetEditor.data(); }
UIBatchRender *VistamerQT::batchRender() const { return m_batchRender.data(); }

void VistamerQT::connectTextureManager()
{
    if (ZGLTexMgr *textures = AppServices::textureManager()) {
        // Dropping the earlier connection first lets this method be called repeatedly. Without it,
        // a second call for the same manager would deliver each error twice.
        disconnect(&textures->connector, &ZMessageConnector::errorMessage, this, nullptr);
        textures->connectError(this, SLOT(OnMessageError(QString)));
    }
}

void VistamerQT::createActions()
{
    const QIcon appIcon = windowIcon();
    // Empty strings for icon, shortcut or tip leave that property unset; Qt then derives the
    // tooltip from the action's text. The window is the parent and so owns the action. Many
    // shortcuts come through tr(), which means a translation can change the keys.
    auto make = [this](const QString &icon, const QString &text, const QString &shortcut, const QString &tip,
                       const QString &status) {
        auto *a = new QAction(this);
        if (!icon.isEmpty())
            a->setIcon(QIcon(ZuiLoadPixmap(icon)));
        a->setText(text);
        if (!shortcut.isEmpty())
            a->setShortcut(QKeySequence(shortcut));
        if (!tip.isEmpty())
            a->setToolTip(tip);
        a->setStatusTip(status);
        return a;
    };
    m_actOpen = make(QStringLiteral("UI:pano_open.png"), tr("&Open..."), tr("Ctrl+O"), tr("Open"), tr("Open"));
    connect(m_actOpen, &QAction::triggered, this, &VistamerQT::OnOpenPano);
    m_actSaveWorkspace = make(QStringLiteral("UI:workspace_save.png"), tr("Save workspace"), tr("Ctrl+Shift+T"),
                              tr("Save workspace"), tr("Save pictures groups and pano groups"));
    connect(m_actSaveWorkspace, &QAction::triggered, this, &VistamerQT::OnSaveWorkspace);
    m_actOpenWorkspace = make(QStringLiteral("UI:workspace_open.png"), tr("&Open workspace"), tr("Ctrl+T"),
                              tr("Open workspace"), tr("Load pictures groups and pano groups"));
    connect(m_actOpenWorkspace, &QAction::triggered, this, &VistamerQT::OnLoadWorkspace);
    m_actBrowseFolder = make(QStringLiteral("UI:folder_open.png"), tr("&Browse folder"), tr("Ctrl+B"),
                             tr("Browse folder"), tr("Browse folder"));
    connect(m_actBrowseFolder, &QAction::triggered, this, &VistamerQT::OnBrowseFolder);
    m_actSelectPictures = make(QStringLiteral("UI:picture_open.png"), tr("&Select images"), QString(),
                               tr("Select images"), tr("Select images"));
    connect(m_actSelectPictures, &QAction::triggered, this, &VistamerQT::OnSelectPictures);
    m_actImport = make(QStringLiteral("UI:import_open.png"), tr("&Import..."), QString(), tr("Import from..."),
                       tr("Import from..."));
    connect(m_actImport, &QAction::triggered, this, &VistamerQT::OnImportFrom);
    m_actExit = make(QString(), tr("E&xit"), QString(), tr("Exit"), tr("Exit"));
    // Menu roles take effect on macOS, where Qt moves such entries into the application menu; on
    // other platforms they stay in the menu they were added to.
    m_actExit->setMenuRole(QAction::QuitRole);
    connect(m_actExit, &QAction::triggered, this, &QWidget::close);
    m_actSettings = make(QStringLiteral("UI:settings.png"), tr("&Settings..."), QString(), tr("Edit global settings"),
                         tr("Edit global settings"));
    m_actSettings->setMenuRole(QAction::PreferencesRole);
    connect(m_actSettings, &QAction::triggered, this, &VistamerQT::OnOpenSettings);
    m_actSplitLeft = make(QStringLiteral("UI:split_left.png"), tr("Show groups only"), tr("Ctrl+1"), QString(),
                          tr("Show groups only"));
    connect(m_actSplitLeft, &QAction::triggered, this, &VistamerQT::OnSliptLeft);
    m_actSplitMiddle = make(QStringLiteral("UI:split_middle.png"), tr("Show groups and panos"), tr("Ctrl+2"),
                            QString(), tr("Show groups and panos"));
    connect(m_actSplitMiddle, &QAction::triggered, this, &VistamerQT::OnSliptMiddle);
    m_actSplitRight = make(QStringLiteral("UI:split_right.png"), tr("Show panos only"), tr("Ctrl+3"), QString(),
                           tr("Show panos only"));
    connect(m_actSplitRight, &QAction::triggered, this, &VistamerQT::OnSliptRight);
    m_actHelp = make(QString(), tr("&Help"), tr("F1"), QString(), tr("Help"));
    connect(m_actHelp, &QAction::triggered, this, &VistamerQT::OnHelp);
    m_actWhatsThis = QWhatsThis::createAction(this);
    m_actWhatsThis->setIcon(QIcon(ZuiLoadPixmap(QStringLiteral("UI:whats_this.png"))));

    auto withAppIcon = [&](QAction *a) {
        a->setIcon(appIcon);
        return a;
    };
    m_actCheckUpdate = withAppIcon(
        make(QString(), tr("Check for updates..."), QString(), tr("Check for updates"), tr("Check for updates")));
    m_actThirdParty = withAppIcon(make(QString(), tr("About third party licenses..."), QString(),
                                       tr("About third party licenses..."), tr("About third party licenses...")));
    m_actThirdParty->setMenuRole(QAction::ApplicationSpecificRole);
    m_actAboutPlugins =
        withAppIcon(make(QString(), tr("&About plugins..."), QString(), tr("About plugins..."), tr("About plugins...")));
    m_actAboutPlugins->setMenuRole(QAction::ApplicationSpecificRole);
    m_actLegal =
        withAppIcon(make(QString(), tr("&About legal..."), QString(), tr("About legal..."), tr("About legal...")));
    m_actLegal->setMenuRole(QAction::ApplicationSpecificRole);
    connect(m_actLegal, &QAction::triggered, this, &VistamerQT::OnEulaTriggered);
    m_actAbout = withAppIcon(make(QString(), tr("&About"), QString(), tr("About"), tr("About")));
    m_actAbout->setMenuRole(QAction::AboutRole);
    // The application connects check-update, third-party and about when it
    // makes the main window; the about-plug-ins dialog joins through its AboutPlugin.

    // Entries without a menu: their shortcuts work anywhere in the window.
    auto hidden = [this](const QString &text, const QString &shortcut) {
        auto *a = new QAction(text, this);
        a->setShortcut(QKeySequence(shortcut));
        a->setShortcutContext(Qt::WindowShortcut);
        // Qt listens for an action's shortcut only when the action has been added to some widget.
        // These are in no menu or toolbar, so without this line their keys would do nothing.
        addAction(a);
        return a;
    };
    m_actStyleSheetEditor = hidden(QStringLiteral("Style sheet editor"), tr("Ctrl+U"));
    m_actStyleSheetEditor->setObjectName(QStringLiteral("m_actStyleSheetEditor"));
    connect(m_actStyleSheetEditor, &QAction::triggered, this, &VistamerQT::OnOpenStyleSheetEditor);
    // This is one sequence of two key presses: Ctrl+Shift+C, released, then Ctrl+Shift+H. The log
    // file entry works the same way with K and L.
    QAction *dump = hidden(QStringLiteral("Request minidump"), QStringLiteral("Ctrl+Shift+c,Ctrl+Shift+h"));
    dump->setObjectName(QStringLiteral("m_actMinidump"));
    connect(dump, &QAction::triggered, this, &VistamerQT::OnMinidumpRequested);
    QAction *log = hidden(QStringLiteral("Request log file"), QStringLiteral("Ctrl+Shift+k,Ctrl+Shift+l"));
    log->setObjectName(QStringLiteral("m_actLogfile"));
    connect(log, &QAction::triggered, this, &VistamerQT::OnLogfileRequested);

    if (UIBatchRender *batch = m_batchRender.data()) {
        // The batch window keeps ownership of this action; the toolbar and the help texts merely
        // refer to it.
        m_actBatchRender = batch->m_showHideAction;
    } else {
        // Without a render queue there is no batch window: its place stays, disabled.
        m_actBatchRender = make(QStringLiteral("UI:batch_render.png"), tr("Batch render"), QString(),
                                tr("Batch render"), tr("Batch render"));
        m_actBatchRender->setCheckable(true);
        m_actBatchRender->setEnabled(false);
    }
}

void VistamerQT::createToolBar()
{
    m_toolBar = new QToolBar(tr("Standard Buttons"), this);
    // Qt stores the toolbar's position under this name. A different name would make the stored
    // position unusable.
    m_toolBar->setObjectName(QStringLiteral("VistamerQT_ToolBar"));
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->addAction(m_actBrowseFolder);
    m_toolBar->addAction(m_actSelectPictures);
    m_toolBar->addAction(m_actImport);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actBatchRender);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actWhatsThis);
    addToolBar(m_toolBar);
}

void VistamerQT::createSplitter()
{
    // Both panes are created without a parent and are adopted by the splitter in addWidget. Groups
    // are added first, so index 0 is the groups pane and index 1 the panorama list; the three
    // split methods rely on that order.
    m_groupsView = new UIGroupsView();
    m_groupsView->setObjectName(QStringLiteral("UIGroupsView"));
    connect(m_groupsView, &UIGroupsView::MessageError, this, &VistamerQT::OnMessageError);
    m_panosView = new UIPanosView();
    m_panosView->setObjectName(QStringLiteral("UIPanosView"));
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("m_splitter"));
    setCentralWidget(m_splitter);
    m_splitter->setFrameShape(QFrame::Box);
    m_splitter->setFrameShadow(QFrame::Sunken);
    m_splitter->addWidget(m_groupsView);
    m_splitter->addWidget(m_panosView);
    m_splitter->setSizes({100, 100});
    SettingsManager *settings = appSettings();
    // Without a stored state the two panes share the width equally once the
    // window has its size (the panes' minimum widths must not tip the split
    // while the splitter is still narrow).
    m_evenSplitOnShow =
        !(settings && m_splitter->restoreState(settings->value(QString::fromLatin1(KeySplitter), QByteArray())));
    // Sends the splitter's own events through eventFilter, which acts on Enter and Leave.
    m_splitter->installEventFilter(this);
}

void VistamerQT::createMenus()
{
    m_menuFile = menuBar()->addMenu(tr("&File"));
    m_menuFile->addAction(m_actOpen);
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actSaveWorkspace);
    m_menuFile->addAction(m_actOpenWorkspace);
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actBrowseFolder);
    m_menuFile->addAction(m_actSelectPictures);
    m_menuFile->addAction(m_actImport);
    m_menuFile->addSeparator();
    m_menuRecent = m_menuFile->addMenu(tr("&Recent Files"));
    // A single connection serves every entry of the recent files menu, and the slot learns from
    // the action which one was chosen. The entries are not created here; the connection below
    // gives a slot the chance to fill the menu just before it opens.
    connect(m_menuRecent, &QMenu::triggered, this, &VistamerQT::OnMenuMRUTriggered);
    connect(m_menuRecent, &QMenu::aboutToShow, this, &VistamerQT::OnMenuFileAboutToShow);
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actExit);

    m_menuEdit = menuBar()->addMenu(tr("&Edit"));
    m_menuEdit->addAction(m_groupsView->m_actNewGroup);
    m_menuEdit->addAction(m_groupsView->m_actDetectStopAll);
    m_menuEdit->addSeparator();
    m_menuEdit->addAction(m_actSettings);

    m_menuView = menuBar()->addMenu(tr("&View"));
    QMenu *toolbars = m_menuView->addMenu(tr("Toolbars"));
    // Qt keeps this action's tick in step with the toolbar's visibility, so no code here has to
    // track it.
    toolbars->addAction(m_toolBar->toggleViewAction());
    m_menuView->addSeparator();
    m_menuView->addAction(m_actSplitLeft);
    m_menuView->addAction(m_actSplitMiddle);
    m_menuView->addAction(m_actSplitRight);

    m_menuHelp = menuBar()->addMenu(tr("&Help"));
    m_menuHelp->addAction(m_actHelp);
    m_menuHelp->addAction(m_actWhatsThis);
    m_menuHelp->addSeparator();
    m_menuHelp->addAction(m_actCheckUpdate);
    m_menuHelp->addSeparator();
    m_menuHelp->addAction(m_actThirdParty);
    m_menuHelp->addAction(m_actAboutPlugins);
    m_menuHelp->addAction(m_actLegal);
    m_menuHelp->addAction(m_actAbout);
}

void VistamerQT::createWhatsThis()
{
    // The link names a help page, with an anchor where one applies, such as
    // main_toolbar.html#open. It stays empty for entries that have no page.
    struct Entry
    {
        QAction *action;
        QString text, picture, link;
    };
    const Entry entries[] = {
        // The two workspace entries keep their historical texts: opening
        // carries the text about saving and saving the one about loading,
        // both with the open-workspace picture.
        {m_actOpenWorkspace, tr("Save each element of the interface at the current use."),
         QStringLiteral("UI:workspace_open.png"), QString()},
        {m_actSaveWorkspace,
         tr("Load a saved workspace, each element of the interface will be replaced at the latest current use saved."),
         QStringLiteral("UI:workspace_open.png"), QString()},
        {m_actImport,
         tr("Lets import projects from different origins such as images of a shooting that was taken from a motorized "
            "head or projects from the panotools."),
         QStringLiteral("UI:import_open.png"), QString()},
        {m_actBrowseFolder, tr("Build image groups from selected folders."), QStringLiteral("UI:folder_open.png"),
         QStringLiteral("main_toolbar.html#browse_folder")},
        {m_actSelectPictures, tr("Build any panoramas detected from selected images."),
         QStringLiteral("UI:picture_open.png"), QStringLiteral("main_toolbar.html#select_pictures")},
        {m_actOpen, tr("Open one or several Vistamer files (*.pano)."), QStringLiteral("UI:pano_open.png"),
         QStringLiteral("main_toolbar.html#open")},
        {m_actSettings,
         tr("Open global settings dialog box. These settings are applied to groups and panoramas. "),
         QStringLiteral("UI:settings.png"), QStringLiteral("settings.html")},
        {m_actSplitLeft, tr("Show groups view only."), QStringLiteral("UI:split_left.png"),
         QStringLiteral("main_toolbar.html")},
        {m_actSplitMiddle, tr("Show groups view and panos view."), QStringLiteral("UI:split_middle.png"),
         QStringLiteral("main_toolbar.html")},
        {m_actSplitRight, tr("Show panos view only."), QStringLiteral("UI:split_right.png"),
         QStringLiteral("main_toolbar.html")},
        {m_actBatchRender,
         tr("Opens the batch renderer, that will render one or more previously selected panoramas, in a separate "
            "window. You may continue working in this window, while the renderer runs."),
         QStringLiteral("UI:batch_render.png"), QString()},
    };
    for (const Entry &e : entries)
        buildWhatsThis(e.action, e.text, e.picture, e.link, QString());
}

// ---- file-open events, help links, splitter ----

bool VistamerQT::event(QEvent *e)
{
    if (e->type() == QEvent::FileOpen) {
        m_fileOpenList << static_cast<QFileOpenEvent *>(e)->file();
        // Starting a running timer begins its interval again, so files that arrive close together
        // are opened together. With events at 0, 100 and 300 ms the list is opened once, at about
        // 800 ms, instead of three times.
        m_fileOpenTimer->start(500);
        return true;
    }
    if (e->type() == QEvent::WhatsThisClicked) {
        showHelpDialog(static_cast<QWhatsThisClickedEvent *>(e)->href(), this);
        return true;
    }
    return QMainWindow::event(e);
}

void VistamerQT::OnTimerFileOpen()
{
    m_fileOpenTimer->stop();
    // With the GPU enabled, opening waits for the texture manager. Until it exists the list is
    // left untouched and the timer is started again, so this checks every half second and no path
    // is lost.
    if (KernelParametersSnapshot().gpuEnabled && !AppServices::textureManager()) {
        m_fileOpenTimer->start(500);
        return;
    }
    // The list is copied and emptied before anything is opened. If opening runs an event loop, for
    // a dialog say, new file-open events can add to the list meanwhile; clearing it afterwards
    // would drop them.
    const QStringList files = m_fileOpenList;
    m_fileOpenList.clear();
    // The one-argument form passes the origin Other, so these strings are taken as paths and never
    // as pictures list options.
    openArguments(files);
}

void VistamerQT::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    m_geometryAtHide.clear();
    if (m_evenSplitOnShow) {
        // Cleared before the split so that it happens on the first show only; later shows keep
        // whatever division the user has chosen.
        m_evenSplitOnShow = false;
        // OnSliptMiddle works from the current pane sizes, so the layout is applied now to give
        // the splitter its real width first.
        if (QLayout *l = layout())
            l->activate();
        OnSliptMiddle();
    }
}

void VistamerQT::hideEvent(QHideEvent *e)
{
    // A minimised window hides spontaneously; only the program's close or
    // hide is noted.
    if (!e->spontaneous())
        m_geometryAtHide = saveGeometry();
    QMainWindow::hideEvent(e);
}

bool VistamerQT::eventFilter(QObject *watched, QEvent *e)
{
    if (auto *splitter = qobject_cast<QSplitter *>(watched)) {
        if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
            // Setting the cursor a handle already has makes Qt apply it anew. The event is not
            // consumed: it goes on to the base class and to the splitter.
            for (int i = 0; i < splitter->count(); ++i)
                if (QSplitterHandle *handle = splitter->handle(i))
                    handle->setCursor(handle->cursor());
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void VistamerQT::closeEvent(QCloseEvent *e)
{
    PanoDef *rendering = nullptr;
    // The loop picks out a project that is being rendered; queued ones that have not started do
    // not cause a question. If several were rendering, the last one found would be named.
    if (RendersManager *renders = AppServices::rendersManager())
        for (PanoDef *p : renders->Queue())
            if (renders->GetState(p) == RendersManager::Rendering)
                rendering = p;
    if (rendering) {
        QMessageBox box(QMessageBox::Warning, tr("Warning"),
                        tr("%1 is rendering. Do you really want to quit ?").arg(rendering->GetProjectFilename()),
                        QMessageBox::Yes | QMessageBox::No, this);
        // No is the default, so pressing Enter by reflex keeps the render running. Closing the box
        // in any way other than with Yes counts as a refusal too.
        box.setDefaultButton(QMessageBox::No);
        box.setFixedSize(box.sizeHint());
        if (box.exec() != QMessageBox::Yes) {
            e->ignore();
            return;
        }
    }
    // This comes before the render queue is aborted. If the user refuses here, the window stays
    // open and the render the user agreed to give up carries on untouched.
    if (!m_panosView->CloseAll()) {
        e->ignore();
        return;
    }
    // The program ends: a render still running stops at once rather than
    // keep the end waiting for it (its partial output goes, the old file
    // stays).
    if (RendersManager *renders = AppServices::rendersManager())
        renders->AbortQueue();
    // Quitting is explicit because the batch window is a top-level window of its own: while it is
    // visible, Qt would not regard the main window as the last one closed.
    QCoreApplication::quit();
}

void VistamerQT::OnHelp() { showHelpDialog(QStringLiteral("index.html"), this); }

void VistamerQT::OnEulaTriggered()
{
    ZuiDialogAboutThirdParty dialog(this);
    dialog.setWindowTitle(tr("Legal"));
    // The locale's country decides, not its language: French as used in Belgium gets the general
    // licence text, and only France gets the French one.
    dialog.AddPage(QLocale().country() == QLocale::France ? QStringLiteral(":/Legal/Licence_fr.html")
                                                          : QStringLiteral(":/Legal/Licence.html"));
    dialog.exec();
}

void VistamerQT::OnSliptMiddle()
{
    const QList<int> s = m_splitter->sizes();
    const int total = s.value(0) + s.value(1);
    // The second pane gets the remainder, so no pixel is lost on odd widths: a total of 801 is
    // split into 400 and 401.
    m_splitter->setSizes({total / 2, total - total / 2});
}

void VistamerQT::OnSliptLeft()
{
    // The sum of both panes is handed to one of them, which collapses the other to 0. As a
    // collapsed pane counts as 0, the total survives repeated switching: sizes of 300 and 500
    // become 800 and 0 here, and OnSliptRight then makes them 0 and 800.
    const QList<int> s = m_splitter->sizes();
    m_splitter->setSizes({s.value(0) + s.value(1), 0});
}

void VistamerQT::OnSliptRight()
{
    const QList<int> s = m_splitter->sizes();
    m_splitter->setSizes({0, s.value(0) + s.value(1)});
}

// ---- messages and diagnosis ----

void VistamerQT::setMemoryProbe(MemoryProbe probe) { memoryProbeCell() = std::move(probe); }

bool VistamerQT::probeMemory()
{
    if (memoryProbeCell())
        return memoryProbeCell()();
    try {
        // The block is released again on return; what matters is whether new throws. A failure for
        // so small a size is taken to mean that memory is exhausted.
        std::unique_ptr<char[]> block(new char[5000]);
        return block != nullptr;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Runs between the two memory probes of OnMessageError, to win back enough memory for the program
// to continue and show its message.
void VistamerQT::releaseUnusedPictures()
{
    ImageCache *cache = ImageCache::instance();
    // Entries live until the cache itself goes, so they may be used after
    // the cache lock is released; each one is then worked on under its own.
    std::vector<ImageCacheEntry *> entries;
    {
        QMutexLocker lock(&cache->mutex);
        entries.reserve(size_t(cache->entries.size()));
        for (ImageCacheEntry *entry : qAsConst(cache->entries))
            entries.push_back(entry);
    }
    for (ImageCacheEntry *entry : entries)
        if (entry->HasFreeableImage())
            entry->FreeUnused();
}

void VistamerQT::OnMessageError(const QString &message)
{
    // The message is recorded before any check, so the list holds it even when the box shows
    // another text or no box opens at all.
    m_errors << message;
    QString text = message;
    // Any error may be a consequence of exhausted memory, so that is tested first. If the probe
    // fails and succeeds after pictures were freed, the user sees the memory advice in place of
    // the message; if it fails twice, the crash report is run and the program exits with -1.
    if (!probeMemory()) {
        releaseUnusedPictures();
        if (!probeMemory()) {
            setCrashErrorMessage(QString::fromLatin1(OutOfMemoryFatal));
            runCrashReporterNow(QString(), QString(), true);
            QCoreApplication::exit(-1);
            return;
        }
        text = tr("The application has no more memory available. It might stop working. Please consider saving your "
                  "work and try different memory settings.");
    }
    {
        QMutexLocker lock(&boxMutex());
        // The flag is tested and set under one lock, so two messages cannot both find it clear and
        // open a box each.
        if (g_boxShowing) {
            ZuiListMessage::log(text);
            return;
        }
        g_boxShowing = true;
    }
    // Set before the box opens, so a crash while it is showing is already reported with this text.
    setCrashErrorMessage(text);
    // A message naming thousands of files shows a screenful; the log has it whole.
    ZuiListMessage::show(boxOwner(this), QMessageBox::Critical, tr("Critical Error"), text);
    // Reached only when the user has closed the box. Clearing the flag earlier would let messages
    // from the box's event loop stack further boxes.
    QMutexLocker lock(&boxMutex());
    g_boxShowing = false;
}

void VistamerQT::OnMessageWarning(const QString &message)
{
    // A warning takes the shorter path: no memory probe and no text for the crash report. It obeys
    // the same flag as errors, so a warning during an error box is only logged, and an error
    // during a warning box likewise.
    m_warnings << message;
    {
        QMutexLocker lock(&boxMutex());
        if (g_boxShowing) {
            ZuiListMessage::log(message);
            return;
        }
        g_boxShowing = true;
    }
    ZuiListMessage::show(boxOwner(this), QMessageBox::Warning, tr("Warning"), message);
    QMutexLocker lock(&boxMutex());
    g_boxShowing = false;
}

void VistamerQT::OnLogfileRequested()
{
    SettingsManager *settings = appSettings();
    const QString start = settings ? settings->value(QString::fromLatin1(KeyLog), QString()) : QString();
    QString filter = QStringLiteral("All files (*.txt)");
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Select log file"), start,
                                                      QStringLiteral("All files (*.txt)"), &filter,
                                                      ZuiFileDialogOptions());
    // A null path means the user cancelled; the interceptor in use, if there is one, and the
    // stored path remain as they were.
    if (path.isNull())
        return;
    if (settings)
        settings->setValue(QString::fromLatin1(KeyLog), path);
    auto next = std::make_unique<ZMessageInterceptorToFile>(path);
    // The new interceptor is installed before the old one is retired, so messages already go to
    // the new file by the time the old object is deleted.
    ZTools::installInterceptor(next.get());
    // The previous interceptor may still be finishing a message on another
    // thread: it is retired only after a turn of the event loop.
    if (logInterceptor())
        logInterceptor().release()->deleteLater();
    // By now release() has emptied the cell, so this assignment deletes nothing. Without that step
    // it would destroy the previous interceptor at once, while another thread might still be using
    // it.
    logInterceptor() = std::move(next);
}

void VistamerQT::OnMinidumpRequested() { writeDumpNow(); }

void VistamerQT::OnOpenStyleSheetEditor()
{
    UIStyleSheetEditor *editor = m_styleSheetEditor.data();
    // A visible editor is left alone, so its files are not set again while the user is working in
    // it. A hidden one receives the current list each time it is opened.
    if (!editor || editor->isVisible())
        return;
    editor->SetStyleSheetFiles(AppServices::styleSheetFiles());
    editor->show();
}
