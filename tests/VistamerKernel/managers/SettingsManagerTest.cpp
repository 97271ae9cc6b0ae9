// The settings manager over a temporary INI file: clamps, scratch folders,
// recent files, the kernel records' keys and what Save writes.
#include "VistamerKernel/managers/SettingsManager.h"
#include "ManagerFixture.h"

#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/kernel/KernelResources.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/TrustRule.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SettingsManagerTest : ManagerFixture
{
    QString ini() const { return dir.filePath("settings.ini"); }
    // Stores `values` in the INI file, then loads a manager over it.
    std::unique_ptr<SettingsManager> loaded(const QList<QPair<QString, QVariant>> &values)
    {
        {
            QSettings store(ini(), QSettings::IniFormat);
            store.clear();
            for (const auto &v : values)
                store.setValue(v.first, v.second);
        }
        auto s = std::make_unique<SettingsManager>(ini());
        s->Load();
        return s;
    }
};

} // namespace

TEST_F(SettingsManagerTest, CacheShareIsCutToItsRange)
{
    const QList<QPair<int, int>> cases{{150, 100}, {100, 100}, {10, 10}, {9, 10}, {0, 10}, {-5, 10}, {42, 42}};
    for (const auto &c : cases)
        EXPECT_EQ(loaded({{"application/cacheMemSize", c.first}})->cacheMemSize, c.second) << c.first;
}

TEST_F(SettingsManagerTest, NumericValuesOutsideTheirRangeAreBroughtIntoItAndWrittenBackMended)
{
    struct Case
    {
        const char *key;
        QVariant stored;
        int read;
    };
    const Case cases[] = {
        {"application/cacheBlocSize", -1, 0},         {"application/cacheBlocSize", 2147483647, 32},
        {"application/cacheBlocSize", 8, 8},          {"application/cacheBlocSize", "lots", 0},
        {"ui/extsave_action", 7, 1},                  {"ui/extsave_action", -3, 0},
    };
    for (const Case &c : cases) {
        auto s = loaded({{c.key, c.stored}});
        const int read = QString::fromLatin1(c.key) == "ui/extsave_action" ? s->extsave_action : s->cacheBlocSize;
        EXPECT_EQ(read, c.read) << c.key << " " << c.stored.toString().toStdString();
        s->Save();
        s->sync();
        EXPECT_EQ(QSettings(ini(), QSettings::IniFormat).value(c.key).toInt(), c.read) << c.key;
    }
}

// The kernel records' keys are brought into range by the same load, and
// the next save writes the mended values back.
TEST_F(SettingsManagerTest, KernelRecordKeysOutsideTheirRangeAreWrittenBackMended)
{
    const struct
    {
        const char *key;
        QVariant stored;
        double read;
    } cases[] = {
        {"group/stack_linkMode", 2, 1},
        {"group/validation_keys", -7, 0},
        {"pano/render_percent", 1e9, 200},
        {"pano/render_fileDPI", -1, 0},
        {"pano/oo_Rscope", 9, 2},
        {"ui/oo_Rscope", -4, 0},
        {"ui/oo_cbpThreshold", 1e300, 1000},
        {"ui/oo_cam_positions", "1e9;-2e9;5", 0},
    };
    for (const auto &c : cases) {
        group = GroupDatas();
        pano = PanoDatas();
        auto s = loaded({{c.key, c.stored}});
        s->Save();
        s->sync();
        const QString key = QString::fromLatin1(c.key);
        const QString written = QSettings(ini(), QSettings::IniFormat).value(key).toString();
        if (key.endsWith("cam_positions"))
            EXPECT_EQ(s->optimOptions.cam_positions, (QVector<float>{360, -360, 5})) << c.key;
        else
            EXPECT_EQ(written.toDouble(), c.read) << c.key << " " << written.toStdString();
    }
}

TEST_F(SettingsManagerTest, LoadKeepsExistingScratchFoldersAndSetsKernelValues)
{
    const QString existing = dir.filePath("scratch");
    QDir().mkpath(existing);
    pano.render_graphcut_split_max = 9;
    auto s = loaded({{"application/tempFolderPath", existing + ";" + dir.filePath("gone")},
                     {"pano/render_graphcut_split_max", 7},
                     {"application/cacheMaxFreeMeasured", 5},
                     {"application/styleSheet", "dark"}});
    EXPECT_EQ(s->tempFolderPath, existing);
    EXPECT_EQ(pano.render_graphcut_split_max, 4);
    EXPECT_EQ(parameters.gpuEnabled, 1); // no "kernel/gpuEnabled": on
    EXPECT_NE(s->cacheMaxFreeMeasured, 5); // measured, never read back
    EXPECT_EQ(s->styleSheet, "dark");
    EXPECT_EQ(s->extsave_pictureFolderTpl, "%p/%a");
    EXPECT_EQ(s->soundRenderDoneFullFilename, "Sound:notify.wav");

    EXPECT_EQ(loaded({{"application/tempFolderPath", dir.filePath("gone")}})->tempFolderPath,
              StandardPaths::windowsTemp());
    loaded({{"kernel/gpuEnabled", false}});
    EXPECT_EQ(parameters.gpuEnabled, 0);

    s->cacheMemSize = 55;
    s->Save();
    s->sync();
    QSettings written(ini(), QSettings::IniFormat);
    EXPECT_EQ(written.value("application/cacheMemSize").toInt(), 55);
    EXPECT_EQ(written.value("pano/render_graphcut_split_max").toInt(), 4);
    EXPECT_EQ(written.value("application/cacheMaxFreeMeasured").toLongLong(), s->cacheMaxFreeMeasured);
    EXPECT_TRUE(written.contains("ui/oo_stepGeomAnalysis") || !written.allKeys().filter("ui/oo_").isEmpty());
}

