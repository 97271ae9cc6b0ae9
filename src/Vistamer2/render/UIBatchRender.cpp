#include "Vistamer2/render/UIBatchRender.h"

#include "Vistamer2/render/BatchDrop.h"
#include "Vistamer2/render/RenderCompletion.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIPanoPath.h"
#include "Vistamer2/views/WProgressBar.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "ZTools/ZException.h"
#include "ZTools/ZSystemInfo.h"
#include "Zui/ZuiListMessage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QResizeEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <QSplitter>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QCursor>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <algorithm>
#include <iterator>

namespace {

// A path broken at a space or after a hyphen reads as two names, and a size
// broken inside its brackets as two numbers: the heading keeps from breaking
// anywhere but after a "/" and before the size, so a long path breaks at its
// separators. Its spaces are shown as no-break spaces (a plain space is
// always a place to break) and a word joiner stands between every two other
// characters. Neither leaves the pane as such: a copy gives plain spaces and
// no joiners.
const QChar kJoiner(0x2060);

QString breakingOnlyAfterSeparators(const QString &text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        out += c == QLatin1Char(' ') ? QChar(QChar::Nbsp) : c;
        // Nothing between the two halves of a surrogate pair.
        if (i + 1 < text.size() && c != QLatin1Char('/') && !c.isHighSurrogate())
            out += kJoiner;
    }
    return out;
}

// The properties pane: what it gives to the clipboard or a drag is the text
// without the joiners.
class PropertiesText : public QTextEdit
{
public:
    using QTextEdit::QTextEdit;

protected:
    QMimeData *createMimeDataFromSelection() const override
    {
        auto *mime = new QMimeData;
        mime->setText(textCursor().selection().toPlainText().remove(kJoiner));
        return mime;
    }
};

// The splitter of the queue and the properties. As the window narrows, the
// queue gives up its width first, down to its first column and the start
// of its second, so that the properties keep the width they were given and
// the output path is laid out as it was: its names keep whole. That width
// is the one of the first layout, then the one the user's move of the
// handle leaves.
class QueueSplitter : public QSplitter
{
public:
    QueueSplitter(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent)
    {
        connect(this, &QSplitter::splitterMoved, this, [this] { m_kept = sizes().value(1, -1); });
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QSplitter::resizeEvent(event);
        const QList<int> now = sizes();
        if (now.size() != 2 || !isVisible())
            return;
        if (m_kept < 0) {
            m_kept = now[1];
            return;
        }
        const int total = now[0] + now[1];
        const int kept = std::max(now[1], std::min(m_kept, total - queueFloor()));
        if (kept != now[1])
            setSizes({total - kept, kept});
    }

private:
    int queueFloor() const
    {
        const auto *tree = qobject_cast<const QTreeWidget *>(widget(0));
        if (!tree)
            return 0;
        return tree->header()->sectionSize(0) + 8 * tree->fontMetrics().averageCharWidth() + 2 * tree->frameWidth();
    }

    int m_kept = -1; // the properties' width; -1 until the first layout
};

const char *const kCtx = "UIBatchRender";
const QString kGeometryKey = QStringLiteral("UIBatchRender/Rect");
const QString kSplitterKey = QStringLiteral("UIBatchRender/SplitterH");
QString text(const char *t) { return QCoreApplication::translate(kCtx, t); }

// The picture and the words of each queue state, in state order.
struct StateLook
{
    const char *picture;
    const char *words;
};
const StateLook kStateLooks[] = {
    {"UI:l_arrow.png", QT_TRANSLATE_NOOP("UIBatchRender", "Waiting")},
    {"UI:render.png", QT_TRANSLATE_NOOP("UIBatchRender", "Rendering")},
    {"UI:check_on.png", QT_TRANSLATE_NOOP("UIBatchRender", "Done")},
    {"UI:pause.png", QT_TRANSLATE_NOOP("UIBatchRender", "Paused")},
    {"UI:check_alert.png", QT_TRANSLATE_NOOP("UIBatchRender", "Failed")},
    {"UI:stop.png", QT_TRANSLATE_NOOP("UIBatchRender", "Aborted")},
};

// Column 0 of a queue row: the state's picture, its words as the tool tip,
// and the words as the text too when the picture cannot be loaded, so that
// a row always shows its state.
void showState(QTreeWidgetItem *item, int state)
{
    if (state < 0 || state >= int(std::size(kStateLooks)))
        state = 0; // an entry without a state counts as waiting
    const StateLook &look = kStateLooks[state];
    const QPixmap picture(QLatin1String(look.picture));
    item->setIcon(0, picture.isNull() ? QIcon() : QIcon(picture));
    item->setText(0, picture.isNull() ? text(look.words) : QString());
    item->setToolTip(0, text(look.words));
}

