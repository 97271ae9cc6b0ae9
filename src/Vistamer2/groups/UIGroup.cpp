/*
 * Shows one detection group as a card with an icon view, a detail view and a summary, and turns
 * the user's edits into calls on the group and the groups manager. Signals of the group add rows;
 * in the other direction, a row leaving the model makes OnRowsRemoved take its pictures out of the
 * group, so removing rows is how pictures are removed. Rows hold paths, not pictures, and a path
 * is looked up in the group before it is used. Edits go through confirmChange, and a running
 * detection locks them. SetGroup has to come before any of this, and OnClose drops the group
 * pointer before the card closes.
 */
#include "Vistamer2/groups/UIGroup.h"
#include "Vistamer2/views/FileDialogs.h"

#include "Vistamer2/groups/UIDetectionSettings.h"
#include "Vistamer2/groups/UIWizardApplyPlugin.h"
#include "Vistamer2/views/CardCaption.h"
#include "Vistamer2/views/GroupsLayout.h"
#include "Vistamer2/pictures/ImagePropertiesDialog.h"
#include "Vistamer2/render/UIRenderSettings.h"
#include "Vistamer2/settings/UIOptimizationSettings.h"
#include "Vistamer2/settings/UIPanoSettings.h"
#include "Zui/ZuiDialogSettings.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/AppServices.h"
#include "Vistamer2/groups/GroupSTDModel.h"
#include "Vistamer2/groups/GroupSummary.h"
#include "Vistamer2/groups/UICreateStacksByN.h"
#include "Vistamer2/views/ItemDelegates.h"
#include "Vistamer2/views/WProgressBar.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/managers/DetectionPassedOver.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/PreviewStore.h"
#include "ZImage/picture/StackDef.h"
#include "ZTools/ZException.h"

#include <QStatusBar>
#include <QMainWindow>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QCache>
#include <QStyle>
#include <QStyleOption>
#include <QPointer>
#include <atomic>
#include <QHash>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace {
// The time a card spends adding rows in one turn of the event loop.
constexpr qint64 kRowsTurnNs = 10 * 1000 * 1000;

// The summary column: its pictures come decoded once for every card.
class SummaryText : public QTextEdit
{
public:
    using QTextEdit::QTextEdit;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (type == QTextDocument::ImageResource) {
            // The summary's HTML names its pictures by URL. An invalid answer means the name is
            // not one of the shared icons, and the normal lookup takes over.
            const QVariant shared = summaryIcon(name);
            if (shared.isValid())
                return shared;
        }
        return QTextEdit::loadResource(type, name);
    }
};

// The built-in pictures of the cards' actions, loaded once for every card
// (a pane of thousands of cards would otherwise decode each for each card).
// GUI thread only.
QIcon cardIcon(const QString &name)
{
    static QHash<QString, QIcon> icons;
    auto it = icons.find(name);
    if (it == icons.end())
        it = icons.insert(name, QIcon(name));
    // Returned by value: copies of a QIcon share their data, and a reference into the hash could
    // dangle after a later insert.
    return it.value();
}

QFont cardFont()
{
    return QFont(QStringLiteral("Arial"), 8);
}

// Paints the picture's preview over a 128 x 128 image of the given format.
QImage previewImage(ImageDef *def, QImage::Format format)
{
    QImage icon(128, 128, format);
    QPainter painter(&icon);
    // Copies the preview's pixels together with their transparency instead of blending them with
    // what the new image holds, which QImage does not initialise.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!def)
        return icon;
    try {
        // A picture that can no longer be read keeps an unfilled icon.
        PreviewHold hold(def);
        if (const ZImage *preview = hold.image()) {
            QImage image;
            preview->ToQImage(image);
            if (!image.isNull())
                painter.drawImage(icon.rect(), image);
        }
    } catch (const ZException &) {
    }
    return icon;
}
} // namespace

