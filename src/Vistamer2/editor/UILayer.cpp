/*
 * Shows the layers of a panorama, or its optimization groups, as a tree whose top rows are layers
 * and whose child rows are pictures. UpdateTree copies the definition into the item model under
 * the panorama's lock. Edits travel back through the model's itemChanged signal, toolbar actions
 * and row drags, mostly as calls on the Pano controller, whose Updated signal refreshes the tree.
 * Data roles on the items (layer index, picture index, ImageDef pointer) tie a row to the
 * definition, and m_refreshing keeps the model's own signals from being taken for user edits.
 * SetPano has to run before the tree can fill.
 */
#include "Vistamer2/editor/UILayer.h"
#include "Vistamer2/views/FileDialogs.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/AppServices.h"
#include "Vistamer2/pictures/ImagePropertiesDialog.h"
#include "Vistamer2/editor/OptimItem.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/views/ItemDelegates.h"
#include "Vistamer2/views/WTree.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QDragEnterEvent>
#include <QMenu>
#include <QRubberBand>
#include <QScrollBar>
#include <QMimeData>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// Lets an ImageDef pointer travel in a QVariant, which is how a picture row stores its picture
// under ImageDefRole. It has to precede the first fromValue or value call for that type.
Q_DECLARE_METATYPE(ImageDef *)

