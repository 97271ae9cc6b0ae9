/*
 * Edits and draws an exposure-weighting curve. Whole slider positions become curve parameters in
 * applySliders, which refills m_weighting and redraws the picture; the slots run it and then
 * announce the change with valuesChanged. setValues goes the other way, from a definition to the
 * controls, with signals blocked so that the slots stay out of it. m_weighting is what getValues
 * hands back, so it, not the sliders, holds the exact curve.
 */
#include "Vistamer2/render/UIExposureWeights.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "Zui/ZuiFramePixmap.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>
#include <QSlider>
#include <QSpacerItem>
#include <QToolButton>

namespace {
const char *const kCtx = "UIExposureWeightsClass";

QSlider *makeSlider(QWidget *parent, const char *name, int minimum, int value)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(minimum, 100);
    s->setValue(value);
    return s;
}

// Slider position of a curve parameter: times 100 in single precision (so
// 0.7 gives 70), cut towards zero, kept inside the slider's range.
int position(float parameter, const QSlider *slider)
{
    const float scaled = parameter * 100.0f;
    // Written as a negated comparison so that a NaN also lands on the minimum instead of reaching
    // the int conversion. With a minimum of 1, a parameter of 0.004 scales to 0.4 and gives 1.
    if (!(scaled > float(slider->minimum())))
        return slider->minimum();
    return scaled >= float(slider->maximum()) ? slider->maximum() : int(scaled);
}
} // namespace

