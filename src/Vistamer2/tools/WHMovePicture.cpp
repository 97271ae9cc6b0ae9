/*
 * Draws the numbered spots of a panorama's pictures over the preview and lets the user pick,
 * select, move, rotate and zoom them, or shift and turn the whole panorama. Mouse events drive a
 * state machine in m_state: a press takes a mode to its pressed state, enough pointer travel takes
 * that to its drag state, and the release steps back to the mode. Edits go to Pano while the drag
 * runs, and SetImageLocationValidate closes them at the end. m_highlighted (under the pointer),
 * m_current (shown in the fields) and the SelectionManager's selection are three separate things.
 * ListedPictures joins the last two into the list that the edits work on.
 */
#include "Vistamer2/tools/WHMovePicture.h"

#include "Vistamer2/tools/ToolPanelButton.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/preview/LayerDef.h"
#include "Zui/Zui.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStaticText>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
// In radians, like the FOVs that Pano returns. The limits match the 1 to 180 degree range of
// m_sbFov, so a zoom by mouse or key cannot leave what the field can show.
constexpr double kMinFov = 1.0 * kPi / 180.0;
constexpr double kMaxFov = 180.0 * kPi / 180.0;

// Angle of (dx, dy) in [0, 2 pi), counter-clockwise on the screen (y down).
float directionAngle(double dx, double dy)
{
    // acos yields only 0 to pi, so a point below the centre (y > 0) takes the other half circle:
    // (0, -1) gives pi/2, (0, 1) gives 2 pi - pi/2 = 3 pi/2. A vector of almost no length has no
    // direction and gives 0, which also avoids the division by zero.
    const float x = static_cast<float>(dx), y = static_cast<float>(dy);
    const float length = std::sqrt(x * x + y * y);
    if (length < 1e-8f)
        return 0.0f;
    // Rounding can push x / length just above 1, where acos would return NaN.
    const float a = std::acos(std::min(1.0f, x / length));
    return y > 0 ? static_cast<float>(2 * kPi) - a : a;
}

// Keeps the dominant direction of a move from the anchor.
QPointF lockToAxis(const QPointF &anchor, QPointF p)
{
    // With anchor (10, 10) and p (40, 15) the distances are 30 and 5, so the result is (40, 10). A
    // tie keeps the anchor's x and leaves a vertical move.
    const float d = std::fabs(static_cast<float>(anchor.x() - p.x()));
    const float e = std::fabs(static_cast<float>(anchor.y() - p.y()));
    if (d > e)
        p.setY(anchor.y());
    else
        p.setX(anchor.x());
    return p;
}

// The location fields hold degrees while Pano's locations are in radians; ShowLocation and
// OnEnterTriggered convert between the two.
QDoubleSpinBox *angleBox(QWidget *parent, const char *name, double min, double max)
{
    auto *b = new QDoubleSpinBox(parent);
    b->setObjectName(QLatin1String(name));
    b->setSingleStep(0.1);
    b->setDecimals(3);
    b->setRange(min, max);
    return b;
}

// A plain round marker for an installation without the marker pictures.
QPixmap fallbackSpot(const QPixmap &loaded, const QColor &fill, int opacity)
{
    if (!loaded.isNull())
        return loaded;
    // The circle is centred on (15.5, 15.5), the middle of pixel 15, which fits the offset of 15
    // that PostPaintEvent subtracts when it places a spot.
    QPixmap spot(31, 31);
    spot.fill(Qt::transparent);
    QPainter p(&spot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity / 255.0);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(fill);
    p.drawEllipse(QRectF(4.5, 4.5, 22, 22));
    return spot;
}

bool isArrow(int key) { return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down; }
bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
} // namespace

// Mode 0 builds the Images layer, other values the Move layer. Both get the same actions and
// panel; m_move then decides which keys work and when the spots are drawn.
WHMovePicture::WHMovePicture(QWidget *view, SelectionManager *selection, int mode)
    : EditorToolLayer(view, mode ? tr("Move") : tr("Images"),
                      mode ? QStringLiteral("UI:tool_motion.png") : QStringLiteral("UI:layer_mode.png")),
      m_move(mode != 0), m_selection(selection)
{
    m_spotSelected = fallbackSpot(ZuiLoadPixmap(QStringLiteral("UI:spot_sel.png")), QColor(255, 190, 60), 255);
    m_spot = fallbackSpot(ZuiLoadPixmap(QStringLiteral("UI:spot.png")), QColor(240, 240, 240), 255);
    m_spotFaded = fallbackSpot(ZuiLoadPixmap(QStringLiteral("UI:spot.png"), 100), QColor(240, 240, 240), 100);
    m_menu = new QMenu(m_view);
    // These two signals keep m_menuOpen up to date, which LeaveEvent reads.
    connect(m_menu, &QMenu::aboutToShow, this, &WHMovePicture::OnContextMenuAboutToShowTriggered);
    connect(m_menu, &QMenu::aboutToHide, this, &WHMovePicture::OnContextMenuAboutToHideTriggered);

    struct ModeDef
    {
        const char *text, *icon;
    };
    const ModeDef modes[5] = {{"Pano pan", "UI:mouse_move_pan.png"},
                              {"Pano rotate", "UI:mouse_move_rotate.png"},
                              {"Picture pan", "UI:mouse_move_pan.png"},
                              {"Picture rotate", "UI:mouse_move_rotate.png"},
                              {"Picture zoom", "UI:mouse_move_scale.png"}};
    for (int i = 0; i < 5; ++i) {
        m_modeActions[i] = new QAction(QIcon(QLatin1String(modes[i].icon)), tr(modes[i].text), this);
        m_modeActions[i]->setCheckable(true);
    }
    m_actGuess = new QAction(QIcon(QStringLiteral("UI:magic.png")), tr("Guess position of the unlinked pictures"), this);
    m_actRemove = new QAction(QIcon(QStringLiteral("UI:picture_remove.png")), tr("Remove picture"), this);
    m_actRemove->setEnabled(false);
    m_actRemove->setShortcut(QKeySequence(Qt::Key_Delete));
    // The shortcut works while the focus is in the view widget or one of its children, which is
    // why the action is added to that widget. KeyPressEvent handles Delete as well, and both ways
    // end in RemovePicture, which checks the count itself.
    m_actRemove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (QWidget *w = GetViewWidget())
        w->addAction(m_actRemove);

    // Has to come after the actions are made, because the panel's tool buttons are built from
    // them, and before ShowLocation, which writes to the panel's fields.
    buildPanel();

    connect(m_modeActions[0], &QAction::triggered, this, &WHMovePicture::OnPanoMoveTriggered);
    connect(m_modeActions[1], &QAction::triggered, this, &WHMovePicture::OnPanoRotateTriggered);
    connect(m_modeActions[2], &QAction::triggered, this, &WHMovePicture::OnPictMoveTriggered);
    connect(m_modeActions[3], &QAction::triggered, this, &WHMovePicture::OnPictRotateTriggered);
    connect(m_modeActions[4], &QAction::triggered, this, &WHMovePicture::OnPictFovTriggered);
    connect(m_actGuess, &QAction::triggered, this, &WHMovePicture::PictGuessPos);
    connect(m_actRemove, &QAction::triggered, this, &WHMovePicture::RemovePicture);
    if (m_selection)
        connect(m_selection, &SelectionManager::selectionUpdated, this, &WHMovePicture::verifyCurrentIndex);
    ShowLocation(); // nothing selected yet

    const QString tip = m_move ? tr("Move images mode") : tr("Images mode");
    m_enableAction->setToolTip(tip);
    m_enableAction->setStatusTip(tip);
    const QString help = buildWhatsThis(
        m_enableAction,
        m_move ? tr("Enable / disable move images mode.<br/>This mode is to be used to manually adjust the location and "
                    "orientation of individual images.<br/>When activated, you can either change location with the "
                    "mouse or directly by entering the values in Layer Editor. You can choose how the mouse will "
                    "interact with the preview : should it change the location of, rotation or zoom the selected "
                    "images. Multiple selection is available everywhere. ")
               : tr("Enable / disable layers mode.<br/>This powerful mode helps you to identify individual images "
                    "within a panorama. When activated, moving the mouse cursor moves over the panorama preview will "
                    "show the boundaries of each image. The location is shown, roughly, by the image number spot. Use "
                    "the <b>mouse wheel</b>, <b>Left mouse click</b> or <b>Alt key + Left mouse click</b> to switch "
                    "between images at the same location. You can also use the <b>Up arrow key</b> and <b>Down arrow "
                    "key</b> to switch between all the images one by one."),
        m_move ? QStringLiteral("UI:tool_motion.png") : QStringLiteral("UI:layer_on.png"), QString(), QString());
    // Triggering the first action runs OnPanoMoveTriggered, which sets m_state and hides the
    // picture groups. It therefore needs the connections and the panel made above. The Images
    // layer skips this and keeps its initial state.
    if (m_move) {
        m_help = help;
        m_teHelp->setHtml(m_help);
        m_modeActions[0]->trigger();
    }
}