namespace {

// The definition holds angles in radians while the tree shows and accepts degrees, so values are
// multiplied by this on the way out and by M_PI / 180 on the way in.
constexpr double RadToDeg = 180.0 / M_PI;
// A picture row: the height of its thumbnail.
constexpr int kPictureRowHeight = 32;

// The width is a minimum, filled with spaces on the left: fixed(3.14159, 3, 5) gives "3.142", and
// a longer result such as "-12.500" is not cut.
QString fixed(double v, int decimals, int width) { return QStringLiteral("%1").arg(v, width, 'f', decimals); }

// The columns whose typed text is read as a number: 5 to 8 are yaw, pitch, roll and field of view,
// 10 to 14 are K1 to K3 and the two offsets. Column 9, the computed focal length, lies between
// them but is only shown.
bool numericColumn(int c) { return (c >= 5 && c <= 8) || (c >= 10 && c <= 14); }

// The ten location values of a picture, in the controller's argument order.
struct Location
{
    // Angles and field of view are in radians. The fields are streamed to the clipboard in this
    // order, so copying and pasting must keep to the same sequence.
    double yaw = 0, pitch = 0, roll = 0, focal = 0, fov = 0, k1 = 0, k2 = 0, k3 = 0, offx = 0, offy = 0;
    // Tells whether H is meant to be used. It travels with H on copy and paste, while edits in the
    // tree cells leave both out of the call.
    bool doH = false;
    // A 3 x 3 matrix stored row by row, starting as the identity.
    double H[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

} // namespace

// The order of the steps matters: the actions must exist before the toolbars pick them up by name,
// and the tree needs its model before its selection model can be connected, because setModel gives
// the view a new one.
UILayer::UILayer(SelectionManager *selection, QWidget *parent) : QFrame(parent), m_selection(selection)
{
    setObjectName(QStringLiteral("UILayer"));
    m_menu = new QMenu(this);
    // A child of the panel rather than of the tree, so its geometry is in panel coordinates;
    // ShowDropIndicator maps to these.
    m_band = new QRubberBand(QRubberBand::Rectangle, this);
    createActions();
    model = new QStandardItemModel(0, ColumnCount, this);
    // Header clicks sort by the raw values kept under this role. Sorting the displayed text would
    // put "10.000" before "9.000".
    model->setSortRole(SortRole);
    // A label's position in this list is the column number used throughout the file, for instance
    // 5 for Yaw and 15 for the viewpoint optimization. Inserting a column means revisiting the
    // hard-coded ranges.
    const QStringList headers = {tr("Name"),  tr("Focal"), tr("Speed"),          tr("Aperture"), tr("Iso"),
                                 tr("Yaw"),   tr("Pitch"), tr("Roll"),           tr("Fov"),      tr("Computed focal"),
                                 tr("K1"),    tr("K2"),    tr("K3"),             tr("Offset X"), tr("Offset Y"),
                                 tr("Viewpoint optimization"), QString()};
    model->setHorizontalHeaderLabels(headers);
    // The drag handlers belong to the panel, not to the tree, so it is the panel that has to
    // accept drops.
    setAcceptDrops(true);

    auto bar = [this](const QString &title, QSizePolicy::Policy horizontal) {
        auto *tb = new QToolBar(title, this);
        tb->setObjectName(QStringLiteral("Standard Buttons"));
        tb->setIconSize(QSize(24, 24));
        tb->setMovable(false);
        tb->setSizePolicy(horizontal, QSizePolicy::Fixed);
        return tb;
    };
    // A label one pixel wide and 27 high that keeps a bar at button height when it has no visible
    // button.
    auto filler = [](QWidget *parentWidget) {
        auto *label = new QLabel(parentWidget);
        label->setFixedSize(1, 27);
        return label;
    };
    m_tbPicture = bar(tr("Standard buttons"), QSizePolicy::Fixed);
    m_tbPicture->addActions({Action(QStringLiteral("Add images")), m_actRemove, Action(QStringLiteral("Image properties")),
                             Action(QStringLiteral("Reload Image"))});
    m_tbPicture->addSeparator();
    m_tbLayer = bar(tr("Standard buttons"), QSizePolicy::Expanding);
    for (const char *name : {"New layer", "Reset layer", "Group by aperture", "Group by bracket", "Group by focal length",
                             "Group by speed", "Group by stack"})
        m_tbLayer->addAction(Action(QString::fromLatin1(name)));
    // Stands in for the layer bar while optimization groups are shown. It expands in the same way,
    // so the information buttons stay at the right end.
    m_tbFiller = bar(tr("Standard buttons"), QSizePolicy::Expanding);
    m_tbFiller->addWidget(filler(m_tbFiller));
    m_tbFiller->hide();
    m_tbInfo = bar(QString(), QSizePolicy::Minimum);
    m_tbInfo->addWidget(filler(m_tbInfo));
    m_tbInfo->addActions({m_actSource, m_actLocation, m_actBlending});

    tree = new WTreeView(this);
    // The delegate set here serves the whole view, but the one set further down for column 0 takes
    // precedence there.
    tree->setItemDelegate(new OptimItem(tree));
    tree->setDragEnabled(true);
    tree->setDropIndicatorShown(true);
    tree->setIconSize(QSize(32, 32));
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setModel(model);
    tree->setSortingEnabled(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The last column has an empty header and takes up the width that the others leave over.
    tree->header()->setStretchLastSection(true);
    tree->header()->setDefaultSectionSize(70);
    tree->header()->setMinimumSectionSize(50);
    tree->header()->resizeSection(0, 200);
    tree->setItemDelegateForColumn(0, new ItemDelegateSingleText(tree));
    tree->installEventFilter(this);
    keepTreeRows();
    // The selection manager gets the address of the items map, which links a picture index to its
    // name item. UpdateTree and Rebuild refill that same map, so it has to live as long as the
    // panel does.
    m_selection->setSelectionModel(tree->selectionModel(), &items);

    auto *bars = new QWidget(this);
    auto *barsLayout = new QHBoxLayout(bars);
    barsLayout->setContentsMargins(0, 0, 0, 0);
    barsLayout->setSpacing(0);
    for (QToolBar *tb : {m_tbPicture, m_tbLayer, m_tbFiller, m_tbInfo})
        barsLayout->addWidget(tb);
    auto *inner = new QWidget(this);
    auto *innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(0);
    innerLayout->addWidget(bars);
    innerLayout->addWidget(tree);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(inner);

    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &UILayer::OnTVTLayerItemSelectionChanged);
    // This signal also fires for the changes UpdateTree makes itself; the slot tells them apart by
    // m_refreshing.
    connect(model, &QStandardItemModel::itemChanged, this, &UILayer::OnSIMLayerItemChanged);
    connect(tree, &QWidget::customContextMenuRequested, this, &UILayer::OnTVTLayerCustomContextMenuRequested);
    connect(tree, &QAbstractItemView::activated, this, &UILayer::OnTVTViewImage);
}

// Builds the actions from one table and then wires them by name. A new action needs a row in the
// table and, to do something, an entry in the handlers list or a connect of its own.
void UILayer::createActions()
{
    struct ActionRow
    {
        // The text is both the label, once translated, and the key that Action looks up. A null
        // icon or shortcut means that none is set.
        const char *text, *icon, *shortcut;
        Qt::ShortcutContext context;
        // Set for actions that are also added to the panel itself. A shortcut with a widget
        // context works only through a widget that holds the action, so a toolbar or menu entry
        // would not be enough.
        bool onPanel;
        const char *whatsThis;
    };
    const ActionRow rows[] = {
        {"Add images", "UI:picture_add.png", nullptr, Qt::WindowShortcut, false,
         "You can add one or more images to this panorama by using this button."},
        {"Remove images or layers", "UI:picture_remove.png", "Del", Qt::WidgetWithChildrenShortcut, true,
         "Remove images or layers selected.<br/>The images or layers selected will be removed from the preview with "
         "their links to the remaining images."},
        {"New layer", "UI:layer_new.png", nullptr, Qt::WindowShortcut, false,
         "Creates an empty new layer in which you can slide or add images."},
        {"Reset layer", "UI:layer_reset.png", nullptr, Qt::WindowShortcut, false,
         "Lets the layer return to the initial state."},
        {"Group by aperture", "UI:layer_regroup_aperture.png", nullptr, Qt::WindowShortcut, false,
         "Creates layers that depend on the aperture of each image."},
        {"Group by focal length", "UI:layer_regroup_focal.png", nullptr, Qt::WindowShortcut, false,
         "Creates layers that depend on the focal length of each image."},
        {"Group by speed", "UI:layer_regroup_speed.png", nullptr, Qt::WindowShortcut, false,
         "Creates layers that depend on the speed of each image."},
        {"Group by bracket", "UI:layer_regroup_bracket.png", nullptr, Qt::WindowShortcut, false,
         "Creates layers that depend on the bracket of each image."},
        {"Group by stack", "UI:layer_regroup_stack.png", nullptr, Qt::WindowShortcut, false,
         "Creates layers that depend on the stacks of input created images."},
        {"Optimization group", "UI:undo.png", nullptr, Qt::WindowShortcut, false, nullptr},
        {"Rename layer", nullptr, "F2", Qt::WidgetShortcut, true, nullptr},
        {"Copy image name", nullptr, nullptr, Qt::WidgetShortcut, true, nullptr},
        {"Copy image location", nullptr, nullptr, Qt::WidgetShortcut, true, nullptr},
        {"Paste image location", nullptr, nullptr, Qt::WidgetShortcut, true, nullptr},
        {"Move to new layer", nullptr, nullptr, Qt::WidgetShortcut, true, nullptr},
        {"Move to new group", nullptr, nullptr, Qt::WidgetShortcut, true, nullptr},
        {"Reload Image", "UI:picture_reload.png", "F5", Qt::WidgetWithChildrenShortcut, true,
         "Reload an image after any changes. This allows to edit an image in a third-party software, without leaving "
         "Vistamer and reload it in the panorama editor with changes made."},
        {"Image properties", "UI:picture_info.png", "alt+enter", Qt::WidgetShortcut, true,
         "Open image properties dialog box.<br/>You can tweak the focal, the speed, the aperture and the lens type "
         "(standard, fisheye) of the images.You can also adjust circular crop for fisheye images."},
        {"Copy to new panorama", "", nullptr, Qt::WindowShortcut, false, nullptr},
        {"Move to new panorama", "", nullptr, Qt::WindowShortcut, false, nullptr},
        {"Show/hide source images information", "UI:layer_info_exif.png", nullptr, Qt::WindowShortcut, false,
         "Shows/hides Exif information of images (image information source) in the layer list."},
        {"Show/hide location information", "UI:layer_info_localization.png", nullptr, Qt::WindowShortcut, false,
         "Shows/hides Localization information of the images (image information after optimization) in the layer "
         "list."},
        {"Show/hide blending information", "UI:layer_info_blend.png", nullptr, Qt::WindowShortcut, false, nullptr},
    };
    for (const ActionRow &s : rows) {
        auto *a = new QAction(tr(s.text), this);
        if (s.icon)
            a->setIcon(QIcon(QString::fromLatin1(s.icon)));
        if (s.shortcut)
            a->setShortcut(QKeySequence(tr(s.shortcut)));
        if (s.shortcut || s.context != Qt::WindowShortcut)
            a->setShortcutContext(s.context);
        if (s.onPanel)
            addAction(a);
        // One action is appended for each table row, in table order; the help texts further down
        // rely on m_actions[i] belonging to rows[i].
        m_actions.append(a);
    }
    // The lookups by name work only from here on, once the list is filled.
    m_actRemove = Action(QStringLiteral("Remove images or layers"));
    // There is nothing to remove yet. Panorama updates, selection changes and the context menu set
    // the state afterwards.
    m_actRemove->setEnabled(false);
    m_actRemove->setToolTip(tr("Remove images or layers"));
    m_actRemove->setStatusTip(tr("Remove images or layers"));
    QAction *properties = Action(QStringLiteral("Image properties"));
    properties->setToolTip(tr("Image properties"));
    properties->setStatusTip(tr("Image properties"));
    m_actSource = Action(QStringLiteral("Show/hide source images information"));
    m_actLocation = Action(QStringLiteral("Show/hide location information"));
    m_actBlending = Action(QStringLiteral("Show/hide blending information"));
    // The slots are connected to triggered, which setChecked does not emit, so ticking the actions
    // here calls none of them.
    for (QAction *a : {m_actSource, m_actLocation, m_actBlending}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    m_actBlending->setVisible(false);
    // Only rows with both a help text and an icon get a help page; "Optimization group", for
    // example, has an icon but no text.
    for (int i = 0; i < int(std::size(rows)); ++i)
        if (rows[i].whatsThis && rows[i].icon)
            buildWhatsThis(m_actions[i], tr(rows[i].whatsThis), QString::fromLatin1(rows[i].icon), QString(),
                           QString());
    // These slots take no argument, so the checked flag that triggered carries is dropped.
    const std::pair<const char *, void (UILayer::*)()> handlers[] = {
        {"Remove images or layers", &UILayer::OnPictureDelTriggered},
        {"Add images", &UILayer::OnPictureAddTriggered},
        {"Image properties", &UILayer::OnPicturePropertyTriggered},
        {"Reload Image", &UILayer::OnTVTReloadImage},
        {"Copy to new panorama", &UILayer::OnCopyToNewPanoramaTriggered},
        {"Move to new panorama", &UILayer::OnMoveToNewPanoramaTriggered},
        {"New layer", &UILayer::OnLayerNewTriggered},
        {"Reset layer", &UILayer::OnResetLayerTriggered},
        {"Group by aperture", &UILayer::OnGroupByApertureTriggered},
        {"Group by focal length", &UILayer::OnGroupByFocalTriggered},
        {"Group by speed", &UILayer::OnGroupBySpeedTriggered},
        {"Group by bracket", &UILayer::OnGroupByBracketTriggered},
        {"Group by stack", &UILayer::OnGroupByStackTriggered},
        {"Optimization group", &UILayer::OnGroupByOptimizationGroupsTriggered},
        {"Rename layer", &UILayer::OnRenamedGroupTriggered},
        {"Copy image name", &UILayer::OnCopyPictureNameTriggered},
        {"Move to new layer", &UILayer::OnMoveToNewGroupTriggered},
        {"Move to new group", &UILayer::OnMoveToNewOptimizationGroupTriggered},
    };
    for (const auto &entry : handlers)
        connect(Action(QString::fromLatin1(entry.first)), &QAction::triggered, this, entry.second);
    connect(Action(QStringLiteral("Copy image location")), &QAction::triggered, this,
            &UILayer::OnCopyPictureLocationTriggered);
    connect(Action(QStringLiteral("Paste image location")), &QAction::triggered, this,
            &UILayer::OnPastePictureLocationTriggered);
    connect(m_actSource, &QAction::triggered, this, &UILayer::OnSHSourceTriggered);
    connect(m_actLocation, &QAction::triggered, this, &UILayer::OnSHOptimTriggered);
    connect(m_actBlending, &QAction::triggered, this, &UILayer::OnSHBlendingTriggered);
}

// Finds an action by its source text or by the translation of it, the first match winning. An
// unknown name gives null, and callers use the result without a test, so a name passed here must
// match the table letter for letter.
QAction *UILayer::Action(const QString &text) const
{
    for (QAction *a : m_actions)
        if (a->text() == tr(text.toLatin1().constData()) || a->text() == text)
            return a;
    return nullptr;
}

// Only connects the signals; the tree is filled by the next Updated signal, not by this call. A
// null panorama just clears the pointer, after which the slots that need one return early.
void UILayer::SetPano(Pano *pano)
{
    m_pano = pano;
    if (!pano)
        return;
    connect(pano, &Pano::Updated, this, &UILayer::OnPanoUpdated);
    connect(pano, &Pano::DeleteReindexing, this, &UILayer::OnPanoUpdated);
}

QList<int> UILayer::SelectedPictures() const { return m_selection->selectedImages(); }

// Ranks are brought up to date before the tree is refreshed, because UpdateTree reads them from
// the cameras as sort values.
void UILayer::OnPanoUpdated()
{
    if (!m_pano)
        return;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano.data(), &def);
        // At least two pictures have to remain, so removal is offered from three pictures up. A
        // later selection change refines this through RemovalLeavesTwo.
        m_actRemove->setEnabled(def->images.size() > 2);
    }
    m_pano->UpdateRankInOptimizationGroup();
    UpdateTree();
}

// Hides or shows two blocks of columns by the state of their buttons: 1 to 4 for the source data,
// 5 to 15 for the location. The name column is left alone.
void UILayer::applyColumnStates()
{
    for (int c = 1; c <= 4; ++c)
        tree->setColumnHidden(c, !m_actSource->isChecked());
    for (int c = 5; c <= 15; ++c)
        tree->setColumnHidden(c, !m_actLocation->isChecked());
}

// In optimization groups mode the set of columns is fixed, so the button has no effect there; the
// same holds for the location button below.
void UILayer::OnSHSourceTriggered()
{
    if (!optimizationGroupsMode)
        applyColumnStates();
}

void UILayer::OnSHOptimTriggered()
{
    if (!optimizationGroupsMode)
        applyColumnStates();
}

// Switches between the layers and the optimization groups. The part before the early return also
// runs when the mode stays the same, so the buttons and the grouping code are brought in line at
// each call.
void UILayer::SetOptimizationGroupsMode(bool on)
{
    if (on) {
        m_groupingCode = 6;
        m_actLocation->setVisible(false);
        m_actSource->setVisible(false);
    } else {
        m_actLocation->setVisible(true);
        m_actSource->setVisible(true);
        applyColumnStates();
    }
    if (on == optimizationGroupsMode)
        return;
    // UpdateTree and the editing slots read this flag to choose between the two lists of layers,
    // so it is switched before the regrouping and the refresh that follow.
    optimizationGroupsMode = on;
    if (on) {
        // After hiding all of them, columns 0, 1 and 5 to 15 are shown again. That leaves out
        // speed, aperture and ISO, whatever the hidden buttons say.
        for (int c = 0; c <= 15; ++c)
            tree->setColumnHidden(c, true);
        for (int c : {0, 1})
            tree->setColumnHidden(c, false);
        for (int c = 5; c <= 15; ++c)
            tree->setColumnHidden(c, false);
        m_tbLayer->hide();
        m_tbFiller->show();
        if (m_pano)
            m_pano->RegroupLayersBy(6);
        m_groupingCode = 6;
    } else {
        for (int c = 0; c <= 15; ++c)
            tree->setColumnHidden(c, false);
        m_tbLayer->show();
        m_tbFiller->hide();
    }
    UpdateTree();
}

// Measures how far a homography is from the identity: the root of the summed squared differences
// after scaling. With rows (1, 0, 0.3), (0, 1, 0.4), (0, 0, 1) the sum is 0.09 + 0.16 and the
// result 0.5. It returns false when no finite value exists.
bool UILayer::ViewpointDeviation(const double m[9], double &deviation)
{
    deviation = 0;
    // A homography is defined only up to a factor, so its last element is scaled to 1 first. Twice
    // the identity then has deviation 0. A zero or non-finite element cannot be divided by.
    const double m22 = m[8];
    if (m22 == 0 || !std::isfinite(m22))
        return false;
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double d = m[i * 3 + j] / m22 - (i == j ? 1.0 : 0.0);
            sum += d * d;
        }
    deviation = std::sqrt(sum);
    // Catches infinite or NaN values among the other elements, and a sum that overflows.
    return std::isfinite(deviation);
}

