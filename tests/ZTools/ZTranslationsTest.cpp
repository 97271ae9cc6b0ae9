/*
 * Checks file listing over Qt search paths, the choice of translation catalogues, and the naming
 * of languages. Small catalogues are written into temporary folders that stand for the user,
 * installation and built-in places, and a search path alias joins them in that order. After an
 * installation the tests read the result back by translating one message and by asking for the
 * translated modules. Search paths and installed translators belong to the whole process, so each
 * test that sets them clears them again.
 */
#include "ZTools/StandardPaths.h"
#include "ZTools/ZTranslations.h"
#include "QtPrint.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {
// Catalogues made by lrelease from one-message .ts files: context Alpha or
// Beta, source "hello".
const char alphaUser[] = "\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd\xa7\x00\x00\x00\x02\x66\x72"
                         "\x42\x00\x00\x00\x08\x00\x6e\xc3\x2f\x00\x00\x00\x00\x69\x00\x00\x00\x27\x03\x00\x00\x00\x08"
                         "\x00\x75\x00\x73\x00\x65\x00\x72\x08\x00\x00\x00\x00\x06\x00\x00\x00\x05\x68\x65\x6c\x6c\x6f"
                         "\x07\x00\x00\x00\x05\x41\x6c\x70\x68\x61\x01\x88\x00\x00\x00\x02\x03\x01";
// The length is given by hand because the data holds zero bytes, where strlen would stop, and
// sizeof would count the closing zero of the literal as well.
const int alphaUserSize = 87;
const char alphaInstall[] =
    "\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd\xa7\x00\x00\x00\x02\x66\x72\x42\x00\x00\x00\x08"
    "\x00\x6e\xc3\x2f\x00\x00\x00\x00\x69\x00\x00\x00\x2d\x03\x00\x00\x00\x0e\x00\x69\x00\x6e\x00\x73\x00\x74\x00\x61"
    "\x00\x6c\x00\x6c\x08\x00\x00\x00\x00\x06\x00\x00\x00\x05\x68\x65\x6c\x6c\x6f\x07\x00\x00\x00\x05\x41\x6c\x70\x68"
    "\x61\x01\x88\x00\x00\x00\x02\x03\x01";
const int alphaInstallSize = 93;
const char betaFr[] = "\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd\xa7\x00\x00\x00\x02\x66\x72\x42"
                      "\x00\x00\x00\x08\x00\x6e\xc3\x2f\x00\x00\x00\x00\x69\x00\x00\x00\x2c\x03\x00\x00\x00\x0e\x00\x62"
                      "\x00\x6f\x00\x6e\x00\x6a\x00\x6f\x00\x75\x00\x72\x08\x00\x00\x00\x00\x06\x00\x00\x00\x05\x68\x65"
                      "\x6c\x6c\x6f\x07\x00\x00\x00\x04\x42\x65\x74\x61\x01\x88\x00\x00\x00\x02\x03\x01";
const int betaFrSize = 92;
const char betaDe[] = "\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd\xa7\x00\x00\x00\x02\x64\x65\x42"
                      "\x00\x00\x00\x08\x00\x6e\xc3\x2f\x00\x00\x00\x00\x69\x00\x00\x00\x28\x03\x00\x00\x00\x0a\x00\x68"
                      "\x00\x61\x00\x6c\x00\x6c\x00\x6f\x08\x00\x00\x00\x00\x06\x00\x00\x00\x05\x68\x65\x6c\x6c\x6f\x07"
                      "\x00\x00\x00\x04\x42\x65\x74\x61\x01\x88\x00\x00\x00\x02\x01\x01";
const int betaDeSize = 88;

// Takes the size separately so that zero bytes inside a catalogue are written too, and makes the
// parent folders first, which QFile does not do.
void put(const QString &path, const char *data, int size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data, size);
}

// Qt returns the source text "hello" when no installed catalogue knows the context, so a missing
// translation shows up as a wrong string.
QString tr(const char *context) { return QCoreApplication::translate(context, "hello"); }

void removeTranslators()
{
    // Finds the translators as children of the application object. findChildren returns a list of
    // its own, so deleting them while looping does not disturb the walk.
    for (QTranslator *t : QCoreApplication::instance()->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}
} // namespace

