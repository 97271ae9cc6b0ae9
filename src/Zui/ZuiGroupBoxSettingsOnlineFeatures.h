#pragma once
// Box of the online features: the beta check and the sharing of anonymous
// usage statistics (the setting stores the opposite: statistics disabled).
#include <QGroupBox>

class QCheckBox;
class QLabel;

class ZuiGroupBoxSettingsOnlineFeatures : public QGroupBox
{
    Q_OBJECT
public:
    explicit ZuiGroupBoxSettingsOnlineFeatures(QWidget *parent = nullptr);
    ~ZuiGroupBoxSettingsOnlineFeatures() override;

    bool IsCheckBetaEnabled() const;
    void SetCheckBetaEnabled(bool enabled);
    bool IsUsageStatisticsDisabled() const;
    void SetUsageStatisticsDisabled(const bool &disabled);
    // The privacy-policy page "usage statistics" links to (a web address);
    // empty shows the words without a link.
    void SetPrivacyPolicyUrl(const QString &address);

private:
    QCheckBox *m_checkBoxBeta = nullptr;
    QCheckBox *m_checkBoxAnalytics = nullptr;
    QLabel *m_labelAnalytics = nullptr;
};
