// The start-up environment: search paths and user folders, resource copies,
// translations, themes, the version check; memory budgets; the shared helpers.
#include "Vistamer2/app/AppEnvironment.h"
#include "VistamerKernel/kernel/MemoryBudgets.h"
#include "Vistamer2/mainwindow/ForwardingMessage.h"
#include "Vistamer2/views/ShellHelpers.h"

#include "ZTools/QtPrint.h"
#include "ZTools/ZSettingsManager.h"
#include "Zui/Zui.h"
#include "common/WatchedPipe.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct SearchPaths
{
    SearchPaths() { AppEnvironment::setResourceSearchPaths(user.path()); }
    ~SearchPaths() { AppEnvironment::clearResourceSearchPaths(); }
    QTemporaryDir user;
};

} // namespace

TEST(AppEnvironment, SearchPathsAndUserFolders)
{
    SearchPaths p;
    EXPECT_EQ(QDir::searchPaths(QStringLiteral("UI")),
              QStringList({p.user.path() + QStringLiteral("/User/UI"), QStringLiteral("./Resources/UI"),
                           QStringLiteral(":/UI")}));
    EXPECT_EQ(QDir::searchPaths(QStringLiteral("Plugins")).value(1), QStringLiteral("./Plugin"));
    for (const char *folder : {"UI", "Translation", "Data", "Templates", "Sound"})
        EXPECT_TRUE(QFileInfo(p.user.filePath(QStringLiteral("User/") + QLatin1String(folder))).isDir()) << folder;
    EXPECT_FALSE(QFileInfo::exists(p.user.filePath(QStringLiteral("User/Plugins"))));
}

TEST(AppEnvironment, CopyResourceFolder)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("src/a.txt")), "new a");
    writeFile(dir.filePath(QStringLiteral("src/sub/b.txt")), "new b");
    writeFile(dir.filePath(QStringLiteral("dst/a.txt")), "old a");
    AppEnvironment::copyResourceFolder(dir.filePath(QStringLiteral("src")), dir.filePath(QStringLiteral("dst")), false,
                                       false);
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("dst/a.txt"))), "old a");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("dst/sub/b.txt"))));
    AppEnvironment::copyResourceFolder(dir.filePath(QStringLiteral("src")), dir.filePath(QStringLiteral("dst")), true,
                                       true);
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("dst/a.txt"))), "new a");
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("dst/sub/b.txt"))), "new b");
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("dst/a.txt"))).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
                  | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    // A missing source only makes the destination.
    AppEnvironment::copyResourceFolder(dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("made")), true,
                                       true);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("made"))).isDir());
}

// The file names that give a language, and the fall-back to en_US.
TEST(AppEnvironment, Translations)
{
    const QLocale before;
    SearchPaths p;
    const QString folder = p.user.filePath(QStringLiteral("User/Translation/"));
    for (const char *name : {"Vistamer_pt_BR.qm", "vistamer_fr.qm", "Vistamer_fr.qm.bak", "Vistamer_french.qm",
                             "Vistamer_de.qm"})
        writeFile(folder + QLatin1String(name), QByteArray());
    writeFile(p.user.filePath(QStringLiteral("User/Translation/x/Vistamer_it.qm")), QByteArray()); // not entered

    AppEnvironment::TranslationChoice c = AppEnvironment::loadTranslations(QLocale::German, QLocale::Luxembourg);
    QStringList names;
    for (const QLocale &l : c.available)
        names << l.name();
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("de_DE"), QStringLiteral("en_US"), QStringLiteral("pt_BR")}));
    // Same native language as a file (de): the stored country stays.
    EXPECT_EQ(c.interfaceLocale.name(), QStringLiteral("de_LU"));
    // Only the native language names are compared: European Portuguese is
    // another name than the Brazilian file's.
    EXPECT_EQ(AppEnvironment::loadTranslations(QLocale::Portuguese, QLocale::Portugal).interfaceLocale.name(),
              QStringLiteral("en_US"));
    EXPECT_EQ(AppEnvironment::loadTranslations(QLocale::Portuguese, QLocale::Brazil).interfaceLocale.name(),
              QStringLiteral("pt_BR"));
    // Regions whose native language name differs from the bare language's
    // are served by the catalogue of that language.
    EXPECT_EQ(AppEnvironment::loadTranslations(QLocale::German, QLocale::Austria).interfaceLocale.name(),
              QStringLiteral("de_AT"));

    c = AppEnvironment::loadTranslations(QLocale::French, QLocale::France);
    EXPECT_EQ(c.interfaceLocale.name(), QStringLiteral("en_US")); // vistamer_fr.qm does not count
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    QLocale::setDefault(before);
}

