#pragma once
// Box choosing the interface theme and whether file dialogs use the system
// file browser. uiThemeChanged follows the user's choices only.
#include <QGroupBox>
#include <QStringList>

class QCheckBox;
class QComboBox;

class ZuiGroupBoxSettingsThemes : public QGroupBox
{
    Q_OBJECT
public:
    explicit ZuiGroupBoxSettingsThemes(QWidget *parent = nullptr);
    ~ZuiGroupBoxSettingsThemes() override;

    void SetThemes(const QStringList &themes);
    void SetTheme(const QString &theme);
    QString GetTheme() const;
    void SetUseSystemFileBrowser(bool use);
    bool IsUseSystemFileBrowser() const;

signals:
    void uiThemeChanged(const QString &theme);

private slots:
    void on_comboBoxThemes_currentIndexChanged(const QString &text);

private:
    QComboBox *m_comboBoxThemes = nullptr;
    QCheckBox *m_OptimizedFileBrowserCheckbox = nullptr;
};