UIGroup::UIGroup(QWidget *parent) : QFrame(parent)
{
    // close() therefore also deletes the card, and nothing may use it after OnClose has run.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFrameStyle(QFrame::Box | QFrame::Sunken);
    setAcceptDrops(true);

    m_model = new GroupSTDModel(this);

    // Actions that depend on a selection or on known pictures start disabled; OnSelectionChanged
    // and updateStackActions switch them on later. The tool tip doubles as the status bar text.
    const auto action = [this](const char *text, const char *icon, const char *tip, bool enabled) {
        auto *a = new QAction(tr(text), this);
        if (icon)
            a->setIcon(cardIcon(QString::fromLatin1(icon)));
        a->setToolTip(tr(tip));
        a->setStatusTip(tr(tip));
        a->setEnabled(enabled);
        return a;
    };
    m_actDetect = action("Detect", "UI:start.png", "Start/Stop detection", true);
    m_actGroupSettings = action("Group Settings", "UI:settings.png", "Group settings", true);
    m_actImageProperties = action("Image &properties", "UI:picture_info_g.png", "Image properties", true);
    m_actImageProperties->setShortcut(QKeySequence(Qt::ALT + Qt::Key_Return, Qt::ALT + Qt::Key_Enter));
    m_actImageProperties->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_actAddImages = action("&Add images...", "UI:picture_add_g.png", "Add images", true);
    m_actPluginWizard = action("Plugin wizard", "UI:plugin.png", "Plugin wizard", true);
    m_actPluginWizard->setShortcut(QKeySequence(Qt::ALT + Qt::Key_P));
    m_actPluginWizard->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut with this context works in the widgets its action was added to and in their
    // children. The toolbar alone would limit Alt+P to a focus inside the toolbar, so the card
    // gets the action too.
    addAction(m_actPluginWizard);
    m_actClose = action("Close", "UI:close_bar.png", "Close", true);
    m_actViewImage = action("&View image...", nullptr, "View image", false);
    m_actOpenContainingFolder = action("&Open containing folder...", nullptr, "Open containing folder", false);
    m_actCopyToNewGroup = action("Copy images to a &new group", nullptr, "Copy images to a new group", false);
    m_actMoveToNewGroup = action("&Move images to a new group", nullptr, "Move images to a new group", false);
    m_actCopy = action("&Copy images", nullptr, "Copy images", false);
    m_actCopy->setShortcut(QKeySequence::Copy);
    // The clipboard is asked now because its change signal will not come for content that is
    // already there.
    m_actPaste = action("&Paste images", nullptr, "Paste images", ClipboardHasFileNames());
    m_actPaste->setShortcut(QKeySequence::Paste);
    m_actRemove = action("&Remove images", "UI:picture_remove_g.png", "Remove images", false);
    m_actRemove->setShortcut(QKeySequence(Qt::Key_Delete));
    // Many cards can share one window. With the usual window-wide context the same key in several
    // cards would be ambiguous and trigger none of them; this way the card that has the focus
    // reacts.
    for (QAction *a : {m_actCopy, m_actPaste, m_actRemove})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_actKeep = action("Keep selected images", "UI:picture_remove_g.png", "Keep selected images", false);
    m_actReload = action("&Reload pictures", "UI:picture_reload_g.png", "Reload pictures", false);
    m_actCreateStack = action("Group selection into stack", nullptr, "Group selection into stack", false);
    m_actCreateStacksByN = action("Create stacks by N...", nullptr, "Create stacks by N...", false);
    m_actUnstack = action("Unstack", nullptr, "Unstack", false);
    m_actViewDetails = action("View &details", nullptr, "View Details", true);
    m_actViewDetails->setCheckable(true);
    m_actViewIcon = action("View &icon", nullptr, "Icon view", true);
    m_actViewIcon->setCheckable(true);
    m_actViewIcon->setChecked(true);
    m_actSplitGroup = action("Split group here", nullptr, "Split group here", false);
    // Exclusive, so checking one view unchecks the other. The icon view is checked above and its
    // page is made current at the end of the layout, which keeps the menu and the display in step.
    auto *viewGroup = new QActionGroup(this);
    viewGroup->setExclusive(true);
    viewGroup->addAction(m_actViewIcon);
    viewGroup->addAction(m_actViewDetails);

    const struct
    {
        QAction *action;
        const char *text, *icon;
    } help[] = {
        {m_actDetect,
         "Launch the detection of any panoramas in this group.<br/>Detection will find zero to many panoramas. You "
         "can stop detection at any time.",
         "UI:start.png"},
        {m_actGroupSettings,
         "Open settings dialog box for this group.<br/>By changing these settings, you can adjust the quality of "
         "detection. The settings are only applied to the current group.",
         "UI:settings.png"},
        {m_actImageProperties,
         "Open image properties dialog box for this group.<br/>You can tweak the focal length, the speed, the "
         "aperture and the lens type (standard, fisheye   ) of the images. You can also apply a circular crop to "
         "fisheye images.",
         "UI:picture_info_g.png"},
        {m_actAddImages, "Opens a file browser allowing to click pictures to add to the current group.",
         "UI:picture_add_g.png"},
        {m_actPluginWizard,
         "The module wizard lets you select plug-ins used to process the images entering the software (Lens "
         "correction, Mistbane or External stack processing).",
         "UI:plugin.png"},
    };
    for (const auto &h : help)
        h.action->setWhatsThis(buildWhatsThis(nullptr, tr(h.text), QString::fromLatin1(h.icon), QString(),
                                              h.action->toolTip()));

    m_treeView = new QTreeView;
    m_treeView->setObjectName(QStringLiteral("UIGroup_TreeView"));
    m_treeView->setModel(m_model);
    m_treeView->setIconSize(QSize(32, 32));
    // Sorting acts on the model, which both views share, so a click on a header here also reorders
    // the icon view.
    m_treeView->setSortingEnabled(true);
    m_treeView->setAlternatingRowColors(true);
    // Lets the tree take the height of one row for all of them instead of measuring each, which
    // matters with thousands of rows.
    m_treeView->setUniformRowHeights(true);
    m_treeView->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_treeView->header()->setSectionsClickable(true);
    m_listView = new QListView;
    m_listView->setObjectName(QStringLiteral("UIGroup_ListView"));
    m_listView->setModel(m_model);
    // Must follow both setModel calls, because setModel gives a view a new selection model. One
    // selection serves both views, and for that reason the rest of the class can ask the tree
    // alone, even while the icon view is in front.
    m_listView->setSelectionModel(m_treeView->selectionModel());
    m_listView->setIconSize(QSize(128, 128));
    m_listView->setViewMode(QListView::IconMode);
    m_listView->setResizeMode(QListView::Adjust);
    // Tens of thousands of cells are laid out over several turns of the event
    // loop, not in one that the window would wait for.
    m_listView->setLayoutMode(QListView::Batched);
    m_listView->setBatchSize(1000);
    // One cell per thumbnail, as wide as the thumbnail and a margin, with
    // one line of name: a long name loses its middle instead of widening
    // its cell to a whole row (the thumbnails after it then went out of
    // sight), and the pictures of one series keep their distinct ends.
    m_listView->setWordWrap(false);
    ElideNamesInTheMiddle(m_listView);
    SetThumbnailSize(m_listView->iconSize());
    // DragOnly lets the views start drags but accept no drops; a drop over them travels up to the
    // card's own drag and drop handlers. The four actions are added so that their shortcuts work
    // while a view has the focus.
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_treeView), static_cast<QAbstractItemView *>(m_listView)}) {
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setDragDropMode(QAbstractItemView::DragOnly);
        view->addActions({m_actCopy, m_actPaste, m_actRemove, m_actImageProperties});
    }
    // The order of the pages is fixed: ViewIcon selects index 0 and ViewDetail index 1.
    m_views = new QStackedWidget;
    m_views->addWidget(m_listView);
    m_views->addWidget(m_treeView);

    m_teSummary = new SummaryText;
    m_teSummary->setReadOnly(true);
    // Without interaction the text cannot be selected, and the viewport also gives up the text
    // cursor that would suggest it.
    m_teSummary->setTextInteractionFlags(Qt::NoTextInteraction);
    m_teSummary->viewport()->unsetCursor();
    m_teSummary->setFont(cardFont());
    m_teSummary->setLineWrapMode(QTextEdit::NoWrap);
    m_teSummary->setFixedWidth(150);
    m_lbTitle = new CardCaption;
    m_tbClose = new QToolButton;
    m_tbClose->setObjectName(QStringLiteral("m_tbClose"));
    m_tbClose->setDefaultAction(m_actClose);
    m_toolBar = new QToolBar(tr("Group toolbar"));
    m_toolBar->setObjectName(QStringLiteral("UIGroup_ToolBar"));
    m_toolBar->setIconSize(QSize(24, 24));
    // The title gives way to the buttons, never the other way round.
    m_toolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_toolBar->addActions({m_actDetect, m_actGroupSettings, m_actImageProperties, m_actAddImages, m_actPluginWizard});
    // Detect is the one button that shows its text beside the icon, since that text changes with
    // the state: "Detect", "Stop" or "Cancelling...".
    if (auto *detectButton = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_actDetect)))
        detectButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A child of the card that is in no layout: resizeEvent places it over the bottom edge, so
    // showing or hiding it does not move the rest.
    m_progressBar = new WProgressBar(this);
    m_progressBar->hide();
    m_progressBar->setMaximumHeight(16);
    m_progressBar->setFont(cardFont());

    auto *closeFrame = new QFrame;
    auto *closeLayout = new QVBoxLayout(closeFrame);
    closeLayout->setContentsMargins(0, 0, 0, 0);
    closeLayout->setSpacing(0);
    closeLayout->setAlignment(Qt::AlignRight | Qt::AlignTop);
    closeLayout->addWidget(m_tbClose);
    auto *title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->addWidget(m_toolBar);
    title->addWidget(m_lbTitle);
    title->addWidget(closeFrame);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(m_teSummary);
    body->addWidget(m_views);
    auto *card = new QVBoxLayout(this);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);
    card->addLayout(title);
    card->addLayout(body);
    m_lbLeftOut = new QLabel;
    m_lbLeftOut->setObjectName(QStringLiteral("UIGroup_LeftOut"));
    m_lbLeftOut->setWordWrap(true);
    m_lbLeftOut->setFont(cardFont());
    m_lbLeftOut->setTextFormat(Qt::PlainText);
    m_lbLeftOut->hide();
    card->addWidget(m_lbLeftOut);
    m_views->setCurrentIndex(0);

    m_contextMenu = new QMenu(this);
    connect(m_actDetect, &QAction::triggered, this, &UIGroup::OnDetectPano);
    connect(m_actAddImages, &QAction::triggered, this, &UIGroup::OnAddImage);
    connect(m_actClose, &QAction::triggered, this, &UIGroup::OnClose);
    connect(m_actPluginWizard, &QAction::triggered, this, &UIGroup::OpenPlugin);
    connect(m_actImageProperties, &QAction::triggered, this, &UIGroup::OpenProperty);
    connect(m_actGroupSettings, &QAction::triggered, this, &UIGroup::OpenSetting);
    // The signal before the removal is needed: OnRowsRemoved reads the paths out of the rows, and
    // afterwards they are gone.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &UIGroup::OnRowsRemoved);
    connect(m_treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &UIGroup::OnSelectionChanged);
    connect(m_treeView, &QAbstractItemView::activated, this, &UIGroup::ViewImageDef);
    connect(m_listView, &QAbstractItemView::activated, this, &UIGroup::ViewImageDef);
    // OnRemove exists twice: without an argument it is the user's command, with a StackDef it is
    // the group's announcement. The overload has to be named in both connections.
    const struct
    {
        QAction *action;
        void (UIGroup::*slot)();
    } edits[] = {
        {m_actCopy, &UIGroup::OnCopy},
        {m_actPaste, &UIGroup::OnPaste},
        {m_actRemove, QOverload<>::of(&UIGroup::OnRemove)},
        {m_actKeep, &UIGroup::OnKeep},
        {m_actReload, &UIGroup::OnReloadImage},
        {m_actViewImage, &UIGroup::ViewImageDef},
        {m_actOpenContainingFolder, &UIGroup::OpenContainingFolder},
        {m_actCopyToNewGroup, &UIGroup::OnCopyToNewGroup},
        {m_actMoveToNewGroup, &UIGroup::OnMoveToNewGroup},
        {m_actCreateStack, &UIGroup::CreateStack},
        {m_actCreateStacksByN, &UIGroup::CreateStackByN},
        {m_actUnstack, &UIGroup::DispatchStack},
        {m_actSplitGroup, &UIGroup::OnSplitGroup},
    };
    for (const auto &e : edits)
        connect(e.action, &QAction::triggered, this, e.slot);
    connect(m_actViewDetails, &QAction::triggered, this, &UIGroup::ViewDetail);
    connect(m_actViewIcon, &QAction::triggered, this, &UIGroup::ViewIcon);
    connect(QApplication::clipboard(), &QClipboard::changed, this, &UIGroup::OnClipboardChanged);
}

UIGroup::~UIGroup() = default;