TEST(AppEnvironment, StyleSheets)
{
    SearchPaths p;
    const QString ui = p.user.filePath(QStringLiteral("User/UI/"));
    writeFile(ui + QStringLiteral("style_sheet.qss"), "A{}");
    writeFile(ui + QStringLiteral("style_sheet_vmo.qss"), QByteArray("B{}\0ignored", 11));
    writeFile(ui + QStringLiteral("style_sheet_win.qss"), "C{}");
    writeFile(ui + QStringLiteral("style_sheet_2.qss"), "D{}");
    EXPECT_EQ(AppEnvironment::applyStyleSheet(QStringLiteral("style_sheet")),
              QStringList({QStringLiteral("UI:style_sheet.qss"), QStringLiteral("UI:style_sheet_vmo.qss"),
                           QStringLiteral("UI:style_sheet_win.qss")}));
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("A{}B{}C{}"));
    AppEnvironment::applyStyleSheet(QStringLiteral("style_sheet_2"));
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("D{}"));
    AppEnvironment::applyStyleSheet(QStringLiteral("none"));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    const auto themes = AppEnvironment::themeTable();
    EXPECT_EQ(themes.value(QStringLiteral("style_sheet")), QStringLiteral("Dark theme"));
    EXPECT_EQ(themes.value(QStringLiteral("style_sheet_2")), QStringLiteral("Light theme"));
}

// The first start clears the twelve window groups and stores "4.4.1"; the
// second clears nothing.
TEST(AppEnvironment, SettingsVersion)
{
    QTemporaryDir dir;
    ZSettingsManager settings(dir.filePath(QStringLiteral("s.ini")));
    for (const QString &g : AppEnvironment::windowStateGroups())
        settings.setValue(g + QStringLiteral("/Rect"), 1);
    settings.setValue(QStringLiteral("UIOther/Rect"), 1);
    EXPECT_EQ(AppEnvironment::windowStateGroups().size(), 12);
    EXPECT_TRUE(AppEnvironment::checkSettingsVersion(settings));
    EXPECT_EQ(settings.stringValue(QStringLiteral("Version")), QStringLiteral("4.4.1"));
    for (const QString &g : AppEnvironment::windowStateGroups())
        EXPECT_FALSE(settings.contains(g + QStringLiteral("/Rect"))) << g.toStdString();
    EXPECT_TRUE(settings.contains(QStringLiteral("UIOther/Rect")));
    settings.setValue(QStringLiteral("UIViewer/Rect"), 2);
    EXPECT_FALSE(AppEnvironment::checkSettingsVersion(settings));
    EXPECT_TRUE(settings.contains(QStringLiteral("UIViewer/Rect")));
}

TEST(MemoryBudgets, Table)
{
    const qint64 GiB = 1024LL * 1024 * 1024;
    const struct
    {
        int percent;
        qint64 bytes, total, picture, pool;
    } cases[] = {{100, 12 * GiB, 12288, 2000, 10288}, {50, 3 * GiB, 1536, 512, 1024},
                 {100, 6000LL * 1048576, 6000, 2000, 4000}, {250, 3 * GiB, 3072, 1024, 2048},
                 {-5, 3 * GiB, 0, 0, 0}, {100, 1024LL * 1048576 * 64 * 1024, 67108864, 2000, 67106864}};
    for (const auto &c : cases) {
        const MemoryBudgets b = MemoryBudgets::compute(c.percent, c.bytes);
        EXPECT_EQ(b.totalMiB, c.total) << c.percent;
        EXPECT_EQ(b.pictureCacheMiB, c.picture) << c.percent;
        EXPECT_EQ(b.poolMiB, c.pool) << c.percent;
    }
}

