/*
 * Shows picture markers and link boxes over the host view, lets the user hover and select them,
 * and holds the panel and menu that start optimisation commands on the panorama. Mouse and keys
 * turn a widget position into markers, change the selection through SelectItem and pass the
 * pictures concerned to the view. Painting sorts the markers by hover and selection, draws the
 * lines before the markers and keeps a record of what it drew. Most optimisation commands first
 * write the panel's options into the panorama's definition; the panorama's signals bring its
 * results and its busy state back to the panel. Markers are held by guarded pointers, so deleted
 * ones drop out of the lists.
 */
#include "Vistamer2/tools/WHLinkEditor.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/settings/UIOptimizationPresetSettings.h"
#include "Vistamer2/settings/UIOptimizationScopeSettings.h"
#include "Vistamer2/settings/UIOptimizationToolsSettings.h"
#include "Vistamer2/views/WLabel.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/optimizer/ProfilerSection.h"
#include "Zui/Zui.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDoubleSpinBox>
#include <QDragMoveEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QSpacerItem>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr qint32 StateVersion = 0x56312E31; // "V1.1"

// One picture number for a picture marker, both ends for a link box, and none for null or another
// type, as qobject_cast gives null for these.
QList<int> markerPictures(EItem *m)
{
    if (auto *pe = qobject_cast<PEItem *>(m))
        return {pe->picture};
    if (auto *le = qobject_cast<LEItem *>(m))
        return {le->pictureA, le->pictureB};
    return {};
}

QPoint roundedPosition(const QPointF &p) { return QPoint(qRound(p.x()), qRound(p.y())); }

QPen markerPen(const QColor &colour, int width)
{
    return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

WHLinkEditor::WHLinkEditor(WPano5 *host, SelectionManager *selection)
    : WLayer(host), view(host), selectionManager(selection)
{
    markerFont = QFont(QStringLiteral("Arial"), 8, 75);
    countFont = QFont(QStringLiteral("Arial"), 7);
    spotHighlightPixmap = ZuiLoadPixmap(QStringLiteral("UI:spot.png"), 255);
    spotSelectedPixmap = ZuiLoadPixmap(QStringLiteral("UI:spot_sel.png"), 255);
    spotPixmap = ZuiLoadPixmap(QStringLiteral("UI:spot.png"), 255);
    spotFadedPixmap = ZuiLoadPixmap(QStringLiteral("UI:spot.png"), 56);
    viewpointPixmap = ZuiLoadPixmap(QStringLiteral("UI:multiple_viewpoint.png"), 255);

    const QString icon = QStringLiteral("UI:tool_ctrl_point.png");
    m_enableAction->setText(tr("Ctrl Pts"));
    m_enableAction->setIcon(QIcon(icon));
    m_enableAction->setToolTip(tr("Ctrl points editor"));
    m_enableAction->setStatusTip(tr("Ctrl points editor"));
    buildWhatsThis(m_enableAction,
                   tr("Open / close control points editor<br/>This powerful tool helps you to correct the panorama at "
                      "its finer level, control point. Many tools are provided to help you to get a perfect result "
                      "quickly."),
                   icon, QString(), QString());

    // The order counts: the panel's buttons take the actions as their default action, and
    // connectPanel needs the menu and the finished tabs, because checking the advanced box at its
    // end fills them.
    contextMenu = new QMenu(GetViewWidget());
    buildActions();
    buildPanel();
    connectPanel();
}

// The panel is made without a parent and GetToolWidget just lends it out, so it is deleted here
// together with the widgets parented under it.
WHLinkEditor::~WHLinkEditor() { delete toolWidget; }

void WHLinkEditor::buildActions()
{
    // The slots are given as strings, so a misspelt name compiles and shows up only as a warning
    // at run time. triggered() is connected without its checked argument; a slot that needs the
    // state asks the action.
    auto make = [this](const QString &text, const char *icon, const char *slot) {
        auto *a = new QAction(QIcon(QLatin1String(icon)), text, this);
        connect(a, SIGNAL(triggered()), this, slot);
        return a;
    };
    localOptimizeAction = make(tr("Local optimize this image"), "UI:links_optimize.png", SLOT(OnLocalOptimTriggered0()));
    localGeometryAnalysisAction =
        make(tr("Local geometry analysis"), "UI:ctrl_pt_add_geo.png", SLOT(OnLocalGATriggered()));
    clearLinksAction = make(tr("Clear displayed links"), "UI:ctrl_pt_remove_geo.png", SLOT(OnClearLinks()));
    clearPointsAction = make(tr("Clear points"), "UI:ctrl_pt_remove.png", SLOT(OnClearPoints()));
    fullOptimizeAction = make(tr("Full optimization"), "UI:links_optimize.png", SLOT(OnFullOptim()));
    fullOptimizeAction->setShortcut(QKeySequence(tr("F5")));
    quickOptimizeAction = make(tr("Quick optimization"), "UI:links_optimize_quick.png", SLOT(OnQuickOptim()));
    quickOptimizeAction->setShortcut(QKeySequence(tr("Ctrl+F5")));
    geometryAnalysisAction =
        make(tr("Add control points using geometric analysis"), "UI:ctrl_pt_add_geo.png", SLOT(OnGeomAnalysis()));
    cancelGeometryAnalysisAction =
        make(tr("Cancel geometric analysis"), "UI:ctrl_pt_add_geo_cancel.png", SLOT(OnGeomAnalysisCancel()));
    viewpointAction =
        make(tr("Viewpoint optimization"), "UI:multiple_viewpoint.png", SLOT(OnOptimizeViewpointTriggered()));
    viewpointAction->setCheckable(true);
    viewpointAllAction = make(tr("Optimize viewpoint of all images"), "UI:multiple_viewpoint.png",
                              SLOT(OnEnableViewpointAllTriggered()));
    noViewpointAllAction = make(tr("Do not optimize viewpoint of all images"), "UI:multiple_viewpoint.png",
                                SLOT(OnDisableViewpointAllTriggered()));
}

void WHLinkEditor::buildPanel()
{
    toolWidget = new QWidget;
    presetSettings = new UIOptimizationPresetSettings(toolWidget);
    scopeSettings = new UIOptimizationScopeSettings(toolWidget);
    toolsSettings = new UIOptimizationToolsSettings(appSettings(), toolWidget);

    // The slider's 0 to 1000 stands for the spin box's 0 to 100, so one slider unit equals one
    // spin step of 0.1. connectPanel ties the two together.
    auto filterPair = [this](QSlider *&slider, QDoubleSpinBox *&spin, const char *sliderName, const char *spinName) {
        slider = new QSlider(Qt::Horizontal, toolWidget);
        slider->setRange(0, 1000);
        slider->setObjectName(QLatin1String(sliderName));
        spin = new QDoubleSpinBox(toolWidget);
        spin->setSingleStep(0.1);
        spin->setMinimum(0);
        spin->setMaximum(100);
        spin->setObjectName(QLatin1String(spinName));
    };
    filterPair(linkFilterSlider, linkFilterSpin, "linkFilterSlider", "linkFilterSpin");
    filterPair(pointFilterSlider, pointFilterSpin, "pointFilterSlider", "pointFilterSpin");

    // A button built on a default action follows the action's enabled state, icon and tooltip, so
    // the slots below just switch the actions.
    auto button = [](QWidget *parent, QAction *action) {
        auto *b = new QToolButton(parent);
        b->setDefaultAction(action);
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        return b;
    };
    clearLinksButton = button(toolWidget, clearLinksAction);
    clearPointsButton = button(toolWidget, clearPointsAction);
    tabWidget = new QTabWidget(toolWidget);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    infoBox = new QGroupBox(tr("Information"));
    infoBox->setMinimumHeight(128);
    infoLabel = new WLabel(toolWidget);
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    infoLabel->setWordWrap(true);
    infoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    infoLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    infoScrollArea = new QScrollArea(toolWidget);
    infoScrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    infoScrollArea->setWidget(infoLabel);
    infoScrollArea->setWidgetResizable(true);
    infoScrollArea->setFrameShape(QFrame::NoFrame);
    filterBox = new QGroupBox(tr("Filters"));
    fullOptimizeButton = button(filterBox, fullOptimizeAction);
    quickOptimizeButton = button(filterBox, quickOptimizeAction);
    geometryAnalysisLabel = new QLabel(tr("Geometric analysis:"));
    geometryAnalysisButton = button(filterBox, geometryAnalysisAction);
    cancelGeometryAnalysisButton = button(filterBox, cancelGeometryAnalysisAction);
    neededLabel = new QLabel(QStringLiteral("(") + tr("needed") + QStringLiteral(")"), filterBox);
    QFont bold = neededLabel->font();
    bold.setBold(true);
    neededLabel->setFont(bold);
    neededLabel->hide();
    advancedModeBox = new QCheckBox(tr("Advanced mode"), tabWidget);
    advancedModeBox->setObjectName(QStringLiteral("advancedModeBox"));
    filtersPage = new QWidget(tabWidget);
    stepsPage = new QWidget(tabWidget);
    scopesPage = new QWidget(tabWidget);
    // The points page is the tools widget itself; the other pages are wrappers filled further
    // down.
    pointsPage = toolsSettings;
    filtersTabTitle = tr("Filters");
    stepsTabTitle = tr("Steps");
    scopesTabTitle = tr("Scopes");
    pointsTabTitle = tr("Points");

    // Layout.
    (new QVBoxLayout(infoBox))->addWidget(infoScrollArea);
    auto spacer = [] { return new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum); };
    auto *optimiseRow = new QHBoxLayout;
    optimiseRow->addWidget(fullOptimizeButton);
    optimiseRow->addWidget(quickOptimizeButton);
    optimiseRow->addWidget(neededLabel);
    optimiseRow->addItem(spacer());
    auto *analysisRow = new QHBoxLayout;
    analysisRow->addWidget(geometryAnalysisButton);
    analysisRow->addWidget(cancelGeometryAnalysisButton);
    analysisRow->addItem(spacer());
    auto filterRow = [this](QToolButton *b, QSlider *slider, QDoubleSpinBox *spin) {
        auto *row = new QHBoxLayout;
        row->addWidget(b);
        row->addWidget(new QLabel(QStringLiteral("0"), toolWidget));
        row->addWidget(slider);
        row->addWidget(new QLabel(QStringLiteral("100"), toolWidget));
        row->addWidget(spin);
        return row;
    };
    auto *filterGrid = new QGridLayout(filterBox);
    filterGrid->addWidget(new QLabel(tr("Filter links") + QStringLiteral(":")), 0, 0);
    filterGrid->addLayout(filterRow(clearLinksButton, linkFilterSlider, linkFilterSpin), 0, 1);
    filterGrid->addWidget(new QLabel(tr("Filter points") + QStringLiteral(":")), 1, 0);
    filterGrid->addLayout(filterRow(clearPointsButton, pointFilterSlider, pointFilterSpin), 1, 1);
    // Adding the boxes and labels made without a parent to a laid-out widget gives them that
    // parent, and so an owner.
    auto *grid = new QGridLayout(toolWidget);
    grid->addWidget(infoBox, 0, 0, 1, -1);
    grid->addWidget(new QLabel(tr("Optimize") + QStringLiteral(":")), 1, 0);
    grid->addLayout(optimiseRow, 1, 1);
    grid->addWidget(geometryAnalysisLabel, 2, 0);
    grid->addLayout(analysisRow, 2, 1);
    grid->addWidget(tabWidget, 3, 0, 1, -1);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);
    auto page = [](QWidget *p, QWidget *content) {
        auto *box = new QVBoxLayout(p);
        box->addWidget(content);
        box->addStretch();
    };
    // Only the filters page becomes a tab here. The other three stay hidden until
    // OnAdvancedModeChanged adds them; that method relies on the tab count being 1 or 4.
    page(filtersPage, filterBox);
    tabWidget->addTab(filtersPage, filtersTabTitle);
    page(stepsPage, presetSettings);
    page(scopesPage, scopeSettings);
    stepsPage->hide();
    scopesPage->hide();
    toolsSettings->hide();
    optimiseRow->addWidget(advancedModeBox);

    // Without default data the panel starts in simple mode.
    const bool advanced = defaultPanoDatas && defaultPanoDatas->optim_advanced_editor;
    geometryAnalysisLabel->setVisible(advanced);
    geometryAnalysisButton->setVisible(advanced);
    cancelGeometryAnalysisButton->hide();
}