// Expects a group that is not null, and one call per card: a second call would add its connections
// to those of the first. The connections are made before the rows, and the rows that take too long
// are left to addPendingBatch.
void UIGroup::SetGroup(Group *group)
{
    m_group = group;
    connect(group, &Group::Add, this, &UIGroup::OnAdd);
    connect(group, &Group::Remove, this, QOverload<StackDef *>::of(&UIGroup::OnRemove));
    connect(group, &Group::GroupChanged, this, &UIGroup::OnGroupChanged);
    connect(group, &Group::ProgressOpen, m_progressBar, [this](QString pr, QString t) { m_progressBar->OnOpen(pr, t); });
    connect(group, &Group::ProgressClose, m_progressBar, &WProgressBar::OnClose);
    connect(group, &Group::ProgressNextStage, m_progressBar,
            [this](int mini, int maxi, QString s) { m_progressBar->OnNextStage(mini, maxi, s); });
    connect(group, &Group::ProgressStep, m_progressBar, &WProgressBar::OnStep);
    connect(group, &Group::DetectionStart, this, &UIGroup::OnDetectionStart);
    connect(group, &Group::DetectionDone, this, &UIGroup::OnDetectionDone);
    // Pictures the detection could not read: named on the card and in the
    // main window's status bar, where the user looks after a detection.
    connect(group, &Group::PicturesLeftOut, this, [this](const QString &note) {
        // The rows are remade from the group, which no longer holds them.
        m_rebuildingRows = true;
        // The flag just set keeps OnRowsRemoved from taking each cleared row's pictures out of the
        // group. The waiting stacks are dropped as well, because the loop below adds all the
        // stacks the group holds and they would otherwise appear twice.
        m_pendingStacks.clear();
        m_model->removeRows(0, m_model->rowCount());
        for (StackDef *stack : m_group->Definition()->stacks)
            Add(stack);
        m_rebuildingRows = false;
        updateStackActions();
        scheduleGroupChanged();
        m_lbLeftOut->setText(m_group->Definition()->leftOutNote);
        m_lbLeftOut->setVisible(!m_group->Definition()->leftOutNote.isEmpty());
        if (auto *main = qobject_cast<QMainWindow *>(window()))
            main->statusBar()->showMessage(note);
    });
    const QList<StackDef *> &stacks = group->Definition()->stacks;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < stacks.size(); ++i) {
        // Once one stack has to wait, the later ones wait too, so the remaining stacks keep their
        // order. If a row took 1 ms, about ten would be added here and the others in later turns
        // of the event loop.
        if (m_pendingStacks.isEmpty() && clock.nsecsElapsed() < kRowsTurnNs)
            Add(stacks.at(i));
        else
            m_pendingStacks << stacks.at(i);
    }
    if (!m_pendingStacks.isEmpty())
        QTimer::singleShot(1, this, &UIGroup::addPendingBatch);
    m_lbLeftOut->setText(group->Definition()->leftOutNote);
    m_lbLeftOut->setVisible(!group->Definition()->leftOutNote.isEmpty());
    updateStackActions();
    // Title and summary are read from the group and not from the rows, so they are complete even
    // while rows are still being added.
    OnGroupChanged();
}

// Makes the eight cells of a picture in a fixed column order: name, size, five values from the
// EXIF data and, in column 7, the lens. UpdateImageDefRows relies on these numbers. Cell 0 carries
// the path in UserRole, the key by which other methods find the picture. The caller owns the cells
// until a model or a parent item takes them.
QList<QStandardItem *> UIGroup::MakeRow(ImageDef *def)
{
    QList<QStandardItem *> row;
    const auto item = [&row](const QString &text) {
        auto *i = new QStandardItem(text);
        // The cells only show the picture's data; an edited text would have no way back into it.
        i->setFlags(i->flags() & ~Qt::ItemIsEditable);
        row << i;
    };
    item(def->GetFileName());
    item(QStringLiteral("%1x%2").arg(def->GetWidth()).arg(def->GetHeight()));
    item(shutterSpeedText(def->exif.aperture));
    item(shutterSpeedText(def->exif.speed));
    item(shutterSpeedText(static_cast<double>(def->exif.exposureBias)));
    item(QString::number(def->exif.focal35mm, 'g'));
    item(def->exif.GetDateText());
    const int lens = def->GetLensModel();
    item(lens == 1 ? tr("Fisheye") : lens == 2 ? tr("Equirectangular") : tr("Standard"));
    row[0]->setData(def->GetPath(), Qt::UserRole);
    return row;
}

namespace {

// Icons drawn for the first time unpack a preview each: a turn of the event
// loop draws new icons for about 8 ms, and the views that wanted more show
// those blank and paint again at the next turn. However many cards fill the
// pane at once, its painting never holds the window. GUI thread only.
class NewIconTurn
{
public:
    // True when a new icon may be drawn now; else the painter's view paints
    // again at the next turn.
    static bool mayDraw(QPainter *painter)
    {
        State &s = state();
        // The time is checked before an icon is drawn, not during it, so a turn can overrun: with
        // 7 ms spent another icon still begins, and if it needs 5 ms the turn ends at 12 ms.
        if (s.spentNs < kTurnNs)
            return true;
        QPaintDevice *device = painter ? painter->device() : nullptr;
        if (!device || device->devType() != QInternal::Widget)
            return true; // a picture made of the view, not the view: drawn whole
        // The cast is valid because the device type was just found to be a widget. A guarded
        // pointer is kept since the view may be deleted before the next turn.
        const QPointer<QWidget> view(static_cast<QWidget *>(device));
        if (!s.waiting.contains(view))
            s.waiting << view;
        queueNextTurn();
        return false;
    }
    static void spent(qint64 ns)
    {
        // The next turn is queued even when time is left, because that turn is what sets the sum
        // back to 0. Otherwise small amounts from unrelated paints would add up until new icons
        // were held back for no reason.
        state().spentNs += ns;
        queueNextTurn();
    }

private:
    static constexpr qint64 kTurnNs = 8 * 1000 * 1000;
    struct State
    {
        qint64 spentNs = 0;
        bool queued = false;
        QList<QPointer<QWidget>> waiting;
    };
    static State &state()
    {
        static State s;
        return s;
    }
    static void queueNextTurn()
    {
        State &s = state();
        // One timer serves all the views of a turn, however many ask. Without an application
        // object there is no event loop to wait for.
        if (s.queued || !qApp)
            return;
        s.queued = true;
        QTimer::singleShot(0, qApp, [] {
            State &next = state();
            next.queued = false;
            next.spentNs = 0;
            // The list is emptied before the views are told. update() only requests a paint, so
            // the paints come later and find the sum at 0 and an empty list, in which views that
            // still lack time can enter themselves again.
            const QList<QPointer<QWidget>> waiting = std::move(next.waiting);
            next.waiting.clear();
            for (const QPointer<QWidget> &view : waiting)
                if (view)
                    view->update();
        });
    }
};

// A picture's icon drawn from its preview when a view paints it, rather than
// a 128 x 128 pixmap held by every row: a group of tens of thousands of
// pictures would hold gigabytes of icons. The most recently drawn icons are
// kept (GUI thread only), each under its engine's own number, so that a
// remade icon never shows an older one's pixels.
class PreviewIconEngine : public QIconEngine
{
public:
    // `count` above 1 adds the stack badge with that number.
    PreviewIconEngine(ImageDef *picture, int count, QImage::Format format)
        : m_picture(picture), m_count(count), m_format(format), m_number(nextNumber())
    {
    }

    // The copy keeps the number and so shares the cached pixels, which is right because picture,
    // count and format are the same.
    QIconEngine *clone() const override { return new PreviewIconEngine(*this); }

    // An icon is never enlarged, and its square shape is kept: a request for 200 x 200 gives 128 x
    // 128, one for 100 x 50 gives 50 x 50, and one for 32 x 32 gives just that.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        QSize actual(kSide, kSide);
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap shown = full();
        const QSize actual = actualSize(size, mode, state);
        // A scaled icon has its own cache entry, keyed by the engine's number and the size, with
        // the width in the upper 16 bits and the height in the lower: 32 x 32 becomes 0x00200020.
        if (actual != shown.size()) {
            // Views ask at their icon size at every paint: scaled once.
            const Key key(m_number, quint32(actual.width()) << 16 | quint32(actual.height() & 0xffff));
            if (QPixmap *kept = drawn().object(key)) {
                shown = *kept;
            } else {
                shown = shown.scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                // The cache owns what it is given and may delete it at any later insert. That is
                // why a separate pixmap goes in and callers get a copy; the pixel data is shared
                // between the two.
                drawn().insert(key, new QPixmap(shown));
            }
        }
        // The selected or disabled look is made from the normal one at each call and is not
        // cached, so it follows the current palette and style.
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            shown = QApplication::style()->generatedIconPixmap(mode, shown, &option);
        }
        return shown;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // An icon whose full size is still cached costs little and is drawn without asking. One
        // that has to be unpacked needs permission, and if refused its view is already noted for a
        // repaint.
        if (!drawn().contains(Key(m_number, 0)) && !NewIconTurn::mayDraw(painter))
            return; // blank until a later turn
        QElapsedTimer clock;
        clock.start();
        const QPixmap shown = pixmap(rect.size(), mode, state);
        // Cheap, cached drawings are counted too, so a turn's sum covers all the time spent on
        // getting icons ready.
        NewIconTurn::spent(clock.nsecsElapsed());
        // Centres the icon when the space is larger: a 128 pixel icon in a width of 150 starts 11
        // pixels from the left.
        painter->drawPixmap(
            QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2, (rect.height() - shown.height()) / 2),
                  shown.size()),
            shown);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) const override { return {QSize(kSide, kSide)}; }

