// The panorama editor window on a real controller over a small synthetic
// panorama: construction and stored state, title, toolbars, tool switching
// with the "Changes not applied" question, Escape, the close lock and the
// panorama update; the picture selection and the question on their own.
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/editor/UIDirtyQuestion.h"
#include "Vistamer2/editor/UILayer.h"
#include "Vistamer2/editor/UIPanoEditor.h"
#include "Vistamer2/editor/UILevel.h"
#include "Vistamer2/tools/WHRectangularCrop.h"
#include "Vistamer2/tools/WHMovePicture.h"
#include "Vistamer2/views/WPano5.h"
#include "Vistamer2/render/UIRender_2.h"
#include "EditorFixture.h"
#include "common/EventuallyTrue.h"
#include "views/GpuTestSupport.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "Zui/ZuiTestSupport.h"

#include "Vistamer2/app/BlockedEvents.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopWidget>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <memory>

namespace {

using VoxTest::EditorTest;
using VoxTest::QuestionAnswer;

// The normal place of a window opened maximised: the screen less 200 on each
// side, then less 200 again (the size bounded below by the window's
// minimum), moved up and left only as far as the available area needs to
// hold it with a title bar and borders.
void expectReducedPlace(const QWidget *editor)
{
    const QRect screen = QApplication::desktop()->screenGeometry(editor);
    const QRect area = QApplication::desktop()->availableGeometry(editor);
    const QRect normal = editor->normalGeometry();
    // The reduced place borrows the window's real size, so only the position is predicted here.
    // 400 is the two steps of 200 added together.
    const QRect reduced(screen.topLeft() + QPoint(400, 400), normal.size());
    // The margins stand for the borders and title bar. On an area of 1920 x 1080 at 0,0, a normal
    // size of 1120 x 600 with margins ends at y 1007 and must sit exactly at 400,400. At 1120 x
    // 680 it ends at 1087, past the area, so the looser checks below apply.
    if (area.contains(reduced.adjusted(-8, -32, 8, 8))) {
        EXPECT_EQ(normal.topLeft(), reduced.topLeft());
        return;
    }
    EXPECT_TRUE(area.contains(normal)) << normal.x() << "," << normal.y() << " " << normal.width() << "x"
                                       << normal.height();
    // The correction may only move the window up or left, so neither coordinate may exceed the
    // reduced place.
    EXPECT_LE(normal.x(), reduced.x());
    EXPECT_LE(normal.y(), reduced.y());
}

TEST_F(EditorTest, FirstOpeningUsesTheDefaultsAndUpdateFillsTheWindow)
{
    open(dir.filePath(QStringLiteral("Lake.pano")));
    EXPECT_TRUE(editor->windowState() & Qt::WindowMaximized);
    expectReducedPlace(editor);
    // 2 is the state in which leaving a changed tool asks. A remembered No turns it into 1, as the
    // tool switching test shows.
    EXPECT_EQ(editor->ToolsValidation(), 2);
    const char *bars[] = {"m_tbSave", "m_tbGeom", "m_tbEditors", "m_tbColor", "m_tbRender", "m_tbSettings", "m_tbHelp"};
    for (const char *name : bars) {
        auto *tb = child<QToolBar>(name);
        ASSERT_TRUE(tb) << name;
        EXPECT_EQ(tb->iconSize(), QSize(32, 32));
        EXPECT_EQ(tb->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
    // Before the first panorama update the geometry tools are off while the settings bar already
    // works. The same bar is checked again after Updated, when it has to be on.
    EXPECT_FALSE(child<QToolBar>("m_tbGeom")->isEnabled());
    EXPECT_TRUE(child<QToolBar>("m_tbSettings")->isEnabled());
    // The render toolbar: the quick preview panel, then the render dialog's
    // show/hide action; the dialog is bound to the editor's panorama.
    const QList<QAction *> renderActions = child<QToolBar>("m_tbRender")->actions();
    ASSERT_EQ(renderActions.size(), 2);
    auto *render = child<UIRender_2>("UIRenderClass_2");
    ASSERT_TRUE(render);
    EXPECT_EQ(renderActions[1], render->m_showHideAction);
    EXPECT_EQ(renderActions[1]->text(), QStringLiteral("Render"));
    for (const char *name : {"m_dwLayer", "m_dwTool", "m_dwHistory"})
        EXPECT_TRUE(child<QDockWidget>(name)) << name;
    EXPECT_EQ(child<QDockWidget>("m_dwTool")->windowTitle(), QStringLiteral("Info"));

    {
        PanoDef *def = nullptr;
        // The lock lasts only for this block, so the editor's handling of Updated does not run
        // while the test still holds the panorama.
        PanoLocker lock(pano.get(), &def);
        def->maxWidth = 4000;
        def->maxHeight = 2000;
        // These bounds give the label's pixels: 0.25 and 0.75 of 4000 are 1000 and 3000, and of
        // 2000 they are 500 and 1500.
        def->x_nMin = def->y_nMin = 0.25;
        def->x_nMax = def->y_nMax = 0.75;
    }
    editor->show();
    emit pano->Updated();
    // The label is read only after the event loop has turned once, so that work queued by the
    // signal has been done.
    QCoreApplication::processEvents();
    const QString text = child<QLabel>("m_coordinatesLabel")->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("X Min/Max(1000 / 3000)   --   Y Min/Max(500 / 1500)")))
        << text.toStdString();
    // The equirectangular plane expresses its crop as angles.
    EXPECT_TRUE(text.contains(QStringLiteral("   --   Theta Min/Max("))) << text.toStdString();
    EXPECT_TRUE(child<QToolBar>("m_tbGeom")->isEnabled());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Lake.pano"));
    ZuiTest::screenshot(editor, QStringLiteral("editor_window"));
}

TEST_F(EditorTest, ToolLayersAreTheCentralViewsLayersInCreationOrder)
{
    open();
    auto *view = qobject_cast<WPano5 *>(editor->centralWidget());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetPano(), pano.get());
    // The drawing finds the quick preview at 0 and the colour anchors at 6.
    const QStringList expected = {"WHQuickPreview", "WHMaskEdit",       "WHLinkEditor",    "WHAdvisor",
                                  "WHGrid",         "WHVerticalLine",   "WHColor2",        "WHMovePicture",
                                  "WHMovePicture",  "WHYawPitchRoll",   "WHRectangularCrop", "WHPointOfView"};
    // The order is part of the contract because layers are fetched by index. Two entries share the
    // class WHMovePicture, so a search by that type finds two tools, and entry 12, just past the
    // list, has to be null.
    for (int i = 0; i < expected.size(); ++i) {
        WLayer *layer = view->LayerAt(i);
        ASSERT_TRUE(layer) << i;
        EXPECT_EQ(QString::fromLatin1(layer->metaObject()->className()), expected[i]) << i;
        EXPECT_EQ(layer->parent(), view);
    }
    EXPECT_FALSE(view->LayerAt(int(expected.size())));
    // The advisor is on; its action reaches the window as the tool's action.
    EXPECT_TRUE(view->LayerAt(3)->isEnabled());
    auto *crop = editor->findChild<WHRectangularCrop *>();
    // The handler is called by hand instead of waiting for a render. It has to come before the
    // crop tool is switched on, since it enables that tool's action.
    editor->OnPreviewRenderDone();
    crop->setEnabled(true);
    EXPECT_TRUE(crop->GetAction()->isChecked());
    EXPECT_EQ(stack()->currentWidget(), crop->GetToolWidget());
    // The view's picture entries follow the panorama update.
    editor->OnPanoUpdated();
    EXPECT_EQ(view->PictureEntryCount(), 3);
    EXPECT_TRUE(view->canDrawPreviewBoxes());
}