// Brings the model in line with the definition while disturbing the view as little as possible.
// Layer rows are kept if names and order still match, picture rows are matched by their ImageDef,
// and what is left over is removed. The lock is held to the end, since the code works on
// references into the definition.
void UILayer::UpdateTree()
{
    if (!m_pano)
        return;
    QItemSelectionModel *selectionModel = tree->selectionModel();
    // The selection manager must not react while rows are being removed and its items map is half
    // filled. The connection is restored on the last line, so no return may be added in between.
    disconnect(selectionModel, &QItemSelectionModel::selectionChanged, m_selection, &SelectionManager::selectionUpdated);
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano.data(), &def);
    // The earlier value is put back at the end rather than false, so a refresh that runs inside a
    // cell edit does not lift the guard of that edit.
    const bool wasRefreshing = m_refreshing;
    m_refreshing = true;

    const int pictureCount = def->images.size();
    const int cameraCount = def->cameras.size();
    // Counts the cameras of each optimization group, by group number. Groups 0, 0 and 2 give the
    // sizes 2, 0 and 1; resize fills the gap with zeros.
    QVector<int> groupSizes;
    for (int p = 0; p < cameraCount; ++p) {
        const int g = def->cameras[p].optimizationGroup;
        if (g < 0)
            continue; // a negative group index counts nowhere
        if (g >= groupSizes.size())
            groupSizes.resize(g + 1);
        ++groupSizes[g];
    }
    // Runs before the reference below is taken, so that the rows show the grouping this call
    // leaves behind.
    if (optimizationGroupsMode)
        def->RegroupLayersBy(6);
    // A reference into the definition, good only while the lock is held.
    const QVector<BlendedLayerDef> &layers = optimizationGroupsMode ? def->optimGroupLayers : def->layers;
    const auto pictures = def->images;

    // Expansion of the rows that show a layer, by position.
    QHash<int, bool> expanded;
    for (int r = 0; r < model->rowCount(); ++r) {
        bool ok = false;
        const int j = model->item(r, 0)->data(LayerIndexRole).toInt(&ok);
        if (ok && j >= 0 && j < layers.size())
            expanded.insert(r, tree->isExpanded(model->index(r, 0)));
    }
    // Rows are kept only when each still shows its layer: by name and by
    // index (two layers may share a name, and a row drag moves them).
    bool rebuild = model->rowCount() != layers.size();
    for (int r = 0; !rebuild && r < layers.size(); ++r)
        rebuild = model->item(r, 0)->text() != layers[r].name
                  || model->item(r, 0)->data(LayerIndexRole) != QVariant(r);
    if (rebuild)
        model->removeRows(0, model->rowCount());
    // The map holds plain pointers to name items, and the ones removed above are gone. The loop
    // below enters the pictures again, including those whose rows are reused.
    items.clear();

    const int scopes[3] = {def->optimOptions.yprScope, def->optimOptions.focalScope, def->optimOptions.distoScope};
    // Maps a location column to the scope option that governs it: 5 to 7 orientation, 8 and 9
    // focal length, 10 to 12 distortion, 13 and 14 offset, 15 homography. It is called for columns
    // 5 to 15 only.
    auto scopeOf = [&](int c) {
        if (c <= 7)
            return scopes[0];
        if (c <= 9)
            return scopes[1];
        if (c <= 12)
            return scopes[2];
        if (c <= 14)
            return def->optimOptions.offsetScope;
        return def->optimOptions.hScope;
    };

    for (int j = 0; j < layers.size(); ++j) {
        const BlendedLayerDef &layer = layers[j];
        QStandardItem *layerItem = nullptr;
        if (rebuild) {
            QList<QStandardItem *> row;
            layerItem = new QStandardItem(layer.name);
            QFont font(QStringLiteral("Verdana"), 11);
            font.setWeight(75);
            layerItem->setFont(font);
            layerItem->setCheckable(true);
            // Group names cannot be edited, in step with RenameLayer, which does nothing in that
            // mode.
            layerItem->setEditable(!optimizationGroupsMode);
            layerItem->setData(j, LayerIndexRole);
            row.append(layerItem);
            // The other cells of a layer row are filled with read-only items, so that
            // double-clicking beside the name opens no editor.
            for (int c = 1; c < ColumnCount; ++c) {
                auto *empty = new QStandardItem;
                empty->setEditable(false);
                row.append(empty);
            }
            model->appendRow(row);
        } else {
            // Without a rebuild, row j is known to show layer j, as names and indexes were
            // compared above.
            layerItem = model->item(j, 0);
        }
        // Maps a picture to the row it had before this refresh. The pointer is the key because
        // indexes shift when pictures are removed: if picture 2 goes, picture 3 becomes 2 but
        // keeps its row, and with it its selection.
        QHash<ImageDef *, int> existing;
        const int rowsBefore = layerItem->rowCount();
        for (int r = 0; r < rowsBefore; ++r)
            existing.insert(layerItem->child(r, 0)->data(ImageDefRole).value<ImageDef *>(), r);
        // Rows already taken by an entry. If a layer lists the same picture twice, the second
        // entry finds the row in here and gets a new one.
        QSet<int> reused;
        int visible = 0, shown = 0;
        for (const BlendedLayerImage &entry : layer.images) {
            const int p = entry.index;
            // Entries naming no picture of the definition get no row.
            if (p < 0 || p >= pictureCount || !pictures[p])
                continue;
            ImageDef *picture = pictures[p].data();
            // There may be fewer cameras than pictures. A picture without one counts as group 0,
            // rank 0 and has no homography.
            const Camera *camera = p < cameraCount ? &def->cameras[p] : nullptr;
            const int g = camera ? camera->optimizationGroup : 0;
            const int rank = camera ? camera->optimizationGroupIndex : 0;
            // The indexes of the first stack that contains this picture, itself included; with a
            // stack of 0, 1 and 2, picture 1 gets all three. It stays empty for a picture in no
            // stack.
            QVariantList linked;
            for (const QVector<int> &stack : def->stacks)
                if (stack.contains(p)) {
                    for (int q : stack)
                        linked.append(q);
                    break;
                }
            const bool isVisible = def->IsImageVisible(p);
            // Only entries that get a row are counted, so skipped ones cannot keep the layer's
            // check box from being fully ticked.
            ++shown;
            visible += isVisible ? 1 : 0;

            QList<QStandardItem *> row;
            // A reused row stays where it is and a new one goes to the end, so the rows follow the
            // order of the entries only when they were all added in that order.
            const int found = existing.value(picture, -1);
            if (found >= 0 && !reused.contains(found)) {
                reused.insert(found);
                for (int c = 0; c < ColumnCount; ++c)
                    row.append(layerItem->child(found, c));
            } else {
                for (int c = 0; c < ColumnCount; ++c) {
                    auto *item = new QStandardItem;
                    // Opens the location columns for typing except the computed focal length in
                    // column 9. Column 15 is closed again further down, as it is changed by its
                    // check box.
                    item->setEditable(c > 4 && c != 9);
                    row.append(item);
                }
                row[0]->setCheckable(true);
                layerItem->appendRow(row);
            }
            // If a picture is listed in more than one layer, the map ends up with the item of the
            // last one.
            items.insert(p, row[0]);
            // Group size, group number and scope are stored on the cells of the row for the
            // delegate, and only when the rows are grouped by optimization group.
            if (optimizationGroupsMode && m_groupingCode == 6) {
                const int size = g >= 0 && g < groupSizes.size() ? groupSizes[g] : 0;
                for (int c = 0; c < ColumnCount; ++c) {
                    row[c]->setData(size, GroupSizeRole);
                    row[c]->setData(g, GroupIndexRole);
                    if (c >= 5 && c <= 15)
                        row[c]->setData(scopeOf(c), ScopeRole);
                }
            }
            QStandardItem *name = row[0];
            // Pictures are numbered from 1 for the user, so index 0 reads "(1) name". The file
            // name is inserted last, so that a percent sign in it is not taken for a placeholder.
            name->setText(QStringLiteral("(%1) %2").arg(p + 1).arg(QFileInfo(picture->GetPath()).fileName()));
            name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            name->setData(QVariant::fromValue(picture), ImageDefRole);
            name->setData(p, PictureIndexRole);
            name->setData(linked, LinkedPicturesRole);
            // Sorting the name column orders the pictures by group in grouping 6, by rank within
            // the group in grouping 7, and by picture index otherwise.
            name->setData(optimizationGroupsMode && m_groupingCode == 6   ? g
                              : optimizationGroupsMode && m_groupingCode == 7 ? rank
                                                                            : p,
                          SortRole);
            // Without a thumbnail the icon is left untouched, so a reused row keeps the one it
            // had.
            if (QPixmap *thumb = picture->GetThumbnailPixmap())
                name->setIcon(QIcon(*thumb));
            name->setSizeHint(QSize(600, kPictureRowHeight));
            name->setCheckState(isVisible ? Qt::Checked : Qt::Unchecked);

            Location l;
            def->GetImageLocation(p, l.yaw, l.pitch, l.roll, l.focal, l.fov, l.k1, l.k2, l.k3, l.offx, l.offy);
            const ImageExifDatas &exif = picture->exif;
            const double focal35 = picture->GetFocal35mm();
            // The text is what the cell displays, the sort value the number behind it.
            struct Cell
            {
                QString text;
                QVariant sort;
            };
            double deviation = 0;
            // A flagged homography of the wrong shape is never passed on, since ViewpointDeviation
            // reads nine values; it is shown with deviation 0.
            const bool viewpoint = camera && camera->hasHomography;
            bool hasDeviation = false;
            if (viewpoint && camera->homography.Rows() == 3 && camera->homography.Cols() == 3)
                hasDeviation = ViewpointDeviation(camera->homography.Data(), deviation);
            else if (viewpoint)
                hasDeviation = true; // not 3 x 3: 0
            // Element c - 1 belongs to column c, so the order here has to follow the header
            // labels.
            const Cell cells[15] = {
                {QStringLiteral("%1mm").arg(fixed(focal35, 2, 2)), focal35},
                {shutterSpeedText(exif.speed), exif.speed},
                {QStringLiteral("F%1").arg(fixed(exif.aperture, 1, 2)), exif.aperture},
                {exif.iso == 0 ? tr("NA") : QString::number(exif.iso), exif.iso},
                {fixed(l.yaw * RadToDeg, 3, 3), l.yaw * RadToDeg},
                {fixed(l.pitch * RadToDeg, 3, 3), l.pitch * RadToDeg},
                {fixed(l.roll * RadToDeg, 3, 3) + QLatin1Char(' '), l.roll * RadToDeg},
                {fixed(l.fov * RadToDeg, 3, 3), l.fov * RadToDeg},
                {QStringLiteral("%1mm ").arg(fixed(l.focal, 3, 3)), l.focal},
                {fixed(l.k1, 3, 5), l.k1},
                {fixed(l.k2, 3, 5), l.k2},
                {fixed(l.k3, 3, 5) + QLatin1Char(' '), l.k3},
                {fixed(l.offx, 2, 2), l.offx},
                {fixed(l.offy, 2, 2) + QLatin1Char(' '), l.offy},
                // The deviation is shown only where it is defined.
                {viewpoint && hasDeviation ? fixed(deviation, 2, 2) + QLatin1Char(' ') : QString(), viewpoint},
            };
            for (int c = 1; c <= 15; ++c) {
                QStandardItem *item = row[c];
                const Cell &cell = cells[c - 1];
                // A null text clears the display role. On a reused row this wipes an older
                // deviation that no longer applies.
                item->setData(cell.text.isNull() ? QVariant() : QVariant(cell.text), Qt::DisplayRole);
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                item->setData(p, PictureIndexRole);
                item->setData(linked, LinkedPicturesRole);
                item->setData(cell.sort, SortRole);
                // No size hint: a value column is as wide as its values and
                // its header ask; the row's height comes from its name.
            }
            // Read-only but checkable: the text cannot be edited, while ticking the box reaches
            // OnSIMLayerItemChanged with column 15.
            row[15]->setEditable(false);
            row[15]->setCheckable(true);
            row[15]->setCheckState(viewpoint ? Qt::Checked : Qt::Unchecked);
        }
        // Rows indexed before this refresh that no entry took are removed;
        // rows appended by it lie past them.
        for (int r = rowsBefore - 1; r >= 0; --r)
            if (!reused.contains(r))
                layerItem->removeRow(r);
        // Ticked when all pictures shown are visible, cleared when none is, partial in between, as
        // with 2 of 3. A layer without pictures has 0 equal to 0 and is ticked.
        layerItem->setCheckState(visible == shown ? Qt::Checked : visible == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
    }
    // A layer's row opens expanded, with its pictures in sight; rebuilt, a
    // row keeps what the user made of the one at its place.
    if (rebuild)
        for (int r = 0; r < model->rowCount(); ++r)
            tree->setExpanded(model->index(r, 0), expanded.value(r, true));
    // Sized once the rows are open: closed, only the layers' own rows
    // count, and the pictures' values would not fit the columns.
    if (m_firstFill) {
        // Columns are sized once only, so that later refreshes leave the widths the user has set.
        m_firstFill = false;
        for (int c = 1; c <= 15; ++c)
            tree->resizeColumnToContents(c);
        // The names' room depends on the tree's width: known once shown.
        m_namesToFit = true;
        if (tree->isVisible())
            fitNameColumn();
    }
    m_refreshing = wasRefreshing;
    // Undoes the disconnect at the start; from here on the selection manager hears of selection
    // changes again.
    connect(selectionModel, &QItemSelectionModel::selectionChanged, m_selection, &SelectionManager::selectionUpdated);
}

