/*
 * Shows the projection of a panorama with its parameters and writes each change the user makes
 * straight into the Pano. A widget's slot brings its partner widget into line and sends the value;
 * Pano::Updated then leads to OnPanoUpdated, which refills the widgets with their signals blocked,
 * so a refresh never sends anything back. Since edits take effect at once, a reference copy of the
 * parameters is kept: Apply moves it forward, Cancel writes it back, and isDirty compares against
 * it. SetPano must supply the panorama before clicks and edits have any effect on it.
 */
#include "Vistamer2/editor/UIProjectionSettings.h"

#include "Vistamer2/views/ProjectionParameterTexts.h"
#include "Vistamer2/views/ShellHelpers.h"
#include "VistamerKernel/controller/Pano.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>

#include <cmath>

namespace {
constexpr double Pi = 3.141592653589793;
// Lies apart from the other projection numbers, which run from 0 to 9 without a gap.
constexpr int Twist = 65535;

// Ties a button of the form to a projection number and a picture; the name must match the button's
// object name, because the constructor finds it by that.
struct ButtonEntry
{
    const char *name;
    int type;
    const char *picture;
};
// The type column holds the numbers the Pano itself uses: they go to SetProjection unchanged and
// are compared with GetProjection.
const ButtonEntry kButtons[] = {
    {"toolButtonProjectionSpherical", 0, "UI:proj_spherical.png"},
    {"toolButtonProjectionPlanar", 2, "UI:proj_planar.png"},
    {"toolButtonProjectionPanini", 4, "UI:proj_panini.png"},
    {"toolButtonProjectionCylinder", 1, "UI:proj_cylindrical.png"},
    {"toolButtonProjectionMercator", 3, "UI:proj_mercator.png"},
    {"toolButtonProjectionHammer", 5, "UI:proj_hammer.png"},
    {"toolButtonProjectionMirrorball", 6, "UI:proj_mirrorball.png"},
    {"toolButtonProjectionFisheye", 9, "UI:proj_fisheye.png"},
    {"toolButtonProjectionOrthographic", 7, "UI:proj_orthographic.png"},
    {"toolButtonProjectionStereographic", 8, "UI:proj_stereographic.png"},
    {"toolButtonProjectionTwist", Twist, "UI:proj_spherical.png"},
};
} // namespace

// Fills both lookup maps from the table, then finishes the form in code. The view may be null and
// may be of any widget class, because its slot is looked up by name at run time and connected only
// if found.
UIProjectionSettings::UIProjectionSettings(QWidget *view, QWidget *parent) : QWidget(parent), m_view(view)
{
    // Has to come first: the findChild calls below find nothing until the form's widgets exist.
    setupUi(this); // keeps the form's object name
    for (const ButtonEntry &b : kButtons) {
        auto *button = findChild<QToolButton *>(QLatin1String(b.name));
        // The Twist button keeps whatever icon the form gave it; its picture from the table is
        // used only for the large preview.
        if (b.type != Twist)
            button->setIcon(QIcon(QLatin1String(b.picture)));
        m_pictures.insert(b.type, QPixmap(QLatin1String(b.picture)));
        m_buttonProjections.insert(button, b.type);
        // Hovering is watched from outside the buttons, in eventFilter, to show a projection's
        // picture before it is chosen.
        button->installEventFilter(this);
        button->setToolTip(QString());
    }
    // Hidden but still in both maps, so a panorama that already has this projection gets its
    // picture, its checked button and its parameters.
    toolButtonProjectionTwist->hide();
    // The parameters' labels are those every other text names them by.
    for (const ProjectionParameterText &entry : projectionParameterTexts()) {
        if (!entry.widget)
            continue;
        // The context is given explicitly because tr() would search under this class's own name.
        const QString text = QCoreApplication::translate("UIProjectionSettingsClass", entry.label);
        if (auto *widget = findChild<QLabel *>(QLatin1String(entry.widget)))
            widget->setText(text);
        else if (auto *button = findChild<QAbstractButton *>(QLatin1String(entry.widget)))
            button->setText(text);
    }
    m_lbCropOutside = new QLabel(
        tr("The crop now reaches outside the panorama, so the output will have transparent parts. "
           "Use Auto crop, or draw the crop again, to remove them."),
        this);
    m_lbCropOutside->setObjectName(QStringLiteral("labelCropOutside"));
    m_lbCropOutside->setWordWrap(true);
    m_lbCropOutside->hide();
    verticalLayout->insertWidget(verticalLayout->indexOf(groupBoxProjections) + 1, m_lbCropOutside);
    frameProjection->SetKeepAspect(true);
    toolButtonApply->setIcon(QIcon(QStringLiteral("UI:check_on.png")));
    toolButtonCancel->setIcon(QIcon(QStringLiteral("UI:check_off.png")));
    m_toolAction = new QAction(QIcon(QStringLiteral("UI:proj_sphere.png")), tr("Projection settings"), this);
    m_toolAction->setToolTip(tr("Projection settings"));
    m_toolAction->setStatusTip(tr("Projection settings"));
    m_toolAction->setCheckable(true);
    buildWhatsThis(m_toolAction, tr("This button allows setting panini projection parameters."),
                   QStringLiteral("UI:projection_on.png"), QString(), m_toolAction->toolTip());
    // The view clears its preview boxes where it offers the slot.
    if (m_view && m_view->metaObject()->indexOfSlot("disablePreviewBoxesDrawing()") >= 0)
        connect(this, SIGNAL(clearQuickPreview()), m_view, SLOT(disablePreviewBoxesDrawing()));
}

