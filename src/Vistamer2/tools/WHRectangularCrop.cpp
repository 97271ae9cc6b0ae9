/*
 * Lets the user frame a crop on the panorama with a marquee, held as a centre, two half sizes and
 * a tilt in panorama pixels. Panel edits and mouse gestures both change that one rectangle, and
 * UpdateFields writes it back to the panel boxes with m_updating set so that the boxes do not
 * answer. Applying hands the rectangle to the Pano and zeroes it; the next Updated signal then
 * loads the marquee again from the crop the panorama stores. Roll takes another path: it goes to
 * the panorama at once, as differences from what was already sent, so the picture turns under the
 * marquee. m_state says which gesture is running and so how the next mouse event is read.
 */
#include "Vistamer2/tools/WHRectangularCrop.h"

#include "Vistamer2/tools/ToolPanelButton.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "Zui/ZuiFrameColorAlpha.h"

#include <QComboBox>
#include <QDataStream>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;

// The object name lets the widget be found by name. A QDoubleSpinBox shows two decimals unless
// told otherwise, so the angle boxes made here round to 0.01 degree.
QDoubleSpinBox *box(QWidget *parent, const char *name, double min, double max)
{
    auto *b = new QDoubleSpinBox(parent);
    b->setObjectName(QLatin1String(name));
    b->setRange(min, max);
    return b;
}

// Box for a bound in normalised units, 0 to 1 across the panorama. Its three decimals match the
// 0.001 tolerance of isDirty.
QDoubleSpinBox *normalBox(QWidget *parent, const char *name)
{
    auto *b = box(parent, name, 0, 1);
    b->setDecimals(3);
    b->setSingleStep(0.05);
    return b;
}
} // namespace

WHRectangularCrop::WHRectangularCrop(QWidget *view) : EditorToolLayer(view, tr("Crop"), QStringLiteral("UI:crop.png"))
{
    m_enableAction->setToolTip(tr("Crop"));
    m_enableAction->setStatusTip(tr("Crop"));
    buildWhatsThis(m_enableAction,
                   tr("This is the crop tool. Drag over the part of the image you want to keep to create a marquee. "
                      "Hold down the <b>%1</b> key while resizing to constrain the shape to be resized on the center. "
                      "To complete the crop, you can press <b>Enter</b>, or double-click inside the cropping "
                      "marquee.")
                       .arg(QStringLiteral("Ctrl")),
                   QStringLiteral("UI:crop.png"), QString(), QString());
    // The loop fills every slot first and the two hand cursors then replace slots 0 and 1, so the
    // order matters. Slot 0 is shown over the inside of the marquee and slot 1 while it is being
    // moved.
    for (int i = 0; i < EditorCursorPaths::Count; ++i)
        m_cursors[i] = EditorCursorPaths::cursor(i);
    m_cursors[0] = QCursor(Qt::OpenHandCursor);
    m_cursors[1] = QCursor(Qt::ClosedHandCursor);
    m_actApply = new QAction(QIcon(QStringLiteral("UI:check_on.png")), tr("Apply"), this);
    m_actCancel = new QAction(QIcon(QStringLiteral("UI:check_off.png")), tr("Cancel"), this);
    m_actSwap = new QAction(tr("Swap"), this);
    m_actFullSphere = new QAction(tr("360x180"), this);
    // The four actions must exist by now: buildPanel reads their icons and texts and connects to
    // them.
    buildPanel();
    if (m_view)
        m_view->installEventFilter(this);
}

WHRectangularCrop::~WHRectangularCrop() = default;

