/*
 * Edits one crop circle per picture of a list, through a layer on a preview or through number
 * boxes. Circles are kept in full-size pixels with the centre as an offset from the picture's
 * middle, while the layer works in pixels divided by m_previewFactor. m_circles holds the working
 * values and m_loadedCircles the baseline for IsModified and OnRestoreDefault. ShowImageDef sets
 * the factor and box ranges that the edit handlers rely on, m_updating keeps controls from
 * answering each other, and OnOK writes the changed circles to the pictures.
 */
#include "Vistamer2/pictures/WCircularCropSettings.h"

#include "Vistamer2/tools/WHCircularCrop.h"
#include "Vistamer2/views/ViewSettings.h"
#include "Vistamer2/views/WImage5.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZException.h"
#include "ZTools/ZSettingsManager.h"
#include "Zui/ZuiFrameColorAlpha.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <iostream>
#include <memory>

namespace {
const QString kAlphaKey = QStringLiteral("UICircularCropSettings/m_wcAlpha");
// Black at about half opacity, 128 of 255.
const QColor kAlphaDefault(0, 0, 0, 128);

// Clears a flag on every way out of a scope.
struct FlagGuard
{
    // The destructor sets false and does not bring back an earlier value, so guards on one flag
    // must not be nested: the inner one would reopen the handlers while the outer is still at
    // work.
    explicit FlagGuard(bool &f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
    bool &flag;
};
} // namespace

WCircularCropSettings::WCircularCropSettings(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(tr("Circular crop"));
    setWindowIcon(QIcon());

    m_view = new WImage5(this, nullptr, Qt::WindowFlags(), false);
    m_view->setObjectName(QStringLiteral("m_wiImage"));
    m_view->SetZoom(1, 1.0f);
    m_view->HideTools(0x3F);
    m_layer = new WHCircularCrop(m_view);
    m_layer->SetEnabled(true);

    auto spin = [this](const char *name) {
        auto *box = new QDoubleSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        return box;
    };
    m_sbRadius = spin("m_sbRadius");
    m_sbX = spin("m_sbX");
    m_sbY = spin("m_sbY");
    m_lbX = new QLabel(tr("Center X") + QStringLiteral(":"), this);
    m_lbY = new QLabel(tr("Y") + QStringLiteral(":"), this);
    m_lbRadius = new QLabel(tr("Radius") + QStringLiteral(":"), this);
    m_pbFullFrame = new QPushButton(tr("Set full frame"), this);
    m_pbFullFrame->setObjectName(QStringLiteral("m_pbFullFrame"));
    m_lbAlpha = new QLabel(tr("Alpha") + QStringLiteral(":"), this);
    m_wcAlpha = new ZuiFrameColorAlpha(1, this);
    m_wcAlpha->setObjectName(QStringLiteral("m_wcAlpha"));

    auto *column = new QVBoxLayout(this);
    column->addWidget(m_view);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_lbX);
    row->addWidget(m_sbX);
    row->addWidget(m_lbY);
    row->addWidget(m_sbY);
    row->addWidget(m_lbRadius);
    row->addWidget(m_sbRadius);
    row->addWidget(m_pbFullFrame);
    row->addStretch();
    row->addWidget(m_lbAlpha);
    row->addWidget(m_wcAlpha);
    column->addLayout(row);

    connect(m_view, &WImage5::Handle, this, &WCircularCropSettings::OnImageHandle);
    connect(m_layer, &WHCircularCrop::ValueChanged, this, &WCircularCropSettings::OnWHCircularCropValueChanged);
    connect(m_sbRadius, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &WCircularCropSettings::OnSBRadiusValueChanged);
    connect(m_sbX, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &WCircularCropSettings::OnSBXValueChanged);
    connect(m_sbY, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &WCircularCropSettings::OnSBYValueChanged);
    connect(m_pbFullFrame, &QPushButton::clicked, this, &WCircularCropSettings::OnPBFullFrameClicked);
    connect(m_wcAlpha, &ZuiFrameColorAlpha::ValueChanged, m_layer, &WHCircularCrop::SetColorMask);

    // Runs after the connections, so a ValueChanged raised by the colour control reaches the
    // layer.
    loadMaskColour();
}

