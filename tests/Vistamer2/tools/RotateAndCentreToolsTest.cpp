// The typed yaw-pitch-roll tool and the centre-point tool on a panorama view
// bound to a real controller over a small synthetic rig.
#include "Vistamer2/tools/WHPointOfView.h"
#include "Vistamer2/tools/WHYawPitchRoll.h"
#include "PanoViewFixture.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/Rotation.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <cmath>

namespace {

// Factor from radians to degrees; a yaw of M_PI / 2 becomes 90.
constexpr double kDeg = 180.0 / M_PI;

// Fixture for the tests below: each one starts from a calculated panorama shown in a 900 by 600
// view. The tools are locals of the test bodies, so they are destroyed before the fixture's
// teardown runs.
struct ToolsOnPano : VoxTest::PanoViewFixture
{
    void SetUp() override
    {
        // The base set-up comes first because the two calls after it work on the panorama and view
        // that the base fixture holds.
        PanoViewFixture::SetUp();
        makeCalculated();
        showView(QSize(900, 600));
    }
    // Reads the camera's rotation under the panorama's lock and returns only its yaw, in degrees.
    // Compare two readings with turned(), since a plain difference jumps where the angle wraps.
    double yawOfCamera(int i)
    {
        PanoLocker lock(pano.get());
        double y = 0, p = 0, r = 0;
        RotationToYawPitchRoll(pano->definition->cameras[i].rotation, y, p, r);
        return y * kDeg;
    }
    int stay()
    {
        PanoLocker lock(pano.get());
        return pano->definition->crossStayActivated();
    }
    // Sends a press with no release. sendEvent delivers it before returning, so the effect can be
    // checked on the next line.
    void key(QObject *target, int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    // Sends a whole click, press then release, at a position in the view widget's coordinates. The
    // release carries NoButton as its held buttons, as in a real click where nothing is down any
    // more.
    void release(const QPoint &at, Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget *w = view->ViewWidget();
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &up);
    }
};

// Smallest angle between two yaws in degrees, from 0 to 180, without its direction. From 170 to
// -170: -340 + 540 = 200, the remainder by 360 is 200, less 180 gives 20. fmod keeps the sign of
// its first operand, so the added 540 must keep the sum from going negative; that holds for yaws
// within -180 to 180.
double turned(double from, double to)
{
    double d = std::fmod(to - from + 540.0, 360.0) - 180.0;
    return std::fabs(d);
}

} // namespace

TEST_F(ToolsOnPano, YawPitchRollPanelTextsAndFields)
{
    WHYawPitchRoll tool(view.get());
    EXPECT_EQ(tool.GetAction()->text(), QStringLiteral("Rotate"));
    EXPECT_EQ(tool.GetAction()->toolTip(), QStringLiteral("Modify yaw, pitch, roll"));
    EXPECT_EQ(tool.GetAction()->statusTip(), QStringLiteral("Modify yaw, pitch, roll"));
    EXPECT_TRUE(tool.GetAction()->whatsThis().contains(QStringLiteral("<b>Pitch</b> : moves panorama vertically")));
    QWidget *panel = tool.GetToolWidget();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parent(), nullptr);
    EXPECT_EQ(tool.m_gbTransformation->title(), QStringLiteral("Transformation"));
    EXPECT_EQ(tool.m_lbYaw->text(), QStringLiteral("&Yaw"));
    EXPECT_EQ(tool.m_lbRoll->buddy(), tool.m_sbRoll);
    EXPECT_EQ(tool.m_pbTransform->text(), QStringLiteral("Transform"));
    EXPECT_EQ(tool.m_pbReset->focusPolicy(), Qt::NoFocus);
    for (QDoubleSpinBox *f : {tool.m_sbYaw, tool.m_sbPitch, tool.m_sbRoll}) {
        EXPECT_EQ(f->minimum(), -360.0);
        EXPECT_EQ(f->maximum(), 360.0);
        EXPECT_EQ(f->singleStep(), 0.1);
        EXPECT_EQ(f->decimals(), 3);
        EXPECT_EQ(f->value(), 0.0);
    }
    panel->resize(400, 300);
    // isVisible() is true only when the parents are shown as well, so the panel has to be on
    // screen before the checks that follow.
    panel->show();
    EXPECT_TRUE(tool.m_gbTransformation->isVisible());
    EXPECT_FALSE(tool.m_teHelp->isVisible());
    ViewsTest::screenshot(panel, QStringLiteral("tool_yaw_pitch_roll"));
    tool.SetToolLayout(0);
    EXPECT_FALSE(tool.m_gbTransformation->isVisible());
    // The pitch field stays visible while the group box is hidden, so the compact layout must keep
    // the fields outside that box.
    EXPECT_TRUE(tool.m_sbPitch->isVisible());
    tool.SetToolLayout(1);
    EXPECT_TRUE(tool.m_gbTransformation->isVisible());
    panel->hide();
}

