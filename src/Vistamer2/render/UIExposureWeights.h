#pragma once
// The exposure-weights box: three sliders shape the fusion curve (target,
// dark and light widths), "Enable" switches fusion, "Reset" recentres, and a
// picture shows the curve over a black-to-white ramp.
#include "ZImage/colour/ExposureWeighting.h"

#include <QGroupBox>
#include <QPixmap>

class PanoDef;
class QCheckBox;
class QGridLayout;
class QLabel;
class QSlider;
class QToolButton;
class ZuiFramePixmap;

class UIExposureWeights : public QGroupBox
{
    Q_OBJECT
public:
    explicit UIExposureWeights(QWidget *parent = nullptr);
    ~UIExposureWeights() override;

    // Shows the definition's curve, enabled by its render_exposure_weights.
    // Emits nothing; the curve is kept as given until a control moves.
    void setValues(const PanoDef *def);
    // Copies the curve into the definition and its flag into
    // render_exposure_weights.
    void getValues(PanoDef *def) const;

    const ExposureWeighting &weighting() const { return m_weighting; }
    const QPixmap &pixmap() const { return m_pixmap; }

    QGridLayout *gridLayout = nullptr;
    ZuiFramePixmap *frameGraphic = nullptr;
    QCheckBox *checkBoxUseExposureWeights = nullptr;
    QToolButton *toolButtonReset = nullptr;
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QSlider *horizontalSliderMidtone = nullptr;
    QSlider *horizontalSliderDark = nullptr;
    QSlider *horizontalSliderLight = nullptr;

signals:
    void valuesChanged();

protected slots:
    void on_toolButtonReset_clicked();
    void on_horizontalSliderMidtone_valueChanged(int value);
    void on_horizontalSliderDark_valueChanged(int value);
    void on_horizontalSliderLight_valueChanged(int value);
    void on_checkBoxUseExposureWeights_stateChanged(int state);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applySliders();
    void updateGraphic();

    QPixmap m_pixmap;
    ExposureWeighting m_weighting;
};