WCircularCropSettings::~WCircularCropSettings()
{
    // The mask colour is stored on destruction, whether the circles were accepted or cancelled.
    if (ZSettingsManager *s = viewSettings())
        s->setValue(kAlphaKey, m_wcAlpha->value());
}

void WCircularCropSettings::loadMaskColour()
{
    ZSettingsManager *s = viewSettings();
    if (!s) {
        m_wcAlpha->SetValue(kAlphaDefault);
        return;
    }
    s->setDefault(kAlphaKey, kAlphaDefault, false);
    m_wcAlpha->SetValue(s->colorValue(kAlphaKey));
}

// Starts at 1 and adds 1 per halving until neither side exceeds 1024. The result serves as a plain
// divisor, not a power of two: 4000 x 3000 needs two halvings, to 1000 x 750, and gives 3, so its
// preview is 1333 x 1000.
int WCircularCropSettings::PreviewFactor(int width, int height)
{
    int k = 1;
    while (width > 1024 || height > 1024) {
        width /= 2;
        height /= 2;
        ++k;
    }
    return k;
}

// Looking up an unknown picture adds a default circle for it.
CropCircle &WCircularCropSettings::circleOf(ImageDef *picture) { return m_circles[picture]; }

void WCircularCropSettings::SetImageDefs(const QList<QPointer<ImageDef>> &list)
{
    m_list = list;
    for (const QPointer<ImageDef> &p : list) {
        ImageDef *picture = p.data();
        // A picture loaded earlier keeps its working circle, so a second call with an overlapping
        // list loses no edits. Pictures deleted meanwhile show up as null pointers.
        if (!picture || m_loadedCircles.contains(picture))
            continue;
        CropCircle c;
        c.halfWidth = picture->GetWidth() / 2;
        c.halfHeight = picture->GetHeight() / 2;
        c.coffX = picture->fisheyeCoffX;
        c.coffY = picture->fisheyeCoffY;
        c.radius = static_cast<float>(picture->fisheyeRadius);
        m_circles[picture] = c;
        m_loadedCircles[picture] = c;
    }
    if (list.isEmpty())
        return;
    {
        // OnImageHandle ignores signals raised while the list is being set, and the first picture
        // is then shown explicitly. The braces end this guard before ShowImageDef creates its own.
        FlagGuard guard(m_updating);
        m_view->SetImageList(list);
    }
    ShowImageDef(list.first().data());
}

void WCircularCropSettings::detectCircle(ImageDef *picture, int width, int height, CropCircle &circle)
{
    // Detection runs on the preview-size image, so its results are multiplied by k: with a factor
    // of 3, a radius of 300 is stored as 900.
    const float k = m_previewFactor;
    ZImage *locked = picture->Lock(width, height, false);
    // The lock is released on every way out, an exception included.
    const std::shared_ptr<void> release(nullptr, [&](void *) { picture->Unlock(width, height, false); });
    if (!locked)
        return; // an unreadable picture keeps radius 0
    // The two shared_ptr<void> objects hold null and exist for their deleters, which shared_ptr
    // runs even then. Destruction goes in reverse order, so grey is freed before the picture is
    // unlocked.
    ZImage grey;
    const std::shared_ptr<void> freeGrey(nullptr, [&](void *) { grey.Free(); });
    try {
        locked->ConvertTo(grey, 2, 8);
        double r = 0, x = 0, y = 0;
        grey.DetectCircle(r, x, y);
        circle.radius = static_cast<float>(k * r);
        circle.coffX = k * x;
        circle.coffY = k * y;
        // The detected circle also becomes the baseline, so it does not count as a modification.
        // changed is not set here, as detection is not an edit by the user.
        m_loadedCircles[picture] = circle;
    } catch (const ZException &) {
        // Nothing detected: the circle stays unset.
    }
}