TEST(ShellHelpers, WindowTitle)
{
    EXPECT_EQ(windowTitle(false, true, false), QStringLiteral("Vistamer Oxel 64bits 4.4.1"));
    EXPECT_EQ(windowTitle(true, true, false), QStringLiteral("Vistamer Oxel 64bits"));
    EXPECT_EQ(windowTitle(false, false, false), QStringLiteral("Vistamer Oxel 4.4.1"));
    EXPECT_EQ(windowTitle(false, true, true), QStringLiteral("Vistamer Oxel"));
}

TEST(ShellHelpers, ElidePath)
{
    const struct
    {
        const char *path;
        int max;
        const char *expected;
    } cases[] = {{"/data/u/a/b/pic.jpg", 100, "/data/u/a/b/pic.jpg"},
                 {"/data/u/a/b/pic.jpg", 5, "/data/.../pic.jpg"},
                 {"/data/u/a/b/pic.jpg", 12, "/data/.../a/b/pic.jpg"},
                 {"pic.jpg", 3, "pic.jpg"},
                 {"data\\u\\pic.jpg", 100, "data/u/pic.jpg"},
                 {"//data//pic.jpg", 1, "/data/pic.jpg"}};
    for (const auto &c : cases)
        EXPECT_EQ(elidePath(QString::fromLatin1(c.path), c.max), QString::fromLatin1(c.expected)) << c.path << c.max;
}

TEST(ShellHelpers, BuildWhatsThis)
{
    EXPECT_EQ(buildWhatsThis(nullptr, QStringLiteral("Opens a project."), QStringLiteral("UI:open.png"), QString(),
                             QString()),
              QStringLiteral("<table><tr><td><img src=\"UI:open.png\"></td><td align=\"right\"><b></b><br/></td></tr>"
                             "<tr><td colspan=2>Opens a project.</td></tr></table>"));
    QAction action(QStringLiteral("Open"), nullptr);
    action.setToolTip(QStringLiteral("Open project"));
    action.setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    const QString html = buildWhatsThis(&action, QStringLiteral("T"), QStringLiteral("UI:o.png"),
                                        QStringLiteral("help.html"), QString());
    EXPECT_EQ(html, QStringLiteral("<table><tr><td><img src=\"UI:o.png\"></td><td align=\"right\"><b>Open project</b>"
                                   "<br/>Ctrl+O</td></tr><tr><td colspan=2>T</td></tr><tr><td colspan=2><a "
                                   "href=\"help.html\">learn more...</a></td></tr></table>"));
    EXPECT_EQ(action.whatsThis(), html);
    // Markers in the title or the icon path are kept as they are.
    action.setToolTip(QStringLiteral("Step %3"));
    EXPECT_EQ(buildWhatsThis(&action, QStringLiteral("T"), QStringLiteral("UI:%2.png"), QString(), QString()),
              QStringLiteral("<table><tr><td><img src=\"UI:%2.png\"></td><td align=\"right\"><b>Step %3</b>"
                             "<br/>Ctrl+O</td></tr><tr><td colspan=2>T</td></tr></table>"));
}

