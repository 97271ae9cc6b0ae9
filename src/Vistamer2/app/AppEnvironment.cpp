#include "Vistamer2/app/AppEnvironment.h"

#include "ZTools/GuardedFolders.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/TrustRule.h"
#include "ZTools/VersionValue.h"
#include "ZTools/ZSettingsManager.h"
#include "ZTools/ZTranslations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace AppEnvironment {

namespace {

const char *const kAliases[] = {"UI", "Translation", "Data", "Templates", "Sound", "Plugins"};

// The folders of QT_PLUGIN_PATH the trust rule passes, as it found them;
// each refused one is said once.
QStringList environmentPlugInFolders()
{
    QStringList folders;
    const QString listed = QFile::decodeName(qgetenv("QT_PLUGIN_PATH"));
    for (const QString &folder : listed.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const ZTools::TrustVerdict verdict = ZTools::judgeTrust(folder);
        if (verdict.trusted() && verdict.isFolder) {
            if (!folders.contains(verdict.path))
                folders << verdict.path;
        } else if (!verdict.trusted() && verdict.why != ZTools::TrustVerdict::Missing) {
            ZTools::sayNotTrustedOnce(folder, verdict);
        }
    }
    return folders;
}

// The program's own places below its folder, guarded while it runs.
QStringList programPlaces(const QString &programFolder)
{
    return {programFolder + QStringLiteral("/Resources"), programFolder + QStringLiteral("/Plugin"),
            programFolder + QStringLiteral("/Plugins")};
}

} // namespace

QString versionText()
{
    return QString::fromLatin1(VersionValue::CurrentText);
}

QString versionDisplayText()
{
    return VersionValue::current().displayText();
}

QStringList qtLibraryPaths(const QString &programFolder)
{
    QStringList paths{QStringLiteral(VOX_QT_PLUGINS)};
    for (const QString &folder : environmentPlugInFolders())
        if (!paths.contains(folder))
            paths << folder;
    const QString own = programFolder + QStringLiteral("/Plugins");
    const ZTools::TrustVerdict verdict = ZTools::judgeTrust(own);
    if (verdict.trusted() && verdict.isFolder)
        paths << own;
    else if (!verdict.trusted() && verdict.why != ZTools::TrustVerdict::Missing)
        ZTools::sayNotTrustedOnce(own, verdict);
    return paths;
}

void setQtLibraryPaths()
{
    const QString programFolder = StandardPaths::programFolder();
    if (!QCoreApplication::instance()) {
        // Qt adds the program's folder to the library paths while it makes
        // the application object, and loads the platform plug-in and its
        // kin from them then: meanwhile, what the trust rule refuses in
        // that folder and in those of QT_PLUGIN_PATH reads as absent.
        ZTools::setGuardedFolders(QStringList{programFolder} + environmentPlugInFolders());
        const QString conf = programFolder + QStringLiteral("/qt.conf");
        const ZTools::TrustVerdict verdict = ZTools::judgeTrust(conf);
        if (!verdict.trusted() && verdict.why != ZTools::TrustVerdict::Missing)
            ZTools::sayNotTrustedOnce(conf, verdict);
    }
    QCoreApplication::setLibraryPaths(qtLibraryPaths(programFolder));
}

void setResourceSearchPaths(const QString &userDataFolder)
{
    QStringList onDisk;
    for (const char *alias : kAliases) {
        const QString name = QString::fromLatin1(alias);
        // The installed plug-ins lie in "Plugin", singular.
        const QString installed = name == QLatin1String("Plugins") ? QStringLiteral("./Plugin")
                                                                   : QStringLiteral("./Resources/") + name;
        const QStringList folders{userDataFolder + QStringLiteral("/User/") + name, installed,
                                  QStringLiteral(":/") + name};
        QDir::setSearchPaths(name, folders);
        onDisk << folders.mid(0, 2);
        // The user's own folders, private to the user.
        if (name != QLatin1String("Plugins"))
            StandardPaths::makeFolder(userDataFolder + QStringLiteral("/User/") + name, 0700);
    }
    // Every reader takes its files from these folders by name (pictures,
    // style sheets, tables, templates, sounds, translations, plug-ins): a
    // pipe or a device there would hold the reader for ever, so it counts as
    // missing and the next folder (in the end the built-in resource) serves.
    // So does whatever the trust rule refuses there: it would steer or run
    // in the user's program. The program's places are those of its own
    // folder (StandardPaths::programFolder) and, as the installation's
    // search paths name them, of the working folder; its "Plugins" too,
    // where Qt may look for its own plug-ins (the plug-in loader judges and
    // names the program's), and the folders of QT_PLUGIN_PATH.
    ZTools::setGuardedFolders(onDisk + QStringList{userDataFolder + QStringLiteral("/User")}
                              + programPlaces(StandardPaths::programFolder()) + programPlaces(QStringLiteral("."))
                              + environmentPlugInFolders());
}