PanoDef *definitionOf(const QTreeWidgetItem *item)
{
    return item ? static_cast<PanoDef *>(item->data(0, Qt::UserRole).value<void *>()) : nullptr;
}
} // namespace

UIBatchRender::UIBatchRender(RendersManager *manager, QWidget *parent)
    : WDialog(parent, Qt::Window), m_rendersManager(manager), m_panosManager(new PanosManager())
{
    setObjectName(QStringLiteral("UIBatchRendersClass"));
    resize(518, 400);
    setMinimumSize(400, 400);
    setAcceptDrops(true);
    setWindowTitle(text("Batch renderer"));
    setWindowIcon(QIcon(QStringLiteral("UI:batch_render.png")));

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_3"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QVBoxLayout();
    inner->setObjectName(QStringLiteral("verticalLayout"));
    inner->setContentsMargins(9, 9, 9, 9);
    m_gbRender = new QGroupBox(text("Rendering queue && properties"), this);
    m_gbRender->setObjectName(QStringLiteral("m_gbRender"));
    auto *groupLayout = new QVBoxLayout(m_gbRender);
    m_splitterH = new QueueSplitter(Qt::Horizontal, m_gbRender);
    m_splitterH->setObjectName(QStringLiteral("m_splitterH"));
    m_twRenders = new QTreeWidget(m_splitterH);
    m_twRenders->setObjectName(QStringLiteral("m_twRenders"));
    m_twRenders->setAlternatingRowColors(true);
    m_twRenders->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_twRenders->setRootIsDecorated(false);
    m_twRenders->setUniformRowHeights(true);
    m_twRenders->setColumnCount(2);
    m_twRenders->setHeaderLabels({text("State"), text("Project name")});
    m_teProperties = new PropertiesText(m_splitterH);
    m_teProperties->setObjectName(QStringLiteral("m_teProperties"));
    m_teProperties->setReadOnly(true);
    groupLayout->addWidget(m_splitterH);
    m_wProgressBar = new WProgressBar(this);
    m_wProgressBar->setObjectName(QStringLiteral("m_wProgressBar"));
    m_wProgressBar->setAlignment(Qt::AlignCenter);
    m_wProgressBar->setOrientation(Qt::Horizontal);
    m_wProgressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_wProgressBar->hide();
    inner->addWidget(m_wProgressBar);
    inner->addWidget(m_gbRender);
    outer->addLayout(inner);

    m_contextMenu = new QMenu(this);
    auto action = [this](QAction *&a, const char *name, const char *label, const char *icon, const QKeySequence &key,
                         bool checkable) {
        a = new QAction(QIcon(QLatin1String(icon)), text(label), this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        a->setCheckable(checkable);
    };
    action(m_actOpenBatch, "m_actOpenBatch", "Open rendering queue", "UI:batch_render_open.png", QKeySequence("Ctrl+O"), false);
    action(m_actSaveBatch, "m_actSaveBatch", "Save rendering queue", "UI:batch_render_save.png", QKeySequence("Ctrl+S"), false);
    action(m_actStart, "m_actStart", "Start batch", "UI:start.png", QKeySequence("Ctrl+G"), true);
    action(m_actAbort, "m_actAbort", "Abort rendering", "UI:stop.png", QKeySequence("Ctrl+B"), false);
    action(m_actPause, "m_actPause", "Pause batch", "UI:pause.png", QKeySequence("Ctrl+P"), true);
    action(m_actAddProject, "m_actAddProject", "Add project ...", "UI:pano_add.png", QKeySequence("Ctrl+I"), false);
    action(m_actWaitState, "m_actWaitState", "Ready to be rendered", "UI:l_arrow.png", QKeySequence(), false);
    action(m_actRemove, "m_actRemove", "Remove project", "UI:pano_remove.png", QKeySequence(Qt::Key_Delete), false);
    action(m_actOutputFolder, "m_actOutputFolder", "Open rendering directory", "UI:folder_open.png", QKeySequence("Ctrl+D"), false);
    action(m_actAbortContinue, "m_actAbortContinue", "Abort rendering", "UI:stop.png", QKeySequence(), false);
    action(m_actAbortStop, "m_actAbortStop", "Abort rendering && stop batch", "UI:stop.png", QKeySequence(), false);
    m_actWhatsThis = QWhatsThis::createAction(this);
    m_actWhatsThis->setObjectName(QStringLiteral("m_actWhatsThis"));
    m_actWhatsThis->setIcon(QIcon(QStringLiteral("UI:whats_this.png")));
    m_actRemove->setEnabled(false);
    m_actOutputFolder->setEnabled(false);
    m_showHideAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    // The action also sits on the main window's and the editor's tool bars,
    // where Ctrl+R is "Render all..." and the image view's rotation: its keys
    // answer only inside this window, where they hide it.
    m_showHideAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_showHideAction);
    m_showHideAction->setStatusTip(text("Batch render"));

    m_dropMarker = new QRubberBand(QRubberBand::Rectangle, this);
    m_dropMarker->setObjectName(QStringLiteral("m_dropMarker"));
    m_dropMarker->hide();
    m_loadProgress = new UIProgress(this);
    m_loadProgress->setObjectName(QStringLiteral("m_loadProgress"));
    m_loadProgress->setModal(true);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("m_toolBar"));
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_toolBar->addActions({m_actOpenBatch, m_actSaveBatch});
    m_toolBar->addSeparator();
    m_toolBar->addActions({m_actAddProject, m_actRemove});
    m_toolBar->addSeparator();
    m_toolBar->addActions({m_actStart, m_actPause, m_actAbortContinue});
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actOutputFolder);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actWhatsThis);
    outer->insertWidget(0, m_toolBar);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        auto *trayMenu = new QMenu(this);
        trayMenu->addActions({m_actStart, m_actPause});
        trayMenu->addSeparator();
        trayMenu->addAction(m_actAbort);
        m_trayIcon = new QSystemTrayIcon(windowIcon(), this);
        m_trayIcon->setContextMenu(trayMenu);
        m_trayIcon->setToolTip(text("Nothing to render"));
        m_trayIcon->show();
        connect(m_trayIcon, &QSystemTrayIcon::activated, this, &UIBatchRender::OnSysTrayIconActivated);
    }
    m_twRenders->viewport()->installEventFilter(this);
    for (int c = 0; c < 2; ++c)
        m_twRenders->resizeColumnToContents(c);

    connect(manager, &RendersManager::FinalRenderStart, this, &UIBatchRender::OnFinalRenderStart);
    connect(manager, QOverload<PanoDef *>::of(&RendersManager::FinalRenderDone), this,
            QOverload<PanoDef *>::of(&UIBatchRender::OnFinalRenderDone));
    connect(manager, QOverload<QString>::of(&RendersManager::FinalRenderDone), this,
            QOverload<QString>::of(&UIBatchRender::OnFinalRenderDone));
    connect(manager, &RendersManager::Updated, this, &UIBatchRender::OnUpdated);
    connect(manager, &RendersManager::CanBePausedAborted, this, &UIBatchRender::OnCanBePausedAborted);
    connect(manager, SIGNAL(ProgressOpen(QString, QString)), m_wProgressBar, SLOT(OnOpen(QString, QString)));
    connect(manager, SIGNAL(ProgressNextStage(int, int, QString)), m_wProgressBar,
            SLOT(OnNextStage(int, int, QString)));
    connect(manager, SIGNAL(ProgressStep()), m_wProgressBar, SLOT(OnStep()));
    connect(manager, SIGNAL(ProgressClose()), m_wProgressBar, SLOT(OnClose()));
    // No card previews the projects queued here: they are loaded ready to render.
    m_panosManager->SetReadyToRender(true);
    connect(m_panosManager, &PanosManager::panoramaLoaded, this, &UIBatchRender::OnPanoramaLoaded);
    connect(m_panosManager, SIGNAL(ProgressOpen(QString, QString)), m_loadProgress, SLOT(OnOpen(QString, QString)));
    connect(m_panosManager, SIGNAL(ProgressNextStage(int, int, QString)), m_loadProgress,
            SLOT(OnNextStage(int, int, QString)));
    connect(m_panosManager, SIGNAL(ProgressStep()), m_loadProgress, SLOT(OnStep()));
    connect(m_panosManager, SIGNAL(ProgressClose()), m_loadProgress, SLOT(OnClose()));
    connect(m_loadProgress, &UIProgress::Abort, m_panosManager, &PanosManager::OnAbort);
    // What the loading refuses (a file that is no project, a project that
    // cannot be read) is said; the loading thread only sends the text.
    connect(&m_panosManager->connector, &ZMessageConnector::errorMessage, this, &UIBatchRender::OnMessageError,
            Qt::QueuedConnection);
    connect(m_panosManager, &QThread::finished, this, &UIBatchRender::OnLoadingEnded, Qt::QueuedConnection);
    connect(m_actOpenBatch, &QAction::triggered, this, &UIBatchRender::OnOpenBatchTriggered);
    connect(m_actSaveBatch, &QAction::triggered, this, &UIBatchRender::OnSaveBatchTriggered);
    connect(m_actStart, &QAction::triggered, this, &UIBatchRender::OnStartTriggered);
    connect(m_actPause, &QAction::triggered, this, &UIBatchRender::OnPauseTriggered);
    connect(m_actAbort, &QAction::triggered, this, &UIBatchRender::OnAbortTriggered);
    connect(m_actAbortContinue, &QAction::triggered, this, &UIBatchRender::OnAbortRenderingContinueTriggered);
    connect(m_actAbortStop, &QAction::triggered, this, &UIBatchRender::OnAbortRenderingStopTriggered);
    connect(m_actAddProject, &QAction::triggered, this, &UIBatchRender::OnAddProjectTriggered);
    connect(m_actWaitState, &QAction::triggered, this, &UIBatchRender::OnWaitStateTriggered);
    connect(m_actRemove, &QAction::triggered, this, &UIBatchRender::OnDelProjectTriggered);
    connect(m_actOutputFolder, &QAction::triggered, this, &UIBatchRender::OnOutputFolderTriggered);
    connect(m_twRenders, &QTreeWidget::itemSelectionChanged, this, &UIBatchRender::OnLVRendersSelectionChanged);
    connect(m_twRenders, &QTreeWidget::itemDoubleClicked, this, &UIBatchRender::OnLVRendersDoubleClicked);

    m_rendersManager->Start();
    RestoreGeometry(this, kGeometryKey);
    if (SettingsManager *s = RenderServices::currentSettings())
        m_splitterH->restoreState(s->byteArrayValue(kSplitterKey));
    OnUpdated();
    OnLVRendersSelectionChanged();
}