void WHLinkEditor::connectPanel()
{
    connect(scopeSettings, SIGNAL(enableFullOptim(bool)), this, SLOT(OnEnableFullOptim(bool)));
    // Passed on as this layer's own signal, besides the slot connected above it.
    connect(scopeSettings, SIGNAL(enableFullOptim(bool)), this, SIGNAL(enableFullOptim(bool)));
    connect(scopeSettings, SIGNAL(distortionStepNeeded(bool)), presetSettings, SLOT(CheckDistortionStep(bool)));
    connect(linkFilterSlider, SIGNAL(valueChanged(int)), this, SLOT(OnSLFilterChanged(int)));
    connect(linkFilterSpin, SIGNAL(valueChanged(double)), this, SLOT(OnSBFilterChanged(double)));
    connect(pointFilterSlider, SIGNAL(valueChanged(int)), this, SLOT(OnSLFilterPtsChanged(int)));
    connect(pointFilterSpin, SIGNAL(valueChanged(double)), this, SLOT(OnSBFilterPtsChanged(double)));
    connect(infoLabel, SIGNAL(linkActivated(QString)), this, SLOT(OnLinkActivated(QString)));
    connect(contextMenu, SIGNAL(aboutToShow()), this, SLOT(OnContextMenuAboutToShowTriggered()));
    connect(contextMenu, SIGNAL(aboutToHide()), this, SLOT(OnContextMenuAboutToHideTriggered()));
    connect(advancedModeBox, SIGNAL(stateChanged(int)), this, SLOT(OnAdvancedModeChanged(int)));
    connect(this, SIGNAL(SigFullOptim()), this, SLOT(OnFullOptim()));
    connect(this, SIGNAL(SigQuickOptim()), this, SLOT(OnQuickOptim()));
    // Comes after the connections on purpose: if the box becomes checked, stateChanged runs
    // OnAdvancedModeChanged, which adds the advanced tabs. A value of false changes nothing, so no
    // signal follows, and the panel is already in that state.
    advancedModeBox->setChecked(defaultPanoDatas && defaultPanoDatas->optim_advanced_editor);
}

// ---- Binding, markers and selection ----