TEST_F(EditorTest, GpuWindowDrawsThePanoramaThroughTheController)
{
    VOX_REQUIRE_GL();
    ViewsTest::GpuScope gpu(true);
    make(dir.filePath(QStringLiteral("Lake.pano")), 3, true); // showing the editor asks for a preview
    open();
    auto *view = qobject_cast<WPano5 *>(editor->centralWidget());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Mode(), WPano5::GpuFast);
    // The spy is connected before the window is shown, because showing it starts the preview and
    // an earlier emission would be missed.
    QSignalSpy done(pano.get(), &Pano::PreviewRenderDone);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    ASSERT_TRUE(VoxTest::waitForEmissions(done));
    VOX_TRY_COMPARE(view->PictureEntryCount(), 3, 60000); // the queued update reaches the window
    EXPECT_EQ(view->PictureTableCount(), 3);
    // The middle picture (colour 120, 100, 200) looks at the output's centre.
    const QColor middle(120, 100, 200);
    QPointF centre;
    QString coordinates;
    {
        PanoDef *def = nullptr;
        // The centre and the expected text are copied out under the lock, so the polling below
        // runs without holding the panorama.
        PanoLocker lock(pano.get(), &def);
        centre = QPointF(def->panoWidth / 2, def->panoHeight / 2);
        coordinates = UIPanoEditor::CoordinatesText(def->maxWidth, def->maxHeight, def->x_nMin, def->x_nMax,
                                                    def->y_nMin, def->y_nMax);
    }
    QColor seen;
    // The frame arrives some time after the update, so the pixel is polled, with at least 20 ms
    // for each of up to 300 tries. The loop ends early once the colour matches.
    for (int i = 0; i < 300 && seen != middle; ++i) {
        view->ViewWidget()->update();
        QTest::qWait(20);
        const QImage img = view->ViewWidget()->grab().toImage();
        // Beside the centre: the view's centre lines cross there, drawn over the frame.
        seen = img.pixelColor(view->ImageToWidget(centre).toPoint() + QPoint(3, 3));
        // A colour within 3 of the target on each channel is replaced by the target itself, so
        // that the loop condition and the final check can both compare exactly. For instance 118,
        // 102, 199 is off by 2, 2 and 1 and counts as 120, 100, 200.
        if (std::abs(seen.red() - middle.red()) <= 3 && std::abs(seen.green() - middle.green()) <= 3
            && std::abs(seen.blue() - middle.blue()) <= 3)
            seen = middle;
    }
    EXPECT_EQ(seen, middle);
    for (const char *name : {"m_dwLayer", "m_dwTool", "m_dwHistory", "m_tbSave", "m_tbGeom", "m_tbEditors",
                             "m_tbColor", "m_tbRender", "m_tbSettings", "m_tbHelp"})
        EXPECT_TRUE(editor->findChild<QWidget *>(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(child<QLabel>("m_coordinatesLabel")->text().startsWith(coordinates))
        << child<QLabel>("m_coordinatesLabel")->text().toStdString();
    ZuiTest::screenshot(editor, QStringLiteral("editor_window_gpu"));
    closeEditor(); // before the texture manager goes
    // The calculation has to end while the GPU scope still stands, as that local is destroyed when
    // the test body returns.
    pano->wait();
}

TEST_F(EditorTest, TitleFollowsTheModifiedMark)
{
    open(dir.filePath(QStringLiteral("Lake.pano")));
    {
        PanoLocker lock(pano.get());
        pano->definition->dirty = true;
    }
    editor->UpdateWindowTitle();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Lake.pano*"));
    {
        PanoLocker lock(pano.get());
        pano->definition->dirty = false;
    }
    // The mark is removed by the other route: the panorama update has to refresh the title by
    // itself, without a direct call to UpdateWindowTitle.
    editor->OnPanoUpdated();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Lake.pano"));
}

TEST_F(EditorTest, ToolbarStyleIsAppliedAndStored)
{
    open();
    struct Case
    {
        int style, size;
        Qt::ToolButtonStyle expected;
    };
    // The numbers are those of Qt::ToolButtonStyle. 3 and 1 are applied as they are, while 4, Qt's
    // "follow style", is shown as icons only but still stored as 4.
    for (const Case &c : {Case{3, 24, Qt::ToolButtonTextUnderIcon}, Case{4, 24, Qt::ToolButtonIconOnly},
                          Case{1, 16, Qt::ToolButtonTextOnly}}) {
        editor->SetToolbarsStyle(c.style, c.size);
        // Only the editor's own bars follow the setting. The search is limited to direct children
        // so that bars nested inside docks or panels are not held to it.
        for (QToolBar *tb : editor->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly)) {
            EXPECT_EQ(tb->toolButtonStyle(), c.expected) << c.style;
            EXPECT_EQ(tb->iconSize(), QSize(c.size, c.size));
        }
        // The fallback of -1 matches none of the cases, so a key that was never written fails the
        // check.
        EXPECT_EQ(settings->value(QStringLiteral("UIPanoEditor/IconText"), -1), c.style);
        EXPECT_EQ(settings->value(QStringLiteral("UIPanoEditor/IconSize"), -1), c.size);
    }
}