UIBatchRender::~UIBatchRender()
{
    // A window never opened leaves the stored layout alone.
    if (m_wasShown) {
        SaveGeometry(this, kGeometryKey);
        if (SettingsManager *s = RenderServices::currentSettings())
            s->setValue(kSplitterKey, m_splitterH->saveState());
    }
    delete m_panosManager;
}

// ---- The view --------------------------------------------------------------------------

void UIBatchRender::OnUpdated()
{
    if (m_deferUpdates) {
        ScheduleUpdate();
        return;
    }
    QSet<PanoDef *> selected;
    for (QTreeWidgetItem *item : m_twRenders->selectedItems())
        selected.insert(definitionOf(item));
    const QSignalBlocker blocker(m_twRenders);
    m_twRenders->clear();
    const QList<PanoDef *> queue = m_rendersManager->Queue();
    for (PanoDef *def : queue) {
        QString name;
        const bool present = m_rendersManager->WithQueued(def, [&name](PanoDef &d) { name = d.GetProjectFilename(); });
        if (!present)
            continue;
        auto *item = new QTreeWidgetItem(m_twRenders);
        showState(item, m_rendersManager->GetState(def));
        item->setData(0, Qt::UserRole, QVariant::fromValue<void *>(def));
        item->setText(1, name);
        item->setSelected(selected.contains(def));
    }
    switch (m_rendersManager->GetRunState()) {
    case 0:
        m_actStart->setEnabled(true);
        // Still checked while the projects being queued wait for their render.
        m_actStart->setChecked(m_startWanted);
        m_actPause->setEnabled(false);
        m_actPause->setChecked(false);
        m_actAbort->setEnabled(false);
        break;
    case 1:
        m_actStart->setEnabled(true);
        m_actStart->setChecked(true);
        if (m_canBePausedAborted) {
            m_actPause->setEnabled(true);
            m_actPause->setChecked(false);
            m_actAbort->setEnabled(true);
        }
        break;
    case 2:
        m_actStart->setEnabled(false);
        m_actPause->setEnabled(true);
        m_actPause->setChecked(true);
        m_actAbort->setEnabled(false);
        break;
    default:
        break;
    }
    OnLVRendersSelectionChanged();
}