void WHLinkEditor::SetPano(Pano *p)
{
    // Null is accepted: the commands test for it and do nothing.
    pano = p;
    if (!pano)
        return;
    PanoDef *def = nullptr;
    // The definition may be read only between Lock and Unlock, so the pages are initialised inside
    // the pair and the signals are connected after it.
    pano->Lock(&def);
    presetSettings->Init(def, 1);
    scopeSettings->Init(def, 1);
    // The two callbacks read the pano member when they are called, not the pointer given here.
    toolsSettings->SetOptions(def, [this] { pano->Lock(); }, [this] { pano->Unlock(); });
    pano->Unlock();
    connect(pano, SIGNAL(PreviewRenderStart()), this, SLOT(OnPreviewRenderStart()));
    connect(pano, SIGNAL(PreviewRenderDone()), this, SLOT(OnPreviewRenderDone()));
    connect(pano, SIGNAL(Updated()), this, SLOT(OnPanoUpdated()));
    connect(pano, SIGNAL(UpdatedCtrlPoints()), this, SLOT(OnPanoUpdated()));
    // Pending hard-link entries (the menu's only actions with an integer
    // code, n x reference + candidate) follow the renumbering of removed
    // pictures; an entry that names a removed picture does nothing.
    connect(pano, &Pano::DeleteReindexing, contextMenu, [this](const QVector<int> &map) {
        // The map goes from old number to new, negative for a removed picture. With 5 pictures,
        // reference 2 and candidate 4 have the code 14. Removing picture 1 gives the map 0, -1, 1,
        // 2, 3 and 4 survivors, so the new code is 4 * 1 + 3 = 7, which OnHardLink splits by 4
        // into 1 and 3.
        const int before = map.size();
        if (before == 0)
            return;
        const int after = int(std::count_if(map.begin(), map.end(), [](int i) { return i >= 0; }));
        for (QAction *a : contextMenu->actions()) {
            if (a->data().type() != QVariant::Int)
                continue;
            const int code = a->data().toInt();
            // A code outside the old range counts as removed. The entry's data is then emptied,
            // which makes the integer test in OnHardLink fail.
            const int reference = code >= 0 && code / before < before ? map[code / before] : -1;
            const int candidate = code >= 0 && code / before < before ? map[code % before] : -1;
            if (reference >= 0 && candidate >= 0)
                a->setData(after * reference + candidate);
            else
                a->setData(QVariant());
        }
    });
}

// Forgets the markers without deleting them. The hover is reset last, when the lists are already
// empty, so the view gets an empty set of pictures. No signal tells of the lost current item.
void WHLinkEditor::ClearItems()
{
    items.clear();
    pictureItems.clear();
    selectionOrder.clear();
    currentItem = nullptr;
    SetHoverItem(nullptr);
}

void WHLinkEditor::AddPictureItems(const QList<PEItem *> &list)
{
    // The list must hold no null. pictureItems finds a marker by its picture number; a second
    // marker with the same number replaces the first there, though both stay in items.
    for (PEItem *m : list) {
        items.append(m);
        pictureItems.insert(m->picture, m);
    }
}

// The ends are looked up by picture number at each paint, so links may be added before or after
// their pictures.
void WHLinkEditor::AddLinkItems(const QList<LEItem *> &list)
{
    for (LEItem *m : list)
        items.append(m);
}

// Returns a fresh list without the markers deleted meanwhile, so callers need no null test and may
// reorder items while they loop.
QList<EItem *> WHLinkEditor::Items() const
{
    QList<EItem *> out;
    for (const QPointer<EItem> &m : items)
        if (m)
            out.append(m.data());
    return out;
}

QList<EItem *> WHLinkEditor::SelectionOrder() const
{
    QList<EItem *> out;
    for (const QPointer<EItem> &m : selectionOrder)
        if (m)
            out.append(m.data());
    return out;
}

// The state lives in two places: for pictures in the shared selection manager, for links in the
// marker itself.
bool WHLinkEditor::IsItemSelected(EItem *m) const
{
    if (auto *pe = qobject_cast<PEItem *>(m))
        return selectionManager && selectionManager->isSelected(pe->picture);
    if (auto *le = qobject_cast<LEItem *>(m))
        return le->selected;
    return false;
}

// Sets the bare state: no signal, no change to the selection order or the current item; SelectItem
// does those. An unknown marker is ignored.
void WHLinkEditor::SetItemSelected(EItem *m, bool b)
{
    const int at = m ? items.indexOf(m) : -1;
    if (at < 0)
        return;
    if (auto *pe = qobject_cast<PEItem *>(m)) {
        if (selectionManager)
            selectionManager->select(pe->picture, b, false);
    } else if (auto *le = qobject_cast<LEItem *>(m)) {
        le->selected = b;
    }
    // Moving it to the end makes it the last of the selected markers to be drawn, and the last one
    // found under the pointer.
    if (b)
        items.move(at, items.size() - 1);
}

// The common way to change the selection. withLinked matters just for picture markers, where it is
// handed to the selection manager. With notify false the caller has to emit the signals, as the
// rubber band does once for many markers.
void WHLinkEditor::SelectItem(EItem *m, bool select, bool withLinked, bool notify)
{
    if (!m)
        return;
    // Markers can outlast the pictures they name; one whose number is past the view's current
    // pieces is ignored. Without a view the count is 0, so picture and link markers are all
    // refused.
    const int n = view ? view->GetPreviewPieces().size() : 0;
    for (int picture : markerPictures(m))
        if (picture >= n)
            return;
    bool changed = false;
    if (auto *pe = qobject_cast<PEItem *>(m)) {
        if (selectionManager && selectionManager->isSelected(pe->picture) != select) {
            selectionManager->select(pe->picture, select, withLinked);
            changed = true;
        }
    } else if (auto *le = qobject_cast<LEItem *>(m)) {
        if (le->selected != select) {
            le->selected = select;
            changed = true;
        }
    }
    // Removed before it is appended, so a marker appears once and selecting it again makes it the
    // newest.
    selectionOrder.removeAll(m);
    if (select)
        selectionOrder.append(m);
    // Drops entries of deleted markers, so the last one taken below is alive. After selecting
    // three markers, deselecting the third makes the second current again.
    selectionOrder.removeAll(nullptr);
    EItem *before = currentItem.data();
    currentItem = selectionOrder.isEmpty() ? nullptr : selectionOrder.last().data();
    if (notify) {
        if (currentItem.data() != before)
            emit CurrentItemChanged(currentItem.data());
        if (changed)
            emit ItemSelectionChanged();
    }
}

// Goes through SelectItem one by one, so each marker that really changes is announced. The view's
// pictures are emptied last.
void WHLinkEditor::ClearSelection()
{
    for (EItem *m : Items())
        SelectItem(m, false, false, true);
    if (view)
        view->SetSelectedPictures({});
}

// Hands the view the pictures of the hovered marker and of all selected ones, or none if nothing
// is hovered, even when a selection exists.
void WHLinkEditor::SetHoverItem(EItem *m)
{
    hoverItem = m;
    QList<int> list;
    if (m) {
        // The set removes duplicates, as links often share a picture, and sorts the numbers. A
        // hovered picture is then moved to the end: hovering 3 with 1 and 5 selected gives 1, 5,
        // 3.
        std::set<int> s;
        for (int picture : markerPictures(m))
            s.insert(picture);
        for (EItem *other : Items())
            if (IsItemSelected(other))
                for (int picture : markerPictures(other))
                    s.insert(picture);
        list = QList<int>(s.begin(), s.end());
        if (auto *pe = qobject_cast<PEItem *>(m)) {
            list.removeAll(pe->picture);
            list.append(pe->picture);
        }
    }
    if (view)
        view->SetSelectedPictures(list);
}

// Just the link filter is stored; the point filter and the other options are not part of this
// block.
QByteArray WHLinkEditor::SaveState() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << StateVersion << float(linkFilterSpin->value());
    return out;
}

void WHLinkEditor::RestoreState(const QByteArray &state)
{
    QDataStream s(state);
    qint32 version = 0;
    s >> version;
    if (s.status() != QDataStream::Ok || version != StateVersion)
        return;
    float filter = 0;
    s >> filter;
    if (s.status() != QDataStream::Ok)
        return; // a short record changes nothing
    // The spin box limits the value to 0 to 100, and its change signal moves the slider along.
    linkFilterSpin->setValue(double(filter));
}

QWidget *WHLinkEditor::GetToolWidget() { return toolWidget; }

// Gives the numbers in marker order, not in the order of selection.
QList<int> WHLinkEditor::SelectedPictures() const
{
    QList<int> out;
    for (EItem *m : Items())
        if (auto *pe = qobject_cast<PEItem *>(m))
            if (IsItemSelected(pe))
                out.append(pe->picture);
    return out;
}