WHMovePicture::~WHMovePicture() { ClearItems(); }

void WHMovePicture::buildPanel()
{
    // Deleting the old panel also deletes its child widgets, so a repeated call replaces the whole
    // set, and the member pointers to them are assigned anew below.
    delete m_toolWidget.data();
    QWidget *panel = new QWidget;
    panel->setObjectName(QStringLiteral("WHMovePicture"));
    m_toolWidget = panel;

    m_gbMove = new QGroupBox(tr("Move"), panel);
    m_gbMove->setObjectName(QStringLiteral("m_gbMove"));
    auto *moveGrid = new QGridLayout(m_gbMove);
    moveGrid->addWidget(new QLabel(tr("Pano"), m_gbMove), 0, 0);
    moveGrid->addWidget(new QLabel(tr("Picture"), m_gbMove), 1, 0);
    const char *names[5] = {"m_tbPanoPan", "m_tbPanoRotate", "m_tbPicturePan", "m_tbPictureRotate", "m_tbPictureZoom"};
    for (int i = 0; i < 5; ++i) {
        m_tbModes[i] = ToolPanelButton(m_gbMove, m_modeActions[i], names[i]);
        // Column 0 holds the row labels. The two panorama modes go to row 0, columns 1 and 2; the
        // three picture modes to row 1, columns 1 to 3, so i = 4 lands in column 4 - 1 = 3.
        moveGrid->addWidget(m_tbModes[i], i < 2 ? 0 : 1, i < 2 ? i + 1 : i - 1);
    }

    m_gbLocation = new QGroupBox(tr("Location"), panel);
    m_gbLocation->setObjectName(QStringLiteral("m_gbLocation"));
    auto *locGrid = new QGridLayout(m_gbLocation);
    m_sbYaw = angleBox(m_gbLocation, "m_sbYaw", -360, 360);
    m_sbPitch = angleBox(m_gbLocation, "m_sbPitch", -360, 360);
    m_sbRoll = angleBox(m_gbLocation, "m_sbRoll", -360, 360);
    m_sbFov = angleBox(m_gbLocation, "m_sbFov", 1, 180);
    const char *locLabels[4] = {"&Yaw", "&Pitch", "&Roll", "&Fov"};
    QDoubleSpinBox *locBoxes[4] = {m_sbYaw, m_sbPitch, m_sbRoll, m_sbFov};
    for (int r = 0; r < 4; ++r) {
        auto *label = new QLabel(tr(locLabels[r]), m_gbLocation);
        label->setBuddy(locBoxes[r]);
        locGrid->addWidget(label, r, 0);
        locGrid->addWidget(locBoxes[r], r, 1);
        // Lets eventFilter see the focus and the Return key of these fields. The transformation
        // fields below get no filter, so Return does not apply them.
        locBoxes[r]->installEventFilter(this);
    }
    m_pbApply = new QPushButton(tr("Apply"), m_gbLocation);
    m_pbApply->setObjectName(QStringLiteral("m_pbApply"));
    // Without a focus policy a click on the button leaves the keyboard focus where it was, in a
    // field or in the view.
    m_pbApply->setFocusPolicy(Qt::NoFocus);
    locGrid->addWidget(m_pbApply, 3, 3);
    locGrid->setColumnStretch(2, 4);

    m_gbTransformation = new QGroupBox(tr("Transformation"), panel);
    m_gbTransformation->setObjectName(QStringLiteral("m_gbTransformation"));
    auto *trGrid = new QGridLayout(m_gbTransformation);
    m_sbTrYaw = angleBox(m_gbTransformation, "m_sbTrYaw", -360, 360);
    m_sbTrPitch = angleBox(m_gbTransformation, "m_sbTrPitch", -360, 360);
    m_sbTrRoll = angleBox(m_gbTransformation, "m_sbTrRoll", -360, 360);
    const char *icons[3] = {"UI:yaw.png", "UI:pitch.png", "UI:roll.png"};
    QDoubleSpinBox *trBoxes[3] = {m_sbTrYaw, m_sbTrPitch, m_sbTrRoll};
    // Reuses the first three location labels, so the order yaw, pitch, roll must stay the same in
    // both lists.
    for (int r = 0; r < 3; ++r) {
        auto *icon = new QLabel(m_gbTransformation);
        icon->setPixmap(ZuiLoadPixmap(QLatin1String(icons[r]), 255, QSize(-1, -1)));
        auto *label = new QLabel(tr(locLabels[r]), m_gbTransformation);
        label->setBuddy(trBoxes[r]);
        trGrid->addWidget(icon, r, 0);
        trGrid->addWidget(label, r, 1);
        trGrid->addWidget(trBoxes[r], r, 2);
    }
    m_pbTransform = new QPushButton(tr("Transform"), m_gbTransformation);
    m_pbTransform->setObjectName(QStringLiteral("m_pbTransform"));
    m_pbReset = new QPushButton(tr("Reset"), m_gbTransformation);
    m_pbReset->setObjectName(QStringLiteral("m_pbReset"));
    for (QPushButton *b : {m_pbTransform, m_pbReset})
        b->setFocusPolicy(Qt::NoFocus);
    trGrid->addWidget(m_pbTransform, 2, 4);
    trGrid->addWidget(m_pbReset, 2, 5);
    trGrid->setColumnStretch(3, 4);

    m_gbWizard = new QGroupBox(tr("Wizard"), panel);
    m_gbWizard->setObjectName(QStringLiteral("m_gbWizard"));
    auto *wizGrid = new QGridLayout(m_gbWizard);
    wizGrid->addWidget(new QLabel(tr("Guess position"), m_gbWizard), 0, 0);
    m_tbGuess = ToolPanelButton(m_gbWizard, m_actGuess, "m_tbGuess");
    wizGrid->addWidget(m_tbGuess, 0, 1);

    m_teHelp = new QTextEdit(panel);
    m_teHelp->setObjectName(QStringLiteral("m_teHelp"));
    m_teHelp->setReadOnly(true);

    auto *column = new QVBoxLayout(panel);
    for (QWidget *w : std::initializer_list<QWidget *>{m_gbMove, m_gbLocation, m_gbTransformation, m_gbWizard})
        column->addWidget(w);
    column->addStretch();
    column->addWidget(m_teHelp);
    m_teHelp->hide();
    // A panel built while a mode is active starts with the right groups; later changes go through
    // setMode.
    const bool panoMode = m_state == PanoMove || m_state == PanoRotate;
    m_gbLocation->setVisible(!panoMode);
    m_gbTransformation->setVisible(!panoMode);

    if (m_view)
        m_view->installEventFilter(this);
    connect(m_pbApply, &QPushButton::pressed, this, &WHMovePicture::OnEnterTriggered);
    connect(m_pbTransform, &QPushButton::pressed, this, &WHMovePicture::OnTrEnterTriggered);
    connect(m_pbReset, &QPushButton::pressed, this, &WHMovePicture::OnTrCancelTriggered);
}

