#include "ZTools/ZSettingsManager.h"
#include "QtPrint.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A store in a temporary folder, as the application opens it.
struct TempStore
{
    TempStore()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        store.reset(
            new ZSettingsManager(QSettings::UserScope, QStringLiteral("Orvek"), QStringLiteral("Vistamer Oxel 4.4")));
    }
    // Writes raw INI text, as a user editing the file would.
    void writeRaw(const QByteArray &ini)
    {
        const QString file = store->fileName();
        store.reset();
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        store.reset(
            new ZSettingsManager(QSettings::UserScope, QStringLiteral("Orvek"), QStringLiteral("Vistamer Oxel 4.4")));
    }
    QTemporaryDir dir;
    std::unique_ptr<ZSettingsManager> store;
};
} // namespace

TEST(ZSettingsManager, FileLivesUnderOrganisationAndApplication)
{
    TempStore t;
    t.store->setValue(QStringLiteral("general/last_update_check"), 5);
    t.store->sync();
    EXPECT_EQ(t.store->fileName(), t.dir.path() + QStringLiteral("/Orvek/Vistamer Oxel 4.4.ini"));
    EXPECT_TRUE(QFile::exists(t.store->fileName()));
}

TEST(ZSettingsManager, DefaultsAndTableEntries)
{
    TempStore t;
    ZSettingsManager &s = *t.store;
    // Neither stored nor registered: false, and an empty entry stays in the table...
    EXPECT_FALSE(s.boolValue(QStringLiteral("a/flag")));
    EXPECT_TRUE(s.hasDefault(QStringLiteral("a/flag")));
    // ...which a later default without overwrite keeps.
    s.setDefault(QStringLiteral("a/flag"), true);
    EXPECT_FALSE(s.boolValue(QStringLiteral("a/flag")));
    s.setDefault(QStringLiteral("a/flag"), true, true);
    EXPECT_TRUE(s.boolValue(QStringLiteral("a/flag")));

    s.setDefault(QStringLiteral("a/n"), 3);
    s.setDefault(QStringLiteral("a/n"), 4);
    EXPECT_EQ(s.intValue(QStringLiteral("a/n")), 3);
    s.setValue(QStringLiteral("a/n"), 12);
    EXPECT_EQ(s.intValue(QStringLiteral("a/n")), 12);
    s.defaultsOnly = true;
    EXPECT_EQ(s.intValue(QStringLiteral("a/n")), 3);
    s.defaultsOnly = false;

    EXPECT_EQ(s.stringValue(QStringLiteral("a/missing")), QString());
    EXPECT_FALSE(s.colorValue(QStringLiteral("a/missing")).isValid());
    EXPECT_TRUE(s.byteArrayValue(QStringLiteral("a/missing")).isEmpty());

    // variantValue keeps the first default in the table, and answers its own.
    EXPECT_EQ(s.variantValue(QStringLiteral("Plugins/x/k"), 1).toInt(), 1);
    EXPECT_EQ(s.variantValue(QStringLiteral("Plugins/x/k"), 2).toInt(), 2);
    EXPECT_EQ(s.defaultValue(QStringLiteral("Plugins/x/k")).toInt(), 1);
}

TEST(ZSettingsManagerLocale, StoredTextThatDoesNotConvertFallsBack)
{
    TempStore t;
    t.writeRaw("[kernel]\nnbThread=lots\nratio=0,5\nok=2\nscale=0.25\nflag=maybe\nyes=true\ncolour=#ff0000\nbad=#zz\n");
    ZSettingsManager &s = *t.store;
    s.setDefault(QStringLiteral("kernel/nbThread"), 8);
    s.setDefault(QStringLiteral("kernel/flag"), true);
    EXPECT_EQ(s.intValue(QStringLiteral("kernel/nbThread")), 8);
    EXPECT_EQ(s.value(QStringLiteral("kernel/nbThread"), 7), 7);
    EXPECT_EQ(s.intValue(QStringLiteral("kernel/ok")), 2);
    EXPECT_EQ(s.value(QStringLiteral("kernel/ratio"), 1.5), 1.5);
    EXPECT_EQ(s.value(QStringLiteral("kernel/scale"), 1.5), 0.25);
    EXPECT_TRUE(s.boolValue(QStringLiteral("kernel/flag")));
    EXPECT_TRUE(s.value(QStringLiteral("kernel/yes"), false));
    EXPECT_EQ(s.value(QStringLiteral("kernel/colour"), QColor(Qt::blue)), QColor(Qt::red));
    EXPECT_FALSE(s.value(QStringLiteral("kernel/bad"), QColor(Qt::blue)).isValid());
    EXPECT_EQ(s.value(QStringLiteral("kernel/none"), QColor(Qt::blue)), QColor(Qt::blue));
    EXPECT_EQ(s.value(QStringLiteral("kernel/nbThread"), QStringLiteral("x")), QStringLiteral("lots"));
}