UIProjectionSettings::~UIProjectionSettings() = default;

// The reference is taken before the first refresh, so that refresh sees no change of projection
// and does not scroll the panel. With null, the panel keeps what it shows and the slots do nothing
// to a panorama.
void UIProjectionSettings::SetPano(Pano *pano)
{
    m_pano = pano;
    if (!m_pano)
        return;
    connect(m_pano, &Pano::Updated, this, &UIProjectionSettings::OnPanoUpdated);
    m_referenceProjection = m_pano->GetProjection();
    m_referenceParameters = m_pano->GetProjectionParameters();
    OnPanoUpdated();
}

// ---- Conversions and sending --------------------------------------------------------

void UIProjectionSettings::sliderToDoubleSpinBox(QSlider *from, QDoubleSpinBox *to)
{
    // Without the blocker the spin box's own slot would run and send the value a second time.
    const QSignalBlocker blocker(to);
    // Linear mapping between the two ranges: a slider of 0 to 100 at 25 sets a spin box of 0 to 2
    // to 0.5. The slider's range must not be empty, as it is the divisor.
    to->setValue(to->minimum() + (to->maximum() - to->minimum()) * double(from->value() - from->minimum()) /
                                     double(from->maximum() - from->minimum()));
}

void UIProjectionSettings::doubleSpinBoxToSlider(QDoubleSpinBox *from, QSlider *to)
{
    const QSignalBlocker blocker(to);
    // The inverse mapping. Adding 0.5 before the cast rounds a non-negative result to the nearest
    // step: 0.333 in a 0 to 2 box gives 16.65 on a 0 to 100 slider, then 17.15, then 17.
    to->setValue(int((to->maximum() - to->minimum()) * (from->value() - from->minimum()) /
                         (from->maximum() - from->minimum()) +
                     0.5 + to->minimum()));
}

// What an index means depends on the current projection: index 0 is the distance for Panini, the
// squeeze for planar and the angle for fisheye. A slot may therefore be used only while its own
// projection is the active one.
void UIProjectionSettings::send(int index, double value, bool announce)
{
    if (m_pano)
        m_pano->SetProjectionParameter(index, value);
    if (announce)
        emit clearQuickPreview();
}

void UIProjectionSettings::fromSlider(QSlider *slider, QDoubleSpinBox *spin, int index, double scale)
{
    sliderToDoubleSpinBox(slider, spin);
    // Sends the spin box's value rather than the slider's, so the panorama gets exactly the number
    // on display, already rounded to the box's decimals.
    send(index, spin->value() * scale);
}

// The value comes separately from the spin box because the caller has already converted it to the
// panorama's unit.
void UIProjectionSettings::fromSpin(QDoubleSpinBox *spin, QSlider *slider, int index, double value, bool announce)
{
    doubleSpinBoxToSlider(spin, slider);
    send(index, value, announce);
}