WPano5 *WHMovePicture::pano5() const { return qobject_cast<WPano5 *>(m_view); }

QPointF WHMovePicture::imagePoint(const QPoint &widget) const { return WidgetToImage(QPointF(widget)); }

// ---- Items and selection ----

void WHMovePicture::ClearItems()
{
    // The items belong to this layer and are deleted here, so the two pointers into the list are
    // reset first. m_numbers can stay: its texts depend only on the picture index, not on the
    // items.
    m_current = nullptr;
    m_highlighted = nullptr;
    qDeleteAll(m_items);
    m_items.clear();
    m_table.clear();
}

void WHMovePicture::AddItem(MovePictureItem *item)
{
    // The layer takes ownership of the item. A marker at exactly (0, 0) counts as unset and starts
    // at the item's position; painting later replaces it with the centre of the picture's layer.
    // m_table finds one item per picture index, and a second item with the same index would take
    // the place of the first there while both stay in m_items.
    if (item->marker.isNull())
        item->marker = QPointF(item->position);
    m_table.insert(item->picture, item);
    m_items.append(item);
    Repaint();
}

void WHMovePicture::SyncSelection(const QList<int> &pictures)
{
    // Brings the selection in line with a list from outside. When several pictures are listed, the
    // last one in m_items order ends up both current and highlighted.
    for (MovePictureItem *item : m_items) {
        if (!m_selection)
            break;
        if (!pictures.contains(item->picture)) {
            m_selection->select(item->picture, false, false);
        } else {
            m_selection->select(item->picture, true, false);
            m_current = item;
            ShowLocation();
            m_selection->setCurrentImage(item->picture);
            m_highlighted = item;
        }
    }
    // The highlighted picture is moved to the end of the list, the same place HighlightItem gives
    // it. If no listed picture matched, an earlier highlight stays and is still added.
    QList<int> drawn = pictures;
    if (m_highlighted) {
        drawn.removeAll(m_highlighted->picture);
        drawn.append(m_highlighted->picture);
    }
    if (WPano5 *v = pano5())
        v->SetSelectedPictures(drawn);
}

// Follows selection changes made elsewhere. Index -1, or a picture without an item, leaves no
// current picture and so empties the fields.
void WHMovePicture::verifyCurrentIndex()
{
    const int index = m_selection ? m_selection->currentImage() : -1;
    m_current = index == -1 ? nullptr : m_table.value(index, nullptr);
    ShowLocation();
}

void WHMovePicture::ShowLocation()
{
    // While this is set, OnEnterTriggered and OnTrEnterTriggered return at once, so filling the
    // fields cannot be taken for an edit.
    m_updating = true;
    // Without a current picture the fields are empty and Apply has nothing
    // to apply to.
    const bool shown = m_current && m_pano;
    double yaw = 0, pitch = 0, roll = 0, fov = 0;
    if (shown) {
        double focal, k1, k2, k3, ox, oy;
        m_pano->GetImageLocation(m_current->picture, yaw, pitch, roll, focal, fov, k1, k2, k3, ox, oy);
    }
    // The panorama answers in radians: a yaw of pi/2 shows as 90.
    const double toDeg = 180.0 / kPi;
    const std::pair<QDoubleSpinBox *, double> fields[4] = {
        {m_sbYaw, yaw * toDeg}, {m_sbPitch, pitch * toDeg}, {m_sbRoll, roll * toDeg}, {m_sbFov, fov * toDeg}};
    for (const auto &field : fields) {
        if (!shown) {
            field.first->clear();
            continue;
        }
        field.first->setValue(field.second);
    }
    m_pbApply->setEnabled(shown);
    m_updating = false;
}

// In radians; 0 when there is no panorama.
double WHMovePicture::currentFov(int picture) const
{
    double yaw, pitch, roll, focal, fov = 0, k1, k2, k3, ox, oy;
    if (m_pano)
        m_pano->GetImageLocation(picture, yaw, pitch, roll, focal, fov, k1, k2, k3, ox, oy);
    return fov;
}

QList<MovePictureItem *> WHMovePicture::SelectedItems() const
{
    QList<MovePictureItem *> out;
    if (!m_selection)
        return out;
    for (int index : m_selection->selectedImages())
        if (MovePictureItem *item = m_table.value(index, nullptr))
            out << item;
    return out;
}

// The current picture comes first, even if it is not selected, then the other selected ones in the
// selection's order. MousePressEvent records m_startFovs in this same order and ZoomCurrentBy
// pairs the two by index, so both must change together. Without a current picture the list is
// empty and the edits have nothing to act on.
QVector<int> WHMovePicture::ListedPictures() const
{
    QVector<int> out;
    if (!m_current)
        return out;
    out << m_current->picture;
    for (MovePictureItem *item : SelectedItems())
        if (item != m_current)
            out << item->picture;
    return out;
}