// The names column as wide as the names of the open rows ask (their check
// box, picture, text and indentation), no less than its first width, and
// where the names ask more than the tree has, as wide as leaves the next
// shown column in sight.
void UILayer::fitNameColumn()
{
    // Cleared first, so the fit happens once and later Show events leave the column alone.
    m_namesToFit = false;
    const int least = tree->header()->sectionSize(0);
    int wanted = least;
    QStyle *style = tree->style();
    // Walks the tree recursively, which is why it is a std::function: the lambda has to be able to
    // call itself. Depth 0 is a layer, depth 1 a picture, and pictures of a closed layer are not
    // measured.
    std::function<void(const QModelIndex &, int)> measure = [&](const QModelIndex &parent, int depth) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            if (depth > 0 || tree->isExpanded(index))
                measure(index, depth + 1);
            if (depth == 0)
                continue; // a layer's row is no wider than its pictures'
            const QStandardItem *item = model->itemFromIndex(index);
            // The style option is filled by hand and the style asked directly, so the fixed 600
            // pixel size hint on the name items does not enter the result.
            QStyleOptionViewItem option;
            option.initFrom(tree->viewport());
            option.widget = tree;
            option.index = index;
            option.text = item->text();
            option.font = item->font();
            option.fontMetrics = QFontMetrics(option.font);
            option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
            if (!item->icon().isNull()) {
                option.features |= QStyleOptionViewItem::HasDecoration;
                option.icon = item->icon();
                option.decorationSize = tree->iconSize();
            }
            option.displayAlignment = item->textAlignment();
            const int width = style->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), tree).width();
            // One step of indentation for each level, plus one for the expander column at the
            // root: a picture row is moved in by two steps when the root is decorated.
            const int indent = tree->indentation() * (depth + (tree->rootIsDecorated() ? 1 : 0));
            wanted = std::max(wanted, indent + width);
        }
    };
    measure(QModelIndex(), 0);
    // The width of the first shown column after the names, or 0 when all of them are hidden.
    int next = 0;
    for (int c = 1; c < model->columnCount() && next == 0; ++c)
        if (!tree->isColumnHidden(c))
            next = tree->columnWidth(c);
    const int room = tree->viewport()->width() - next;
    // With a least width of 200, names asking 520, a viewport of 480 and a next column of 70, the
    // room is 410 and the column gets 410. In a viewport of 240 the room is only 170 and the least
    // width wins.
    tree->header()->resizeSection(0, std::max(least, std::min(wanted, room)));
}

// Collects the layer indexes of an item and everything below it, each once. Rows without the role,
// such as pictures, fail the integer conversion and add nothing.
void UILayer::CollectLayerIndexes(QStandardItem *item, QList<int> &indexes) const
{
    if (!item)
        return;
    bool ok = false;
    const int j = item->data(LayerIndexRole).toInt(&ok);
    if (ok && !indexes.contains(j))
        indexes.append(j);
    for (int r = 0; r < item->rowCount(); ++r)
        CollectLayerIndexes(item->child(r, 0), indexes);
}

// Returns the item followed by its descendants. Child rows hang on column 0, so an item in another
// column stands only for itself: ticking a layer's name reaches its pictures.
QList<QStandardItem *> UILayer::collectItems(QStandardItem *item) const
{
    QList<QStandardItem *> out;
    if (!item)
        return out;
    out.append(item);
    if (item->column() == 0)
        for (int r = 0; r < item->rowCount(); ++r)
            out += collectItems(item->child(r, 0));
    return out;
}

// Writes straight into the definition instead of going through the controller, so it has to set
// the dirty flag itself. The model already shows the new name, hence the next UpdateTree finds no
// mismatch and keeps the rows.
void UILayer::RenameLayer(int layer, const QString &name)
{
    if (!m_pano)
        return;
    if (optimizationGroupsMode)
        return;
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano.data(), &def);
    QVector<BlendedLayerDef> &layers = def->layers;
    // An equal name returns here and does not mark the panorama as changed.
    if (layer < 0 || layer >= layers.size() || layers[layer].name == name)
        return;
    layers[layer].name = name;
    // Closing asks about the rename like any other change.
    def->dirty = true;
}

