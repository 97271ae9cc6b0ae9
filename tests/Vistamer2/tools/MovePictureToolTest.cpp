// The move tool's two instances on a panorama view bound to a real
// controller over a synthetic rig: modes, picking, gestures, keys and panel.
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/editor/UILayer.h"
#include "Vistamer2/tools/WHMovePicture.h"
#include "PanoViewFixture.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr double kRad = M_PI / 180.0;

struct Location
{
    double yaw = 0, pitch = 0, roll = 0, fov = 0;
};

struct MoveTool : VoxTest::PanoViewFixture
{
    // `yawStep`: degrees between neighbouring cameras of the rig.
    void build(int count = 3, double yawStep = 45)
    {
        ViewsTest::useBuiltInPictures();
        make(QStringLiteral("/nowhere/saved.pano"), 3, false, count);
        {
            PanoLocker lock(pano.get());
            for (int i = 0; i < count; ++i)
                pano->definition->cameras[i] =
                    VoxTest::makeCamera(200, 150, 60 * kRad, (i - (count - 1) / 2.0) * yawStep * kRad, 0, 0);
        }
        calculate();
        layers = std::make_unique<UILayer>(&selection, nullptr);
        layers->Rebuild(count);
        showView(QSize(1000, 600), &selection);
        move = new WHMovePicture(view.get(), &selection, 1);
        images = new WHMovePicture(view.get(), &selection, 0);
        for (WHMovePicture *t : {move, images})
            t->SetPano(pano.get());
        refreshItems();
    }
    // What the editor does after every panorama update.
    void refreshItems()
    {
        for (WHMovePicture *t : {move, images}) {
            t->ClearItems();
            for (int i = 0; i < pano->layers.size(); ++i) {
                auto *item = new MovePictureItem;
                item->picture = i;
                item->position = QPoint(int(pano->layers[i].centreX), int(pano->layers[i].centreY));
                const Location l = location(i);
                item->initialYaw = float(l.yaw);
                item->initialPitch = float(l.pitch);
                item->initialRoll = float(l.roll);
                item->initialFov = float(l.fov);
                t->AddItem(item);
            }
        }
    }
    void TearDown() override
    {
        view.reset();
        layers.reset();
        PanoViewFixture::TearDown();
    }
    Location location(int i)
    {
        Location l;
        double focal, k1, k2, k3, ox, oy;
        pano->GetImageLocation(i, l.yaw, l.pitch, l.roll, focal, l.fov, k1, k2, k3, ox, oy);
        return l;
    }
    QPoint at(int picture) { return view->ImageToWidget(move->Items()[picture]->marker).toPoint(); }
    void mouse(QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs,
               Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QWidget *w = view->ViewWidget();
        QMouseEvent e(t, p, w->mapToGlobal(p), b, bs, m);
        QApplication::sendEvent(w, &e);
    }
    void press(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, m);
    }
    void drag(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, m);
    }
    void release(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, m);
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier, QEvent::Type t = QEvent::KeyPress)
    {
        QKeyEvent e(t, k, m);
        QApplication::sendEvent(view->ViewWidget(), &e);
    }
    int historySize() { return pano->GetHistoryList().size(); }

    SelectionManager selection;
    std::unique_ptr<UILayer> layers;
    WHMovePicture *move = nullptr;
    WHMovePicture *images = nullptr;
};

} // namespace

