#pragma once
// What the start-up prepares before any window exists: the six resource
// search paths and the user folders behind them, the copy of installed and
// built-in resources into the user data folder, the interface language and
// its translators, the themes and their style sheets, and the check that
// drops stored window layouts after a version change.
#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>

class ZSettingsManager;

namespace AppEnvironment {

// The program's version and its display text ("4.4.1").
QString versionText();
QString versionDisplayText();

// The folders Qt loads its plug-ins (platform, image formats, OpenGL
// integration) from: the toolkit's installed plug-in folder, then the
// folders of QT_PLUGIN_PATH (the user's own choice) and the program's own
// "Plugins" folder, each when the trust rule passes it, else it is said
// once on the standard error and left out. Never the program's folder
// itself.
QStringList qtLibraryPaths(const QString &programFolder);
// Makes them the library paths; called before the application object
// exists and again right after it (which adds the program's folder to
// them). Before, it also says a qt.conf beside the program that the trust
// rule refuses (the program reads its compiled-in one), and guards the
// program's folder and those of QT_PLUGIN_PATH until
// setResourceSearchPaths: what the rule refuses there reads as absent while
// Qt loads the platform plug-in and its kin.
void setQtLibraryPaths();

// "UI", "Translation", "Data", "Templates", "Sound", "Plugins": the user's
// folder below `userDataFolder`, the installation's, the built-in resources;
// the five user folders but "User/Plugins" are created, mode 0700. What the
// trust rule refuses there, and in the program's own places, is not used
// (ZTools::setGuardedFolders).
void setResourceSearchPaths(const QString &userDataFolder);
// Clears the six search paths again.
void clearResourceSearchPaths();

// Copies the files of `source` into `destination` (made when missing, mode
// 0700), with read and write for owner and group; `overwrite` replaces
// existing files. A file the guard refuses is not copied.
void copyResourceFolder(const QString &source, const QString &destination, bool recursive, bool overwrite);

struct TranslationChoice
{
    QLocale interfaceLocale;
    QList<QLocale> available; // sorted by display name, "en_US" included
};
// Chooses the interface locale from the stored language and country and the
// translation files on the "Translation" search path, makes it the default
// locale and installs the translators.
TranslationChoice loadTranslations(int language, int country);

// "style_sheet" -> "Dark theme", "style_sheet_2" -> "Light theme".
QMap<QString, QString> themeTable();
// The three style-sheet files of a theme, in the order they apply.
QStringList styleSheetFiles(const QString &name);
// Applies the concatenated text of the theme's readable files to the whole
// application; returns the file list.
QStringList applyStyleSheet(const QString &name);

// The window-state groups dropped after a version change, in order.
QStringList windowStateGroups();
// Drops the twelve groups and stores the version when "Version" differs;
// true when it did.
bool checkSettingsVersion(ZSettingsManager &settings);

} // namespace AppEnvironment
