/*
 * Drives the control point editor window: it lists pictures, links (pairs of pictures with common
 * control points) and the points themselves, and shows one pair in the two views beside the lists.
 * Changes in the pano arrive as signals and rebuild the picture and link items, then the tables,
 * then what the link layer on the panorama holds. Table rows and the layer keep plain pointers to
 * items this window owns, so the layer has to be emptied before items are deleted and the tables
 * refilled afterwards. The selection is shared by the tables, the layer and the SelectionManager,
 * so a handler that writes it first cuts or blocks the signals that would lead back to itself.
 * Edits go to the pano as requests, and the lists follow from its update signals.
 */
#include "Vistamer2/editor/UILinkEditor2.h"
#include "Vistamer2/views/FileDialogs.h"
#include "Vistamer2/views/ItemDelegates.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/AppServices.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/editor/UICtrlPointEditor.h"
#include "Vistamer2/tools/EItem.h"
#include "Vistamer2/tools/WHLinkEditor.h"
#include "Vistamer2/views/ViewSettings.h"
#include "Vistamer2/views/WPano5.h"
#include "Vistamer2/views/WTree.h"
#include "Vistamer2/views/WindowPlacement.h"
#include "Vistamer2/views/ZTreeWidgetItem.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/CMatch2D.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/LayerDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZSettingsManager.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The value a cell sorts by, kept apart from its text; the trees carry this role's number in their
// "sortRole" property. Picture rows also store their picture index here, and UpdateTWPicture reads
// it back to find the current row again.
constexpr int SortRole = Qt::UserRole + 10;
// The RMS of an RMS cell, signed as its colour tells.
constexpr int RmsRole = Qt::UserRole + 11;
// Start of each settings key of this window. Restoring and saving have to use the same one,
// otherwise a stored layout is no longer found.
const QString Prefix = QStringLiteral("UILinkEditor2/");

// The picture list's names take the room the numbers leave (they lose
// their middle when it is short), so that the pictures of one series keep
// their distinct ends in sight.
void namesTakeTheRoom(QTreeWidget *pictures)
{
    QHeaderView *header = pictures->header();
    // With this left on, the last column would stretch as well and compete with the names in
    // column 1.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
}

// Link rows and control point rows both keep their LEItem in column 0 under Qt::UserRole. The
// pointer holds only until UpdateItems deletes the links, so it must not be followed between that
// call and the refill of the tables. A null row, or one without the data, gives null.
LEItem *linkOf(QTreeWidgetItem *row)
{
    return row ? static_cast<LEItem *>(row->data(0, Qt::UserRole).value<void *>()) : nullptr;
}
} // namespace

// The order of the steps matters: the widgets take up the actions, the least sizes are measured on
// finished widgets, and the stored window state is applied last, on top of those limits.
UILinkEditor2::UILinkEditor2(SelectionManager *selection, QWidget *parent)
    : WDialog(parent, Qt::Window), m_selection(selection)
{
    // Registers the type under its name, which a queued signal carrying a LinkAB needs.
    qRegisterMetaType<LinkAB>("LinkAB");
    setWindowIcon(QIcon(QStringLiteral("UI:ctrl_pt_editor.png")));
    setWindowTitle(tr("CP editor"));
    m_contextMenu = new QMenu(this);
    createActions();
    createWidgets();
    buildWhatsThis(m_actDelLink,
                   tr("Remove selected links.<br/>If you have some links selected, it will remove every control "
                      "point for those pair of pictures.<br/>"),
                   QStringLiteral("UI:picture_remove.png"), QString(), m_actDelLink->toolTip());
    setMinimumSize(200, 200);
    keepRoomForContents();
    restoreWindowState();
}

// The items belong to this window, the layer merely points at them. The child widgets still exist
// in this body, as Qt deletes them in the base destructor, so the window state can be saved as the
// last step.
UILinkEditor2::~UILinkEditor2()
{
    if (m_whLinkEditor)
        m_whLinkEditor->ClearItems(); // before the items go
    qDeleteAll(m_linkItems);
    qDeleteAll(m_pictureItems);
    m_linkItems.clear();
    m_pictureItems.clear();
    m_pano = nullptr;
    // Further changes of the shared selection must not reach the slots, which would read items
    // that are gone.
    if (m_selection)
        disconnect(m_selection, nullptr, this, nullptr);
    saveWindowState();
}

void UILinkEditor2::createActions()
{
    // Builds an action owned by this window; the tip serves as tool tip and status tip, and a null
    // icon name leaves the action without a picture.
    auto make = [this](const QString &text, const QString &tip, const char *icon) {
        auto *a = new QAction(text, this);
        a->setToolTip(tip);
        a->setStatusTip(tip);
        if (icon)
            a->setIcon(QIcon(QLatin1String(icon)));
        return a;
    };
    m_actDelLink = make(tr("Remove links"), tr("Remove links"), nullptr);
    // Both removal actions use the Delete key. They do not clash because each one is added to its
    // own tree and answers only while that tree or a child of it has the focus.
    m_actDelLink->setShortcut(QKeySequence(Qt::Key_Delete));
    m_actDelLink->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_actDelCtrlPoint = make(tr("Remove control points"), tr("Remove control points"), nullptr);
    m_actDelCtrlPoint->setShortcut(QKeySequence(Qt::Key_Delete));
    m_actDelCtrlPoint->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_actSave = make(tr("&Save"), tr("Save project"), "UI:pano_save.png");
    m_actSave->setShortcut(QKeySequence(tr("Ctrl+S")));
    m_actSave->setShortcutContext(Qt::WindowShortcut);
    m_actSaveAs = make(tr("Save &As..."), tr("Save project as"), "UI:pano_save.png");
    m_actSaveAs->setShortcut(QKeySequence(tr("Ctrl+Shift+S")));
    m_actSaveAs->setShortcutContext(Qt::WindowShortcut);
    m_actPrevLink = make(tr("Previous link"), tr("Previous link"), nullptr);
    m_actNextLink = make(tr("Next link"), tr("Next link"), nullptr);
    // A shortcut works only once its action belongs to a widget; adding the save actions to the
    // window makes their keys work throughout it.
    addActions({m_actSave, m_actSaveAs, m_actPrevLink, m_actNextLink});
}

