#pragma once
// Translation catalogues and language names. Every module has its own
// catalogues "<module>_<language>[_<COUNTRY>].qm"; the first catalogue that
// loads for a module wins for the whole run, and the search path of the
// location ("Translation:" = the user's folder, the installation, the built-in
// resources) decides which comes first.
#include <QLocale>
#include <QString>
#include <QStringList>

// Installs, for every module with a catalogue in `location`, the catalogue of `localeName`.
void installTranslations(const QString &localeName, const QString &location);
// Installs one named catalogue from `location` (an alias ending with ":" or a folder).
void installTranslationsFrom(const QString &fileName, const QString &location);

QLocale localeFromName(const QString &name);
QLocale systemLocale();
QLocale localeFrom(int language, int country);
QString nativeLanguageName(const QLocale &locale);
// "français (France)".
QString languageDisplayName(const QLocale &locale);

namespace ZTools {
// Registers this module's built-in catalogues (":/Translation"); idempotent.
void registerBuiltInTranslations();
// Modules translated so far, in the order they were installed.
QStringList translatedModules();
// The module name in a catalogue file name, or empty text when it is none.
QString catalogueModule(const QString &fileName);
} // namespace ZTools