QList<MovePictureItem *> WHMovePicture::ItemsAtSpot(const QPointF &p) const
{
    // Dividing by the zoom keeps the hit box at 12 widget pixels to each side of the marker: at
    // zoom 0.5 that is 24 image pixels.
    const double half = 12.0 / GetZoom();
    QList<MovePictureItem *> out;
    for (MovePictureItem *item : m_items)
        if (std::fabs(p.x() - item->marker.x()) <= half && std::fabs(p.y() - item->marker.y()) <= half)
            out << item;
    return out;
}

QList<MovePictureItem *> WHMovePicture::ItemsUnderPoint(const QPointF &p) const
{
    QList<MovePictureItem *> out;
    if (!m_pano)
        return out;
    // Asks the panorama which pictures cover the point, unlike ItemsAtSpot, which only tests the
    // markers. An index without an item adds a null entry, so StepItemAt can return null;
    // HighlightItem accepts that and clears the highlight.
    for (int index : m_pano->GetPictureIndexesAtCoordinates(static_cast<int>(p.x()), static_cast<int>(p.y())))
        out << m_table.value(index, nullptr);
    return out;
}

MovePictureItem *WHMovePicture::StepItemAt(const QPointF &p, int direction) const
{
    const QList<MovePictureItem *> under = ItemsUnderPoint(p);
    if (under.isEmpty())
        return nullptr;
    // Direction 0 keeps the highlighted picture as long as it still lies under the pointer, so
    // plain movement does not undo a choice made with the wheel. If it is no longer there, the
    // first picture is taken whatever the direction.
    const int k = m_highlighted ? under.indexOf(m_highlighted) : -1;
    if (k < 0)
        return under.first();
    const int n = under.size();
    // Adding n keeps the remainder from going negative. With three pictures, k = 2 and +1 give 0,
    // and k = 0 and -1 give 2.
    return under.at((k + direction + n) % n);
}

// Changes only what is shown, never the selection itself. The other selected pictures are listed
// first and the highlighted one last; a null item sends an empty list, so the view marks nothing
// even if pictures are selected.
void WHMovePicture::HighlightItem(MovePictureItem *item)
{
    m_highlighted = item;
    QList<int> drawn;
    if (item) {
        for (MovePictureItem *other : m_items)
            if (other != item && m_selection && m_selection->isSelected(other->picture))
                drawn << other->picture;
        drawn << item->picture;
    }
    if (WPano5 *v = pano5())
        v->SetSelectedPictures(drawn);
    Repaint();
}

// Does not itself reset m_current, so the current picture can outlive the selection and still be
// listed for an edit.
void WHMovePicture::ClearSelection()
{
    if (m_selection)
        for (MovePictureItem *item : m_items)
            m_selection->select(item->picture, false, false);
    if (WPano5 *v = pano5())
        v->SetSelectedPictures({});
}

// Needs a non-null item. m_current is set first because ShowLocation reads it.
void WHMovePicture::makeCurrent(MovePictureItem *item)
{
    m_current = item;
    ShowLocation();
    if (m_selection)
        m_selection->setCurrentImage(item->picture);
}

// Decides what a press at an image point means for the selection and returns the item for the
// caller to highlight. Away from the spots it clears the selection, unless Ctrl is held, and
// returns the item highlighted so far, which may be null. Shift is passed to the selection as its
// third argument.
MovePictureItem *WHMovePicture::PickItem(const QPointF &p, Qt::KeyboardModifiers mods)
{
    const QList<MovePictureItem *> candidates = ItemsAtSpot(p);
    const bool ctrl = mods & Qt::ControlModifier;
    if (candidates.isEmpty()) {
        if (!ctrl)
            ClearSelection();
        return m_highlighted;
    }
    // Where spots overlap, the highlighted one wins, so the picture chosen with the wheel is the
    // one that gets pressed.
    MovePictureItem *result = candidates.contains(m_highlighted) ? m_highlighted : candidates.first();
    const bool linked = mods & Qt::ShiftModifier;
    if (!m_selection)
        return result;
    if (ctrl) {
        // Ctrl toggles one picture and leaves the others alone. Only a picture being added becomes
        // current.
        const bool now = !m_selection->isSelected(result->picture);
        m_selection->select(result->picture, now, linked);
        if (now)
            makeCurrent(result);
    } else {
        // Pressing a picture that is already selected keeps the whole selection, so that a
        // following drag can move the group. Pressing an unselected one replaces the selection.
        if (!m_selection->isSelected(result->picture))
            ClearSelection();
        m_selection->select(result->picture, true, linked);
        makeCurrent(result);
    }
    return result;
}

QList<MovePictureItem *> WHMovePicture::ItemsInRect(const QRectF &r) const
{
    // The rubber band is in widget pixels and gets a negative size when dragged left or up, hence
    // the conversion and normalizing. A picture counts as inside when its marker is, however much
    // of its area the band covers.
    const QRectF image = WidgetToImage(r).normalized();
    QList<MovePictureItem *> out;
    for (MovePictureItem *item : m_items)
        if (image.contains(item->marker))
            out << item;
    return out;
}

// ---- Edits ----

void WHMovePicture::MoveCurrentTo(QPointF p, bool lock)
{
    if (!m_current)
        return;
    // p is in image coordinates. The lock works from m_anchor, which the caller must have set when
    // Shift went down.
    if (lock)
        p = lockToAxis(m_anchor, p);
    m_current->marker = p;
    // The marker is moved at once, so that the next arrow step starts from the new place; painting
    // then takes it again from the layer's centre. The panorama is given all listed pictures, the
    // current one first.
    if (m_pano)
        m_pano->SetMouseTranslation(ListedPictures(), static_cast<float>(p.x()), static_cast<float>(p.y()));
    ShowLocation();
    Repaint();
}

void WHMovePicture::RotateCurrentBy(float angle)
{
    if (!m_current)
        return;
    // The angle is in radians and is a step on top of the present rotation, not an absolute value.
    if (m_pano)
        m_pano->SetMouseRotation(ListedPictures(), angle);
    ShowLocation();
    Repaint();
}

void WHMovePicture::RotateCurrentTowards(const QPointF &p)
{
    if (!m_current)
        return;
    // Sends only the turn since the last call and then makes the new direction the reference. If
    // the reference is 0.5 and the pointer is now at 0.3 around the marker, the step is +0.2;
    // pointer angles grow counter-clockwise, so a clockwise movement gives a positive step.
    // Without the update of m_referenceAngle each move would add the earlier turns again.
    const float now = directionAngle(p.x() - m_current->marker.x(), p.y() - m_current->marker.y());
    if (m_pano)
        m_pano->SetMouseRotation(ListedPictures(), m_referenceAngle - now);
    m_referenceAngle = now;
    ShowLocation();
    Repaint();
}

