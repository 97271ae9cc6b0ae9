/*
 * Shows two pictures of a panorama side by side and edits the control points that link them.
 * ShowPair picks the pair and keeps it as indexes and as paths, because indexes shift when the
 * picture list changes. Edits made in a layer arrive here as signals and go to the Pano as a
 * changed link record or a request; the layers are filled again from the Pano's record when it
 * reports updated points. SetPano has to come first, since ShowPair and the edits do nothing
 * without a pano. While a preview render runs, tools and views are locked.
 */
#include "Vistamer2/editor/UICtrlPointEditor.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/tools/EItem.h"
#include "Vistamer2/tools/WLCtrlPoint.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/CMatch2D.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"

#include <QAction>
#include <QActionGroup>
#include <QBoxLayout>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QToolBar>
#include <QWhatsThis>

#include <algorithm>

namespace {
// Leads the saved state; a change to the fields or their order in SaveState needs a new value
// here, or RestoreState would misread older bytes.
constexpr qint32 StateVersion = 0x56312E32; // "V1.2"
// Marked for translation here and passed through tr() at each use, as both the constructor and
// OnVerHor set this text.
const char *LayoutHelp = QT_TRANSLATE_NOOP("UICtrlPointEditor", "Switch between vertical and horizontal window layout.");
} // namespace