// Links are named by their two picture numbers, so the list is good only until pictures are
// renumbered.
QList<LinkAB> WHLinkEditor::SelectedLinks() const
{
    QList<LinkAB> out;
    for (EItem *m : Items())
        if (auto *le = qobject_cast<LEItem *>(m))
            if (le->selected)
                out.append(LinkAB{le->pictureA, le->pictureB});
    return out;
}

// ---- Input ----

float WHLinkEditor::linkFilter() const { return float(linkFilterSpin->value()); }

// Takes a point in panorama coordinates. The hit square is 24 widget pixels wide whatever the
// zoom: at a zoom of 0.5 it measures 48 in the panorama.
QList<EItem *> WHLinkEditor::ItemsAt(const QPointF &p) const
{
    const float side = 24.0f / GetZoom();
    const float filter = linkFilter();
    QList<EItem *> out;
    for (EItem *m : Items()) {
        const QRectF square(m->pos.x() - side / 2, m->pos.y() - side / 2, side, side);
        if (!square.contains(p))
            continue;
        // The same test as in PostPaintEvent, so a link hidden by the filter cannot be hit. The
        // size of rms counts, not its sign, and a NaN passes.
        if (auto *le = qobject_cast<LEItem *>(m))
            if (filter > std::abs(le->rms))
                continue;
        out.append(m);
    }
    return out;
}

// Lists the markers of the pictures that cover the point, however far away the markers are. An
// entry is null where a picture has no marker, so callers must allow for that.
QList<EItem *> WHLinkEditor::PictureItemsAt(const QPointF &p) const
{
    QList<EItem *> out;
    if (!pano)
        return out;
    for (int i : pano->GetPictureIndexesAtCoordinates(int(p.x()), int(p.y())))
        out.append(pictureItems.value(i).data());
    return out;
}

// Keeps the hover steady. The current marker wins among overlapping ones, and it also stays while
// the pointer is over some picture but over no marker. Outside all pictures the hover is lost.
EItem *WHLinkEditor::HoverItemAt(const QPointF &p, EItem *current) const
{
    const QList<EItem *> c = ItemsAt(p);
    if (!c.isEmpty())
        return c.contains(current) ? current : c.first();
    return PictureItemsAt(p).isEmpty() ? nullptr : current;
}

// Steps through the markers under the point, or through those of the pictures there if no marker
// is hit. If the current one is not among them, the first is taken.
EItem *WHLinkEditor::CycleItemAt(const QPointF &p, EItem *current, Step step) const
{
    QList<EItem *> c = ItemsAt(p);
    if (c.isEmpty())
        c = PictureItemsAt(p);
    if (c.isEmpty())
        return nullptr;
    const int i = c.indexOf(current);
    if (i < 0)
        return c.first();
    const int n = c.size();
    // n is added so that the index never goes negative: from 0, the previous of 3 is (3 + 0 - 1) %
    // 3 = 2.
    return c[step == Step::Next ? (n + i + 1) % n : (n + i - 1) % n];
}

// Returns the marker to hover next, which is the clicked one or, beside all markers, the one
// hovered so far.
EItem *WHLinkEditor::SelectAt(const QPointF &p, Qt::KeyboardModifiers modifiers)
{
    const QList<EItem *> c = ItemsAt(p);
    const bool ctrl = modifiers & Qt::ControlModifier;
    // A click beside the markers clears the selection; with Ctrl it keeps it, so a rubber band can
    // add to it.
    if (c.isEmpty()) {
        if (!ctrl)
            ClearSelection();
        return hoverItem.data();
    }
    // The hovered marker is preferred, so the one chosen with the wheel among overlapping markers
    // also gets the click.
    EItem *m = c.contains(hoverItem.data()) ? hoverItem.data() : c.first();
    bool select = true;
    // Ctrl toggles the one marker. A plain click on a selected marker keeps the others selected;
    // on an unselected one it replaces the selection.
    if (ctrl)
        select = !IsItemSelected(m);
    else if (!IsItemSelected(m))
        ClearSelection();
    SelectItem(m, select, modifiers & Qt::ShiftModifier, true);
    return m;
}

void WHLinkEditor::MouseMoveEvent(QMouseEvent *e)
{
    const QPoint w = roundedPosition(e->localPos());
    SetHoverItem(HoverItemAt(WidgetToImage(QPointF(w)), hoverItem.data()));
    // An origin of (-1, -1) means that no press is pending. The rectangle stays in widget
    // coordinates and has a negative width or height when dragged left or up.
    if (std::abs(bandOrigin[0] + 1) > 1e-12 || std::abs(bandOrigin[1] + 1) > 1e-12)
        bandRect = QRectF(bandOrigin[0], bandOrigin[1], w.x() - bandOrigin[0], w.y() - bandOrigin[1]);
}

void WHLinkEditor::MousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint w = roundedPosition(e->localPos());
    // The selection comes first, so the hover that follows also sends the view the newly selected
    // pictures.
    SetHoverItem(SelectAt(WidgetToImage(QPointF(w)), e->modifiers()));
    bandOrigin[0] = w.x();
    bandOrigin[1] = w.y();
}

void WHLinkEditor::MouseReleaseEvent(QMouseEvent *e)
{
    // Without a move the band is still empty and the selection made by the press stands.
    if (bandRect.width() != 0 || bandRect.height() != 0) {
        const QRectF r = WidgetToImage(bandRect);
        QList<EItem *> band;
        for (EItem *m : Items())
            if (r.contains(QPointF(m->pos)))
                band.append(m);
        // With Ctrl each marker in the band is toggled; otherwise the band replaces the selection.
        // SelectItem is kept silent, and one pair of signals follows for the whole band, even if
        // nothing changed.
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        if (!ctrl)
            ClearSelection();
        for (EItem *m : band)
            SelectItem(m, ctrl ? !IsItemSelected(m) : true, e->modifiers() & Qt::ShiftModifier, false);
        emit CurrentItemChanged(currentItem.data());
        emit ItemSelectionChanged();
    }
    // Done for a plain click as well, so the next move does not start a band from an old origin.
    bandRect = QRectF();
    bandOrigin[0] = bandOrigin[1] = -1;
    Repaint();
}

void WHLinkEditor::WheelEvent(QWheelEvent *e)
{
    if (e->modifiers() != Qt::NoModifier)
        return;
    const QPointF p = WidgetToImage(QPointF(roundedPosition(e->position())));
    // Turning the wheel changes just the hover, not the selection. A vertical delta of 0 counts as
    // the next step.
    SetHoverItem(CycleItemAt(p, hoverItem.data(), e->angleDelta().y() < 0 ? Step::Previous : Step::Next));
    // Leaves the event unaccepted, so it can still be handled elsewhere.
    e->ignore();
}

void WHLinkEditor::KeyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    const QList<EItem *> all = Items();
    if (!all.isEmpty() && (key == Qt::Key_Left || key == Qt::Key_Down || key == Qt::Key_Right || key == Qt::Key_Up)) {
        const int n = all.size();
        // With nothing hovered d is -1, and Right or Up then lands on the first marker, since (n -
        // 1 + 1) % n is 0.
        const int d = all.indexOf(hoverItem.data());
        const bool previous = key == Qt::Key_Left || key == Qt::Key_Down;
        EItem *m = all[previous ? (n + d - 1) % n : (n + d + 1) % n];
        // ClearSelection empties the view's pictures and SelectItem does not refill them; the
        // hover set last does, with the new marker included.
        ClearSelection();
        SelectItem(m, true, false, true);
        SetHoverItem(m);
        e->ignore();
    } else if (key == Qt::Key_Delete && pano) {
        pano->LinkRemoveLinks(SelectedLinks());
    }
}

