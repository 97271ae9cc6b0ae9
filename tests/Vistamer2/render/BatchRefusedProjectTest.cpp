// A batch file naming projects whose values lie outside their ranges (the
// fisheye and planar views of an infinite field): nothing is queued, and each
// refusal reaches the user with the project and the value named.
#include "../panos/PanoCardsFixture.h"

#include "Vistamer2/render/UIBatchRender.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "Zui/ZuiTestSupport.h"
#include "common/WholeTempPaths.h"

#include <QMessageBox>
#include <QTest>

using VoxTest::PanoCards;

TEST_F(PanoCards, ABatchFileNamingOutOfRangeProjectsQueuesNoneAndNamesEach)
{
    const struct
    {
        const char *name, *type, *range;
    } cases[] = {{"fisheye-inf", "9", "0.02 to 2"}, {"planar-inf", "2", "0 to 0.99"}};
    QStringList projects, wanted;
    for (const auto &c : cases) {
        PanoDef *def = VoxTest::makeDefinition(dir, QString(), 3, QStringLiteral("%1_").arg(c.name));
        const QString project = path(QStringLiteral("%1.pano").arg(c.name));
        ASSERT_TRUE(def->SaveProject(project, false));
        delete def;
        QFile f(project);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        text.replace(QStringLiteral("type=\"0\" xnMin"), QStringLiteral("type=\"%1\" xnMin").arg(c.type));
        text.replace(QStringLiteral("<params/>"), QStringLiteral("<params param0=\"inf\"/>"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        f.close();
        projects << project;
        wanted << QStringLiteral("The project %1 cannot be read: the element projection/params has param0 = inf, "
                                 "which is not a number from %2.")
                      .arg(project, c.range);
    }
    const QString batchFile = path("queue.vmb");
    QFile f(batchFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<Version> 1.0 </Version>\r\n\r\n");
    for (const QString &project : projects)
        f.write(QStringLiteral("<Item>\r\n\t<FullFilename> %1 </FullFilename>\r\n</Item>\r\n").arg(project).toUtf8());
    f.close();

    QStringList boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible() && !box->property("voxNoted").toBool()) {
            box->setProperty("voxNoted", true);
            if (boxes.isEmpty())
                ZuiTest::screenshot(box, QStringLiteral("batch_project_refused"));
            boxes << VoxTest::wholeTempPaths(box->text());
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(10);
    UIBatchRender *batch = VistamerApp::mainWindow()->batchRender();
    ASSERT_NE(batch, nullptr);
    batch->show();
    batch->LoadBatchFiles({batchFile});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return boxes.size() == 2 && !VistamerApp::panosManager()->isRunning(); }, 60000))
        << boxes.join('\n').toStdString();
    // Each refusal comes in a box of its own; a later box may stand above an
    // earlier one, so the order they are answered in is not fixed.
    boxes.sort();
    wanted.sort();
    EXPECT_EQ(boxes, wanted);
    EXPECT_TRUE(VistamerApp::rendersManager()->Queue().isEmpty());
    ZuiTest::screenshot(batch, QStringLiteral("batch_projects_refused_queue_empty"));
    batch->hide();
}