QList<PanoDef *> UIBatchRender::selectedDefinitions() const
{
    QList<PanoDef *> defs;
    for (QTreeWidgetItem *item : m_twRenders->selectedItems())
        if (PanoDef *def = definitionOf(item))
            defs << def;
    return defs;
}

void UIBatchRender::OnLVRendersSelectionChanged()
{
    QString html;
    const QList<PanoDef *> defs = selectedDefinitions();
    for (PanoDef *def : defs) {
        // Rows keep bare pointers: each is read only while the queue still holds it.
        m_rendersManager->WithQueued(def, [&html](PanoDef &d) {
            const QString path = QDir::toNativeSeparators(d.GetRenderFilename(false));
            const qint64 size = QFileInfo(path).size();
            // The size in its brackets is one piece: it follows the path's
            // last name, or where both do not fit one line, goes whole to
            // the next (the plain space before it is the one place to break
            // outside the path's separators).
            const QString sizeText = size > 0
                ? QStringLiteral(" <small>")
                    + breakingOnlyAfterSeparators(QStringLiteral("( ") + ZSystemInfo::sizeText(uint64_t(size))
                                                  + QStringLiteral(" )"))
                          .toHtmlEscaped()
                    + QStringLiteral("</small>")
                : QString();
            // Paths and summary lines are text; only the summary's own
            // report block stays a preformatted block.
            QString summary = d.GetSummaryText().toHtmlEscaped();
            summary.replace(QLatin1String("&lt;pre&gt;"), QLatin1String("<pre>"))
                .replace(QLatin1String("&lt;/pre&gt;"), QLatin1String("</pre>"))
                .replace(QLatin1String("\n"), QLatin1String("<br/>"));
            html += QStringLiteral("<h3>%1%2</h3>").arg(breakingOnlyAfterSeparators(path).toHtmlEscaped(), sizeText)
                + QStringLiteral("<hr>") + summary;
        });
    }
    m_teProperties->setHtml(html);
    const bool any = !defs.isEmpty();
    m_actRemove->setEnabled(any);
    m_actOutputFolder->setEnabled(any);
    m_actWaitState->setEnabled(any);
}

