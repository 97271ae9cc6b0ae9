#pragma once
// The projection panel: the output projection of the open panorama, chosen
// by its buttons, and the parameters of the projections that have any
// (planar, Pannini, little planet, fisheye, twist) edited live; Apply records
// the parameter edits as one history step, Cancel puts back the parameters
// of the last reference point (binding, a change of projection, Apply).
#include "ui_UIProjectionSettings.h"

#include <QMap>
#include <QPixmap>
#include <QVector>
#include <QWidget>

class Pano;
class QAction;
class QLabel;

class UIProjectionSettings : public QWidget, public Ui::UIProjectionSettingsClass
{
    Q_OBJECT
public:
    // `view`: the editor's central view, told by clearQuickPreview when it has one.
    UIProjectionSettings(QWidget *view, QWidget *parent = nullptr);
    ~UIProjectionSettings() override;

    void SetPano(Pano *pano);
    QAction *toolAction() const { return m_toolAction; }
    bool eventFilter(QObject *obj, QEvent *event) override;
    const QVector<double> &referenceParameters() const { return m_referenceParameters; }

signals:
    void clearQuickPreview();

public slots:
    bool isDirty();
    void dirtyValidation(int type);
    void OnPanoUpdated();
    void doubleSpinBoxToSlider(QDoubleSpinBox *from, QSlider *to);
    void sliderToDoubleSpinBox(QSlider *from, QDoubleSpinBox *to);

private slots:
    void on_toolButtonProjectionSpherical_clicked();
    void on_toolButtonProjectionPlanar_clicked();
    void on_toolButtonProjectionPanini_clicked();
    void on_toolButtonProjectionCylinder_clicked();
    void on_toolButtonProjectionMercator_clicked();
    void on_toolButtonProjectionHammer_clicked();
    void on_toolButtonProjectionMirrorball_clicked();
    void on_toolButtonProjectionFisheye_clicked();
    void on_toolButtonProjectionOrthographic_clicked();
    void on_toolButtonProjectionStereographic_clicked();
    void on_toolButtonProjectionTwist_clicked();
    void on_toolButtonApply_clicked();
    void on_toolButtonCancel_clicked();
    void on_horizontalSliderDist_valueChanged(int value);
    void on_horizontalSliderTop_valueChanged(int value);
    void on_horizontalSliderBottom_valueChanged(int value);
    void on_horizontalSliderHFOV_valueChanged(int value);
    void on_horizontalSliderStereoSqueeze_valueChanged(int value);
    void on_horizontalSliderPlanarSqueeze_valueChanged(int value);
    void on_horizontalSliderFisheye_valueChanged(int value);
    void on_horizontalSliderTwist_valueChanged(int value);
    void on_doubleSpinBoxDist_valueChanged(double d);
    void on_doubleSpinBoxTop_valueChanged(double d);
    void on_doubleSpinBoxBottom_valueChanged(double d);
    void on_doubleSpinBoxHFOV_valueChanged(double d);
    void on_doubleSpinBoxStereoSqueeze_valueChanged(double d);
    void on_doubleSpinBoxPlanarSqueeze_valueChanged(double d);
    void on_doubleSpinBoxFisheye_valueChanged(double d);
    void on_checkBoxKeepHorizon_stateChanged(int state);
    void on_comboBoxTwistP1_currentIndexChanged(int index);
    void on_comboBoxTwistP2_currentIndexChanged(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // In a scroll area lower than the panel (a low screen), the parameters
    // with their Apply and Cancel are scrolled into sight as the panel shows
    // and as a projection with parameters comes.
    void bringParametersIntoSight();
    void projectionClicked(QObject *button);
    // Slider moved: the spin box follows, its rounded value is sent.
    void fromSlider(QSlider *slider, QDoubleSpinBox *spin, int index, double scale);
    // Spin box typed: the slider follows, the value is sent.
    void fromSpin(QDoubleSpinBox *spin, QSlider *slider, int index, double value, bool announce = true);
    void send(int index, double value, bool announce = true);

    QAction *m_toolAction;
    Pano *m_pano = nullptr;
    QWidget *m_view;
    QMap<int, QPixmap> m_pictures;
    QMap<QObject *, int> m_buttonProjections;
    QVector<double> m_referenceParameters;
    // Says that the crop kept through a change of projection now reaches
    // past the pictures; hidden once the crop fits again.
    QLabel *m_lbCropOutside = nullptr;
    void updateCropOutside();
    int m_referenceProjection = -1;
};
