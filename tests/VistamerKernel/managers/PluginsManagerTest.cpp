// Plug-in libraries built by the tests, loaded through QPluginLoader: the
// scan's file rules, duplicate ids, instances, and the import command's
// plug-in step over them.
#include "VistamerKernel/managers/PluginsManager.h"
#include "ManagerFixture.h"

#include "VistamerKernel/kernel/CmdDef.h"
#include "VistamerKernel/managers/Cmd.h"
#include "VistamerKernel/managers/KernelHost.h"
#include "VistamerKernel/managers/PluginInterfaces.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"

#include "ZTools/TrustRule.h"
#include "common/SwapLoop.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

const QString libA = QStringLiteral(VOX_TEST_PLUGIN_DIR "/libvoxtestplugin_a_x64.so");
const QString libB = QStringLiteral(VOX_TEST_PLUGIN_DIR "/libvoxtestplugin_b_x64.so");

struct PluginsManagerTest : ManagerFixture
{
    // A plug-in folder holding copies of both libraries, a debug-named copy,
    // a symbolic link to a library outside the folder and a name the filter
    // leaves out.
    QString pluginFolder()
    {
        const QString folder = dir.filePath("Plugins");
        QDir().mkpath(folder);
        EXPECT_TRUE(QFile::copy(libA, folder + "/libvoxtestplugin_a_x64.so"));
        EXPECT_TRUE(QFile::copy(libB, folder + "/libvoxtestplugin_b_x64.so"));
        EXPECT_TRUE(QFile::copy(libA, folder + "/libvoxtestplugin_c_x64_d.so"));
        EXPECT_TRUE(QFile::link(libA, folder + "/libvoxtestplugin_link_x64.so"));
        EXPECT_TRUE(QFile::copy(libA, folder + "/voxtestplugin_x32.so"));
        QFile broken(folder + "/libbroken_x64.so");
        EXPECT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a library");
        return QFileInfo(folder).canonicalFilePath();
    }
};

} // namespace

TEST_F(PluginsManagerTest, LoadsRegularFilesOfTheFolderAndReportsADuplicateId)
{
    const QString folder = pluginFolder();
    PluginsManager manager;
    QSignalSpy logs(&manager, &PluginsManager::Log);
    manager.Load(folder);

    EXPECT_EQ(manager.Files(), (QStringList{folder + "/libbroken_x64.so", folder + "/libvoxtestplugin_a_x64.so",
                                            folder + "/libvoxtestplugin_b_x64.so"}));
    // Each is loaded through the descriptor that was judged.
    ASSERT_EQ(manager.Loaders().size(), 3);
    for (const auto &loader : manager.Loaders())
        EXPECT_TRUE(loader->fileName().startsWith("/proc/self/fd/")) << loader->fileName().toStdString();

    // Copy (once), Merge; the plain object of library a is ignored.
    QStringList ids;
    for (const auto &p : manager.Registered())
        ids.append(qobject_cast<ZIAbout *>(p.data())->GetId());
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"vox.test.copy", "vox.test.merge"}));
    for (int i = 1; i < manager.Registered().size(); ++i)
        EXPECT_LT(manager.Registered()[i - 1].data(), manager.Registered()[i].data());

    ASSERT_EQ(logs.count(), 2);
    EXPECT_TRUE(logs[0][0].toString().contains(folder + "/libbroken_x64.so")) << logs[0][0].toString().toStdString();
    EXPECT_FALSE(logs[0][0].toString().contains("/proc/self/fd/")) << logs[0][0].toString().toStdString();
    const QString report = logs[1][0].toString();
    EXPECT_TRUE(report.startsWith("Plugin <b>Copy v1.0</b> already exists in file:<br>") ||
                report.startsWith("Plugin <b>Copy v2.0</b> already exists in file:<br>"))
        << report.toStdString();
    EXPECT_TRUE(report.contains(folder + "/libvoxtestplugin_a_x64.so<br>"));
    EXPECT_TRUE(report.contains(folder + "/libvoxtestplugin_b_x64.so<br>"));
    EXPECT_TRUE(report.endsWith("<br><br>"));
}

TEST_F(PluginsManagerTest, InstancesAreFreshAndIdsCompareCaseSensitively)
{
    PluginsManager manager;
    manager.Load(pluginFolder());
    QObject parent;
    const QList<QPointer<QObject>> process = manager.GetPlugins("ZIPluginProcess", &parent);
    ASSERT_EQ(process.size(), 2);
    for (const auto &p : process) {
        const QObject *instance = p.data();
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->parent(), &parent);
        EXPECT_FALSE(manager.Registered().contains(p));
    }
    const QList<QPointer<QObject>> n2one = manager.GetPlugins("ZIPluginN2One", nullptr);
    EXPECT_EQ(n2one.size(), 1);
    qDeleteAll(n2one); // made without a parent: the caller's
    EXPECT_EQ(manager.GetPlugin("Vox.Test.Copy", nullptr), nullptr);
    QObject *copy = manager.GetPlugin("vox.test.copy", nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_NE(qobject_cast<ZIPluginOne2One *>(copy), nullptr);
    delete copy;
}

TEST_F(PluginsManagerTest, EmptyOrMissingFolderRegistersNothing)
{
    for (const QString &folder : {dir.path(), dir.filePath("absent")}) {
        PluginsManager manager;
        QSignalSpy logs(&manager, &PluginsManager::Log);
        manager.Load(folder);
        EXPECT_TRUE(manager.Registered().isEmpty());
        EXPECT_EQ(logs.count(), 0);
    }
}