void UIBatchRender::openFolderOf(PanoDef *def)
{
    QString folder;
    if (!m_rendersManager->WithQueued(def, [&folder](PanoDef &d) { folder = d.GetRenderFolder(); }))
        return;
    // Opened by its canonical path only; a folder not made yet opens nothing.
    OpenFolderOrSayMissing(this, folder);
}

void UIBatchRender::OnLVRendersDoubleClicked(QTreeWidgetItem *item, int)
{
    if (PanoDef *def = definitionOf(item))
        openFolderOf(def);
}

void UIBatchRender::OnOutputFolderTriggered()
{
    for (PanoDef *def : selectedDefinitions())
        openFolderOf(def);
}

// ---- Tray and completion -----------------------------------------------------------------

void UIBatchRender::OnFinalRenderStart(QString fullFilename)
{
    show();
    const QString message = text("%1 is rendering").arg(QFileInfo(fullFilename).fileName());
    if (m_trayIcon) {
        m_trayIcon->setToolTip(message);
        m_trayIcon->showMessage(windowTitle(), message, QSystemTrayIcon::Information, 10000);
    }
}

void UIBatchRender::OnFinalRenderDone(QString fullFilename)
{
    const QString message = text("%1 is done").arg(QFileInfo(fullFilename).fileName());
    if (m_trayIcon) {
        m_trayIcon->showMessage(windowTitle(), message, QSystemTrayIcon::Information, 10000);
        m_trayIcon->setToolTip(text("Nothing to render"));
    }
}

void UIBatchRender::OnFinalRenderDone(PanoDef *panoDef)
{
    RenderCompletion::OnFinalRenderDone(m_rendersManager, panoDef, RenderServices::instance().settings);
}

// ---- Commands -----------------------------------------------------------------------------

void UIBatchRender::BringToFront()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    // The focus on no window, or still on a dialog that is closing: the
    // window manager's answer to the close is on its way.
    const QWindow *focus = QGuiApplication::focusWindow();
    const bool answered =
        focus && focus->isVisible() && (focus == windowHandle() || focus->type() != Qt::Dialog);
    if (!answered && !m_frontAtFocus)
        m_frontAtFocus = connect(qApp, &QGuiApplication::focusWindowChanged, this,
                                 &UIBatchRender::OnFocusWindowChanged);
}