// The bool form with a default takes the stored text's own conversion; the
// default only answers for a key that is not stored.
TEST(ZSettingsManagerLocale, StoredTextAnswersTheBoolForm)
{
    TempStore t;
    t.writeRaw("[kernel]\nmaybe=maybe\nzero=0\nno=false\nshout=FALSE\nempty=\nyes=true\none=1\n");
    ZSettingsManager &s = *t.store;
    const struct
    {
        const char *key;
        bool expected;
    } cases[] = {{"maybe", true},  {"zero", false}, {"no", false}, {"shout", false},
                 {"empty", false}, {"yes", true},   {"one", true}};
    for (const auto &c : cases) {
        const QString key = QStringLiteral("kernel/") + QLatin1String(c.key);
        EXPECT_EQ(s.value(key, false), c.expected) << c.key;
        EXPECT_EQ(s.value(key, true), c.expected) << c.key;
    }
    EXPECT_TRUE(s.value(QStringLiteral("kernel/missing"), true));
    EXPECT_FALSE(s.value(QStringLiteral("kernel/missing"), false));
}

TEST(ZSettingsManager, ValuesRoundTripThroughTheFile)
{
    TempStore t;
    const QDateTime when(QDate(2026, 12, 21), QTime(10, 30), Qt::UTC);
    t.store->setValue(QStringLiteral("g/d"), 0.1 + 0.2);
    t.store->setValue(QStringLiteral("g/list"), QStringList({QStringLiteral("a"), QStringLiteral("b;c")}));
    t.store->setValue(QStringLiteral("g/when"), when);
    t.store->setValue(QStringLiteral("g/bytes"), QByteArray("\x01\x02", 2));
    t.store->setValue(QStringLiteral("g/colour"), QColor(1, 2, 3));
    t.writeRaw([&] {
        QFile f(t.store->fileName());
        t.store->sync();
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    ZSettingsManager &s = *t.store;
    EXPECT_EQ(s.value(QStringLiteral("g/d"), 0.0), 0.1 + 0.2);
    EXPECT_EQ(s.value(QStringLiteral("g/list"), QStringList()),
              QStringList({QStringLiteral("a"), QStringLiteral("b;c")}));
    EXPECT_EQ(s.value(QStringLiteral("g/when"), QDateTime()), when);
    EXPECT_EQ(s.value(QStringLiteral("g/bytes"), QByteArray()), QByteArray("\x01\x02", 2));
    EXPECT_EQ(s.colorValue(QStringLiteral("g/colour")), QColor(1, 2, 3));
}

// A colour stored in Qt's typed form keeps the kind byte the file holds;
// one of no known kind is no colour. The store sets such a value aside
// before Qt reads it; one that reaches the conversion another way is no
// colour either.
TEST(ZSettingsManager, StoredColourOfNoKnownKindIsNoColour)
{
    TempStore t;
    t.writeRaw("[g]\nodd=@Variant(\\0\\0\\0\\x43\\x42H\\0\\0)\n"
               "rgb=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)\n");
    ZSettingsManager &s = *t.store;
    ASSERT_EQ(s.settings.value(QStringLiteral("g/rgb")).userType(), int(QMetaType::QColor));
    EXPECT_EQ(s.colorValue(QStringLiteral("g/rgb")), QColor(1, 2, 3));
    EXPECT_FALSE(s.contains(QStringLiteral("g/odd")));
    EXPECT_FALSE(s.colorValue(QStringLiteral("g/odd")).isValid());

    QByteArray bytes("\x42H\0\0", 4);
    QDataStream in(&bytes, QIODevice::ReadOnly);
    in.setVersion(QDataStream::Qt_4_0);
    QColor odd;
    in >> odd;
    QColor out(Qt::blue);
    EXPECT_FALSE(ZSettingsManager::toColor(QVariant::fromValue(odd), out));
    EXPECT_EQ(out, QColor(Qt::blue));
}

TEST(KernelSettingsReader, PlainReaderAndAdapter)
{
    const KernelSettingsReader plain;
    EXPECT_TRUE(plain.value(QStringLiteral("k"), true));
    EXPECT_EQ(plain.value(QStringLiteral("k"), 5), 5);
    EXPECT_EQ(plain.value(QStringLiteral("k"), 2.5), 2.5);
    EXPECT_EQ(plain.value(QStringLiteral("k"), QStringLiteral("t")), QStringLiteral("t"));

    TempStore t;
    t.store->setValue(QStringLiteral("kernel/nbThread"), 3);
    KSRFromZSettingsManager reader(t.store.get());
    const KernelSettingsReader &r = reader;
    EXPECT_EQ(r.value(QStringLiteral("kernel/nbThread"), 8), 3);
    EXPECT_EQ(r.value(QStringLiteral("kernel/other"), 8), 8);
    KernelSettingsWriter &w = *t.store;
    w.setValue(QStringLiteral("kernel/other"), 9);
    EXPECT_EQ(r.value(QStringLiteral("kernel/other"), 8), 9);
}

namespace {

// Runs `make` on a thread of its own: a store that opened a pipe with no
// writer would never return, and the test then fails instead of hanging.
std::unique_ptr<ZSettingsManager> madeWithin(const std::function<ZSettingsManager *()> &make)
{
    auto result = std::async(std::launch::async, make);
    if (result.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        ADD_FAILURE() << "the store blocked on its file";
        std::quick_exit(1); // the blocked thread cannot be joined
    }
    return std::unique_ptr<ZSettingsManager>(result.get());
}

bool isPipe(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace

// A settings file that is a named pipe (or a folder) is never opened: the
// store starts on its defaults, says why in plain words, keeps what is set
// in memory, and writes nothing at the refused path, also when it is saved.
TEST(ZSettingsManager, AFileThatIsNotRegularIsNeitherReadNorWritten)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("settings.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const struct
    {
        QString path, kind;
    } cases[] = {{pipe, QStringLiteral("a named pipe")}, {folder, QStringLiteral("a folder")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        {
            std::unique_ptr<ZSettingsManager> s = madeWithin([&] { return new ZSettingsManager(c.path); });
            EXPECT_EQ(s->refusal(), QStringLiteral("The settings file %1 is %2, not a regular file, so the settings "
                                                   "were not read: the program runs with its default settings and "
                                                   "will not save them.")
                                        .arg(c.path, c.kind));
            EXPECT_EQ(s->value(QStringLiteral("a/n"), 7), 7);
            s->setValue(QStringLiteral("a/n"), 12);
            EXPECT_EQ(s->value(QStringLiteral("a/n"), 7), 12);
            s->sync();
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("folder.ini"), QStringLiteral("settings.ini")}));
        EXPECT_TRUE(QDir(folder).isEmpty());
    }
    EXPECT_TRUE(isPipe(pipe));

    // A regular file, or none yet, is read as ever.
    EXPECT_TRUE(ZSettingsManager(dir.filePath(QStringLiteral("new.ini"))).refusal().isEmpty());
}

// Run only by AFolderThatCannotHoldTheSettingsRefusesThem, in a child
// process (hence disabled), as user 65534 when started as root: prints the
// refusal of a store over the file VOX_SETTINGS_FILE names.
TEST(ZSettingsManagerChild, DISABLED_PrintRefusal)
{
    if (::geteuid() == 0) {
        ASSERT_EQ(::setuid(65534), 0);
    }
    const QString file = QString::fromLocal8Bit(qgetenv("VOX_SETTINGS_FILE"));
    ASSERT_FALSE(file.isEmpty());
    std::printf("REFUSAL<<%s>>\n", ZSettingsManager(file).refusal().toUtf8().constData());
}

// A settings folder that cannot be made (a file in its place, a folder above
// it that may not be written, a path of 5,000 characters) refuses the store
// as a file that is no regular file does: one text says why, the store
// starts on its defaults and nothing is made or written there. A missing
// folder is made, for the user alone, and the store works in it.
TEST(ZSettingsManager, AFolderThatCannotHoldTheSettingsRefusesThem)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0); // another user may look in
    const QString fileInPlace = dir.filePath(QStringLiteral("file"));
    {
        QFile f(fileInPlace);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString deep = dir.path();
    while (deep.size() < 5000)
        deep += QLatin1Char('/') + QString(99, QLatin1Char('d'));
    const QString readOnly = dir.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkdir(readOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
    const QString scratch = dir.filePath(QStringLiteral("scratch")); // the child's own temporary folder
    ASSERT_TRUE(QDir().mkdir(scratch));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(scratch).constData(), 65534, 65534), 0);
    }
    const auto refusal = [](const QString &folder, const char *why) {
        return QStringLiteral("The settings folder %1 cannot be made (%2), so the settings were not read: the "
                              "program runs with its default settings and will not save them.")
            .arg(folder, QString::fromLatin1(why));
    };
    const struct
    {
        QString folder;
        const char *why;
    } made[] = {
        {fileInPlace + QStringLiteral("/Orvek"), "Not a directory"},
        {fileInPlace, "Not a directory"},
        {deep + QStringLiteral("/Orvek"), "File name too long"},
    };
    for (const auto &c : made) {
        SCOPED_TRACE(c.folder.left(80).toStdString());
        {
            ZSettingsManager s(c.folder + QStringLiteral("/settings.ini"));
            EXPECT_EQ(s.refusal(), refusal(c.folder, c.why));
            s.setValue(QStringLiteral("a/n"), 12);
            EXPECT_EQ(s.value(QStringLiteral("a/n"), 7), 12);
            s.sync();
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("file"), QStringLiteral("read-only"), QStringLiteral("scratch")}));
        EXPECT_EQ(QFileInfo(fileInPlace).size(), 0);
    }

    // A folder above that may not be written: asked by another user (or by
    // this one when it is not root, whom the mode stops as well).
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VOX_SETTINGS_FILE"), readOnly + QStringLiteral("/Orvek/settings.ini"));
    env.insert(QStringLiteral("TMPDIR"), scratch);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ZSettingsManagerChild.DISABLED_PrintRefusal"),
                                                          QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const int from = out.indexOf(QStringLiteral("REFUSAL<<"));
    ASSERT_GE(from, 0) << out.toStdString() << child.readAllStandardError().toStdString();
    const int start = from + 9;
    EXPECT_EQ(out.mid(start, out.indexOf(QStringLiteral(">>"), start) - start),
              refusal(readOnly + QStringLiteral("/Orvek"), "Permission denied"));
    EXPECT_TRUE(QDir(readOnly).isEmpty());

    // A folder that is missing is made for the user alone, and the store
    // reads and saves in it as ever.
    const QString fresh = dir.filePath(QStringLiteral("fresh/Orvek"));
    {
        ZSettingsManager s(fresh + QStringLiteral("/settings.ini"));
        EXPECT_EQ(s.refusal(), QString());
        s.setValue(QStringLiteral("a/n"), 12);
    }
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ZSettingsManager(fresh + QStringLiteral("/settings.ini")).value(QStringLiteral("a/n"), 7), 12);
    ::chmod(QFile::encodeName(readOnly).constData(), 0755);
}