void clearResourceSearchPaths()
{
    for (const char *alias : kAliases)
        QDir::setSearchPaths(QString::fromLatin1(alias), {});
    ZTools::setGuardedFolders({});
}

void copyResourceFolder(const QString &source, const QString &destination, bool recursive, bool overwrite)
{
    // The copies are the user's private data.
    StandardPaths::makeFolder(destination, 0700);
    const QDir from(source);
    for (const QString &f : from.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        // What the guard refuses (another user's file) reads as absent and is not copied.
        if (!QFileInfo(source + QLatin1Char('/') + f).isFile())
            continue;
        const QString target = destination + QLatin1Char('/') + f;
        if (overwrite)
            QFile::remove(target);
        QFile::copy(source + QLatin1Char('/') + f, target);
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                          | QFileDevice::WriteUser | QFileDevice::ReadGroup
                                          | QFileDevice::WriteGroup);
    }
    if (!recursive)
        return;
    for (const QString &d : from.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name))
        copyResourceFolder(source + QLatin1Char('/') + d, destination + QLatin1Char('/') + d, recursive, overwrite);
}

TranslationChoice loadTranslations(int language, int country)
{
    TranslationChoice choice;
    const QLocale chosen = localeFrom(language, country);
    choice.interfaceLocale = chosen;
    choice.available << QLocale(QStringLiteral("en_US"));
    static const QRegularExpression pattern(
        QStringLiteral("Vistamer_([\\w]{2})\\.qm$|Vistamer_([\\w]{2})(_[\\w]{2})\\.qm$"));
    bool languageAvailable = false;
    const QStringList files = StandardPaths::listFilesRecursive(
        QStringLiteral("Translation:"), {QStringLiteral("*.qm")}, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &path : files) {
        const QRegularExpressionMatch m = pattern.match(path);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1) + m.captured(2) + m.captured(3);
        if (name.isEmpty())
            continue;
        const QLocale locale = localeFromName(name);
        const QString display = languageDisplayName(locale);
        if (std::none_of(choice.available.cbegin(), choice.available.cend(),
                         [&](const QLocale &l) { return languageDisplayName(l) == display; }))
            choice.available << locale;
        // A regional variant (de_AT, fr_CA) has a native name of its own: a
        // catalogue of the bare language (Vistamer_de.qm) serves it too, as
        // the translators fall back from de_AT to de.
        const bool languageOnly = !m.captured(1).isEmpty();
        if (nativeLanguageName(locale) == nativeLanguageName(chosen)
            || (languageOnly && locale.language() == chosen.language()))
            languageAvailable = true;
    }
    std::sort(choice.available.begin(), choice.available.end(), [](const QLocale &a, const QLocale &b) {
        return languageDisplayName(a) < languageDisplayName(b);
    });
    if (!languageAvailable)
        choice.interfaceLocale = QLocale(QStringLiteral("en_US"));
    QLocale::setDefault(choice.interfaceLocale);
    installTranslations(choice.interfaceLocale.name(), QStringLiteral("Translation:"));
    return choice;
}

QMap<QString, QString> themeTable()
{
    return {{QStringLiteral("style_sheet"), QCoreApplication::translate("VistamerApp", "Dark theme")},
            {QStringLiteral("style_sheet_2"), QCoreApplication::translate("VistamerApp", "Light theme")}};
}

QStringList styleSheetFiles(const QString &name)
{
    return {QStringLiteral("UI:") + name + QStringLiteral(".qss"), QStringLiteral("UI:") + name + QStringLiteral("_vmo.qss"),
            QStringLiteral("UI:") + name + QStringLiteral("_win.qss")};
}

QStringList applyStyleSheet(const QString &name)
{
    const QStringList files = styleSheetFiles(name);
    QString text;
    for (const QString &f : files) {
        // A pipe of the user's folder reads as missing (setResourceSearchPaths).
        QFile in(f);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = in.readAll();
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        text += QString::fromUtf8(bytes);
    }
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        app->setStyleSheet(text);
    return files;
}

QStringList windowStateGroups()
{
    return {QStringLiteral("UIBatchRender"),       QStringLiteral("UICircularCropSettings"),
            QStringLiteral("UIFinalRenderSettings"), QStringLiteral("UIGroup"),
            QStringLiteral("UIImageDefSettings"),  QStringLiteral("UILevel"),
            QStringLiteral("UILinkEditor2"),       QStringLiteral("UIPanoEditor"),
            QStringLiteral("UIPrePositionImage"),  QStringLiteral("UIRender"),
            QStringLiteral("UIViewer"),            QStringLiteral("UIFlashConverter")};
}

bool checkSettingsVersion(ZSettingsManager &settings)
{
    const QString display = versionDisplayText();
    if (settings.stringValue(QStringLiteral("Version")) == display)
        return false;
    for (const QString &group : windowStateGroups())
        settings.remove(group);
    settings.setValue(QStringLiteral("Version"), display);
    return true;
}

} // namespace AppEnvironment
