/*
 * Keeps a combo whose entries show a language name and carry the locale name as data, and finds
 * entries by that data. SetLanguages refills the list and so drops the earlier choice; SetLanguage
 * has to follow it to restore one. The English name passes through localeFromName both when stored
 * and when looked up, so the fallback finds its entry.
 */
#include "Zui/ZuiGroupBoxSettingsLanguages.h"

#include "ZTools/ZTranslations.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QSignalBlocker>

namespace {
QString englishName() { return localeFromName(QStringLiteral("en")).name(); }
} // namespace

ZuiGroupBoxSettingsLanguages::ZuiGroupBoxSettingsLanguages(QWidget *parent) : QGroupBox(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ZuiGroupBoxSettingsLanguages"));
    resize(271, 53);
    auto *layout = new QGridLayout(this);
    layout->setObjectName(QStringLiteral("gridLayout"));
    m_comboBoxLanguage = new QComboBox(this);
    m_comboBoxLanguage->setObjectName(QStringLiteral("comboBoxLanguage"));
    layout->addWidget(m_comboBoxLanguage, 0, 0);
    setWindowTitle(tr("Language"));
    setTitle(tr("Language"));
    QMetaObject::connectSlotsByName(this);
    // Gives GetLanguage an entry to return before SetLanguages has been called.
    const QSignalBlocker block(m_comboBoxLanguage);
    addLocale(localeFromName(QStringLiteral("en")));
}

ZuiGroupBoxSettingsLanguages::~ZuiGroupBoxSettingsLanguages() = default;

void ZuiGroupBoxSettingsLanguages::addLocale(const QLocale &locale)
{
    m_comboBoxLanguage->addItem(languageDisplayName(locale), locale.name());
}

void ZuiGroupBoxSettingsLanguages::SetLanguages(const QString &folder, const QString &prefix)
{
    const QSignalBlocker block(m_comboBoxLanguage);
    m_comboBoxLanguage->clear();
    bool english = false;
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Unsorted);
    for (const QString &file : files) {
        if (!file.startsWith(prefix))
            continue;
        // With the prefix "app_", the file "app_fr.qm" leaves the code "fr".
        QString code = file;
        code.remove(prefix).remove(QStringLiteral(".qm"));
        if (code == QLatin1String("en"))
            english = true;
        addLocale(localeFromName(code));
    }
    if (!english)
        addLocale(localeFromName(QStringLiteral("en")));
    // The files are listed unsorted, so the entries are ordered here by the text shown; the locale
    // name moves with its entry.
    m_comboBoxLanguage->model()->sort(0, Qt::AscendingOrder);
}

bool ZuiGroupBoxSettingsLanguages::select(const QString &localeName)
{
    int index = m_comboBoxLanguage->findData(localeName);
    // Asked for fr_CA when fr_FR is the one French entry, the exact search fails and the loop
    // stops at the first entry of the same language.
    if (index < 0) {
        const QLocale::Language language = localeFromName(localeName).language();
        for (int i = 0; i < m_comboBoxLanguage->count() && index < 0; ++i)
            if (localeFromName(m_comboBoxLanguage->itemData(i).toString()).language() == language)
                index = i;
    }
    if (index < 0)
        return false;
    m_comboBoxLanguage->setCurrentIndex(index);
    return true;
}

void ZuiGroupBoxSettingsLanguages::SetLanguage(const QString &localeName)
{
    const QSignalBlocker block(m_comboBoxLanguage);
    if (!select(localeName))
        select(englishName());
}

QString ZuiGroupBoxSettingsLanguages::GetLanguage() const
{
    if (m_comboBoxLanguage->currentIndex() < 0)
        return englishName();
    return m_comboBoxLanguage->currentData().toString();
}