// The application's store reads the organisation's file beside its own:
// a pipe there keeps both from being read.
TEST(ZSettingsManager, APipeBesideTheSettingsFileIsNotOpenedEither)
{
    TempStore t;
    t.store.reset();
    const QStringList files = ZSettingsManager::iniFiles(QSettings::UserScope, QStringLiteral("Orvek"),
                                                         QStringLiteral("Vistamer Oxel 4.4"));
    ASSERT_GE(files.size(), 2);
    EXPECT_EQ(files[0], t.dir.path() + QStringLiteral("/Orvek/Vistamer Oxel 4.4.ini"));
    EXPECT_EQ(files[1], t.dir.path() + QStringLiteral("/Orvek.ini"));
    for (const QString &pipe : {files[0], files[1]}) {
        SCOPED_TRACE(pipe.toStdString());
        QDir().mkpath(QFileInfo(pipe).path());
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        std::unique_ptr<ZSettingsManager> s = madeWithin([] {
            return new ZSettingsManager(QSettings::UserScope, QStringLiteral("Orvek"),
                                        QStringLiteral("Vistamer Oxel 4.4"));
        });
        EXPECT_TRUE(s->refusal().startsWith(QStringLiteral("The settings file %1 is a named pipe").arg(pipe)))
            << s->refusal().toStdString();
        s->setValue(QStringLiteral("a/n"), 1);
        s.reset();
        EXPECT_TRUE(isPipe(pipe));
        QFile::remove(pipe);
    }
}