// Builds in dependency order: actions, then views, then the layers on the views, then the
// connections between them. The parent matters beyond ownership, because it can supply the
// optimisation signals and its key presses are watched.
UICtrlPointEditor::UICtrlPointEditor(QWidget *parent) : QFrame(parent)
{
    auto action = [this](const QString &text, const char *icon, bool checkable) {
        auto *a = new QAction(QIcon(QLatin1String(icon)), text, this);
        a->setCheckable(checkable);
        return a;
    };
    m_modeGroup = new QActionGroup(this);
    // Exclusive, so one of the two ways of adding points is in force at a time. OnCtrlPointMode
    // listens to the group's triggered signal, which the setChecked below does not emit.
    m_modeGroup->setExclusive(true);
    m_actLayout = action(tr("Window layout"), "UI:ctrl_pt_layout_h.png", false);
    m_actLayout->setObjectName(QStringLiteral("actLayout"));
    m_actDisableViews = action(tr("Disable views"), "UI:ctrl_pt_display_on.png", true);
    m_actDisableViews->setObjectName(QStringLiteral("actDisableViews"));
    m_actAreaAdd = action(tr("Add auto control points"), "UI:ctrl_pt_add_area.png", true);
    m_actAreaAdd->setObjectName(QStringLiteral("actAreaAdd"));
    m_actManualAdd = action(tr("Add manual control points"), "UI:ctrl_pt_add.png", true);
    m_actManualAdd->setObjectName(QStringLiteral("actManualAdd"));
    m_modeGroup->addAction(m_actAreaAdd);
    m_modeGroup->addAction(m_actManualAdd);
    m_actAreaAdd->setChecked(true);
    m_actDelete = action(tr("Delete selected control points"), "UI:ctrl_pt_remove.png", false);
    m_actDelete->setObjectName(QStringLiteral("actDelete"));
    m_actOptimize = action(tr("Optimize the panorama"), "UI:links_optimize.png", false);
    m_actOptimize->setObjectName(QStringLiteral("actOptimize"));
    m_actOptimize->setShortcut(QKeySequence(tr("F5")));
    m_actQuickOptimize = action(tr("Quick optimization"), "UI:links_optimize_quick.png", false);
    m_actQuickOptimize->setObjectName(QStringLiteral("actQuickOptimize"));
    m_actQuickOptimize->setShortcut(QKeySequence(tr("Ctrl+F5")));
    m_actGeom = action(tr("Add control points using geometric analysis"), "UI:ctrl_pt_add_geo.png", false);
    m_actGeom->setObjectName(QStringLiteral("actGeom"));
    m_actGeomCancel = action(tr("Cancel geometric analysis"), "UI:ctrl_pt_add_geo_cancel.png", false);
    m_actGeomCancel->setObjectName(QStringLiteral("actGeomCancel"));
    // Takes the place of the geometry button while an analysis renders; the preview start and done
    // handlers swap the two.
    m_actGeomCancel->setVisible(false);
    m_actWhatsThis = QWhatsThis::createAction(this);
    m_actWhatsThis->setIcon(QIcon(QStringLiteral("UI:whats_this.png")));
    m_actSync = action(tr("Synchronize views"), "UI:ctrl_pt_link_view.png", true);
    m_actSync->setObjectName(QStringLiteral("actSync"));

    m_toolBar = new QToolBar(this);
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_toolBar->addActions({m_actDisableViews, m_actLayout, m_actSync});
    m_toolBar->addSeparator();
    m_toolBar->addActions({m_actOptimize, m_actQuickOptimize});
    m_toolBar->addSeparator();
    m_toolBar->addActions({m_actAreaAdd, m_actManualAdd, m_actDelete});
    m_toolBar->addSeparator();
    m_toolBar->addActions({m_actGeom, m_actGeomCancel});
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actWhatsThis);
    m_toolbarLabel = new QLabel(m_toolBar);
    m_toolBar->addWidget(m_toolbarLabel);

    m_viewsFrame = new QFrame(this);
    m_pairFrame = new QFrame(m_viewsFrame);
    // Takes the member pointers by reference and fills them, so both sides are built alike from
    // one piece of code.
    auto side = [this](QFrame *&frame, QLabel *&caption, WImage5 *&view) {
        frame = new QFrame(m_pairFrame);
        caption = new QLabel(frame);
        // The caption's text must not influence its width: fitCaptions cuts the text to the width,
        // and a long path would otherwise push the view wider.
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        view = new WImage5(frame);
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        view->HideTools(2 | 8 | 16);
        auto *box = new QVBoxLayout(frame);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        box->addWidget(caption);
        box->addWidget(view);
    };
    side(m_frameA, m_captionA, m_viewA);
    side(m_frameB, m_captionB, m_viewB);
    m_captionA->setObjectName(QStringLiteral("captionA"));
    m_captionB->setObjectName(QStringLiteral("captionB"));
    // Each caption is refitted from eventFilter when its size, font or visibility changes.
    m_captionA->installEventFilter(this);
    m_captionB->installEventFilter(this);
    m_layerA = new WLCtrlPoint(m_viewA);
    m_layerB = new WLCtrlPoint(m_viewB);
    m_layerA->SetEnabled(true);
    m_layerB->SetEnabled(true);
    // Partners are set once both layers exist, since each needs a pointer to the other.
    m_layerA->SetPartner(m_layerB);
    m_layerB->SetPartner(m_layerA);

    auto *panel = new QVBoxLayout(this);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    panel->addWidget(m_toolBar);
    panel->addWidget(m_viewsFrame);
    (new QVBoxLayout(m_viewsFrame))->addWidget(m_pairFrame);
    auto *pair = new QHBoxLayout(m_pairFrame);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->addWidget(m_frameA);
    pair->addWidget(m_frameB);

    connect(m_actLayout, &QAction::triggered, this, &UICtrlPointEditor::OnVerHor);
    connect(m_actDisableViews, &QAction::toggled, this, &UICtrlPointEditor::OnDisableViews);
    connect(m_actSync, &QAction::toggled, m_viewA, &WImage5::SetSyncView);
    connect(m_actSync, &QAction::toggled, m_viewB, &WImage5::SetSyncView);
    connect(m_modeGroup, &QActionGroup::triggered, this, &UICtrlPointEditor::OnCtrlPointMode);
    connect(m_actDelete, &QAction::triggered, this, &UICtrlPointEditor::OnCtrlPointDelete);
    // The parent is looked at through its meta-object, so this class needs no knowledge of the
    // parent's type. With no parent, or one that lacks SigFullOptim(), the two optimise buttons
    // stay unconnected here.
    if (parent && parent->metaObject()->indexOfSignal("SigFullOptim()") >= 0) {
        connect(m_actOptimize, SIGNAL(triggered()), parent, SIGNAL(SigFullOptim()));
        connect(m_actQuickOptimize, SIGNAL(triggered()), parent, SIGNAL(SigQuickOptim()));
    }
    connect(m_actGeom, &QAction::triggered, this, &UICtrlPointEditor::OnGeom);
    connect(m_actGeomCancel, &QAction::triggered, this, &UICtrlPointEditor::OnGeomCancel);
    // Selection needs a slot per side, because the copy goes from the changed layer to the other
    // one. The remaining layer signals share one slot for both sides.
    for (WLCtrlPoint *layer : {m_layerA, m_layerB}) {
        connect(layer, &WLCtrlPoint::SelectionChanged, this,
                layer == m_layerA ? &UICtrlPointEditor::OnWHCtrlPointASelectionChanged
                                  : &UICtrlPointEditor::OnWHCtrlPointBSelectionChanged);
        connect(layer, &WLCtrlPoint::RubberBandChanged, this, &UICtrlPointEditor::OnWLCP_RubberBandChanged);
        connect(layer, &WLCtrlPoint::CtrlPointAdded, this, &UICtrlPointEditor::OnWLCP_CtrlPointAdded);
    }
    connect(m_layerA, &WLCtrlPoint::CtrlPointMoved, this, &UICtrlPointEditor::OnWLCP_CtrlPointMoved);
    connect(m_layerB, &WLCtrlPoint::CtrlPointMoved, this, &UICtrlPointEditor::OnWLCP_CtrlPointMoved);
    connect(m_viewA, &WImage5::ImageOrientationChanged, this, &UICtrlPointEditor::OnImageOrientationChanged);
    connect(m_viewB, &WImage5::ImageOrientationChanged, this, &UICtrlPointEditor::OnImageOrientationChanged);

    auto help = [](QAction *a, const QString &text) { buildWhatsThis(a, text, a->icon().name(), QString(), QString()); };
    help(m_actDisableViews, tr("Enable / disable image views<br/>You can use this switch to disable image display. This "
                               "will, for example, speed up the selection and deletion of multiple links."));
    buildWhatsThis(m_actLayout, tr(LayoutHelp), QStringLiteral("UI:ctrl_pt_layout_h.png"), QString(), QString());
    help(m_actSync, tr("Enable / disable synchronize views<br/>When activated, each action in one view will be "
                       "replicated in the other: this applies to both pan and zoom."));
    help(m_actAreaAdd,
         tr("Add control points in selected areas<br/>To add control points, just click and drag a marquee in the "
            "first image, then in the corresponding area in the second image.Tip: if you don't find any Control "
            "Points, you can adjust detection quality in thr Settings dialog box."));
    help(m_actManualAdd, tr("Add control points manualy<br/>To add a control point, just click in the first image, "
                            "then in the corresponding area in the second image."));
    help(m_actDelete,
         tr("This button removes selected control points. To select control points, just click and drag over an "
            "image to draw a marquee. Then click this button (or use the <b>Del</b> key). All the Control Points "
            "within the marquee will be deleted.<br>To remove a marquee, click anywhere in the image."));
    help(m_actOptimize, tr("Optimize the panorama<br/>After any change in control points, you need to optimize the "
                           "panorama again to reflect changes to image location.<br/>You can customize the algorithm "
                           "used here in the Settings dialog box."));
    help(m_actQuickOptimize,
         tr("Quick optimize the panorama<br/>After a small change in control points, you need to optimize the "
            "panorama again to reflect changes to image location.<br/>But if you are already close to the right "
            "location, you don't need to optimize everything again from scratch. That's the idea behind quick "
            "optimization."));
    help(m_actGeom, tr("This algorithm does a geometrical analysis of the panorama to add new control points.<br/>It "
                       "uses current image locations to find overlapping zones. If it finds some image pairs that "
                       "are overlapping but without control points, it tries to find control points for this image "
                       "pair."));
    // Lets Escape stop a geometric analysis when the key press reaches the parent instead of this
    // widget.
    if (parent)
        parent->installEventFilter(this);
}