void UILinkEditor2::createWidgets()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto gap = [this] {
        auto *l = new QLabel(m_toolBar);
        l->setFixedWidth(10);
        m_toolBar->addWidget(l);
    };
    auto button = [this](QAction *a, const char *name) {
        auto *b = new QToolButton(m_toolBar);
        b->setDefaultAction(a);
        // This has to follow setDefaultAction, which copies the action's text into the button.
        b->setText(QString());
        b->setObjectName(QLatin1String(name));
        m_toolBar->addWidget(b);
    };
    gap();
    m_toolBar->addWidget(new QLabel(QStringLiteral("<b>") + tr("Current link") + QStringLiteral("   </b>"), m_toolBar));
    gap();
    button(m_actPrevLink, "QToolButton_Prev");
    gap();
    m_lbCurrentLink = new QLabel(QStringLiteral("#-#"), m_toolBar);
    m_lbCurrentLink->setObjectName(QStringLiteral("lbCurrentLink"));
    m_lbCurrentLink->setFixedWidth(60);
    m_lbCurrentLink->setAlignment(Qt::AlignCenter);
    m_toolBar->addWidget(m_lbCurrentLink);
    gap();
    button(m_actNextLink, "QToolButton_Next");

    m_frLeft = new QFrame(this);
    m_frLeft->setFrameShape(QFrame::Box);
    // The object name doubles as the settings key of the header state, so renaming a tree loses
    // its stored columns. Sorting stays on while rows are added, so a row may land anywhere; code
    // that fills a tree keeps row pointers and not row numbers.
    auto tree = [this](const char *name, const QStringList &header, int sortColumn) {
        auto *t = new WTree(this);
        t->setObjectName(QLatin1String(name));
        t->setHeaderLabels(header);
        t->setProperty("sortRole", SortRole);
        t->setAlternatingRowColors(true);
        t->setSortingEnabled(true);
        t->setRootIsDecorated(false);
        t->setSelectionMode(QAbstractItemView::ExtendedSelection);
        t->sortByColumn(sortColumn, Qt::AscendingOrder);
        return t;
    };
    m_twPicture = tree("twPicture", {QStringLiteral("#"), tr("Filename"), tr("Linked to")}, 0);
    ElideNamesInTheMiddle(m_twPicture);
    namesTakeTheRoom(m_twPicture);
    m_twLink = tree("twLink", {tr("Link"), tr("Points"), tr("RMS"), tr("Visual similarity")}, 0);
    m_twLink->addAction(m_actDelLink);
    m_twCtrlPoint = tree("twCtrlPoint",
                         {tr("Link"), tr("Index"), tr("RMS"), tr("Visual similarity"), tr("Left Pos (x/y)"),
                          tr("Right Pos (x/y)")},
                         1);
    m_twCtrlPoint->addAction(m_actDelCtrlPoint);
    // The pages must stand in the same order as the tabs below, because the tab index is passed
    // straight on as the page index; stepLink too relies on 1 being the control points.
    m_swLists = new QStackedWidget(this);
    m_swLists->addWidget(m_twLink);
    m_swLists->addWidget(m_twCtrlPoint);
    // Made without a parent, as are the tabs; the splitter and the layout below adopt them.
    m_wLists = new QWidget;
    m_tabLists = new QTabBar;
    m_tabLists->setObjectName(QStringLiteral("tabLists"));
    m_tabLists->addTab(tr("Links"));
    m_tabLists->addTab(tr("Ctrl Pts"));
    m_wTrees = new QWidget(m_frLeft);
    m_wTrees->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_spImageLink = new QSplitter(Qt::Vertical, m_wTrees);
    m_spImageLink->addWidget(m_twPicture);
    m_spImageLink->addWidget(m_wLists);
    m_spImageLink->installEventFilter(this);
    m_ctrlPointEditor = new UICtrlPointEditor(this);
    m_ctrlPointEditor->setObjectName(QStringLiteral("ctrlPointEditor"));
    m_ctrlPointEditor->setFrameShape(QFrame::Box);
    m_spMain = new QSplitter(Qt::Horizontal, this);
    m_spMain->addWidget(m_frLeft);
    m_spMain->addWidget(m_ctrlPointEditor);
    m_spMain->setStretchFactor(1, 2);
    // The trees are watched for theme changes and context menus, the splitters for the pointer
    // entering or leaving; see eventFilter.
    for (QObject *o : {static_cast<QObject *>(m_spMain), static_cast<QObject *>(m_twCtrlPoint),
                       static_cast<QObject *>(m_twLink)})
        o->installEventFilter(this);

    // Puts a vertical layout on the widget; tight removes margins and spacing, otherwise the
    // style's own values stay.
    auto box = [](QWidget *w, bool tight) {
        auto *l = new QVBoxLayout(w);
        if (tight) {
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(0);
        }
        return l;
    };
    box(this, true)->addWidget(m_spMain);
    QVBoxLayout *left = box(m_frLeft, true);
    left->addWidget(m_toolBar);
    left->addWidget(m_wTrees);
    box(m_wTrees, false)->addWidget(m_spImageLink);
    QVBoxLayout *lists = box(m_wLists, true);
    lists->addWidget(m_tabLists);
    lists->addWidget(m_swLists);

    connect(m_ctrlPointEditor->m_actDisableViews, &QAction::triggered, this,
            &UILinkEditor2::OnActDisableViewsTriggered);
    connect(m_twPicture, &QTreeWidget::itemSelectionChanged, this, &UILinkEditor2::OnTWPictureSelectionChanged);
    connect(m_twPicture, &QTreeWidget::currentItemChanged, this, &UILinkEditor2::OnTWPictureCurrentItemChanged);
    connect(m_twPicture, &QTreeWidget::itemChanged, this, &UILinkEditor2::OnTWPictureItemChanged);
    connect(m_twLink, &QTreeWidget::itemSelectionChanged, this, &UILinkEditor2::OnTWLinkSelectionChanged);
    // This connection stays in place while UpdateTWLink refills the table, unlike the selection
    // one. Making a row current there therefore also changes the pair in the views, unless the
    // table's signals are blocked.
    connect(m_twLink, &QTreeWidget::currentItemChanged, this, &UILinkEditor2::OnTWLinkCurrentItemChanged);
    connect(m_twCtrlPoint, &QTreeWidget::itemSelectionChanged, this, &UILinkEditor2::OnTWCtrPointSelectionChanged);
    connect(m_tabLists, &QTabBar::currentChanged, m_swLists, &QStackedWidget::setCurrentIndex);
    connect(m_actDelCtrlPoint, &QAction::triggered, this, &UILinkEditor2::OnDelCtrlPoint);
    connect(m_actDelLink, &QAction::triggered, this, &UILinkEditor2::OnDelLink);
    connect(m_actSave, &QAction::triggered, this, &UILinkEditor2::OnSave);
    connect(m_actSaveAs, &QAction::triggered, this, &UILinkEditor2::OnSaveAs);
    connect(m_actPrevLink, &QAction::triggered, this, &UILinkEditor2::OnPrevLink);
    connect(m_actNextLink, &QAction::triggered, this, &UILinkEditor2::OnNextLink);
}

// The least sizes that keep the window usable, which its layout's least
// size then sums up: both picture views large enough to show a picture, the
// picture and link lists a few rows high, every tool of the two bars on a
// button of its own (never folded behind the extension mark), and splitters
// that cannot squeeze a part away, whatever splitter state was stored.
void UILinkEditor2::keepRoomForContents()
{
    for (WImage5 *view : {m_ctrlPointEditor->m_viewA, m_ctrlPointEditor->m_viewB})
        view->setMinimumSize(LeastViewSize);
    for (WTree *list : {m_twPicture, m_twLink, m_twCtrlPoint}) {
        // A row is estimated as the font height plus 4 pixels, so a font 16 high gives rows of 20.
        // Header, frame and horizontal scroll bar are added, since they take their room from the
        // same height.
        const int row = list->fontMetrics().height() + 4;
        list->setMinimumHeight(list->header()->sizeHint().height() + LeastListRows * row + 2 * list->frameWidth()
                               + list->horizontalScrollBar()->sizeHint().height());
    }
    // The hints are taken once, so the bars must already hold their buttons when this runs.
    for (QToolBar *bar : {m_toolBar, m_ctrlPointEditor->m_toolBar})
        bar->setMinimumWidth(bar->sizeHint().width());
    for (QSplitter *splitter : {m_spImageLink, m_spMain})
        splitter->setChildrenCollapsible(false);
}