void UIBatchRender::OnFocusWindowChanged(QWindow *focus)
{
    if (!focus)
        return; // the focus left a window: the answer is still to come
    disconnect(m_frontAtFocus);
    m_frontAtFocus = QMetaObject::Connection();
    if (focus != windowHandle() && isVisible()) {
        raise();
        activateWindow();
    }
}

void UIBatchRender::OnMessageError(QString mess)
{
    if (!isVisible())
        show();
    ZuiListMessage::show(this, QMessageBox::Critical, text("Critical error"), mess);
}

void UIBatchRender::AddProjects(const QStringList &paths)
{
    m_pendingProjects << paths;
    // The first step at once, so that a few projects are queued (or refused)
    // before the call returns; the others a step per turn of the event loop.
    QueueProjectsStep();
}

void UIBatchRender::QueueProjectsStep()
{
    // A locate-files question asked by this step turns the event loop: the
    // step it lets run waits for this one.
    if (m_queueingStep)
        return;
    m_queueingStep = true;
    QList<FactoryFrom *> sources;
    for (int n = 0; n < kProjectsPerStep && !m_pendingProjects.isEmpty(); ++n) {
        const QString path = m_pendingProjects.takeFirst();
        try {
            const QString notProject = RendersManager::ItemRefusal(path);
            if (!notProject.isEmpty())
                throw ZException(notProject, ZLOC("UIBatchRender", 2));
            QStringList stored, resolved;
            QString error;
            const int found = ReadProjectImages(path, stored, resolved, &error);
            // A project that cannot be opened says why (a folder, a pipe, a
            // file that is not there).
            if (found == 0 && stored.isEmpty() && !error.isEmpty())
                throw ZException(text("Can't open file: \n%1").arg(path) + QLatin1Char('\n') + error,
                                 ZLOC("UIBatchRender", 1));
            if (found == 0 && !locate(path, stored))
                throw ZException(text("Can't open file: \n%1").arg(path), ZLOC("UIBatchRender", 1));
            sources << new FactoryFromAppFile(path, found == 2 ? resolved : stored, found != 1, 0);
        } catch (const ZException &e) {
            OnMessageError(e.message());
        }
    }
    if (!sources.isEmpty())
        m_panosManager->Load(sources);
    m_queueingStep = false;
    if (!m_pendingProjects.isEmpty())
        QTimer::singleShot(0, this, &UIBatchRender::QueueProjectsStep);
}

bool UIBatchRender::IsQueueing() const { return !m_pendingProjects.isEmpty() || m_panosManager->isRunning(); }

bool UIBatchRender::locate(const QString &project, QStringList &pictures)
{
    if (pictures.isEmpty())
        return false;
    // Asked again until every listed picture exists.
    for (;;) {
        if (locateFiles) {
            if (!locateFiles(pictures))
                return false;
        } else {
            UIPanoPath dialog(pictures, nullptr);
            dialog.SetDefaultFolder(QFileInfo(project).absoluteDir().canonicalPath());
            if (dialog.exec() != QDialog::Accepted)
                return false;
            pictures = dialog.GetFilenames();
        }
        if (std::all_of(pictures.cbegin(), pictures.cend(), [](const QString &p) { return QFileInfo(p).isFile(); }))
            return true;
    }
}

void UIBatchRender::LoadBatchFiles(const QStringList &paths)
{
    QStringList projects;
    for (const QString &path : paths) {
        try {
            QStringList listed;
            m_rendersManager->LoadBatch(path, listed);
            // The queue now holds this batch: what an earlier list had not
            // queued yet is not queued after it.
            m_pendingProjects.clear();
            for (const QString &item : listed) {
                const QString itself = RendersManager::ItemRefusal(item, path);
                if (itself.isEmpty())
                    projects << item;
                else
                    OnMessageError(itself);
            }
        } catch (const ZException &e) {
            OnMessageError(e.message());
        }
    }
    AddProjects(projects);
}

void UIBatchRender::OnPanoramaLoaded(PanoDef *pDef)
{
    // Many projects arrive in one turn of the event loop: the queue view is
    // rebuilt once after them, not once per project.
    m_deferUpdates = true;
    m_rendersManager->Insert(m_insertIndex, pDef);
    m_deferUpdates = false;
    ++m_insertIndex;
    delete pDef;
    // A start asked for while the queue was filling renders what arrived
    // since, though the run had ended with the projects queued before.
    if (m_startWanted && !m_rendersManager->isRunning())
        m_rendersManager->Start();
}