private:
    static constexpr int kSide = 128;

    // Numbers start at 1 and are not handed out again. Entries left in the cache by a deleted
    // engine can therefore not be found by a newer one; they stay until the cache pushes them out.
    static quint64 nextNumber()
    {
        static std::atomic<quint64> counter{0};
        return ++counter;
    }
    // An icon's number and the size drawn (0: the full 128 x 128).
    using Key = QPair<quint64, quint32>;
    // An insert without a stated cost counts as 1, so the limit is a number of entries, and a
    // small scaled icon takes up as much of it as a full one.
    static QCache<Key, QPixmap> &drawn()
    {
        // About 400 icons of at most 64 KB.
        static QCache<Key, QPixmap> cache(400);
        return cache;
    }

    QPixmap full() const
    {
        // Returned as a copy, since the entry itself may disappear with the next insert.
        if (QPixmap *kept = drawn().object(Key(m_number, 0)))
            return *kept;
        QImage icon = previewImage(m_picture.data(), m_format);
        if (m_count > 1) {
            QPainter painter(&icon);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            const QPixmap badge(QStringLiteral("UI:icon_bkt.png"));
            // The badge sits in the lower right corner at its own size: one 40 pixels wide would
            // start at x = 88. The number is centred in the same rectangle.
            const QRect where(icon.width() - badge.width(), icon.height() - badge.height(), badge.width(),
                              badge.height());
            painter.drawPixmap(where.topLeft(), badge);
            painter.drawText(where, Qt::AlignCenter, QString::number(m_count));
        }
        const QPixmap made = QPixmap::fromImage(icon);
        drawn().insert(Key(m_number, 0), new QPixmap(made));
        return made;
    }

    // A row can keep its icon longer than its picture lives; the guarded pointer then turns null
    // instead of dangling.
    QPointer<ImageDef> m_picture;
    int m_count;
    QImage::Format m_format;
    quint64 m_number;
};

} // namespace

// The first picture stands for the stack. The number for the badge is the size of the whole list,
// and a stack of one picture gets no badge.
QIcon UIGroup::MakeStackIcon(StackDef *stack)
{
    const QList<QPointer<ImageDef>> pictures = stack->Images();
    return QIcon(new PreviewIconEngine(pictures.isEmpty() ? nullptr : pictures.first().data(), int(pictures.size()),
                                       QImage::Format_ARGB32));
}

QIcon UIGroup::MakeImageIcon(ImageDef *def)
{
    return QIcon(new PreviewIconEngine(def, 1, QImage::Format_ARGB32_Premultiplied));
}

// Adds one top row per stack, showing its first living picture. UserRole + 1 of that row holds the
// paths of all its pictures; child rows do not have this list, and other methods tell the two
// kinds apart by it. A stack of three gives a top row with three paths and three child rows, the
// first picture among them; a stack of one gives no child rows, and a stack without living
// pictures gives no row.
void UIGroup::Add(StackDef *pStackDef)
{
    QStringList paths;
    QList<ImageDef *> pictures;
    for (const QPointer<ImageDef> &p : pStackDef->Images())
        if (ImageDef *def = p.data()) {
            paths << def->GetPath();
            pictures << def;
        }
    if (pictures.isEmpty())
        return;
    QList<QStandardItem *> top = MakeRow(pictures.first());
    top[0]->setData(paths, Qt::UserRole + 1);
    top[0]->setData(MakeStackIcon(pStackDef), Qt::DecorationRole);
    if (pictures.size() > 1) {
        for (int i = 0; i < pictures.size(); ++i) {
            QList<QStandardItem *> child = MakeRow(pictures[i]);
            child[0]->setData(MakeImageIcon(pictures[i]), Qt::DecorationRole);
            for (int c = 0; c < child.size(); ++c)
                top[0]->setChild(i, c, child[c]);
        }
    }
    m_model->appendSortedByName(top);
}

// Returns the pictures in the order of the rows, as the user sees them, not in the group's order.
// The table by path avoids a search through the group for each row. Paths that the group no longer
// holds are skipped, and stacks still waiting for their rows are not included.
QList<QPointer<ImageDef>> UIGroup::GetImageDefs() const
{
    QList<QPointer<ImageDef>> result;
    if (!m_group)
        return result;
    QHash<QString, ImageDef *> byPath;
    for (StackDef *stack : m_group->Definition()->stacks)
        for (const QPointer<ImageDef> &p : stack->images)
            if (ImageDef *def = p.data())
                byPath.insert(def->GetPath(), def);
    for (int row = 0; row < m_model->rowCount(); ++row)
        for (const QString &path : m_model->index(row, 0).data(Qt::UserRole + 1).toStringList()) {
            const auto it = byPath.constFind(path);
            if (it != byPath.constEnd())
                result << QPointer<ImageDef>(it.value());
        }
    return result;
}

// Stops at the first row that leads to a picture of the group, so the usual answer, true, comes
// quickly even for a large group.
bool UIGroup::HasKnownPictures() const
{
    if (!m_group)
        return false;
    for (int row = 0; row < m_model->rowCount(); ++row)
        for (const QString &path : m_model->index(row, 0).data(Qt::UserRole + 1).toStringList())
            if (m_group->FindImageDef(path))
                return true;
    return false;
}

// Rebuilds title and summary by going through every picture of the group. Slots that can fire many
// times in a row should call scheduleGroupChanged instead.
void UIGroup::OnGroupChanged()
{
    if (!m_group)
        return;
    m_actDetect->setEnabled(m_group->HasStacks());
    const GroupDef *def = m_group->Definition();
    m_lbTitle->setCaption(groupTitleText(def->number, def->detectionState.load()));
    // The group's pictures, in no particular order: the summary holds
    // ranges and a count (a group of tens of thousands is summed up at once).
    QVector<SummaryPicture> pictures;
    for (const StackDef *stack : def->stacks)
        for (const QPointer<ImageDef> &p : stack->images)
            if (const ImageDef *picture = p.data())
                pictures << summaryPicture(*picture);
    m_teSummary->setHtml(groupSummaryHtml(pictures, AppServices::locale(), m_teSummary->devicePixelRatioF()));
    updateGeometry(); // the card's height follows its summary
}

QSize UIGroup::sizeHint() const { return QSize(300, summaryCardHeight(this, m_teSummary, 260)); }

void UIGroup::addPendingBatch()
{
    if (!m_group || m_pendingStacks.isEmpty()) {
        m_pendingStacks.clear();
        return;
    }
    // A stack that left the group meanwhile is not shown.
    QSet<const StackDef *> present;
    // The stacks are put into a set once per batch, because searching the group's list again for
    // each waiting stack would be slow for thousands of them.
    present.reserve(m_group->Definition()->stacks.size());
    for (const StackDef *stack : m_group->Definition()->stacks)
        present.insert(stack);
    QElapsedTimer clock;
    clock.start();
    while (!m_pendingStacks.isEmpty() && clock.nsecsElapsed() < kRowsTurnNs) {
        const QPointer<StackDef> stack = m_pendingStacks.takeFirst();
        // Two tests are needed: a null pointer means the stack was deleted, while the set catches
        // one that still exists but no longer belongs to this group.
        if (stack && present.contains(stack.data()))
            Add(stack.data());
    }
    if (!m_pendingStacks.isEmpty()) {
        // Returning to the event loop between two batches lets input and painting through. The
        // actions and the summary wait for the last batch.
        QTimer::singleShot(1, this, &UIGroup::addPendingBatch);
        return;
    }
    updateStackActions();
    scheduleGroupChanged();
}

void UIGroup::OnAdd(StackDef *pStackDef)
{
    Add(pStackDef);
    updateStackActions();
    scheduleGroupChanged();
}

// Answers the group's announcement and leaves the rows alone; just the actions, the title and the
// summary are brought up to date.
void UIGroup::OnRemove(StackDef *)
{
    updateStackActions();
    scheduleGroupChanged();
}