void WHMovePicture::ZoomCurrentBy(float factor)
{
    if (!m_current)
        return;
    // Only the pictures whose FOV was recorded at the last press change; the
    // others (none before a first press, or pictures selected since) keep
    // their FOV.
    const QVector<int> listed = ListedPictures();
    const int n = std::min(listed.size(), m_startFovs.size());
    QVector<double> fovs;
    // The factor applies to the recorded FOV, not to the present one, so repeated calls during a
    // drag do not pile up. A start of 60 degrees with factor -0.25 gives 45; 170 degrees with 0.1
    // would give 187 and is held at 180.
    for (int k = 0; k < n; ++k)
        fovs << std::max(kMinFov, std::min(kMaxFov, m_startFovs[k] * (1.0 + factor)));
    if (m_pano && n > 0)
        m_pano->SetMouseZoom(listed.mid(0, n), fovs);
    ShowLocation();
    Repaint();
}

void WHMovePicture::CancelDrag()
{
    // Each drag state lies two above its mode, so subtracting 2 returns to the mode the drag began
    // in.
    switch (m_state) {
    case PictMoveDrag:
    case PictRotateDrag:
    case PictFovDrag:
    case PanoMoveDrag:
    case PanoRotateDrag: m_state -= 2; break;
    default: break;
    }
    // All items go back to the location stored in their initial fields, not just the dragged ones,
    // and this happens whether or not a drag was under way. Escape and switching the layer off
    // both come here.
    if (m_pano)
        for (MovePictureItem *item : m_items)
            m_pano->SetImageLocation(item->picture, item->initialYaw, item->initialPitch, item->initialRoll,
                                     item->initialFov);
    ShowLocation();
    Repaint();
}

void WHMovePicture::hoverCursor(const QPointF &p)
{
    SetCursor(ItemsAtSpot(p).isEmpty() ? Qt::ArrowCursor : Qt::OpenHandCursor);
}

// ---- Events ----

bool WHMovePicture::ProcessEvent(QObject *watched, QEvent *e)
{
    // The result of the base class is dropped: the caller is told false in either case, so the
    // event counts as not consumed here.
    if (IsEnabled())
        EditorToolLayer::ProcessEvent(watched, e);
    return false;
}

// Entering a location field highlights the current picture, so the user sees which one the values
// belong to. Return applies them only while a picture mode is at rest, not during a press or drag.
// The base call returns false, so the field still gets its event.
bool WHMovePicture::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_sbYaw || watched == m_sbPitch || watched == m_sbRoll || watched == m_sbFov) {
        if (e->type() == QEvent::FocusIn) {
            HighlightItem(m_current);
        } else if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (isReturn(k->key()) && (m_state == PictMove || m_state == PictRotate || m_state == PictFov))
                OnEnterTriggered();
            k->accept();
        }
    }
    return QObject::eventFilter(watched, e);
}

void WHMovePicture::MousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (m_state != Images)
        emit clearQuickPreview();
    // Kept in widget pixels, as the drag threshold, the zoom distance and the rubber band are
    // measured on the screen. Code that needs the place in the image converts it with imagePoint.
    m_pressPos = m_lastPos = e->pos();
    const QPointF p = imagePoint(e->pos());
    switch (m_state) {
    case Images:
        m_rubberStart = QPointF(e->pos());
        HighlightItem(PickItem(p, e->modifiers()));
        break;
    case PictMove:
    case PictRotate:
    case PictFov: {
        // Lowers the selection's opacity during the press and drag; MouseReleaseEvent sets it back
        // to 1.
        if (WPano5 *v = pano5())
            v->SetSelectionOpacity(0.7f);
        MovePictureItem *picked = PickItem(p, e->modifiers());
        HighlightItem(picked);
        // Only a press that leaves the picked picture selected can start a drag. Otherwise, as
        // after a Ctrl press that deselects it or a plain press on an empty spot, a rubber band
        // starts instead.
        if (picked && m_selection && m_selection->isSelected(picked->picture)) {
            SetCursor(Qt::ClosedHandCursor);
            if (m_state == PictMove && (e->modifiers() & Qt::ShiftModifier))
                m_anchor = picked->marker;
            if (m_state == PictFov) {
                // The current picture first, then the other selected ones, as in ListedPictures.
                // ZoomCurrentBy scales these values, so they are recorded once per press, before
                // anything changes.
                m_startFovs.clear();
                if (m_current)
                    m_startFovs << currentFov(m_current->picture);
                for (MovePictureItem *item : SelectedItems())
                    if (item != m_current)
                        m_startFovs << currentFov(item->picture);
            }
            // Moves from the mode to its pressed state. This and the steps of 1 and 2 elsewhere
            // rely on mode, pressed and drag being consecutive values of the state, in that order.
            ++m_state;
        } else {
            m_rubberStart = QPointF(e->pos());
        }
        break;
    }
    case PanoMove:
    case PanoRotate:
        // m_lastPoint is the image point of the latest mouse move, and it becomes the origin for
        // the axis lock.
        if (m_state == PanoMove && (e->modifiers() & Qt::ShiftModifier))
            m_anchor = m_lastPoint;
        ++m_state;
        SetCursor(Qt::ClosedHandCursor);
        if (WPano5 *v = pano5())
            v->disablePreviewBoxesDrawing();
        break;
    default: break;
    }
}