void WCircularCropSettings::ShowImageDef(ImageDef *picture)
{
    if (!picture)
        return;
    // Without the flag, the setValue calls below would run the handlers and mark a circle as
    // changed just because it was shown.
    FlagGuard guard(m_updating);
    const float w = static_cast<float>(picture->GetWidth());
    const float h = static_cast<float>(picture->GetHeight());
    // Ranges come before values because setValue clamps to them. For 4000 x 3000 the radius may
    // reach 5000 and the offsets 2000 and 1500 either way.
    m_sbRadius->setMaximum(std::sqrt(w * w + h * h));
    m_sbX->setMaximum(w / 2);
    m_sbX->setMinimum(-w / 2);
    m_sbY->setMaximum(h / 2);
    m_sbY->setMinimum(-h / 2);
    const int k = PreviewFactor(picture->GetWidth(), picture->GetHeight());
    m_previewFactor = static_cast<float>(k);
    const int pw = static_cast<int>(w / k);
    const int ph = static_cast<int>(h / k);
    if (!m_view->SetImage(picture, pw, ph)) {
        // An unreadable picture: nothing is shown or detected for it.
        m_view->SetImageDef(nullptr, 0);
        return;
    }
    CropCircle &circle = circleOf(picture);
    // Radius 0 stands for no circle yet. A failed detection leaves it at 0, so showing the picture
    // again makes another attempt.
    if (circle.radius == 0.0f)
        detectCircle(picture, pw, ph, circle);
    m_layer->SetImageSize(w / k, h / k);
    m_layer->SetRadius(circle.radius / k);
    // The layer takes the centre from the picture's edge, not its middle: half width 2000 and
    // offset 100 with k 3 give 2100 / 3 = 700.
    m_layer->SetCenter(QPointF((circle.halfWidth + circle.coffX) / k, (circle.halfHeight + circle.coffY) / k));
    m_sbX->setValue(circle.coffX);
    m_sbY->setValue(circle.coffY);
    m_sbRadius->setValue(circle.radius);
}

bool WCircularCropSettings::IsModified()
{
    for (const QPointer<ImageDef> &p : m_list) {
        ImageDef *picture = p.data();
        if (!picture)
            continue;
        const CropCircle &a = m_circles[picture];
        const CropCircle &b = m_loadedCircles[picture];
        // Values are compared and the changed flag is ignored, so an edit that was undone by hand
        // counts as unmodified.
        if (std::fabs(a.halfWidth - b.halfWidth) > 1e-12 || std::fabs(a.halfHeight - b.halfHeight) > 1e-12 ||
            std::fabs(a.coffX - b.coffX) > 1e-12 || std::fabs(a.coffY - b.coffY) > 1e-12 || a.radius != b.radius)
            return true;
    }
    return false;
}

bool WCircularCropSettings::OnOK()
{
    m_modified = IsModified();
    std::cout << "WCircularCropSettings::OnOK()" << std::endl;
    for (int i = 0; i < m_list.size(); ++i) {
        ImageDef *picture = m_list.at(i).data();
        if (!picture)
            continue;
        const CropCircle &c = circleOf(picture);
        // Pictures that were only viewed keep their stored fields.
        if (!c.changed)
            continue;
        std::cout << "img:    " << i << std::endl;
        std::cout << "radius: " << c.radius << std::endl;
        std::cout << "x:      " << c.coffX << std::endl;
        std::cout << "y:      " << c.coffY << std::endl;
        picture->fisheyeRadius = static_cast<double>(c.radius);
        picture->fisheyeCoffX = c.coffX;
        picture->fisheyeCoffY = c.coffY;
        picture->fisheyeConfidence() = 1.0;
    }
    return true;
}

bool WCircularCropSettings::OnCancel() { return true; }

bool WCircularCropSettings::OnRestoreDefault()
{
    // Whole records are copied, the changed flags included. The boxes and the layer still hold the
    // old numbers, so the current picture has to be shown again.
    m_circles = m_loadedCircles;
    ShowImageDef(m_view->CurrentImage());
    loadMaskColour();
    return true;
}

void WCircularCropSettings::OnImageHandle(ImageDef *imageDef)
{
    if (m_updating)
        return;
    ShowImageDef(imageDef);
}