void UIGroup::scheduleGroupChanged()
{
    // The title and summary read every picture: when a group announces many
    // stacks in a row they are rebuilt once, after the last of them.
    if (m_group)
        m_actDetect->setEnabled(m_group->HasStacks());
    // Ten stacks announced in one turn of the event loop lead to one rebuild: the first call
    // starts the timer and the other nine return here.
    if (m_groupChangedPending)
        return;
    m_groupChangedPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change reported while it runs is scheduled again
        // and not lost.
        m_groupChangedPending = false;
        OnGroupChanged();
    });
}

// applyStackLock comes last because it only switches actions off. Whatever the lines above have
// enabled, a running detection has the final word; other methods that enable edit actions end in
// the same way.
void UIGroup::updateStackActions()
{
    const bool known = HasKnownPictures();
    m_actReload->setEnabled(known);
    m_actCreateStacksByN->setEnabled(known);
    applyStackLock();
}

void UIGroup::ViewDetail()
{
    m_views->setCurrentIndex(1);
}

void UIGroup::ViewIcon()
{
    m_views->setCurrentIndex(0);
}

void UIGroup::SetThumbnailSize(QSize size)
{
    // The grid has to follow the icon size. For thumbnails of 128 x 128 a cell is 128 + 16 = 144
    // wide and 128 + 16 plus one line of text high, so 159 with a font height of 15.
    m_listView->setIconSize(size);
    // A cell per thumbnail: a margin each side, one line of name below.
    const int margin = 8;
    m_listView->setGridSize(
        QSize(size.width() + 2 * margin, size.height() + margin + m_listView->fontMetrics().height() + margin));
}

bool UIGroup::ClipboardHasFileNames()
{
    const QMimeData *data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasFormat(QString::fromLatin1(kFullFilenamesMime));
}

void UIGroup::OnClipboardChanged()
{
    // The clipboard alone does not decide: during a detection the lock below switches Paste off
    // again.
    m_actPaste->setEnabled(ClipboardHasFileNames());
    applyStackLock();
}

void UIGroup::setBusyActionsEnabled(bool enabled)
{
    for (QAction *a : {m_actDetect, m_actGroupSettings, m_actImageProperties, m_actAddImages, m_actPluginWizard, m_actClose})
        a->setEnabled(enabled);
}

// Also handed to AddPictures by its name in SLOT(), so renaming it compiles without an error but
// leaves the actions disabled after a drop.
void UIGroup::EnableActions()
{
    setBusyActionsEnabled(true);
}

void UIGroup::DisableActions()
{
    setBusyActionsEnabled(false);
}

// ---- closing, detection ----

void UIGroup::OnClose()
{
    // A running detection keeps the card open. OnDetectionStart also disables the close action,
    // but that signal may not have arrived yet.
    if (m_group && m_group->isRunning())
        return;
    if (m_group) {
        if (ThreadingManager *threading = AppServices::threadingManager())
            threading->StopDetection(m_group);
        if (GroupsManager *groups = AppServices::groupsManager())
            groups->RemoveGroup(m_group);
        // Dropped after the manager has removed the group, so that a slot called between here and
        // the card's deletion finds no group; the methods that can still be reached test for that.
        m_group = nullptr;
    }
    close();
}

bool UIGroup::StacksLocked() const
{
    // Either condition is enough. The flag covers the time between the group's start and done
    // signals, the question to the group covers a detection whose start signal has not reached the
    // card.
    return m_detectionActive || (m_group && m_group->isRunning());
}

// Only switches off, so it belongs after any code that enables these actions. It does not switch
// them on again when the lock ends; OnDetectionDone has them worked out anew.
void UIGroup::applyStackLock()
{
    if (!StacksLocked())
        return;
    for (QAction *a : {m_actPaste, m_actRemove, m_actKeep, m_actMoveToNewGroup, m_actCreateStack,
                       m_actCreateStacksByN, m_actUnstack, m_actSplitGroup})
        a->setEnabled(false);
}

// One action both starts and stops, and its translated label is the state that decides. The texts
// compared here must therefore match those set in OnDetectionStart and OnDetectionDone. The checks
// before a start explain in a message why a detection cannot work; errors from the threading
// manager end up in the handler at the bottom.
void UIGroup::OnDetectPano()
{
    try {
        if (!isEnabled() || !m_group)
            return;
        if (m_group->HasMixedLenses()) {
            QMessageBox box(QMessageBox::Warning, tr("Warning"),
                            tr("It seems that this group contains fisheye images as well as standard lens images. "
                               "We don't support mixing different type of lens yet."),
                            QMessageBox::Ok);
            box.exec();
            return;
        }
        if (!m_group->CanDetect()) {
            QMessageBox::warning(nullptr, tr("Warning"),
                                 tr("You are using a template for the detection on this group. However the number "
                                    "of images in this group doesn't match the number of images needed for this "
                                    "template."),
                                 QMessageBox::Ok);
            return;
        }
        // A panorama needs two pictures at least, not all in one stack; a
        // lone one would only end in "no panorama found".
        if (m_actDetect->text() != tr("Stop") && DetectionPassedOver::tooFewPictures(*m_group->Definition())) {
            // Nonzero when the group's pictures form a single stack. The message then advises
            // unstacking; with zero the group simply has too few pictures.
            const int stacked = DetectionPassedOver::oneStackPictures(*m_group->Definition());
            QMessageBox::warning(nullptr, tr("Warning"),
                                 stacked ? tr("The %1 pictures of this group are one stack: a panorama needs at least "
                                              "two stacks. Unstack them, or add pictures to this group, before "
                                              "detecting.")
                                               .arg(stacked)
                                         : tr("A panorama needs at least two pictures: add pictures to this group "
                                              "before detecting."),
                                 QMessageBox::Ok);
            return;
        }
        ThreadingManager *threading = AppServices::threadingManager();
        if (!threading)
            return;
        if (m_actDetect->text() == tr("Stop")) {
            // Disabled before the stop is requested, so a second click cannot request it again
            // while the detection winds down. OnDetectionDone restores the action.
            m_actDetect->setEnabled(false);
            m_actDetect->setText(tr("Cancelling..."));
            try {
                threading->StopDetection(m_group);
            } catch (const ZException &) {
                // The stop failed: the action shows the group's actual state again.
                if (m_group->isRunning()) {
                    m_actDetect->setText(tr("Stop"));
                    m_actDetect->setEnabled(true);
                } else {
                    // The detection has already ended, so the card returns to rest in the same way
                    // as after the done signal.
                    OnDetectionDone(m_group);
                }
                // Passed on to the outer handler, which shows the message; this inner one only
                // puts the action right.
                throw;
            }
        } else {
            // The label is left alone here. It changes in OnDetectionStart, once the group reports
            // that it really has started.
            threading->StartDetection(m_group);
        }
    } catch (const ZException &e) {
        QMessageBox::critical(nullptr, tr("Critical error"), QStringLiteral("%1").arg(e.message()), QMessageBox::Ok);
    }
}

void UIGroup::OnDetectionStart(Group *)
{
    m_detectionActive = true;
    m_actDetect->setText(tr("Stop"));
    m_actDetect->setIcon(cardIcon(QStringLiteral("UI:stop.png")));
    // This disables Detect along with the others, so the action is enabled again below: it is now
    // the Stop button and must stay usable.
    DisableActions();
    m_actDetect->setEnabled(true);
    applyStackLock();
}

void UIGroup::OnDetectionDone(Group *)
{
    // Has to be cleared first. The calls below all end in applyStackLock, which with the flag
    // still set would disable the edit actions again.
    m_detectionActive = false;
    m_actDetect->setEnabled(true);
    m_actDetect->setText(tr("Detect"));
    m_actDetect->setIcon(cardIcon(QStringLiteral("UI:start.png")));
    EnableActions();
    // EnableActions covers the six busy actions only. The others depend on the selection, the
    // clipboard and the rows, so each of these is evaluated again.
    OnSelectionChanged();
    OnClipboardChanged();
    updateStackActions();
    // Sent last, when the card is back in its resting state, in case a receiver closes things in
    // response.
    emit CheckForCmdClose();
}

// ---- picture and stack lists ----

QList<QPointer<ImageDef>> UIGroup::GetSelectedImageDefs() const
{
    QList<QPointer<ImageDef>> result;
    if (!m_group)
        return result;
    // selectedRows(0) gives one index per row, in the column that holds the paths. A stack row
    // stands for all its pictures; a child row has no list and falls back on its single path.
    for (const QModelIndex &index : m_treeView->selectionModel()->selectedRows(0)) {
        QStringList paths = index.data(Qt::UserRole + 1).toStringList();
        if (paths.isEmpty())
            paths << index.data(Qt::UserRole).toString();
        for (const QString &path : paths)
            if (ImageDef *def = m_group->FindImageDef(path))
                result << QPointer<ImageDef>(def);
    }
    return result;
}