TEST_F(MoveTool, PanelModesAndTheMarkersScreenshot)
{
    build(12, 30);
    EXPECT_EQ(move->GetAction()->text(), QStringLiteral("Move"));
    EXPECT_EQ(move->GetAction()->toolTip(), QStringLiteral("Move images mode"));
    EXPECT_EQ(images->GetAction()->text(), QStringLiteral("Images"));
    EXPECT_EQ(images->GetAction()->toolTip(), QStringLiteral("Images mode"));
    EXPECT_EQ(move->State(), WHMovePicture::PanoMove);
    EXPECT_TRUE(move->ModeAction(0)->isChecked());
    EXPECT_EQ(images->State(), WHMovePicture::Images);
    EXPECT_TRUE(move->m_teHelp->toHtml().contains(QStringLiteral("move images mode")));
    EXPECT_TRUE(images->m_teHelp->toPlainText().isEmpty());
    QWidget *panel = move->GetToolWidget();
    EXPECT_EQ(panel->findChild<QGroupBox *>(QStringLiteral("m_gbMove"))->title(), QStringLiteral("Move"));
    EXPECT_EQ(move->m_gbLocation->title(), QStringLiteral("Location"));
    EXPECT_EQ(move->m_gbTransformation->title(), QStringLiteral("Transformation"));
    EXPECT_EQ(move->m_gbWizard->title(), QStringLiteral("Wizard"));
    const char *buttons[5] = {"m_tbPanoPan", "m_tbPanoRotate", "m_tbPicturePan", "m_tbPictureRotate",
                              "m_tbPictureZoom"};
    const char *texts[5] = {"Pano pan", "Pano rotate", "Picture pan", "Picture rotate", "Picture zoom"};
    for (int i = 0; i < 5; ++i) {
        auto *b = panel->findChild<QToolButton *>(QLatin1String(buttons[i]));
        ASSERT_TRUE(b) << buttons[i];
        EXPECT_EQ(b->defaultAction()->text(), QLatin1String(texts[i]));
        EXPECT_EQ(b->iconSize(), QSize(24, 24));
    }
    EXPECT_EQ(move->m_sbFov->minimum(), 1.0);
    EXPECT_EQ(move->m_sbFov->maximum(), 180.0);
    EXPECT_EQ(move->m_sbYaw->decimals(), 3);
    // Panorama modes hide the Location and Transformation groups.
    panel->show();
    EXPECT_FALSE(move->m_gbLocation->isVisible());
    move->ModeAction(2)->trigger();
    EXPECT_EQ(move->State(), WHMovePicture::PictMove);
    EXPECT_TRUE(move->m_gbLocation->isVisible());
    EXPECT_FALSE(move->ModeAction(0)->isChecked());
    ViewsTest::screenshot(panel, QStringLiteral("tool_move_panel"));
    panel->hide();

    // One current and two selected pictures among twelve markers.
    move->SetEnabled(true);
    selection.select(3, true, false);
    selection.select(5, true, false);
    selection.select(6, true, false);
    selection.setCurrentImage(6);
    move->verifyCurrentIndex();
    ASSERT_TRUE(move->CurrentItem());
    EXPECT_EQ(move->CurrentItem()->picture, 6);
    EXPECT_NEAR(move->m_sbYaw->value(), location(6).yaw / kRad, 1e-3);
    ViewsTest::screenshot(view.get(), QStringLiteral("tool_move_markers"));
}

TEST_F(MoveTool, PanoramaPanPreviewsThenCommitsOnce)
{
    build();
    move->SetEnabled(true);
    const double before = location(1).yaw;
    const int history = historySize();
    const QPoint start(500, 300);
    press(start);
    EXPECT_EQ(move->State(), WHMovePicture::PanoMovePressed);
    EXPECT_FALSE(view->canDrawPreviewBoxes());
    view->enablePreviewBoxesDrawing();
    drag(start + QPoint(1, 0)); // within the drag distance: nothing yet
    EXPECT_EQ(location(1).yaw, before);
    drag(start + QPoint(60, 0));
    EXPECT_EQ(move->State(), WHMovePicture::PanoMoveDrag);
    drag(start + QPoint(120, 0));
    EXPECT_NE(location(1).yaw, before);
    EXPECT_EQ(historySize(), history); // real time: no history yet
    release(start + QPoint(120, 0));
    EXPECT_EQ(move->State(), WHMovePicture::PanoMove);
    EXPECT_FALSE(view->canDrawPreviewBoxes());
    calculate();
    EXPECT_EQ(pano->GetHistoryList().last(), QStringLiteral(">>>Set image location"));
    EXPECT_EQ(historySize(), history + 1);
}