void UIProjectionSettings::on_horizontalSliderDist_valueChanged(int)
{
    fromSlider(horizontalSliderDist, doubleSpinBoxDist, 0, 1.0);
}
void UIProjectionSettings::on_horizontalSliderTop_valueChanged(int)
{
    fromSlider(horizontalSliderTop, doubleSpinBoxTop, 1, 1.0);
}
void UIProjectionSettings::on_horizontalSliderBottom_valueChanged(int)
{
    fromSlider(horizontalSliderBottom, doubleSpinBoxBottom, 2, 1.0);
}
void UIProjectionSettings::on_horizontalSliderHFOV_valueChanged(int)
{
    // The box shows the full angle in degrees, the panorama stores half of it in radians: 90
    // becomes 0.7854. OnPanoUpdated multiplies by 360 / Pi to get back.
    fromSlider(horizontalSliderHFOV, doubleSpinBoxHFOV, 3, Pi / 360.0);
}
void UIProjectionSettings::on_horizontalSliderStereoSqueeze_valueChanged(int)
{
    // Index 1, because index 0 of this projection belongs to the keep-horizon check box.
    fromSlider(horizontalSliderStereoSqueeze, doubleSpinBoxStereoSqueeze, 1, 1.0);
}
void UIProjectionSettings::on_horizontalSliderPlanarSqueeze_valueChanged(int)
{
    fromSlider(horizontalSliderPlanarSqueeze, doubleSpinBoxPlanarSqueeze, 0, 1.0);
}
void UIProjectionSettings::on_horizontalSliderFisheye_valueChanged(int value)
{
    // The slider's own whole degrees, divided in single precision.
    sliderToDoubleSpinBox(horizontalSliderFisheye, doubleSpinBoxFisheye);
    send(0, double(float(value) / 180.0f));
}
void UIProjectionSettings::on_horizontalSliderTwist_valueChanged(int value) { send(0, double(float(value) / 100.0f)); }

void UIProjectionSettings::on_doubleSpinBoxDist_valueChanged(double d)
{
    fromSpin(doubleSpinBoxDist, horizontalSliderDist, 0, d);
}
void UIProjectionSettings::on_doubleSpinBoxTop_valueChanged(double d)
{
    fromSpin(doubleSpinBoxTop, horizontalSliderTop, 1, d);
}
void UIProjectionSettings::on_doubleSpinBoxBottom_valueChanged(double d)
{
    fromSpin(doubleSpinBoxBottom, horizontalSliderBottom, 2, d);
}
void UIProjectionSettings::on_doubleSpinBoxHFOV_valueChanged(double d)
{
    fromSpin(doubleSpinBoxHFOV, horizontalSliderHFOV, 3, d * Pi / 360.0);
}
void UIProjectionSettings::on_doubleSpinBoxStereoSqueeze_valueChanged(double d)
{
    fromSpin(doubleSpinBoxStereoSqueeze, horizontalSliderStereoSqueeze, 1, d);
}
void UIProjectionSettings::on_doubleSpinBoxPlanarSqueeze_valueChanged(double d)
{
    // Sent without clearQuickPreview, so preview boxes already drawn stay.
    fromSpin(doubleSpinBoxPlanarSqueeze, horizontalSliderPlanarSqueeze, 0, d, false);
}
void UIProjectionSettings::on_doubleSpinBoxFisheye_valueChanged(double d)
{
    fromSpin(doubleSpinBoxFisheye, horizontalSliderFisheye, 0, d / 180.0);
}
// Stored inverted: checked is 0.0, anything else 1.0. The refresh reads values below 0.5 as
// checked.
void UIProjectionSettings::on_checkBoxKeepHorizon_stateChanged(int state) { send(0, state == Qt::Checked ? 0.0 : 1.0); }
void UIProjectionSettings::on_comboBoxTwistP1_currentIndexChanged(int index) { send(1, index); }
void UIProjectionSettings::on_comboBoxTwistP2_currentIndexChanged(int index) { send(2, index); }

// ---- Projection buttons -------------------------------------------------------------

void UIProjectionSettings::projectionClicked(QObject *button)
{
    if (!m_pano)
        return;
    const int type = m_buttonProjections.value(button, 0);
    // Clicking the active projection again must not set it anew or clear the preview.
    if (m_pano->GetProjection() == type)
        return;
    m_pano->SetProjection(type);
    // An automatic crop was made again for the new projection; a crop drawn
    // by hand was kept and may now reach past the pictures. The crop a
    // panorama starts with is nobody's drawing: nothing to say about it.
    m_lbCropOutside->setVisible(m_pano->DrawnCropReachesOutside());
    emit clearQuickPreview();
}