// Applies the stored layout, with defaults where none is stored. It needs the finished widget
// tree, because the trees are looked up as children and matched to their keys by object name.
void UILinkEditor2::restoreWindowState()
{
    ZSettingsManager *s = viewSettings();
    QRect fallback;
    // A margin of 200 pixels on each side: a screen of 1920 x 1080 gives a window of 1520 x 680 at
    // (200, 200). Without a screen the rectangle stays empty.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        fallback = screen->geometry().adjusted(200, 200, -200, -200);
    RestoreGeometry(this, Prefix + QStringLiteral("Rect"), fallback);
    if (!s)
        return;
    // QSplitter refuses an empty or foreign state and then keeps the sizes it has.
    m_spImageLink->restoreState(s->byteArrayValue(Prefix + QStringLiteral("SpImageLink")));
    m_spMain->restoreState(s->byteArrayValue(Prefix + QStringLiteral("SpMain")));
    m_ctrlPointEditor->RestoreState(s->byteArrayValue(Prefix + QStringLiteral("UICtrlPoint")));
    // True is the value to fall back on, so a window without a stored flag opens maximized.
    if (s->value(Prefix + QStringLiteral("Maximized"), true)) {
        setGeometry(geometry().adjusted(200, 200, -200, -200));
        // The place it takes when restored: no less than its least size.
        keepInsideAvailableArea(this);
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    // The search goes down through all levels, so it finds the trees although the splitter and the
    // stack have become their parents.
    for (WTree *t : findChildren<WTree *>())
        t->RestoreHeaderState(s->byteArrayValue(Prefix + t->objectName()));
    namesTakeTheRoom(m_twPicture); // a header stored by an earlier layout gave it to the last column
}

// Writes the keys restoreWindowState reads. A window that was not shown leaves the stored layout
// alone.
void UILinkEditor2::saveWindowState()
{
    ZSettingsManager *s = viewSettings();
    if (!m_wasShown || !s)
        return;
    s->setValue(Prefix + QStringLiteral("SpImageLink"), m_spImageLink->saveState());
    s->setValue(Prefix + QStringLiteral("SpMain"), m_spMain->saveState());
    s->setValue(Prefix + QStringLiteral("UICtrlPoint"), m_ctrlPointEditor->SaveState());
    // When the layer has already gone, its key is not touched and the filter stored earlier stays.
    if (m_whLinkEditor)
        s->setValue(Prefix + QStringLiteral("WHLinkEditor"), m_whLinkEditor->SaveState());
    // Read before the window is put back to its normal place, so that the flag tells how the user
    // left it and the rectangle saved next is the normal one.
    s->setValue(Prefix + QStringLiteral("Maximized"), isMaximized());
    returnToNormalPlace(this);
    SaveGeometry(this, Prefix + QStringLiteral("Rect"));
    for (WTree *t : findChildren<WTree *>())
        s->setValue(Prefix + t->objectName(), t->SaveHeaderState());
}

// Creates the layer that draws the links on the panorama and ties it to this window in both
// directions. The layer is optional: the rest of the class tests m_whLinkEditor before use.
void UILinkEditor2::CreateLinkEditorLayer(WPano5 *view)
{
    m_view = view;
    m_whLinkEditor = new WHLinkEditor(view, m_selection);
    // This window does not delete the layer, so it has to learn of its end; otherwise the null
    // tests elsewhere would pass on a dangling pointer.
    connect(m_whLinkEditor, &QObject::destroyed, this, [this] { m_whLinkEditor = nullptr; });
    connect(m_whLinkEditor, &WHLinkEditor::ItemSelectionChanged, this, &UILinkEditor2::OnWHLinkEditorSelectionChanged);
    connect(m_whLinkEditor, &WHLinkEditor::CurrentItemChanged, this, &UILinkEditor2::OnWHLinkEditorCurrentItemChanged);
    connect(m_whLinkEditor, &WHLinkEditor::enableFullOptim, this, &UILinkEditor2::OnEnableFullOptim);
    // The action's checked state arrives as the argument, so checking it shows this window and
    // unchecking it hides it.
    connect(m_whLinkEditor->GetAction(), &QAction::triggered, this, &QWidget::setVisible);
    connect(this, &UILinkEditor2::SigFullOptim, m_whLinkEditor, &WHLinkEditor::SigFullOptim);
    connect(this, &UILinkEditor2::SigQuickOptim, m_whLinkEditor, &WHLinkEditor::SigQuickOptim);
    // The layer comes after the window's own restore: its saved filter is handed over here.
    if (ZSettingsManager *s = viewSettings())
        m_whLinkEditor->RestoreState(s->byteArrayValue(Prefix + QStringLiteral("WHLinkEditor")));
}

// Passes the pano on to the layer and the point editor. Pano::Updated, the signal that rebuilds
// picture items, is left to ConnectPano, so the lists are not filled here. A null pano is merely
// stored, and the slots that need one then return early.
void UILinkEditor2::SetPano(Pano *pano)
{
    m_pano = pano;
    if (!m_pano)
        return;
    connect(m_pano, &Pano::UpdatedCtrlPoints, this, &UILinkEditor2::OnPanoCtrlPointUpdated);
    connect(m_pano, &Pano::PreviewRenderStart, this, &UILinkEditor2::OnPanoPreviewRenderStart);
    connect(m_pano, &Pano::PreviewRenderDone, this, &UILinkEditor2::OnPanoPreviewRenderDone);
    // The tables follow the shared picture selection from the start, also
    // when the view or the Layers panel changes it.
    if (m_selection)
        connect(m_selection, &SelectionManager::selectionUpdated, this, &UILinkEditor2::OnWHLinkEditorSelectionChanged,
                Qt::UniqueConnection);
    if (m_whLinkEditor)
        m_whLinkEditor->SetPano(m_pano);
    m_ctrlPointEditor->SetPano(m_pano);
    m_ctrlPointEditor->SetLinks(m_linkItems);
}

// Rebuilds at once, to catch up with changes made while the signal was disconnected. The unique
// connection keeps a repeated call from doubling the slot.
void UILinkEditor2::ConnectPano()
{
    if (!m_pano)
        return;
    connect(m_pano, &Pano::Updated, this, &UILinkEditor2::OnPanoUpdated, Qt::UniqueConnection);
    OnPanoUpdated();
}

// Stops the full rebuilds alone; changes of control points and render signals still arrive.
void UILinkEditor2::DisconnectPano()
{
    if (m_pano)
        disconnect(m_pano, &Pano::Updated, this, &UILinkEditor2::OnPanoUpdated);
}

// The score counts as a distance: 0 reads as 100% and 1 as 0%. It is rounded to a whole number, so
// 0.126 gives 87.4 and thus "87%". The tables sort by the negated score so that their order
// follows this percentage.
QString UILinkEditor2::SimilarityText(double score)
{
    return QStringLiteral("%1%").arg(int(100 * (1 - score) + 0.5));
}

// Four bands with lighter shades for a dark background: below 0, from 0 to under 5, from 5 to
// under 10, and 10 upwards. A limit belongs to the upper band, so exactly 5 already takes the
// third colour.
QColor UILinkEditor2::RmsColour(double rms, const QColor &background)
{
    const bool dark = background.lightnessF() < 0.5;
    if (rms < 0)
        return dark ? QColor(110, 160, 255) : QColor(0, 0, 255);
    if (rms < 5)
        return dark ? QColor(90, 200, 90) : QColor(0, 128, 0);
    if (rms < 10)
        return dark ? QColor(230, 160, 60) : QColor(128, 64, 0);
    return dark ? QColor(255, 110, 110) : QColor(128, 0, 0);
}

// The RMS cells of a table coloured for its rows as they are painted now
// (a theme change repaints them in its own colours).
void UILinkEditor2::colourRms(WTree *table)
{
    // Column 2 is the RMS in both tables that come here. The value is read from RmsRole because
    // the link table's sort value has lost its sign, and with it the first colour band.
    const QColor background = table->palette().color(QPalette::Base);
    for (int r = 0; r < table->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = table->topLevelItem(r);
        row->setForeground(2, RmsColour(row->data(2, RmsRole).toDouble(), background));
    }
}

// ---- Items and tables ----

void UILinkEditor2::handItemsToLayer()
{
    if (!m_whLinkEditor)
        return;
    // Emptying first keeps items the layer already holds from being added a second time.
    m_whLinkEditor->ClearItems();
    m_whLinkEditor->AddPictureItems(m_pictureItems.values());
    m_whLinkEditor->AddLinkItems(m_linkItems);
    m_whLinkEditor->Repaint();
}

// Full rebuild after the pano changed. Picture indices may have shifted, so the selected links are
// remembered by the file paths of their pictures and not by number. They must be collected before
// UpdateItems, as the keys are read from the old items.
void UILinkEditor2::OnPanoUpdated()
{
    if (!m_pano)
        return;
    // A picture without an item contributes an empty path, so the key can be built even when one
    // end is unknown.
    auto key = [this](LEItem *l) {
        PEItem *a = m_pictureItems.value(l->m_imageA), *b = m_pictureItems.value(l->m_imageB);
        return (a ? a->m_path : QString()) + (b ? b->m_path : QString());
    };
    QSet<QString> selected;
    for (QTreeWidgetItem *row : m_twLink->selectedItems())
        if (LEItem *l = linkOf(row))
            selected.insert(key(l));
    if (m_whLinkEditor)
        m_whLinkEditor->ClearItems(); // the items it holds are about to go
    UpdateItems(true);
    // The flags have to be set before the tables are filled: UpdateTWLink reads them to decide
    // which rows to show and select.
    for (LEItem *l : m_linkItems)
        if (selected.contains(key(l)))
            l->m_selected = true;
    UpdateTWPicture();
    UpdateTWLink();
    // The layer gets the new items before the point table is filled, because UpdateTWCtrlPoint
    // asks the layer which links are selected.
    handItemsToLayer();
    UpdateTWCtrlPoint();
}

// Replaces the link items, and with withPictures the picture items too, from the locked pano.
// Callers empty the layer beforehand and refill tables and layer afterwards, since the old
// pointers die here. Without a definition it returns before deleting anything.
void UILinkEditor2::UpdateItems(bool withPictures)
{
    PanoDef *def = nullptr;
    QVector<LayerDef> *layers = nullptr;
    PanoLocker lock(m_pano, &def, &layers);
    if (!def)
        return;
    const int n = def->images.size();
    if (withPictures) {
        qDeleteAll(m_pictureItems);
        m_pictureItems.clear();
        for (int i = 0; i < n; ++i) {
            // Hidden pictures get no item, so the keys of m_pictureItems may have gaps and its
            // size is not the number of pictures.
            if (!m_pano->IsImageVisible(i) || !def->images[i])
                continue;
            QPoint pos;
            // Without layer data for this picture the item stays at (0, 0).
            if (layers && i < layers->size())
                pos = QPoint(int((*layers)[i].centreX), int((*layers)[i].centreY));
            const int homography = i < def->cameras.size() && def->cameras[i].hasHomography ? 1 : 0;
            m_pictureItems.insert(i, new PEItem(pos, i, def->images[i]->GetPath(), homography));
        }
    }
    qDeleteAll(m_linkItems);
    m_linkItems.clear();
    int width = 0;
    // The width of the whole panorama, needed below to lead links across its left and right edge.
    // With the GPU it comes from the projection, otherwise from the preview picture.
    if (WImage5::IsGpuEnabled()) {
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        m_pano->GetProjectionExtend(x0, x1, y0, y1);
        width = x1 - x0;
    } else {
        width = m_pano->previewImage.width();
    }
    const int half = width / 2;
    // A picture that no layer names stays invisible; if several entries name it, the last one
    // decides.
    QVector<bool> visible(n, false);
    for (const BlendedLayerDef &layer : def->layers)
        for (const BlendedLayerImage &entry : layer.images)
            if (entry.index >= 0 && entry.index < n)
                visible[entry.index] = entry.preview != 0;
    for (int a = 0; a < n; ++a) {
        if (!visible[a])
            continue;
        // Starting at a + 1 visits a pair once, so m_imageA is the smaller index in every link
        // item made here. Comparisons with the shown pair elsewhere depend on that order.
        for (int b = a + 1; b < n; ++b) {
            // A link is shown only between two pictures that have items.
            if (!visible[b] || !m_pictureItems.contains(a) || !m_pictureItems.contains(b))
                continue;
            int points = 0;
            double rms = 0, similarity = 0;
            std::vector<double> pointRms;
            m_pano->Link(a, b, points, rms, similarity, pointRms);
            // A pair without common points is no link; a link that loses its last point therefore
            // vanishes with the next rebuild.
            if (points == 0)
                continue;
            QPoint endA, endB, mid;
            // Without a centre for every picture, both ends and the middle stay at (0, 0).
            if (layers && layers->size() == n) {
                const QPointF pa((*layers)[a].centreX, (*layers)[a].centreY);
                const QPointF pb((*layers)[b].centreX, (*layers)[b].centreY);
                // The ends are ordered from left to right, so endA may be the centre of picture b.
                // The wrap test below needs this, as it looks at a positive distance.
                const QPointF first = pb.x() > pa.x() ? pa : pb, second = pb.x() > pa.x() ? pb : pa;
                endA = QPoint(int(first.x()), int(first.y()));
                endB = QPoint(int(second.x()), int(second.y()));
                auto midpoint = [&] {
                    // Adding a half and rounding down also works left of zero: -25 stays -25, and
                    // -1.5 becomes -1.
                    return QPoint(int(std::floor((endA.x() + endB.x()) / 2.0 + 0.5)),
                                  int(std::floor((endA.y() + endB.y()) / 2.0 + 0.5)));
                };
                mid = midpoint();
                // More than half the width apart, the shorter way runs over the edge, so the right
                // end moves one width to the left. With width 1000 and ends at 50 and 900, the
                // second becomes -100, the middle -25, and adding the width puts it at 975.
                if (endB.x() - endA.x() > half) {
                    endB.rx() -= width;
                    mid = midpoint();
                    if (mid.x() < 0)
                        mid.rx() += width;
                    // Keeps the middle 16 pixels off both edges: ends at 100 and 900 of 1000 have
                    // their middle at 0, which becomes 16.
                    mid.setX(std::min(std::max(mid.x(), 16), width - 16));
                }
            }
            m_linkItems.append(new LEItem(mid, endA, endB, a, b, points, rms, similarity, pointRms));
        }
    }
}

// Refills the picture table from the items and takes the selection from the SelectionManager, not
// from the old rows. The selection signal is disconnected meanwhile, otherwise clearing and
// selecting rows would write half-finished selections back.
void UILinkEditor2::UpdateTWPicture()
{
    disconnect(m_twPicture, &QTreeWidget::itemSelectionChanged, this, &UILinkEditor2::OnTWPictureSelectionChanged);
    PanoLocker lock(m_pano);
    // The rows come back as the user left them: the current row (found by
    // its picture), the scroll position and the selection, so that a click
    // aimed between two rebuilds lands on the row aimed at.
    const QTreeWidgetItem *was = m_twPicture->currentItem();
    // -1 stands for no current row; no picture has that index, so nothing matches it later.
    const int currentPicture = was ? was->data(0, SortRole).toInt() : -1;
    const int currentColumn = std::max(0, m_twPicture->currentColumn());
    const int scrollX = m_twPicture->horizontalScrollBar()->value();
    const int scrollY = m_twPicture->verticalScrollBar()->value();
    m_twPicture->clear();
    QTreeWidgetItem *current = nullptr;
    // Each link is entered at both of its ends, so a picture finds all its partners whether it is
    // A or B.
    QHash<int, QList<int>> linked;
    for (LEItem *l : m_linkItems) {
        linked[l->m_imageA].append(l->m_imageB);
        linked[l->m_imageB].append(l->m_imageA);
    }
    QList<QPair<QTreeWidgetItem *, int>> rows;
    for (auto it = m_pictureItems.constBegin(); it != m_pictureItems.constEnd(); ++it) {
        PEItem *p = it.value();
        auto *row = new ZTreeWidgetItem(0);
        const QVariant pointer = QVariant::fromValue(static_cast<void *>(p));
        row->setData(0, Qt::DisplayRole, QStringLiteral("%1").arg(p->m_index + 1));
        row->setData(0, Qt::UserRole, pointer);
        // Sorting by the index keeps picture 10 behind picture 9, which sorting by text would not.
        row->setData(0, SortRole, p->m_index);
        row->setData(1, Qt::DisplayRole, QFileInfo(p->m_path).fileName());
        row->setData(1, Qt::UserRole, pointer);
        QString text;
        for (int partner : linked.value(p->m_index))
            text += QStringLiteral("%1, ").arg(partner + 1);
        // A picture without links stands out in red, with its name and the word for none.
        if (text.isEmpty()) {
            text = tr("None");
            row->setForeground(1, QColor(255, 0, 0, 255));
            row->setForeground(2, QColor(255, 0, 0, 255));
        }
        row->setData(2, Qt::DisplayRole, text);
        row->setData(2, SortRole, p->m_index);
        m_twPicture->addTopLevelItem(row);
        // Pointer and index are kept together because sorting may already have moved the row.
        rows.append({row, p->m_index});
        if (p->m_index == currentPicture)
            current = row;
    }
    // NoUpdate makes the row current without selecting it; the selection is set separately just
    // below.
    if (current)
        m_twPicture->setCurrentItem(current, currentColumn, QItemSelectionModel::NoUpdate);
    for (const auto &r : rows)
        r.first->setSelected(m_selection && m_selection->isSelected(r.second));
    m_twPicture->doItemsLayout(); // the scroll ranges of the new rows
    m_twPicture->horizontalScrollBar()->setValue(scrollX);
    m_twPicture->verticalScrollBar()->setValue(scrollY);
    connect(m_twPicture, &QTreeWidget::itemSelectionChanged, this, &UILinkEditor2::OnTWPictureSelectionChanged);
}

// The selected pictures that have an item; a hidden one is left out even when the SelectionManager
// holds it. Callers pad the list with -1 before taking a pair from it.
QList<int> UILinkEditor2::selectedPictures() const
{
    QList<int> out;
    if (m_selection)
        for (auto it = m_pictureItems.constBegin(); it != m_pictureItems.constEnd(); ++it)
            if (m_selection->isSelected(it.key()))
                out.append(it.key());
    return out;
}

// Refills the link table. Selected links are listed whatever the pictures say; beyond them, no
// selected picture lists all links, one lists its own links, and two or more list the links with
// both ends selected. With pictures 1, 3 and 6 selected, link 1-3 is listed but 1-4 is not.
void UILinkEditor2::UpdateTWLink()
{
    disconnect(m_twLink, &QTreeWidget::itemSelectionChanged, this, &UILinkEditor2::OnTWLinkSelectionChanged);
    QTreeWidgetItem *current = m_twLink->currentItem();
    // The key is text, so it outlives the rows and items it was made from.
    QString currentKey = current ? current->data(0, Qt::UserRole + 2).toString() : QString();
    m_twLink->clear();
    const int s = m_selection ? m_selection->selectedImages().size() : 0;
    QList<QPair<QTreeWidgetItem *, bool>> rows;
    for (LEItem *l : m_linkItems) {
        const bool selA = m_selection && m_selection->isSelected(l->m_imageA);
        const bool selB = m_selection && m_selection->isSelected(l->m_imageB);
        // If just the second picture is selected, the pair is turned round so that the selected
        // one comes first: link 2-5 with picture 5 selected is listed as "5 - 2".
        const int first = !selA && selB ? l->m_imageB : l->m_imageA;
        const int second = !selA && selB ? l->m_imageA : l->m_imageB;
        if (!(l->m_selected || s == 0 || (s == 1 && (selA || selB)) || (s >= 2 && selA && selB)))
            continue;
        auto *row = new ZTreeWidgetItem(0);
        const QString name = QStringLiteral("%1 - %2").arg(first + 1).arg(second + 1);
        PEItem *pf = m_pictureItems.value(first), *ps = m_pictureItems.value(second);
        const QString key = (pf ? pf->m_path : QString()) + QStringLiteral("_") + (ps ? ps->m_path : QString());
        row->setData(0, Qt::DisplayRole, name);
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(l)));
        // The pair as listed, possibly turned round. OnTWLinkCurrentItemChanged shows it in this
        // order, so the selected picture comes first in the views too.
        row->setData(0, Qt::UserRole + 1, QVariant::fromValue(LinkAB{first, second}));
        row->setData(0, Qt::UserRole + 2, key);
        row->setData(0, SortRole, name);
        row->setData(1, Qt::DisplayRole, QStringLiteral("%1").arg(l->m_nbPoints));
        row->setData(1, SortRole, l->m_nbPoints);
        // The table shows and sorts by the size of the RMS; the sign survives in RmsRole for the
        // colour.
        row->setData(2, Qt::DisplayRole, QStringLiteral("%1").arg(std::abs(l->m_rms), 2, 'f', 2));
        row->setData(2, SortRole, std::abs(l->m_rms));
        row->setData(2, RmsRole, l->m_rms);
        row->setData(3, Qt::DisplayRole, SimilarityText(l->m_similarity));
        row->setData(3, SortRole, -l->m_similarity);
        m_twLink->addTopLevelItem(row);
        rows.append({row, l->m_selected});
        // Only a selected link can become current again. If no row was current before, the first
        // selected link takes the place; otherwise the old key has to match, including the order
        // of its two pictures.
        if (l->m_selected) {
            if (currentKey.isEmpty())
                currentKey = key;
            if (currentKey == key)
                m_twLink->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        }
    }
    colourRms(m_twLink);
    for (const auto &r : rows)
        r.first->setSelected(r.second);
    connect(m_twLink, &QTreeWidget::itemSelectionChanged, this, &UILinkEditor2::OnTWLinkSelectionChanged);
}