TEST_F(EditorTest, StoredStateComesBackAndForeignValuesGiveDefaults)
{
    open();
    editor->SetToolbarsStyle(3, 24);
    auto *crop = editor->findChild<WHRectangularCrop *>();
    crop->m_cbRatioMode->setCurrentIndex(1);
    crop->m_sbWidth->setValue(16);
    crop->m_sbHeight->setValue(9);
    // Closing the window is what stores the crop tool's state, so the values set above can be read
    // back only by a window opened after this.
    closeEditor();
    EXPECT_TRUE(settings->value(QStringLiteral("UIPanoEditor/Maximized"), false));
    open();
    EXPECT_EQ(child<QToolBar>("m_tbGeom")->iconSize(), QSize(24, 24));
    // The earlier pointer belonged to the window that was closed; the new window has a crop layer
    // of its own.
    crop = editor->findChild<WHRectangularCrop *>();
    EXPECT_EQ(crop->m_cbRatioMode->currentIndex(), 1);
    EXPECT_EQ(crop->m_sbWidth->value(), 16.0);
    EXPECT_EQ(crop->m_sbHeight->value(), 9.0);
    closeEditor();

    // Values of the wrong type or from another writer.
    const QByteArray cropState = settings->settings.value(QStringLiteral("UIPanoEditor/Crop")).toByteArray();
    settings->setValue(QStringLiteral("UIPanoEditor/IconSize"), QStringLiteral("big"));
    settings->setValue(QStringLiteral("UIPanoEditor/Rect"), QStringLiteral("not a geometry"));
    settings->setValue(QStringLiteral("UIPanoEditor/Maximized"), QStringList{QStringLiteral("x")});
    settings->setValue(QStringLiteral("UIPanoEditor/Alpha"), 17);
    settings->setValue(QStringLiteral("UIPanoEditor/ToolsValidation"), QStringLiteral("x"));
    // These bytes are well formed but belong to another layer. Nothing below reads the grid or the
    // vertical line back, so for these two the check is that the window still opens.
    settings->setValue(QStringLiteral("UIPanoEditor/Grid"), cropState); // the crop layer's bytes
    settings->setValue(QStringLiteral("UIPanoEditor/VerticalLine"), QStringLiteral("text"));
    open();
    EXPECT_EQ(child<QToolBar>("m_tbGeom")->iconSize(), QSize(32, 32));
    EXPECT_TRUE(editor->windowState() & Qt::WindowMaximized);
    // The stored 17 must not reach the view, which falls back to black at alpha 128.
    EXPECT_EQ(editor->findChild<WPano5 *>()->GetAlphaColor(), QColor(0, 0, 0, 128));
    EXPECT_EQ(editor->ToolsValidation(), 2);
    expectReducedPlace(editor);
}