void WCircularCropSettings::OnWHCircularCropValueChanged()
{
    if (m_updating)
        return;
    FlagGuard guard(m_updating);
    ImageDef *picture = m_view->CurrentImage();
    if (!picture)
        return;
    const QLineF diameter = m_layer->GetDiameter();
    const QPointF a = diameter.p1(), b = diameter.p2();
    const double k = m_previewFactor;
    // The middle of the diameter is the centre and half its length the radius. For 4000 x 3000
    // with k 3, ends at (400, 500) and (1000, 500) give offsets 3 * 700 - 2000 = 100 and 3 * 500 -
    // 1500 = 0, and radius 600 * 0.5 * 3 = 900.
    m_sbX->setValue(k * (a.x() + b.x()) / 2 - (picture->GetWidth() / 2));
    m_sbY->setValue(k * (a.y() + b.y()) / 2 - (picture->GetHeight() / 2));
    m_sbRadius->setValue(WHCircularCrop::Distance(a, b) * 0.5 * k);
    CropCircle &c = circleOf(picture);
    // Read back from the boxes, so the stored circle has their clamping and rounding.
    c.coffX = m_sbX->value();
    c.coffY = m_sbY->value();
    c.radius = static_cast<float>(m_sbRadius->value());
    c.changed = true;
}

void WCircularCropSettings::OnPBApplyAllClicked()
{
    std::cout << "WCircularCropSettings::OnPBApplyAllClicked()" << std::endl;
    if (m_updating)
        return;
    if (!m_view->CurrentImage())
        return;
    // A copy, because the loop also writes to the current picture's circle and its lookups may add
    // entries. The half sizes are not passed on, as they belong to each picture.
    const CropCircle source = circleOf(m_view->CurrentImage());
    for (const QPointer<ImageDef> &p : m_list) {
        if (!p)
            continue;
        CropCircle &c = circleOf(p.data());
        c.coffX = source.coffX;
        c.coffY = source.coffY;
        c.radius = source.radius;
        c.changed = true;
    }
}

void WCircularCropSettings::OnPBFullFrameClicked()
{
    ImageDef *picture = m_view->CurrentImage();
    if (!picture)
        return;
    const double w = picture->GetWidth(), h = picture->GetHeight();
    // m_updating stays clear on purpose here: the handlers behind these setValue calls update the
    // layer and the circle. A box that already holds the value emits nothing. For 4000 x 3000 the
    // radius is 2500, a circle through the corners.
    m_sbX->setValue(0);
    m_sbY->setValue(0);
    m_sbRadius->setValue(std::sqrt(w * w + h * h) / 2);
}

void WCircularCropSettings::OnSBRadiusValueChanged(double value)
{
    if (m_updating)
        return;
    FlagGuard guard(m_updating);
    ImageDef *picture = m_view->CurrentImage();
    if (!picture)
        return;
    // From full size to preview: 900 with a factor of 3 becomes 300.
    m_layer->SetRadius(static_cast<float>(value / m_previewFactor));
    CropCircle &c = circleOf(picture);
    c.coffX = m_sbX->value();
    c.coffY = m_sbY->value();
    c.radius = static_cast<float>(m_sbRadius->value());
    c.changed = true;
}

void WCircularCropSettings::OnSBXValueChanged(double)
{
    if (m_updating)
        return;
    FlagGuard guard(m_updating);
    ImageDef *picture = m_view->CurrentImage();
    if (!picture)
        return;
    CropCircle &c = circleOf(picture);
    // trunc cuts toward zero, so 10.7 gives 10 and -10.7 gives -10.
    c.coffX = std::trunc(m_sbX->value());
    c.coffY = std::trunc(m_sbY->value());
    c.changed = true;
    const double k = m_previewFactor;
    m_layer->SetCenter(QPointF((c.halfWidth + c.coffX) / k, (c.halfHeight + c.coffY) / k));
}

// The shared handler reads both boxes and ignores its argument, so it serves either one.
void WCircularCropSettings::OnSBYValueChanged(double value) { OnSBXValueChanged(value); }

void WCircularCropSettings::OnCBImageDefCurrentIndexChanged(int index)
{
    // Qt combo boxes report -1 when nothing is selected. A null entry in the list is left to
    // ShowImageDef, which returns on it.
    if (m_updating || index < 0 || index >= m_list.size())
        return;
    ShowImageDef(m_list.at(index).data());
}
