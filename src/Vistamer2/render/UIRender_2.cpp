/*
 * Hosts the final render settings widget in a dialog and hands the bound panorama to the render
 * service. A panorama arrives either as a Pano, for which the dialog makes and owns a link, or as
 * a link owned by the caller, which must stay alive while bound. Render and Apply go through the
 * widget's OnOK first; RenderFromCard can skip the dialog altogether.
 */
#include "Vistamer2/render/UIRender_2.h"

#include "Vistamer2/render/PanoRenderLink.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "ui_UIRender_2.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kGeometryKey = QStringLiteral("UIRender/Rect");
}

UIRender_2::UIRender_2(QWidget *parent) : WDialog(parent, Qt::Dialog), m_ui(new Ui::UIRenderClass_2)
{
    m_ui->setupUi(this);
    vboxLayout = m_ui->vboxLayout;
    m_buttonBox = m_ui->m_buttonBox;

    m_settings = new UIFinalRenderSettings(this);
    m_settings->layout()->setContentsMargins(0, 0, 0, 0);
    vboxLayout->insertWidget(0, m_settings);
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(QCoreApplication::translate("UIRender_2", "Render"));
    connect(m_buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &UIRender_2::OnRender);
    connect(m_buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &UIRender_2::OnCancel);
    connect(m_buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &UIRender_2::OnApply);
}

// Defined here because the header only forward-declares the types its unique_ptr members hold.
UIRender_2::~UIRender_2() = default;

void UIRender_2::SetPano(Pano *pano)
{
    if (!pano) {
        SetPano(static_cast<RenderPanoLink *>(nullptr));
        return;
    }
    // m_ownLink is kept only while it is the bound link, so a match means nothing has to change.
    if (m_ownLink && m_ownLink->pano() == pano)
        return;
    auto link = std::make_unique<PanoRenderLink>(pano);
    // The call below points m_settings at the new link and then frees the former own link. Storing
    // the new link first would destroy the old one while m_settings still pointed to it.
    SetPano(link.get());
    m_ownLink = std::move(link);
}

void UIRender_2::SetPano(RenderPanoLink *pano)
{
    m_pano = pano;
    m_settings->SetPano(pano);
    if (m_ownLink && m_ownLink.get() != pano)
        m_ownLink.reset();
}

void UIRender_2::showEvent(QShowEvent *event)
{
    WDialog::showEvent(event);
    // RenderFromCard makes a new dialog each time, so the geometry carries over only through this
    // key, written on each hide.
    RestoreGeometry(this, kGeometryKey);
}

void UIRender_2::hideEvent(QHideEvent *event)
{
    WDialog::hideEvent(event);
    SaveGeometry(this, kGeometryKey);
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

void UIRender_2::QueueRender(RenderPanoLink *pano)
{
    const auto &render = RenderServices::instance().render;
    if (pano && render) {
        // The lock is held until the render call has returned, as the definition is reached
        // through it.
        RenderPanoLocker lock(pano);
        render(lock.def());
    }
}

void UIRender_2::OnRender()
{
    // A refusal keeps the dialog open. The commit comes first because QueueRender passes on the
    // stored definition.
    if (!m_settings->OnOK())
        return;
    QueueRender(m_pano);
    accept();
}

int UIRender_2::RenderFromCard(QWidget *mainWindow, RenderPanoLink *pano, Qt::KeyboardModifiers modifiers)
{
    if (!pano)
        return Rejected;
    if (modifiers & Qt::ControlModifier) {
        QueueRender(pano);
        return Accepted;
    }
    auto *dialog = new UIRender_2(mainWindow);
    dialog->SetPano(pano);
    const int result = dialog->exec();
    delete dialog;
    return result;
}

int UIRender_2::RenderFromCard(QWidget *mainWindow, Pano *pano, Qt::KeyboardModifiers modifiers)
{
    if (!pano)
        return Rejected;
    // The link can live on the stack: the call below returns only after the dialog has closed and
    // been deleted.
    PanoRenderLink link(pano);
    return RenderFromCard(mainWindow, &link, modifiers);
}
