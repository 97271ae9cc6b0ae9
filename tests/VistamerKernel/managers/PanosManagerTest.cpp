// The panoramas manager's reading thread: progress per Load and per source,
// announced definitions, failures and abort.
#include "VistamerKernel/managers/PanosManager.h"
#include "ManagerFixture.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "common/SignalWait.h"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>

#include <sys/stat.h>

namespace {

// A source whose reading waits until the test lets it go.
class HeldSource : public FactoryFrom
{
public:
    explicit HeldSource(QSemaphore *g) : gate(g) {}
    int GetType() const override
    {
        entered.release();
        gate->acquire();
        return PrePos; // not a project file: nothing is read
    }
    QSemaphore *gate;
    static QSemaphore entered;
};
QSemaphore HeldSource::entered;

struct PanosManagerTest : ManagerFixture
{
    // small.pano copied to `folder` with its two pictures beside it.
    QString project(const QString &folder, bool withPictures)
    {
        QFile source(QStringLiteral(VOX_SOURCE_DIR "/tests/VistamerKernel/project/data/small.pano"));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        const QString path = dir.filePath(folder + "/small.pano");
        QDir().mkpath(dir.filePath(folder));
        QFile copy(path);
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(source.readAll());
        if (withPictures) {
            jpeg(folder + "/IMG_0.jpg");
            jpeg(folder + "/IMG_1.jpg");
        }
        return path;
    }
    static FactoryFrom *source(const QString &path)
    {
        QStringList stored, located;
        ReadProjectImages(path, stored, located);
        return new FactoryFromAppFile(path, located, true, 0);
    }
};

} // namespace

TEST_F(PanosManagerTest, EveryLoadOpensAProgressAndEverySourceClosesOne)
{
    const QString good = project("good", true);
    const QString bad = dir.filePath("bad.pano");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a project");
    f.close();
    PanosManager manager;
    QSignalSpy opens(&manager, &PanosManager::ProgressOpen); // emitted by Load, in this thread
    // Emitted by the reading thread.
    VoxTest::SignalRecorder closes(&manager, &PanosManager::ProgressClose);
    VoxTest::SignalRecorder errors(&manager.connector, &ZMessageConnector::errorMessage);
    // Delivered in this thread (queued), where the test reads it.
    std::vector<std::unique_ptr<PanoDef>> loaded;
    QObject::connect(&manager, &PanosManager::panoramaLoaded, &manager, [&](PanoDef *pd) { loaded.emplace_back(pd); });

    manager.Load(QList<FactoryFrom *>{});
    manager.Load(nullptr);
    EXPECT_EQ(opens.count(), 0);
    EXPECT_FALSE(manager.isRunning());

    manager.Load({source(good), source(bad), source(good)});
    EXPECT_TRUE(eventually([&] { return closes.count() == 3; }));
    ASSERT_EQ(opens.count(), 1);
    EXPECT_EQ(opens[0][0].toString(), "3x");
    EXPECT_EQ(opens[0][1].toString(), "Loading...");
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->thread(), QThread::currentThread());
    EXPECT_EQ(errors.count(), 1);

    // Two more while one waits: the progress names the three queued.
    QSemaphore gate;
    manager.Load(new HeldSource(&gate));
    HeldSource::entered.acquire();
    manager.Load(source(good));
    manager.Load({source(good), source(good)});
    EXPECT_EQ(opens.last()[0].toString(), "3x");
    gate.release();
    EXPECT_TRUE(eventually([&] { return closes.count() == 7 && loaded.size() == 5; }));
}

TEST_F(PanosManagerTest, AbortDropsTheWaitingSourcesAndSourcesAfterTheEndStillRun)
{
    const QString good = project("good", true);
    PanosManager manager;
    VoxTest::SignalRecorder closes(&manager, &PanosManager::ProgressClose);
    std::vector<std::unique_ptr<PanoDef>> loaded;
    QObject::connect(&manager, &PanosManager::panoramaLoaded, &manager, [&](PanoDef *pd) { loaded.emplace_back(pd); });
    QSemaphore gate;
    manager.Load(new HeldSource(&gate));
    HeldSource::entered.acquire();
    manager.Load({source(good), source(good)});
    manager.OnAbort();
    gate.release();
    EXPECT_TRUE(eventually([&] { return manager.isFinished(); }));
    EXPECT_EQ(closes.count(), 1); // the held source only
    EXPECT_TRUE(loaded.empty());

    // Loads in a row, each while the last run may be ending: none waits.
    for (int i = 0; i < 20; ++i)
        manager.Load(source(good));
    EXPECT_TRUE(eventually([&] { return loaded.size() == 20; }));
}

TEST_F(PanosManagerTest, WorkspacePartListsTheNamedProjects)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<Other><Panos><Pano Filename=\"/a.pano\"/><Pano Filename=\"\"/>"
                                              "<Pano/><Other Filename=\"/x\"/><Pano Filename=\"/b.pano\"/></Panos></Other>")));
    EXPECT_EQ(PanosManager::LoadWorkspace(doc.documentElement()), (QStringList{"/a.pano", "/b.pano"}));
    QDomDocument none;
    none.setContent(QStringLiteral("<VistamerWorkspace/>"));
    EXPECT_TRUE(PanosManager::LoadWorkspace(none.documentElement()).isEmpty());
}

// A workspace or a batch file may name a folder or a pipe where a project
// was: the reason says which, for every road that opens projects.
TEST_F(PanosManagerTest, AFolderOrAPipeNamedAsAProjectIsSaidAsSuch)
{
    const QString folder = dir.filePath("folder.pano"), pipe = dir.filePath("pipe.pano");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct
    {
        QString path, reason;
    } cases[] = {
        {folder, "The file " + folder + " is a folder, not a project file, and is not opened."},
        {pipe, "The file " + pipe + " is not a regular file and is not opened."},
    };
    for (const auto &c : cases) {
        QStringList stored, located;
        QString error;
        EXPECT_EQ(ReadProjectImages(c.path, stored, located, &error), 0);
        EXPECT_TRUE(stored.isEmpty());
        EXPECT_EQ(error, c.reason);
    }
}