void UIBatchRender::OnLoadingEnded()
{
    if (m_pendingProjects.isEmpty() && !m_panosManager->isRunning())
        m_startWanted = false;
    ScheduleUpdate();
}

void UIBatchRender::ScheduleUpdate()
{
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_updateScheduled = false;
        OnUpdated();
    });
}

void UIBatchRender::OnAddProjectTriggered()
{
    const QStringList paths = chooseProjects ? chooseProjects(this) : QStringList();
    m_insertIndex = m_rendersManager->Queue().size();
    AddProjects(paths);
}

void UIBatchRender::OnOpenBatchTriggered()
{
    const QString path = chooseBatchToOpen ? chooseBatchToOpen(this) : QString();
    if (path.isEmpty())
        return;
    m_insertIndex = m_rendersManager->Queue().size();
    LoadBatchFiles({path});
}

void UIBatchRender::OnSaveBatchTriggered()
{
    const QString path = chooseBatchToSave ? chooseBatchToSave(this) : QString();
    if (path.isEmpty())
        return;
    // Written through a save file: a failed save keeps the old file and says
    // why, in the manager's words (the file, and a project the file could
    // not name).
    if (!m_rendersManager->SaveBatch(path)) {
        const QString why = m_rendersManager->lastErrorMessage();
        OnMessageError(why.isEmpty() ? text("Can't create file: %1").arg(path) : why);
    }
}

void UIBatchRender::OnDelProjectTriggered() { m_rendersManager->Remove(selectedDefinitions()); }

void UIBatchRender::OnWaitStateTriggered()
{
    for (PanoDef *def : selectedDefinitions()) {
        const int state = m_rendersManager->GetState(def);
        if (state != 1 && state != 3)
            m_rendersManager->SetState(def, 0);
    }
    OnUpdated();
}

void UIBatchRender::OnStartTriggered(bool b)
{
    // Projects still being queued are rendered as they arrive.
    m_startWanted = b && IsQueueing();
    if (b)
        m_rendersManager->Start();
    else
        m_rendersManager->Stop();
}

void UIBatchRender::OnPauseTriggered(bool b) { m_rendersManager->Pause(b); }
void UIBatchRender::OnAbortTriggered() { m_rendersManager->Abort(); }
void UIBatchRender::OnAbortRenderingContinueTriggered() { m_rendersManager->Abort(); }

void UIBatchRender::OnAbortRenderingStopTriggered()
{
    m_rendersManager->Abort();
    m_rendersManager->Stop();
}

void UIBatchRender::OnStopTriggered() { m_rendersManager->Stop(); }

void UIBatchRender::OnCloseTriggered() { close(); }

void UIBatchRender::OnCanBePausedAborted(bool b)
{
    m_canBePausedAborted = b;
    m_actPause->setEnabled(b);
    m_actAbort->setEnabled(b);
}

void UIBatchRender::OnSysTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick) {
        showNormal();
        activateWindow();
    }
}

