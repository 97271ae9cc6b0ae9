// The mask layer on the panorama view of a real controller (three pictures
// 45 degrees apart on an 800 x 400 plane) and its panel: adding, grabbing
// and moving markers, the lock, the context menu, the dirty test, apply and
// cancel.
#include "../views/ViewsTestSupport.h"
#include "Vistamer2/tools/UIMaskEdit.h"
#include "Vistamer2/tools/WHMaskEdit.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/ControllerFixture.h"
#include "VistamerKernel/preview/LayerDef.h"
#include "ZTools/Profiler.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Each test drives the real layer with synthetic mouse events sent to the view's inner widget,
// then reads the result back from the controller. Positions are given in panorama pixels and pass
// through w(), so they hold at whatever scale the view shows the picture.
struct MaskEditTest : VoxTest::PanoFixture
{
    ViewsTest::TempSettings viewSettings;
    // The only owner among these three: layer and panel are plain pointers that the fixture never
    // deletes.
    std::unique_ptr<WPano5> view;
    WHMaskEdit *layer = nullptr;
    UIMaskEdit *panel = nullptr;

    void SetUp() override
    {
        PanoFixture::SetUp();
        ViewsTest::useBuiltInPictures();
        make(QString(), 3, false);
        pano->previewImage = QImage(800, 400, QImage::Format_RGB32);
        pano->previewImage.fill(QColor(80, 90, 100));
        pano->layers.resize(3);
        view = std::make_unique<WPano5>(nullptr);
        view->resize(1000, 600);
        view->SetPano(pano.get());
        layer = new WHMaskEdit(view.get(), nullptr);
        layer->SetPano(pano.get());
        panel = static_cast<UIMaskEdit *>(layer->GetToolWidget());
        ASSERT_TRUE(panel);
        // One item per picture; its index is what CurrentItem() reports back in the tests.
        for (int i = 0; i < 3; ++i) {
            auto *item = new WHMaskItem;
            item->picture = i;
            item->path = QStringLiteral("p%1.png").arg(i);
            layer->AddItem(item);
        }
        view->show();
        // Wait for the window to be shown before any position is worked out, since w() and
        // mapToGlobal() depend on the widget's real geometry.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        emit pano->Updated();
        QApplication::processEvents();
        layer->SetEnabled(true);
    }
    void TearDown() override
    {
        // The view holds a pointer to the panorama, so it goes before the base fixture is torn
        // down.
        view.reset();
        PanoFixture::TearDown();
    }
    QWidget *inner() const { return view->ViewWidget(); }
    QPoint w(double x, double y) const { return view->ImageToWidget(QPointF(x, y)).toPoint(); }
    // `button` is the one that changed and `buttons` the state afterwards, so a release passes
    // NoButton there. sendEvent delivers at once, which lets a test check the outcome on its next
    // line.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(at), QPointF(inner()->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(inner(), &e);
    }
    void move(QPoint at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    // Sends no move of its own: a test that needs a certain current picture calls move() first.
    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, at, button, button);
        mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    QVector<MaskData> markers() { return pano->GetMaskPoints(); }
};

} // namespace

TEST(MaskPanel, ModesLockAndSwitches)
{
    ViewsTest::useBuiltInPictures();
    UIMaskEdit panel;
    EXPECT_TRUE(panel.isKeeping());
    EXPECT_FALSE(panel.isStackMode());
    EXPECT_FALSE(panel.isLocked());
    EXPECT_TRUE(panel.labelLock->text().endsWith(QLatin1String(" (Shift)")));
    panel.switchToKeeping(); // already keeping
    EXPECT_TRUE(panel.toolButtonKeepMode->isChecked());
    panel.toolButtonKeepStackMode->click();
    EXPECT_FALSE(panel.toolButtonKeepMode->isChecked());
    // Only the keep/remove half changes: from the stacked keep mode this lands on the stacked
    // remove mode, not the plain one.
    panel.switchToRemoving();
    EXPECT_TRUE(panel.toolButtonRemoveStackMode->isChecked());
    EXPECT_TRUE(panel.isStackMode());
    EXPECT_FALSE(panel.isKeeping());
    panel.setLocked(true);
    EXPECT_TRUE(panel.isLocked());
}