// Finds each stack through the first path of its row: path to picture, picture to stack. Child
// rows are skipped, as are rows whose picture has left the group, and a stack is listed once. The
// result follows the order of the rows given.
QList<QPointer<StackDef>> UIGroup::stacksOfRows(const QModelIndexList &rows) const
{
    QList<QPointer<StackDef>> result;
    if (!m_group)
        return result;
    for (const QModelIndex &index : rows) {
        const QStringList paths = index.data(Qt::UserRole + 1).toStringList();
        if (paths.isEmpty())
            continue;
        ImageDef *def = m_group->FindImageDef(paths.first());
        StackDef *stack = def ? m_group->FindStackDef(def) : nullptr;
        if (stack && !result.contains(stack))
            result << QPointer<StackDef>(stack);
    }
    return result;
}

QList<QPointer<StackDef>> UIGroup::GetSelectedStackDefs() const
{
    return stacksOfRows(m_treeView->selectionModel()->selectedRows(0));
}

QList<QPointer<StackDef>> UIGroup::GetStackDefs() const
{
    QModelIndexList rows;
    for (int row = 0; row < m_model->rowCount(); ++row)
        rows << m_model->index(row, 0);
    return stacksOfRows(rows);
}

// ---- selection, rows leaving the model, adding ----

void UIGroup::OnSelectionChanged()
{
    QItemSelectionModel *selection = m_treeView->selectionModel();
    const bool any = selection->hasSelection();
    // The actions need different things: copying and removing need a selected row, viewing and
    // splitting need a current row that names a picture of the group, and stacking needs a
    // selection that leads to such pictures.
    for (QAction *a : {m_actCopy, m_actRemove, m_actKeep, m_actCopyToNewGroup, m_actMoveToNewGroup})
        a->setEnabled(any);
    const QModelIndex current = selection->currentIndex();
    const bool named = current.isValid() && m_group
                    && m_group->FindImageDef(current.data(Qt::UserRole).toString());
    for (QAction *a : {m_actOpenContainingFolder, m_actViewImage, m_actSplitGroup})
        a->setEnabled(named);
    const bool pictures = !GetSelectedImageDefs().isEmpty();
    m_actCreateStack->setEnabled(pictures);
    m_actUnstack->setEnabled(pictures);
    applyStackLock();
}

// The point where the removal of rows becomes a removal of pictures from the group. It runs
// however the rows leave: through Remove, Keep, a split or a drag that moves them to another card.
void UIGroup::OnRowsRemoved(const QModelIndex &parent, int start, int end)
{
    GroupsManager *groups = AppServices::groupsManager();
    // While the rows are being remade from the group they must not take the pictures with them.
    if (!groups || !m_group || m_rebuildingRows)
        return;
    for (int row = start; row <= end; ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        if (!index.isValid())
            continue;
        // A child row has no list, so its own path is always added. For a stack row that path is
        // already in the list, and the manager is asked to remove the same picture twice.
        QStringList paths = index.data(Qt::UserRole + 1).toStringList();
        paths << index.data(Qt::UserRole).toString();
        for (const QString &path : paths)
            groups->RemovePicture(path, m_group);
    }
}