// The group "general" is written as the section "[%General]", which the next
// run reads back as "General": its keys are found again, as the files of
// earlier runs hold them too.
TEST(ZSettingsManager, GroupGeneralComesBackFromTheFile)
{
    TempStore t;
    t.store->setValue(QStringLiteral("general/MainWindow"), QByteArray("\x01\xd9", 2));
    t.store->setValue(QStringLiteral("general/last_update_check"), 7);
    t.store->sync();
    QFile f(t.store->fileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    f.close();
    EXPECT_TRUE(written.contains("[%General]\nMainWindow=@ByteArray(\\x1\\xd9)\nlast_update_check=7\n")) << written.toStdString();
    t.writeRaw(written + "\n[general2]\nkept=1\n");
    ZSettingsManager &s = *t.store;
    EXPECT_EQ(s.value(QStringLiteral("general/MainWindow"), QByteArray()), QByteArray("\x01\xd9", 2));
    EXPECT_EQ(s.value(QStringLiteral("general/last_update_check"), 0), 7);
    EXPECT_TRUE(s.contains(QStringLiteral("general/MainWindow")));
    EXPECT_EQ(s.value(QStringLiteral("general2/kept"), 0), 1);
    s.remove(QStringLiteral("general/MainWindow"));
    EXPECT_FALSE(s.contains(QStringLiteral("general/MainWindow")));
}

namespace {
// A folder even root cannot write in: marked immutable, as an administrator's
// read-only system folder is to the user (the mark is lifted at the end).
struct ImmutableFolder
{
    explicit ImmutableFolder(const QString &path) : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY))
    {
        int flags = 0;
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
            return;
        flags |= FS_IMMUTABLE_FL;
        made = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~ImmutableFolder()
    {
        int flags = 0;
        if (made && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
    bool made = false;
};

// XDG_CONFIG_DIRS as given while one lives.
struct SystemFolders
{
    explicit SystemFolders(const QString &dirs) : old(qgetenv("XDG_CONFIG_DIRS"))
    {
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dirs));
    }
    ~SystemFolders()
    {
        if (old.isNull())
            qunsetenv("XDG_CONFIG_DIRS");
        else
            qputenv("XDG_CONFIG_DIRS", old);
    }
    QByteArray old;
};

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
} // namespace

