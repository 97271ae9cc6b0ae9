/*
 * Stacks the stages box and the scopes box on one page so that both edit the same optimiser
 * options. The constructor loads each from the record through Init and then links the scope box's
 * distortion signal to the stages box. accept lets both write in turn, each covering its own
 * settings.
 */
#include "Vistamer2/settings/UIOptimizationSettings.h"

#include "Vistamer2/settings/UIOptimizationPresetSettings.h"
#include "Vistamer2/settings/UIOptimizationScopeSettings.h"
#include "VistamerKernel/panodef/PanoDatas.h"

#include <QCoreApplication>
#include <QVBoxLayout>

UIOptimizationSettings::UIOptimizationSettings(PanoDatas *record, QWidget *parent, int mode)
    : ZuiWidgetSettings(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIOptimizationSettingsClass"));
    resize(331, 96);
    verticalLayout_3 = new QVBoxLayout(this);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    m_groupBoxOptimPreset = new UIOptimizationPresetSettings(this);
    m_groupBoxOptimPreset->setObjectName(QStringLiteral("m_groupBoxOptimPreset"));
    verticalLayout_3->addWidget(m_groupBoxOptimPreset);
    m_groupBoxOptimScope = new UIOptimizationScopeSettings(this);
    m_groupBoxOptimScope->setObjectName(QStringLiteral("m_groupBoxOptimScope"));
    verticalLayout_3->addWidget(m_groupBoxOptimScope);
    verticalLayout_3->addStretch();
    setWindowTitle(QCoreApplication::translate("UIOptimizationSettingsClass", "Optimization"));

    m_datas = record;
    m_groupBoxOptimPreset->Init(record, mode);
    m_groupBoxOptimScope->Init(record, mode);
    // Connected after both Init calls, so signals emitted while the scope box fills its combos do
    // not reach the stages box. The SIGNAL and SLOT form is needed because CheckDistortionStep is
    // protected and its address cannot be taken here.
    connect(m_groupBoxOptimScope, SIGNAL(distortionStepNeeded(bool)), m_groupBoxOptimPreset,
            SLOT(CheckDistortionStep(bool)));
}

UIOptimizationSettings::~UIOptimizationSettings() = default;

bool UIOptimizationSettings::accept()
{
    if (m_datas) {
        m_groupBoxOptimPreset->SaveOptions(m_datas->optimOptions);
        m_groupBoxOptimScope->SaveOptions(m_datas->optimOptions);
    }
    return true;
}

bool UIOptimizationSettings::reject()
{
    return true;
}

void UIOptimizationSettings::restore()
{
    const PanoDatas defaults;
    // The stages go first, so distortion signals from the scope box meet stages already at their
    // defaults.
    m_groupBoxOptimPreset->SetOptions(defaults.optimOptions, true);
    m_groupBoxOptimScope->SetOptions(defaults.optimOptions);
}