TEST_F(PluginsManagerTest, PluginStepRunsEveryElementAndMakesOneGroup)
{
    PluginsManager manager;
    manager.Load(pluginFolder());
    KernelHost host;
    host.plugins = &manager;

    QDomDocument doc;
    QDomElement settings = doc.createElement("settings");
    settings.setAttribute("context", "7");
    const QString text = dir.filePath("notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    QList<CmdPluginItem> items;
    for (int i = 0; i < 4; ++i)
        items.append({"vox.test.copy", settings, {jpeg(QStringLiteral("in%1.jpg").arg(i))}});
    items.insert(2, {"vox.test.copy", settings, {text}});
    items.append({"vox.test.unknown", settings, {jpeg("other.jpg")}});
    items.append({"vox.test.merge", settings, {jpeg("m1.jpg"), jpeg("m2.jpg")}});

    CmdDef request;
    request.SetPlugins(items);
    Cmd command(&request);
    QSignalSpy steps(&command, &Cmd::ProgressStep);
    QList<GroupDef *> groups;
    QList<PanoDef *> panos;
    command.Execute(groups, panos);
    for (GroupDef *g : groups)
        keep(g);
    ASSERT_EQ(groups.size(), 1);
    QStringList outputs;
    for (const StackDef *s : groups[0]->stacks) {
        ASSERT_EQ(s->images.size(), 1);
        const ImageDef *picture = s->images[0].data();
        ASSERT_NE(picture, nullptr);
        outputs.append(picture->GetFileName());
    }
    EXPECT_EQ(outputs, (QStringList{"in0_7.jpg", "in1_7.jpg", "in2_7.jpg", "in3_7.jpg", "m1_9.jpg"}));
    EXPECT_EQ(steps.count(), 6); // the text file's element counts none
}

TEST_F(PluginsManagerTest, LibrariesOtherUsersCanChangeAreRefusedAndLogged)
{
    struct Case
    {
        QFileDevice::Permissions folderMode, fileMode;
        bool sharedGroup; // the folder's group one of no one's in particular (root only)
        bool loaded;
        const char *reason;
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const bool privateGroup = ZTools::isPrivateGroup(::getegid());
    const Case cases[] = {
        {owner | others, owner | others, false, true, ""},
        {owner | others | QFileDevice::WriteOther, owner | others, false, false,
         "its folder %1 is writable by other users"},
        // Group writing: the user's private group may, a group shared with others may not.
        {owner | others | QFileDevice::WriteGroup, owner | others, false, privateGroup,
         privateGroup ? "" : "its folder %1 is writable by other users"},
        {owner | others | QFileDevice::WriteGroup, owner | others, true, false,
         "its folder %1 is writable by other users"},
        {owner | others, owner | others | QFileDevice::WriteOther, false, false, "it is writable by other users"},
    };
    int n = 0;
    for (const Case &c : cases) {
        if (c.sharedGroup && ::geteuid() != 0)
            continue; // giving the folder another group needs root; CI runs as root
        const QString folder = dir.filePath(QStringLiteral("Plugins%1").arg(n++));
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString lib = folder + "/libvoxtestplugin_a_x64.so";
        ASSERT_TRUE(QFile::copy(libA, lib));
        ASSERT_TRUE(QFile::setPermissions(lib, c.fileMode));
        ASSERT_TRUE(QFile::setPermissions(folder, c.folderMode));
        if (c.sharedGroup) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), uid_t(-1), 65534), 0);
        }
        PluginsManager manager;
        QSignalSpy logs(&manager, &PluginsManager::Log);
        manager.Load(folder);
        QFile::setPermissions(folder, owner);
        EXPECT_EQ(manager.Loaders().size(), c.loaded ? 1 : 0) << c.reason;
        if (!c.loaded) {
            ASSERT_EQ(logs.count(), 1);
            const QString canonical = QFileInfo(lib).canonicalFilePath();
            const QString reason = QString::fromLatin1(c.reason);
            EXPECT_EQ(logs[0][0].toString(),
                      QStringLiteral("The plug-in %1 is not loaded: %2.")
                          .arg(canonical, reason.contains(QLatin1String("%1"))
                                              ? reason.arg(QFileInfo(folder).canonicalFilePath())
                                              : reason));
        }
    }
}

// The races: while a loop swaps a name on the way to the plug-in folder's
// library (a link flip, a folder swap, a folder swapped for a link), by the
// user or, where the tests run as root, by another user who owns a folder on
// the way, what is loaded is only ever the user's library: never the one
// swapped in (library b, whose merge plug-in would show).
TEST_F(PluginsManagerTest, SwapsOnTheWayNeverLoadTheOtherLibrary)
{
    VoxTest::forEachRace([](const QString &base, VoxTest::Swap swap, bool otherUser) {
        const VoxTest::RaceLayout race(base, swap, otherUser, QStringLiteral("libvoxtestplugin_a_x64.so"),
                                       [](const QString &path, bool bad) {
                                           EXPECT_TRUE(QFile::copy(bad ? libB : libA, path));
                                           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                           | QFileDevice::ReadOther);
                                       });
        // The manager lists the folder holding the library, as it finds it then.
        const QString folder = QFileInfo(race.file).path();
        int other = 0;
        {
            VoxTest::SwapLoop loop(race.a, race.b, race.swapper);
            ASSERT_TRUE(loop.started());
            for (int load = 0; load < 50; ++load) {
                PluginsManager manager;
                manager.Load(folder);
                for (const auto &p : manager.Registered())
                    other += qobject_cast<ZIAbout *>(p.data())->GetId() == QLatin1String("vox.test.merge");
            }
        }
        EXPECT_EQ(other, 0);
    });
}
