#pragma once
// Box choosing the interface language among the catalogues of a folder;
// English is always offered. Entries show "native language (country)" and
// carry the locale name.
#include <QGroupBox>

class QComboBox;

class ZuiGroupBoxSettingsLanguages : public QGroupBox
{
    Q_OBJECT
public:
    explicit ZuiGroupBoxSettingsLanguages(QWidget *parent = nullptr);
    ~ZuiGroupBoxSettingsLanguages() override;

    // One entry per file "<prefix><code>.qm" of `folder`, plus English.
    void SetLanguages(const QString &folder, const QString &prefix);
    // Exact locale name, else the first entry of the same language, else English.
    void SetLanguage(const QString &localeName);
    QString GetLanguage() const;

private:
    void addLocale(const QLocale &locale);
    bool select(const QString &localeName);

    QComboBox *m_comboBoxLanguage = nullptr;
};