// Can only take the warning away, never bring it up; that is left to projectionClicked. isHidden
// tests the label's own flag, so this also works while the whole panel is not on screen.
void UIProjectionSettings::updateCropOutside()
{
    if (m_pano && !m_lbCropOutside->isHidden())
        m_lbCropOutside->setVisible(m_pano->DrawnCropReachesOutside());
}

void UIProjectionSettings::on_toolButtonProjectionSpherical_clicked() { projectionClicked(toolButtonProjectionSpherical); }
void UIProjectionSettings::on_toolButtonProjectionPlanar_clicked() { projectionClicked(toolButtonProjectionPlanar); }
void UIProjectionSettings::on_toolButtonProjectionPanini_clicked() { projectionClicked(toolButtonProjectionPanini); }
void UIProjectionSettings::on_toolButtonProjectionCylinder_clicked() { projectionClicked(toolButtonProjectionCylinder); }
void UIProjectionSettings::on_toolButtonProjectionMercator_clicked() { projectionClicked(toolButtonProjectionMercator); }
void UIProjectionSettings::on_toolButtonProjectionHammer_clicked() { projectionClicked(toolButtonProjectionHammer); }
void UIProjectionSettings::on_toolButtonProjectionMirrorball_clicked() { projectionClicked(toolButtonProjectionMirrorball); }
void UIProjectionSettings::on_toolButtonProjectionFisheye_clicked() { projectionClicked(toolButtonProjectionFisheye); }
void UIProjectionSettings::on_toolButtonProjectionOrthographic_clicked()
{
    projectionClicked(toolButtonProjectionOrthographic);
}
void UIProjectionSettings::on_toolButtonProjectionStereographic_clicked()
{
    projectionClicked(toolButtonProjectionStereographic);
}
void UIProjectionSettings::on_toolButtonProjectionTwist_clicked() { projectionClicked(toolButtonProjectionTwist); }

// Entering a button previews its projection in the large picture, leaving it restores the current
// one. The result is false throughout, so the buttons still handle their events themselves.
bool UIProjectionSettings::eventFilter(QObject *obj, QEvent *event)
{
    if (m_buttonProjections.contains(obj)) {
        if (event->type() == QEvent::Enter)
            frameProjection->setPixmap(m_pictures.value(m_buttonProjections.value(obj)));
        else if (event->type() == QEvent::Leave && m_pano)
            frameProjection->setPixmap(m_pictures.value(m_pano->GetProjection()));
    }
    return false;
}

// ---- Refresh, validation ------------------------------------------------------------

