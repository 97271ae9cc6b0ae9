#pragma once
// The "Optimization scopes" box: how the optimiser treats focal length,
// distortion, offsets and viewpoint (automatic, optimise, leave, keep the
// current value), how widely each and the yaw/pitch/roll angles are shared
// (per picture, per optimisation group, whole panorama) and the grouping
// criterion. Defaults mode (0): checkable, unchecked means automatic scopes.
// Panorama mode (1, the editor's link tool over an open panorama): always
// applies, grouping fixed to the manual groups, per-picture viewpoint.
// Every combo item carries its OptimOptions code as item data.
#include <QGroupBox>

class OptimOptions;
class PanoDatas;
class QComboBox;
class QGridLayout;
class QLabel;
class QSlider;

class UIOptimizationScopeSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit UIOptimizationScopeSettings(QWidget *parent = nullptr);
    ~UIOptimizationScopeSettings() override;

    // Once, right after construction: the items of the mode, then the
    // record's options.
    void Init(PanoDatas *record, int mode);
    void SetOptions(const OptimOptions &options);
    void SaveOptions(OptimOptions &options);
    // None of focal, distortion and offset holds "Keep current value".
    bool CanFullOptimize();
    void ResetViewpointScope();

    QGridLayout *gridLayout = nullptr;
    QLabel *label_groupingCriteria = nullptr;
    QComboBox *m_cbGroupingCriteria = nullptr;
    QComboBox *m_cbModelFocal = nullptr, *m_cbModelDisto = nullptr, *m_cbModelOffset = nullptr,
              *m_cbMultipleViewpoint = nullptr;
    QSlider *m_scopeYPR = nullptr, *m_scopeFocal = nullptr, *m_scopeDisto = nullptr, *m_scopeOffset = nullptr,
            *m_scopeH = nullptr;

signals:
    void distortionStepNeeded(bool needed);
    void enableFullOptim(bool enable);

private slots:
    void OnModelFChanged(int index);
    void OnModelDistoChanged(int index);
    void OnModelOffsetChanged(int index);
    void OnModelHChanged(int index);
    void OnToggled(bool checked);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitTwoStopSliders();

    QString m_title;
    int m_mode = 0;
    PanoDatas *m_datas = nullptr;
};
