/*
 * Ties two check boxes and a link label to the online settings. The statistics box is worded
 * positively while its accessors speak of disabled, so both of them negate; a check box starts
 * unticked, so statistics count as disabled until the user or SetUsageStatisticsDisabled(false)
 * ticks it. The constructor sets the label through SetPrivacyPolicyUrl, which can be called again
 * with another address.
 */
#include "Zui/ZuiGroupBoxSettingsOnlineFeatures.h"

#include "Zui/ZuiProjectInfo.h"
#include "Zui/ZuiWebAddress.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

ZuiGroupBoxSettingsOnlineFeatures::ZuiGroupBoxSettingsOnlineFeatures(QWidget *parent) : QGroupBox(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ZuiGroupBoxSettingsOnlineFeatures"));
    resize(272, 95);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_checkBoxBeta = new QCheckBox(this);
    m_checkBoxBeta->setObjectName(QStringLiteral("checkBoxBeta"));
    grid->addWidget(m_checkBoxBeta, 0, 0, 1, 2);
    m_checkBoxAnalytics = new QCheckBox(this);
    m_checkBoxAnalytics->setObjectName(QStringLiteral("checkBoxAnalytics"));
    grid->addWidget(m_checkBoxAnalytics, 1, 0);
    // A check box shows plain text, so the words that carry the link sit in a label in the next
    // column and complete the sentence.
    m_labelAnalytics = new QLabel(this);
    m_labelAnalytics->setObjectName(QStringLiteral("labelAnalytics"));
    m_labelAnalytics->setTextFormat(Qt::RichText);
    grid->addWidget(m_labelAnalytics, 1, 1);
    setWindowTitle(tr("Form"));
    setTitle(tr("Online features"));
    m_checkBoxBeta->setText(tr("Always check for a beta version"));
    m_checkBoxAnalytics->setText(tr("Share anonymous"));
    QMetaObject::connectSlotsByName(this);
    // Links go through the web-address check instead of straight to the desktop.
    connect(m_labelAnalytics, &QLabel::linkActivated, this, [](const QString &link) { ZuiOpenWebAddress(link); });
    SetPrivacyPolicyUrl(ZuiProjectInfo::privacyPolicy());
    m_checkBoxAnalytics->setVisible(true);
    m_labelAnalytics->setVisible(true);
}

ZuiGroupBoxSettingsOnlineFeatures::~ZuiGroupBoxSettingsOnlineFeatures() = default;

void ZuiGroupBoxSettingsOnlineFeatures::SetPrivacyPolicyUrl(const QString &address)
{
    const QString words = tr("usage statistics").toHtmlEscaped();
    const QUrl url = ZuiWebUrl(address);
    // Both strings go into one arg call because an encoded address may hold a sequence such as
    // %2F, whose %2 a chained second call would take for a marker. Escaping keeps a quote or
    // ampersand in the address from breaking the markup.
    m_labelAnalytics->setText(url.isValid() ? QStringLiteral("<a href=\"%1\">%2</a>")
                                                  .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), words)
                                            : words);
}

bool ZuiGroupBoxSettingsOnlineFeatures::IsCheckBetaEnabled() const { return m_checkBoxBeta->isChecked(); }
void ZuiGroupBoxSettingsOnlineFeatures::SetCheckBetaEnabled(bool enabled) { m_checkBoxBeta->setChecked(enabled); }
bool ZuiGroupBoxSettingsOnlineFeatures::IsUsageStatisticsDisabled() const { return !m_checkBoxAnalytics->isChecked(); }
void ZuiGroupBoxSettingsOnlineFeatures::SetUsageStatisticsDisabled(const bool &disabled)
{
    m_checkBoxAnalytics->setChecked(!disabled);
}