// Takes the panorama's lock for the moment of counting, so it must not be relied on after the lock
// is gone if pictures may change. Without a panorama the count is 0.
int WHLinkEditor::pictureCount()
{
    if (!pano)
        return 0;
    PanoDef *def = nullptr;
    PanoLocker lock(pano, &def);
    return def ? def->images.size() : 0;
}

void WHLinkEditor::ContextMenuEvent(QContextMenuEvent *e)
{
    // A right click selects like a left one. With Ctrl the selection stays as it is, so the menu
    // can act on several markers.
    if (!(e->modifiers() & Qt::ControlModifier))
        SetHoverItem(SelectAt(WidgetToImage(QPointF(e->pos())), e->modifiers()));
    // QMenu::clear deletes the hard-link entries, which the menu owns, while the permanent actions
    // belong to this layer and can be added again.
    contextMenu->clear();
    if (auto *pe = qobject_cast<PEItem *>(currentItem.data())) {
        contextMenu->addAction(localGeometryAnalysisAction);
        contextMenu->addAction(localOptimizeAction);
        contextMenu->addAction(viewpointAction);
        std::vector<int> hardLinked;
        if (pano)
            pano->CtrlPointLocalHardLinkGetList(pe->picture, hardLinked);
        if (!hardLinked.empty()) {
            // The count is the base of the code: with 10 pictures, picture 3 and candidate 7 give
            // 37, and 37 / 10 and 37 % 10 bring both back.
            const int n = pictureCount();
            contextMenu->addSeparator();
            for (int c : hardLinked) {
                QAction *a = contextMenu->addAction(tr("Hard link to %1").arg(c + 1), this, SLOT(OnHardLink()));
                a->setShortcut(QKeySequence());
                // OnHardLink recovers both pictures from the one code.
                a->setData(n * pe->picture + c);
            }
        }
        contextMenu->addSeparator();
    }
    contextMenu->addAction(viewpointAllAction);
    contextMenu->addAction(noViewpointAllAction);
    // popup returns at once and the entry is chosen later. Pictures may be removed in between,
    // which is why SetPano keeps the codes up to date.
    contextMenu->popup(e->globalPos());
}

void WHLinkEditor::LeaveEvent(QEvent *)
{
    // The open menu takes the pointer out of the view; the hover has to survive that.
    if (contextMenuOpen)
        return;
    // Cleared directly, as SetHoverItem would do the same work, and the view's pictures are
    // emptied here whatever is selected.
    hoverItem = nullptr;
    if (view)
        view->SetSelectedPictures({});
    Repaint();
}

bool WHLinkEditor::ProcessEvent(QObject *watched, QEvent *e)
{
    // A disabled layer ignores input. In the other cases false is returned as well, so handling an
    // event here never claims it.
    if (!IsEnabled())
        return false;
    WLayer::ProcessEvent(watched, e);
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Holds for both cases, as Qt's drag-enter event derives from the drag-move event.
        auto *d = static_cast<QDragMoveEvent *>(e);
        d->setDropAction(Qt::MoveAction);
        d->accept();
        Repaint();
        break;
    }
    case QEvent::DragLeave: e->accept(); break;
    case QEvent::Drop:
        static_cast<QDropEvent *>(e)->setDropAction(Qt::MoveAction);
        Repaint();
        break;
    default: break;
    }
    return false;
}

// ---- Drawing ----

QVector<QLineF> WHLinkEditor::LinkSegments(const QPoint &endA, const QPoint &endB, int panoWidth)
{
    const double x1 = endA.x(), y1 = endA.y(), x2 = endB.x(), y2 = endB.y();
    // A negative x marks an end beyond the left edge; with none the link is one straight line.
    if (x1 >= 0 && x2 >= 0)
        return {QLineF(x1, y1, x2, y2)};
    // Across the 360° seam: to the left edge, and in again from the right.
    const float q = float(x1 * (y2 - y1)) / float(x2 - x1);
    // The height at which the line meets x = 0. From (150, 200) to (-50, 100) in a panorama 1000
    // wide, q is 150 * -100 / -200 = 75, so yc is 125. The pieces run from (150, 200) to (0, 125)
    // and from (950, 100) to (1000, 125).
    const double yc = y1 - q;
    return {QLineF(x1, y1, 0, yc), QLineF(x2 + panoWidth, y2, panoWidth, yc)};
}

// The upper limits are exclusive, so exactly 5 is orange and exactly 10 is red. A negative value
// has a colour of its own, while DrawLinkBox prints it without the sign.
QColor WHLinkEditor::LinkBoxColour(double rms, int alpha)
{
    if (rms < 0)
        return QColor(128, 255, 255, alpha);
    if (rms < 5)
        return QColor(0, 255, 0, alpha);
    if (rms < 10)
        return QColor(255, 128, 0, alpha);
    return QColor(255, 0, 0, alpha); // 10 and above, and not a number
}

// With a filter of 0 the full count is used. Otherwise the points are counted once per filter
// value and the result is kept in the marker, since painting asks for it each time.
int WHLinkEditor::LinkPointCount(LEItem *L) const
{
    const float v = float(pointFilterSpin->value());
    if (v <= 0)
        return L->pointCount;
    if (v == L->cachedPointFilter)
        return L->cachedPointCount;
    L->cachedPointFilter = v;
    L->cachedPointCount = L->PointsWithin(v);
    return L->cachedPointCount;
}

// Returns the image stored under the key, calling draw just when there is none. All that changes
// the look must therefore be in the key, or an older look would be shown. The reference lasts
// until a later call changes the cache, so use it at once.
const QPixmap &WHLinkEditor::sprite(QPainter *p, const SpriteKey &key, const QSize &size,
                                    const std::function<void(QPainter &)> &draw)
{
    // Markers repeat from paint to paint: each look is drawn once, then blitted.
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // Images of another pixel ratio would be scaled, so they are thrown away. The limit keeps the
    // cache from growing without end as values change.
    if (ratio != m_spriteRatio || m_sprites.size() > 8192) {
        m_sprites.clear();
        m_spriteRatio = ratio;
    }
    auto it = m_sprites.constFind(key);
    if (it != m_sprites.constEnd())
        return it.value();
    QPixmap image(size * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is copied into the cache.
        QPainter q(&image);
        q.setRenderHints(p->renderHints() | QPainter::Antialiasing);
        draw(q);
    }
    return m_sprites.insert(key, image).value();
}

// The box is centred near the marker's position, with the rms on top and the number of points
// below.
void WHLinkEditor::DrawLinkBox(QPainter *p, LEItem *L, int flags)
{
    const int a = flags & Faint ? 56 : 255;
    const QPointF c = ImageToWidget(QPointF(L->pos));
    const int bx = int(c.x() - 15), by = int(c.y() - 12);
    // Conversion to int cuts towards zero, which shifts the offsets at the top of the widget: for
    // a centre at y = 11.5, by is int(-0.5) = 0 and int(0.5) is also 0, so t1 is 0 instead of 1.
    const int t1 = int(c.y() - 11) - by, t2 = int(c.y() - 10) - by; // 1 and 2 but near zero
    const double shown = std::abs(L->rms);
    // Two decimals are printed, so values that agree in hundredths can share an image.
    const qint64 cents = shown < 1e12 ? qRound64(shown * 100) : -1; // not a number or huge: its own look
    const int count = LinkPointCount(L);
    const QColor fill = LinkBoxColour(L->rms, a);
    // Packs the look into two words: two bits each for t2 and t1, then the flags, then the
    // hundredths. An rms of 1.25 without flags gives 125 * 64 + 1 * 4 + 2 = 8006. The flags have
    // room for 0 to 3. The second word holds the count above the colour.
    const SpriteKey key{cents * 64 + flags * 16 + (t1 & 3) * 4 + (t2 & 3),
                        (qint64(count) << 32) | qint64(fill.rgba())};
    // The box lies at (2, 2) of its image, room for the 2-pixel border.
    p->drawPixmap(bx - 2, by - 2, sprite(p, key, QSize(34, 29), [&](QPainter &q) {
        q.setPen(flags & Highlighted ? markerPen(QColor(255, 0, 0, a), 2) : markerPen(QColor(0, 0, 0, a), 1));
        q.setBrush(fill);
        q.drawRect(QRect(QPoint(2, 2), QPoint(2 + 29, 2 + 24)));
        q.setBrush(Qt::NoBrush);
        q.setPen(markerPen(QColor(0, 0, 0, a), 1));
        q.setFont(markerFont);
        q.drawText(QRect(QPoint(2, 2 + t1), QPoint(2 + 29, 2 + t1 + 22)), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(shown, 'f', 2));
        q.setFont(countFont);
        q.drawText(QRect(QPoint(2, 2 + t2), QPoint(2 + 29, 2 + t2 + 22)), Qt::AlignHCenter | Qt::AlignBottom,
                   QString::number(count));
    }));
}