// A damaged value in a system-wide file the user cannot rewrite once took
// the user's whole store away (neither read nor saved): that file alone is
// left out and said, the user's own file is read and saved, and the other
// system file still answers.
TEST(ZSettingsManager, ASystemFileThatCannotBeSetAsideIsLeftOutAlone)
{
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
    const SystemFolders systemFolders(dir.filePath(QStringLiteral("system")));
    const QString user = dir.filePath(QStringLiteral("user/Orvek/App.ini"));
    const QString system = dir.filePath(QStringLiteral("system/Orvek/App.ini"));
    const QByteArray damaged("[admin]\nx=@Variant(\\0\\0\\0\\[Gx87?\\x80\\0\\0)\nproxy=1\n");
    ASSERT_TRUE(write(user, "[mine]\nkey=7\n"));
    ASSERT_TRUE(write(system, damaged));
    ASSERT_TRUE(write(dir.filePath(QStringLiteral("system/Orvek.ini")), "[org]\nsite=north\n"));
    {
        ImmutableFolder readOnly(dir.filePath(QStringLiteral("system/Orvek")));
        if (!readOnly.made)
            GTEST_SKIP() << "this file system or user cannot mark a folder immutable";
        ASSERT_FALSE(write(dir.filePath(QStringLiteral("system/Orvek/probe")), "x"));
        {
            ZSettingsManager s(QSettings::UserScope, QStringLiteral("Orvek"), QStringLiteral("App"));
            EXPECT_TRUE(s.refusal().isEmpty()) << s.refusal().toStdString();
            EXPECT_TRUE(s.setAside().startsWith(
                QStringLiteral("The settings file\n%1\nholds values that cannot be read (admin/x) and they could not "
                               "be set aside (")
                    .arg(system)))
                << s.setAside().toStdString();
            EXPECT_TRUE(s.setAside().endsWith(
                QStringLiteral("), so that file is left out: your own settings are read and saved as usual.")));
            EXPECT_EQ(s.value(QStringLiteral("mine/key"), 0), 7);
            EXPECT_EQ(s.value(QStringLiteral("org/site"), QString()), QStringLiteral("north"));
            EXPECT_FALSE(s.contains(QStringLiteral("admin/proxy")));
            s.setValue(QStringLiteral("mine/changed"), 8);
        }
        QFile f(user);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("[mine]\nchanged=8\nkey=7\n"));
        QFile s(system);
        ASSERT_TRUE(s.open(QIODevice::ReadOnly));
        EXPECT_EQ(s.readAll(), damaged);
    }
}