// Appends one row per control point of the pair to the list, without touching the table; the
// caller hands the rows to a tree, which then owns them. The pictures may come in either order,
// and the left position belongs to the first.
void UILinkEditor2::AddCtrlPointRows(int first, int second, QList<QTreeWidgetItem *> &rows, LEItem *link)
{
    if (!m_pano)
        return;
    CMatch2D record;
    m_pano->LinkGetControlPoints(first, second, record);
    // The record keeps the points of the lower index in points1. For a pair passed as (4, 1) the
    // two matrices therefore change places.
    const DenseMatrix &pf = first < second ? record.points1 : record.points2;
    const DenseMatrix &ps = first < second ? record.points2 : record.points1;
    // A point is one column in both matrices; taking the shorter one keeps the reads below inside
    // both.
    const int n = std::min(pf.Cols(), ps.Cols());
    const QString name = QStringLiteral("%1 - %2").arg(first + 1).arg(second + 1);
    for (int i = 0; i < n; ++i) {
        // A point without a stored RMS gets -1 and so the colour for negative values; a missing
        // score counts as 0 and reads 100%.
        const double rms = i < record.allRMS.Count() ? record.allRMS.Value(i) : -1;
        const double score = i < record.scores.Count() ? record.scores.Value(i) : 0;
        auto *row = new ZTreeWidgetItem(0);
        row->setData(0, Qt::DisplayRole, name);
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(link)));
        row->setData(0, SortRole, name);
        row->setData(1, Qt::DisplayRole, QStringLiteral("%1").arg(i + 1));
        // The point's index within its link, counted from 0. Selecting and deleting points use it,
        // as the row number says nothing once the table is sorted.
        row->setData(1, Qt::UserRole, i);
        row->setData(1, SortRole, i);
        row->setData(2, Qt::DisplayRole, QStringLiteral("%1").arg(rms));
        row->setData(2, SortRole, rms);
        row->setData(2, RmsRole, rms);
        row->setData(3, Qt::DisplayRole, SimilarityText(score));
        row->setData(3, SortRole, -score);
        // Row 1 of the matrix is shown as x and row 0 as y, hence the reversed order of the two
        // reads; the column sorts by x alone.
        row->setData(4, Qt::DisplayRole, QStringLiteral("%0 / %1").arg(int(pf.Get(1, i))).arg(int(pf.Get(0, i))));
        row->setData(4, SortRole, int(pf.Get(1, i)));
        row->setData(5, Qt::DisplayRole, QStringLiteral("%0 / %1").arg(int(ps.Get(1, i))).arg(int(ps.Get(0, i))));
        row->setData(5, SortRole, int(ps.Get(1, i)));
        rows.append(row);
    }
}