UICtrlPointEditor::~UICtrlPointEditor()
{
    // The views are child widgets and are destroyed after this body has run, so they let go of
    // their layers before the layers are deleted.
    m_viewA->ClearLayers();
    m_viewB->ClearLayers();
    delete m_layerA;
    delete m_layerB;
}

// Binds the editor to a pano, or detaches it on null. The pair on display is left as it is;
// pictures follow with ShowPair or the pano's Updated signal.
void UICtrlPointEditor::SetPano(Pano *pano)
{
    // One controller at a time: signals of a previous one would run twice.
    if (m_pano)
        disconnect(m_pano, nullptr, this, nullptr);
    m_pano = pano;
    if (!m_pano)
        return;
    connect(m_pano, &Pano::Updated, this, &UICtrlPointEditor::OnPanoUpdated);
    connect(m_pano, &Pano::UpdatedCtrlPoints, this, &UICtrlPointEditor::OnPanoUpdatedCtrlPoints);
    connect(m_pano, &Pano::PreviewRenderStart, this, &UICtrlPointEditor::OnPanoPreviewRenderStart);
    connect(m_pano, &Pano::PreviewRenderDone, this, &UICtrlPointEditor::OnPanoPreviewRenderDone);
    // Must follow the assignment of m_pano, as ResetOrientations does nothing without one.
    // Rotations are keyed by path and would otherwise carry over to the new pano.
    ResetOrientations({});
}

// Runs from green at 0 to red at 10 and above: 5 gives v = 0.5 and the colour (127, 127, 0). A
// negative error gives blue; -1 is what the add and move handlers store for a point whose error
// has not been computed.
QColor UICtrlPointEditor::ErrorColour(float error)
{
    const float v = std::min(error / 10.0f, 1.0f);
    if (v < 0)
        return QColor(0, 0, 255, 255);
    return QColor(int(255 * v), int(255 - 255 * v), 0, 255);
}

QString UICtrlPointEditor::pictureCaption(int index, const QString &path)
{
    // The name first: the pictures of one folder share the whole start of
    // their paths, and a caption cut at the right showed only that. The
    // folder follows for pictures of the same name.
    const QFileInfo file(path);
    // The index is shown counted from one: index 0 with /photos/trip/a.jpg starts with "(1) a.jpg"
    // and ends with "/photos/trip". Name and folder go in with a single arg() call, so a "%3"
    // inside a file name is not taken for a placeholder.
    return QStringLiteral("(%1) %2  \u2013  %3")
        .arg(index + 1)
        .arg(file.fileName(), QDir::toNativeSeparators(file.path()));
}