void UIProjectionSettings::OnPanoUpdated()
{
    if (!m_pano)
        return;
    updateCropOutside();
    const int p = m_pano->GetProjection();
    const bool projectionChanged = p != m_referenceProjection;
    // A new projection brings its own parameters, and the old reference would not fit them. Going
    // from Panini to fisheye, Cancel thus returns to the values fisheye started with, and the
    // panel is not dirty right after the switch.
    if (projectionChanged)
        m_referenceParameters = m_pano->GetProjectionParameters();
    m_referenceProjection = p;
    const QVector<double> params = m_pano->GetProjectionParameters();
    // A parameter list shorter than expected reads as zeros instead of running past its end.
    const auto at = [&params](int i) { return i < params.size() ? params[i] : 0.0; };
    const auto setSpin = [this](QDoubleSpinBox *spin, QSlider *slider, double value) {
        {
            const QSignalBlocker blocker(spin);
            spin->setValue(value);
        }
        // The slider follows the box's value after rounding, so the two agree.
        doubleSpinBoxToSlider(spin, slider);
    };
    switch (p) {
    case 2:
        setSpin(doubleSpinBoxPlanarSqueeze, horizontalSliderPlanarSqueeze, at(0));
        break;
    case 4:
        setSpin(doubleSpinBoxDist, horizontalSliderDist, at(0));
        setSpin(doubleSpinBoxTop, horizontalSliderTop, at(1));
        setSpin(doubleSpinBoxBottom, horizontalSliderBottom, at(2));
        // Undoes the slot's conversion: 0.7854 shows as 90 degrees.
        setSpin(doubleSpinBoxHFOV, horizontalSliderHFOV, at(3) * 360.0 / Pi);
        break;
    case 8: {
        {
            const QSignalBlocker blocker(checkBoxKeepHorizon);
            checkBoxKeepHorizon->setChecked(at(0) < 0.5);
        }
        setSpin(doubleSpinBoxStereoSqueeze, horizontalSliderStereoSqueeze, at(1));
        break;
    }
    case 9:
        setSpin(doubleSpinBoxFisheye, horizontalSliderFisheye, at(0) * 180.0);
        break;
    case Twist: {
        // All three slots send on a change, so all three are silenced for the refresh.
        const QSignalBlocker b0(horizontalSliderTwist), b1(comboBoxTwistP1), b2(comboBoxTwistP2);
        horizontalSliderTwist->setValue(int(at(0) * 100));
        comboBoxTwistP1->setCurrentIndex(int(at(1)));
        comboBoxTwistP2->setCurrentIndex(int(at(2)));
        break;
    }
    default:
        break;
    }
    frameProjection->setPixmap(m_pictures.value(p));
    // The fallback for a number that no button has.
    QToolButton *current = toolButtonProjectionSpherical;
    for (auto it = m_buttonProjections.cbegin(); it != m_buttonProjections.cend(); ++it)
        if (it.value() == p)
            current = static_cast<QToolButton *>(it.key());
    // setChecked does not emit clicked, so this does not come back through projectionClicked.
    current->setChecked(true);
    m_toolAction->setIcon(current->icon());
    // The other projections have no frame of their own, so the whole group disappears with Apply
    // and Cancel unneeded.
    const bool hasParameters = p == 2 || p == 4 || p == 8 || p == 9 || p == Twist;
    groupBoxParameters->setVisible(hasParameters);
    framePlanar->setVisible(p == 2);
    framePanini->setVisible(p == 4);
    frameStereo->setVisible(p == 8);
    frameFisheye->setVisible(p == 9);
    frameTwist->setVisible(p == Twist);
    // Only on a change of projection; otherwise every parameter edit would scroll the panel under
    // the user's hand.
    if (projectionChanged)
        bringParametersIntoSight();
}

void UIProjectionSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    bringParametersIntoSight();
}

void UIProjectionSettings::bringParametersIntoSight()
{
    // Once the panel is laid out: the parameters' places are known only then.
    QTimer::singleShot(0, this, [this] {
        // By the time the timer fires the panel may be closed or the projection may be one without
        // parameters.
        if (!groupBoxParameters->isVisible())
            return;
        QScrollArea *area = nullptr;
        for (QWidget *p = parentWidget(); p && !area; p = p->parentWidget())
            area = qobject_cast<QScrollArea *>(p);
        if (!area)
            return;
        // The whole group where it fits, Apply and Cancel in any case.
        area->ensureWidgetVisible(groupBoxParameters, 0, 0);
        // Asked for after the group, because the last request wins where the area is too small for
        // everything.
        area->ensureWidgetVisible(toolButtonApply, 0, 0);
        area->ensureWidgetVisible(toolButtonCancel, 0, 0);
    });
}

// Compares the numbers exactly, so even the smallest difference counts as a pending edit.
bool UIProjectionSettings::isDirty()
{
    if (m_referenceParameters.isEmpty() || !m_pano)
        return false;
    return m_pano->GetProjectionParameters() != m_referenceParameters;
}

void UIProjectionSettings::on_toolButtonApply_clicked()
{
    if (!m_pano)
        return;
    m_pano->ProjectionSettingsValidation();
    // Read after the validation call, so the reference matches what the panorama holds from then
    // on.
    m_referenceParameters = m_pano->GetProjectionParameters();
}

// With nothing to undo it leaves early, so neither the panorama nor the preview is touched.
void UIProjectionSettings::on_toolButtonCancel_clicked()
{
    if (!m_pano || m_referenceParameters.isEmpty() || m_referenceParameters == m_pano->GetProjectionParameters())
        return;
    m_pano->SetProjectionParameters(m_referenceParameters);
    emit clearQuickPreview();
}

// 0 applies the pending edits and 1 cancels them; any other value leaves them as they are.
void UIProjectionSettings::dirtyValidation(int type)
{
    if (!m_pano || m_pano->GetProjectionParameters().isEmpty())
        return;
    if (type == 0)
        on_toolButtonApply_clicked();
    else if (type == 1)
        on_toolButtonCancel_clicked();
}
