// The folders every search path reads from: an entry of the user's folders
// that is a named pipe reads as missing to every reader, the next folder (in
// the end the built-in resource) serves, the pipe is never opened and it is
// said once.
#include "Vistamer2/app/AppEnvironment.h"

#include "VistamerKernel/managers/PluginsManager.h"
#include "ZImage/picture/CameraProperties.h"
#include "ZImage/picture/LensIDProperties.h"
#include "ZTools/TrustRule.h"
#include "common/WatchedPipe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SearchPaths
{
    SearchPaths() { AppEnvironment::setResourceSearchPaths(user.path()); }
    ~SearchPaths() { AppEnvironment::clearResourceSearchPaths(); }
    QTemporaryDir user;
};

QString refusal(const QString &path)
{
    return QStringLiteral("The file %1 is not a regular file and is not opened.").arg(path);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SearchPathGuard, APipeInAnyUserFolderReadsAsMissing)
{
    SearchPaths p;
    VoxTest::LoggedMessages logged;
    const struct
    {
        const char *prefix;
        const char *name;
        bool builtIn; // whether a built-in resource of that name exists
    } cases[] = {{"UI", "settings.png", true},      {"Data", "cameras.txt", true},
                 {"Data", "lensid.txt", true},      {"Templates", "mine.pano", false},
                 {"Sound", "notify.wav", false},    {"Translation", "Vistamer_fr.qm", false},
                 {"Plugins", "libmine_x64.so", false}};
    for (const auto &c : cases) {
        const QString prefix = QString::fromLatin1(c.prefix), name = QString::fromLatin1(c.name);
        SCOPED_TRACE(qPrintable(prefix + QLatin1Char(':') + name));
        if (prefix == QLatin1String("Plugins")) {
            ASSERT_TRUE(QDir().mkpath(p.user.filePath(QStringLiteral("User/Plugins"))));
        }
        const QString onDisk = p.user.filePath(QStringLiteral("User/") + prefix + QLatin1Char('/') + name);
        VoxTest::WatchedPipe pipe(onDisk);
        ASSERT_TRUE(pipe.made);
        const QString alias = prefix + QLatin1Char(':') + name;
        const QString builtIn = QStringLiteral(":/") + prefix + QLatin1Char('/') + name;
        const QFileInfo info(alias);
        EXPECT_EQ(info.exists(), c.builtIn);
        if (c.builtIn) {
            EXPECT_EQ(info.filePath(), builtIn);
            EXPECT_EQ(readAll(alias), readAll(builtIn));
            EXPECT_FALSE(readAll(alias).isEmpty());
        } else {
            QFile file(alias);
            EXPECT_FALSE(file.open(QIODevice::ReadOnly));
        }
        EXPECT_FALSE(QFile(onDisk).open(QIODevice::ReadOnly));
        EXPECT_FALSE(pipe.opened());
        EXPECT_TRUE(pipe.stillAPipe());
        EXPECT_EQ(logged.countHolding(refusal(onDisk)), 1);
    }
}

