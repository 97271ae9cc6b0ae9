#pragma once
// The "Tools" page of the editor's link tool: detection quality, control
// points per pair and filtering model of an open panorama's PanoDatas, and
// the application-wide geometry-analysis mode and RMS maximum. User changes
// are written at once; since the record is the open panorama's, the owner
// hands over its lock operations with the record and every write the page
// makes by itself runs under them (SetOptions and SaveOptions are called by
// the owner with the lock already held).
#include "Zui/ZuiWidgetSettings.h"

#include <functional>

class PanoDatas;
class SettingsManager;
class QComboBox;
class QDoubleSpinBox;
class QSlider;
class QSpinBox;

class UIOptimizationToolsSettings : public ZuiWidgetSettings
{
    Q_OBJECT
public:
    // `settings` holds the application's own optimiser options and the
    // rotation-model key; it must outlive the page.
    explicit UIOptimizationToolsSettings(SettingsManager *settings, QWidget *parent = nullptr);
    // Leaves the RMS maximum shown in the application options.
    ~UIOptimizationToolsSettings() override;

    // Binds the record (with the lock and unlock of its owner, which may be
    // empty for a record no other thread reads) and fills the page from it.
    void SetOptions(PanoDatas *record, std::function<void()> lock = {}, std::function<void()> unlock = {});
    void SaveOptions(PanoDatas &record);

    // Makes the next fill read "application/ransac_rotation_model" again;
    // the key is otherwise read once per process.
    static void ForgetRotationSetting();

    QComboBox *m_cbDetectionQuality = nullptr;
    QSlider *m_slKPoint = nullptr;
    QSpinBox *m_sbKPoint = nullptr;
    QComboBox *m_cbRansacModel = nullptr;
    QComboBox *m_cbGaMode = nullptr;
    QSlider *m_slFilterPts = nullptr;
    QDoubleSpinBox *m_sbFilterPts = nullptr;

public slots:
    bool accept() override;
    bool reject() override;
    void restore() override;
    void OnSpinKPointChanged(int value);
    void OnSLKPointChanged(int value);
    void OnSLFilterChanged(int value);
    void OnSBFilterChanged(double value);

private slots:
    void updatePDatas();

private:
    void fill(const PanoDatas &record);
    void write(PanoDatas &record);
    // The write into the bound record under its owner's lock.
    void writeBound();
    void follow(const std::function<void()> &setPartner);
    int pointsSlider(int points) const;
    int pointsValue(int position) const;
    int rmsSlider(double rms) const;
    double rmsValue(int position) const;

    SettingsManager *m_settings = nullptr;
    PanoDatas *m_datas = nullptr;
    std::function<void()> m_lock, m_unlock;
    bool m_updating = false;
};