bool UIBatchRender::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_twRenders->viewport() && event->type() == QEvent::ContextMenu) {
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        QTreeWidgetItem *item = m_twRenders->itemAt(menuEvent->pos());
        if (!item || !item->isSelected()) {
            m_twRenders->clearSelection();
            if (item)
                item->setSelected(true);
        }
        m_contextMenu->clear();
        m_contextMenu->addAction(m_actWaitState);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(m_actRemove);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(m_actOutputFolder);
        m_contextMenu->popup(menuEvent->globalPos());
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Drops --------------------------------------------------------------------------------

QTreeWidgetItem *UIBatchRender::rowAtOrAbove(const QPoint &viewportPos) const
{
    for (int y = viewportPos.y(); y >= 0; --y)
        if (QTreeWidgetItem *item = m_twRenders->itemAt(viewportPos.x(), y))
            return item;
    return nullptr;
}

int UIBatchRender::DropIndexAt(const QPoint &windowPos) const
{
    const int count = m_twRenders->topLevelItemCount();
    if (!m_twRenders->rect().contains(m_twRenders->mapFrom(this, windowPos)))
        return count;
    const QPoint p = m_twRenders->viewport()->mapFrom(this, windowPos);
    QTreeWidgetItem *item = rowAtOrAbove(p);
    if (!item)
        return count;
    const QRect r = m_twRenders->visualItemRect(item);
    return BatchDrop::DropIndex(m_twRenders->indexOfTopLevelItem(item), r.top(), r.height(), p.y(), count);
}

bool UIBatchRender::updateDropMarker(const QPoint &windowPos)
{
    if (!m_twRenders->rect().contains(m_twRenders->mapFrom(this, windowPos))) {
        m_dropMarker->hide();
        return false;
    }
    QWidget *viewport = m_twRenders->viewport();
    const QPoint p = viewport->mapFrom(this, windowPos);
    QTreeWidgetItem *item = rowAtOrAbove(QPoint(0, p.y()));
    QPoint at(-4, -4);
    if (item) {
        const QRect r = m_twRenders->visualItemRect(item);
        at = QPoint(r.left() - 4, (r.top() + r.height() / 2 < p.y() ? r.bottom() + 1 : r.top()) - 4);
    }
    m_dropMarker->setGeometry(QRect(viewport->mapTo(this, at), QSize(viewport->width() + 8, 8)));
    m_dropMarker->show();
    m_dropMarker->raise();
    return true;
}

void UIBatchRender::dragEnterEvent(QDragEnterEvent *event)
{
    m_dragInside = true;
    if (m_autoScrollTimer == -1)
        m_autoScrollTimer = startTimer(100, Qt::CoarseTimer);
    dragMoveEvent(event);
}

void UIBatchRender::dragMoveEvent(QDragMoveEvent *event)
{
    const BatchDrop::Drop drop = BatchDrop::Classify(event->mimeData());
    Qt::DropAction action = Qt::IgnoreAction;
    switch (drop.kind) {
    case BatchDrop::Kind::Projects:
        updateDropMarker(event->pos());
        action = Qt::CopyAction;
        break;
    case BatchDrop::Kind::Batch:
        m_dropMarker->hide();
        action = Qt::CopyAction;
        break;
    case BatchDrop::Kind::Rows:
        action = updateDropMarker(event->pos()) ? Qt::MoveAction : Qt::IgnoreAction;
        break;
    case BatchDrop::Kind::Refused:
        m_dropMarker->hide();
        break;
    }
    event->setDropAction(action);
    if (action == Qt::IgnoreAction)
        event->ignore(QRect());
    else
        event->accept(QRect());
}

void UIBatchRender::dragLeaveEvent(QDragLeaveEvent *event)
{
    // The marker and the scrolling stay 100 ms: a drag that comes back in
    // time keeps them.
    m_dragInside = false;
    if (m_dragLeaveTimer == -1)
        m_dragLeaveTimer = startTimer(100);
    event->accept();
}

void UIBatchRender::stopTimer(int &id)
{
    if (id != -1)
        killTimer(id);
    id = -1;
}

void UIBatchRender::ScrollQueueAt(const QPoint &treePos)
{
    QScrollBar *bar = m_twRenders->verticalScrollBar();
    const int h = m_twRenders->height();
    if (treePos.y() >= 0 && treePos.y() <= 63)
        bar->setValue(bar->value() - (63 - treePos.y()));
    else if (treePos.y() >= h - 64 && treePos.y() <= h - 1)
        bar->setValue(bar->value() + (treePos.y() - (h - 64)));
}

void UIBatchRender::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_autoScrollTimer && m_autoScrollTimer != -1) {
        ScrollQueueAt(m_twRenders->mapFromGlobal(QCursor::pos()));
    } else if (event->timerId() == m_dragLeaveTimer && m_dragLeaveTimer != -1) {
        if (!m_dragInside) {
            m_dropMarker->hide();
            stopTimer(m_autoScrollTimer);
        }
        stopTimer(m_dragLeaveTimer);
    } else {
        WDialog::timerEvent(event);
        return;
    }
    event->accept();
}

void UIBatchRender::dropEvent(QDropEvent *event)
{
    const BatchDrop::Drop drop = BatchDrop::Classify(event->mimeData());
    m_dropMarker->hide();
    stopTimer(m_autoScrollTimer);
    stopTimer(m_dragLeaveTimer);
    m_dragInside = false;
    switch (drop.kind) {
    case BatchDrop::Kind::Projects:
    case BatchDrop::Kind::Batch:
        m_insertIndex = DropIndexAt(event->pos());
        AddProjects(drop.projects);
        LoadBatchFiles(drop.batches);
        event->setDropAction(Qt::CopyAction);
        break;
    case BatchDrop::Kind::Rows:
        m_rendersManager->Move(DropIndexAt(event->pos()), selectedDefinitions());
        event->setDropAction(Qt::MoveAction);
        break;
    case BatchDrop::Kind::Refused:
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->accept();
}