// Fits the caption into width pixels by giving up the least useful part first: the upper folders,
// then part of the picture's name and its own folder, and last a plain cut through the middle.
// Each stage is used only if its measured result fits.
QString UICtrlPointEditor::pictureCaption(int index, const QString &path, const QFontMetrics &metrics, int width)
{
    const QString whole = pictureCaption(index, path);
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    const QFileInfo file(path);
    const QString lead = QStringLiteral("(%1) ").arg(index + 1);
    const QString name = file.fileName();
    const QString between = QStringLiteral("  \u2013  ");
    const QString folder = QDir::toNativeSeparators(file.path());
    const QString ellipsis(QChar(0x2026));
    // The folder's own name and the folders above it, the separator between
    // them kept with the own name ("/photos" + "/trip").
    const int cut = folder.lastIndexOf(QDir::separator());
    // "/photos/trip" splits at 7 into "/photos" and "/trip". "/photos" has its separator at 0 and
    // a bare "." has none, so in both cases nothing lies above and the whole folder counts as the
    // own name.
    const QString above = cut > 0 ? folder.left(cut) : QString();
    const QString own = cut > 0 ? folder.mid(cut) : folder;
    auto fits = [&](const QString &text) { return metrics.horizontalAdvance(text) <= width; };
    // Shortened in the middle to `room` pixels; empty where not even the
    // ellipsis fits.
    auto shortened = [&](const QString &text, int room) {
        if (metrics.horizontalAdvance(text) <= room)
            return text;
        // Also catches a zero or negative room, which the callers pass when the fixed parts alone
        // use up the width.
        if (metrics.horizontalAdvance(ellipsis) > room)
            return QString();
        const QString s = metrics.elidedText(text, Qt::ElideMiddle, room);
        return metrics.horizontalAdvance(s) <= room ? s : ellipsis;
    };
    // The folders above the own name shortened in the middle.
    const QString head = lead + name + between;
    if (!above.isEmpty()) {
        const QString shortAbove = shortened(above, width - metrics.horizontalAdvance(head + own));
        // Measured again as one string, since the widths of parts need not add up exactly to the
        // width of the joined text.
        if (!shortAbove.isEmpty() && fits(head + shortAbove + own))
            return head + shortAbove + own;
    }
    // Then the picture's name, beside the folder's own name alone; the name
    // keeps at least half the room, the folder's own name is shortened in
    // its middle to the rest.
    const QString ownPart = above.isEmpty() ? own : ellipsis + own;
    const int room = width - metrics.horizontalAdvance(lead + between);
    // The name gets what the folder leaves over, but no less than the smaller of its full width
    // and half the room. With room 200, name 150 and folder 120 this is max(80, min(150, 100)) =
    // 100; with a name of 60 it is 80, so the name stays whole.
    const int nameRoom =
        std::max(room - metrics.horizontalAdvance(ownPart), std::min(metrics.horizontalAdvance(name), room / 2));
    const QString shortName = shortened(name, nameRoom);
    if (!shortName.isEmpty()) {
        // Counted from the name as it came out, so pixels the name did not need go to the folder:
        // in the second case above, 200 - 60 = 140.
        const int ownRoom = room - metrics.horizontalAdvance(shortName);
        QString shortOwn = shortened(ownPart, ownRoom);
        // The leading ellipsis stands for the upper folders and must survive, so the own name is
        // shortened by itself and the ellipsis put back in front. If nothing of the name fits, the
        // empty result leads to the last fallback.
        if (!above.isEmpty() && shortOwn != ownPart) {
            const QString rest = shortened(own, ownRoom - metrics.horizontalAdvance(ellipsis));
            shortOwn = rest.isEmpty() ? QString() : ellipsis + rest;
        }
        if (!shortOwn.isEmpty() && fits(lead + shortName + between + shortOwn))
            return lead + shortName + between + shortOwn;
    }
    // Narrower still: the whole of it shortened in the middle, keeping its end.
    return metrics.elidedText(lead + ellipsis + between + ownPart, Qt::ElideMiddle, width);
}

// An index outside the list, a missing pano or a missing definition ends in a null picture, which
// is how a view is emptied.
void UICtrlPointEditor::showImage(WImage5 *view, int index, WImage5::RotationState rotation)
{
    ImageDef *picture = nullptr;
    if (index >= 0 && m_pano && m_pano->definition && index < m_pano->definition->images.size())
        picture = m_pano->definition->images[index].data();
    view->SetImageDef(picture, rotation);
}

