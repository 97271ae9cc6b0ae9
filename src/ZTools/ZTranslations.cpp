/*
 * Finds .qm files and installs a QTranslator per module on the application object. Both install
 * functions reduce a file name to its module with catalogueModule, skip modules already in the
 * shared list, and let loadAndInstall load the file and add the module to that list. A module
 * whose load fails stays off the list, so a later file or folder can still supply it.
 */
#include "ZTools/ZTranslations.h"

#include "ZTools/StandardPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTranslator>

namespace {

QStringList &installedModules()
{
    static QStringList modules;
    return modules;
}

bool isInstalled(const QString &module) { return installedModules().contains(module); }

// A translator owned by the application object; deleted again when it does not load.
bool loadAndInstall(const QString &module, const QString &fileName, const QString &folder)
{
    QCoreApplication *app = QCoreApplication::instance();
    auto *translator = new QTranslator(app);
    if (!translator->load(fileName, folder)) {
        delete translator;
        return false;
    }
    installedModules().append(module);
    if (app)
        app->installTranslator(translator);
    return true;
}

} // namespace

namespace ZTools {

QString catalogueModule(const QString &fileName)
{
    // The language is two small letters, optionally with a two-capital country: tools_pt_BR.qm
    // gives "tools". A name such as _fr.qm matches with an empty module, which the callers treat
    // like no match.
    static const QRegularExpression pattern(QStringLiteral("([0-9a-zA-Z]*)_([a-z]{2}|[a-z]{2}_[A-Z]{2}).qm$"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    return m.hasMatch() ? m.captured(1) : QString();
}

QStringList translatedModules() { return installedModules(); }

void registerBuiltInTranslations()
{
    // The built-in catalogues are compiled into the module as resources under
    // ":/Translation"; the resource tree registers itself when loaded, so
    // there is nothing more to do here until catalogues exist.
}

} // namespace ZTools

void installTranslations(const QString &localeName, const QString &location)
{
    const QStringList files = StandardPaths::listSearchPathFiles(location, {QStringLiteral("*.qm")},
                                                                 QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &file : files) {
        const QFileInfo info(file);
        const QString module = ZTools::catalogueModule(info.fileName());
        if (module.isEmpty() || isInstalled(module))
            continue;
        // The listed file supplies the module and the folder; the file loaded is the one for
        // localeName. QTranslator strips trailing parts when a name is missing, so with fr_CA a
        // folder holding just tools_fr.qm still loads.
        loadAndInstall(module, module + QLatin1Char('_') + localeName + QStringLiteral(".qm"), info.absolutePath());
    }
}

void installTranslationsFrom(const QString &fileName, const QString &location)
{
    const QString module = ZTools::catalogueModule(fileName);
    if (module.isEmpty() || isInstalled(module))
        return;
    QStringList folders;
    // An alias is looked up without its colon: "Translation:" becomes the search prefix
    // "Translation", whose folders are tried in order until one loads.
    if (location.endsWith(QLatin1Char(':')))
        folders = QDir::searchPaths(location.left(location.size() - 1));
    else
        folders << QFileInfo(location).absoluteFilePath();
    for (const QString &folder : folders)
        if (loadAndInstall(module, fileName, folder))
            return;
}

QLocale localeFromName(const QString &name) { return QLocale(name); }
QLocale systemLocale() { return QLocale::system(); }
QLocale localeFrom(int language, int country)
{
    return QLocale(QLocale::Language(language), QLocale::Country(country));
}
QString nativeLanguageName(const QLocale &locale) { return locale.nativeLanguageName(); }

QString languageDisplayName(const QLocale &locale)
{
    return QStringLiteral("%1 (%2)").arg(locale.nativeLanguageName(), locale.nativeCountryName());
}