// The camera and lens tables are read under a lock the first time a picture
// is read: a pipe in their place holds neither the lock nor the reading, and
// the built-in tables are taken, row for row.
TEST(SearchPathGuard, PipesAtTheTablesLeaveTheBuiltInTables)
{
    SearchPaths p;
    VoxTest::LoggedMessages logged;
    const QString data = p.user.filePath(QStringLiteral("User/Data/"));
    VoxTest::WatchedPipe camerasPipe(data + QStringLiteral("cameras.txt"));
    VoxTest::WatchedPipe lensesPipe(data + QStringLiteral("lensid.txt"));
    ASSERT_TRUE(camerasPipe.made && lensesPipe.made);

    CameraProperties cameras, builtInCameras;
    cameras.Load();
    builtInCameras.Load(QStringLiteral(":/Data/cameras.txt"));
    ASSERT_GT(builtInCameras.Rows().size(), 2500);
    EXPECT_EQ(cameras.Rows().size(), builtInCameras.Rows().size());
    EXPECT_NEAR(cameras.GetSensorScale(QStringLiteral("Canon"), QStringLiteral("Canon EOS 30D")), 1.600, 1e-6);

    LensIDProperties lenses, builtInLenses;
    lenses.Load();
    builtInLenses.Load(QStringLiteral(":/Data/lensid.txt"));
    ASSERT_GT(builtInLenses.Rows().size(), 500);
    EXPECT_EQ(lenses.Rows().size(), builtInLenses.Rows().size());
    EXPECT_EQ(lenses.GetLensType(QStringLiteral("Canon"), QStringLiteral("10 22 235")), 0);

    EXPECT_FALSE(camerasPipe.opened());
    EXPECT_FALSE(lensesPipe.opened());
    EXPECT_EQ(logged.countHolding(refusal(data + QStringLiteral("cameras.txt"))), 1);
    EXPECT_EQ(logged.countHolding(refusal(data + QStringLiteral("lensid.txt"))), 1);

    // A regular table of the user's folder is still the one taken.
    SearchPaths second;
    QFile own(second.user.filePath(QStringLiteral("User/Data/cameras.txt")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("Mine;Camera;2.5\n");
    own.close();
    CameraProperties mine;
    mine.Load();
    ASSERT_EQ(mine.Rows().size(), 1);
    EXPECT_FLOAT_EQ(mine.Rows()[0].sensorScale, 2.5f);
}

namespace {

// A folder of a program's own, the working folder while it lives (the
// program takes "./Resources" from there), with the search paths set.
struct ProgramFolder
{
    ProgramFolder() : previous(QDir::currentPath())
    {
        QDir::setCurrent(program.path());
        AppEnvironment::setResourceSearchPaths(user.path());
    }
    ~ProgramFolder()
    {
        AppEnvironment::clearResourceSearchPaths();
        QDir::setCurrent(previous);
    }
    QString previous;
    QTemporaryDir program, user;
};

} // namespace

// Style sheets, camera tables and translation catalogues, planted in the
// program's "Resources" or the user's "User" folder by another user, or
// where others may write them, were applied and then copied into the user's
// own folders as the user's. Now each reads as absent, the built-in one
// serves, it is said once, and no copy is made; the user's own file is used.
TEST(SearchPathGuard, WhatAnotherUserOwnsOrMayChangeIsNotUsed)
{
    enum Plant { Own, FileOthersWrite, FolderOthersWrite, OtherOwner };
    const struct
    {
        const char *folder; // "Resources" in the program's folder, or "User" in the user's
        const char *name;
        Plant plant;
    } all[] = {
        {"Resources", "UI/style_sheet.qss", Own},           {"Resources", "UI/style_sheet.qss", FileOthersWrite},
        {"Resources", "UI/style_sheet.qss", OtherOwner},    {"User", "UI/style_sheet.qss", Own},
        {"User", "UI/style_sheet.qss", FolderOthersWrite},  {"User", "UI/style_sheet.qss", OtherOwner},
        {"Resources", "Data/cameras.txt", Own},             {"Resources", "Data/cameras.txt", FolderOthersWrite},
        {"Resources", "Data/cameras.txt", OtherOwner},      {"Resources", "Translation/Vistamer_sv.qm", Own},
        {"Resources", "Translation/Vistamer_sv.qm", FileOthersWrite},
        {"User", "Translation/Vistamer_sv.qm", OtherOwner},
    };
    const auto plain = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::ReadOther;
    const auto folderMode = plain | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    VoxTest::LoggedMessages logged;
    for (const auto &c : all) {
        // Another user's file needs root to be made; CI runs as root, and
        // the cases of others' writing stand for it elsewhere.
        if (c.plant == OtherOwner && ::geteuid() != 0)
            continue;
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(qPrintable(QStringLiteral("%1/%2, case %3").arg(QLatin1String(c.folder), name).arg(c.plant)));
        ProgramFolder p;
        const QString place = QLatin1String(c.folder) == QLatin1String("User") ? p.user.filePath(QStringLiteral("User"))
                                                                               : p.program.filePath(QStringLiteral("Resources"));
        const QString planted = place + QLatin1Char('/') + name;
        const QString folder = QFileInfo(planted).path();
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile f(planted);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(name.endsWith(QLatin1String(".txt")) ? "Planted;Camera;9.5\n" : "QWidget { color: #123456; }\n");
        }
        ASSERT_TRUE(QFile::setPermissions(planted, c.plant == FileOthersWrite ? plain | QFileDevice::WriteOther : plain));
        ASSERT_TRUE(QFile::setPermissions(folder, c.plant == FolderOthersWrite ? folderMode | QFileDevice::WriteOther
                                                                               : folderMode));
        if (c.plant == OtherOwner) {
            ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
        }
        const bool used = c.plant == Own;

        if (name.startsWith(QLatin1String("UI/"))) {
            AppEnvironment::applyStyleSheet(QStringLiteral("style_sheet"));
            EXPECT_EQ(qApp->styleSheet().contains(QLatin1String("#123456")), used);
            qApp->setStyleSheet(QString());
        } else if (name.startsWith(QLatin1String("Data/"))) {
            CameraProperties cameras;
            cameras.Load();
            EXPECT_EQ(cameras.Rows().size() == 1, used);
        } else {
            const AppEnvironment::TranslationChoice choice =
                AppEnvironment::loadTranslations(QLocale::Swedish, QLocale::Sweden);
            EXPECT_EQ(choice.interfaceLocale.language() == QLocale::Swedish, used);
        }
        const QString copies = p.user.filePath(QStringLiteral("Orvek"));
        AppEnvironment::copyResourceFolder(place, copies, true, true);
        EXPECT_EQ(QFileInfo::exists(copies + QLatin1Char('/') + name), used);

        const QString reason = c.plant == OtherOwner      ? QStringLiteral("it belongs to another user")
            : c.plant == FileOthersWrite                  ? QStringLiteral("it is writable by other users")
                                                          : QStringLiteral("its folder %1 is writable by other users").arg(folder);
        EXPECT_EQ(logged.countHolding(QStringLiteral("The file %1 is not used: %2.").arg(planted, reason)), used ? 0 : 1);
        QFile::setPermissions(folder, folderMode);
    }
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
}

// The program's "Plugins" folder, where Qt also looks for its plug-ins: a
// Qt plug-in there that others may write reads as absent and is said; one of
// the program's plug-ins is refused by the plug-in loader, named once in its
// own words.
TEST(SearchPathGuard, PlugInsOthersMayWriteInTheProgramsPluginsFolderAreRefused)
{
    ProgramFolder p;
    VoxTest::LoggedMessages logged;
    const QString plugins = p.program.filePath(QStringLiteral("Plugins"));
    const QString qt = plugins + QStringLiteral("/imageformats/libqplanted.so");
    const QString own = plugins + QStringLiteral("/libplanted_x64.so");
    for (const QString &path : {qt, own}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library");
        f.close();
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadOther | QFileDevice::WriteOther));
    }
    EXPECT_FALSE(QFileInfo::exists(qt));
    EXPECT_EQ(logged.countHolding(QStringLiteral("The file %1 is not used: it is writable by other users.").arg(qt)), 1);
    PluginsManager manager;
    QSignalSpy logs(&manager, &PluginsManager::Log);
    manager.Load(plugins);
    ASSERT_EQ(logs.count(), 1);
    EXPECT_EQ(logs[0][0].toString(),
              QStringLiteral("The plug-in %1 is not loaded: it is writable by other users.").arg(own));
    EXPECT_EQ(logged.countHolding(own), 0);
}

