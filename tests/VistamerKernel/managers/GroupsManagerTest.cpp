// The groups manager: queueing on its worker thread, abort, errors, picture
// warnings and the direct edits of open groups.
#include "VistamerKernel/managers/GroupsManager.h"
#include "ManagerFixture.h"
#include "common/PictureCacheCounts.h"
#include "common/SignalWait.h"

#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/ImportGroupDatas.h"
#include "VistamerKernel/managers/Cmd.h"
#include "VistamerKernel/managers/KernelHost.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/PreviewStore.h"
#include "ZImage/picture/StackDef.h"
#include "ZTools/ZException.h"

#include <QPixmap>
#include <QSemaphore>
#include <QSignalSpy>

namespace {

// A command that waits until the test lets it go, or throws.
class TestCommand : public Cmd
{
public:
    explicit TestCommand(QSemaphore *g, bool t = false) : Cmd(nullptr), gate(g), throws(t) {}
    void run() override
    {
        entered.release();
        if (gate)
            gate->acquire();
        if (throws)
            throw ZException(QStringLiteral("Broken command"), QStringLiteral("File: \"Test\" Line: 1"));
        emit ProgressClose();
    }
    QSemaphore *gate;
    bool throws;
    static QSemaphore entered;
};

// Stands for a group card waiting for its pictures.
class Card : public QObject
{
    Q_OBJECT
public slots:
    void Enable() { ++enabled; }

public:
    int enabled = 0;
};

QSemaphore TestCommand::entered;

struct GroupsManagerTest : ManagerFixture
{
    void SetUp() override
    {
        ManagerFixture::SetUp();
        manager = std::make_unique<GroupsManager>();
        QObject::connect(manager.get(), &GroupsManager::NewGroupDef, [this](GroupDef *gd) {
            announced.append(gd);
            // The groups pane draws the pictures' previews at once: they are
            // decoded before the group reaches this thread.
            for (const StackDef *s : gd->stacks)
                for (const QPointer<ImageDef> &p : s->images)
                    if (p && !p->previewBuilt)
                        ++previewsMissing;
        });
        // Emitted by the worker: delivered here, where the test reads them.
        QObject::connect(&manager->connector, &ZMessageConnector::errorMessage, manager.get(),
                         [this](QString e) { errors.append(e); });
        QObject::connect(&manager->connector, &ZMessageConnector::warningMessage, manager.get(),
                         [this](QString w) { warnings.append(w); });
        ends = std::make_unique<VoxTest::EmissionCounter>(manager.get(), &QThread::finished);
    }
    void TearDown() override
    {
        manager.reset();
        ends.reset();
        for (GroupDef *gd : announced)
            if (!adopted.contains(gd))
                keep(gd);
        ManagerFixture::TearDown();
    }
    // Waits until the worker has ended and its signals have arrived. The
    // worker's end is taken over through the count of its finished signal
    // (emitted on the worker after its run): what its commands wrote is
    // then read here in order.
    void settle()
    {
        for (int i = 0; i < 60000 && manager->isRunning(); ++i)
            QThread::msleep(1);
        ASSERT_FALSE(manager->isRunning());
        ASSERT_GT(ends->count(), 0);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // An open group built around a new definition, as the groups view does.
    Group *open(int number, int autoTools = 0)
    {
        auto *gd = new GroupDef(number);
        gd->autoTools = autoTools;
        adopted.append(gd);
        auto *opened = new Group(gd);
        manager->AddGroup(opened);
        return opened;
    }
    std::unique_ptr<GroupsManager> manager;
    std::unique_ptr<VoxTest::EmissionCounter> ends; // the worker's runs that ended
    QList<GroupDef *> announced, adopted;
    QStringList errors, warnings;
    int previewsMissing = 0;
};

int pictureCount(const GroupDef *gd)
{
    int n = 0;
    for (const StackDef *s : gd->stacks)
        n += s->images.size();
    return n;
}

} // namespace

TEST_F(GroupsManagerTest, RequestsRunInOrderOnTheWorker)
{
    const QString a = jpeg("a/1.jpg"), b = jpeg("b/1.jpg");
    jpeg("b/2.jpg", {true, 1});
    QSignalSpy closes(manager.get(), &GroupsManager::ProgressClose);
    manager->OpenFolders({dir.filePath("a"), dir.filePath("b")});
    manager->OpenPictures({a, b, dir.filePath("none.jpg")});
    manager->OpenFolders({});
    settle();
    ASSERT_EQ(announced.size(), 3);
    EXPECT_EQ(pictureCount(announced[0]), 1);
    EXPECT_EQ(pictureCount(announced[1]), 2);
    EXPECT_EQ(pictureCount(announced[2]), 2);
    EXPECT_EQ(announced[2]->autoTools & GroupDatas::AutoStartDetection, 0);
    EXPECT_EQ(announced[0]->thread(), QThread::currentThread());
    EXPECT_EQ(closes.count(), 3);
    EXPECT_EQ(previewsMissing, 0);
    EXPECT_TRUE(errors.isEmpty());
}

// What an import keeps of each picture, by either road: its preview from
// real pixels, no decoded bitmap in the picture cache, and no thumbnail: the
// preview stands in for it. The thumbnail pixmap centres the picture fitted
// to the 128 x 128 canvas.
TEST_F(GroupsManagerTest, ImportedPicturesKeepASmallRecord)
{
    for (const bool asFolder : {true, false}) {
        SCOPED_TRACE(asFolder ? "folder" : "handed over");
        const QString folder = asFolder ? QStringLiteral("folder") : QStringLiteral("list");
        const QString small = jpeg(folder + QStringLiteral("/small.jpg"), {true, 1}, 24, 16);
        const QString large = jpeg(folder + QStringLiteral("/large.jpg"), {true, 2}, 400, 300);
        // The groups announced stay listed, for the fixture to free.
        const int before = announced.size();
        if (asFolder)
            manager->OpenFolders({dir.filePath(folder)});
        else
            manager->OpenPictures({small, large});
        settle();
        ASSERT_EQ(announced.size(), before + 1);
        ASSERT_EQ(pictureCount(announced[before]), 2);
        EXPECT_EQ(previewsMissing, 0);
        EXPECT_EQ(VoxTest::loadedBitmaps({small, large}), (std::vector<int>{0, 0}));

        ImageDef *smallDef = ImageDef::Find(small), *largeDef = ImageDef::Find(large);
        ASSERT_TRUE(smallDef && largeDef);
        EXPECT_TRUE(smallDef->thumbnailInPreview);
        EXPECT_TRUE(smallDef->thumbnail.isNull());
        const auto previewSize = [](ImageDef *def) {
            PreviewHold hold(def);
            const ZImage *preview = hold.keptImage();
            return preview ? QSize(preview->Width(), preview->Height()) : QSize();
        };
        EXPECT_EQ(previewSize(smallDef), QSize(24, 16));
        EXPECT_TRUE(largeDef->thumbnailInPreview);
        EXPECT_TRUE(largeDef->thumbnail.isNull());
        EXPECT_EQ(previewSize(largeDef), QSize(100, 75));

        // Centred: (128 - 24) / 2 = 52, (128 - 16) / 2 = 56; (128 - 96) / 2 = 16.
        struct Probe
        {
            ImageDef *def;
            QPoint inside, outside;
        };
        for (const Probe &probe : {Probe{smallDef, {52, 56}, {51, 56}}, Probe{smallDef, {75, 71}, {75, 72}},
                                   Probe{largeDef, {0, 16}, {0, 15}}, Probe{largeDef, {127, 111}, {127, 112}}}) {
            const QImage shown = probe.def->GetThumbnailPixmap()->toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(shown.size(), QSize(128, 128));
            const QColor in = shown.pixelColor(probe.inside);
            EXPECT_EQ(in.alpha(), 255) << probe.inside.x() << "," << probe.inside.y();
            EXPECT_NEAR(in.red(), 90, 6);
            EXPECT_NEAR(in.green(), 120, 6);
            EXPECT_NEAR(in.blue(), 150, 6);
            EXPECT_EQ(shown.pixel(probe.outside), 0u) << probe.outside.x() << "," << probe.outside.y();
        }
    }
}

TEST_F(GroupsManagerTest, QueueingDuringAnImportNeverWaitsAndAbortDropsOnlyRequests)
{
    Group *target = open(1);
    QSemaphore gate;
    manager->QueueCommand(new TestCommand(&gate));
    TestCommand::entered.acquire();
    // The worker is held inside the command: these calls must return at once.
    manager->OpenPictures({jpeg("x.jpg")});
    Card card;
    EXPECT_TRUE(manager->AddPictures({jpeg("y.jpg"), jpeg("z.jpg")}, target, &card, SLOT(Enable())));
    manager->OnAbort();
    gate.release();
    settle();
    EXPECT_EQ(card.enabled, 1);
    EXPECT_TRUE(announced.isEmpty());               // the request was dropped
    EXPECT_EQ(pictureCount(target->Definition()), 2); // the command still ran
    manager->OpenPictures({jpeg("w.jpg")});          // a fresh run clears the abort
    settle();
    EXPECT_EQ(announced.size(), 1);
}

TEST_F(GroupsManagerTest, WorkQueuedWhileTheThreadEndsStillRuns)
{
    const QString p = jpeg("p.jpg");
    for (int i = 0; i < 200; ++i) {
        manager->OpenPictures({p});
        if (i % 3 == 0)
            QThread::usleep(50);
    }
    for (int i = 0; i < 600000 && announced.size() < 200; ++i) {
        QCoreApplication::processEvents();
        QThread::usleep(100);
    }
    settle();
    EXPECT_EQ(announced.size(), 200);
}

TEST_F(GroupsManagerTest, ExceptionEndsOnlyItsWorkAndGrayPicturesAreReportedOnce)
{
    manager->QueueCommand(new TestCommand(nullptr, true));
    TestCommand::entered.acquire();
    manager->OpenPictures({jpeg("g1.jpg", {false}, 24, 16, QImage::Format_Grayscale8),
                           jpeg("g2.jpg", {false}, 24, 16, QImage::Format_Grayscale8), jpeg("ok.jpg")});
    settle();
    EXPECT_EQ(announced.size(), 1);
    // The command's failure is an error; the pictures left out stopped
    // nothing: one warning for the run, after its last group.
    EXPECT_EQ(errors, QStringList{"Broken command"});
    EXPECT_EQ(warnings, QStringList{"2 pictures left out:\n"
                                    "g1.jpg: gray pictures are not supported.\n"
                                    "g2.jpg: gray pictures are not supported."});
}

// Automatic detection of an import, as the card's Detect, is not given to a
// group of fewer than two stacks: the group comes without it, and the run's
// one warning names every group passed over, and says of one whose pictures
// are one stack that they are.
TEST_F(GroupsManagerTest, AutomaticDetectionPassesOverGroupsOfOnePicture)
{
    const QString a = jpeg("a.jpg"), b = jpeg("b.jpg"), c = jpeg("c.jpg"), d = jpeg("d.jpg");
    const QString e = jpeg("e.jpg"), f = jpeg("f.jpg"), g = jpeg("g.jpg");
    QVector<ImportGroupDatas> records(4);
    records[0].stacks = {{a}, {b}};
    records[1].stacks = {{c}};
    records[2].stacks = {{d}};
    records[3].stacks = {{e, f, g}}; // three brackets of one view
    for (ImportGroupDatas &r : records)
        r.autoStart = true;
    const int first = int(Cmd::NextGroupNumber());
    manager->ImportGroup(records);
    settle();
    ASSERT_EQ(announced.size(), 4);
    EXPECT_TRUE(announced[0]->autoTools & GroupDatas::AutoStartDetection);
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(announced[i]->autoTools & GroupDatas::AutoStartDetection) << i;
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Detection was not started on 3 groups: a panorama needs at least "
                                                   "two pictures, not all in one stack.\nGroup %1 (c.jpg)\nGroup %2 "
                                                   "(d.jpg)\nGroup %3 (e.jpg), whose 3 pictures are one stack")
                                        .arg(first + 1)
                                        .arg(first + 2)
                                        .arg(first + 3)});
    // One group alone, of one stack: the notice is its own.
    warnings.clear();
    manager->ImportGroup(records[3]);
    settle();
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Detection was not started on Group %1 (e.jpg), whose 3 pictures "
                                                   "are one stack: a panorama needs at least two pictures, not all in "
                                                   "one stack.")
                                        .arg(first + 4)});
    // Without automatic detection nothing is passed over, nothing is said.
    records[1].autoStart = false;
    manager->ImportGroup(records[1]);
    settle();
    EXPECT_EQ(warnings.size(), 1);
}