TEST_F(MoveTool, ShiftLocksThePanToTheDominantAxis)
{
    build();
    move->SetEnabled(true);
    struct Case
    {
        QPoint to, locked; // mostly right keeps the press point's y, mostly down its x
    };
    const QPoint start(500, 300);
    for (const Case &c : {Case{QPoint(140, 12), QPoint(140, 0)}, Case{QPoint(10, 120), QPoint(0, 120)}}) {
        // The free drag to the locked point, undone with Escape.
        press(start);
        drag(start + c.locked / 2);
        drag(start + c.locked);
        const Location expected = location(1);
        key(Qt::Key_Escape);
        release(start + c.locked);
        EXPECT_EQ(move->State(), WHMovePicture::PanoMove);

        press(start);
        drag(start + c.to / 2);
        key(Qt::Key_Shift, Qt::ShiftModifier); // anchor: the press point
        drag(start + c.to, Qt::ShiftModifier);
        const Location locked = location(1);
        EXPECT_NEAR(locked.yaw, expected.yaw, 1e-5);
        EXPECT_NEAR(locked.pitch, expected.pitch, 1e-5);
        // Releasing Shift applies the free position at once.
        key(Qt::Key_Shift, Qt::NoModifier, QEvent::KeyRelease);
        const Location freed = location(1);
        EXPECT_GT(std::fabs(freed.yaw - locked.yaw) + std::fabs(freed.pitch - locked.pitch), 1e-4);
        key(Qt::Key_Escape);
        release(start + c.to);
    }
}

TEST_F(MoveTool, PictureDragClickEscapeAndArrowKeys)
{
    build();
    move->SetEnabled(true);
    move->ModeAction(2)->trigger();
    const Location before = location(1);
    const int history = historySize();

    // A press and release on the picture within the drag distance: nothing.
    press(at(1));
    EXPECT_EQ(move->State(), WHMovePicture::PictMovePressed);
    EXPECT_TRUE(selection.isSelected(1));
    release(at(1) + QPoint(1, 0));
    EXPECT_EQ(move->State(), WHMovePicture::PictMove);
    EXPECT_EQ(location(1).yaw, before.yaw);
    EXPECT_EQ(historySize(), history);

    // Escape during a drag puts it back; the release then validates nothing.
    const QPoint p = at(1);
    press(p);
    drag(p + QPoint(40, 0));
    drag(p + QPoint(80, 10));
    EXPECT_EQ(move->State(), WHMovePicture::PictMoveDrag);
    EXPECT_NE(location(1).yaw, before.yaw);
    key(Qt::Key_Escape);
    EXPECT_EQ(move->State(), WHMovePicture::PictMove);
    EXPECT_NEAR(location(1).yaw, before.yaw, 1e-6);
    release(p + QPoint(80, 10));
    EXPECT_EQ(historySize(), history);

    // Arrows move the marker one view pixel at any zoom (five with Shift).
    view->SetZoom(0, 2.0f);
    QApplication::processEvents();
    const QPointF m0 = move->CurrentItem()->marker;
    key(Qt::Key_Right);
    EXPECT_NEAR(move->CurrentItem()->marker.x() - m0.x(), 0.5, 1e-9);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_NEAR(move->CurrentItem()->marker.y() - m0.y(), 2.5, 1e-9);
    EXPECT_EQ(historySize(), history);
    key(Qt::Key_Return);
    calculate();
    EXPECT_EQ(historySize(), history + 1);
}

TEST_F(MoveTool, FovDragAndKeysStayWithinTheirLimits)
{
    build();
    move->SetEnabled(true);
    move->ModeAction(4)->trigger();
    const double fov = location(1).fov;
    // A drag of more than 399 pixels is ignored: the last FOVs stay.
    const QPoint p = at(1);
    press(p);
    drag(p + QPoint(20, 0));
    drag(p + QPoint(200, 0));
    const double mid = location(1).fov;
    EXPECT_NEAR(mid, fov * 1.5, 1e-6);
    drag(p + QPoint(420, 0));
    EXPECT_EQ(location(1).fov, mid);
    release(p + QPoint(420, 0));
    calculate();
    refreshItems();

    // Keys with a selection that grew since the press: the new picture has
    // no start FOV and keeps its own, and no FOV leaves 1..180 degrees.
    selection.select(0, true, false);
    selection.setCurrentImage(1);
    move->verifyCurrentIndex();
    const double other = location(0).fov;
    key(Qt::Key_Up);
    EXPECT_NEAR(location(1).fov, fov * 1.01, 1e-6); // the start FOV recorded at the press
    EXPECT_EQ(location(0).fov, other);
    for (int i = 0; i < 150; ++i)
        key(Qt::Key_Down);
    EXPECT_NEAR(location(1).fov, 1.0 * kRad, 1e-9);
    EXPECT_EQ(location(0).fov, other);
}