// Puts pictures a and b into the left and right view; -1 leaves a side empty. Indexes, paths,
// captions, rotations and points are renewed together here, so other methods can rely on m_pair
// and m_paths agreeing.
void UICtrlPointEditor::ShowPair(int a, int b, bool force)
{
    if (!m_pano)
        return;
    PanoDef *def = nullptr;
    // Held to the end of the method, because def and its pictures are read throughout.
    PanoLocker lock(m_pano, &def);
    if (m_actDisableViews->isChecked())
        a = b = -1;
    // An index outside the picture list shows that view empty.
    const int count = def ? def->images.size() : 0;
    if (a < -1 || a >= count || (a >= 0 && !def->images[a]))
        a = -1;
    if (b < -1 || b >= count || (b >= 0 && !def->images[b]))
        b = -1;
    // The same indexes can mean other pictures after the list has changed, so OnPanoUpdated passes
    // force to get past this shortcut.
    if (a == m_pair[0] && b == m_pair[1] && !force)
        return;
    // A marquee left from the old pair would count as the partner of one drawn in the new pair,
    // and OnWLCP_RubberBandChanged would then ask for points between unrelated areas.
    m_layerA->ClearRubberBand();
    m_layerB->ClearRubberBand();
    m_pair[0] = a;
    m_pair[1] = b;
    for (int side = 0; side < 2; ++side) {
        m_paths[side].clear();
        if (m_pair[side] >= 0)
            m_paths[side] = def->images[m_pair[side]]->GetPath();
    }
    fitCaptions();
    m_captionA->setToolTip(QDir::toNativeSeparators(m_paths[0]));
    m_captionB->setToolTip(QDir::toNativeSeparators(m_paths[1]));
    // Looked up by the ordered pair of paths, so one picture can be turned differently in
    // different pairs. A pair not seen before starts with both rotations at 0.
    const auto rotations = m_orientations.value({m_paths[0], m_paths[1]}, {0, 0});
    showImage(m_viewA, a, rotations.first);
    showImage(m_viewB, b, rotations.second);
    OnPanoUpdatedCtrlPoints();
}

// Finds the shown pictures again by path after the list has changed. With 2 and 5 on display and
// picture 0 removed, the search gives 1 and 4. A picture that is gone leaves its side at -1, and
// of two entries with the same path the later one wins.
void UICtrlPointEditor::OnPanoUpdated()
{
    if (!m_pano)
        return;
    PanoDef *def = nullptr;
    // ShowPair takes a second PanoLocker while this one is held, so the lock has to allow nesting
    // within a thread.
    PanoLocker lock(m_pano, &def);
    int found[2] = {-1, -1};
    for (int i = 0; def && i < def->images.size(); ++i) {
        const QString path = def->images[i] ? def->images[i]->GetPath() : QString();
        // An empty side has an empty path and must not match a null entry, whose path is empty
        // too.
        for (int side = 0; side < 2; ++side)
            if (!m_paths[side].isEmpty() && path == m_paths[side])
                found[side] = i;
    }
    ShowPair(found[0], found[1], true);
}

// Rebuilds the items of both layers from the pano's record. Both receive one item per point in the
// same order, so an index means the same point in either layer and the same column in the record;
// selection, moving and deleting depend on this.
void UICtrlPointEditor::OnPanoUpdatedCtrlPoints()
{
    const bool shown = m_pair[0] != -1 && m_pair[1] != -1;
    m_layerA->SetEnabled(shown);
    m_layerB->SetEnabled(shown);
    int currentIndex[2];
    WLCtrlPoint *layers[2] = {m_layerA, m_layerB};
    for (int side = 0; side < 2; ++side) {
        // Remembered as an index, because the items themselves are replaced below; -1 if no item
        // is current.
        currentIndex[side] = layers[side]->GetItems().indexOf(layers[side]->GetCurrentItem());
        layers[side]->ClearRubberBand();
        layers[side]->ClearItems();
    }
    m_toolbarLabel->setText(QString());
    if (shown && m_pano) {
        CMatch2D record;
        m_pano->LinkGetControlPoints(m_pair[0], m_pair[1], record);
        // The record keeps the picture with the lower index in points1. For the pair (4, 2) view A
        // shows picture 4 and therefore reads points2.
        const bool aFirst = m_pair[0] < m_pair[1];
        const DenseMatrix &pa = aFirst ? record.points1 : record.points2;
        const DenseMatrix &pb = aFirst ? record.points2 : record.points1;
        // A damaged record may hold fewer columns or errors than view A's matrix.
        const int n = std::min({pa.Cols(), pb.Cols(), record.allRMS.Count()});
        for (int k = 0; k < n; ++k) {
            const float e = float(record.allRMS.Value(k));
            const QColor colour = ErrorColour(e);
            const DenseMatrix *matrices[2] = {&pa, &pb};
            for (int side = 0; side < 2; ++side) {
                auto *item = new WLCtrlPointItem;
                item->error = e;
                // Row 0 of the matrices holds y and row 1 holds x; the add and move handlers write
                // them the same way round.
                item->x = matrices[side]->Get(1, k);
                item->y = matrices[side]->Get(0, k);
                item->label = QString::number(k + 1);
                item->colour = colour;
                layers[side]->AddItem(item);
            }
        }
    }
    // In manual mode the current point survives the rebuild. A layer without one takes the last
    // point, or -1 when the list is empty.
    if (m_addMode == 1)
        for (int side = 0; side < 2; ++side)
            layers[side]->SetCurrentItem(currentIndex[side] >= 0 ? currentIndex[side]
                                                                 : layers[side]->GetItems().size() - 1);
    m_layerA->Repaint();
    m_layerB->Repaint();
}