UIExposureWeights::UIExposureWeights(QWidget *parent) : QGroupBox(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIExposureWeightsClass"));
    resize(344, 283);
    setWindowTitle(QCoreApplication::translate(kCtx, "Form"));
    setTitle(QCoreApplication::translate(kCtx, "Blending presets"));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    frameGraphic = new ZuiFramePixmap(this);
    frameGraphic->setObjectName(QStringLiteral("frameGraphic"));
    frameGraphic->setMinimumSize(0, 150);
    frameGraphic->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    frameGraphic->setFrameShape(QFrame::StyledPanel);
    frameGraphic->setFrameShadow(QFrame::Raised);
    gridLayout->addWidget(frameGraphic, 0, 0, 1, 3);
    checkBoxUseExposureWeights = new QCheckBox(QCoreApplication::translate(kCtx, "Enable"), this);
    checkBoxUseExposureWeights->setObjectName(QStringLiteral("checkBoxUseExposureWeights"));
    gridLayout->addWidget(checkBoxUseExposureWeights, 1, 0);
    gridLayout->addItem(new QSpacerItem(134, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
    toolButtonReset = new QToolButton(this);
    toolButtonReset->setObjectName(QStringLiteral("toolButtonReset"));
    toolButtonReset->setText(QCoreApplication::translate(kCtx, "Reset"));
    gridLayout->addWidget(toolButtonReset, 1, 2);
    auto addRow = [this](QLabel *&l, const char *name, const char *text, QSlider *slider, int row) {
        l = new QLabel(QCoreApplication::translate(kCtx, text), this);
        l->setObjectName(QLatin1String(name));
        gridLayout->addWidget(l, row, 0);
        gridLayout->addWidget(slider, row, 1, 1, 2);
    };
    // The two widths start at 1, so applySliders passes 0.01 or more for them; the target may be
    // 0.
    horizontalSliderMidtone = makeSlider(this, "horizontalSliderMidtone", 0, 50);
    horizontalSliderDark = makeSlider(this, "horizontalSliderDark", 1, 40);
    horizontalSliderLight = makeSlider(this, "horizontalSliderLight", 1, 40);
    addRow(label, "label", "Exposure target", horizontalSliderMidtone, 2);
    addRow(label_2, "label_2", "Dark enhancement", horizontalSliderDark, 3);
    addRow(label_3, "label_3", "Light enhancement", horizontalSliderLight, 4);
    // Connects the on_<object name>_<signal> slots by name, so the controls must exist and be
    // named by now. The starting positions were set before this and ran no slot, hence the
    // explicit applySliders.
    QMetaObject::connectSlotsByName(this);
    applySliders();
}

UIExposureWeights::~UIExposureWeights() = default;

// Rebuilds the whole curve from the three sliders, 45 becoming 0.45, and replaces any finer values
// that setValues had stored.
void UIExposureWeights::applySliders()
{
    m_weighting.Set(float(horizontalSliderMidtone->value()) / 100.0f, float(horizontalSliderDark->value()) / 100.0f,
                    float(horizontalSliderLight->value()) / 100.0f);
    m_weighting.SetEnabled(checkBoxUseExposureWeights->isChecked());
    updateGraphic();
}

void UIExposureWeights::updateGraphic()
{
    const int W = frameGraphic->width();
    const int H = frameGraphic->height();
    // At least one pixel each way, so the pixmap is never null, even before the frame has a size.
    m_pixmap = QPixmap(qMax(W, 1), qMax(H, 1));
    // A frame narrower than two pixels has no sample positions: nothing drawn.
    if (W >= 2 && H >= 1) {
        QPainter painter(&m_pixmap);
        QLinearGradient gradient(0, 0, W, 0);
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, Qt::white);
        painter.setBrush(QBrush(Qt::white));
        const QRect frame(QPoint(0, 0), QPoint(W - 1, H - 1));
        painter.drawRect(frame);
        painter.setBrush(gradient);
        if (checkBoxUseExposureWeights->isChecked()) {
            QPolygon polygon;
            polygon << QPoint(0, H + 1);
            for (int i = 0; i < W; ++i) {
                // One grey sample per pixel column, from 0 at the left edge to exactly 1 at column
                // W - 1; the W >= 2 test above keeps the divisor from being zero.
                const float c = float(i) / float(W - 1);
                const float w = m_weighting.Weight(c, c, c);
                // Maps weight 1 to y = 3 and weight 0 to H + 1. For H = 150 that is 3 and 151, so
                // a zero weight lies on the polygon's base line, just below the visible rows.
                polygon << QPoint(i, int(float(H - 2) * (1.0f - w) + 3.0f));
            }
            polygon << QPoint(W + 1, H + 1);
            painter.drawPolygon(polygon);
        } else {
            painter.drawRect(frame);
        }
    } else {
        m_pixmap.fill(Qt::transparent);
    }
    frameGraphic->setPixmap(m_pixmap);
    update();
}

// The picture is drawn pixel for pixel, so a new size needs new samples, not a stretched pixmap.
void UIExposureWeights::resizeEvent(QResizeEvent *event)
{
    frameGraphic->setPixmap(QPixmap());
    QGroupBox::resizeEvent(event);
    updateGraphic();
}

void UIExposureWeights::setValues(const PanoDef *def)
{
    // These controls are silenced as well as the box itself: a slot run by setValue would call
    // applySliders and cut a stored 0.456 down to the slider's 0.45. The earlier blocking states
    // are put back at the end.
    const QList<QObject *> controls = {horizontalSliderMidtone, horizontalSliderDark, horizontalSliderLight,
                                       checkBoxUseExposureWeights};
    const bool selfBlocked = blockSignals(true);
    QList<bool> previous;
    for (QObject *o : controls)
        previous << o->blockSignals(true);
    m_weighting = def->exposureWeighting;
    m_weighting.SetEnabled(def->render_exposure_weights);
    horizontalSliderMidtone->setValue(position(m_weighting.Tone(), horizontalSliderMidtone));
    horizontalSliderDark->setValue(position(m_weighting.Dark(), horizontalSliderDark));
    horizontalSliderLight->setValue(position(m_weighting.Light(), horizontalSliderLight));
    checkBoxUseExposureWeights->setChecked(m_weighting.IsEnabled());
    updateGraphic();
    for (int i = 0; i < controls.size(); ++i)
        controls[i]->blockSignals(previous[i]);
    blockSignals(selfBlocked);
}

// Taken from m_weighting rather than the sliders, so a curve that was loaded and not touched comes
// back without rounding.
void UIExposureWeights::getValues(PanoDef *def) const
{
    def->exposureWeighting = m_weighting;
    def->render_exposure_weights = m_weighting.IsEnabled();
}

// A slider already at 50 sends no signal, though the curve may hold 0.505 from setValues. The
// direct applySliders call makes the curve exactly 0.50 in that case too.
void UIExposureWeights::on_toolButtonReset_clicked()
{
    horizontalSliderMidtone->setValue(50);
    horizontalSliderDark->setValue(50);
    horizontalSliderLight->setValue(50);
    applySliders();
    if (checkBoxUseExposureWeights->isChecked())
        emit valuesChanged();
}

// While fusion is off the curve is still updated and kept, but no change is announced.
void UIExposureWeights::on_horizontalSliderMidtone_valueChanged(int)
{
    applySliders();
    if (checkBoxUseExposureWeights->isChecked())
        emit valuesChanged();
}

// Dark and light share the midtone slot because applySliders reads all three sliders anyway.
void UIExposureWeights::on_horizontalSliderDark_valueChanged(int value) { on_horizontalSliderMidtone_valueChanged(value); }
void UIExposureWeights::on_horizontalSliderLight_valueChanged(int value) { on_horizontalSliderMidtone_valueChanged(value); }

// Announces the change in both directions, since switching fusion off matters to listeners as much
// as switching it on.
void UIExposureWeights::on_checkBoxUseExposureWeights_stateChanged(int)
{
    applySliders();
    emit valuesChanged();
}