// The number shown counts from 1, the stored one from 0. The pen's width and colour and the spot's
// cache key are part of the sprite key because they change the look.
void WHLinkEditor::drawPictureMarker(QPainter *p, PEItem *m, const QPixmap &spot, const QPen &textPen)
{
    const QPointF c = ImageToWidget(QPointF(m->pos));
    const int px = int(c.x()), py = int(c.y());
    // Picture numbers are kept apart from link boxes by a negative first word.
    const SpriteKey key{-1 - (qint64(m->picture) * 4 + textPen.width()),
                        qint64(spot.cacheKey() * 31) ^ qint64(textPen.color().rgba())};
    p->drawPixmap(px - 15, py - 15, sprite(p, key, QSize(32, 32), [&](QPainter &q) {
        q.drawPixmap(0, 0, spot);
        q.setPen(textPen);
        q.setFont(markerFont);
        q.drawText(QRect(QPoint(0, 0), QPoint(31, 31)), Qt::AlignCenter, QString::number(m->picture + 1));
    }));
    // Drawn straight onto the view, not into the cached image, as the key says nothing about the
    // viewpoint.
    if (m->viewpoint)
        p->drawPixmap(px + 1 - viewpointPixmap.width() / 2, py + 1, viewpointPixmap);
}

void WHLinkEditor::PostPaintEvent(WLPaintEvent *e)
{
    const ProfilerSection timing("WHLinkEditor::PostPaintEvent");
    QPainter *p = e->GetPainter();
    if (!p || !pano)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setFont(markerFont);
    // Once something is hovered or selected, the remaining markers and lines fade so that it
    // stands out.
    const bool dimmed = hoverItem || !SelectionOrder().isEmpty();
    const QPixmap &s = dimmed ? spotFadedPixmap : spotPixmap;
    const int a = dimmed ? 56 : 255;
    // Filled while painting and stored at the end, so lastPaint always describes a finished paint.
    PaintRecord record;

    QWidget *w = GetViewWidget();
    // The visible area is widened by 64 widget pixels on each side, so a marker whose centre is
    // just outside still shows its part inside. The test below takes minimum and maximum, so the
    // corners may come in either order.
    const QPointF r0 = WidgetToImage(QPointF(-64, -64));
    const QPointF r1 = w ? WidgetToImage(QPointF(w->width() + 64, w->height() + 64)) : r0;
    auto inR = [&](const QPoint &pt) {
        return pt.x() >= std::min(r0.x(), r1.x()) && pt.x() <= std::max(r0.x(), r1.x()) &&
               pt.y() >= std::min(r0.y(), r1.y()) && pt.y() <= std::max(r0.y(), r1.y());
    };

    // The band is drawn in widget coordinates, first a dark copy shifted by one pixel, then the
    // blue frame, which keeps it readable on light pictures.
    if (!bandRect.isNull()) {
        p->setPen(QColor(64, 64, 64, 255));
        p->drawRect(bandRect.translated(1, 1));
        p->setPen(QColor(30, 144, 255, 255));
        p->drawRect(bandRect);
        p->setPen(Qt::black);
    }

    const float filter = linkFilter();
    bool linkSelected = false;
    QList<EItem *> visibleSelected, visibleUnselected;
    for (EItem *m : Items()) {
        if (!inR(m->pos))
            continue;
        if (auto *le = qobject_cast<LEItem *>(m)) {
            // Noted before the filter test, so a selected link in the visible area counts even
            // when the filter hides it.
            linkSelected = linkSelected || le->selected;
            if (filter > std::abs(le->rms))
                continue;
        }
        record.visible.append(m);
        // The hovered marker goes into neither list, as it is drawn last, above the others.
        if (m != hoverItem.data())
            (IsItemSelected(m) ? visibleSelected : visibleUnselected).append(m);
    }

    int width = 0;
    {
        PanoDef *def = nullptr;
        // The lock covers just the reading of the width and is released before the drawing.
        PanoLocker lock(pano, &def);
        width = def ? def->panoWidth : 0;
    }

    QSet<EItem *> highlighted, hoverRelated;
    QVector<QLineF> *lists[3] = {&record.normalLines, &record.hoverLines, &record.highlightLines};
    for (EItem *m : record.visible) {
        auto *L = qobject_cast<LEItem *>(m);
        if (!L)
            continue;
        // Collected from the links that passed the area and filter tests. This loop must finish
        // before the markers are drawn, because their number colours depend on the full set.
        record.linkedPictures.insert(L->pictureA);
        record.linkedPictures.insert(L->pictureB);
        // Either end is null when its picture has no marker; the sets may then hold a null, which
        // matches no drawn marker.
        EItem *ends[2] = {pictureItems.value(L->pictureA).data(), pictureItems.value(L->pictureB).data()};
        const bool pictureSelected = selectionManager && (selectionManager->isSelected(L->pictureA) ||
                                                          selectionManager->isSelected(L->pictureB));
        int list = 0;
        // A selected picture emphasises its links only while no visible link is selected itself;
        // otherwise the selected links alone stand out.
        if (L->selected || (!linkSelected && pictureSelected)) {
            highlighted << ends[0] << ends[1] << L;
            list = 2;
        }
        if (L == hoverItem.data() || (hoverItem && (ends[0] == hoverItem.data() || ends[1] == hoverItem.data()))) {
            hoverRelated << ends[0] << ends[1] << L;
            // Highlighting wins over hovering, so a link that is both goes into the highlight list
            // alone.
            if (list == 0)
                list = 1;
        }
        for (const QLineF &seg : LinkSegments(L->endA, L->endB, width))
            lists[list]->append(QLineF(ImageToWidget(seg.p1()), ImageToWidget(seg.p2())));
    }
    // Cosmetic pens: the same pixels without a transform, on the painter's fast line path.
    auto linePen = [](const QColor &colour, int penWidth) {
        QPen pen = markerPen(colour, penWidth);
        pen.setCosmetic(true);
        return pen;
    };
    // Normal lines first, highlighted ones last, so the emphasised lines stay on top where they
    // cross.
    p->setPen(linePen(QColor(255, 255, 0, a), 1));
    p->drawLines(record.normalLines);
    p->setPen(linePen(QColor(255, 255, 0, 255), 2));
    p->drawLines(record.hoverLines);
    p->setPen(linePen(QColor(255, 0, 0, 255), 2));
    p->drawLines(record.highlightLines);

    // The markers are blitted whole at whole pixels: their images carry the smoothing.
    p->setRenderHint(QPainter::Antialiasing, false);
    const QPen textPen = markerPen(QColor(0, 0, 0, 255), 2);
    const QPen orphanPen = markerPen(QColor(255, 0, 0, 255), 2);
    auto linked = [&](PEItem *pe) { return record.linkedPictures.contains(pe->picture); };
    // Ordinary markers, then the emphasised ones, then the selected ones.
    for (EItem *m : visibleUnselected) {
        if (hoverRelated.contains(m) || highlighted.contains(m))
            continue;
        if (auto *pe = qobject_cast<PEItem *>(m)) {
            // Black numbers mean that the picture has a shown link, red ones that it has none
            // under the current filter and view.
            drawPictureMarker(p, pe, s, linked(pe) ? markerPen(QColor(0, 0, 0, a), 1) : markerPen(QColor(255, 0, 0, a), 1));
            (linked(pe) ? record.linkedNumbers : record.orphanNumbers).append(pe->picture);
        } else {
            DrawLinkBox(p, static_cast<LEItem *>(m), dimmed ? Faint : 0);
        }
    }
    for (EItem *m : visibleUnselected) {
        if (!hoverRelated.contains(m) && !highlighted.contains(m))
            continue;
        if (auto *pe = qobject_cast<PEItem *>(m)) {
            drawPictureMarker(p, pe, spotHighlightPixmap, textPen);
            // These markers are ends of a hovered or highlighted link, so they count as linked
            // without a test.
            record.linkedNumbers.append(pe->picture);
        } else {
            DrawLinkBox(p, static_cast<LEItem *>(m), 0);
        }
    }
    for (EItem *m : visibleSelected) {
        if (auto *pe = qobject_cast<PEItem *>(m)) {
            drawPictureMarker(p, pe, spotSelectedPixmap, linked(pe) ? textPen : orphanPen);
            (linked(pe) ? record.linkedNumbers : record.orphanNumbers).append(pe->picture);
        } else {
            DrawLinkBox(p, static_cast<LEItem *>(m), Highlighted);
        }
    }
    // Drawn without the area and filter tests, so the hovered marker shows even if its link lies
    // below the filter.
    if (EItem *h = hoverItem.data()) {
        const bool selected = IsItemSelected(h);
        if (auto *pe = qobject_cast<PEItem *>(h)) {
            drawPictureMarker(p, pe, selected ? spotSelectedPixmap : spotHighlightPixmap,
                              linked(pe) ? textPen : orphanPen);
            (linked(pe) ? record.linkedNumbers : record.orphanNumbers).append(pe->picture);
        } else {
            DrawLinkBox(p, static_cast<LEItem *>(h), selected ? Highlighted : 0);
        }
    }
    p->restore();
    lastPaint = std::move(record);
}