void WHMovePicture::MouseMoveEvent(QMouseEvent *e)
{
    const QPointF p = imagePoint(e->pos());
    m_lastPoint = p;
    m_lastPos = e->pos();
    // The sum of both distances must exceed Qt's drag distance, so a slightly shaky click stays a
    // click. With a distance of 10, a travel of (6, 5) adds up to 11 and starts a drag.
    const bool beyond = std::abs(e->pos().x() - m_pressPos.x()) + std::abs(e->pos().y() - m_pressPos.y()) >
                        QApplication::startDragDistance();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    switch (m_state) {
    case Images: HighlightItem(StepItemAt(p, 0)); break;
    case PictMove:
    case PictRotate:
    case PictFov:
        // Picking up another picture by hovering is left out while a button is held, since a
        // rubber band may be under way.
        if (e->buttons() == Qt::NoButton) {
            hoverCursor(p);
            HighlightItem(StepItemAt(p, 0));
        }
        break;
    case PictMovePressed:
    case PictFovPressed:
        if (beyond)
            ++m_state;
        break;
    case PictRotatePressed:
        if (beyond) {
            m_state = PictRotateDrag;
            m_referenceAngle =
                directionAngle(e->pos().x() - m_pressPos.x(), e->pos().y() - m_pressPos.y());
        }
        break;
    case PictMoveDrag: MoveCurrentTo(p, shift); break;
    case PictRotateDrag: RotateCurrentTowards(p); break;
    case PictFovDrag: {
        const int dx = e->pos().x() - m_pressPos.x();
        // Larger distances are ignored, so the factor stays between -1 and 1 and 1 + factor stays
        // positive. 100 pixels to the right give 0.25, or 0.05 with Shift for finer control.
        if (std::abs(dx) > 399)
            break;
        float factor = static_cast<float>(dx) / 400.0f;
        if (shift)
            factor /= 5.0f;
        ZoomCurrentBy(factor);
        break;
    }
    case PanoMove:
    case PanoRotate: SetCursor(Qt::OpenHandCursor); break;
    case PanoMovePressed:
        if (beyond) {
            m_state = PanoMoveDrag;
            // Starts from the press point, so the first step also covers the distance spent on
            // passing the threshold.
            m_previousPanoPoint = imagePoint(m_pressPos);
        }
        break;
    case PanoRotatePressed:
        if (beyond) {
            m_state = PanoRotateDrag;
            m_referenceAngle =
                directionAngle(e->pos().x() - m_pressPos.x(), e->pos().y() - m_pressPos.y());
        }
        break;
    case PanoMoveDrag: {
        // Each call moves the panorama from the previous point to the new one. The locked point,
        // not the pointer, is stored as the previous one, so the next step starts where the
        // panorama really is.
        const QPointF q = shift ? lockToAxis(m_anchor, p) : p;
        if (m_pano)
            m_pano->RTPPanoMove(static_cast<float>(m_previousPanoPoint.x()), static_cast<float>(m_previousPanoPoint.y()),
                                static_cast<float>(q.x()), static_cast<float>(q.y()));
        m_previousPanoPoint = q;
        break;
    }
    case PanoRotateDrag: {
        // The panorama turns around the point where the button went down. As in
        // RotateCurrentTowards, only the turn since the last move is sent.
        const QPointF c = imagePoint(m_pressPos);
        const float now = directionAngle(p.x() - c.x(), p.y() - c.y());
        if (m_pano)
            m_pano->RTPPanoRotate(static_cast<float>(c.x()), static_cast<float>(c.y()), m_referenceAngle - now);
        m_referenceAngle = now;
        break;
    }
    default: break;
    }
    // A start of (-1, -1) means that no rubber band is active; the tolerance avoids an exact
    // comparison of floating point values.
    if (std::fabs(m_rubberStart.x() + 1) > 1e-12 || std::fabs(m_rubberStart.y() + 1) > 1e-12)
        m_rubberRect = QRectF(m_rubberStart.x(), m_rubberStart.y(), e->pos().x() - m_rubberStart.x(),
                              e->pos().y() - m_rubberStart.y());
    Repaint();
}

void WHMovePicture::MouseReleaseEvent(QMouseEvent *e)
{
    if (WPano5 *v = pano5())
        v->SetSelectionOpacity(1.0f);
    const QPointF p = imagePoint(e->pos());
    switch (m_state) {
    // The button came up before the drag threshold was passed, so nothing was moved and there is
    // nothing to validate.
    case PictMovePressed:
    case PictRotatePressed:
    case PictFovPressed:
        hoverCursor(p);
        --m_state;
        break;
    case PictMoveDrag:
    case PictRotateDrag:
    case PictFovDrag:
        hoverCursor(p);
        if (m_state == PictRotateDrag)
            m_referenceAngle = 0.0f;
        // Called once for a finished drag, not for each of its moves. The state goes back by 2
        // only afterwards, because the checks above still need to know which drag it was.
        if (m_pano)
            m_pano->SetImageLocationValidate();
        m_state -= 2;
        break;
    case PanoMoveDrag:
    case PanoRotateDrag:
        if (m_pano)
            m_pano->SetImageLocationValidate();
        if (WPano5 *v = pano5())
            v->disablePreviewBoxesDrawing();
        m_state -= 2;
        break;
    case PanoMovePressed:
    case PanoRotatePressed: --m_state; break;
    default: break;
    }
    // The rectangle gets a size only when the pointer moves with a band active, so a plain click
    // leaves the selection as MousePressEvent set it. Without Ctrl the band replaces the
    // selection, with Ctrl it toggles each picture inside. The last picture added becomes current.
    if (m_rubberRect.width() != 0 || m_rubberRect.height() != 0) {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        const bool linked = e->modifiers() & Qt::ShiftModifier;
        if (!ctrl)
            ClearSelection();
        if (m_selection)
            for (MovePictureItem *item : ItemsInRect(m_rubberRect)) {
                if (ctrl) {
                    const bool now = !m_selection->isSelected(item->picture);
                    m_selection->select(item->picture, now, linked);
                    if (now)
                        makeCurrent(item);
                } else {
                    m_selection->select(item->picture, true, linked);
                    makeCurrent(item);
                }
            }
    }
    // Both are reset, otherwise the next mouse move would go on stretching the old band.
    m_rubberRect = QRectF();
    m_rubberStart = QPointF(-1, -1);
    Repaint();
}