// Stores the rotation under both orders of the pair, so it is found again when the pictures change
// sides. For P and Q, turning P to 1 in view A stores (1, 0) under P, Q and (0, 1) under Q, P. A
// name that matches neither path is ignored.
void UICtrlPointEditor::OnImageOrientationChanged(QString imageName, WImage5::RotationState orientation)
{
    const QPair<QString, QString> key(m_paths[0], m_paths[1]), mirrored(m_paths[1], m_paths[0]);
    const auto current = m_orientations.value(key, {0, 0});
    if (imageName == m_paths[0]) {
        m_orientations[key] = {orientation, current.second};
        m_orientations[mirrored] = {current.second, orientation};
    } else if (imageName == m_paths[1]) {
        m_orientations[key] = {current.first, orientation};
        m_orientations[mirrored] = {orientation, current.first};
    }
}

// Forgets the rotations of every pair, whatever list is passed; without a pano they are kept.
void UICtrlPointEditor::ResetOrientations(const QList<LEItem *> &)
{
    if (m_pano)
        m_orientations.clear();
}

// Copies A's selection to B by index before telling listeners, so that a listener already finds
// both layers in step.
void UICtrlPointEditor::OnWHCtrlPointASelectionChanged()
{
    m_layerB->SelectItems(m_layerA->GetSelectedItems(), false);
    emit SelectionChanged();
}

void UICtrlPointEditor::OnWHCtrlPointBSelectionChanged()
{
    m_layerA->SelectItems(m_layerB->GetSelectedItems(), false);
    emit SelectionChanged();
}

void UICtrlPointEditor::SelectCtrlPoints(const QList<int> &indexes)
{
    m_layerA->SelectItems(indexes, false);
    m_layerB->SelectItems(indexes, false);
}

// Layer A can speak for both, as each selection handler copies its layer's choice to the other.
QList<int> UICtrlPointEditor::GetSelectedCtrlPoints() const { return m_layerA->GetSelectedItems(); }

void UICtrlPointEditor::OnCtrlPointSelectAll()
{
    m_layerA->SelectAll();
    m_layerB->SelectAll();
}

void UICtrlPointEditor::OnWLCP_RubberBandChanged()
{
    const QRectF a = m_layerA->GetRubberBand(), b = m_layerB->GetRubberBand();
    // A marquee in one view waits here until the other view has one with a real area too; the
    // second marquee starts the search.
    if (!(a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0) || !m_pano)
        return;
    m_pano->CtrlPointCreate(m_pair[0], a, m_pair[1], b);
    if (SettingsManager *s = appSettings())
        s->controlPointAdded = true;
}

// Sends the marquees as they stand, without the area test that OnWLCP_RubberBandChanged makes.
void UICtrlPointEditor::OnCtrlPointCreate()
{
    if (m_pano)
        m_pano->CtrlPointCreate(m_pair[0], m_layerA->GetRubberBand(), m_pair[1], m_layerB->GetRubberBand());
}

// Turns two pending clicks into one control point. The signal comes from either layer, so the
// first click returns early and the second finds both items.
void UICtrlPointEditor::OnWLCP_CtrlPointAdded()
{
    WLCtrlPointItem *pa = m_layerA->GetPendingItem(), *pb = m_layerB->GetPendingItem();
    if (!pa || !pb || !m_pano || m_pair[0] < 0 || m_pair[1] < 0)
        return;
    CMatch2D record;
    m_pano->LinkGetControlPoints(m_pair[0], m_pair[1], record);
    const bool aFirst = m_pair[0] < m_pair[1];
    // Sorted by picture index, not by view, to match the record's order of points1 and points2.
    WLCtrlPointItem *first = aFirst ? pa : pb, *second = aFirst ? pb : pa;
    // A record of one point, with coordinates cut to whole pixels (12.7 becomes 12). Its error of
    // -1 makes ErrorColour show it blue until a real error is known.
    CMatch2D point(1);
    *point.points1.At(0, 0) = double(int(first->y));
    *point.points1.At(1, 0) = double(int(first->x));
    *point.points2.At(0, 0) = double(int(second->y));
    *point.points2.At(1, 0) = double(int(second->x));
    *point.scores.Data(0) = 1;
    *point.allRMS.Data(0) = -1;
    point.initialNbPoints = 0;
    record.Append(point, false);
    // The link's overall error no longer fits the longer list, so it is zeroed and flagged as
    // outdated before the record goes back.
    record.rmsOutdated = true;
    record.synthetic = false;
    record.rms = 0;
    m_pano->LinkSetControlPoints(m_pair[0], m_pair[1], record);
    if (SettingsManager *s = appSettings())
        s->controlPointAdded = true;
}

