#include "Vistamer2/render/UIRender_2.h"

#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "VistamerKernel/managers/SettingsManager.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kGeometryKey = QStringLiteral("UIRender/Rect");
}

UIRender_2::UIRender_2(QWidget *parent) : QDialog(parent, Qt::Dialog)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIRenderClass_2"));
    resize(337, 153);
    setModal(true);
    setWindowTitle(QCoreApplication::translate("UIRenderClass_2", "Render"));
    setWindowIcon(QIcon(QStringLiteral("UI:render.png")));
    vboxLayout = new QVBoxLayout(this);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(6);
    vboxLayout->setContentsMargins(9, 9, 9, 9);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_buttonBox->setObjectName(QStringLiteral("m_buttonBox"));
    vboxLayout->addWidget(m_buttonBox);
    QMetaObject::connectSlotsByName(this);

    m_settings = new UIFinalRenderSettings(this);
    m_settings->layout()->setContentsMargins(0, 0, 0, 0);
    vboxLayout->insertWidget(0, m_settings);
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(QCoreApplication::translate("UIRender_2", "Render"));
    connect(m_buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &UIRender_2::OnRender);
    connect(m_buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &UIRender_2::OnCancel);
    connect(m_buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &UIRender_2::OnApply);
}

UIRender_2::~UIRender_2() = default;

void UIRender_2::SetPano(RenderPanoLink *pano)
{
    m_pano = pano;
    m_settings->SetPano(pano);
}

void UIRender_2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (SettingsManager *s = RenderServices::instance().settings) {
        const QByteArray geometry = s->byteArrayValue(kGeometryKey);
        if (!geometry.isEmpty())
            restoreGeometry(geometry);
    }
}

void UIRender_2::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (SettingsManager *s = RenderServices::instance().settings)
        s->setValue(kGeometryKey, saveGeometry());
}

void UIRender_2::OnCancel()
{
    m_settings->OnCancel();
    reject();
}

void UIRender_2::OnApply()
{
    if (m_settings->OnOK())
        accept();
}

void UIRender_2::OnRender()
{
    if (!m_settings->OnOK())
        return;
    const auto &render = RenderServices::instance().render;
    if (m_pano && render) {
        RenderPanoLocker lock(m_pano);
        render(lock.def());
    }
    accept();
}