// Refills the point table. Links selected in the layer take precedence; otherwise the picture
// selection decides by nearly the rules of the link table, except that with no picture selected
// nothing is listed.
void UILinkEditor2::UpdateTWCtrlPoint()
{
    disconnect(m_twCtrlPoint, &QTreeWidget::itemSelectionChanged, this, &UILinkEditor2::OnTWCtrPointSelectionChanged);
    m_twCtrlPoint->clear();
    QList<QTreeWidgetItem *> rows;
    const QList<LinkAB> chosen = m_whLinkEditor ? m_whLinkEditor->SelectedLinks() : QList<LinkAB>();
    if (!chosen.isEmpty()) {
        for (LEItem *l : m_linkItems)
            for (const LinkAB &c : chosen)
                if ((c.first == l->m_imageA && c.second == l->m_imageB) ||
                    (c.first == l->m_imageB && c.second == l->m_imageA)) {
                    AddCtrlPointRows(l->m_imageA, l->m_imageB, rows, l);
                    // One match is enough; a further entry for the same pair would list its points
                    // twice.
                    break;
                }
    } else {
        const int s = m_selection ? m_selection->selectedImages().size() : 0;
        // Without a view this is 0, so the test in the loop skips all links.
        const int known = m_view ? m_view->GetPreviewPieces().size() : 0;
        for (LEItem *l : m_linkItems) {
            // The test for s also guards the lines below: without a SelectionManager s is 0, so
            // m_selection is not followed when null.
            if (s == 0 || l->m_imageA >= known || l->m_imageB >= known)
                continue;
            const bool selA = m_selection->isSelected(l->m_imageA), selB = m_selection->isSelected(l->m_imageB);
            if (!(l->m_selected || (s == 1 && (selA || selB)) || (s >= 2 && selA && selB)))
                continue;
            const bool swap = !selA && selB;
            AddCtrlPointRows(swap ? l->m_imageB : l->m_imageA, swap ? l->m_imageA : l->m_imageB, rows, l);
        }
    }
    m_twCtrlPoint->addTopLevelItems(rows);
    colourRms(m_twCtrlPoint);
    // Its first points: the link, index and RMS columns as wide as they ask,
    // so that the RMS stays in sight beside the scroll bar; later the
    // widths are the user's.
    if (!rows.isEmpty() && !m_ctrlPointColumnsFitted) {
        m_ctrlPointColumnsFitted = true;
        for (int c = 0; c < 3; ++c)
            m_twCtrlPoint->resizeColumnToContents(c);
    }
    connect(m_twCtrlPoint, &QTreeWidget::itemSelectionChanged, this, &UILinkEditor2::OnTWCtrPointSelectionChanged);
}

