/*
 * Shows a text report held by the panorama in a scrollable label with clickable links. Panorama
 * signals and layout changes both lead to showReport, which copies the text, adapts it with
 * ForScreen and sets the label. The layout value chooses the direction of the panel and also which
 * of two reports is shown. Link clicks are passed on as ControlPointCommand.
 */
#include "Vistamer2/tools/WHAdvisor.h"

#include "Vistamer2/views/WLabel.h"
#include "VistamerKernel/controller/Pano.h"

#include <QAction>
#include <QBoxLayout>
#include <QGroupBox>
#include <QScrollArea>

WHAdvisor::WHAdvisor(WImage5 *view) : WLayer(view)
{
    m_enableAction->setText(tr("Info"));
    m_enableAction->setIcon(QIcon(QStringLiteral("UI:ancre_edit_on.png")));
    m_enableAction->setToolTip(tr("Info"));
    m_enableAction->setStatusTip(tr("Info"));

    // Created without a parent, so the destructor deletes it, and with it the box, scroll area and
    // label inside.
    m_panel = new QWidget;
    m_box = new QGroupBox(tr("Information"), m_panel);
    m_box->setObjectName(QStringLiteral("advisorBox"));
    m_scrollArea = new QScrollArea(m_box);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_label = new WLabel;
    m_label->setObjectName(QStringLiteral("advisorLabel"));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scrollArea->setWidget(m_label);
    m_label->AddLink(QStringLiteral("<panoramaoptimize>"), QStringLiteral("UI:links_optimize.png"), QString());
    buildLayout();
    connect(m_label, &QLabel::linkActivated, this, &WHAdvisor::OnLabelActionClicked);
}

WHAdvisor::~WHAdvisor() { delete m_panel; }

void WHAdvisor::SetPano(Pano *pano)
{
    m_pano = pano;
    if (m_pano) {
        connect(m_pano, &Pano::Updated, this, &WHAdvisor::OnPanoUpdated);
        // A point or link edit rebuilds the report after its Updated(), with
        // no render to follow: the panel takes it from this signal.
        connect(m_pano, &Pano::UpdatedCtrlPoints, this, &WHAdvisor::OnPanoUpdated);
    }
}

QWidget *WHAdvisor::GetToolWidget() { return m_panel; }

void WHAdvisor::buildLayout()
{
    // The box gets its layout once, while the panel's is replaced on each call.
    if (!m_box->layout())
        (new QVBoxLayout(m_box))->addWidget(m_scrollArea);
    // A widget accepts one layout at a time, so the old one has to go first. Deleting a layout
    // does not delete the widgets in it, so m_box survives.
    delete m_panel->layout();
    auto *box = new QBoxLayout(m_layout != 0 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, m_panel);
    box->addWidget(m_box);
}

QString WHAdvisor::ForScreen(QString text, const QColor &textColour, int pixelRatio)
{
    text.replace(QStringLiteral("#XXXXXX"), textColour.name());
    if (pixelRatio == 2)
        text.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    return text;
}

void WHAdvisor::showReport(int pixelRatio)
{
    QString text;
    // The lock covers just the copy of the text; the label is updated after it is released.
    // Callers have checked that m_pano is not null.
    m_pano->Lock();
    text = m_layout != 0 ? m_pano->generalText : m_pano->qualityText;
    m_pano->Unlock();
    m_label->setText(ForScreen(text, m_label->palette().color(QPalette::WindowText), pixelRatio));
}

// A panorama update names the double-resolution icons on a screen of pixel
// ratio 2; a change of layout shows the icons as the report names them.
void WHAdvisor::OnPanoUpdated()
{
    if (m_pano)
        showReport(m_label->devicePixelRatio());
}

void WHAdvisor::SetToolLayout(int layout)
{
    m_layout = layout;
    buildLayout();
    // With no panorama yet, the layout is only remembered, and the matching report appears at the
    // next update.
    if (m_pano)
        showReport(1);
}

void WHAdvisor::OnLabelActionClicked(QString code) { emit ControlPointCommand(code); }