// Receives cell edits and check box clicks, applies them to the selected rows as well, and hands
// the result to the controller. Values are validated before the first picture is touched, so a
// refused text changes nothing.
void UILayer::OnSIMLayerItemChanged(QStandardItem *item)
{
    if (m_refreshing || !item || !m_pano)
        return;
    const bool wasRefreshing = m_refreshing;
    // The setData calls in the loop below emit itemChanged again; without the guard this slot
    // would call itself for each of them.
    m_refreshing = true;
    const int c = item->column();
    QList<QStandardItem *> chosen;
    // An edit inside the selection applies to that column of all selected rows: typing 10 as the
    // yaw of one of three selected pictures turns all three to 10 degrees. An edit outside the
    // selection touches its own row only.
    const QModelIndexList selected = tree->selectionModel()->selectedRows(c);
    if (selected.contains(item->index())) {
        for (const QModelIndex &index : selected)
            if (QStandardItem *s = model->itemFromIndex(index))
                chosen.append(s);
    } else {
        chosen.append(item);
    }
    // A picture selected together with its layer comes up twice here, which only repeats the same
    // assignment.
    QList<QStandardItem *> collected;
    for (QStandardItem *s : chosen)
        collected += collectItems(s);

    bool numberOk = true;
    float typed = 0;
    if (numericColumn(c)) {
        // The text is read with a decimal point in any locale, matching how the cells are written.
        // Trimming is needed because some cells end in a space, and isfinite refuses words such as
        // "inf" or "nan", which the conversion accepts.
        typed = item->text().trimmed().toFloat(&numberOk);
        numberOk = numberOk && std::isfinite(typed);
    }
    if (c == 8 && numberOk) {
        // A field of view that gives no finite positive focal length (0, a
        // negative one, 180 degrees or more for a flat lens) is refused: the
        // cell shows its old value again.
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano.data(), &def);
        for (QStandardItem *s : collected) {
            bool hasPicture = false;
            const int p = s->data(PictureIndexRole).toInt(&hasPicture);
            const double focal = hasPicture ? def->FocalForFov(p, double(typed) * M_PI / 180.0) : 1.0;
            // One picture that cannot take the angle refuses the edit for all of them. Items
            // without a picture count as 1.0 and pass.
            numberOk = numberOk && std::isfinite(focal) && focal > 0;
        }
    }
    // The same indexes in two containers, because the controller's calls below take different
    // types.
    std::vector<int> pictures;
    QList<int> pictureList;
    const int checkState = item->data(Qt::CheckStateRole).toInt();
    for (QStandardItem *s : collected) {
        bool hasPicture = false;
        const int p = s->data(PictureIndexRole).toInt(&hasPicture);
        if (hasPicture) {
            pictures.push_back(p);
            pictureList.append(p);
        }
        // The signal does not say whether the tick or the text changed, so both are carried over.
        // For a single layer a mere tick leaves the name alone, as RenameLayer returns on an equal
        // one.
        if (c == 0) {
            s->setData(checkState, Qt::CheckStateRole);
            bool isLayer = false;
            const int j = s->data(LayerIndexRole).toInt(&isLayer);
            if (isLayer)
                RenameLayer(j, item->text());
        }
        if (numericColumn(c) && hasPicture && numberOk) {
            Location l;
            // The controller sets a whole location at a time, so the current values are read first
            // and only the edited one is replaced.
            m_pano->GetImageLocation(p, l.yaw, l.pitch, l.roll, l.focal, l.fov, l.k1, l.k2, l.k3, l.offx, l.offy);
            const double v = double(typed);
            const double rad = v * M_PI / 180.0;
            // Columns 5 to 8 take degrees and store radians, so 90 typed as yaw becomes about
            // 1.571. The distortion and offset values go in as typed.
            switch (c) {
            case 5: l.yaw = rad; break;
            case 6: l.pitch = rad; break;
            case 7: l.roll = rad; break;
            case 8: l.fov = rad; break;
            case 10: l.k1 = v; break;
            case 11: l.k2 = v; break;
            case 12: l.k3 = v; break;
            case 13: l.offx = v; break;
            case 14: l.offy = v; break;
            default: break;
            }
            m_pano->SetImageLocation(p, l.yaw, l.pitch, l.roll, l.fov, l.k1, l.k2, l.k3, l.offx, l.offy);
        }
    }
    if (numericColumn(c) && !numberOk) {
        // A text that is no number changes nothing: the cell shows its value again.
        m_refreshing = wasRefreshing;
        // The model still shows the refused text; refreshing from the definition puts the old
        // value back.
        UpdateTree();
        return;
    }
    if (!pictures.empty()) {
        if (c == 0) {
            m_pano->SetImagesVisible(pictures, item->checkState() == Qt::Checked);
        } else if (numericColumn(c)) {
            // The new values were set picture by picture in the loop; this closes the edit once
            // for all of them.
            m_pano->SetImageLocationValidate();
        } else if (c == 15) {
            emit SetViewpointEstimationToManual();
            m_pano->OptimizeViewpointPictures(pictureList, item->checkState() == Qt::Checked);
        }
    }
    m_refreshing = wasRefreshing;
}

// Changes caused by a refresh are ignored, as the model may then be half updated.
void UILayer::OnTVTLayerItemSelectionChanged(const QItemSelection &, const QItemSelection &)
{
    if (m_refreshing)
        return;
    m_actRemove->setEnabled(RemovalLeavesTwo());
    emit PictureSelectionChanged();
}

// Gathers the picture indexes of an item and its children, each once. A selected layer thus stands
// for all its pictures, and selecting one of them as well does not count it twice.
void UILayer::collectPictureIndexes(QStandardItem *item, QList<int> &set) const
{
    if (!item)
        return;
    bool ok = false;
    const int p = item->data(PictureIndexRole).toInt(&ok);
    if (ok && !set.contains(p))
        set.append(p);
    for (int r = 0; r < item->rowCount(); ++r)
        collectPictureIndexes(item->child(r, 0), set);
}

QList<int> UILayer::TreePictureIndexes() const
{
    QList<int> set;
    collectPictureIndexes(model->invisibleRootItem(), set);
    return set;
}

QList<int> UILayer::SelectedPictureIndexes() const
{
    QList<int> set;
    // Column 0 is asked for because only its items have children and hold the picture index of a
    // layer's rows below them.
    for (const QModelIndex &index : tree->selectionModel()->selectedRows(0))
        collectPictureIndexes(model->itemFromIndex(index), set);
    return set;
}

QList<int> UILayer::SelectedLayerIndexes() const
{
    QList<int> set;
    for (const QModelIndex &index : tree->selectionModel()->selectedRows(0))
        CollectLayerIndexes(model->itemFromIndex(index), set);
    return set;
}

// With five pictures in the tree, three may be selected for removal but not four.
bool UILayer::RemovalLeavesTwo() const { return TreePictureIndexes().size() - SelectedPictureIndexes().size() >= 2; }

// Both panoramas must end up with at least two pictures: two of four can move, two of three
// cannot, because 3 - 2 is less than 2.
bool UILayer::CanMoveToNewPanorama() const
{
    if (!m_pano)
        return false;
    const int selected = SelectedPictureIndexes().size();
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano.data(), &def);
    return selected > 1 && def->images.size() - 2 >= selected;
}

// With only pictures selected, these are removed and the layers stay. With layers selected, the
// layers go along with their pictures, except in groups mode, where there is no layer list to edit
// and just the pictures are removed.
void UILayer::OnPictureDelTriggered()
{
    if (!m_pano || !RemovalLeavesTwo())
        return;
    QList<int> layerIndexes = SelectedLayerIndexes();
    if (layerIndexes.isEmpty()) {
        m_pano->LinkRemovePictures(SelectedPictureIndexes());
        return;
    }
    // Highest index first, so that removing one layer does not shift those still to be removed:
    // for 1 and 3, taking out 3 leaves 1 in place.
    std::sort(layerIndexes.begin(), layerIndexes.end(), std::greater<int>());
    QVector<BlendedLayerDef> copy;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano.data(), &def);
        // Works on a copy, so the definition stays as it is until the controller is given the
        // result, after the lock has ended.
        copy = optimizationGroupsMode ? def->optimGroupLayers : def->layers;
    }
    // Indexes the copy does not hold are skipped.
    if (optimizationGroupsMode) {
        QList<int> pictures;
        for (int j : layerIndexes)
            if (j >= 0 && j < copy.size())
                for (const BlendedLayerImage &entry : copy[j].images)
                    pictures.append(entry.index);
        m_pano->LinkRemovePictures(pictures);
        return;
    }
    for (int j : layerIndexes)
        if (j >= 0 && j < copy.size())
            copy.remove(j);
    // The selected pictures include those of the selected layers, so no picture is left without a
    // layer by the shorter list.
    m_pano->LinkRemovePicturesLayers(SelectedPictureIndexes(), copy);
}

// Appends a counter with at least two digits until the name is free: if "Layer" and "Layer_01" are
// taken, the result is "Layer_02".
QString UILayer::UniqueLayerName(const QString &base, const QStringList &names)
{
    QString candidate = base;
    int n = 1;
    while (names.contains(candidate))
        candidate = QStringLiteral("%1_%2").arg(base).arg(n++, 2, 10, QLatin1Char('0'));
    return candidate;
}

void UILayer::AddNewLayer()
{
    if (optimizationGroupsMode || !m_pano)
        return;
    QVector<BlendedLayerDef> copy;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano.data(), &def);
        copy = def->layers;
    }
    BlendedLayerDef layer;
    QStringList names;
    for (const BlendedLayerDef &l : copy)
        names.append(l.name);
    layer.name = UniqueLayerName(layer.name, names);
    // Appended at the end, which OnMoveToNewGroupTriggered relies on when it takes the last layer
    // as its target.
    copy.append(layer);
    m_pano->SetLayersValidate(copy);
}

void UILayer::OnLayerNewTriggered() { AddNewLayer(); }

// Two numberings meet here: layerMode is the one the controller uses, code the panel's own, kept
// in m_groupingCode. They agree only for 5, 6 and 7.
void UILayer::regroup(int layerMode, int code)
{
    if (m_pano)
        m_pano->RegroupLayersBy(layerMode);
    m_groupingCode = code;
}