TEST(ShellHelpers, ForwardingMessage)
{
    const QChar nul(0);
    const auto all = [](const StartArguments &a) { return a.paths + a.options; };
    // Paths absolute and marked "p", options marked "o", after a NUL and
    // U+0001, then the folder their files are read against, marked "f".
    EXPECT_EQ(forwardingMessage({QStringLiteral("a b"), QStringLiteral("k=v"), QStringLiteral("PicturesList=l.txt")},
                                QStringLiteral("/w")),
              QString(nul) + QChar(1) + nul + QStringLiteral("p/w/a b") + nul + QStringLiteral("p/w/k=v") + nul
                  + QStringLiteral("oPicturesList=l.txt") + nul + QStringLiteral("f/w"));
    EXPECT_EQ(splitForwardingMessage(forwardingMessage({QStringLiteral("PicturesList=l.txt")}, QStringLiteral("/w")),
                                     QStringLiteral("/r"))
                  .folder,
              QStringLiteral("/w"));
    EXPECT_EQ(forwardingMessage({}, QStringLiteral("/w")), QString());
    EXPECT_TRUE(splitForwardingMessage(QString()).isEmpty());
    // Every argument comes through whole, relative ones against the folder
    // of the start that sent them; only "PicturesList=" and
    // "TemporaryPicturesList=" naming nothing are options, and stay ones
    // whatever the folders hold.
    const struct
    {
        QStringList arguments;
        QStringList paths, options;
    } cases[] = {
        {{QStringLiteral("a b"), QStringLiteral("k=v")}, {QStringLiteral("/w/s/a b"), QStringLiteral("/w/s/k=v")}, {}},
        {{QStringLiteral("/abs/x.pano"), QStringLiteral("../up.jpg")},
         {QStringLiteral("/abs/x.pano"), QStringLiteral("/w/up.jpg")},
         {}},
        {{QStringLiteral("my \"best\" trip"), QStringLiteral("\"\""), QStringLiteral("/t/\"q\"/x.jpg")},
         {QStringLiteral("/w/s/my \"best\" trip"), QStringLiteral("/w/s/\"\""), QStringLiteral("/t/\"q\"/x.jpg")},
         {}},
        {{QStringLiteral("a, b"), QStringLiteral("line\nend\n"), QStringLiteral("-x"), QStringLiteral("--all"),
          QStringLiteral("Café – été/ß")},
         {QStringLiteral("/w/s/a, b"), QStringLiteral("/w/s/line\nend\n"), QStringLiteral("/w/s/-x"),
          QStringLiteral("/w/s/--all"), QStringLiteral("/w/s/Café – été/ß")},
         {}},
        {{QString(), QStringLiteral(" ")}, {QStringLiteral("/w/s/ ")}, {}},
        {{QStringLiteral("ISO=100.jpg"), QStringLiteral("=lead"), QStringLiteral("x=y=z/"),
          QStringLiteral("PicturesList = l.txt"), QStringLiteral("picturesList=l.txt")},
         {QStringLiteral("/w/s/ISO=100.jpg"), QStringLiteral("/w/s/=lead"), QStringLiteral("/w/s/x=y=z/"),
          QStringLiteral("/w/s/picturesList=l.txt")},
         {QStringLiteral("PicturesList = l.txt")}},
        // A list the launcher wrote for the start: an option of its own.
        {{QStringLiteral("TemporaryPicturesList=/tmp/l.txt"), QStringLiteral("temporaryPicturesList=l.txt")},
         {QStringLiteral("/w/s/temporaryPicturesList=l.txt")},
         {QStringLiteral("TemporaryPicturesList=/tmp/l.txt")}},
    };
    for (const auto &c : cases) {
        const StartArguments got = splitForwardingMessage(forwardingMessage(c.arguments, QStringLiteral("/w/s")));
        EXPECT_EQ(got.paths, c.paths) << qPrintable(c.arguments.join(QLatin1Char('|')));
        EXPECT_EQ(got.options, c.options) << qPrintable(c.arguments.join(QLatin1Char('|')));
    }
    // The forms of earlier versions: the start folder after a NUL, each
    // argument after a NUL; or each argument between double quotes, relative
    // ones against the receiver's folder.
    const StartArguments withFolder = splitForwardingMessage(
        nul + QStringLiteral("/w") + nul + QStringLiteral("a b") + nul + QStringLiteral("a=b") + nul
        + QStringLiteral("PicturesList=l.txt"));
    EXPECT_EQ(withFolder.paths, QStringList({QStringLiteral("/w/a b"), QStringLiteral("/w/a=b")}));
    EXPECT_EQ(withFolder.options, QStringList{QStringLiteral("PicturesList=l.txt")});
    EXPECT_EQ(withFolder.folder, QStringLiteral("/w"));
    EXPECT_EQ(all(splitForwardingMessage(QStringLiteral("\"/w/a b\"\"k=v\""), QStringLiteral("/r"))),
              QStringList({QStringLiteral("/w/a b"), QStringLiteral("/r/k=v")}));
    // An existing entry named like an option is a path.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("PicturesList=x")));
    EXPECT_EQ(all(startArguments({QStringLiteral("PicturesList=x")}, dir.path())),
              QStringList{dir.filePath(QStringLiteral("PicturesList=x"))});
    // The log shows each argument as a JSON string.
    EXPECT_EQ(shownArguments({QStringLiteral("/w/a b"), QStringLiteral("my \"best\"\n\\"), QStringLiteral("é")}),
              QStringLiteral("\"/w/a b\"\"my \\\"best\\\"\\n\\\\\"\"é\""));
    QString k, v;
    EXPECT_TRUE(isKeyValueArgument(QStringLiteral("PicturesList = /tmp/l.txt"), &k, &v));
    EXPECT_EQ(k, QStringLiteral("PicturesList"));
    EXPECT_EQ(v, QStringLiteral("/tmp/l.txt"));
    EXPECT_FALSE(isKeyValueArgument(QStringLiteral("/tmp/plain.jpg")));
}