// What an import opened nothing of is said in the run's one warning: a
// folder whose pictures make no group as large as the minimum, before the
// pictures the reader left out.
TEST_F(GroupsManagerTest, AFolderThatOpensNoGroupIsSaidInTheRunsWarning)
{
    parameters.sizeMin = 4;
    parameters.stackCreationMode = 0;
    for (int i = 0; i < 3; ++i)
        jpeg(QStringLiteral("few/p%1.jpg").arg(i));
    jpeg("few/gray.jpg", {}, 24, 16, QImage::Format_Grayscale8);
    manager->OpenFolders({dir.filePath(QStringLiteral("few"))});
    settle();
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(warnings, QStringList{"No group was made of the folder " + dir.filePath(QStringLiteral("few"))
                                    + ": its 3 pictures make groups of at most 3, and a group needs at least 4. Lower "
                                      "\"Minimum number of images\" (File > Browse folder) to open them.\n\n"
                                      "1 picture left out:\ngray.jpg: gray pictures are not supported."});
}

TEST_F(GroupsManagerTest, OpenGroupsAreAddedFoundEditedAndRemoved)
{
    ThreadingManager scheduler;
    KernelHost host;
    host.threading = &scheduler;
    QSignalSpy progress(&scheduler, &ThreadingManager::ProgressUpdate);
    QSignalSpy added(manager.get(), &GroupsManager::Add);
    Group *plain = open(4);
    Group *automatic = open(5, GroupDatas::AutoStartDetection);
    EXPECT_EQ(added.count(), 2);
    ASSERT_EQ(progress.count(), 1); // only the automatic group was handed over
    EXPECT_EQ(progress[0][0].toString(), "Detection 1/1");
    automatic->wait();
    EXPECT_EQ(manager->GetGroup(5), automatic);
    EXPECT_EQ(manager->GetGroup(6), nullptr);

    const QString a = jpeg("a.jpg"), b = jpeg("b.jpg");
    EXPECT_FALSE(manager->AddPicturesDirect({dir.filePath("none.jpg")}, plain));
    EXPECT_TRUE(manager->AddPicturesDirect({a, b, dir.filePath("none.jpg")}, plain));
    ASSERT_EQ(plain->Definition()->stacks.size(), 1);
    EXPECT_EQ(plain->Definition()->stacks[0]->images.size(), 2);
    EXPECT_TRUE(manager->RemovePicture(a, plain));
    EXPECT_EQ(plain->FindImageDef(a), nullptr);
    EXPECT_FALSE(manager->RemovePicture(a, plain));
    // Only the named picture leaves: the other one of its stack stays.
    ASSERT_EQ(plain->Definition()->stacks.size(), 1);
    EXPECT_EQ(plain->Definition()->stacks[0]->images.size(), 1);
    EXPECT_NE(plain->FindImageDef(b), nullptr);
    EXPECT_TRUE(manager->RemovePicture(b, plain)); // the emptied stack goes
    EXPECT_TRUE(plain->Definition()->stacks.isEmpty());

    bool existedOnRemove = false;
    QObject::connect(manager.get(), &GroupsManager::Remove, [&](Group *g) {
        existedOnRemove = g->Definition() && g->Definition()->number == 4 && !manager->GetGroup(4);
    });
    EXPECT_TRUE(manager->RemoveGroup(plain));
    EXPECT_TRUE(existedOnRemove);
    EXPECT_FALSE(manager->RemoveGroup(plain));
    EXPECT_FALSE(manager->AddPictures({b}, plain));
    EXPECT_FALSE(manager->AddPicturesDirect({b}, plain));
    EXPECT_FALSE(manager->RemovePicture(b, plain));
    EXPECT_FALSE(manager->isRunning());
}

