// The road from folders to previewed panoramas with no window: the groups
// manager reads two folders, the flow makes their detections, the threading
// manager runs them one at a time, each panorama found becomes a controller
// whose preview runs, and the second group starts detecting only once the
// first one's previews are done.
#include "VistamerKernel/managers/DetectionFlow.h"
#include "../detection/SyntheticRig.h"
#include "ManagerFixture.h"

#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/KernelHost.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <QDir>

namespace {

struct DetectionFlowTest : ManagerFixture
{
    // Three overlapping views of `world` in the folder `name`.
    QString folder(const QString &name, uint32_t seed)
    {
        const VoxTest::RigWorld world(seed);
        QDir().mkpath(dir.filePath(name));
        for (int v = 0; v < 3; ++v)
            EXPECT_TRUE(world.View(480, 360, 30.0 * v, 50.0).save(dir.filePath(name + QStringLiteral("/p%1.png").arg(v)), "PNG"));
        return dir.filePath(name);
    }
};

} // namespace

TEST_F(DetectionFlowTest, FoldersBecomePreviewedPanoramasOneGroupAfterTheOther)
{
    const QStringList folders{folder("a", 5), folder("b", 6)};
    ThreadingManager threading;
    KernelHost host;
    host.threading = &threading;
    // Declared after the threading manager and the host, so destroyed first.
    auto groups = std::make_unique<GroupsManager>();
    auto panos = std::make_unique<PanosManager>();
    host.groups = groups.get();
    DetectionFlow flow(groups.get(), panos.get());

    // What the scheduler saw, in order: starts of detections and previews.
    QStringList order;
    QObject::connect(groups.get(), &GroupsManager::Add, [&](Group *g) {
        QObject::connect(g, &Group::DetectionStart, g,
                         [&order, g] { order << QStringLiteral("detect %1").arg(g->Definition()->number); });
    });
    QObject::connect(panos.get(), &PanosManager::Created, [&](Pano *p) {
        QObject::connect(p, &Pano::PreviewRenderDone, p, [&order] { order << QStringLiteral("preview"); });
    });

    groups->OpenFolders(folders);
    ASSERT_TRUE(eventually([&] { return groups->Groups().size() == 2 && !groups->isRunning(); }));
    for (Group *g : groups->Groups())
        threading.StartDetection(g);
    ASSERT_TRUE(eventually([&] { return !threading.IsDetecting() && threading.PreviewQueue().isEmpty(); }, 600000));

    ASSERT_EQ(panos->Panos().size(), 2);
    for (Pano *p : panos->Panos()) {
        p->wait();
        PanoLocker lock(p);
        EXPECT_EQ(p->definition->images.size(), 3);
        EXPECT_FALSE(p->previewImage.isNull());
    }
    // The second detection waited for the first one's preview.
    const int firstPreview = order.indexOf("preview");
    ASSERT_GE(firstPreview, 0) << order.join(", ").toStdString();
    const QString first = QStringLiteral("detect %1").arg(groups->Groups()[0]->Definition()->number);
    const QString second = QStringLiteral("detect %1").arg(groups->Groups()[1]->Definition()->number);
    EXPECT_LT(order.indexOf(first), firstPreview);
    EXPECT_GT(order.lastIndexOf(second), firstPreview) << order.join(", ").toStdString();

    // A controller removed while it calculates goes once its thread has ended.
    Pano *busy = panos->Panos().first();
    QPointer<Pano> watched(busy);
    busy->StartCalculation();
    EXPECT_TRUE(panos->RemovePano(busy));
    EXPECT_EQ(panos->Panos().size(), 1);
    EXPECT_TRUE(eventually([&] { return watched.isNull(); }));
}