// ---- Commands ----

void WHLinkEditor::writeOptionsBack()
{
    if (!pano)
        return;
    // The lock ends with this method, before the caller starts its command on the panorama.
    PanoDef *def = nullptr;
    PanoLocker lock(pano, &def);
    if (!def)
        return;
    // Copies the values of the three pages into the definition. Commands that depend on them call
    // this first, or the definition would still hold the older values.
    presetSettings->SaveOptions(def->optimOptions);
    scopeSettings->SaveOptions(def->optimOptions);
    toolsSettings->SaveOptions(*def);
}

void WHLinkEditor::OnQuickOptim()
{
    if (!pano)
        return;
    writeOptionsBack();
    pano->CtrlPointQuickOptimize();
}

void WHLinkEditor::OnFullOptim()
{
    if (!pano)
        return;
    writeOptionsBack();
    pano->CtrlPointOptimize();
}

void WHLinkEditor::OnLocalOptimTriggered0()
{
    if (!pano)
        return;
    const QList<int> list = SelectedPictures();
    writeOptionsBack();
    pano->CtrlPointLocalOptimize(list.toVector(), 1);
}

void WHLinkEditor::OnLocalGATriggered()
{
    if (!pano)
        return;
    const QList<int> list = SelectedPictures();
    writeOptionsBack();
    pano->CtrlPointLocalGeometryAnalysis(list.toVector(), QVector<int>());
}

void WHLinkEditor::OnGeomAnalysis()
{
    if (!pano)
        return;
    // Raised before the call, because the render signals read it to decide whether to offer the
    // cancel button. OnPreviewRenderDone lowers it.
    geometryAnalysisRunning = true;
    // Serves as a fallback without application settings. It has to live as long as the reference
    // o, which may be bound to it.
    OptimOptions defaults;
    const SettingsManager *settings = appSettings();
    const OptimOptions &o = settings ? settings->optimOptions : defaults;
    pano->CtrlPointGeometryAnalysis(o.gaMode, o.cbpThreshold);
}

void WHLinkEditor::OnGeomAnalysisCancel()
{
    // The running flag is left alone here; the buttons change back when the panorama reports that
    // rendering is done.
    if (pano)
        pano->Abort();
}

void WHLinkEditor::OnClearLinks()
{
    // The link filter's value goes in as the last argument, while OnClearPoints passes the point
    // filter as the second.
    if (pano)
        pano->CtrlPointCleanBadPoint(2, 2.0f, 50, float(linkFilterSpin->value()));
}

void WHLinkEditor::OnClearPoints()
{
    if (pano)
        pano->CtrlPointCleanBadPoint(0, float(pointFilterSpin->value()), 50, 50.0f);
}

void WHLinkEditor::OnDeleteTriggered()
{
    if (!pano)
        return;
    // Both lists are taken before anything is removed, as a removal can change the markers they
    // are read from.
    const QList<int> pictures = SelectedPictures();
    const QList<LinkAB> links = SelectedLinks();
    // The links first: they are named by the picture numbers before removal.
    if (!links.isEmpty())
        pano->LinkRemoveLinks(links);
    if (!pictures.isEmpty())
        pano->LinkRemovePictures(pictures);
}

void WHLinkEditor::OnLocalHardLinkTriggered() { (void)SelectedPictures(); }

void WHLinkEditor::OnHardLink()
{
    auto *a = qobject_cast<QAction *>(sender());
    if (!a || !pano)
        return;
    // An entry whose picture was removed has empty data, so the conversion fails and nothing is
    // linked.
    bool isInt = false;
    const int code = a->data().toInt(&isInt);
    // Must be the same base as the one the code was built with; the renumbering in SetPano keeps
    // the two in step.
    const int n = pictureCount();
    // No picture left to link (or an entry of no hard link): nothing to divide by.
    if (!isInt || n <= 0)
        return;
    // The panorama refuses indexes outside its pictures.
    pano->CtrlPointLocalHardLinkSet(code / n, code % n);
}

void WHLinkEditor::setViewpointManual()
{
    // The callers have tested pano already. The lock is gone on return, before they call the
    // panorama again.
    PanoDef *def = nullptr;
    PanoLocker lock(pano, &def);
    if (def)
        def->optimOptions.multipleVPHandling = -1;
}

void WHLinkEditor::OnOptimizeViewpointTriggered()
{
    const QList<int> list = SelectedPictures();
    if (list.isEmpty() || !pano)
        return;
    setViewpointManual();
    // By the time triggered() arrives the checkable action has switched, so isChecked() is the
    // newly wanted state.
    pano->OptimizeViewpointPictures(list, viewpointAction->isChecked());
}

void WHLinkEditor::OnEnableViewpointAllTriggered()
{
    if (!pano)
        return;
    setViewpointManual();
    pano->OptimizeViewpointAll(true);
}

void WHLinkEditor::OnDisableViewpointAllTriggered()
{
    if (!pano)
        return;
    scopeSettings->ResetViewpointScope();
    pano->OptimizeViewpointAll(false);
}

void WHLinkEditor::OnSetViewpointEstimationToManual()
{
    if (pano)
        setViewpointManual();
}

