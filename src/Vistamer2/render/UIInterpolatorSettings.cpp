#include "Vistamer2/render/UIInterpolatorSettings.h"

#include "VistamerKernel/panodef/PanoDatas.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QVBoxLayout>

UIInterpolatorSettings::UIInterpolatorSettings(QWidget *parent) : QGroupBox(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIInterpolatorSettingsClass"));
    resize(400, 53);
    const char *ctx = "UIInterpolatorSettingsClass";
    setWindowTitle(QCoreApplication::translate(ctx, "UIInterpolatorSettings"));
    setTitle(QCoreApplication::translate(ctx, "Interpolator"));
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_cbInterpolator = new QComboBox(this);
    m_cbInterpolator->setObjectName(QStringLiteral("m_cbInterpolator"));
    m_cbInterpolator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const char *item : {"Nearest neighbour", "Bilinear", "Bicubic", "Bicubic sharper", "Bicubic smoother",
                             "Spline36", "Spline64"})
        m_cbInterpolator->addItem(QCoreApplication::translate(ctx, item));
    verticalLayout->addWidget(m_cbInterpolator);
    QMetaObject::connectSlotsByName(this);
    connect(m_cbInterpolator, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UIInterpolatorSettings::Changed);
}

UIInterpolatorSettings::~UIInterpolatorSettings() = default;

void UIInterpolatorSettings::SetValues(const PanoDatas *datas)
{
    m_loadedCode = datas->render_interpolation;
    m_cbInterpolator->setCurrentIndex(datas->render_interpolation);
}

int UIInterpolatorSettings::GetValues(PanoDatas *datas)
{
    const int index = m_cbInterpolator->currentIndex();
    datas->render_interpolation = index >= 0 ? index : m_loadedCode;
    return datas->render_interpolation;
}