bool UIGroup::AskBreakTemplate()
{
    QMessageBox box(QMessageBox::Warning, tr("Change plugin generated group"),
                    tr("You are about to change the panorama structure generated by a plugin. The panorama will be "
                       "changed to standard detection mode. Are you sure you want to continue?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // With Cancel as the default, pressing Enter without reading keeps the generated structure.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

// The gate in front of the edits: false means that nothing may be changed, because there is no
// group, its stacks are locked or the user declined. A true result also guarantees the caller a
// group that is not null.
bool UIGroup::confirmChange()
{
    if (!m_group || StacksLocked())
        return false;
    GroupDef *def = m_group->Definition();
    if (def->detectionMode() != 3)
        return true;
    if (!AskBreakTemplate())
        return false;
    // detectionMode() gives access to the field itself, so this writes into the group. The
    // question is therefore asked once: later edits find mode 0, and the mode stays 0 even if the
    // user then cancels the edit that led here.
    def->detectionMode() = 0;
    return true;
}

void UIGroup::OnAddImage()
{
    if (!confirmChange())
        return;
    VistamerQT *window = AppServices::mainWindow();
    QStringList files = window ? FileDialogs::GetOpenPictureFileNames(this) : QStringList();
    // The pictures are added in the order of their paths and not in the order the file dialog
    // returns them.
    files.sort(Qt::CaseSensitive);
    if (GroupsManager *groups = AppServices::groupsManager())
        groups->AddPictures(files, m_group);
}

// ---- drag and drop, context menu, layout ----

namespace {
// Where a drag started: the drag's source widget, else the model that made its data.
QObject *dragOrigin(const QDropEvent *e)
{
    if (QObject *source = e->source())
        return source;
    return e->mimeData()->property(kSourceModelProperty).value<QObject *>();
}

// The card a drag started in, if any.
UIGroup *sourceCard(const QDropEvent *e)
{
    // A view or a model can be the origin, and both have the card among their parents, so climbing
    // finds it. A drag from another program has no such origin and gives null.
    for (QObject *o = dragOrigin(e); o; o = o->parent())
        if (auto *card = qobject_cast<UIGroup *>(o))
            return card;
    return nullptr;
}

bool allPictures(const QList<QUrl> &urls)
{
    // One foreign file is enough to refuse the whole list. An empty list passes.
    for (const QUrl &url : urls)
        if (!ImageDef::IsImageFile(url.toLocalFile()))
            return false;
    return true;
}
} // namespace

bool UIGroup::ownDrag(const QDropEvent *e) const
{
    return sourceCard(e) == this;
}

void UIGroup::dragEnterEvent(QDragEnterEvent *e)
{
    const QMimeData *mime = e->mimeData();
    const bool records = mime->hasFormat(QString::fromLatin1(kFullFilenamesMime));
    if (!mime->hasUrls() && !records)
        return;
    // While the group's detection reads the stacks, nothing is taken in.
    if (StacksLocked() || (mime->hasUrls() ? !allPictures(mime->urls()) : ownDrag(e))) {
        // Accepting with IgnoreAction refuses the drop but keeps the event here. An event left
        // unaccepted would go up to a parent widget, which might take the drop in its place.
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
        return;
    }
    if (mime->hasUrls()) {
        // Copy is forced whatever was proposed: after a move the source, for instance a file
        // manager, might delete the user's original files.
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->acceptProposedAction();
    }
}

void UIGroup::dragMoveEvent(QDragMoveEvent *e)
{
    const QMimeData *mime = e->mimeData();
    // Asked again at every move and once more at the drop, because a detection can start while the
    // drag is over the card.
    if (StacksLocked()) {
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
        return;
    }
    if (mime->hasUrls()) {
        for (const QUrl &url : mime->urls())
            if (ImageDef::IsImageFile(url.toLocalFile()))
                e->acceptProposedAction();
    } else if (mime->hasFormat(QString::fromLatin1(kFullFilenamesMime))) {
        if (ownDrag(e)) {
            e->setDropAction(Qt::IgnoreAction);
            e->accept();
        } else {
            e->acceptProposedAction();
        }
    }
}

void UIGroup::dragLeaveEvent(QDragLeaveEvent *e)
{
    e->accept();
}

void UIGroup::dropEvent(QDropEvent *e)
{
    const QMimeData *mime = e->mimeData();
    const bool records = mime->hasFormat(QString::fromLatin1(kFullFilenamesMime));
    if (!mime->hasUrls() && !records)
        return;
    if (StacksLocked()) {
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
        return;
    }
    if (!mime->hasUrls() && ownDrag(e)) {
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
        return;
    }
    if (!confirmChange())
        return;
    GroupsManager *groups = AppServices::groupsManager();
    if (mime->hasUrls()) {
        QStringList files;
        for (const QUrl &url : mime->urls()) {
            const QString path = url.toLocalFile();
            // The name alone is not enough: a folder called "a.jpg" or a file deleted meanwhile is
            // left out.
            if (ImageDef::IsImageFile(path) && QFileInfo(path).isFile())
                files << path;
        }
        files.sort(Qt::CaseSensitive);
        // The busy actions stay off while the files are added, and AddPictures is given
        // EnableActions as the slot to call. When there is no manager or it returns false, no such
        // call can be counted on and they are enabled at once.
        DisableActions();
        if (!groups || !groups->AddPictures(files, m_group, this, SLOT(EnableActions())))
            EnableActions();
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return;
    }
    // Pictures from another card arrive as one list of paths per stack, so stacks stay together
    // instead of being split into single pictures.
    const QVector<QStringList> dragged = readFullFilenames(mime->data(QString::fromLatin1(kFullFilenamesMime)));
    for (const QStringList &block : existingPictureRecords(dragged))
        if (groups)
            groups->AddPicturesDirect(block, m_group);
    bool allTaken = true;
    // Goes through everything that was dragged, not only the records passed to the manager, so a
    // path that was left out before also counts as not taken.
    for (const QStringList &record : dragged)
        for (const QString &path : record)
            allTaken = allTaken && m_group->FindImageDef(path);
    // A move lets the source remove its rows: only when this group holds every
    // dragged picture now, and never from a card whose stacks are locked.
    Qt::DropAction action = e->proposedAction();
    UIGroup *source = sourceCard(e);
    // After a move the source view deletes its selected rows, and with them the pictures leave its
    // group. If four of five pictures arrived here, a move would lose the fifth, so the action
    // becomes a copy and the source keeps all five.
    if (action == Qt::MoveAction && (!allTaken || (source && source->StacksLocked())))
        action = Qt::CopyAction;
    e->setDropAction(action);
    e->accept();
}

void UIGroup::contextMenuEvent(QContextMenuEvent *e)
{
    const QPoint at = m_listView->mapFromGlobal(e->globalPos());
    if (!QRect(0, 0, m_listView->width(), m_listView->height()).contains(at))
        return;
    auto *view = new QMenu(tr("View"), m_contextMenu);
    view->addAction(m_actViewIcon);
    view->addAction(m_actViewDetails);
    // A new submenu is made for each opening, and adding it to the menu does not hand it over.
    // Without this the old ones would pile up as children of the context menu.
    for (QMenu *old : m_contextMenu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
        if (old != view)
            old->deleteLater();
    // The card's own actions survive this: clear() deletes just those that belong to the menu
    // itself.
    m_contextMenu->clear();
    m_contextMenu->addActions({m_actOpenContainingFolder, m_actViewImage});
    m_contextMenu->addSeparator();
    m_contextMenu->addMenu(view);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_actReload);
    m_contextMenu->addSeparator();
    m_contextMenu->addActions({m_actAddImages, m_actRemove, m_actKeep, m_actCopy, m_actPaste});
    m_contextMenu->addSeparator();
    m_contextMenu->addActions({m_actCopyToNewGroup, m_actMoveToNewGroup, m_actSplitGroup});
    m_contextMenu->addSeparator();
    m_contextMenu->addActions({m_actCreateStack, m_actCreateStacksByN, m_actUnstack});
    m_contextMenu->popup(e->globalPos());
}

void UIGroup::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    // The bar is in no layout, so it is stretched by hand along the bottom edge at each resize,
    // also while it is hidden.
    const int h = m_progressBar->sizeHint().height();
    m_progressBar->setGeometry(0, height() - h, width(), h);
    // The card's height depends on its width (the caption wraps over more
    // lines when narrower, and the summary's bars follow the room it gets):
    // the list keeps the size hint it last read until told, so once this
    // resize has settled inside the card, a height that no longer fits asks
    // it to lay the cards out again.
    if (e->size().width() != e->oldSize().width() || e->size().height() != e->oldSize().height())
        QTimer::singleShot(0, this, [this] {
            if (sizeHint().height() != height())
                updateGeometry();
        });
}

// ---- editing pictures and stacks ----

namespace {
// Keeps the order of the stack, so the first path is that of its first living picture.
// CreateStackByN depends on this.
QStringList stackPaths(const StackDef &stack)
{
    QStringList paths;
    for (const QPointer<ImageDef> &p : stack.images)
        if (const ImageDef *picture = p.data())
            paths << picture->GetPath();
    return paths;
}
} // namespace

void UIGroup::OnCopy()
{
    QByteArray bytes;
    // All selected cells are visited, but only those in column 0 carry a path; for the others the
    // lookup finds nothing. Each row thus adds one record, and a row inside a stack copies the
    // whole stack.
    if (m_group)
        for (const QModelIndex &index : m_treeView->selectionModel()->selectedIndexes()) {
            ImageDef *def = m_group->FindImageDef(index.data(Qt::UserRole).toString());
            if (const StackDef *stack = def ? m_group->FindStackDef(def) : nullptr)
                writeFullFilenames(bytes, stackPaths(*stack));
        }
    auto *copied = new QMimeData;
    copied->setData(QString::fromLatin1(kFullFilenamesMime), bytes);
    // The clipboard takes ownership of the data object, which must not be deleted here.
    QApplication::clipboard()->setMimeData(copied, QClipboard::Clipboard);
    m_actPaste->setEnabled(true);
    applyStackLock();
}

void UIGroup::OnPaste()
{
    const QMimeData *pasted = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!pasted || !pasted->hasFormat(QString::fromLatin1(kFullFilenamesMime)))
        return;
    // Read before anything is asked or changed: the clipboard may change meanwhile.
    const QVector<QStringList> records =
        existingPictureRecords(readFullFilenames(pasted->data(QString::fromLatin1(kFullFilenamesMime))));
    if (!confirmChange())
        return;
    GroupsManager *groups = AppServices::groupsManager();
    if (!groups)
        return;
    for (const QStringList &record : records)
        groups->AddPicturesDirect(record, m_group);
}

void UIGroup::OnRemove()
{
    if (!confirmChange())
        return;
    QItemSelectionModel *selection = m_treeView->selectionModel();
    for (;;) {
        // The selection is read again in every round because removing a row shifts the indexes
        // after it and makes a list taken earlier useless.
        const QModelIndexList rows = selection->selectedRows(0);
        if (rows.isEmpty())
            break;
        // A picture row inside a stack stands for its stack row: the group
        // takes pictures out stack by stack anyway.
        QModelIndex row = rows.first();
        while (row.parent().isValid())
            row = row.parent();
        // A refused removal leaves the row selected, and without the break the loop would never
        // end.
        if (!m_model->removeRow(row.row()))
            break;
    }
}

void UIGroup::OnKeep()
{
    if (!confirmChange())
        return;
    QItemSelectionModel *selection = m_treeView->selectionModel();
    // From the bottom up, so that a removal does not change the numbers of the rows still to be
    // visited. Only top rows are looked at, which means stacks are kept or removed whole.
    for (int row = m_model->rowCount() - 1; row >= 0; --row)
        if (!selection->isSelected(m_model->index(row, 0)))
            m_model->removeRow(row);
}

void UIGroup::OnReloadImage()
{
    if (!m_group)
        return;
    const bool gpu = kernelParameters && kernelParameters->gpuEnabled;
    for (const QModelIndex &index : m_treeView->selectionModel()->selectedRows(0)) {
        QStringList paths = index.data(Qt::UserRole + 1).toStringList();
        if (paths.isEmpty())
            paths << index.data(Qt::UserRole).toString();
        ImageDef *first = nullptr;
        for (const QString &path : paths) {
            ImageDef *def = m_group->FindImageDef(path);
            if (!def)
                continue;
            ImageDef::Reload(def);
            // The texture manager has its own copy of the picture, found by path, and it would go
            // on showing the old content.
            if (gpu)
                if (ZGLTexMgr *textures = AppServices::textureManager())
                    textures->Reload(def->GetPath());
            if (!first)
                first = def;
        }
        // A new icon is needed, not just a repaint: its engine has a new number, so the cached
        // pixels of the old content are not found and the preview is drawn again.
        if (first)
            m_model->setData(index, MakeImageIcon(first), Qt::DecorationRole);
    }
}

void UIGroup::ViewImageDef()
{
    if (!m_group)
        return;
    QList<QPointer<ImageDef>> pictures = GetSelectedImageDefs();
    // One selected picture is taken as the place to look at, not as a choice: with one of 40
    // selected the viewer gets all 40, and `current` tells it which one is meant.
    if (pictures.size() < 2)
        pictures = GetImageDefs();
    ImageDef *current = m_group->FindImageDef(m_treeView->selectionModel()->currentIndex().data(Qt::UserRole).toString());
    showImageViewer(pictures, current, nullptr);
}

void UIGroup::OpenContainingFolder()
{
    const QModelIndex index = m_treeView->selectionModel()->currentIndex();
    if (!index.isValid() || !index.model() || !m_group)
        return;
    ImageDef *def = m_group->FindImageDef(index.data(Qt::UserRole).toString());
    if (!def)
        return;
    // A local address built by Qt: no doubled slashes, "#" and "%" kept as
    // part of the name; a folder that is gone opens nothing.
    const QString folder = def->GetFolder();
    if (!QDir(folder).exists())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void UIGroup::OnCopyToNewGroup()
{
    QList<QStringList> stacks;
    for (const QPointer<StackDef> &stack : GetSelectedStackDefs())
        if (const StackDef *def = stack.data())
            stacks << stackPaths(*def);
    // Sent before the manager is called, so the layout knows which card the request comes from by
    // the time the new group arrives.
    emit setSenderToLayout(this);
    if (GroupsManager *groups = AppServices::groupsManager())
        groups->OpenStacks(stacks, nullptr, nullptr);
}

// Copies first, since both steps work from the selection and removing empties it. OnRemove asks
// confirmChange again, but the mode is 0 by then, so the user sees the question once.
void UIGroup::OnMoveToNewGroup()
{
    if (!confirmChange())
        return;
    OnCopyToNewGroup();
    OnRemove();
}

void UIGroup::OnSplitGroup()
{
    if (!confirmChange())
        return;
    QItemSelectionModel *selection = m_treeView->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (!current.isValid())
        return;
    const QModelIndex last = m_model->index(m_model->rowCount() - 1, m_model->columnCount() - 1);
    // Adds everything from the current row to the last one, in the order shown. With row 4 current
    // out of rows 0 to 9, rows 4 to 9 move to the new group, together with any rows above that
    // were already selected.
    selection->select(QItemSelection(current, last), QItemSelectionModel::Select);
    OnCopyToNewGroup();
    OnRemove();
}

void UIGroup::CreateStack()
{
    if (!confirmChange())
        return;
    // The pictures stay registered while their stacks go: the list keeps them.
    const QList<QPointer<ImageDef>> pictures = GetSelectedImageDefs();
    // Comes after the selected pictures have been read, because removing the rows also empties the
    // selection.
    OnRemove();
    m_group->CreateStack(pictures);
}

void UIGroup::CreateStackByN()
{
    if (!confirmChange())
        return;
    QList<QPointer<ImageDef>> pictures = GetSelectedImageDefs();
    // A single selected picture is no useful range for stacks, so fewer than two means the whole
    // group.
    const bool whole = pictures.size() < 2;
    if (whole)
        pictures = GetImageDefs();
    // Pictures deleted meanwhile would count towards N and leave gaps in the stacks.
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(), [](const QPointer<ImageDef> &p) { return !p; }),
                   pictures.end());
    if (pictures.isEmpty())
        return;
    // The dialog's first values are 3 pictures with the first as main, unless the first picture
    // already belongs to a larger stack, which then serves as the pattern. A stack held as b, a, c
    // gives N = 3; its main picture b is second in the sorted order a, b, c, so the main index is
    // 1.
    int initialN = 3, initialMain = 0;
    if (StackDef *stack = m_group->FindStackDef(pictures.first().data())) {
        QStringList paths = stackPaths(*stack);
        if (stack->images.size() > 1) {
            initialN = stack->images.size();
            const QString mainPath = paths.value(0);
            paths.sort(Qt::CaseSensitive);
            initialMain = std::max(0, int(paths.indexOf(mainPath)));
        }
    }
    int n = 0, mainIndex = 0;
    {
        UICreateStacksByN dialog(pictures.size(), initialN, initialMain, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        n = dialog.GetN();
        mainIndex = dialog.GetMainIndex();
    }
    // OnRemove works on the selection. When the whole group is to be restacked, all of it has to
    // be selected first, or the old stacks would remain beside the new ones.
    if (whole)
        m_treeView->selectAll();
    OnRemove();
    for (const QList<QPointer<ImageDef>> &chunk : stacksByN(pictures, n, mainIndex))
        m_group->CreateStack(chunk);
}

void UIGroup::DispatchStack()
{
    if (!confirmChange())
        return;
    // The pictures are collected before the rows go, because afterwards their stacks can no longer
    // be reached through the selection.
    QList<QPointer<ImageDef>> pictures;
    for (const QPointer<StackDef> &stack : GetSelectedStackDefs())
        if (const StackDef *def = stack.data())
            pictures += def->images;
    OnRemove();
    for (const QPointer<ImageDef> &p : pictures)
        if (ImageDef *def = p.data())
            m_group->DispatchStackImage(def);
    // Sorted once at the end, not after each picture.
    m_group->SortStacks();
}

// Sorts the pictures by path, cuts them into runs of n and puts the chosen main picture first in
// each run. Seven pictures a to g with n = 3 and main index 1 give b a c, e d f and g.
QList<QList<QPointer<ImageDef>>> stacksByN(QList<QPointer<ImageDef>> pictures, int n, int mainIndex)
{
    // A step of 0 would keep the loop below on the same picture for ever.
    n = std::max(n, 1);
    // The paths are fetched once before sorting rather than at every comparison. A picture that no
    // longer exists gets an empty path and sorts to the front.
    std::vector<std::pair<QString, QPointer<ImageDef>>> byPath;
    for (const QPointer<ImageDef> &p : pictures) {
        const ImageDef *def = p.data();
        byPath.emplace_back(def ? def->GetPath() : QString(), p);
    }
    // Compares by character code, so capitals come before small letters: "B.jpg" stands before
    // "a.jpg".
    std::sort(byPath.begin(), byPath.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QList<QPointer<ImageDef>>> stacks;
    for (size_t at = 0; at < byPath.size(); at += size_t(n)) {
        QList<QPointer<ImageDef>> chunk;
        for (size_t i = at; i < std::min(byPath.size(), at + size_t(n)); ++i)
            chunk << byPath[i].second;
        // Swaps and does not shift: with index 2, a b c becomes c b a. A last run too short to
        // have this index keeps its order.
        if (mainIndex > 0 && mainIndex < chunk.size())
            chunk.swapItemsAt(0, mainIndex);
        stacks << chunk;
    }
    return stacks;
}

void UIGroup::OpenPlugin()
{
    // Pictures and stacks fall back on the whole group separately. If only rows inside a stack are
    // selected, the wizard gets those pictures but all the stacks, because such rows name no
    // stack.
    QList<QPointer<ImageDef>> pictures = GetSelectedImageDefs();
    if (pictures.isEmpty())
        pictures = GetImageDefs();
    QList<QPointer<StackDef>> stacks = GetSelectedStackDefs();
    if (stacks.isEmpty())
        stacks = GetStackDefs();
    UIWizardApplyPlugin wizard(this);
    wizard.SetImageDefs(pictures);
    wizard.SetStacks(stacks);
    if (wizard.exec() != QDialog::Accepted)
        return;
    if (GroupsManager *groups = AppServices::groupsManager())
        groups->ApplyPlugin(wizard.GetResults());
}

void UIGroup::OpenProperty()
{
    const QList<QPointer<ImageDef>> pictures = GetImageDefs();
    if (pictures.isEmpty())
        return;
    ImagePropertiesDialog dialog;
    // Set just while the dialog runs, so that OnUIIDefSettingsChanged can reach it. It must be
    // reset afterwards, as the dialog is a local object and the pointer would outlive it.
    m_properties = &dialog;
    const bool accepted = dialog.Run(this, pictures);
    m_properties = nullptr;
    if (accepted) {
        UpdateImageDefRows();
        OnGroupChanged();
    }
}

void UIGroup::OnUIIDefSettingsChanged()
{
    if (m_properties)
        m_properties->OnUIIDefSettingsChanged();
}

void UIGroup::UpdateImageDefRows()
{
    for (int r = 0; r < m_model->rowCount(); ++r) {
        QStandardItem *first = m_model->item(r, 0);
        ImageDef *def = first ? m_group->FindImageDef(first->data(Qt::UserRole).toString()) : nullptr;
        if (!def)
            continue;
        // A complete row is made just to take over its texts. The existing cells stay in place,
        // which preserves the selection and the child rows. Columns 0 and 1, name and size, are
        // left as they are.
        const QList<QStandardItem *> fresh = MakeRow(def);
        for (int c = 2; c <= 7 && c < fresh.size(); ++c)
            if (QStandardItem *item = m_model->item(r, c)) {
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                item->setText(fresh.at(c)->text());
            }
        // These cells never entered a model, so nobody else would delete them.
        qDeleteAll(fresh);
    }
}

void UIGroup::OpenSetting()
{
    if (!m_group)
        return;
    GroupDef *def = m_group->Definition();
    // The pages write straight into the group's records when the dialog accepts.
    auto *detection = new UIDetectionSettings(def, &def->panoDatas);
    // All four pages are given the same project record, which is part of the group's definition.
    // The group therefore has to exist until exec() has returned.
    auto *pano = new UIPanoSettings(&def->panoDatas);
    auto *optimisation = new UIOptimizationSettings(&def->panoDatas, nullptr, 0);
    auto *render = new UIRenderSettings(&def->panoDatas);
    ZuiDialogSettings dialog(this, QString());
    dialog.SetWidgets({detection, optimisation, pano, render});
    dialog.setWindowTitle(tr("Group settings"));
    dialog.exec();
}