// The pairs in these slots must match the modes table in OnMoveToNewPanoramaTriggered, which
// translates the code back into the mode: code 3 gives mode 0, code 2 gives mode 1.
void UILayer::OnResetLayerTriggered() { regroup(0, 3); }
void UILayer::OnGroupByFocalTriggered() { regroup(1, 2); }
void UILayer::OnGroupBySpeedTriggered() { regroup(2, 4); }
void UILayer::OnGroupByApertureTriggered() { regroup(3, 0); }
void UILayer::OnGroupByBracketTriggered() { regroup(4, 1); }
void UILayer::OnGroupByStackTriggered() { regroup(5, 5); }

void UILayer::OnGroupByOptimizationGroupsTriggered()
{
    // Switches back and forth between groupings 6 and 7. From any other grouping it goes to 6
    // first.
    const int mode = m_groupingCode == 6 ? 7 : 6;
    regroup(mode, mode);
}

void UILayer::OnRenamedGroupTriggered() { tree->edit(tree->currentIndex()); }

void UILayer::OnCopyPictureNameTriggered()
{
    const int p = m_selection->currentImage();
    if (p == -1 || !m_pano)
        return;
    // The name is copied out under the lock and the clipboard set after it. A stale index or an
    // empty picture slot leaves the name empty and the clipboard as it was.
    QString name;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano.data(), &def);
        if (p >= 0 && p < def->images.size() && def->images[p])
            name = QFileInfo(def->images[p]->GetPath()).fileName();
    }
    if (!name.isEmpty())
        QGuiApplication::clipboard()->setText(name);
}

void UILayer::OnMoveToNewGroupTriggered()
{
    if (optimizationGroupsMode || !m_pano)
        return;
    // The layers are copied again after this call, so that the new, empty layer is the last of the
    // copy.
    AddNewLayer();
    QVector<BlendedLayerDef> copy;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano.data(), &def);
        copy = def->layers;
    }
    const QList<int> selected = m_selection->selectedImages();
    if (copy.size() > 1) {
        // Taking this reference also detaches the copy from the definition's shared data, so the
        // moves below change the copy alone. The loop leaves the target itself out.
        BlendedLayerDef &target = copy.last();
        for (int j = 0; j < copy.size() - 1; ++j)
            for (int e = copy[j].images.size() - 1; e >= 0; --e)
                if (selected.contains(copy[j].images[e].index)) {
                    target.images.append(copy[j].images[e]);
                    copy[j].images.remove(e);
                }
    }
    m_pano->SetLayersValidate(copy);
}

void UILayer::OnMoveToNewOptimizationGroupTriggered()
{
    if (optimizationGroupsMode && m_pano)
        m_pano->createNewOptimizationGroup(m_selection->selectedImages());
}

// Rebuilds the menu at each request, since its entries depend on the mode, the selection and the
// clipboard.
void UILayer::OnTVTLayerCustomContextMenuRequested(const QPoint &pos)
{
    // The actions belong to the panel and survive this; only the separators, which the menu made
    // itself, are deleted.
    m_menu->clear();
    auto a = [this](const char *text) { return Action(QString::fromLatin1(text)); };
    bool isLayer = false;
    // Only the conversion flag is of interest: it is true just for a cell that holds a layer
    // index.
    tree->currentIndex().data(LayerIndexRole).toInt(&isLayer);
    a("Rename layer")->setEnabled(isLayer);
    const bool current = m_selection->currentImage() != -1;
    a("Copy image name")->setEnabled(current);
    a("Copy image location")->setEnabled(current);
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    const bool anySelected = !m_selection->selectedImages().isEmpty();
    // Pasting needs pictures to paste onto and a location record, in this panel's own format, on
    // the clipboard.
    a("Paste image location")->setEnabled(anySelected && mime && mime->hasFormat(QString::fromLatin1(LocationMime)));
    m_actRemove->setEnabled(RemovalLeavesTwo());
    a("Move to new layer")->setEnabled(anySelected);
    a("Copy to new panorama")->setEnabled(SelectedPictureIndexes().size() > 1);
    a("Move to new panorama")->setEnabled(CanMoveToNewPanorama());
    m_menu->addActions({a("Rename layer"), a("Copy image name")});
    m_menu->addSeparator();
    m_menu->addActions({a("Copy image location"), a("Paste image location")});
    m_menu->addSeparator();
    m_menu->addActions({a("Add images"), m_actRemove, a("Reload Image")});
    m_menu->addSeparator();
    if (!optimizationGroupsMode)
        m_menu->addAction(a("Move to new layer"));
    m_menu->addActions({a("Copy to new panorama"), a("Move to new panorama")});
    if (optimizationGroupsMode) {
        m_menu->addSeparator();
        m_menu->addAction(a("Move to new group"));
    }
    // popup returns at once while the menu is still open, which is why the menu is a member and
    // not a local variable.
    m_menu->popup(tree->viewport()->mapToGlobal(pos));
}

// Puts the full location of the current picture on the clipboard as a binary record of ten
// doubles, a flag and nine more doubles: 10 x 8 + 1 + 9 x 8 = 153 bytes.
void UILayer::OnCopyPictureLocationTriggered()
{
    const int p = m_selection->currentImage();
    if (p == -1 || !m_pano)
        return;
    Location l;
    m_pano->GetImageLocation(p, l.yaw, l.pitch, l.roll, l.focal, l.fov, l.k1, l.k2, l.k3, l.offx, l.offy, l.doH, l.H);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The paste slot reads the fields back in exactly this order; a change here has to be made
    // there too.
    out << l.yaw << l.pitch << l.roll << l.focal << l.fov << l.k1 << l.k2 << l.k3 << l.offx << l.offy << l.doH;
    for (double h : l.H)
        out << h;
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(LocationMime), bytes);
    // The clipboard takes ownership of the object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
}

void UILayer::OnPastePictureLocationTriggered()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(QString::fromLatin1(LocationMime)) || !m_pano)
        return;
    // Outside input: only a whole record of finite values is applied.
    const QByteArray bytes = mime->data(QString::fromLatin1(LocationMime));
    // The stream alone would not notice surplus bytes at the end, so the length is compared before
    // anything is read.
    if (bytes.size() != LocationRecordBytes)
        return;
    QDataStream in(bytes);
    Location l;
    in >> l.yaw >> l.pitch >> l.roll >> l.focal >> l.fov >> l.k1 >> l.k2 >> l.k3 >> l.offx >> l.offy >> l.doH;
    for (double &h : l.H)
        in >> h;
    if (in.status() != QDataStream::Ok)
        return;
    // The focal length is not applied (a picture without a sensor size has
    // none): only the applied fields must be finite.
    for (double v : {l.yaw, l.pitch, l.roll, l.fov, l.k1, l.k2, l.k3, l.offx, l.offy})
        if (!std::isfinite(v))
            return;
    // The matrix is checked even if the flag says it is not in use, because it is passed on either
    // way.
    for (double h : l.H)
        if (!std::isfinite(h))
            return;
    // All selected pictures get the same location, and the change is validated once after the last
    // of them.
    for (int p : m_selection->selectedImages())
        m_pano->SetImageLocation(p, l.yaw, l.pitch, l.roll, l.fov, l.k1, l.k2, l.k3, l.offx, l.offy, l.doH, l.H);
    m_pano->SetImageLocationValidate();
}

// Fills the tree from a bare picture count, without a definition: one layer holding all pictures,
// each alone in its stack. These rows carry the selection manager's roles and none of the roles
// UpdateTree looks for.
void UILayer::Rebuild(int pictureCount)
{
    // Emptied before the rows go, so the map never points to deleted items.
    items.clear();
    model->removeRows(0, model->rowCount());
    auto *group = new QStandardItem(tr("Layer %1").arg(1));
    model->appendRow({group, new QStandardItem});
    for (int i = 0; i < pictureCount; ++i) {
        auto *item = new QStandardItem(tr("Picture %1").arg(i));
        item->setData(i, SelectionManager::PictureRole);
        item->setData(QVariantList{i}, SelectionManager::StackRole);
        group->appendRow({item, new QStandardItem});
        items.insert(i, item);
    }
}

// ---- drag and drop ----

QModelIndexList UILayer::SelectedRowsWithRole(int role) const
{
    QModelIndexList out;
    for (const QModelIndex &index : tree->selectionModel()->selectedRows(0))
        if (index.data(role).isValid())
            out.append(index);
    return out;
}

// False for null as well, so the parent of a top-level item can be passed without a test.
bool UILayer::IsGroupItem(const QStandardItem *item) { return item && item->data(LayerIndexRole).isValid(); }

// Answers whether the current selection can be dropped at this point, and moves or hides the
// indicator as a side effect. If pictures and layers are both selected the pictures decide, as in
// MoveSelectedRows.
bool UILayer::CanDropAt(const QPoint &globalPos)
{
    if (!SelectedRowsWithRole(PictureIndexRole).isEmpty())
        return ShowDropIndicator(globalPos, true);
    if (!SelectedRowsWithRole(LayerIndexRole).isEmpty())
        return ShowDropIndicator(globalPos, false);
    return false;
}

namespace {

// The row at or above the viewport height y (a cursor below the last row
// targets the last row); invalid when none.
QModelIndex rowAtOrAbove(QTreeView *view, int &y)
{
    // The height is changed for the caller too. A cursor below the last row ends on that row's
    // bottom pixel, so the half-row tests that follow place the drop after it.
    y = std::max(y, 0);
    QModelIndex index = view->indexAt(QPoint(0, y));
    while (!index.isValid() && y > 0)
        index = view->indexAt(QPoint(0, --y));
    // With the view scrolled sideways another column may be hit, so the index is moved to column
    // 0. An invalid index stays invalid.
    return index.sibling(index.row(), 0);
}

} // namespace