namespace {

// FOV keys in FOV mode on a current picture of FOV 1.0 (radians), with or
// without a press on it first: each key applies the key sum to the start
// FOV recorded at the press; without one the FOV stays.
struct FovKeyCase
{
    bool pressFirst;
    std::vector<double> fovAfterEachKey; // after Left, Left, Shift+Right
};

void fovKeys(MoveTool &t, const FovKeyCase &c)
{
    t.build();
    t.pano->SetImageLocation(1, 0, 0, 0, 1.0);
    t.calculate();
    t.refreshItems();
    t.move->SetEnabled(true);
    t.move->ModeAction(4)->trigger();
    if (c.pressFirst) {
        t.press(t.at(1));
        t.release(t.at(1)); // within the drag distance: nothing validated
    } else {
        t.selection.select(1, true, false);
        t.selection.setCurrentImage(1);
        t.move->verifyCurrentIndex();
    }
    ASSERT_TRUE(t.move->CurrentItem());
    ASSERT_EQ(t.move->CurrentItem()->picture, 1);
    ASSERT_NEAR(t.location(1).fov, 1.0, 1e-12);
    const std::pair<int, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Right, Qt::ShiftModifier}};
    for (size_t k = 0; k < c.fovAfterEachKey.size(); ++k) {
        t.key(keys[k].first, keys[k].second);
        EXPECT_NEAR(t.location(1).fov, c.fovAfterEachKey[k], 1e-6) << "key " << k;
    }
}

} // namespace

TEST_F(MoveTool, FovKeysStepFromTheFovRecordedAtThePress)
{
    fovKeys(*this, {true, {1.01, 1.02, 1.018}});
}

TEST_F(MoveTool, FovKeysBeforeAnyPressKeepTheFov)
{
    fovKeys(*this, {false, {1.0, 1.0, 1.0}});
}

TEST_F(MoveTool, ApplyAndTransformAllListedPictures)
{
    build();
    move->SetEnabled(true);
    move->ModeAction(2)->trigger();
    QWidget *panel = move->GetToolWidget();
    panel->show(); // the buttons are pressed where they are drawn
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    for (int i : {0, 1, 2})
        selection.select(i, true, false);
    selection.setCurrentImage(1);
    move->verifyCurrentIndex();
    ASSERT_TRUE(move->CurrentItem());
    EXPECT_EQ(selection.selectedImages().size(), 3);
    move->m_sbYaw->setValue(12.5);
    move->m_sbPitch->setValue(-3);
    move->m_sbRoll->setValue(4);
    move->m_sbFov->setValue(300); // clamped to 180
    EXPECT_EQ(move->m_sbFov->value(), 180.0);
    move->m_sbFov->setValue(50);
    QTest::mouseClick(move->m_pbApply, Qt::LeftButton);
    for (int i : {0, 1, 2}) {
        const Location l = location(i);
        EXPECT_NEAR(l.yaw, 12.5 * kRad, 1e-6) << i;
        EXPECT_NEAR(l.pitch, -3 * kRad, 1e-6) << i;
        EXPECT_NEAR(l.fov, 50 * kRad, 1e-6) << i;
    }
    calculate();
    const int history = historySize();
    const double yawBefore = location(2).yaw;
    move->m_sbTrYaw->setValue(10);
    QTest::mouseClick(move->m_pbTransform, Qt::LeftButton);
    calculate();
    QTest::mouseClick(move->m_pbTransform, Qt::LeftButton);
    calculate();
    EXPECT_EQ(historySize(), history + 2); // one step each time
    EXPECT_NEAR(std::fabs(std::remainder(location(2).yaw - yawBefore, 2 * M_PI)), 20 * kRad, 1e-5);
    QTest::mouseClick(move->m_pbReset, Qt::LeftButton);
    EXPECT_EQ(move->m_sbTrYaw->value(), 0.0);

    // The images instance: Return in a Location box does not apply.
    images->SetEnabled(true);
    images->verifyCurrentIndex();
    const int before = historySize();
    images->m_sbYaw->setValue(1);
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(images->m_sbYaw, &ret);
    EXPECT_EQ(historySize(), before);
    panel->hide();
}