TEST_F(ToolsOnPano, TransformTwiceTurnsTwiceAndResetLeavesThePanorama)
{
    WHYawPitchRoll tool(view.get());
    // Without a controller Transform does nothing.
    QTest::mouseClick(tool.m_pbTransform, Qt::LeftButton);
    tool.SetPano(pano.get());
    // Reference for both later comparisons, taken before the first rotation.
    const double before = yawOfCamera(1);
    tool.m_sbYaw->setValue(10);
    QTest::mouseClick(tool.m_pbTransform, Qt::LeftButton);
    EXPECT_FALSE(view->canDrawPreviewBoxes());
    calculate();
    QTest::mouseClick(tool.m_pbTransform, Qt::LeftButton);
    calculate();
    EXPECT_EQ(pano->GetHistoryList(),
              (QVector<QString>{"Loaded", "Rotate 10, 0, 0", ">>>Rotate 10, 0, 0"}));
    // The field keeps its 10 after a click, and each click turns the panorama from where it
    // stands: 10 + 10 = 20, not an absolute yaw of 10.
    EXPECT_NEAR(turned(before, yawOfCamera(1)), 20.0, 1e-3);
    EXPECT_EQ(tool.m_sbYaw->value(), 10.0);

    // Reset only clears the fields: the camera keeps its 20 degrees and the history its three
    // entries.
    QTest::mouseClick(tool.m_pbReset, Qt::LeftButton);
    EXPECT_EQ(tool.m_sbYaw->value(), 0.0);
    EXPECT_NEAR(turned(before, yawOfCamera(1)), 20.0, 1e-3);
    EXPECT_EQ(pano->GetHistoryList().size(), 3);

    // All three at 0 still rotate (by nothing), with three decimals typed.
    QTest::mouseClick(tool.m_pbTransform, Qt::LeftButton);
    calculate();
    EXPECT_EQ(pano->GetHistoryList().last(), QStringLiteral(">>>Rotate 0, 0, 0"));
    tool.m_sbRoll->setValue(1.2346);
    EXPECT_EQ(tool.m_sbRoll->value(), 1.235); // three decimals
}

TEST_F(ToolsOnPano, ReturnInAFieldAppliesOnceAndEscapeResets)
{
    WHYawPitchRoll tool(view.get());
    tool.SetPano(pano.get());
    tool.m_sbPitch->setValue(5.5);
    // Keys count only while the tool is on.
    key(tool.m_sbPitch, Qt::Key_Return);
    // Only "Loaded" is there, so the key press did not rotate anything.
    EXPECT_EQ(pano->GetHistoryList().size(), 1);
    tool.SetEnabled(true);
    key(tool.m_sbPitch, Qt::Key_Return);
    // The view routes the same key to its layers too: the running press
    // animation keeps it to one rotation.
    key(view->ViewWidget(), Qt::Key_Enter);
    calculate();
    EXPECT_EQ(pano->GetHistoryList(), (QVector<QString>{"Loaded", ">>>Rotate 0, 5.5, 0"}));
    key(tool.m_sbPitch, Qt::Key_Escape);
    EXPECT_EQ(tool.m_sbPitch->value(), 0.0);
    EXPECT_EQ(pano->GetHistoryList().size(), 2);
}