// Writes a dragged point's new position into the link record. It works as a slot only: sender()
// tells which view the point was moved in, and a direct call finds no layer and returns.
void UICtrlPointEditor::OnWLCP_CtrlPointMoved(WLCtrlPointItem *item)
{
    if (m_pair[0] < 0 || m_pair[1] < 0 || !m_pano)
        return;
    auto *layer = qobject_cast<WLCtrlPoint *>(sender());
    if (layer != m_layerA && layer != m_layerB)
        return;
    // The item's place in its layer is also its column in the record, as OnPanoUpdatedCtrlPoints
    // fills the layers column by column.
    const int k = layer->GetItems().indexOf(item);
    if (k < 0)
        return;
    CMatch2D record;
    m_pano->LinkGetControlPoints(m_pair[0], m_pair[1], record);
    const bool aFirst = m_pair[0] < m_pair[1];
    // True for A with the lower index and for B with the lower index. For the pair (4, 2), a move
    // in A gives true == false and picks points2, a move in B gives false == false and picks
    // points1.
    DenseMatrix &m = (layer == m_layerA) == aFirst ? record.points1 : record.points2;
    // The points may have been deleted meanwhile: an index beyond the record changes nothing.
    if (k >= m.Cols() || k >= record.allRMS.Count())
        return;
    *m.At(0, k) = item->y;
    *m.At(1, k) = item->x;
    *record.allRMS.Data(k) = -1;
    // Only the moved picture's side of the point has changed, but its error belongs to both sides
    // and is reset to -1.
    m_pano->LinkSetControlPoints(m_pair[0], m_pair[1], record);
}

void UICtrlPointEditor::OnCtrlPointDelete()
{
    if (!m_pano)
        return;
    // A flat list of triples: first picture, second picture, point. Selections are mirrored, so
    // point 3 of the pair (0, 1) usually goes in twice, as 0, 1, 3, 0, 1, 3, and CtrlPointDelete
    // has to cope with repeats.
    std::vector<int> request;
    for (WLCtrlPoint *layer : {m_layerA, m_layerB})
        for (int i : layer->GetSelectedItems())
            request.insert(request.end(), {m_pair[0], m_pair[1], i});
    m_pano->CtrlPointDelete(request);
}

// Mode 0 adds by marquee, 1 by single clicks. The value also decides whether a rebuild restores
// the current point and whether Ctrl+A selects.
void UICtrlPointEditor::OnCtrlPointMode(QAction *action)
{
    if (action == m_actAreaAdd)
        m_addMode = 0;
    else if (action == m_actManualAdd)
        m_addMode = 1;
    else
        return;
    m_layerA->SetMode(m_addMode);
    m_layerB->SetMode(m_addMode);
}

void UICtrlPointEditor::OnVerHor()
{
    QLayout *old = m_pairFrame->layout();
    const bool wasVertical = qobject_cast<QBoxLayout *>(old) &&
                             static_cast<QBoxLayout *>(old)->direction() == QBoxLayout::TopToBottom;
    // A widget accepts no second layout while it has one, so the old one is taken apart first.
    // Deleting its items leaves the frames alone; they remain children of m_pairFrame and go into
    // the new box.
    while (QLayoutItem *item = old->takeAt(0))
        delete item;
    delete old;
    auto *box = new QBoxLayout(wasVertical ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, m_pairFrame);
    // The icon shows the arrangement now in force, as it does at the start with the side-by-side
    // layout.
    const QString icon = wasVertical ? QStringLiteral("UI:ctrl_pt_layout_h.png") : QStringLiteral("UI:ctrl_pt_layout_v.png");
    m_actLayout->setIcon(QIcon(icon));
    buildWhatsThis(m_actLayout, tr(LayoutHelp), icon, QString(), QString());
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_frameA);
    box->addWidget(m_frameB);
}

// Greys the views out but leaves the pair in place; the next ShowPair reads the same switch and
// empties both sides.
void UICtrlPointEditor::OnDisableViews(bool b)
{
    m_viewA->setEnabled(!b);
    m_viewB->setEnabled(!b);
    m_actDisableViews->setIcon(
        QIcon(b ? QStringLiteral("UI:ctrl_pt_display_off.png") : QStringLiteral("UI:ctrl_pt_display_on.png")));
}

void UICtrlPointEditor::UpdateOptimizeAction(bool enable)
{
    m_actOptimize->setToolTip(enable ? tr("Optimize the panorama")
                                     : tr("Optimize the panorama") + QStringLiteral(" (") +
                                           tr("incompatible with 'Keep current value'") + QStringLiteral(")"));
    m_actOptimize->setEnabled(enable);
    // Remembered so that the end of a render can restore this choice instead of simply enabling
    // the button.
    m_optimizeAllowed = enable;
}

// Locks the editor during a render so that points cannot be changed under it. The cancel action is
// left out of the list and stays usable.
void UICtrlPointEditor::OnPanoPreviewRenderStart()
{
    // Renders start for other reasons too; the cancel button appears just for one that follows
    // OnGeom.
    if (m_geomPending) {
        m_actGeom->setVisible(false);
        m_actGeomCancel->setVisible(true);
    }
    for (QAction *a : {m_actLayout, m_actDisableViews, m_actSync, m_actAreaAdd, m_actManualAdd, m_actDelete, m_actGeom,
                       m_actOptimize, m_actQuickOptimize})
        a->setEnabled(false);
    setCursor(Qt::WaitCursor);
    m_viewsFrame->setEnabled(false);
}