TEST_F(GroupsManagerTest, RemovingAPictureOfAStackKeepsItsOtherPictures)
{
    Group *opened = open(4);
    const QString a = jpeg("a.jpg"), b = jpeg("b.jpg"), c = jpeg("c.jpg");
    ASSERT_TRUE(manager->AddPicturesDirect({a}, opened));
    ASSERT_TRUE(manager->AddPicturesDirect({a, b, c}, opened)); // b and c form the second stack
    ASSERT_EQ(opened->Definition()->stacks.size(), 2);
    QSignalSpy removed(opened, &Group::Remove);
    QSignalSpy changed(opened, &Group::GroupChanged);
    EXPECT_TRUE(manager->RemovePicture(b, opened));
    EXPECT_EQ(opened->FindImageDef(b), nullptr);
    ASSERT_NE(opened->FindImageDef(c), nullptr);
    EXPECT_NE(opened->FindImageDef(a), nullptr);
    ASSERT_EQ(opened->Definition()->stacks.size(), 2);
    EXPECT_EQ(opened->Definition()->stacks[1]->images.size(), 1);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(opened->Definition()->detectionState.load(), GroupDef::NotDetected);
    EXPECT_TRUE(manager->RemovePicture(c, opened));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(opened->Definition()->stacks.size(), 1);
}

TEST_F(GroupsManagerTest, NewGroupsAreNumberedFromOne)
{
    manager->NewGroup();
    manager->NewGroup();
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced[0]->number, 1);
    EXPECT_EQ(announced[1]->number, 2);
    EXPECT_TRUE(announced[0]->stacks.isEmpty());
    EXPECT_FALSE(manager->isRunning());
}

#include "GroupsManagerTest.moc"