// ---- Commands and selection ----

void UILinkEditor2::SetCurrentLink(int a, int b)
{
    // Indices count from 0 and the label from 1, so (0, 3) reads "1-4". A negative index on either
    // side stands for no picture there and gives "#-#".
    m_ctrlPointEditor->ShowPair(a, b, false);
    m_lbCurrentLink->setText(a < 0 || b < 0 ? QStringLiteral("#-#")
                                            : QStringLiteral("<b>%1-%2</b>").arg(a + 1).arg(b + 1));
}

// Rebuild after control points changed. The picture items stay, so their indices still fit and a
// pair of numbers such as "0_3" is enough to find the selected links again.
void UILinkEditor2::OnPanoCtrlPointUpdated()
{
    if (!m_pano)
        return;
    QSet<QString> selected;
    for (LEItem *l : m_linkItems)
        if (l->m_selected)
            selected.insert(QStringLiteral("%1_%2").arg(l->m_imageA).arg(l->m_imageB));
    // The layer drops the picture items too, although they live on; handItemsToLayer gives it both
    // kinds again.
    if (m_whLinkEditor)
        m_whLinkEditor->ClearItems();
    UpdateItems(false);
    for (LEItem *l : m_linkItems)
        l->m_selected = selected.contains(QStringLiteral("%1_%2").arg(l->m_imageA).arg(l->m_imageB));
    UpdateTWPicture();
    UpdateTWLink();
    handItemsToLayer();
    UpdateTWCtrlPoint();
}