TEST_F(ToolsOnPano, CentrePointClickRecentresAndSwitchesOffUnlessAskedToStay)
{
    {
        // The lock lasts only for this block, so it is free again when the helpers below take
        // their own.
        PanoLocker lock(pano.get());
        pano->definition->crossStayActivated() = 0;
    }
    WHPointOfView tool(view.get());
    tool.SetPano(pano.get());
    EXPECT_EQ(tool.GetAction()->text(), QStringLiteral("Vanish.Pt"));
    EXPECT_EQ(tool.GetAction()->toolTip(), QStringLiteral("Vanishing point"));
    EXPECT_EQ(tool.GetDisplayAction()->text(), QStringLiteral("Vanishing point"));
    EXPECT_TRUE(tool.GetDisplayAction()->isChecked());
    EXPECT_EQ(tool.m_cbOneShot->text(), QStringLiteral("Center point tool stays activated after use"));
    EXPECT_FALSE(tool.m_cbOneShot->isChecked());

    // A cursor other than the default arrow shows that switching off restores the previous one
    // instead of merely clearing the cross.
    view->ViewWidget()->setCursor(Qt::PointingHandCursor);
    tool.SetEnabled(true);
    EXPECT_EQ(view->ViewWidget()->cursor().shape(), Qt::CrossCursor);
    release(QPoint(300, 200), Qt::RightButton); // other buttons do nothing
    EXPECT_TRUE(tool.IsEnabled());
    const double before = yawOfCamera(1);
    release(QPoint(300, 200));
    EXPECT_FALSE(tool.IsEnabled());
    EXPECT_EQ(view->ViewWidget()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(view->canDrawPreviewBoxes());
    calculate();
    EXPECT_EQ(pano->GetHistoryList().last(), QStringLiteral(">>>Center"));
    // The exact angle is not checked, only that the yaw changed by more than rounding could
    // explain.
    EXPECT_GT(turned(before, yawOfCamera(1)), 0.1);

    // The box writes the definition; the tool then stays on.
    tool.m_cbOneShot->setChecked(true);
    EXPECT_EQ(stay(), 1);
    // The earlier click switched the tool off, so it must be enabled again before the stay option
    // can be tried.
    tool.SetEnabled(true);
    release(QPoint(320, 210));
    EXPECT_TRUE(tool.IsEnabled());
    // With the option on, a click no longer ends the tool, but Escape still does.
    key(view->ViewWidget(), Qt::Key_Escape);
    EXPECT_FALSE(tool.IsEnabled());

    // A new tool on the same panorama shows the stored option.
    WHPointOfView again(view.get());
    again.SetPano(pano.get());
    EXPECT_TRUE(again.m_cbOneShot->isChecked());
    EXPECT_EQ(stay(), 1); // reading it did not write it
}

TEST_F(ToolsOnPano, CrossIsDrawnWhileTheToolIsOffAndGoesWithTheDisplayAction)
{
    WHPointOfView tool(view.get());
    tool.SetPano(pano.get());
    tool.SetCenter(QPointF(100, 50));
    EXPECT_FALSE(tool.IsEnabled());
    const QPoint p = view->ImageToWidget(QPointF(100, 50)).toPoint();
    // Renders the widget afresh at each call, so a later picture includes changes made since the
    // last one.
    auto grabbed = [&] { return view->ViewWidget()->grab().toImage(); };
    QImage shot = grabbed();
    ViewsTest::screenshot(view.get(), QStringLiteral("tool_centre_point_cross"));
    // Samples 40 pixels right of the centre, on the cross's horizontal arm. Equal red and green
    // fit a grey line; the row above the centre is the dark one and the centre row the light one.
    EXPECT_EQ(shot.pixelColor(p.x() + 40, p.y() - 1).red(), shot.pixelColor(p.x() + 40, p.y() - 1).green());
    const QColor light = shot.pixelColor(p.x() + 40, p.y());
    const QColor dark = shot.pixelColor(p.x() + 40, p.y() - 1);
    EXPECT_GT(light.value(), dark.value() + 60);
    // Triggering a checkable action flips it, and this one starts checked, so a single trigger
    // hides the cross.
    tool.GetDisplayAction()->trigger(); // off
    shot = grabbed();
    EXPECT_NE(shot.pixelColor(p.x() + 40, p.y()), light);

    tool.SetToolLayout(0);
    // The options panel is never shown in this test, so isVisible() would be false in either
    // layout; isHidden() tells whether the box itself was hidden.
    EXPECT_TRUE(tool.m_gbOptions->isHidden());
    tool.SetToolLayout(1);
    EXPECT_FALSE(tool.m_gbOptions->isHidden());
    EXPECT_EQ(tool.m_gbOptions->title(), QStringLiteral("Options"));
}
