#pragma once
// The "Optimization" settings page: the stages box above the scopes box over
// the optimiser options of a PanoDatas record (the global or a group's
// defaults). Writes the record only in accept.
#include "Zui/ZuiWidgetSettings.h"

class PanoDatas;
class UIOptimizationPresetSettings;
class UIOptimizationScopeSettings;
class QVBoxLayout;

class UIOptimizationSettings : public ZuiWidgetSettings
{
    Q_OBJECT
public:
    // `record` must not be null.
    UIOptimizationSettings(PanoDatas *record, QWidget *parent = nullptr, int mode = 0);
    ~UIOptimizationSettings() override;

public slots:
    bool accept() override;
    bool reject() override;
    void restore() override;

public:
    QVBoxLayout *verticalLayout_3 = nullptr;
    UIOptimizationPresetSettings *m_groupBoxOptimPreset = nullptr;
    UIOptimizationScopeSettings *m_groupBoxOptimScope = nullptr;

private:
    PanoDatas *m_datas = nullptr;
};