// Carries the rows' selection to the layer, shows the first two selected pictures and refills the
// other tables. The SelectionManager is disconnected for the while, as its signal would rebuild
// the picture table while this loop walks through it.
void UILinkEditor2::OnTWPictureSelectionChanged()
{
    if (m_selection)
        disconnect(m_selection, &SelectionManager::selectionUpdated, this,
                   &UILinkEditor2::OnWHLinkEditorSelectionChanged);
    QList<int> list;
    if (m_whLinkEditor) {
        // A new choice of pictures drops the selected links, which would otherwise stay listed
        // whatever pictures are chosen.
        for (LEItem *l : m_linkItems)
            m_whLinkEditor->SetItemSelected(l, false);
        for (int r = 0; r < m_twPicture->topLevelItemCount(); ++r) {
            QTreeWidgetItem *row = m_twPicture->topLevelItem(r);
            auto *p = static_cast<PEItem *>(row->data(0, Qt::UserRole).value<void *>());
            m_whLinkEditor->SetItemSelected(p, row->isSelected());
            if (row->isSelected())
                list.append(p->m_index);
        }
    }
    // Two fillers make both reads valid: no picture gives (-1, -1), picture 4 alone gives (4, -1),
    // and of three pictures the first two in table order are taken.
    list << -1 << -1;
    SetCurrentLink(list[0], list[1]);
    UpdateTWLink();
    UpdateTWCtrlPoint();
    if (m_whLinkEditor)
        m_whLinkEditor->Repaint();
    if (m_selection)
        connect(m_selection, &SelectionManager::selectionUpdated, this, &UILinkEditor2::OnWHLinkEditorSelectionChanged,
                Qt::UniqueConnection);
}

// Passes the row selection to the layer first, because UpdateTWCtrlPoint then asks the layer for
// the selected links.
void UILinkEditor2::OnTWLinkSelectionChanged()
{
    for (int r = 0; r < m_twLink->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = m_twLink->topLevelItem(r);
        if (m_whLinkEditor)
            m_whLinkEditor->SetItemSelected(linkOf(row), row->isSelected());
    }
    if (m_whLinkEditor)
        m_whLinkEditor->Repaint();
    UpdateTWCtrlPoint();
    emit ItemSelectionChanged();
}

void UILinkEditor2::OnTWLinkCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    // Clearing the table reports a null current row; the pair in the views then stays as it is.
    if (!current)
        return;
    const QVariant v = current->data(0, Qt::UserRole + 1);
    const LinkAB pair = v.canConvert<LinkAB>() ? v.value<LinkAB>() : LinkAB{0, 0};
    SetCurrentLink(pair.first, pair.second);
    m_twCtrlPoint->clearSelection();
}

// Shows the link of the current row if that row is selected, else that of the first selected row,
// and marks the selected points in the views. Rows of several links may be selected, but the views
// hold one pair, so points of other links are left out.
void UILinkEditor2::OnTWCtrPointSelectionChanged()
{
    QTreeWidgetItem *current = m_twCtrlPoint->currentItem();
    const QList<QTreeWidgetItem *> selected = m_twCtrlPoint->selectedItems();
    LEItem *chosen = current && current->isSelected() ? linkOf(current)
                                                      : (selected.isEmpty() ? nullptr : linkOf(selected.first()));
    if (chosen)
        SetCurrentLink(chosen->m_imageA, chosen->m_imageB);
    // Read after SetCurrentLink, which may just have changed the shown pair.
    const int A = m_ctrlPointEditor->ShownA(), B = m_ctrlPointEditor->ShownB();
    QList<int> points;
    for (int r = 0; r < m_twCtrlPoint->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = m_twCtrlPoint->topLevelItem(r);
        LEItem *l = linkOf(row);
        if (row->isSelected() && l && l->m_imageA == A && l->m_imageB == B)
            points.append(row->data(1, Qt::UserRole).toInt());
    }
    m_ctrlPointEditor->SelectPoints(points);
    if (m_whLinkEditor)
        m_whLinkEditor->Repaint();
    emit ItemSelectionChanged();
}

void UILinkEditor2::OnTWLinkItemActivated(QTreeWidgetItem *item, int column)
{
    if (column != 0)
        return;
    if (LEItem *l = linkOf(item))
        emit ItemActivated(LinkAB{l->m_imageA, l->m_imageB});
}

// Answers changes of the selection made outside the tables. Blocking goes further than the
// disconnects inside the update methods: it also holds back the signals for a changed current row,
// which would switch the pair in the views.
void UILinkEditor2::OnWHLinkEditorSelectionChanged()
{
    for (WTree *t : {m_twLink, m_twPicture, m_twCtrlPoint})
        t->blockSignals(true);
    UpdateTWPicture();
    UpdateTWLink();
    for (WTree *t : {m_twLink, m_twPicture, m_twCtrlPoint})
        t->blockSignals(false);
    UpdateTWCtrlPoint();
}

// For a link, finds its row and makes it current; the views follow only if the link is selected.
// Anything else, null included, shows the first two selected pictures.
void UILinkEditor2::OnWHLinkEditorCurrentItemChanged(EItem *item)
{
    if (auto *l = qobject_cast<LEItem *>(item)) {
        m_twLink->blockSignals(true);
        for (int r = 0; r < m_twLink->topLevelItemCount(); ++r) {
            auto *row = dynamic_cast<ZTreeWidgetItem *>(m_twLink->topLevelItem(r));
            if (!row)
                continue;
            // Rows list the selected picture first, so a pair may be stored swapped.
            const LinkAB pair = row->data(0, Qt::UserRole + 1).value<LinkAB>();
            if ((pair.first == l->m_imageA && pair.second == l->m_imageB)
                || (pair.first == l->m_imageB && pair.second == l->m_imageA)) {
                m_twLink->setCurrentItem(row);
                // Making a row current can select it as well, so the link's own flag is put back
                // on it.
                row->setSelected(l->m_selected);
                break;
            }
        }
        m_twLink->blockSignals(false);
        if (l->m_selected)
            SetCurrentLink(l->m_imageA, l->m_imageB);
        return;
    }
    const int known = m_view ? m_view->GetPreviewPieces().size() : 0;
    QList<int> list;
    // Pictures the view has no preview piece for are passed over.
    for (int p : selectedPictures())
        if (p < known)
            list.append(p);
    list << -1 << -1;
    SetCurrentLink(list[0], list[1]);
}

// Selects the rows of the points chosen in the views. It only adds to the selection, and a row
// already selected is skipped.
void UILinkEditor2::OnWHCtrlPointSelectionChanged()
{
    const int A = m_ctrlPointEditor->ShownA(), B = m_ctrlPointEditor->ShownB();
    // Taken once before the loop: selecting a row runs OnTWCtrPointSelectionChanged, which writes
    // the points selected so far back into the editor.
    const QList<int> points = m_ctrlPointEditor->GetSelectedPoints();
    for (int r = 0; r < m_twCtrlPoint->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = m_twCtrlPoint->topLevelItem(r);
        LEItem *l = linkOf(row);
        if (l && l->m_imageA == A && l->m_imageB == B && !row->isSelected() &&
            points.contains(row->data(1, Qt::UserRole).toInt()))
            row->setSelected(true);
    }
}