TEST_F(MaskEditTest, ClicksAddFarFromMarkersAndGrabNearThem)
{
    move(w(400, 200)); // over picture 1 alone
    ASSERT_TRUE(layer->CurrentItem());
    EXPECT_EQ(layer->CurrentItem()->picture, 1);
    EXPECT_EQ(view->SelectedPictures(), QList<int>({1}));
    // Chosen before the click, because a new marker takes its type from the panel's mode.
    panel->toolButtonRemoveStackMode->click();
    click(w(400, 200));
    ASSERT_EQ(markers().size(), 1);
    EXPECT_EQ(markers()[0].type, MaskData::RemoveStack);
    EXPECT_EQ(markers()[0].image, 1);

    // More than 12 widget pixels away: a second marker.
    const QPoint first = w(400, 200);
    // 13 pixels along one axis is just past the reach, so this adds a marker instead of grabbing
    // the first.
    click(first + QPoint(13, 0));
    ASSERT_EQ(markers().size(), 2);
    // Within 12 pixels: the nearest is grabbed and moved on release, nothing added.
    const QPoint target = w(420, 230);
    // About 3.6 pixels from the first marker and 11.4 from the second (11 across, 3 down). Both
    // are within reach, so the distance has to decide which one is taken.
    mouse(QEvent::MouseButtonPress, first + QPoint(2, -3), Qt::LeftButton, Qt::LeftButton);
    move(target);
    mouse(QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(markers().size(), 2);
    const QPoint moved = view->ImageToWidget(QPointF(markers()[0].x, markers()[0].y)).toPoint();
    // The target was rounded to whole widget pixels and the marker went to panorama coordinates
    // and back, hence the small tolerance.
    EXPECT_LE((moved - target).manhattanLength(), 2);
    // The four kinds, full on the current picture and faded on another.
    for (int t = 0; t < 4; ++t) {
        pano->AddMaskPoint(QPointF(380 + 12 * t, 240), 1, MaskData::Type(t));
        pano->AddMaskPoint(QPointF(270 + 12 * t, 240), 0, MaskData::Type(t));
    }
    // Clears the count so that only the repaint below is measured; repaint() paints before it
    // returns.
    Profiler::reset(QStringLiteral("WHMaskEdit::PostPaintEvent"));
    inner()->repaint();
    EXPECT_GE(Profiler::callCount(QStringLiteral("WHMaskEdit::PostPaintEvent")), 1);
    ViewsTest::screenshot(view.get(), QStringLiteral("MaskMarkers"));
}

TEST_F(MaskEditTest, LockMenuAndTheClickThatClosesIt)
{
    // Makes picture 1 current first, as the lock holds whichever picture is current.
    move(w(400, 200));
    panel->setLocked(true);
    // Locked: the current picture stays, and a click outside it adds nothing.
    move(w(700, 200));
    EXPECT_EQ(layer->CurrentItem()->picture, 1);
    click(w(700, 200));
    EXPECT_TRUE(markers().isEmpty());
    panel->setLocked(false);

    // A right click away from markers hides the marker entry; the closing click adds nothing.
    move(w(400, 200));
    click(w(400, 200), Qt::RightButton);
    // The pointer is kept for the second right click below, so the layer has to reuse one menu and
    // update its entries.
    QMenu *menu = layer->ContextMenu();
    ASSERT_EQ(menu->actions().size(), 7);
    EXPECT_FALSE(menu->actions()[0]->isVisible());
    EXPECT_EQ(menu->actions()[0]->text(), "Remove current marker");
    EXPECT_TRUE(menu->actions()[1]->isVisible());
    EXPECT_TRUE(menu->actions()[6]->isVisible());
    menu->hide();
    click(w(400, 200));
    EXPECT_TRUE(markers().isEmpty());
    // The same click again now adds a marker: closing the menu swallows one click, not more.
    click(w(400, 200));
    EXPECT_EQ(markers().size(), 1);
    // On a marker the entry shows and removes it.
    click(w(400, 200), Qt::RightButton);
    EXPECT_TRUE(menu->actions()[0]->isVisible());
    menu->hide();
    // Triggered after the menu is hidden, so the layer must still remember which marker was
    // right-clicked.
    menu->actions()[0]->trigger();
    EXPECT_TRUE(markers().isEmpty());
}

TEST_F(MaskEditTest, DirtyApplyAndCancel)
{
    const QVector<MaskData> a{MaskData(1, 10.0, 20.0, MaskData::Keep)};
    const struct
    {
        // Doubles near 10 and 20 are about 2e-15 and 4e-15 apart, so a shift of 0.9e-12 is a real
        // difference that the comparison has to tolerate, while 1e-9 must count as a move. Type
        // and picture have to match exactly.
        MaskData other;
        bool same;
    } cases[] = {{MaskData(1, 10.0 + 0.9e-12, 20.0 - 0.9e-12, MaskData::Keep), true},
                 {MaskData(1, 10.0 + 1e-9, 20.0, MaskData::Keep), false},
                 {MaskData(1, 10.0, 20.0, MaskData::Remove), false},
                 {MaskData(2, 10.0, 20.0, MaskData::Keep), false}};
    for (const auto &c : cases)
        EXPECT_EQ(WHMaskEdit::SameMarkers(a, QVector<MaskData>{c.other}), c.same) << c.other.x;
    EXPECT_FALSE(WHMaskEdit::SameMarkers(a, QVector<MaskData>()));

    EXPECT_FALSE(layer->isDirty());
    move(w(400, 200));
    click(w(400, 200));
    EXPECT_TRUE(layer->isDirty());
    const int before = pano->GetHistoryList().size();
    // Called by name and directly, so the new history entry exists when the next line counts it.
    QMetaObject::invokeMethod(layer, "dirtyValidation", Qt::DirectConnection, Q_ARG(int, 0));
    EXPECT_EQ(pano->GetHistoryList().size(), before + 1);
    EXPECT_TRUE(pano->GetHistoryList().last().contains(QLatin1String("Mask edition")));
    EXPECT_FALSE(layer->isDirty());
    // Far enough from the first marker to add a second one; within reach it would grab the first
    // and the count would stay at 1.
    click(w(430, 210));
    EXPECT_EQ(markers().size(), 2);
    panel->toolButtonCancel->click();
    EXPECT_EQ(markers().size(), 1); // back to the newest history entry
    EXPECT_FALSE(layer->isDirty());
}