// Creates the widgets, gives them their first values and connects them last, so that the first
// values reach no slot. Deleting the old panel deletes its child widgets too, which leaves the
// member pointers dangling until they are assigned again below.
void WHRectangularCrop::buildPanel()
{
    delete m_toolWidget.data();
    QWidget *panel = new QWidget;
    panel->setObjectName(QStringLiteral("WHRectangularCrop"));
    m_toolWidget = panel;

    m_gbCrop = new QGroupBox(tr("Crop zone"), panel);
    m_gbCrop->setObjectName(QStringLiteral("m_gbCrop"));
    auto *grid = new QGridLayout(m_gbCrop);
    m_pbAuto = new QPushButton(tr("Auto"), m_gbCrop);
    m_pbAuto->setObjectName(QStringLiteral("m_pbAuto"));
    grid->addWidget(m_pbAuto, 0, 1, 1, 2);
    m_pbFullSphere = new QPushButton(m_actFullSphere->icon(), m_actFullSphere->text(), m_gbCrop);
    m_pbFullSphere->setObjectName(QStringLiteral("m_pbFullSphere"));
    grid->addWidget(m_pbFullSphere, 1, 1, 1, 2);
    m_sbXMin = normalBox(m_gbCrop, "m_sbXMin");
    m_sbXMax = normalBox(m_gbCrop, "m_sbXMax");
    m_sbYMin = normalBox(m_gbCrop, "m_sbYMin");
    m_sbYMax = normalBox(m_gbCrop, "m_sbYMax");
    m_sbThetaMin = box(m_gbCrop, "m_sbThetaMin", -180, 180);
    m_sbThetaMax = box(m_gbCrop, "m_sbThetaMax", -180, 180);
    m_sbPhiMin = box(m_gbCrop, "m_sbPhiMin", -90, 90);
    m_sbPhiMax = box(m_gbCrop, "m_sbPhiMax", -90, 90);
    m_sbRotation = box(m_gbCrop, "m_sbRotation", -180, 180);
    m_lbTheta = new QLabel(tr("Theta Min/Max:"), m_gbCrop);
    m_lbPhi = new QLabel(tr("Phi Min/Max:"), m_gbCrop);
    grid->addWidget(new QLabel(tr("X Min/Max:"), m_gbCrop), 2, 0);
    grid->addWidget(m_sbXMin, 2, 1);
    grid->addWidget(m_sbXMax, 2, 2);
    grid->addWidget(new QLabel(tr("Y Min/Max:"), m_gbCrop), 3, 0);
    grid->addWidget(m_sbYMin, 3, 1);
    grid->addWidget(m_sbYMax, 3, 2);
    grid->addWidget(m_lbTheta, 4, 0);
    grid->addWidget(m_sbThetaMin, 4, 1);
    grid->addWidget(m_sbThetaMax, 4, 2);
    grid->addWidget(m_lbPhi, 5, 0);
    grid->addWidget(m_sbPhiMin, 5, 1);
    grid->addWidget(m_sbPhiMax, 5, 2);
    grid->addWidget(new QLabel(tr("Rotation:"), m_gbCrop), 6, 0);
    grid->addWidget(m_sbRotation, 6, 1);
    grid->setColumnStretch(7, 1);

    m_gbRatio = new QGroupBox(tr("Ratio"), panel);
    m_gbRatio->setObjectName(QStringLiteral("m_gbRatio"));
    auto *ratio = new QGridLayout(m_gbRatio);
    m_cbRatioMode = new QComboBox(m_gbRatio);
    m_cbRatioMode->setObjectName(QStringLiteral("m_cbRatioMode"));
    m_cbRatioMode->addItems({tr("Normal"), tr("Ratio")});
    // The minimum of 0.01 keeps both sides of the ratio above zero, since fitRatio divides by the
    // width and also by the ratio itself.
    m_sbWidth = box(m_gbRatio, "m_sbWidth", 0.01, 100);
    m_sbWidth->setValue(2);
    m_sbHeight = box(m_gbRatio, "m_sbHeight", 0.01, 100);
    m_sbHeight->setValue(1);
    m_pbSwap = new QPushButton(m_actSwap->icon(), m_actSwap->text(), m_gbRatio);
    m_pbSwap->setObjectName(QStringLiteral("m_pbSwap"));
    ratio->addWidget(new QLabel(tr("Style:"), m_gbRatio), 0, 0);
    ratio->addWidget(m_cbRatioMode, 0, 1);
    ratio->addWidget(new QLabel(tr("Width:"), m_gbRatio), 1, 0);
    ratio->addWidget(m_sbWidth, 1, 1);
    ratio->addWidget(new QLabel(tr("Height:"), m_gbRatio), 2, 0);
    ratio->addWidget(m_sbHeight, 2, 1);
    ratio->addWidget(m_pbSwap, 1, 2, 2, 1, Qt::AlignCenter);
    ratio->setColumnStretch(3, 1);

    m_gbOpacity = new QGroupBox(tr("Opacity"), panel);
    m_gbOpacity->setObjectName(QStringLiteral("m_gbOpacity"));
    auto *opacity = new QVBoxLayout(m_gbOpacity);
    m_wcMask = new ZuiFrameColorAlpha(1, m_gbOpacity);
    m_wcMask->setObjectName(QStringLiteral("m_wcMask"));
    m_wcMask->SetValue(m_maskColour);
    opacity->addWidget(m_wcMask);

    m_lbRefusal = new QLabel(panel);
    m_lbRefusal->setObjectName(QStringLiteral("m_lbRefusal"));
    m_lbRefusal->setWordWrap(true);
    m_lbRefusal->hide();

    m_tbApply = ToolPanelButton(panel, m_actApply, "m_tbApply");
    m_tbCancel = ToolPanelButton(panel, m_actCancel, "m_tbCancel");

    auto *column = new QVBoxLayout(panel);
    column->addWidget(m_gbCrop);
    column->addWidget(m_gbRatio);
    column->addWidget(m_gbOpacity);
    column->addWidget(m_lbRefusal);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_tbApply);
    row->addWidget(m_tbCancel);
    column->addLayout(row);
    column->addStretch();
    // With the GPU on, PostPaintEvent paints no veil, so its colour and opacity would have no
    // effect there.
    if (IsGpuEnabled())
        m_gbOpacity->hide();
    // Called by hand because nothing is connected yet: it greys out the width, height and swap
    // controls to match the first style in the list.
    OnCBRatioModeCurrentIndexChanged(0);

    // Connected to pressed, so Auto acts when the button goes down and not when it is let go.
    connect(m_pbAuto, &QPushButton::pressed, this, &WHRectangularCrop::OnAutoCrop);
    connect(m_actApply, &QAction::triggered, this, &WHRectangularCrop::OnEnterTriggered);
    connect(m_actCancel, &QAction::triggered, this, &WHRectangularCrop::OnCancelTriggered);
    const auto changed = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    for (QDoubleSpinBox *b : {m_sbXMin, m_sbXMax})
        connect(b, changed, this, &WHRectangularCrop::OnXChanged);
    for (QDoubleSpinBox *b : {m_sbYMin, m_sbYMax})
        connect(b, changed, this, &WHRectangularCrop::OnYChanged);
    for (QDoubleSpinBox *b : {m_sbThetaMin, m_sbThetaMax})
        connect(b, changed, this, &WHRectangularCrop::OnThetaChanged);
    for (QDoubleSpinBox *b : {m_sbPhiMin, m_sbPhiMax})
        connect(b, changed, this, &WHRectangularCrop::OnPhiChanged);
    connect(m_sbRotation, changed, this, &WHRectangularCrop::OnRotateChanged);
    connect(m_wcMask, &ZuiFrameColorAlpha::ValueChanged, this, &WHRectangularCrop::OnWCBMaskValueChanged);
    connect(m_cbRatioMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WHRectangularCrop::OnCBRatioModeCurrentIndexChanged);
    connect(m_pbSwap, &QPushButton::clicked, this, &WHRectangularCrop::OnRatioSwapTriggered);
    connect(m_pbFullSphere, &QPushButton::clicked, this, &WHRectangularCrop::OnFullSphereTriggered);
    connect(m_sbWidth, changed, this, &WHRectangularCrop::OnSBRatioWidhValueChanged);
    connect(m_sbHeight, changed, this, &WHRectangularCrop::OnSBRatioHeightValueChanged);
}

// Null when the view is of another class; callers test the result before using it.
WPano5 *WHRectangularCrop::pano5() const { return qobject_cast<WPano5 *>(m_view); }

