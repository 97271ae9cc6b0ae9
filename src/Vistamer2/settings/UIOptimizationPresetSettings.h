#pragma once
// The "Optimization stages" box: which passes the camera optimiser runs (one
// first stage of four, first optimisation, first lens distortion, geometry
// analysis, final lens distortion) and whether bad points and links are
// cleaned. Defaults mode (0): checkable, unchecked means automatic stages.
// Panorama mode (1, the editor's link tool): always applies; the cleaning
// boxes start unchecked at every update of the panorama.
#include <QGroupBox>

class OptimOptions;
class PanoDatas;
class QCheckBox;
class QFrame;

class UIOptimizationPresetSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit UIOptimizationPresetSettings(QWidget *parent = nullptr);
    ~UIOptimizationPresetSettings() override;

    // Once, right after construction.
    void Init(PanoDatas *record, int mode);
    void SetOptions(const OptimOptions &options, bool clearCleaning);
    void SaveOptions(OptimOptions &options);

    QFrame *m_gbOptim = nullptr;
    QCheckBox *m_cbLG = nullptr, *m_cbL = nullptr, *m_cbOptimGrid = nullptr, *m_cbOptimGigapan = nullptr;
    QCheckBox *m_cbOptim1 = nullptr, *m_cbOptLensDistortion1 = nullptr, *checkBox_stepGeomAnalysis = nullptr,
              *m_cbOptLensDistortion2 = nullptr;
    QCheckBox *m_cbAuthorizeCleanPoints = nullptr, *m_cbAuthorizeCleanLinks = nullptr;

public slots:
    void OnChanged();

protected slots:
    // The scope box asks for a distortion stage; the stages stay as chosen.
    void CheckDistortionStep(bool needed);

private slots:
    void OnToggled(bool checked);

private:
    QString m_title;
    int m_mode = 0;
    PanoDatas *m_datas = nullptr;
    bool m_updating = false;
};