void WHMovePicture::KeyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    if (m_move) {
        // Pressing Shift in the middle of a drag takes effect at once, without waiting for a mouse
        // move: the anchor becomes the press point and the last pointer position is applied again
        // with the lock.
        if (key == Qt::Key_Shift) {
            m_anchor = imagePoint(m_pressPos);
            if (m_state == PanoMoveDrag && m_pano) {
                const QPointF q = lockToAxis(m_anchor, m_lastPoint);
                m_pano->RTPPanoMove(static_cast<float>(m_previousPanoPoint.x()),
                                    static_cast<float>(m_previousPanoPoint.y()), static_cast<float>(q.x()),
                                    static_cast<float>(q.y()));
                m_previousPanoPoint = q;
                Repaint();
            } else if (m_state == PictMoveDrag) {
                MoveCurrentTo(m_lastPoint, true);
            }
        }
        if (key == Qt::Key_Escape)
            CancelDrag();
        if (m_current && m_state == PictMove) {
            if (isReturn(key) && m_pano)
                m_pano->SetImageLocationValidate();
            if (isArrow(key)) {
                // Steps are in widget pixels and are divided by the zoom, so the spot moves
                // equally far on the screen at each zoom: 1 pixel at zoom 0.5 is 2 image pixels.
                // Shift makes the step larger here, but smaller when rotating or zooming. The
                // steps are validated when Return is pressed.
                const double step = shift ? 5.0 : 1.0;
                const QPointF d(key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0.0,
                                key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0.0);
                HighlightItem(m_current);
                MoveCurrentTo(m_current->marker + d / GetZoom(), false);
            }
        } else if (m_current && m_state == PictRotate) {
            if (isReturn(key)) {
                m_referenceAngle = 0.0f;
                if (m_pano)
                    m_pano->SetImageLocationValidate();
            }
            if (isArrow(key)) {
                // Half a degree per key press, a tenth with Shift, turned into radians for
                // RotateCurrentBy.
                const float degrees = shift ? 0.1f : 0.5f;
                const float sign = (key == Qt::Key_Left || key == Qt::Key_Up) ? -1.0f : 1.0f;
                HighlightItem(m_current);
                RotateCurrentBy(static_cast<float>(sign * degrees * kPi / 180.0));
            }
        } else if (m_current && m_state == PictFov) {
            // The steps are shares of the recorded FOV, 1 percent or 0.2 percent with Shift. They
            // are summed because ZoomCurrentBy starts from the recorded values each time: after
            // three presses of Left from 0 the factor is 0.03, and 60 degrees become 61.8.
            const float step = shift ? 0.002f : 0.01f;
            if (key == Qt::Key_Left || key == Qt::Key_Up)
                m_fovKeySum += step;
            if (key == Qt::Key_Right || key == Qt::Key_Down)
                m_fovKeySum -= step;
            if (isReturn(key) && m_pano)
                m_pano->SetImageLocationValidate();
            if (m_fovKeySum != 0.0f) {
                HighlightItem(m_current);
                ZoomCurrentBy(m_fovKeySum);
            }
        }
    } else if (m_highlighted && isArrow(key) && !m_items.isEmpty()) {
        const int n = m_items.size();
        const int k = m_items.indexOf(m_highlighted);
        // The Images layer walks through all pictures in list order, wherever the pointer is, and
        // wraps at both ends: with 5 items, index 4 and +1 give 0. The new picture becomes the
        // only selected one, the current one and the highlighted one.
        const int step = (key == Qt::Key_Left || key == Qt::Key_Down) ? -1 : 1;
        MovePictureItem *item = m_items.at((k + step + n) % n);
        ClearSelection();
        if (m_selection)
            m_selection->select(item->picture, true, false);
        makeCurrent(item);
        HighlightItem(item);
        e->accept();
    }
    if (key == Qt::Key_Delete) {
        RemovePicture();
        e->accept();
    }
}

void WHMovePicture::KeyReleaseEvent(QKeyEvent *e)
{
    if (!m_move || e->key() != Qt::Key_Shift)
        return;
    // Letting go of Shift during a drag drops the axis lock at once. The panorama or picture goes
    // from its locked place to the last pointer position, catching up on the direction held back
    // so far.
    m_anchor = imagePoint(m_pressPos);
    if (m_state == PanoMoveDrag && m_pano) {
        m_pano->RTPPanoMove(static_cast<float>(m_previousPanoPoint.x()), static_cast<float>(m_previousPanoPoint.y()),
                            static_cast<float>(m_lastPoint.x()), static_cast<float>(m_lastPoint.y()));
        m_previousPanoPoint = m_lastPoint;
        Repaint();
    } else if (m_state == PictMoveDrag) {
        MoveCurrentTo(m_lastPoint, false);
    }
}

void WHMovePicture::WheelEvent(QWheelEvent *e)
{
    // Stepping through stacked pictures is allowed only while no press or drag is going on,
    // because it would change the highlight under a running edit. With a modifier held the wheel
    // is left alone.
    if (m_state != Images && m_state != PictMove && m_state != PictRotate && m_state != PictFov)
        return;
    if (e->modifiers() != Qt::NoModifier)
        return;
    const QPointF p = WidgetToImage(QPointF(e->position().toPoint()));
    HighlightItem(StepItemAt(p, e->angleDelta().y() >= 0 ? 1 : -1));
    e->ignore();
}

void WHMovePicture::ContextMenuEvent(QContextMenuEvent *e)
{
    // With Ctrl held, PickItem would toggle the picture under the pointer, so it is skipped and
    // the menu opens on the selection as it stands.
    if (!(e->modifiers() & Qt::ControlModifier))
        HighlightItem(PickItem(imagePoint(e->pos()), e->modifiers()));
    const int n = SelectedItems().size();
    const int total = m_selection ? m_selection->pictureCount() : 0;
    // The same limit as in RemovePicture: of 5 pictures at most 3 can go.
    m_actRemove->setEnabled(n > 0 && n < total - 1);
    // The clear does not delete m_actRemove, since the layer and not the menu is its parent. It
    // can be added again each time.
    m_menu->clear();
    m_menu->addAction(m_actRemove);
    m_menu->popup(e->globalPos());
}

void WHMovePicture::LeaveEvent(QEvent *)
{
    // The pointer also leaves the view when the menu opens over it; the highlight has to stay
    // while the menu is in use. Otherwise only the marking goes, and the selection is kept.
    if (m_menuOpen)
        return;
    m_highlighted = nullptr;
    if (WPano5 *v = pano5())
        v->SetSelectedPictures({});
    Repaint();
}

// ---- Slots ----

void WHMovePicture::setMode(int action, int state)
{
    // Sets all five actions, so exactly one is checked even when the user clicks the active one,
    // which Qt has just unchecked. PostPaintEvent reads these checks to decide whether to draw the
    // spots.
    for (int i = 0; i < 5; ++i)
        m_modeActions[i]->setChecked(i == action);
    m_state = state;
    const bool pictureMode = state == PictMove || state == PictRotate || state == PictFov;
    m_gbLocation->setVisible(pictureMode);
    m_gbTransformation->setVisible(pictureMode);
    Repaint();
}

void WHMovePicture::OnPanoMoveTriggered(bool)
{
    // The panorama modes act on the whole panorama, so no picture stays selected in them. The
    // picture modes keep the selection, which lets the user go from moving to rotating the same
    // pictures.
    ClearSelection();
    setMode(0, PanoMove);
}

void WHMovePicture::OnPanoRotateTriggered(bool)
{
    ClearSelection();
    setMode(1, PanoRotate);
}

void WHMovePicture::OnPictMoveTriggered(bool) { setMode(2, PictMove); }
void WHMovePicture::OnPictRotateTriggered(bool) { setMode(3, PictRotate); }
void WHMovePicture::OnPictFovTriggered(bool) { setMode(4, PictFov); }

void WHMovePicture::OnEnableTriggered(bool b)
{
    if (!b)
        CancelDrag();
    Repaint();
}

void WHMovePicture::RemovePicture()
{
    // Only hands the indexes to the panorama; m_items and the selection are not changed here. With
    // 4 pictures two can be removed, and a request for three is dropped as a whole.
    QList<int> indexes;
    for (MovePictureItem *item : SelectedItems())
        indexes << item->picture;
    const int total = m_selection ? m_selection->pictureCount() : 0;
    // At least two pictures stay in the panorama.
    if (indexes.isEmpty() || indexes.size() > total - 2 || !m_pano)
        return;
    m_pano->LinkRemovePictures(indexes);
}

void WHMovePicture::PictGuessPos()
{
    if (m_pano)
        m_pano->GuessUnlinkedPictureCamera();
}