void WHRectangularCrop::SetPano(Pano *pano)
{
    EditorToolLayer::SetPano(pano);
    // The unique connection keeps a second call with the same panorama from running OnPanoUpdated
    // twice for each update.
    if (pano)
        connect(pano, &Pano::Updated, this, &WHRectangularCrop::OnPanoUpdated, Qt::UniqueConnection);
}

// ---- State bytes ----

QByteArray WHRectangularCrop::SaveState() const
{
    // The order of the fields is the format: RestoreState reads version, colour, style, width and
    // height in this same order. A change of layout needs a new kVersion, or old blocks would be
    // read as the new layout.
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << qint32(kVersion) << m_maskColour << qint32(m_cbRatioMode->currentIndex())
      << static_cast<float>(m_sbWidth->value()) << static_cast<float>(m_sbHeight->value());
    return out;
}

// Reads the whole block into locals before it touches a member or a widget. A block of another
// version is refused with false and leaves the tool as it was.
bool WHRectangularCrop::RestoreState(const QByteArray &state)
{
    QDataStream s(state);
    qint32 version = 0, style = 0;
    QColor colour;
    float width = 0, height = 0;
    s >> version;
    if (s.status() != QDataStream::Ok || quint32(version) != kVersion)
        return false;
    s >> colour >> style >> width >> height;
    if (s.status() != QDataStream::Ok)
        return false; // a short block changes nothing
    m_maskColour = colour;
    // The boxes keep the values in their ranges.
    m_cbRatioMode->setCurrentIndex(style == 1 ? 1 : 0);
    // NaN does not compare with the limits of a range, so it is replaced by the default 2 by 1
    // before it reaches the boxes.
    m_sbWidth->setValue(std::isnan(width) ? 2.0 : width);
    m_sbHeight->setValue(std::isnan(height) ? 1.0 : height);
    m_wcMask->SetValue(colour);
    return true;
}

// ---- The rectangle ----

void WHRectangularCrop::fitRatio(RatioRule rule)
{
    // Style 0 leaves the shape free; style 1 forces the half sizes to the ratio, and the rule says
    // which measure survives.
    if (m_cbRatioMode->currentIndex() != 1)
        return;
    // Height over width, so 2 by 1 gives 0.5.
    const float r = static_cast<float>(m_sbHeight->value()) / static_cast<float>(m_sbWidth->value());
    switch (rule) {
    case Diagonal: {
        // Keeps the length of the diagonal, which must be taken before either half size is
        // overwritten. Halves of 30 and 40 with a ratio of 0.5 have a half diagonal of 50 and an
        // angle of 26.57 degrees, and become 44.72 and 22.36. Both results are positive whatever
        // the signs were before.
        const float d = std::sqrt(static_cast<float>(m_halfWidth * m_halfWidth + m_halfHeight * m_halfHeight));
        const float a = std::atan(r);
        m_halfWidth = d * std::cos(a);
        m_halfHeight = d * std::sin(a);
        break;
    }
    // One side is kept and the other follows: at 0.5, a half width of 30 gives a half height of
    // 15, and a half height of 40 gives a half width of 80.
    case WidthLed: m_halfHeight = m_halfWidth * r; break;
    case HeightLed: m_halfWidth = m_halfHeight / r; break;
    }
}

// Replaces the marquee by bounds in panorama pixels; 100 to 500 becomes centre 300 and half size
// 200. Does nothing while the tool is disabled, so callers that enable it must do so first. The
// tilt in m_theta is left as it is.
void WHRectangularCrop::SetCropRect(double xMin, double xMax, double yMin, double yMax, RatioRule rule)
{
    if (!IsEnabled())
        return;
    m_centreX = (xMin + xMax) / 2;
    m_centreY = (yMin + yMax) / 2;
    m_halfWidth = (xMax - xMin) / 2;
    m_halfHeight = (yMax - yMin) / 2;
    // Ends any gesture under way and leaves Empty, so the next press tests the handles instead of
    // starting a new marquee.
    m_state = Idle;
    fitRatio(rule);
    UpdateFields();
    Repaint();
}

// Converts two opposite corners to pixels and goes on from there, so the ratio is fitted to the
// shape in pixels and not in normalised units.
void WHRectangularCrop::SetCropRectXYn(double xnMin, double xnMax, double ynMin, double ynMax, RatioRule rule)
{
    if (!m_pano)
        return;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    m_pano->XYnToPanoXY(xnMin, ynMin, x0, y0);
    m_pano->XYnToPanoXY(xnMax, ynMax, x1, y1);
    SetCropRect(x0, x1, y0, y1, rule);
}

// Shows the rectangle in the boxes without changing it. The boxes round and clamp but the members
// do not, so a marquee that reaches past the panorama shows the limit of the box while its real
// bounds stay.
void WHRectangularCrop::UpdateFields()
{
    if (!m_pano)
        return;
    // Each setValue below can emit valueChanged. Without this flag the slot would rebuild the
    // rectangle from boxes that are partly old and already rounded.
    m_updating = true;
    double xn0 = 0, yn0 = 0, xn1 = 0, yn1 = 0;
    m_pano->PanoXYToXYn(m_centreX - m_halfWidth, m_centreY - m_halfHeight, xn0, yn0);
    m_pano->PanoXYToXYn(m_centreX + m_halfWidth, m_centreY + m_halfHeight, xn1, yn1);
    m_sbXMin->setValue(xn0);
    m_sbXMax->setValue(xn1);
    m_sbYMin->setValue(yn0);
    m_sbYMax->setValue(yn1);
    double t0 = 0, t1 = 0, p0 = 0, p1 = 0;
    // The angles come from the unrounded bounds, not from what the boxes now hold, so rounding
    // does not add up.
    m_pano->XYnCropToThetaPhiCrop(xn0, xn1, yn0, yn1, t0, t1, p0, p1);
    const double toDeg = 180.0 / kPi;
    m_sbThetaMin->setValue(t0 * toDeg);
    m_sbThetaMax->setValue(t1 * toDeg);
    m_sbPhiMin->setValue(p0 * toDeg);
    m_sbPhiMax->setValue(p1 * toDeg);
    // A roll made with the mouse runs from 0 to a full turn, while the box takes -180 to 180: 270
    // degrees is shown as -90.
    double r = m_rotation;
    if (r > kPi)
        r -= 2 * kPi;
    if (r < -kPi)
        r += 2 * kPi;
    m_sbRotation->setValue(r * toDeg);
    m_pbFullSphere->setText(m_pano->GetProjection() == 0 ? tr("Full sphere (360x180)") : tr("Maximum projection"));
    m_updating = false;
}