void UICtrlPointEditor::OnPanoPreviewRenderDone()
{
    if (m_geomPending) {
        m_actGeom->setVisible(true);
        m_actGeomCancel->setVisible(false);
        m_geomPending = false;
    }
    for (QAction *a : {m_actLayout, m_actDisableViews, m_actSync, m_actAreaAdd, m_actManualAdd, m_actDelete, m_actGeom,
                       m_actQuickOptimize})
        a->setEnabled(true);
    // Handled apart from the other actions, because UpdateOptimizeAction may have ruled full
    // optimisation out.
    m_actOptimize->setEnabled(m_optimizeAllowed);
    unsetCursor();
    m_viewsFrame->setEnabled(true);
}

void UICtrlPointEditor::OnGeom()
{
    if (!m_pano)
        return;
    // Set before the call, so that a PreviewRenderStart emitted from within it already finds the
    // flag.
    m_geomPending = true;
    // Stands in when there are no application settings; it lives as long as the reference bound to
    // it below.
    OptimOptions defaults;
    const SettingsManager *s = appSettings();
    const OptimOptions &o = s ? s->optimOptions : defaults;
    m_pano->CtrlPointGeometryAnalysis(o.gaMode, o.cbpThreshold);
}

void UICtrlPointEditor::OnInternalTool1()
{
    if (m_pano)
        m_pano->GuessUnlinkedPictureCamera();
}

// Only asks for the stop. The buttons and m_geomPending are put back when PreviewRenderDone
// arrives.
void UICtrlPointEditor::OnGeomCancel()
{
    if (m_pano)
        m_pano->Abort();
}

void UICtrlPointEditor::keyPressEvent(QKeyEvent *e)
{
    // The base class leaves the event ignored, so the key press goes on to the parent even when it
    // is handled below.
    QWidget::keyPressEvent(e);
    if (e->key() == Qt::Key_Escape) {
        if (m_geomPending && m_pano)
            m_pano->Abort();
        return;
    }
    if (e->key() == Qt::Key_Delete) {
        OnCtrlPointDelete();
        return;
    }
    // Selecting everything with Ctrl+A belongs to area mode; Escape and Delete above work in both
    // modes.
    if (m_addMode == 1)
        return;
    if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_A)
        OnCtrlPointSelectAll();
}

// Needs m_pair and m_paths to be up to date, which is why ShowPair calls it after setting them. A
// caption not yet visible has no settled width and gets the full text; its Show event brings it
// back here.
void UICtrlPointEditor::fitCaptions()
{
    QLabel *captions[2] = {m_captionA, m_captionB};
    for (int side = 0; side < 2; ++side) {
        QLabel *caption = captions[side];
        QString text;
        if (m_pair[side] >= 0 && !m_paths[side].isEmpty())
            text = caption->isVisible()
                ? pictureCaption(m_pair[side], m_paths[side], caption->fontMetrics(), caption->contentsRect().width())
                : pictureCaption(m_pair[side], m_paths[side]);
        // Setting an unchanged text would cause needless layout work, and this runs from within
        // resize events.
        if (caption->text() != text)
            caption->setText(text);
    }
}

// Watches without consuming: the events still reach the captions and the parent.
bool UICtrlPointEditor::eventFilter(QObject *watched, QEvent *e)
{
    if ((watched == m_captionA || watched == m_captionB)
        && (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::FontChange))
        fitCaptions();
    if (watched == parent() && e->type() == QEvent::KeyPress && m_geomPending && m_pano &&
        static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
        m_pano->Abort();
    return QFrame::eventFilter(watched, e);
}

// Writes the version, then fit mode, zoom and Exif flag for view A and view B, then the two
// switches. RestoreState reads in exactly this order.
QByteArray UICtrlPointEditor::SaveState() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << StateVersion;
    for (const WImage5 *v : {m_viewA, m_viewB})
        s << qint32(v->FitMode()) << float(v->GetZoom()) << quint8(v->IsExifShown() ? 1 : 0);
    s << quint8(m_actDisableViews->isChecked() ? 1 : 0) << quint8(m_actSync->isChecked() ? 1 : 0);
    return out;
}

void UICtrlPointEditor::RestoreState(const QByteArray &state)
{
    QDataStream s(state);
    qint32 version = 0;
    s >> version;
    // QDataStream stores a float in 8 bytes at its default precision, so a full state has 4 + 2 *
    // (4 + 8 + 1) + 2 = 32 bytes. Testing this before any view is touched means a short or foreign
    // state changes nothing.
    if (s.status() != QDataStream::Ok || version != StateVersion || state.size() < 32)
        return;
    for (WImage5 *v : {m_viewA, m_viewB}) {
        qint32 mode = 0;
        float zoom = 1;
        quint8 exif = 0;
        s >> mode >> zoom >> exif;
        v->SetZoom(mode, zoom);
        v->SetShowExif(exif != 0);
    }
    quint8 disable = 0, sync = 0;
    s >> disable >> sync;
    // A changed value emits toggled, so the views and icon follow as they do for a click.
    m_actDisableViews->setChecked(disable != 0);
    m_actSync->setChecked(sync != 0);
}