TEST(StandardPaths, SearchPathListing)
{
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("user")), install = dir.filePath(QStringLiteral("install"));
    // The name a.pano exists in both folders to show that a file in an earlier folder does not
    // hide its namesake in a later one.
    put(user + QStringLiteral("/a.pano"), "x", 1);
    put(install + QStringLiteral("/a.pano"), "x", 1);
    put(install + QStringLiteral("/b.pano"), "x", 1);
    put(install + QStringLiteral("/sub/c.pano"), "x", 1);
    put(install + QStringLiteral("/notes.txt"), "x", 1);
    // The middle folder does not exist; it has to be passed over without ending the search.
    QDir::setSearchPaths(QStringLiteral("VoxTestTemplates"), {user, dir.filePath(QStringLiteral("missing")), install});
    QStringList files = StandardPaths::listSearchPathFiles(
        QStringLiteral("VoxTestTemplates:"), {QStringLiteral("*.pano")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    // Folder order comes first and name order applies within a folder. The file in sub is not
    // entered, and notes.txt fails the filter.
    EXPECT_EQ(files,
              QStringList({user + QStringLiteral("/a.pano"), install + QStringLiteral("/a.pano"),
                           install + QStringLiteral("/b.pano")}));
    // For a search path alias this call gives the same list, again without sub/c.pano.
    EXPECT_EQ(StandardPaths::listFilesRecursive(QStringLiteral("VoxTestTemplates:"), {QStringLiteral("*.pano")},
                                                QDir::Files | QDir::NoSymLinks, QDir::Name),
              files);
    // The alias without its colon names the same search path.
    EXPECT_EQ(StandardPaths::listSearchPathFiles(QStringLiteral("VoxTestTemplates"), {QStringLiteral("*.pano")},
                                                 QDir::Files | QDir::NoSymLinks, QDir::Name),
              files);
    // Without a search path the alias names the folder itself.
    const QString plain = dir.filePath(QStringLiteral("plain:"));
    put(plain + QStringLiteral("/d.pano"), "x", 1);
    EXPECT_EQ(StandardPaths::listSearchPathFiles(plain, {QStringLiteral("*.pano")}, QDir::Files),
              QStringList({plain + QStringLiteral("/d.pano")}));
    QDir::setSearchPaths(QStringLiteral("VoxTestTemplates"), {});

    const QString temp = StandardPaths::windowsTemp();
    EXPECT_TRUE(temp.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QDir(temp).exists());
    EXPECT_FALSE(StandardPaths::desktop().isEmpty());
}

TEST(ZTranslations, UserFolderBeforeInstallationBeforeBuiltIn)
{
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("user")), install = dir.filePath(QStringLiteral("install")),
                  builtIn = dir.filePath(QStringLiteral("builtin"));
    // The same module and language in two folders with different texts, so the translated word
    // tells which file was loaded.
    put(user + QStringLiteral("/Alpha_fr.qm"), alphaUser, alphaUserSize);
    put(install + QStringLiteral("/Alpha_fr.qm"), alphaInstall, alphaInstallSize);
    // German files lie in the installation folder, ahead of the French Beta in the built-in one.
    // They must neither be loaded for fr_FR nor stop the search for Beta.
    put(install + QStringLiteral("/Beta_de.qm"), betaDe, betaDeSize);
    put(builtIn + QStringLiteral("/Beta_fr.qm"), betaFr, betaFrSize);
    put(install + QStringLiteral("/Delta_de.qm"), betaDe, betaDeSize);
    // The language part is in capitals, so the file does not count as a catalogue and Gamma is
    // missing from the modules below.
    put(install + QStringLiteral("/Gamma_FR.qm"), betaFr, betaFrSize);
    put(install + QStringLiteral("/readme.txt"), "x", 1);
    QDir::setSearchPaths(QStringLiteral("VoxTestTranslation"), {user, install, builtIn});

    installTranslations(QStringLiteral("fr_FR"), QStringLiteral("VoxTestTranslation:"));
    EXPECT_EQ(tr("Alpha"), QStringLiteral("user"));
    // Beta has no French catalogue in the installation: the built-in fr one loads.
    EXPECT_EQ(tr("Beta"), QStringLiteral("bonjour"));
    QStringList modules = ZTools::translatedModules();
    // Sorted because the order in which modules were loaded is not part of the check.
    modules.sort();
    EXPECT_EQ(modules, QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")}));

    // Already translated modules stay as they are; a new one loads from a plain folder.
    installTranslationsFrom(QStringLiteral("Beta_de.qm"), QStringLiteral("VoxTestTranslation:"));
    // Qt asks the translator installed last first, so a second Beta catalogue would have taken
    // over from the French one.
    EXPECT_EQ(tr("Beta"), QStringLiteral("bonjour"));
    // The content is that of Beta; the module name comes from the file name alone.
    installTranslationsFrom(QStringLiteral("Delta_de.qm"), install);
    EXPECT_TRUE(ZTools::translatedModules().contains(QStringLiteral("Delta")));
    installTranslationsFrom(QStringLiteral("readme.txt"), install);
    // Alpha, Beta and Delta: the text file added no module.
    EXPECT_EQ(ZTools::translatedModules().size(), 3);
    removeTranslators();
    QDir::setSearchPaths(QStringLiteral("VoxTestTranslation"), {});

    // Language and country are both stripped; cutting at the last underscore would leave
    // "ZImage_zh".
    EXPECT_EQ(ZTools::catalogueModule(QStringLiteral("ZImage_zh_CN.qm")), QStringLiteral("ZImage"));
    EXPECT_EQ(ZTools::catalogueModule(QStringLiteral("Module_FR.qm")), QString());
    EXPECT_EQ(ZTools::catalogueModule(QStringLiteral("readme.txt")), QString());
}

TEST(ZTranslations, LanguageNames)
{
    // The name is written in the language itself, with the country in brackets, whatever the
    // locale of the machine.
    EXPECT_EQ(languageDisplayName(localeFrom(QLocale::German, QLocale::Germany)),
              QStringLiteral("Deutsch (Deutschland)"));
    EXPECT_EQ(languageDisplayName(localeFromName(QStringLiteral("fr_FR"))), QStringLiteral("français (France)"));
    // nativeLanguageName gives the name without the bracketed country; for en_US Qt's own name
    // already tells the variant.
    EXPECT_EQ(nativeLanguageName(localeFromName(QStringLiteral("en_US"))), QStringLiteral("American English"));
    EXPECT_EQ(localeFromName(QStringLiteral("ja_JP")).language(), QLocale::Japanese);
    EXPECT_EQ(systemLocale().name(), QLocale::system().name());
}