// Proposes the panorama's automatic crop as the marquee; nothing is applied until the user
// confirms.
void WHRectangularCrop::applyAutoCrop()
{
    if (!m_pano)
        return;
    float xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    m_pano->GetAutoCrop(xmin, xmax, ymin, ymax);
    SetCropRect(xmin, xmax, ymin, ymax, Diagonal);
    // The copy is taken from the members after SetCropRect has stored them, so isAutoRect can
    // compare the same doubles exactly, without a tolerance.
    const double shown[5] = {m_centreX, m_centreY, m_halfWidth, m_halfHeight, m_theta};
    std::copy(shown, shown + 5, m_autoRect);
    m_autoProposed = true;
}

// True while the proposed rectangle stands unedited and level. A drag that shifts the centre by
// one pixel is enough to make it a crop of the user's own.
bool WHRectangularCrop::isAutoRect() const
{
    const double shown[5] = {m_centreX, m_centreY, m_halfWidth, m_halfHeight, m_theta};
    return m_autoProposed && std::equal(shown, shown + 5, m_autoRect) && m_theta == 0.0;
}

void WHRectangularCrop::SetEnabled(bool b)
{
    // The base class comes first: loading the stored crop does nothing to the marquee until
    // IsEnabled() is true.
    EditorToolLayer::SetEnabled(b);
    if (b && m_pano)
        startOnCropInForce();
}

void WHRectangularCrop::OnEnableTriggered(bool b)
{
    if (b && m_pano)
        startOnCropInForce();
    Repaint();
}

// Begins a session from the crop the panorama stores, dropping an earlier Auto proposal and
// refusal text. Recording the crop at the end means an update that does not alter it will leave
// the marquee alone.
void WHRectangularCrop::startOnCropInForce()
{
    m_autoProposed = false;
    m_lbRefusal->hide();
    OnCancelTriggered();
    rememberStoredCrop();
}

void WHRectangularCrop::OnAutoCrop()
{
    // Must come before applyAutoCrop: enabling reloads the stored crop and clears m_autoProposed,
    // which would undo the proposal.
    SetEnabled(true);
    applyAutoCrop();
}

// Copies the four normalised bounds out while the locker is alive, so callers work on their own
// values afterwards. Needs a panorama; callers check m_pano first.
void WHRectangularCrop::storedCrop(double &xnMin, double &xnMax, double &ynMin, double &ynMax) const
{
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano, &def);
    xnMin = def->x_nMin;
    xnMax = def->x_nMax;
    ynMin = def->y_nMin;
    ynMax = def->y_nMax;
}

// The stored bounds with the panorama's size in pixels. The size belongs to the comparison because
// the marquee is kept in pixels: the same normalised bounds fall on other pixels once the panorama
// is resized.
void WHRectangularCrop::cropPlacement(double placement[6]) const
{
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano, &def);
    const double values[6] = {
        def->x_nMin, def->x_nMax, def->y_nMin, def->y_nMax, double(def->panoWidth), double(def->panoHeight)};
    std::copy(values, values + 6, placement);
}

void WHRectangularCrop::rememberStoredCrop()
{
    // Stays false without a panorama, so OnPanoUpdated does not compare against values that were
    // not filled in.
    m_cropSeen = m_pano != nullptr;
    if (m_pano)
        cropPlacement(m_seenCrop);
}

// Tells whether applying would change the stored crop, comparing in normalised units. With a
// stored bound of 0.2, a marquee at 0.2005 counts as unchanged and one at 0.202 as changed. An
// empty marquee is not dirty, and the roll is not looked at here; OnEnterTriggered tests it on its
// own.
bool WHRectangularCrop::isDirty()
{
    if (m_halfWidth == 0 && m_halfHeight == 0)
        return false;
    if (!m_pano)
        return false;
    double d0, d1, d2, d3;
    storedCrop(d0, d1, d2, d3);
    double xn0 = 0, yn0 = 0, xn1 = 0, yn1 = 0;
    m_pano->PanoXYToXYn(m_centreX - m_halfWidth, m_centreY - m_halfHeight, xn0, yn0);
    m_pano->PanoXYToXYn(m_centreX + m_halfWidth, m_centreY + m_halfHeight, xn1, yn1);
    return std::fabs(xn0 - d0) > 0.001 || std::fabs(xn1 - d1) > 0.001 || std::fabs(yn0 - d2) > 0.001 ||
           std::fabs(yn1 - d3) > 0.001;
}

// Answer to a question about unsaved changes: 0 applies the marquee, any other value goes back to
// the stored crop.
void WHRectangularCrop::dirtyValidation(int type)
{
    if (type == 0)
        OnEnterTriggered();
    else
        OnCancelTriggered();
}