// Draws the band at the gap where a drop would land. Its rules have to stay in step with those of
// MoveSelectedRows, or the band would point to another place than the rows go to.
bool UILayer::ShowDropIndicator(const QPoint &globalPos, bool pictureDrag)
{
    const QPoint inTree = tree->mapFromGlobal(globalPos);
    if (!QRect(0, 0, tree->width(), tree->height()).contains(inTree)) {
        m_band->hide();
        return false;
    }
    // Row rectangles are in viewport coordinates, which start below the header, so the height is
    // mapped separately from the hit test on the whole tree.
    int y = tree->viewport()->mapFromGlobal(globalPos).y();
    QModelIndex target = rowAtOrAbove(tree, y);
    if (!target.isValid()) {
        m_band->hide();
        return false;
    }
    QStandardItem *item = model->itemFromIndex(target);
    // Layers can only be dropped among layers, so a picture row under the cursor stands for its
    // layer.
    if (!pictureDrag && !IsGroupItem(item) && item && item->parent())
        target = item->parent()->index();
    const QRect r = tree->visualRect(target);
    const bool below = r.top() + r.height() / 2 < y;
    // A picture held over a layer row goes in as that layer's first child, so the gap is below the
    // row whichever half the cursor is in.
    const bool nextSlot = below || (pictureDrag && IsGroupItem(model->itemFromIndex(target)));
    // For a row from 64 to 95 the middle is 80: a cursor at 90 gives the gap at 96, one at 70 the
    // gap at 64.
    const int slotTop = nextSlot ? r.bottom() + 1 : r.top();
    const int x0 = pictureDrag ? 40 : -4;
    const int x1 = pictureDrag ? tree->viewport()->width() + 7 : tree->viewport()->width() + 3;
    // The band is 8 pixels high and starts 4 above the gap, which centres it there. The position
    // is mapped to the panel, its parent.
    const QPoint topLeft = tree->viewport()->mapTo(this, QPoint(x0, slotTop - 4));
    m_band->setGeometry(QRect(topLeft, QSize(x1 - x0, 8)));
    m_band->show();
    return true;
}

// Moves the selected rows inside the model only and returns false if nothing was moved.
// WriteBackTreeOrder has to follow to carry the new order into the definition.
bool UILayer::MoveSelectedRows(const QPoint &globalPos)
{
    QList<QStandardItem *> pictureRows, groupRows;
    for (const QModelIndex &index : tree->selectionModel()->selectedRows(0)) {
        QStandardItem *item = model->itemFromIndex(index);
        if (!item)
            continue;
        if (item->data(PictureIndexRole).isValid())
            pictureRows.append(item);
        else if (IsGroupItem(item))
            groupRows.append(item);
    }
    if (pictureRows.isEmpty() && groupRows.isEmpty())
        return false;
    const QPoint inTree = tree->mapFromGlobal(globalPos);
    if (!QRect(0, 0, tree->width(), tree->height()).contains(inTree))
        return false;
    int y = tree->viewport()->mapFromGlobal(globalPos).y();
    const QModelIndex targetIndex = rowAtOrAbove(tree, y);
    QStandardItem *target = model->itemFromIndex(targetIndex);
    if (!target)
        return false;
    // The item is remembered rather than its index, since an index would be out of date once rows
    // have moved.
    QStandardItem *current = model->itemFromIndex(tree->currentIndex().sibling(tree->currentIndex().row(), 0));
    auto belowMiddle = [&](QStandardItem *row) {
        const QRect r = tree->visualRect(row->index());
        return y > r.top() + r.height() / 2;
    };
    QList<QList<QStandardItem *>> moved;
    if (pictureRows.isEmpty()) {
        if (!IsGroupItem(target) && target->parent())
            target = target->parent();
        QStandardItem *root = model->invisibleRootItem();
        const int at = target->row() + (belowMiddle(target) ? 1 : 0);
        // The empty row marks the gap while rows above or below it are taken out and the numbers
        // shift. Moving A behind C in A B C D gives A B C _ D, then B C _ D, then B C A _ D.
        auto *placeholder = new QStandardItem;
        root->insertRow(at, placeholder);
        // takeRow hands the items over without deleting them, so the children and the pointers in
        // the items map stay valid. All rows are taken before the first is put back.
        for (QStandardItem *g : groupRows)
            moved.append(root->takeRow(g->row()));
        for (const QList<QStandardItem *> &row : moved)
            root->insertRow(placeholder->row(), row);
        root->removeRow(placeholder->row());
    } else {
        // Dropped on a picture, the rows join that picture's layer; dropped on a layer, they join
        // it at the top.
        QStandardItem *destination = IsGroupItem(target->parent()) ? target->parent() : target;
        const int at = IsGroupItem(target) ? 0 : target->row() + (belowMiddle(target) ? 1 : 0);
        auto *placeholder = new QStandardItem;
        destination->insertRow(at, placeholder);
        for (QStandardItem *p : pictureRows) {
            QStandardItem *parentItem = p->parent() ? p->parent() : model->invisibleRootItem();
            moved.append(parentItem->takeRow(p->row()));
        }
        // Each row goes in directly before the marker, which keeps the moved rows in their order.
        for (const QList<QStandardItem *> &row : moved)
            destination->insertRow(placeholder->row(), row);
        destination->removeRow(placeholder->row());
    }
    // Taking rows out loses their selection, so the moved rows are selected again. The current row
    // is then set without changing that selection.
    tree->selectionModel()->clearSelection();
    for (const QList<QStandardItem *> &row : moved)
        tree->selectionModel()->select(row.first()->index(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (current)
        tree->selectionModel()->setCurrentIndex(current->index(), QItemSelectionModel::Current);
    return true;
}

// Derives each layer's pictures from the rows of the tree. The entries are first collected by
// picture index and the layers emptied, then the entries are dealt out again in row order, so what
// an entry holds besides its index is kept.
void UILayer::WriteBackTreeOrder()
{
    if (!m_pano)
        return;
    QVector<BlendedLayerDef> copy;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano.data(), &def);
        copy = optimizationGroupsMode ? def->optimGroupLayers : def->layers;
    }
    QHash<int, BlendedLayerImage> entries;
    for (BlendedLayerDef &layer : copy) {
        for (const BlendedLayerImage &entry : layer.images)
            entries.insert(entry.index, entry);
        layer.images.clear();
    }
    struct Rank
    {
        // The picture, the row of its group in the tree and its row within that group.
        int picture, group, rank;
    };
    std::vector<Rank> ranks;
    QStandardItem *root = model->invisibleRootItem();
    for (int i = 0; i < root->rowCount(); ++i) {
        QStandardItem *layerItem = root->child(i, 0);
        bool ok = false;
        // The index the row was created with, which is not its present position if the row has
        // just been dragged.
        const int c = layerItem ? layerItem->data(LayerIndexRole).toInt(&ok) : -1;
        // Layer indexes the copy does not hold are skipped.
        if (!ok || c < 0 || c >= copy.size())
            continue;
        for (int j = 0; j < layerItem->rowCount(); ++j) {
            bool hasPicture = false;
            const int p = layerItem->child(j, 0)->data(PictureIndexRole).toInt(&hasPicture);
            // A row whose picture has no entry is skipped (never a default entry).
            if (!hasPicture || !entries.contains(p))
                continue;
            copy[c].images.append(entries.value(p));
            ranks.push_back({p, i, j});
        }
    }
    // Groups are stored per camera as well: the third row's first picture gets group 2 and rank 0.
    // Both the groups and the cameras are written under one lock, and the panorama is notified
    // after it is released.
    if (optimizationGroupsMode) {
        {
            PanoDef *def = nullptr;
            PanoLocker lock(m_pano.data(), &def);
            def->optimGroupLayers.swap(copy);
            for (const Rank &r : ranks)
                if (r.picture >= 0 && r.picture < def->cameras.size()) {
                    def->cameras[r.picture].optimizationGroup = r.group;
                    def->cameras[r.picture].optimizationGroupIndex = r.rank;
                }
        }
        m_pano->optimizationGroupsChanged();
    } else {
        m_pano->SetLayersValidate(copy);
    }
}

// Only the tree's own row format can be moved here. Drags carrying URLs get the ignore action.
void UILayer::dragDecision(QDropEvent *e, bool move)
{
    const QMimeData *mime = e->mimeData();
    Qt::DropAction action = Qt::IgnoreAction;
    if (!mime->hasUrls() && mime->hasFormat(QString::fromLatin1(WTreeView::MimeType))) {
        if (CanDropAt(mapToGlobal(e->pos())))
            action = Qt::MoveAction;
        // Starts a one-second timer unless one is running, so further moves do not postpone it.
        // When it fires, the row under the cursor is expanded.
        if (move && m_expandTimer == -1)
            m_expandTimer = startTimer(1000, Qt::CoarseTimer);
    }
    e->setDropAction(action);
    // Accepted even when nothing can be dropped at this spot: a refused drag enter would bring no
    // more move events, and the next row may well be a valid target.
    e->accept();
}

void UILayer::dragEnterEvent(QDragEnterEvent *e)
{
    // Ticks every 100 ms during the drag, for scrolling at the edges and redrawing the band. The
    // id -1 means not running, here and for the other two timers.
    if (m_scrollTimer == -1)
        m_scrollTimer = startTimer(100, Qt::CoarseTimer);
    m_dragInside = true;
    dragDecision(e, false);
}

void UILayer::dragMoveEvent(QDragMoveEvent *e) { dragDecision(e, true); }

// The cleanup is put off by 100 ms. If the drag enters again in that time, m_dragInside is true
// once more and the band and timers carry on.
void UILayer::dragLeaveEvent(QDragLeaveEvent *e)
{
    m_dragInside = false;
    if (m_leaveTimer == -1)
        m_leaveTimer = startTimer(100, Qt::CoarseTimer);
    e->accept();
}

void UILayer::stopTimers()
{
    for (int *id : {&m_scrollTimer, &m_expandTimer, &m_leaveTimer}) {
        if (*id != -1)
            killTimer(*id);
        *id = -1;
    }
}

