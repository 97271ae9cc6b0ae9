// The plug-in host: settings of plug-ins and of the last project, the
// interface casts, new plug-in instances, and the import requests it queues.
#include "VistamerKernel/managers/KernelHost.h"
#include "ManagerFixture.h"

#include "VistamerKernel/kernel/ImportGroupDatas.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PluginsManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "ZImage/ZImageModule.h"

#include <QFile>
#include <QThread>

namespace {

// Gives each test a host wired to its own settings file and groups manager. Import requests go
// from the host to the manager's worker thread, and tests call settle() before reading what came
// back.
struct KernelHostTest : ManagerFixture
{
    void SetUp() override
    {
        ManagerFixture::SetUp();
        settings = std::make_unique<SettingsManager>(dir.filePath("settings.ini"));
        manager = std::make_unique<GroupsManager>();
        // The connection names no receiver object, so the lambda runs directly on whichever thread
        // emits the signal. keep() hands each definition to the fixture, which frees it at the end
        // of the test.
        QObject::connect(manager.get(), &GroupsManager::NewGroupDef, [this](GroupDef *gd) { keep(gd); ++announced; });
        host.settings = settings.get();
        host.groups = manager.get();
    }
    void TearDown() override
    {
        // The manager goes first, so it can announce nothing more once the fixture frees the kept
        // definitions. host.groups dangles from here on and must not be used.
        manager.reset();
        ManagerFixture::TearDown();
    }
    // Waits until the worker has ended and its signals have arrived.
    void settle()
    {
        // Gives up after 60000 sleeps of 1 ms without failing; the checks after the call have to
        // notice a worker that is still running.
        for (int i = 0; i < 60000 && manager->isRunning(); ++i)
            QThread::msleep(1);
        // The loop above only sleeps, so events the worker posted to this thread are delivered
        // here.
        QCoreApplication::processEvents();
    }
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<GroupsManager> manager;
    // Declared after settings and manager, whose raw pointers it holds, so it is destroyed before
    // either member.
    KernelHost host;
    int announced = 0;
};

} // namespace

TEST_F(KernelHostTest, SettingsOfPluginsAndOfTheLastProject)
{
    // Nothing is stored yet, so the default passed in comes back.
    const QVariant got = host.GetPluginValue("stacker", "radius", 7);
    EXPECT_EQ(got.toInt(), 7);
    EXPECT_EQ(settings->defaultValue("Plugins/stacker/radius").toInt(), 7); // registered
    EXPECT_EQ(host.GetPluginValue("stacker", "radius", 9).toInt(), 9);      // replaced
    EXPECT_EQ(settings->defaultValue("Plugins/stacker/radius").toInt(), 9);
    host.SetPluginValue("stacker", "radius", 3);
    EXPECT_EQ(settings->value("Plugins/stacker/radius", 0), 3);
    // The stored 3 now wins over the default of 9.
    EXPECT_EQ(host.GetPluginValue("stacker", "radius", 9).toInt(), 3);

    host.SetSaveFileName("/data/p/x.pano");
    EXPECT_EQ(settings->appFFilename, QStringLiteral("/data/p/x.pano"));
    // The folder keeps its trailing slash.
    EXPECT_EQ(host.GetOpenFolder(), QStringLiteral("/data/p/"));
    EXPECT_EQ(host.GetSaveFolder(), host.GetOpenFolder());

    host.locale = QLocale(QLocale::French, QLocale::Canada);
    EXPECT_EQ(host.GetLanguage(), QLocale::French);
    EXPECT_EQ(host.GetCountry(), QLocale::Canada);
    EXPECT_EQ(host.GetImageState(), static_cast<void *>(ZImageContext()));
}

TEST_F(KernelHostTest, InterfaceCasts)
{
    QObject *object = &host;
    EXPECT_EQ(qobject_cast<ZIApplication *>(object), static_cast<ZIApplication *>(&host));
    EXPECT_EQ(qobject_cast<ZIPanotools *>(object), static_cast<ZIPanotools *>(&host));
    // qt_metacast returns an untyped address, so the expected side casts to the interface first: a
    // base may lie at an offset inside the host.
    EXPECT_EQ(object->qt_metacast("ZIApplication"), static_cast<void *>(static_cast<ZIApplication *>(&host)));
    EXPECT_EQ(object->qt_metacast("ZIPanotools"), static_cast<void *>(static_cast<ZIPanotools *>(&host)));
    EXPECT_EQ(object->qt_metacast("Interface ZIPanotools (Private)"),
              static_cast<void *>(static_cast<ZIPanotools *>(&host)));
}

TEST_F(KernelHostTest, FindPluginGivesFreshInstances)
{
    const QString folder = dir.filePath("Plugins");
    QDir().mkpath(folder);
    // Only this library is copied, so the scratch folder offers Load nothing else.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOX_TEST_PLUGIN_DIR "/libvoxtestplugin_a_x64.so"),
                            folder + "/libvoxtestplugin_a_x64.so"));
    PluginsManager plugins;
    plugins.Load(folder);
    host.plugins = &plugins;
    EXPECT_TRUE(host.FindPlugin("vox.test.none").isNull());
    QPointer<QObject> one = host.FindPlugin("vox.test.copy");
    QPointer<QObject> two = host.FindPlugin("vox.test.copy");
    QObject *first = one.data(), *second = two.data();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(!first->parent() && !second->parent());
    // Without a parent nothing else deletes the instances, and QPointer only tracks them, so the
    // test does.
    delete first;
    delete second;
}

TEST_F(KernelHostTest, ImportRequests)
{
    // Nothing to queue.
    host.AddGroups({});
    // Checked at once, without settle(), since a queued request would have started the worker.
    EXPECT_FALSE(manager->isRunning());
    // A script the reader refuses queues nothing.
    const QString notScript = dir.filePath("notes.pto");
    QFile f(notScript);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("nothing a reader takes\n");
    f.close();
    host.ImportPanotools(notScript, 0);
    EXPECT_FALSE(manager->isRunning());
    settle();
    EXPECT_EQ(announced, 0);

    // Two records: two new groups, in order.
    ImportGroupDatas a, b;
    a.stacks = {{jpeg("a1.jpg")}, {jpeg("a2.jpg")}};
    b.stacks = {{jpeg("b1.jpg")}};
    host.AddGroups({a, b});
    settle();
    EXPECT_EQ(announced, 2);
    // A record already imported makes another group: 2 + 1 = 3.
    host.AddGroup(b);
    settle();
    EXPECT_EQ(announced, 3);
}