void WHRectangularCrop::OnEnterTriggered()
{
    SetCursor(Qt::ArrowCursor);
    if ((m_halfWidth == 0 && m_halfHeight == 0) || !m_pano)
        return;
    // Settled before the marquee is zeroed below, as it decides both the early return and which
    // call is made. An untouched Auto rectangle is applied even where its bounds equal the stored
    // ones.
    const bool automatic = isAutoRect();
    // The crop in force, shown as it is and not rolled meanwhile, asks for
    // no new step.
    if (!automatic && m_rotation == 0.0 && !isDirty())
        return;
    // A marquee that holds no part of the pictures would give an output of
    // transparent pixels alone: it is refused and stays for the user to move.
    double xn0 = 0, yn0 = 0, xn1 = 0, yn1 = 0;
    m_pano->PanoXYToXYn(m_centreX - m_halfWidth, m_centreY - m_halfHeight, xn0, yn0);
    m_pano->PanoXYToXYn(m_centreX + m_halfWidth, m_centreY + m_halfHeight, xn1, yn1);
    // Zero refuses the crop, a value between 0 and 1 applies it with a notice, and 1 applies it
    // silently. A negative result passes both tests and is applied without a message.
    const float covered = m_pano->CropCoverage(xn0, xn1, yn0, yn1);
    if (covered == 0.0f) {
        say(tr("This crop holds no part of the pictures: it was not applied. Move it over the panorama."));
        return;
    }
    m_lbRefusal->hide();
    if (covered > 0.0f && covered < 1.0f)
        say(tr("The crop reaches past the pictures: the output will be transparent there."), false);
    // The Auto rectangle left as it was is applied as the automatic crop,
    // which then follows a change of projection; any other is the user's.
    if (automatic)
        m_pano->PanoramaAutoCrop();
    else
        m_pano->PanoramaCrop(static_cast<float>(m_centreX), static_cast<float>(m_centreY),
                             static_cast<float>(m_halfWidth), static_cast<float>(m_halfHeight),
                             static_cast<float>(m_theta));
    m_autoProposed = false;
    // An empty marquee is not drawn, is not dirty and makes a second Enter return early, so
    // nothing can be applied twice while the panorama has yet to report its update.
    m_centreX = m_centreY = m_halfWidth = m_halfHeight = 0;
    // m_rotation and m_rotationSent go back to zero together; resetting one alone would make
    // sendRotation send a false difference.
    m_theta = m_rotation = m_rotationSent = 0;
    m_reloadPending = true;
    Repaint();
}

// A refusal also stays in the panel until a crop is accepted or the tool starts again; other
// messages go to the status line alone.
void WHRectangularCrop::say(const QString &text, bool refusal)
{
    if (refusal) {
        m_lbRefusal->setText(text);
        m_lbRefusal->show();
    }
    if (WPano5 *v = pano5())
        emit v->StatusMessage(text, 10000);
}

// Serves as the general reload too: startOnCropInForce and OnPanoUpdated call it to bring the
// stored crop back. In Ratio style the reloaded rectangle is fitted to the ratio again, so it can
// differ from the stored one.
void WHRectangularCrop::OnCancelTriggered()
{
    if (!m_pano)
        return;
    SetCursor(Qt::ArrowCursor);
    // Only the rectangle comes back: the roll already sent to the panorama
    // since the last apply stays.
    double d0, d1, d2, d3;
    storedCrop(d0, d1, d2, d3);
    if (IsEnabled())
        SetCropRectXYn(d0, d1, d2, d3, Diagonal);
    Repaint();
}

// Follows the panorama. After an apply the marquee is loaded again without a comparison; otherwise
// it moves only if the stored crop or the size changed, and not in the middle of a drag, where it
// would jump from under the pointer.
void WHRectangularCrop::OnPanoUpdated()
{
    if (m_reloadPending && IsEnabled()) {
        if (m_pano)
            OnCancelTriggered();
        m_reloadPending = false;
    } else if (IsEnabled() && m_pano && m_cropSeen && m_state != Moving && m_state != Resizing && m_state != Rotating) {
        // The crop changed under the tool (undo, redo): the marquee goes
        // where the panorama's crop now is. An update that leaves the crop
        // as it was keeps the marquee the user is making.
        double now[6];
        cropPlacement(now);
        if (!std::equal(now, now + 6, m_seenCrop))
            OnCancelTriggered();
    }
    // Must follow the comparison above: recorded earlier, the crop would always equal itself and
    // an undo would go unnoticed.
    rememberStoredCrop();
    // The angle controls are hidden when the panorama reports no valid theta and phi range.
    const bool valid = m_pano && m_pano->isThetaPhiRangeValid();
    for (QWidget *w : std::initializer_list<QWidget *>{m_lbTheta, m_lbPhi, m_sbThetaMin, m_sbThetaMax, m_sbPhiMin,
                                                       m_sbPhiMax})
        w->setVisible(valid);
}

// ---- Panel ----

void WHRectangularCrop::normalisedBoundsChanged(RatioRule rule)
{
    if (m_updating)
        return;
    SetCropRectXYn(m_sbXMin->value(), m_sbXMax->value(), m_sbYMin->value(), m_sbYMax->value(), rule);
    Repaint();
}

// The boxes hold degrees and the Pano takes radians. The bounds pass through normalised units on
// their way to pixels, so these edits end in the same code as the X and Y ones.
void WHRectangularCrop::angularBoundsChanged(RatioRule rule)
{
    if (m_updating || !m_pano)
        return;
    const double r = kPi / 180.0;
    double x0, x1, y0, y1;
    m_pano->ThetaPhiCropToXYnCrop(m_sbThetaMin->value() * r, m_sbThetaMax->value() * r, m_sbPhiMin->value() * r,
                                  m_sbPhiMax->value() * r, x0, x1, y0, y1);
    SetCropRectXYn(x0, x1, y0, y1, rule);
    Repaint();
}

// The axis being edited leads, so the typed value is kept and the other side gives way: at 2 by 1,
// X bounds 400 pixels apart give a height of 200. The angle pairs follow the same rule.
void WHRectangularCrop::OnXChanged(double) { normalisedBoundsChanged(WidthLed); }
void WHRectangularCrop::OnYChanged(double) { normalisedBoundsChanged(HeightLed); }
void WHRectangularCrop::OnThetaChanged(double) { angularBoundsChanged(WidthLed); }
void WHRectangularCrop::OnPhiChanged(double) { angularBoundsChanged(HeightLed); }