void WHLinkEditor::OnContextMenuAboutToShowTriggered()
{
    // Set before the menu appears, so that the leave event it causes does not drop the hover.
    contextMenuOpen = true;
    const QList<int> list = SelectedPictures();
    // The action's texts and check mark are refreshed at each opening, because they depend on the
    // selected pictures. Without a panorama the mark is off.
    const bool on = pano && pano->GetOptimizeViewpointPictures(list);
    const bool several = list.size() >= 2;
    viewpointAction->setText(several ? tr("Optimize viewpoint of these images") : tr("Optimize viewpoint of this image"));
    localOptimizeAction->setText(several ? tr("Local optimize these images") : tr("Local optimize this image"));
    // setChecked emits toggled() but not triggered(), so this does not start the viewpoint
    // command.
    viewpointAction->setChecked(on);
}

void WHLinkEditor::OnContextMenuAboutToHideTriggered() { contextMenuOpen = false; }

void WHLinkEditor::OnPreviewRenderStart()
{
    // Any render ends up here, but the buttons are exchanged just for an analysis started by this
    // editor, and only while advanced mode shows them.
    if (geometryAnalysisRunning && advancedModeBox->isChecked()) {
        geometryAnalysisButton->hide();
        cancelGeometryAnalysisButton->show();
    }
    // Disabling the actions also disables their buttons and menu entries. The cancel action is not
    // in the list, so a running analysis can be stopped.
    for (QAction *a : {localGeometryAnalysisAction, localOptimizeAction, clearLinksAction, clearPointsAction,
                       fullOptimizeAction, quickOptimizeAction, geometryAnalysisAction})
        a->setEnabled(false);
}

void WHLinkEditor::OnPreviewRenderDone()
{
    if (geometryAnalysisRunning) {
        // In simple mode both buttons stay hidden; if the mode changes during an analysis,
        // OnAdvancedModeChanged picks the right one from the flag.
        if (advancedModeBox->isChecked()) {
            geometryAnalysisButton->show();
            cancelGeometryAnalysisButton->hide();
        }
        geometryAnalysisRunning = false;
    }
    for (QAction *a : {localGeometryAnalysisAction, localOptimizeAction, clearLinksAction, clearPointsAction})
        a->setEnabled(true);
    // Not simply enabled like the others: the scope page decides whether its present choices allow
    // a full optimisation.
    OnEnableFullOptim(scopeSettings->CanFullOptimize());
    quickOptimizeAction->setEnabled(true);
    geometryAnalysisAction->setEnabled(true);
}

void WHLinkEditor::OnEnableFullOptim(bool enable)
{
    // The tooltip gives the reason whenever the action is off through this method, and goes back
    // to the plain text when it is on.
    fullOptimizeAction->setEnabled(enable);
    fullOptimizeAction->setToolTip(enable ? tr("Full optimization")
                                          : tr("Full optimization") + QStringLiteral(" (") +
                                                tr("incompatible with 'Keep current value'") + QStringLiteral(")"));
}

void WHLinkEditor::OnPanoUpdated()
{
    if (!pano)
        return;
    // The text is copied under the lock, and the label is set after the lock is released.
    QString text;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano, &def);
        if (def) {
            neededLabel->setVisible(def->needsOptimization);
            presetSettings->SetOptions(def->optimOptions, true);
            scopeSettings->SetOptions(def->optimOptions);
        }
        text = pano->qualityText;
    }
    // On a screen with a ratio of exactly 2 the images named in the rich text are replaced by
    // their double-size versions.
    if (infoLabel->devicePixelRatioF() == 2.0)
        text.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    infoLabel->setText(text);
    Repaint();
}

void WHLinkEditor::OnEnableTriggered(bool enabled)
{
    // Hiding the editor ends the selection too, so no picture stays emphasised in the view.
    if (!enabled)
        ClearSelection();
    Repaint();
}

void WHLinkEditor::sliderToSpin(QSlider *slider, QDoubleSpinBox *spin, int v)
{
    // Setting one control makes it signal, which would set the other one back. From 25.37 the
    // slider gets 253, and without the guard the spin box would then fall to 25.3. The flag serves
    // both pairs.
    if (filterSyncGuard)
        return;
    filterSyncGuard = true;
    // Turns the position into a share of the range: 253 of 1000 gives 25.3 in the spin box.
    const float ratio = float(v) / float(slider->maximum() - slider->minimum());
    spin->setValue(double(float(spin->minimum() + (spin->maximum() - spin->minimum()) * ratio)));
    Repaint();
    filterSyncGuard = false;
}

void WHLinkEditor::spinToSlider(QDoubleSpinBox *spin, QSlider *slider, double x)
{
    if (filterSyncGuard)
        return;
    filterSyncGuard = true;
    // Truncates to whole slider units, so the slider may lag behind the spin box by less than 0.1.
    slider->setValue(
        int((x - spin->minimum()) / (spin->maximum() - spin->minimum()) * (slider->maximum() - slider->minimum())));
    Repaint();
    filterSyncGuard = false;
}

void WHLinkEditor::OnSLFilterChanged(int v) { sliderToSpin(linkFilterSlider, linkFilterSpin, v); }
void WHLinkEditor::OnSBFilterChanged(double x) { spinToSlider(linkFilterSpin, linkFilterSlider, x); }
void WHLinkEditor::OnSLFilterPtsChanged(int v) { sliderToSpin(pointFilterSlider, pointFilterSpin, v); }
void WHLinkEditor::OnSBFilterPtsChanged(double x) { spinToSlider(pointFilterSpin, pointFilterSlider, x); }

void WHLinkEditor::OnAdvancedModeChanged(int state)
{
    QWidget *pages[3] = {stepsPage, scopesPage, pointsPage};
    if (state != 0) {
        // The count tells whether the tabs are in already, so calling this twice with the same
        // state adds nothing twice.
        if (tabWidget->count() == 1) {
            const QString titles[3] = {stepsTabTitle, scopesTabTitle, pointsTabTitle};
            for (int i = 0; i < 3; ++i) {
                pages[i]->show();
                tabWidget->addTab(pages[i], titles[i]);
            }
        }
        // Exactly one of the two buttons shows, depending on whether an analysis is running.
        geometryAnalysisButton->setVisible(!geometryAnalysisRunning);
        cancelGeometryAnalysisButton->setVisible(geometryAnalysisRunning);
        geometryAnalysisLabel->show();
    } else {
        if (tabWidget->count() == 4) {
            for (QWidget *page : pages)
                page->hide();
            // Index 1 each time, because the following tabs move up after a removal; the filters
            // tab stays at 0. removeTab does not delete the page, so it can be added again.
            for (int i = 0; i < 3; ++i)
                tabWidget->removeTab(1);
        }
        geometryAnalysisButton->hide();
        cancelGeometryAnalysisButton->hide();
        geometryAnalysisLabel->hide();
    }
    // Remembers the choice in the default data, from which buildPanel and connectPanel read it.
    if (defaultPanoDatas)
        defaultPanoDatas->optim_advanced_editor = state != 0;
}

void WHLinkEditor::OnLinkActivated(const QString &link)
{
    if (link == QLatin1String("<panorama_optimize>")) {
        if (pano)
            pano->CtrlPointOptimize();
        return;
    }
    if (!link.contains(QLatin1String("<opencontrolpointeditor")))
        return;
    // Splits at underscores and angle brackets: "<opencontrolpointeditor_3_7>" gives the word, "3"
    // and "7". The text counts pictures from 1, so these become 2 and 6.
    const QStringList parts = link.split(QRegularExpression(QStringLiteral("[_<>]")), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return;
    bool okA = false, okB = false;
    const int A = parts[1].toInt(&okA, 10) - 1;
    const int B = parts[2].toInt(&okB, 10) - 1;
    if (!okA || !okB)
        return;
    // The link matches with its ends in either order, and the first match is selected in addition
    // to what is selected already. Without a match nothing happens.
    for (EItem *m : Items()) {
        auto *le = qobject_cast<LEItem *>(m);
        if (le && ((le->pictureA == A && le->pictureB == B) || (le->pictureA == B && le->pictureB == A))) {
            SelectItem(le, true, false, true);
            return;
        }
    }
}