void WHMovePicture::OnContextMenuAboutToShowTriggered() { m_menuOpen = true; }

void WHMovePicture::OnContextMenuAboutToHideTriggered()
{
    m_menuOpen = false;
    // ContextMenuEvent may have disabled the action, which would also switch off its Delete
    // shortcut. It is enabled again here, and RemovePicture still refuses a selection that is
    // empty or too large.
    m_actRemove->setEnabled(true);
}

void WHMovePicture::OnEnterTriggered()
{
    if (m_updating || !m_current)
        return;
    const double toRad = kPi / 180.0;
    // The values are stored in the item in radians and then given to each listed picture alike, so
    // with several selected they all receive the same yaw, pitch, roll and FOV. One validation
    // follows after the last of them.
    m_current->yaw = static_cast<float>(m_sbYaw->value() * toRad);
    m_current->pitch = static_cast<float>(m_sbPitch->value() * toRad);
    m_current->roll = static_cast<float>(m_sbRoll->value() * toRad);
    m_current->fov = static_cast<float>(m_sbFov->value() * toRad);
    if (!m_pano)
        return;
    for (int index : ListedPictures())
        m_pano->SetImageLocation(index, m_current->yaw, m_current->pitch, m_current->roll, m_current->fov);
    m_pano->SetImageLocationValidate();
    Repaint();
}

void WHMovePicture::OnTrEnterTriggered()
{
    if (m_updating || !m_current || !m_pano)
        return;
    // The angles are passed as typed, in the units of the fields, without the conversion to
    // radians made in OnEnterTriggered. They are a turn applied to the listed pictures and stay in
    // the fields afterwards, so a second press turns again.
    m_pano->CamerasRotate(static_cast<float>(m_sbTrYaw->value()), static_cast<float>(m_sbTrPitch->value()),
                          static_cast<float>(m_sbTrRoll->value()), ListedPictures());
    m_pano->SetImageLocationValidate();
    Repaint();
}

void WHMovePicture::OnTrCancelTriggered()
{
    // Only empties the fields to 0; a transformation already applied is not taken back.
    for (QDoubleSpinBox *b : {m_sbTrYaw, m_sbTrPitch, m_sbTrRoll})
        b->setValue(0);
}

// ---- Drawing ----

void WHMovePicture::PostPaintEvent(WLPaintEvent *e)
{
    QPainter *painter = e->GetPainter();
    QWidget *w = GetViewWidget();
    if (!painter || !w)
        return;
    painter->save();
    QFont font(QStringLiteral("Arial"), 8);
    font.setBold(true);
    painter->setFont(font);
    const bool pictureMode = m_modeActions[2]->isChecked() || m_modeActions[3]->isChecked() ||
                             m_modeActions[4]->isChecked();
    // The Move layer shows no spots in its panorama modes, while the Images layer goes on to draw
    // them. The early return needs its own restore to match the save above.
    if (!pictureMode && m_move) {
        painter->restore();
        return;
    }
    // The visible area is widened by 64 widget pixels on each side, so a spot whose centre lies
    // just outside is still drawn in part.
    const QRectF visible =
        QRectF(WidgetToImage(QPointF(-64, -64)), WidgetToImage(QPointF(w->width() + 64, w->height() + 64)))
            .normalized();
    if (m_rubberRect.width() != 0 || m_rubberRect.height() != 0) {
        painter->setPen(QColor(64, 64, 64));
        painter->drawRect(m_rubberRect.translated(1, 1));
        painter->setPen(QColor(30, 144, 255));
        painter->drawRect(m_rubberRect);
        painter->setPen(Qt::black);
    }
    QList<MovePictureItem *> selectedGroup, otherGroup;
    if (m_pano) {
        QVector<LayerDef> *layers = nullptr;
        // The layers are read only while the lock is held, so its scope ends before the drawing.
        // Each marker is refreshed before the visibility test, which makes the spots follow the
        // pictures after an edit; a picture without a layer keeps its old marker.
        PanoLocker lock(m_pano, nullptr, &layers);
        for (MovePictureItem *item : m_items) {
            if (layers && item->picture >= 0 && item->picture < layers->size())
                item->marker = QPointF((*layers)[item->picture].centreX, (*layers)[item->picture].centreY);
            // The highlighted and the current picture are left out here because they are drawn
            // later, on top of the others.
            if (!visible.contains(item->marker) || item == m_highlighted || item == m_current)
                continue;
            (m_selection && m_selection->isSelected(item->picture) ? selectedGroup : otherGroup) << item;
        }
    } else {
        for (MovePictureItem *item : m_items)
            if (visible.contains(item->marker) && item != m_highlighted && item != m_current)
                (m_selection && m_selection->isSelected(item->picture) ? selectedGroup : otherGroup) << item;
    }
    if (m_current)
        selectedGroup.prepend(m_current);

    auto draw = [&](MovePictureItem *item, const QPixmap &pixmap) {
        const QPointF at = ImageToWidget(item->marker);
        const int x = static_cast<int>(at.x()), y = static_cast<int>(at.y());
        // Puts pixel 15 of the pixmap, its middle, on the marker.
        painter->drawPixmap(x - 15, y - 15, pixmap);
        // The number centred in the marker's 32 x 32 box; its layout is kept
        // from one paint to the next.
        auto text = m_numbers.find(item->picture);
        if (text == m_numbers.end()) {
            // Pictures are counted from 0 inside and from 1 on the screen. The text is prepared
            // with the font the painter uses; a different font would force a new layout at each
            // paint.
            text = m_numbers.insert(item->picture, QStaticText(QStringLiteral("%1").arg(item->picture + 1)));
            text->prepare(QTransform(), font);
        }
        const QSizeF size = text->size();
        // A text of 12 x 14 pixels starts at x - 15 + 10 = x - 5 and y - 15 + 9 = y - 6.
        painter->drawStaticText(QPointF(x - 15 + (32 - size.width()) / 2, y - 15 + (32 - size.height()) / 2), *text);
        return QPoint(x, y);
    };
    // The order decides what lies on top: unselected spots, then selected ones, then the current
    // one with its dotted ring, and last the highlighted one. While a picture is highlighted, the
    // unselected spots are faded so that it stands out.
    for (MovePictureItem *item : otherGroup)
        draw(item, m_highlighted ? m_spotFaded : m_spot);
    for (MovePictureItem *item : selectedGroup)
        draw(item, m_spotSelected);
    if (m_current) {
        const QPoint c = draw(m_current, m_spotSelected);
        painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter->drawEllipse(QRect(QPoint(c.x() - 7, c.y() - 7), QPoint(c.x() + 8, c.y() + 8)));
        painter->setPen(Qt::black);
    }
    if (m_highlighted && m_highlighted != m_current)
        draw(m_highlighted,
             m_selection && m_selection->isSelected(m_highlighted->picture) ? m_spotSelected : m_spot);
    painter->restore();
}