// Sends only the part of the roll the panorama has not had yet: with 20 degrees sent and 30
// reached, 10 go out. Where the mouse carries the roll over the full turn, from 350 to 10, the
// difference is -340, which ends in the same position as +20.
void WHRectangularCrop::sendRotation()
{
    if (WPano5 *v = pano5())
        v->SetRenderRect(QRectF(m_centreX - m_halfWidth, m_centreY - m_halfHeight, 2 * m_halfWidth, 2 * m_halfHeight));
    const float difference = static_cast<float>(m_rotation - m_rotationSent);
    if (difference != 0.0f || std::isnan(difference)) {
        m_rotationSent = m_rotation;
        if (m_pano)
            m_pano->RTPPanoRotate(static_cast<float>(m_centreX), static_cast<float>(m_centreY), difference);
    }
}

// Typing here rolls the panorama, not the marquee, whose tilt in m_theta is not touched. The value
// can be negative, unlike a roll made with the mouse; UpdateFields copes with both.
void WHRectangularCrop::OnRotateChanged(double value)
{
    if (m_updating)
        return;
    m_rotation = value * kPi / 180.0;
    sendRotation();
    Repaint();
}

void WHRectangularCrop::OnWCBMaskValueChanged(QColor colour)
{
    if (m_updating)
        return;
    m_maskColour = colour;
    Repaint();
}

// The ratio controls work in style 1 alone. The marquee keeps its shape on a change of style and
// is fitted at its next edit.
void WHRectangularCrop::OnCBRatioModeCurrentIndexChanged(int index)
{
    if (m_updating)
        return;
    for (QWidget *w : std::initializer_list<QWidget *>{m_sbWidth, m_sbHeight, m_pbSwap})
        w->setEnabled(index == 1);
}

void WHRectangularCrop::OnRatioSwapTriggered()
{
    if (m_updating)
        return;
    // The old width is kept aside because the next line overwrites it. The boxes change one after
    // the other, so 2 by 1 is briefly 1 by 1 before it becomes 1 by 2.
    const double w = m_sbWidth->value();
    m_sbWidth->setValue(m_sbHeight->value());
    m_sbHeight->setValue(w);
}

void WHRectangularCrop::OnFullSphereTriggered()
{
    if (m_updating || !IsEnabled())
        return;
    SetCropRectXYn(0, 1, 0, 1, Diagonal);
}

// ---- Gestures ----

QPointF WHRectangularCrop::eventPoint(const QMouseEvent *e) const
{
    // Rounds to whole widget pixels before the conversion, halves upwards: 10.5 becomes 11.
    const QPointF local = e->localPos();
    return WidgetToImage(QPointF(std::floor(local.x() + 0.5), std::floor(local.y() + 0.5)));
}

// Returns 0 inside, 1 to 4 for the corners clockwise from top left, 5 left, 6 top, 7 right, 8
// bottom, 9 outside and -1 if no test fits. With halves of 100 and 50 and a reach of 10, the point
// (-95, 0) from the centre gives 5 and (-95, 45) gives 4, since y grows downwards.
int WHRectangularCrop::HitTest(const QPointF &p) const
{
    // Ten widget pixels expressed in image pixels, so the handles are as easy to grab at any zoom:
    // at zoom 0.5 the reach is 20.
    const float t = 10.0f / GetZoom();
    const float c = std::cos(static_cast<float>(m_theta)), s = std::sin(static_cast<float>(m_theta));
    const float dx = static_cast<float>(p.x() - m_centreX), dy = static_cast<float>(p.y() - m_centreY);
    // Turns the offset into the marquee's own axes, so the tests below can treat a tilted marquee
    // as a level one.
    const float u = c * dx + s * dy, v = c * dy - s * dx;
    const float w = static_cast<float>(m_halfWidth), h = static_cast<float>(m_halfHeight);
    if (std::fabs(u) >= w + t || std::fabs(v) >= h + t)
        return 9;
    if (std::fabs(u) <= w - t && std::fabs(v) <= h - t)
        return 0;
    const bool left = std::fabs(u + w) < t, right = std::fabs(u - w) < t;
    const bool top = std::fabs(v + h) < t, bottom = std::fabs(v - h) < t;
    // Corners come before edges because a point near a corner is near two edges as well. On a
    // marquee smaller than the reach the tests overlap and the first wins: with halves of 4 and a
    // reach of 10, its centre gives 1.
    if (left && top)
        return 1;
    if (right && top)
        return 2;
    if (right && bottom)
        return 3;
    if (left && bottom)
        return 4;
    if (left && -h < v && v < h)
        return 5;
    if (top && -w < u && u < w)
        return 6;
    if (right && -h < v && v < h)
        return 7;
    if (bottom && -w < u && u < w)
        return 8;
    return -1;
}

void WHRectangularCrop::SetRotateCursor(const QPointF &p)
{
    const double dx = p.x() - m_centreX, dy = p.y() - m_centreY;
    // Product of the lengths of the pointer's offset and of the half width, for the cosine below.
    // It is zero with the pointer on the centre or no width, and the angle then stays 0.
    const float len = std::sqrt(static_cast<float>(dx * dx + dy * dy)) * std::fabs(static_cast<float>(m_halfWidth));
    float a = 0;
    if (len > 0) {
        // Clamped because rounding can push the quotient just past 1, where acos gives NaN.
        const float cosine = std::max(-1.0f, std::min(1.0f, static_cast<float>(dx * m_halfWidth) / len));
        a = static_cast<float>(std::acos(cosine) * 180.0 / kPi);
        // acos cannot tell above from below. As y grows downwards, a pointer straight above the
        // centre stays at 90 and one straight below becomes 270.
        if (-(m_halfWidth * dy) < 0)
            a = 360.0f - a;
    }
    // Slot 7 covers the sector around 0, from 340 through 360 to 20. The sectors on the axes are
    // 40 degrees wide and the diagonal ones 50, so 45 degrees gives slot 8.
    int index = 7;
    if (a >= 20 && a < 70)
        index = 8;
    else if (a >= 70 && a < 110)
        index = 9;
    else if (a >= 110 && a < 160)
        index = 10;
    else if (a >= 160 && a < 200)
        index = 11;
    else if (a >= 200 && a < 250)
        index = 12;
    else if (a >= 250 && a < 290)
        index = 13;
    else if (a >= 290 && a < 340)
        index = 14;
    SetCursor(m_cursors[index]);
}