// Switching the views off shows the empty pair; switching them on again brings back the first two
// selected pictures.
void UILinkEditor2::OnActDisableViewsTriggered(bool disabled)
{
    if (disabled) {
        SetCurrentLink(-1, -1);
        return;
    }
    QList<int> list = selectedPictures();
    list << -1 << -1;
    SetCurrentLink(list[0], list[1]);
}

// Shows the two selected pictures as a pair and changes nothing in the pano. Any other number of
// selected rows is ignored.
void UILinkEditor2::OnAddLink()
{
    const QList<QTreeWidgetItem *> rows = m_twPicture->selectedItems();
    if (rows.size() != 2)
        return;
    auto index = [](QTreeWidgetItem *row) {
        return static_cast<PEItem *>(row->data(0, Qt::UserRole).value<void *>())->m_index;
    };
    SetCurrentLink(index(rows[0]), index(rows[1]));
}

void UILinkEditor2::OnDelLink()
{
    if (!m_pano)
        return;
    // The pairs are copied out as numbers before the pano is asked to act, because an update of
    // its control points deletes the link items.
    QList<LinkAB> links;
    for (LEItem *l : m_linkItems)
        if (l->m_selected)
            links.append(LinkAB{l->m_imageA, l->m_imageB});
    m_pano->LinkRemoveLinks(links);
    UpdateTWPicture();
}

void UILinkEditor2::OnDelCtrlPoint()
{
    if (!m_pano)
        return;
    // A flat list of three numbers per point: both pictures and the point's index. Points 0 and 2
    // of the link between pictures 1 and 4 give 1, 4, 0, 1, 4, 2.
    std::vector<int> request;
    for (QTreeWidgetItem *row : m_twCtrlPoint->selectedItems())
        if (LEItem *l = linkOf(row))
            request.insert(request.end(), {l->m_imageA, l->m_imageB, row->data(1, Qt::UserRole).toInt()});
    m_pano->CtrlPointDelete(request);
}

// Moves the current row of the visible list, in its sorted order, and wraps at both ends. Adding n
// keeps the remainder from going negative: of 5 rows, row 0 with step -1 goes to 4, and row 4 with
// step 1 goes to 0. Without a current row it starts at the first, whatever the direction.
void UILinkEditor2::stepLink(int step)
{
    WTree *t = m_tabLists->currentIndex() == 1 ? m_twCtrlPoint : m_twLink;
    const int n = t->topLevelItemCount();
    if (n == 0)
        return;
    const QModelIndex current = t->currentIndex();
    QModelIndex next;
    if (current.isValid()) {
        const int row = (current.row() + step + n) % n;
        next = t->model()->index(row, current.column());
    } else {
        next = t->model()->index(0, 0);
    }
    t->setCurrentIndex(next);
}

void UILinkEditor2::OnPrevLink() { stepLink(-1); }
void UILinkEditor2::OnNextLink() { stepLink(1); }

// A save that fails names its reason in a box over this window.
void UILinkEditor2::reportSave(Pano::SaveOutcome outcome)
{
    // Other outcomes stay silent.
    if (outcome == Pano::SaveOutcome::Failed && m_pano)
        QMessageBox::critical(this, tr("Error"), m_pano->lastErrorMessage(), QMessageBox::Ok);
}

// Proposes the project's present file name and returns the user's choice, or an empty string when
// there is no main window to work with.
QString UILinkEditor2::askProjectPath()
{
    QString proposed;
    {
        // The inner block ends the lock before the dialog opens; the dialog waits for the user,
        // and the pano must not stay locked that long.
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        proposed = def ? def->GetProjectFullFilename() : QString();
    }
    VistamerQT *main = AppServices::mainWindow();
    return main ? FileDialogs::GetSaveProjectFileName(proposed, this) : QString();
}

void UILinkEditor2::OnSave()
{
    // The question for a path is handed over as a function, so it is left to the pano to ask it.
    if (m_pano)
        reportSave(m_pano->SaveInPlaceOrAs([this] { return askProjectPath(); }));
}

void UILinkEditor2::OnSaveAs()
{
    if (!m_pano)
        return;
    const QString answer = askProjectPath();
    // An empty answer means no path was chosen and is not reported as a failed save.
    if (!answer.isEmpty())
        reportSave(m_pano->SaveAs(answer, false) ? Pano::SaveOutcome::Saved : Pano::SaveOutcome::Failed);
}

bool UILinkEditor2::eventFilter(QObject *watched, QEvent *e)
{
    // The RMS colours are stored in the cells and do not follow a theme by themselves, so they are
    // worked out again for the new background.
    if ((e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        && (watched == m_twLink || watched == m_twCtrlPoint)) {
        colourRms(static_cast<WTree *>(watched));
    } else if (e->type() == QEvent::ContextMenu && (watched == m_twLink || watched == m_twCtrlPoint)) {
        // Both tables share one menu, refilled on each opening with the removal that fits.
        // Clearing it does not delete the two actions, as they belong to the window.
        m_contextMenu->clear();
        m_contextMenu->addAction(watched == m_twLink ? m_actDelLink : m_actDelCtrlPoint);
        m_contextMenu->popup(static_cast<QContextMenuEvent *>(e)->globalPos());
    } else if ((e->type() == QEvent::Enter || e->type() == QEvent::Leave) && qobject_cast<QSplitter *>(watched)) {
        auto *s = static_cast<QSplitter *>(watched);
        for (int i = 0; i < s->count(); ++i)
            if (QSplitterHandle *h = s->handle(i))
                h->setCursor(h->cursor());
    }
    return WDialog::eventFilter(watched, e);
}

// The layer is switched off together with the window that works with it.
void UILinkEditor2::closeEvent(QCloseEvent *e)
{
    if (m_whLinkEditor)
        m_whLinkEditor->SetEnabled(false);
    WDialog::closeEvent(e);
}

void UILinkEditor2::OnActShowHideTriggered(bool b)
{
    if (m_whLinkEditor)
        m_whLinkEditor->SetEnabled(b);
}

void UILinkEditor2::OnEnableFullOptim(bool enable) { m_ctrlPointEditor->UpdateOptimizeAction(enable); }

// Locks the lists and tabs while a preview is rendered, so that no selection or removal starts
// from them. OnPanoPreviewRenderDone has to name the same widgets, or one would stay disabled.
void UILinkEditor2::OnPanoPreviewRenderStart()
{
    setCursor(Qt::WaitCursor);
    // The element type is written out because trees and a tab bar have no common type the compiler
    // could deduce from the list.
    for (QWidget *w : std::initializer_list<QWidget *>{m_twPicture, m_twLink, m_twCtrlPoint, m_tabLists})
        w->setEnabled(false);
}

void UILinkEditor2::OnPanoPreviewRenderDone()
{
    unsetCursor();
    for (QWidget *w : std::initializer_list<QWidget *>{m_twPicture, m_twLink, m_twCtrlPoint, m_tabLists})
        w->setEnabled(true);
}