TEST_F(EditorTest, SwitchingToolsAsksOnceAndRemembersTheChoice)
{
    open();
    auto *crop = editor->findChild<WHRectangularCrop *>();
    auto *level = editor->findChild<UILevel *>();
    editor->OnPreviewRenderDone(); // enables the crop and levels actions
    crop->GetAction()->trigger();
    ASSERT_TRUE(crop->GetAction()->isChecked());
    EXPECT_EQ(stack()->currentWidget(), crop->GetToolWidget());
    // The crop tool is dirty while its marquee differs from the panorama's
    // crop; applying and cancelling both put the arrow cursor on the view.
    QWidget *viewWidget = editor->findChild<WPano5 *>()->ViewWidget();
    // Puts a marquee strictly inside the crop in force, so that it always differs from it. For a
    // crop of 0.25 to 0.75 both ways it spans 0.40 to 0.55 across and 0.40 to 0.60 down.
    auto makeDirty = [&] {
        // The middle of the crop in force: a crop that holds pictures.
        double xn0, xn1, yn0, yn1, x0, y0, x1, y1;
        {
            PanoLocker lock(pano.get());
            const PanoDef *d = pano->definition;
            xn0 = d->x_nMin + (d->x_nMax - d->x_nMin) * 0.3;
            xn1 = d->x_nMin + (d->x_nMax - d->x_nMin) * 0.6;
            yn0 = d->y_nMin + (d->y_nMax - d->y_nMin) * 0.3;
            yn1 = d->y_nMin + (d->y_nMax - d->y_nMin) * 0.7;
        }
        pano->XYnToPanoXY(xn0, yn0, x0, y0);
        pano->XYnToPanoXY(xn1, yn1, x1, y1);
        // SetCropRect takes both x values and then both y values, unlike the conversions above,
        // which work point by point.
        crop->SetCropRect(x0, x1, y0, y1, WHRectangularCrop::Diagonal);
        ASSERT_TRUE(crop->isDirty());
        // The cross cursor is a marker: the arrow is seen again only if the tool was told to apply
        // or cancel.
        viewWidget->setCursor(Qt::CrossCursor);
    };
    // Applying leaves the marquee with a null half size, while cancelling leaves it with a size.
    // This is how the checks below tell the two outcomes apart.
    auto applied = [&] { return crop->HalfSize().isNull(); };
    auto told = [&] { return viewWidget->cursor().shape() == Qt::ArrowCursor; };
    makeDirty();
    {
        // The first argument is the answer, Yes here, and the second ticks the remember box. The
        // helper has to exist before the trigger, because the question is asked and answered
        // within that call.
        QuestionAnswer answer(true, false);
        level->toolAction()->trigger();
        EXPECT_EQ(answer.asked, 1);
        // The title names the tool being left, not the one being switched to.
        EXPECT_EQ(answer.title, crop->GetAction()->text() + QStringLiteral(" : changes not applied"));
    }
    EXPECT_TRUE(told());
    EXPECT_TRUE(applied());
    EXPECT_FALSE(crop->GetAction()->isChecked());
    EXPECT_EQ(stack()->currentWidget(), level);

    // No with "Remember my choice": cancel from now on, without asking.
    level->m_spinBlack->setValue(0.2); // a live edit of the black level
    ASSERT_TRUE(level->isDirty());
    {
        QuestionAnswer answer(false, true);
        crop->GetAction()->trigger();
        EXPECT_EQ(answer.asked, 1);
    }
    EXPECT_FALSE(level->isDirty()); // cancelled: the levels the tool started from
    {
        PanoLocker lock(pano.get());
        // The black level had already gone to 0.2 in the panorama as a live edit, so cancelling
        // has to write the old 0 back, not merely drop a pending value.
        EXPECT_FLOAT_EQ(pano->definition->colorHisto.husermin, 0.0f);
    }
    EXPECT_EQ(editor->ToolsValidation(), 1);
    makeDirty();
    {
        // The helper would answer Yes, so a question that did appear would apply the crop and show
        // up in the checks below as well as in the count.
        QuestionAnswer answer(true, false);
        crop->GetAction()->trigger(); // switched off
        // Leaves time for a question opened through the event loop before the count is read.
        QTest::qWait(50);
        EXPECT_EQ(answer.asked, 0);
    }
    EXPECT_TRUE(told());
    EXPECT_FALSE(applied()); // cancelled: nothing went to the panorama
    EXPECT_EQ(child<QDockWidget>("m_dwTool")->windowTitle(), QStringLiteral("Info"));
    // With a standing choice, a clean tool is told too.
    crop->GetAction()->trigger();
    viewWidget->setCursor(Qt::CrossCursor);
    crop->GetAction()->trigger();
    EXPECT_TRUE(told());
    EXPECT_FALSE(applied());
}