// Pictures of the user's folder that are named pipes would hold whatever
// reads them (the tool bars at the start): each reads as missing, the
// built-in picture is taken, the pipe is never opened and it is said once.
TEST(AppEnvironment, PipesAmongTheUserPicturesAreNotOpened)
{
    SearchPaths p;
    const QString ui = p.user.filePath(QStringLiteral("User/UI/"));
    VoxTest::LoggedMessages logged;
    for (const char *name : {"settings.png", "render.png"}) {
        SCOPED_TRACE(name);
        const QString file = QString::fromLatin1(name);
        const QImage builtIn = ZuiLoadPixmap(QStringLiteral(":/UI/") + file).toImage();
        ASSERT_FALSE(builtIn.isNull());
        VoxTest::WatchedPipe pipe(ui + file);
        ASSERT_TRUE(pipe.made);
        EXPECT_EQ(ZuiLoadPixmap(QStringLiteral("UI:") + file).toImage(), builtIn);
        EXPECT_EQ(QPixmap(QStringLiteral("UI:") + file).toImage(), builtIn);
        QFile direct(ui + file);
        EXPECT_FALSE(direct.open(QIODevice::ReadOnly));
        EXPECT_FALSE(pipe.opened());
        EXPECT_TRUE(pipe.stillAPipe());
        EXPECT_EQ(
            logged.countHolding(QStringLiteral("The file %1 is not a regular file and is not opened.").arg(ui + file)),
            1);
    }
    // A regular picture of the user's folder is still the one taken.
    QImage own(4, 4, QImage::Format_ARGB32);
    own.fill(Qt::green);
    ASSERT_TRUE(own.save(ui + QStringLiteral("own.png")));
    EXPECT_EQ(QImage(QStringLiteral("UI:own.png")).convertToFormat(QImage::Format_ARGB32), own);
}

// A style sheet of the user's folder that is a named pipe would hold the
// start before any window: it is passed over, said, and the others are read.
TEST(AppEnvironment, APipeAmongTheStyleSheetsIsNotOpened)
{
    SearchPaths p;
    const QString ui = p.user.filePath(QStringLiteral("User/UI/"));
    VoxTest::WatchedPipe pipe(ui + QStringLiteral("style_sheet.qss"));
    ASSERT_TRUE(pipe.made);
    writeFile(ui + QStringLiteral("style_sheet_vmo.qss"), "B{}");
    VoxTest::LoggedMessages logged;
    AppEnvironment::applyStyleSheet(QStringLiteral("style_sheet"));
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("B{}")));
    EXPECT_FALSE(pipe.opened());
    EXPECT_EQ(logged.countHolding(
                  QStringLiteral("The file %1 is not a regular file and is not opened.").arg(ui + "style_sheet.qss")),
              1);
    AppEnvironment::applyStyleSheet(QStringLiteral("none"));
}

// The user's environment is the user's own: the folders QT_PLUGIN_PATH names
// are Qt's plug-in folders too, after the toolkit's, each when the trust rule
// passes it; one it refuses is said once and left out, and one that is not
// there is left out without a word.
TEST(AppEnvironment, QtPlugInPathFoldersAreFollowedWhenTrusted)
{
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("own")), open = dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(own));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_TRUE(QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                | QFileDevice::ExeOther));
    const QByteArray before = qgetenv("QT_PLUGIN_PATH");
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(own + QLatin1Char(':') + open + QLatin1Char(':')
                                                + dir.filePath(QStringLiteral("none"))));
    VoxTest::LoggedMessages logged;
    const QStringList paths = AppEnvironment::qtLibraryPaths(dir.filePath(QStringLiteral("program")));
    qputenv("QT_PLUGIN_PATH", before);
    ASSERT_GE(paths.size(), 2);
    EXPECT_EQ(paths.mid(1), QStringList{own});
    EXPECT_EQ(logged.countHolding(QStringLiteral("The folder %1 is not used: it is writable by other users.").arg(open)),
              1);
    EXPECT_EQ(logged.countHolding(dir.filePath(QStringLiteral("none"))), 0);
}