// In grouping 7 the rows are not written back, so a drop is ignored there. In the other groupings
// the definition is updated only if rows were really moved.
void UILayer::dropEvent(QDropEvent *e)
{
    const QMimeData *mime = e->mimeData();
    if (mime->hasUrls()) {
        e->setDropAction(Qt::IgnoreAction);
    } else if (mime->hasFormat(QString::fromLatin1(WTreeView::MimeType)) && m_groupingCode != 7) {
        m_band->hide();
        if (MoveSelectedRows(mapToGlobal(e->pos())))
            WriteBackTreeOrder();
    } else {
        e->setDropAction(Qt::IgnoreAction);
    }
    // No leave event follows a drop, so the timers have to be stopped here.
    stopTimers();
    e->accept();
}

// Releasing Escape takes away a band left over from a cancelled drag.
void UILayer::keyReleaseEvent(QKeyEvent *e)
{
    QFrame::keyReleaseEvent(e);
    if (e->key() == Qt::Key_Escape)
        m_band->hide();
}

void UILayer::timerEvent(QTimerEvent *e)
{
    QFrame::timerEvent(e);
    const int id = e->timerId();
    if (id == m_scrollTimer) {
        // The cursor is read afresh because no drag event arrives while the mouse is held still,
        // and that is just when the view has to keep scrolling.
        const QPoint p = tree->mapFromGlobal(QCursor::pos());
        const int w = tree->width(), h = tree->height();
        QScrollBar *bar = tree->verticalScrollBar();
        // The outer 32 pixels at top and bottom scroll, faster towards the edge and by 4 at most:
        // at height 31 the step is 0, at 29 it is 2, from 27 up to the edge it is 4.
        if (p.x() >= 0 && p.x() < w && p.y() >= 0 && p.y() <= 31)
            bar->setValue(bar->value() - std::min(31 - p.y(), 4));
        else if (p.x() >= 0 && p.x() < w && p.y() >= h - 32 && p.y() <= h - 1)
            bar->setValue(bar->value() + std::min(p.y() - (h - 32), 4));
        // Scrolling moves the rows under a resting cursor, so the target and the band are worked
        // out again.
        CanDropAt(QCursor::pos());
    } else if (id == m_expandTimer) {
        tree->expand(tree->indexAt(tree->viewport()->mapFromGlobal(QCursor::pos())));
        // Runs once only; the next drag move starts a new wait.
        killTimer(m_expandTimer);
        m_expandTimer = -1;
    } else if (id == m_leaveTimer) {
        // If the drag has come back in the meantime, only this timer is ended and the others keep
        // running.
        if (!m_dragInside) {
            m_band->hide();
            for (int *t : {&m_scrollTimer, &m_expandTimer})
                if (*t != -1) {
                    killTimer(*t);
                    *t = -1;
                }
        }
        killTimer(m_leaveTimer);
        m_leaveTimer = -1;
    }
    e->accept();
}

// ---- pictures in and out ----

int UILayer::AddTargetLayer() const
{
    // Optimization groups are no layers of the definition, so new pictures go to layer 0. The same
    // fallback serves when there is no current row or its layer has no valid index.
    if (optimizationGroupsMode)
        return 0;
    const QModelIndex current = tree->currentIndex();
    if (!current.isValid())
        return 0;
    QStandardItem *item = model->itemFromIndex(current.sibling(current.row(), 0));
    // For a picture row the layer is its parent.
    if (item && item->parent())
        item = item->parent();
    bool ok = false;
    const int layer = item ? item->data(LayerIndexRole).toInt(&ok) : 0;
    return ok && layer >= 0 ? layer : 0;
}

void UILayer::AddPictureFiles(const QStringList &files)
{
    if (!m_pano)
        return;
    QVector<ImageDef *> pictures;
    for (const QString &file : files) {
        ImageDef *picture = nullptr;
        // Files that yield no picture are left out, and the rest are added together in a single
        // call. If none is left, the panorama is not touched.
        if (ImageDef::Get(file, picture) && picture)
            pictures.append(picture);
    }
    if (!pictures.isEmpty())
        m_pano->LinkAddPicture(pictures, AddTargetLayer());
}

void UILayer::OnPictureAddTriggered()
{
    if (!m_pano)
        return;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano.data(), &def);
        if (!def->images.isEmpty() && def->images[0])
            if (SettingsManager *settings = appSettings())
                settings->setValue(QStringLiteral("application/pictureFFilname"), def->images[0]->GetFolder());
    }
    VistamerQT *window = AppServices::mainWindow();
    if (!window)
        return;
    const QStringList files = FileDialogs::GetOpenPictureFileNames(this);
    if (!files.isEmpty())
        AddPictureFiles(files);
}

// Opens the dialog for all pictures in the tree, not just the selected ones. The QPointer entries
// turn null if a picture is destroyed while the dialog is open.
void UILayer::OnPicturePropertyTriggered()
{
    QList<QPointer<ImageDef>> pictures;
    for (int r = 0; r < model->rowCount(); ++r)
        for (QStandardItem *item : collectItems(model->item(r, 0)))
            if (auto *picture = item->data(ImageDefRole).value<ImageDef *>())
                pictures.append(picture);
    if (pictures.isEmpty())
        return;
    ImagePropertiesDialog dialog;
    // The panorama is only told when the dialog was confirmed and the exif data or the crop did
    // change.
    if (dialog.Run(this, pictures) && (dialog.m_exifChanged || dialog.m_cropChanged) && m_pano)
        m_pano->ValidateExifChange(dialog.m_focalChanged, dialog.m_lensModelChanged);
}

// The tree keeps a group row and three picture rows in sight below its
// header, whatever height a stored window layout gives the dock: a layout
// saved from a window squeezed to its least height would otherwise shrink it
// further at every opening, down to the layer's own row.
void UILayer::keepTreeRows()
{
    constexpr int rows = 1 + 3; // a group row is no higher than a picture row
    const int row = std::max(kPictureRowHeight, tree->fontMetrics().height());
    // With a header of 24, rows of 32, a frame of 1 and a scroll bar of 16 this gives 24 + 4 x 32
    // + 2 + 16 = 170. The scroll bar counts even while hidden, so its appearance covers no row.
    tree->setMinimumHeight(tree->header()->sizeHint().height() + rows * row + 2 * tree->frameWidth()
                           + tree->horizontalScrollBar()->sizeHint().height());
}

bool UILayer::eventFilter(QObject *watched, QEvent *e)
{
    // The viewport has its real width only when the tree is shown, so a first fill done while
    // hidden leaves the fitting to this point.
    if (watched == tree && e->type() == QEvent::Show && m_namesToFit)
        fitNameColumn();
    // A new font or style can change the heights the minimum was computed from.
    if (watched == tree && (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange))
        keepTreeRows();
    if (watched == tree && e->type() == QEvent::KeyPress && tree->hasFocus()) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        // Sent, so not spontaneous; the panel has no key handling of its own.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            QCoreApplication::sendEvent(this, e);
    }
    return QFrame::eventFilter(watched, e);
}

// Hands the pictures among the selected rows to the viewer, which opens on the first. Layer rows
// hold no picture and are passed over.
void UILayer::OnTVTViewImage()
{
    QList<QPointer<ImageDef>> pictures;
    for (const QModelIndex &index : tree->selectionModel()->selectedRows(0))
        if (auto *picture = index.data(ImageDefRole).value<ImageDef *>())
            pictures.append(picture);
    if (!pictures.isEmpty())
        showImageViewer(pictures, pictures.first(), this);
}

void UILayer::OnTVTReloadImage()
{
    if (!m_pano)
        return;
    QList<QStandardItem *> chosen;
    for (const QModelIndex &index : tree->selectionModel()->selectedRows(0))
        chosen.append(model->itemFromIndex(index));
    // With nothing selected, the whole tree is reloaded.
    if (chosen.isEmpty())
        for (int r = 0; r < model->rowCount(); ++r)
            chosen += collectItems(model->item(r, 0));
    const bool gpu = kernelParameters && kernelParameters->gpuEnabled;
    for (QStandardItem *item : chosen) {
        auto *picture = item ? item->data(ImageDefRole).value<ImageDef *>() : nullptr;
        if (!picture)
            continue;
        // The picture is read again before its texture, which exists only with GPU use and is
        // looked up by the picture's path.
        ImageDef::Reload(picture);
        if (gpu)
            if (ZGLTexMgr *manager = ZGLTexMgr::instance())
                manager->Reload(picture->GetPath());
    }
    // Called once, after all pictures have been reloaded.
    m_pano->RefreshImageDef();
}

void UILayer::OnCopyToNewPanoramaTriggered()
{
    if (!m_pano)
        return;
    PanoDef *made = nullptr;
    m_pano->CopyToNewPanorama(SelectedPictureIndexes(), made);
    openNewPanorama(made);
}

// Takes over the new definition: it goes to the panorama manager or, when there is none, is
// deleted here. The caller must not use the pointer afterwards.
void UILayer::openNewPanorama(PanoDef *made)
{
    if (!made)
        return;
    if (PanosManager *panos = AppServices::panosManager())
        panos->CreatePano(made);
    else
        delete made;
}

void UILayer::OnMoveToNewPanoramaTriggered()
{
    if (!m_pano)
        return;
    PanoDef *made = nullptr;
    m_pano->MoveToNewPanorama(SelectedPictureIndexes(), made);
    if (!made)
        return;
    // Pictures that have left can leave gaps in the groups, so the group count is reduced first,
    // then the ranks are updated, and the regrouping comes last to work on the final numbers.
    if (optimizationGroupsMode) {
        // Translates the panel's grouping code into the controller's mode, the reverse of the
        // pairs passed to regroup: code 0, aperture, becomes mode 3. The clamp keeps the index
        // within the table.
        static const int modes[8] = {3, 4, 1, 0, 2, 5, 6, 7};
        m_pano->MinimizeNumberOfOptimizationGroups();
        m_pano->UpdateRankInOptimizationGroup();
        m_pano->RegroupLayersBy(modes[std::clamp(m_groupingCode, 0, 7)]);
    }
    openNewPanorama(made);
}