// The record's texts, flags and list are read and written from one table:
// each comes back from a save and a start as it was set.
TEST_F(SettingsManagerTest, EveryTextAndFlagComesBackFromASaveAndAStart)
{
    {
        SettingsManager s(ini());
        s.Load();
        s.algorithm_showAdvanced = true;
        s.render_lastFolder = QStringLiteral("/renders");
        s.extsave_pictureFolderTpl = QStringLiteral("%p/pictures");
        s.browseFolderName = QStringLiteral("/browse");
        s.workspaceFFilename = QStringLiteral("/w.vmw");
        s.appFFilename = QStringLiteral("/a.pano");
        s.pictureFFilname = QStringLiteral("/p.jpg");
        s.MRUFiles = QStringList{QStringLiteral("/1.pano"), QStringLiteral("/2 in, two.pano")};
        s.plugAutoDetection = true;
        s.styleSheet = QStringLiteral("dark");
        s.alwaysCheckBeta = true;
        s.soundRenderDoneEnable = false;
        s.soundRenderDoneFullFilename = QStringLiteral("/sounds/done.wav");
        s.disableUsageStatistics = false;
        s.Save();
    }
    SettingsManager s(ini());
    s.Load();
    EXPECT_TRUE(s.algorithm_showAdvanced);
    EXPECT_EQ(s.render_lastFolder, "/renders");
    EXPECT_EQ(s.extsave_pictureFolderTpl, "%p/pictures");
    EXPECT_EQ(s.browseFolderName, "/browse");
    EXPECT_EQ(s.workspaceFFilename, "/w.vmw");
    EXPECT_EQ(s.appFFilename, "/a.pano");
    EXPECT_EQ(s.pictureFFilname, "/p.jpg");
    EXPECT_EQ(s.MRUFiles, (QStringList{"/1.pano", "/2 in, two.pano"}));
    EXPECT_TRUE(s.plugAutoDetection);
    EXPECT_EQ(s.styleSheet, "dark");
    EXPECT_TRUE(s.alwaysCheckBeta);
    EXPECT_FALSE(s.soundRenderDoneEnable);
    EXPECT_EQ(s.soundRenderDoneFullFilename, "/sounds/done.wav");
    EXPECT_FALSE(s.disableUsageStatistics);
}

TEST_F(SettingsManagerTest, RecentFilesKeepTenNewestFirst)
{
    SettingsManager s(ini());
    for (int i = 0; i < 11; ++i)
        s.AddMRUFile(QStringLiteral("/p/%1.pano").arg(i));
    ASSERT_EQ(s.MRUFiles.size(), 10);
    EXPECT_EQ(s.MRUFiles.first(), "/p/10.pano");
    EXPECT_EQ(s.MRUFiles.last(), "/p/1.pano");
    s.AddMRUFile("/p/5.pano");
    EXPECT_EQ(s.MRUFiles.size(), 10);
    EXPECT_EQ(s.MRUFiles.first(), "/p/5.pano");
    EXPECT_EQ(s.MRUFiles.count("/p/5.pano"), 1);
    s.AddMRUFile("relative.pano");
    EXPECT_EQ(s.MRUFiles.first(), QDir::current().absoluteFilePath("relative.pano"));
    s.RemoveMRUFile("/p/5.pano");
    EXPECT_FALSE(s.MRUFiles.contains("/p/5.pano"));
}