TEST_F(EditorTest, DoubleEscapeSwitchesTheToolOffOnlyInsideThePeriod)
{
    open();
    editor->show();
    const auto moves = editor->findChildren<WHMovePicture *>();
    ASSERT_EQ(moves.size(), 2);
    QAction *move = moves[0]->GetAction();
    struct Case
    {
        int gapMs;
        bool stillChecked;
    };
    // The two gaps bracket the period: 400 ms apart the Escapes count as single ones, 200 ms apart
    // as a pair.
    for (const Case &c : {Case{400, true}, Case{200, false}}) {
        // The first case leaves the tool on, and another trigger would switch it off.
        if (!move->isChecked())
            move->trigger();
        // The last Escape of the previous case may itself have opened a period. Without this wait
        // the next Escape could pair with it and switch the tool off too early.
        QTest::qWait(350); // no period open
        QTest::keyClick(editor, Qt::Key_Escape);
        QTest::qWait(c.gapMs);
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_EQ(move->isChecked(), c.stillChecked) << c.gapMs;
    }
}

TEST_F(EditorTest, CloseLockFollowsEveryPreviewAndNeverGoesNegative)
{
    open();
    editor->OnPreviewRenderStart();
    editor->OnPreviewRenderStart();
    editor->OnPreviewRenderDone();
    // With one of the two previews still outstanding the count is 2, and the next finished preview
    // takes it straight to 0. The window stays locked until both have ended.
    EXPECT_EQ(editor->CloseLockCount(), 2);
    EXPECT_TRUE(VistamerApp::blockedEvents()->isBlocked(editor, QEvent::Close));
    EXPECT_FALSE(actionNamed(QStringLiteral("&Close"))->isEnabled());
    editor->OnPreviewRenderDone();
    EXPECT_EQ(editor->CloseLockCount(), 0);
    EXPECT_FALSE(VistamerApp::blockedEvents()->isBlocked(editor, QEvent::Close));
    // A finish without a start must stop at 0. A negative count would use up part of the next
    // preview's lock and leave the window closable during it. Other tests here call this handler
    // without a start and depend on that.
    editor->OnPreviewRenderDone();
    EXPECT_EQ(editor->CloseLockCount(), 0);
    EXPECT_TRUE(actionNamed(QStringLiteral("&Close"))->isEnabled());
}