// A system-wide settings file that another user owns or may change, or that
// lies in a folder others may write, was read into the user's settings (a
// crash-report server, a theme, a scratch folder). It is now left out
// unread and untouched, and said; the user's own file is read and saved,
// and a system file of root's that no one else may write is still read. A
// system file that is a link is judged on the way it leads to.
TEST(ZSettingsManager, ASystemFileAnotherUserMayHaveChangedIsNotRead)
{
    enum Plant { Trusted, FileOthersWrite, FolderOthersWrite, SystemFolderOthersWrite, OtherOwner, LinkIntoOpenFolder };
    const auto plain = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::ReadOther;
    const auto open = plain | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    for (const Plant plant :
         {Trusted, FileOthersWrite, FolderOthersWrite, SystemFolderOthersWrite, OtherOwner, LinkIntoOpenFolder}) {
        // Another user's file needs root to be made; CI runs as root.
        if (plant == OtherOwner && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(int(plant));
        QTemporaryDir dir;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
        const QString xdg = dir.filePath(QStringLiteral("system"));
        const SystemFolders systemFolders(xdg);
        const QString user = dir.filePath(QStringLiteral("user/Orvek/App.ini"));
        const QString system = xdg + QStringLiteral("/Orvek/App.ini");
        const QByteArray planted("[application]\ncrashServer=http://127.0.0.1:9/\nstyleSheet=planted\n");
        ASSERT_TRUE(write(user, "[mine]\nkey=7\n"));
        ASSERT_TRUE(write(system, planted));
        ASSERT_TRUE(QFile::setPermissions(system, plant == FileOthersWrite ? plain | QFileDevice::WriteOther : plain));
        ASSERT_TRUE(QFile::setPermissions(xdg + QStringLiteral("/Orvek"),
                                          plant == FolderOthersWrite ? open | QFileDevice::WriteOther : open));
        ASSERT_TRUE(QFile::setPermissions(xdg, plant == SystemFolderOthersWrite ? open | QFileDevice::WriteOther : open));
        if (plant == OtherOwner) {
            ASSERT_EQ(::chown(QFile::encodeName(system).constData(), 65534, 65534), 0);
        }
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        if (plant == LinkIntoOpenFolder) {
            ASSERT_TRUE(QDir().mkpath(elsewhere));
            ASSERT_TRUE(QFile::setPermissions(elsewhere, open | QFileDevice::WriteOther));
            ASSERT_TRUE(QFile::rename(system, elsewhere + QStringLiteral("/App.ini")));
            ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/App.ini"), system));
        }
        {
            ZSettingsManager s(QSettings::UserScope, QStringLiteral("Orvek"), QStringLiteral("App"));
            EXPECT_TRUE(s.refusal().isEmpty()) << s.refusal().toStdString();
            EXPECT_EQ(s.value(QStringLiteral("mine/key"), 0), 7);
            const bool read = plant == Trusted;
            EXPECT_EQ(s.value(QStringLiteral("application/styleSheet"), QString()),
                      read ? QStringLiteral("planted") : QString());
            EXPECT_EQ(s.contains(QStringLiteral("application/crashServer")), read);
            const QString reason = plant == LinkIntoOpenFolder
                ? QStringLiteral("its folder %1 is writable by other users").arg(elsewhere)
                : plant == OtherOwner                   ? QStringLiteral("it belongs to another user")
                : plant == FileOthersWrite              ? QStringLiteral("it is writable by other users")
                : plant == FolderOthersWrite            ? QStringLiteral("its folder %1/Orvek is writable by other users").arg(xdg)
                                                        : QStringLiteral("its folder %1 is writable by other users").arg(xdg);
            EXPECT_EQ(s.setAside().toStdString(), (read ? QString()
                                         : QStringLiteral("The system-wide settings file %1 is not used: %2. Your own "
                                                          "settings are read and saved as usual.")
                                               .arg(system, reason)).toStdString());
            s.setValue(QStringLiteral("mine/changed"), 8);
        }
        QFile f(user);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("[mine]\nchanged=8\nkey=7\n"));
        // Untouched (read past the guard, which keeps refusing it to this process).
        char bytes[256];
        const int fd = ::open(QFile::encodeName(system).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        ::close(fd);
        EXPECT_EQ(QByteArray(bytes, int(std::max<ssize_t>(n, 0))), planted);
        // Removed past the guard too, before its folder goes.
        ::unlink(QFile::encodeName(system).constData());
        QFile::setPermissions(xdg, open);
        QFile::setPermissions(xdg + QStringLiteral("/Orvek"), open);
    }
}