void WHRectangularCrop::hoverCursor(const QPointF &p)
{
    const int code = HitTest(p);
    if (code == 0) {
        SetCursor(m_cursors[0]);
    } else if (code >= 1 && code <= 8) {
        // The resize arrows turn with the marquee, so its tilt picks a sector in the same way; a
        // negative tilt counts as sector 0.
        const float deg = static_cast<float>(180.0 * m_theta / kPi);
        int sector = 0;
        const float bounds[8] = {20, 70, 110, 160, 200, 250, 290, 340};
        if (deg >= 0 && deg < 340)
            for (int i = 0; i < 8; ++i)
                if (deg >= bounds[i])
                    sector = i + 1;
        if (sector >= 8 || deg < 0)
            sector = 0;
        // Opposite handles share an arrow, which leaves four classes: the two diagonals, left with
        // right, and top with bottom.
        const int cls = (code == 1 || code == 3) ? 0 : (code == 2 || code == 4) ? 1 : (code == 5 || code == 7) ? 2 : 3;
        static const int table[4][4] = {{5, 6, 4, 3}, {3, 4, 5, 6}, {6, 5, 3, 4}, {4, 3, 6, 5}};
        // A double arrow looks the same after half a turn, hence sector modulo 4. A level left
        // edge takes slot 4; at a tilt of 45 degrees it takes slot 5, the one a level top left
        // corner uses.
        SetCursor(m_cursors[table[sector % 4][cls]]);
    } else if (code == 9) {
        SetRotateCursor(p);
    }
}

// In Empty, a press starts a marquee of no size and holds its bottom right corner, so the drag
// pulls it open. In Idle, the place pressed picks the gesture, and a press outside starts a roll,
// not a new marquee. Other states ignore the press, as a gesture is already running.
void WHRectangularCrop::MousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPointF p = eventPoint(e);
    if (m_state == Empty) {
        m_state = Resizing;
        m_handle = 3;
        m_theta = m_rotation = 0;
        m_halfWidth = m_halfHeight = 0;
        m_centreX = m_lastX = p.x();
        m_centreY = m_lastY = p.y();
    } else if (m_state == Idle) {
        m_lastX = p.x();
        m_lastY = p.y();
        m_handle = HitTest(p);
        if (m_handle == 0) {
            SetCursor(m_cursors[1]);
            m_state = Moving;
        } else if (m_handle == 9) {
            m_state = Rotating;
        } else {
            // A hit of -1 also lands here; resizeStep knows no such handle and returns without a
            // change.
            m_state = Resizing;
        }
    }
}

// Works from the last pointer position, not from the start of the drag, so each step must store
// its own position for the next.
void WHRectangularCrop::resizeStep(const QPointF &p)
{
    const double dx = p.x() - m_lastX, dy = p.y() - m_lastY;
    m_lastX = p.x();
    m_lastY = p.y();
    const float c = std::cos(static_cast<float>(m_theta)), s = std::sin(static_cast<float>(m_theta));
    float du = c * static_cast<float>(dx) + s * static_cast<float>(dy);
    float dv = c * static_cast<float>(dy) - s * static_cast<float>(dx);
    // A side moved by 10 changes the full width by 10 but the half width by 5. With Ctrl the
    // opposite side moves as well, so the half width takes the whole 10.
    if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier)) {
        du /= 2;
        dv /= 2;
    }
    // The old half sizes are needed below to find the point that must not move, after the switch
    // has changed the members.
    const double w0 = m_halfWidth, h0 = m_halfHeight;
    double fu = 0, fv = 0; // the fixed point, in units of the half sizes
    RatioRule rule = Diagonal;
    switch (m_handle) {
    case 1: m_halfWidth -= du; m_halfHeight -= dv; fu = 1; fv = 1; break;
    case 2: m_halfWidth += du; m_halfHeight -= dv; fu = -1; fv = 1; break;
    case 3: m_halfWidth += du; m_halfHeight += dv; fu = -1; fv = -1; break;
    case 4: m_halfWidth -= du; m_halfHeight += dv; fu = 1; fv = -1; break;
    case 5: m_halfWidth -= du; fu = 1; rule = WidthLed; break;
    case 6: m_halfHeight -= dv; fv = 1; rule = HeightLed; break;
    case 7: m_halfWidth += du; fu = -1; rule = WidthLed; break;
    case 8: m_halfHeight += dv; fv = -1; rule = HeightLed; break;
    default: return;
    }
    // Must run before the centre is worked out: the ratio can change either half size, and the
    // fixed point would drift if the centre came from the unfitted ones.
    fitRatio(rule);
    const double oldX = m_centreX, oldY = m_centreY;
    auto turned = [c, s](double u, double v) {
        return QPointF(static_cast<float>(c * u) - static_cast<float>(s * v),
                       static_cast<float>(s * u) + static_cast<float>(c * v));
    };
    // Finds the fixed point from the old sizes, then places the new centre so that it stays put.
    // Corner 3 of a level marquee at (0, 0) with halves 100 and 50, dragged by (20, 10), gives
    // halves 110 and 55, fixed point (-100, -50) and centre (10, 5).
    const QPointF fixed = QPointF(m_centreX, m_centreY) + turned(fu * w0, fv * h0);
    const QPointF centre = fixed - turned(fu * m_halfWidth, fv * m_halfHeight);
    m_centreX = centre.x();
    m_centreY = centre.y();
    // Ctrl resizes about the centre, so the shift just computed is dropped.
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
        m_centreX = oldX;
        m_centreY = oldY;
    }
    Repaint();
}