TEST_F(EditorTest, FailedAndAbortedPreviewsReleaseTheCloseLock)
{
    make(QString(), 3, true);
    open();
    for (VoxTest::StubMode mode : {VoxTest::StubMode::ThrowZ, VoxTest::StubMode::UntilAborted}) {
        VoxTest::stubMode = mode;
        // Each mode gets its own spy, connected before the calculation starts, so an emission from
        // the previous mode cannot satisfy the wait.
        QSignalSpy done(pano.get(), &Pano::PreviewRenderDone);
        pano->StartCalculation();
        // The abort is sent only after the stub has been entered. The mode is changed before the
        // abort so that the restarted pass picks it up and can finish.
        if (mode == VoxTest::StubMode::UntilAborted) {
            ASSERT_TRUE(VoxTest::waitForCalls(VoxTest::stubCalls + 1));
            VoxTest::stubMode = VoxTest::StubMode::Pass; // the abort starts the pass over
            pano->Abort();
        }
        ASSERT_TRUE(VoxTest::waitForEmissions(done));
        pano->wait();
        // The calculation's thread is done by now, but the editor may still have the finish
        // queued, so events are processed before the lock is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(editor->CloseLockCount(), 0);
        EXPECT_FALSE(VistamerApp::blockedEvents()->isBlocked(editor, QEvent::Close));
    }
}

TEST_F(EditorTest, UpdateBuildsItemsOnlyForExistingVisiblePictures)
{
    make(QString(), 3, false);
    {
        PanoLocker lock(pano.get());
        // Records 3 and 4 have no picture behind them, and picture 1 is hidden below, which leaves
        // items for pictures 0 and 2 only.
        pano->layers.resize(5); // two stale records after a removal
        for (int i = 0; i < 5; ++i) {
            pano->layers[i].x = 10 * i;
            pano->layers[i].width = pano->layers[i].height = 8;
            pano->layers[i].centreX = 4.7f + i;
        }
        pano->definition->layers[0].images[1].preview = 0; // hidden
    }
    open();
    editor->OnPanoUpdated();
    auto *view = editor->findChild<WPano5 *>();
    // The view counts the hidden picture but not the stale records, whereas the move tools below
    // leave out both.
    EXPECT_EQ(view->PictureEntryCount(), 3);
    for (WHMovePicture *m : editor->findChildren<WHMovePicture *>()) {
        ASSERT_EQ(m->Items().size(), 2);
        EXPECT_EQ(m->Items()[1]->picture, 2);
        // The position is cut, not rounded: picture 2 has its centre at 4.7 + 2 = 6.7, which gives
        // 6.
        EXPECT_EQ(m->Items()[1]->position.x(), 6);
    }
}

