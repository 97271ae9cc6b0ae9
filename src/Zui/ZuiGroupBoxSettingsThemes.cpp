/*
 * Puts a theme list and a check box side by side and reports changes made in the list. SetThemes()
 * and SetTheme() silence the combo box while they work, so a change from code does not reach the
 * slot that emits uiThemeChanged. SetThemes() has to come before SetTheme(), since it empties the
 * list and with it the selection.
 */
#include "Zui/ZuiGroupBoxSettingsThemes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QSignalBlocker>

ZuiGroupBoxSettingsThemes::ZuiGroupBoxSettingsThemes(QWidget *parent) : QGroupBox(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ZuiGroupBoxSettingsThemes"));
    resize(271, 53);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_comboBoxThemes = new QComboBox(this);
    m_comboBoxThemes->setObjectName(QStringLiteral("comboBoxThemes"));
    grid->addWidget(m_comboBoxThemes, 0, 0);
    m_OptimizedFileBrowserCheckbox = new QCheckBox(this);
    m_OptimizedFileBrowserCheckbox->setObjectName(QStringLiteral("m_OptimizedFileBrowserCheckbox"));
    grid->addWidget(m_OptimizedFileBrowserCheckbox, 0, 1);
    setWindowTitle(tr("Theme"));
    setTitle(tr("Theme"));
    m_OptimizedFileBrowserCheckbox->setText(tr("Use system file browser"));
    // Pairs on_comboBoxThemes_currentIndexChanged() with the combo box by object name, so the name
    // must be set before this call, and renaming either one breaks the link.
    QMetaObject::connectSlotsByName(this);
}

ZuiGroupBoxSettingsThemes::~ZuiGroupBoxSettingsThemes() = default;

void ZuiGroupBoxSettingsThemes::SetThemes(const QStringList &themes)
{
    const QSignalBlocker block(m_comboBoxThemes);
    m_comboBoxThemes->clear();
    m_comboBoxThemes->addItems(themes);
    m_comboBoxThemes->model()->sort(0, Qt::AscendingOrder);
}

void ZuiGroupBoxSettingsThemes::SetTheme(const QString &theme)
{
    const QSignalBlocker block(m_comboBoxThemes);
    // findText() gives -1 for an unknown theme, which clears the selection; GetTheme() then
    // returns an empty string.
    m_comboBoxThemes->setCurrentIndex(m_comboBoxThemes->findText(theme, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QString ZuiGroupBoxSettingsThemes::GetTheme() const { return m_comboBoxThemes->currentText(); }
void ZuiGroupBoxSettingsThemes::SetUseSystemFileBrowser(bool use) { m_OptimizedFileBrowserCheckbox->setChecked(use); }
bool ZuiGroupBoxSettingsThemes::IsUseSystemFileBrowser() const { return m_OptimizedFileBrowserCheckbox->isChecked(); }

void ZuiGroupBoxSettingsThemes::on_comboBoxThemes_currentIndexChanged(const QString &text)
{
    emit uiThemeChanged(text);
}