TEST_F(MoveTool, ImagesModeWheelRubberBandAndRemoveRule)
{
    build(3, 10); // three overlapping pictures
    images->SetEnabled(true);
    const QPoint middle = at(1);
    QWidget *w = view->ViewWidget();
    auto wheel = [&](int delta, Qt::KeyboardModifiers m) {
        QWheelEvent e(QPointF(middle), QPointF(w->mapToGlobal(middle)), QPoint(), QPoint(0, delta), Qt::NoButton, m,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
        return images->HighlightedItem() ? images->HighlightedItem()->picture : -1;
    };
    const int first = wheel(120, Qt::NoModifier);
    ASSERT_GE(first, 0);
    QList<int> seen{first};
    for (int i = 0; i < 3; ++i)
        seen << wheel(120, Qt::NoModifier);
    EXPECT_EQ(seen.at(3), first); // wraps after three
    EXPECT_EQ(wheel(-120, Qt::NoModifier), seen.at(2));
    const int kept = images->HighlightedItem()->picture;
    EXPECT_EQ(wheel(120, Qt::ControlModifier), kept);
    EXPECT_EQ(wheel(120, Qt::ShiftModifier), kept);

    // Rubber band round markers 0 and 1 replaces the selection.
    selection.select(2, true, false);
    const QPoint a = at(0) - QPoint(30, 30), b = at(1) + QPoint(5, 30);
    press(a + QPoint(0, -100));
    release(a + QPoint(0, -100)); // a click on nothing clears the selection
    selection.select(2, true, false);
    press(a);
    drag(b);
    release(b);
    QList<int> got = selection.selectedImages();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (QList<int>{0, 1}));
    // With Ctrl it toggles those inside and keeps the rest.
    selection.select(2, true, false);
    press(a, Qt::ControlModifier);
    drag(b, Qt::ControlModifier);
    release(b, Qt::ControlModifier);
    EXPECT_EQ(selection.selectedImages(), QList<int>{2});

    // Delete: one of three may go; nothing goes with two selected of three.
    selection.select(1, true, false);
    key(Qt::Key_Delete);
    EXPECT_EQ(historySize(), 1); // two of three selected: too many
}

TEST_F(MoveTool, DeleteWithTwoPicturesRemovesNothing)
{
    build(2);
    images->SetEnabled(true);
    selection.select(0, true, false);
    key(Qt::Key_Delete);
    images->RemoveAction()->trigger();
    {
        PanoLocker lock(pano.get());
        EXPECT_EQ(pano->definition->images.size(), 2);
    }
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at(0), view->ViewWidget()->mapToGlobal(at(0)));
    QApplication::sendEvent(view->ViewWidget(), &menu);
    EXPECT_FALSE(images->RemoveAction()->isEnabled());
    images->ContextMenu()->hide();
}

// With no picture selected the Location fields are empty and Apply is
// disabled; selecting pictures (the current one among them) fills them with
// the current picture's location and enables Apply; clearing the selection
// empties them again.
TEST_F(MoveTool, LocationFieldsFollowTheSelection)
{
    build();
    move->SetEnabled(true);
    move->ModeAction(2)->trigger();
    QWidget *panel = move->GetToolWidget();
    panel->show();
    const auto texts = [&] {
        QStringList out;
        for (QDoubleSpinBox *b : {move->m_sbYaw, move->m_sbPitch, move->m_sbRoll, move->m_sbFov})
            out << b->text();
        return out;
    };
    EXPECT_EQ(texts(), QStringList({"", "", "", ""}));
    EXPECT_FALSE(move->m_pbApply->isEnabled());
    ViewsTest::screenshot(panel, QStringLiteral("tool_move_nothing_selected"));

    // The middle picture first: its location equals the fields' values before.
    for (int current : {1, 2}) {
        SCOPED_TRACE(current);
        // As a click in the Layers dock: the picture becomes the current one and the selection.
        selection.select({0, 1, 2}, false, false);
        selection.setCurrentImage(current);
        selection.select(current, true, false);
        const Location l = location(current);
        EXPECT_EQ(texts(), QStringList({QString::number(l.yaw / kRad, 'f', 3), QString::number(l.pitch / kRad, 'f', 3),
                                        QString::number(l.roll / kRad, 'f', 3), QString::number(l.fov / kRad, 'f', 3)}));
        EXPECT_TRUE(move->m_pbApply->isEnabled());
    }
    ViewsTest::screenshot(panel, QStringLiteral("tool_move_picture_selected"));
    selection.select({0, 1, 2}, false, false);
    EXPECT_EQ(texts(), QStringList({"", "", "", ""}));
    EXPECT_FALSE(move->m_pbApply->isEnabled());
    panel->hide();
}