TEST_F(EditorTest, UpdateUsesTheRenderersLayerPicturesWithoutConverting)
{
    make(QString(), 3, false);
    calculate();
    open();
    // The second pass shows that a repeated update also keeps sharing the picture instead of
    // replacing it with a converted copy.
    for (int pass = 0; pass < 2; ++pass) {
        editor->OnPanoUpdated();
        PanoLocker lock(pano.get());
        for (WHMovePicture *m : editor->findChildren<WHMovePicture *>()) {
            ASSERT_EQ(m->Items().size(), 3);
            for (const MovePictureItem *item : m->Items()) {
                const QImage &picture = pano->layers[item->picture].picture;
                ASSERT_FALSE(picture.isNull());
                // The item's pixmap holds the renderer's pixels themselves.
                EXPECT_EQ(item->pixmap.size(), picture.size());
                // Equal addresses mean shared data, so no copy was made. constBits is needed
                // because bits() would detach a shared image and return a new address.
                EXPECT_EQ(item->pixmap.toImage().constBits(), picture.constBits()) << "pass " << pass;
            }
        }
    }
}

TEST(SelectionManagerTest, SelectsOnTheTreeWithStacksAndIgnoresUnknownPictures)
{
    SelectionManager selection;
    UILayer layers(&selection, nullptr);
    layers.Rebuild(4);
    // Pictures 1 and 2 form one stack.
    layers.items[1]->setData(QVariantList{1, 2}, SelectionManager::StackRole);
    // Picture 9 does not exist among the four, so selecting or clearing this stack has to pass
    // over it.
    layers.items[2]->setData(QVariantList{1, 2, 9}, SelectionManager::StackRole);
    QSignalSpy updated(&selection, &SelectionManager::selectionUpdated);

    selection.select(7, true, true);
    EXPECT_TRUE(selection.selectedImages().isEmpty());
    selection.select(0, true, false);
    // The last argument extends the call to the whole stack, so picture 2 comes along with picture
    // 1.
    selection.select(1, true, true);
    QList<int> got = selection.selectedImages();
    // The order of the selected pictures is not part of the check, so they are sorted before the
    // comparison.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (QList<int>{0, 1, 2}));
    // Without the stack argument only picture 1 is cleared and its stack mate stays selected.
    selection.select(1, false, false);
    EXPECT_FALSE(selection.isSelected(1));
    EXPECT_TRUE(selection.isSelected(2));
    selection.select(1, true, false);
    selection.select(2, false, true); // the whole stack, unknown 9 skipped
    EXPECT_EQ(selection.selectedImages(), QList<int>{0});

    const int before = updated.count();
    // Picture 3 is not selected yet, so making it current emits nothing and the current image
    // stays at -1. It reads 3 only once the picture is selected.
    selection.setCurrentImage(3);
    EXPECT_EQ(updated.count(), before);
    EXPECT_EQ(selection.currentImage(), -1);
    selection.select(3, true, false);
    EXPECT_EQ(selection.currentImage(), 3);
    EXPECT_FALSE(selection.isSelected(42));
}

TEST(DirtyQuestionTest, TitleButtonsAndRememberedChoice)
{
    QAction empty(QString(), nullptr);
    UIDirtyQuestion question(nullptr);
    EXPECT_EQ(question.objectName(), QStringLiteral("DirtyQuestion"));
    // An action with an empty text leaves nothing before the colon, so the title begins with a
    // space.
    question.SetAction(&empty);
    EXPECT_EQ(question.windowTitle(), QStringLiteral(" : changes not applied"));
    // exec() blocks until the dialog closes, so the key press is scheduled beforehand and
    // delivered by the dialog's own event loop.
    QTimer::singleShot(20, &question, [&] { QTest::keyClick(&question, Qt::Key_Escape); });
    EXPECT_EQ(question.exec(), QDialog::Rejected);

    UIDirtyQuestion again(nullptr);
    QTimer::singleShot(20, &again, [&] {
        // The box has to be ticked before Yes is clicked, because the click ends the dialog.
        again.findChild<QCheckBox *>(QStringLiteral("rememberBox"))->setChecked(true);
        again.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Yes)->click();
    });
    EXPECT_EQ(again.exec(), QDialog::Accepted);
    EXPECT_TRUE(again.isRemembered());
    ZuiTest::screenshot(&again, QStringLiteral("editor_dirty_question"));
}

} // namespace