void WHRectangularCrop::rotationStep(const QPointF &p, Qt::KeyboardModifiers mods)
{
    // The step is the angle at the centre between the last and the present pointer position. If
    // either lies on the centre it has no direction, and the step counts as zero.
    const QPointF a(m_lastX - m_centreX, m_lastY - m_centreY), b(p.x() - m_centreX, p.y() - m_centreY);
    m_lastX = p.x();
    m_lastY = p.y();
    const float la = std::sqrt(static_cast<float>(a.x() * a.x() + a.y() * a.y()));
    const float lb = std::sqrt(static_cast<float>(b.x() * b.x() + b.y() * b.y()));
    double delta = 0;
    if (la > 0 && lb > 0) {
        const float cosine =
            std::max(-1.0f, std::min(1.0f, static_cast<float>(a.x() * b.x() + a.y() * b.y()) / (la * lb)));
        const double phi = std::acos(cosine);
        // The sign of the cross product gives the direction, positive being clockwise on screen as
        // y grows downwards.
        delta = a.x() * b.y() - a.y() * b.x() > 0 ? phi : -phi;
    }
    double r = m_rotation + delta;
    if (r >= 2 * kPi)
        r -= 2 * kPi;
    else if (r < 0)
        r += 2 * kPi;
    if (mods & Qt::ShiftModifier) {
        // Shift takes the nearest listed angle, so 50 becomes 45. Both 0 and 360 are listed
        // because distances are not measured around the turn: without 360, a roll of 355 would go
        // to 340.
        static const double snaps[17] = {0, 20, 45, 70, 90, 110, 135, 160, 180, 200, 225, 250, 270, 290, 315, 340, 360};
        double best = 0, bestDistance = 1e300;
        for (double deg : snaps) {
            const double rad = deg * kPi / 180.0;
            if (std::fabs(rad - r) < bestDistance) {
                bestDistance = std::fabs(rad - r);
                best = rad;
            }
        }
        r = best;
    }
    m_rotation = r;
    // The roll is carried by the panorama, so the marquee itself stays level.
    m_theta = 0;
    sendRotation();
    SetRotateCursor(p);
    Repaint();
}

void WHRectangularCrop::MouseMoveEvent(QMouseEvent *e)
{
    // Without a marquee there is nothing to hover over or drag, and a move with the right button
    // down is not for this tool.
    if (m_state == Empty || (e->buttons() & Qt::RightButton))
        return;
    const QPointF p = eventPoint(e);
    switch (m_state) {
    case Idle: hoverCursor(p); break;
    case Moving:
        m_centreX += p.x() - m_lastX;
        m_centreY += p.y() - m_lastY;
        m_lastX = p.x();
        m_lastY = p.y();
        Repaint();
        break;
    case Resizing: resizeStep(p); break;
    case Rotating: rotationStep(p, e->modifiers()); break;
    default: break;
    }
    // Dragging a side past the opposite one can make a half size negative. It is folded back here
    // because HitTest and the conversions expect positive sizes.
    m_halfWidth = std::fabs(m_halfWidth);
    m_halfHeight = std::fabs(m_halfHeight);
    UpdateFields();
}

void WHRectangularCrop::MouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || m_state == Empty)
        return;
    const QPointF p = eventPoint(e);
    // Tested again because the marquee may have moved or changed under the pointer, which decides
    // whether the open hand is shown. A later move sets the other cursors.
    m_handle = HitTest(p);
    if (m_handle == 0)
        SetCursor(m_cursors[0]);
    m_state = Idle;
    m_halfWidth = std::fabs(m_halfWidth);
    m_halfHeight = std::fabs(m_halfHeight);
    Repaint();
}

void WHRectangularCrop::MouseDoubleClickEvent(QMouseEvent *e)
{
    // Only the inner area counts: the band within reach of an edge belongs to the handles and does
    // not apply the crop.
    if (e->button() == Qt::LeftButton && HitTest(eventPoint(e)) == 0)
        OnEnterTriggered();
}

// Keys go to the view and not to this layer, so they are picked up here while the tool is on. The
// base class's false is returned, so the view still receives the key as well.
bool WHRectangularCrop::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_view && e->type() == QEvent::KeyPress && IsEnabled())
        ViewKeyPressEvent(static_cast<QKeyEvent *>(e));
    return QObject::eventFilter(watched, e);
}

// The keys click the panel's buttons instead of calling the slots, so the user sees the button go
// down.
void WHRectangularCrop::ViewKeyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape)
        m_tbCancel->animateClick(100);
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        m_tbApply->animateClick(100);
}

void WHRectangularCrop::PostPaintEvent(WLPaintEvent *e)
{
    QPainter *painter = e->GetPainter();
    QWidget *w = GetViewWidget();
    if (!painter || !w || (m_halfWidth == 0 && m_halfHeight == 0))
        return;
    painter->save();
    const float z = GetZoom();
    const QPointF c = ImageToWidget(QPointF(m_centreX, m_centreY));
    const double cs = std::cos(m_theta), sn = std::sin(m_theta);
    // Maps a point in the marquee's axes, in image pixels from its centre, to the widget: turned
    // by the tilt, then scaled by the zoom.
    auto at = [&](double u, double v) { return c + QPointF(z * (cs * u - sn * v), z * (sn * u + cs * v)); };
    const double hw = m_halfWidth, hh = m_halfHeight;
    const QPolygonF corners({at(-hw, -hh), at(hw, -hh), at(hw, hh), at(-hw, hh)});
    // The corners, the middles of the sides and the centre. The marks are drawn in widget pixels,
    // so they keep their size of 8 at any zoom.
    const QPointF marks[9] = {corners[0], corners[1], corners[2], corners[3], at(0, -hh),
                              at(hw, 0),  at(0, hh),  at(-hw, 0), c};
    if (!IsGpuEnabled()) {
        // QPainterPath fills by the odd-even rule, so the marquee inside the widget's rectangle is
        // enclosed twice and stays clear while the rest is veiled.
        QPainterPath veil;
        veil.addRect(QRectF(0, 0, w->width(), w->height()));
        veil.addPolygon(corners);
        veil.closeSubpath();
        painter->fillPath(veil, m_maskColour);
    }
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QBrush(QColor(255, 255, 0, 255)), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawPolygon(corners);
    painter->setPen(QPen(QBrush(QColor(0, 0, 0, 255)), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (const QPointF &m : marks)
        painter->drawRect(QRectF(m.x() - 4, m.y() - 4, 8, 8));
    painter->restore();
}
