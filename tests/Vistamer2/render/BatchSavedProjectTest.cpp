// A saved project rendered from the batch window comes out as it does from
// its card: opened in the main window, saved from its card, opened again and
// rendered from the card, then queued in the batch window by "+" (Add
// project), by a drop on the queue and from a batch file, each render
// compared with the card's by size and pixels (planar and cylindrical, both
// cropped to the pictures).
#include "../panos/PanoCardsFixture.h"
#include "../../VistamerKernel/render/RenderScene.h"

#include "Vistamer2/render/UIBatchRender.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

using VoxTest::PanoCards;

namespace {

struct BatchSavedProject : PanoCards
{
    // A box that opens is noted and closed.
    void SetUp() override
    {
        PanoCards::SetUp();
        QObject::connect(&closer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box && box->isVisible() && !box->property("voxNoted").toBool()) {
                box->setProperty("voxNoted", true);
                boxes << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        closer.start(10);
    }
    // Until the loading and render threads are idle and their announcements
    // have arrived and `done` holds; false when it never did.
    bool settle(const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 120000) {
            const bool busy = VistamerApp::panosManager()->isRunning() || VistamerApp::rendersManager()->isRunning();
            if (!busy && done())
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return done();
    }
    // The render written at `file`, moved aside under `name` so the next
    // render of the project writes a file of its own.
    QImage takeRender(const QString &file, const QString &name)
    {
        const QString kept = path(name);
        EXPECT_TRUE(QFile::rename(file, kept)) << qPrintable(file);
        return QImage(kept);
    }
    QTimer closer;
    QStringList boxes;
};

} // namespace

TEST_F(BatchSavedProject, RendersAsFromItsCardWhetherAddedDroppedOrListedInABatchFile)
{
    const struct
    {
        const char *name;
        int projection; // planar, cylindrical
    } cases[] = {{"planar", 2}, {"cylindrical", 1}};
    RendersManager *renders = VistamerApp::rendersManager();
    UIBatchRender *batch = VistamerApp::mainWindow()->batchRender();
    ASSERT_NE(batch, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Three pictures in a row, cropped to them; a PNG output.
        VoxTest::Scene scene(3, 60, 40);
        // Pictures of every level, so that a change of levels shows.
        for (int i = 0; i < 3; ++i) {
            QImage picture(60, 40, QImage::Format_RGB32);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 60; ++x)
                    picture.setPixel(x, y, qRgb((x * 4 + i * 30) % 256, (y * 6 + x) % 256, (x * y + i * 50) % 256));
            ASSERT_TRUE(picture.save(scene.dir.filePath(QStringLiteral("p%1.png").arg(i))));
        }
        scene.def.SetProjection(c.projection);
        int mw = 0, mh = 0;
        scene.def.GetMaxSize(mw, mh);
        scene.def.nCols = scene.def.panoWidth = mw;
        scene.def.nRows = scene.def.panoHeight = mh;
        scene.def.render_fileType = QStringLiteral("png");
        scene.def.render_fileCompression = 0;
        const QString project = scene.dir.filePath(QStringLiteral("arches.pano"));
        QString error;
        ASSERT_TRUE(scene.def.SaveProject(project, false, &error)) << qPrintable(error);
        const QString output = scene.out() + QStringLiteral("/pano.png");

        // Saved from its card, as the program saves a project it has shown;
        // then opened again and rendered from its card (Ctrl+Render).
        UIPano *card = nullptr;
        for (int pass = 0; pass < 2; ++pass) {
            VistamerApp::mainWindow()->OpenProjects({project});
            ASSERT_TRUE(settle([&] { return view()->Cards().size() == 1; }));
            card = view()->Cards().first();
            ASSERT_TRUE(waitIdle(card));
            if (pass == 0) {
                ASSERT_TRUE(card->OnSave());
                card->OnClose();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                ASSERT_TRUE(settle([&] { return view()->Cards().isEmpty(); }));
            }
        }
        QAction *renderAction = nullptr;
        for (QAction *a : card->findChildren<QAction *>())
            if (a->text() == QLatin1String("Render..."))
                renderAction = a;
        ASSERT_NE(renderAction, nullptr);
        QWidget *button =
            card->findChild<QToolBar *>(QStringLiteral("UIPano_ToolBar"))->widgetForAction(renderAction);
        QTest::mouseClick(button, Qt::LeftButton, Qt::ControlModifier);
        QTest::keyRelease(button, Qt::Key_Control);
        ASSERT_TRUE(settle([&] { return QFileInfo::exists(output); })) << qPrintable(boxes.join('\n'));
        const QImage fromCard = takeRender(output, QStringLiteral("%1_card.png").arg(c.name));
        ASSERT_FALSE(fromCard.isNull());
        card->OnClose();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        renders->RemoveAll();

        // The three ways into the batch queue, each started from the tool bar.
        const QString batchFile = scene.dir.filePath(QStringLiteral("queue.vmb"));
        {
            QFile f(batchFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("<Version> 1.0 </Version>\r\n\r\n<Item>\r\n\t<FullFilename> %1 </FullFilename>\r\n"
                                   "</Item>\r\n")
                        .arg(project)
                        .toUtf8());
        }
        batch->chooseProjects = [&](QWidget *) { return QStringList{project}; };
        batch->chooseBatchToOpen = [&](QWidget *) { return batchFile; };
        const std::function<void()> entries[] = {
            [&] { batch->findChild<QAction *>(QStringLiteral("m_actAddProject"))->trigger(); },
            [&] {
                QMimeData dropped;
                dropped.setUrls({QUrl::fromLocalFile(project)});
                const QPoint at = batch->m_twRenders->viewport()->mapTo(batch, QPoint(5, 5));
                QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(batch, &enter);
                QDropEvent drop(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(batch, &drop);
            },
            [&] { batch->findChild<QAction *>(QStringLiteral("m_actOpenBatch"))->trigger(); },
        };
        const char *entryNames[] = {"add", "drop", "batch file"};
        for (int e = 0; e < 3; ++e) {
            SCOPED_TRACE(entryNames[e]);
            batch->show();
            entries[e]();
            ASSERT_TRUE(settle([&] { return renders->Queue().size() == 1; }));
            if (e == 1)
                ZuiTest::screenshot(batch, QStringLiteral("batch_saved_project_queued"));
            batch->findChild<QAction *>(QStringLiteral("m_actStart"))->trigger();
            // Done or failed, the render has ended.
            settle([&] {
                const QList<PanoDef *> queue = renders->Queue();
                return queue.size() == 1 && (renders->GetState(queue[0]) == RendersManager::Done
                                             || renders->GetState(queue[0]) == RendersManager::Failed);
            });
            const bool written = QFileInfo::exists(output);
            EXPECT_TRUE(written) << qPrintable(boxes.join('\n'));
            boxes.clear();
            if (written) {
                const QImage fromBatch = takeRender(output, QStringLiteral("%1_batch%2.png").arg(c.name).arg(e));
                EXPECT_EQ(fromBatch.size(), fromCard.size());
                EXPECT_TRUE(fromBatch.convertToFormat(QImage::Format_ARGB32)
                            == fromCard.convertToFormat(QImage::Format_ARGB32));
            }
            QCoreApplication::processEvents();
            renders->RemoveAll();
        }
        batch->hide();
    }
}