// Under umask 002 (a group per user, as USERGROUPS_ENAB gives), the folders
// the program makes for the user were group-writable and then refused ("The
// folder .../User/Translation is not used"), and so was every file the user
// put below "User". The program makes its folders with modes of its own, and
// the user's files there, group-writable by the user's private group, are
// used with no refusal said.
TEST(SearchPathGuard, TheUsersOwnFoldersAndFilesUnderUmask002AreUsed)
{
    const mode_t previous = ::umask(002);
    VoxTest::LoggedMessages logged;
    {
        SearchPaths p;
        for (const char *folder : {"User", "User/UI", "User/Translation", "User/Data", "User/Templates", "User/Sound"}) {
            QFileInfo info(p.user.filePath(QString::fromLatin1(folder)));
            EXPECT_TRUE(info.isDir()) << folder;
            EXPECT_EQ(int(info.permissions() & 0x0777), int(QFileDevice::ReadUser | QFileDevice::WriteUser
                                                             | QFileDevice::ExeUser))
                << folder;
        }
        const QString sheet = p.user.filePath(QStringLiteral("User/UI/style_sheet.qss"));
        {
            QFile f(sheet);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("QWidget { color: #654321; }\n");
        }
        EXPECT_TRUE(QFileInfo(sheet).permissions() & QFileDevice::WriteGroup); // as the umask gives
        const bool privateGroup = ZTools::isPrivateGroup(::getegid());
        AppEnvironment::applyStyleSheet(QStringLiteral("style_sheet"));
        EXPECT_EQ(qApp->styleSheet().contains(QLatin1String("#654321")), privateGroup);
        qApp->setStyleSheet(QString());
        AppEnvironment::loadTranslations(QLocale::English, QLocale::UnitedStates);
        if (privateGroup) {
            EXPECT_EQ(logged.countHolding(QStringLiteral("is not used")), 0);
        }
    }
    ::umask(previous);
}
