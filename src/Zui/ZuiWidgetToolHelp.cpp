/*
 * Builds a help panel on the tool window base and fills its help label from a template at the
 * moment of showing. The Show event is handled here first, then passed to the base class, which
 * checks the action. While a template is set, text given by SetHelp lasts until the next show,
 * when the template replaces it.
 */
#include "Zui/ZuiWidgetToolHelp.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

ZuiWidgetToolHelp::ZuiWidgetToolHelp(QWidget *parent)
    : ZuiWidgetTool(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ZuiWidgetToolHelp"));
    resize(339, 103);
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("vboxLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(6, 6, 6, 6);
    m_labelTitle = new QLabel(this);
    m_labelTitle->setObjectName(QStringLiteral("labelTitle"));
    m_labelTitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_labelTitle);
    m_labelHelp = new QLabel(this);
    m_labelHelp->setObjectName(QStringLiteral("labelHelp"));
    m_labelHelp->setOpenExternalLinks(true);
    layout->addWidget(m_labelHelp);
    layout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_buttonBox->setObjectName(QStringLiteral("dialogButtonBox"));
    m_buttonBox->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_buttonBox);

    // The title change reaches the base class event handler, which copies it to the action's text.
    setWindowTitle(tr("UIHelp"));
    m_labelTitle->setText(tr("Title"));
    // Hiding sends a Hide event, on which the base class unchecks the action.
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QWidget::hide);
}

ZuiWidgetToolHelp::~ZuiWidgetToolHelp() = default;

void ZuiWidgetToolHelp::SetTitle(const QString &title) { m_labelTitle->setText(title); }
void ZuiWidgetToolHelp::SetHelp(const QString &help) { m_labelHelp->setText(help); }
void ZuiWidgetToolHelp::SetHelpTemplate(const QString &helpTemplate) { m_helpTemplate = helpTemplate; }

bool ZuiWidgetToolHelp::event(QEvent *event)
{
    if (event->type() == QEvent::Show && !m_helpTemplate.isEmpty()) {
        const QColor text = m_labelHelp->palette().color(QPalette::Current, QPalette::Text);
        // The replacement works on a copy, so the marker survives for the next show; black text
        // gives "#000000".
        m_labelHelp->setText(QString(m_helpTemplate).replace(QStringLiteral("%1"), text.name(QColor::HexRgb)));
    }
    return ZuiWidgetTool::event(event);
}