// A settings file that is a named pipe: Load gives the defaults, Save at exit
// goes nowhere near the pipe (it stays a pipe, nothing is written through
// it, no file appears beside it) and says so.
TEST_F(SettingsManagerTest, APipeAsSettingsFileLoadsDefaultsAndSaveLeavesItAlone)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(ini()).constData(), 0600), 0);
    auto s = std::make_unique<SettingsManager>(ini());
    EXPECT_FALSE(s->refusal().isEmpty());
    s->Load();
    const SettingsDatas defaults;
    EXPECT_EQ(s->cacheMemSize, defaults.cacheMemSize);
    EXPECT_EQ(s->MRUFiles, defaults.MRUFiles);
    EXPECT_EQ(s->styleSheet, defaults.styleSheet);
    s->AddMRUFile(dir.filePath("p.pano"));
    testing::internal::CaptureStderr();
    s->Save();
    s->sync();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, ("The settings were not saved. " + s->refusal() + "\n").toStdString());
    s.reset();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(ini()).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QDir(dir.path()).entryList({"settings*"}, QDir::AllEntries | QDir::Hidden | QDir::System), QStringList{"settings.ini"});
}

// A scratch folder of another user's, or one others may write or move aside,
// once became the place the user's picture data was spooled to. Each such
// folder is said by name with its reason and left out of this run's folders
// (where none is left the system's temporary folder serves), yet it stays in
// the settings: written back as it was, it serves again once it is mended.
TEST_F(SettingsManagerTest, ScratchFoldersThatAreNotTheUsersOwnAreRefusedByNameAndKept)
{
    const QString own = dir.filePath("own"), open = dir.filePath("open"), below = dir.filePath("open2/below"),
                  other = dir.filePath("other");
    for (const QString &f : {own, open, below, other})
        ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0); // not sticky
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("open2")).constData(), 0777), 0);
    const bool root = ::geteuid() == 0; // another user's folder needs root to be made; CI runs as root
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
    }
    const QString openWhy = QStringLiteral("The scratch folder %1 is not used: it is writable by other users.");
    QStringList said{openWhy.arg(open),
                     QStringLiteral("The scratch folder %1 is not used: its folder %2 is writable by other users.")
                         .arg(below, dir.filePath("open2"))};
    if (root)
        said << QStringLiteral("The scratch folder %1 is not used: it belongs to another user.").arg(other);
    const QString stored = QStringList{open, own, below, other}.join(';');
    auto s = loaded({{"application/tempFolderPath", stored}});
    EXPECT_EQ(s->tempFolderPath, stored);
    EXPECT_EQ(s->refusedScratchFolders(), said.join('\n'));
    EXPECT_EQ(scratchFolders(s->tempFolderPath), root ? QStringList{own} : QStringList({own, other}));
    s->Save();
    s->sync();
    EXPECT_EQ(QSettings(ini(), QSettings::IniFormat).value("application/tempFolderPath").toString(), stored);

    s = loaded({{"application/tempFolderPath", open}});
    EXPECT_EQ(s->tempFolderPath, open);
    EXPECT_EQ(s->refusedScratchFolders(), openWhy.arg(open));
    EXPECT_EQ(scratchFolders(s->tempFolderPath), QStringList{QDir::tempPath()});
    s->Save();
    s->sync();
    s = std::make_unique<SettingsManager>(ini());
    ::chmod(QFile::encodeName(open).constData(), 0755);
    s->Load();
    EXPECT_EQ(s->tempFolderPath, open);
    EXPECT_TRUE(s->refusedScratchFolders().isEmpty()) << s->refusedScratchFolders().toStdString();
    EXPECT_EQ(scratchFolders(s->tempFolderPath), QStringList{open});
    EXPECT_TRUE(loaded({{"application/tempFolderPath", own}})->refusedScratchFolders().isEmpty());
    ::chmod(QFile::encodeName(dir.filePath("open2")).constData(), 0755);
}

// Under the common umask 002 the user's own folder is group-writable by the
// user's private group, and serves; so does /var/tmp, root's and sticky.
// A group-writable folder of a group that is not the user's private one is
// refused (the user's primary group when it has other members).
TEST_F(SettingsManagerTest, UnderUmask002TheUsersOwnFolderAndVarTmpServeAsScratch)
{
    const mode_t old = ::umask(002);
    const QString own = dir.filePath("made-under-002");
    const bool madeOwn = QDir().mkpath(own);
    ::umask(old);
    ASSERT_TRUE(madeOwn);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
    ASSERT_EQ(st.st_mode & 0777, 0775u);
    const bool privateGroup = ZTools::isPrivateGroup(st.st_gid);
    auto s = loaded({{"application/tempFolderPath", own + ";/var/tmp"}});
    EXPECT_EQ(s->tempFolderPath, own + ";/var/tmp");
    if (privateGroup) {
        EXPECT_TRUE(s->refusedScratchFolders().isEmpty()) << s->refusedScratchFolders().toStdString();
        EXPECT_EQ(scratchFolders(s->tempFolderPath), QStringList({own, "/var/tmp"}));
    } else {
        EXPECT_EQ(s->refusedScratchFolders(),
                  QStringLiteral("The scratch folder %1 is not used: it is writable by other users.").arg(own));
        EXPECT_EQ(scratchFolders(s->tempFolderPath), QStringList{"/var/tmp"});
    }
}
