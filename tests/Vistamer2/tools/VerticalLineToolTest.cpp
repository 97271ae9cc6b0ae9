// The verticals tool on a panorama view bound to a real controller: hit
// test, drawing lines, apply, cancel, projection rule and state bytes.
#include "Vistamer2/tools/WHVerticalLine.h"
#include "PanoViewFixture.h"
#include "common/EventuallyTrue.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {

struct Verticals : VoxTest::PanoViewFixture
{
    void SetUp() override
    {
        PanoViewFixture::SetUp();
        makeCalculated();
        showView(QSize(1000, 600));
        tool = new WHVerticalLine(view.get());
        tool->SetPano(pano.get());
        tool->SetEnabled(true);
    }
    // Mouse events at widget points; image points are what the tool sees.
    void mouse(QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs)
    {
        QWidget *w = view->ViewWidget();
        QMouseEvent e(t, p, w->mapToGlobal(p), b, bs, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    QPointF img(QPoint p) const { return view->WidgetToImage(QPointF(p)); }
    // A left drag from a to b in widget pixels.
    void line(QPoint a, QPoint b)
    {
        mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, (a + b) / 2, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    }
    void key(int k)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(view->ViewWidget(), &e);
    }
    WHVerticalLine *tool = nullptr;
};

} // namespace

TEST_F(Verticals, ShortLinesVanishAndVerticalsAreHandedOverAsFourFloats)
{
    EXPECT_EQ(tool->GetAction()->text(), QStringLiteral("Verticals"));
    EXPECT_EQ(tool->GetAction()->toolTip(), QStringLiteral("Verticals tool"));
    EXPECT_TRUE(tool->GetAction()->isEnabled()); // spherical projection
    EXPECT_FALSE(tool->m_rbHorizontal->isEnabled());
    // A click, and a drag of 5 image units or less, leave no line at any zoom.
    for (float zoom : {0.5f, 2.0f}) {
        view->SetZoom(0, zoom);
        QApplication::processEvents();
        const int five = int(5 * zoom * 0.7); // under 5 image units
        line(QPoint(300, 300), QPoint(300, 300));
        line(QPoint(300, 300), QPoint(300 + five, 300));
        EXPECT_TRUE(tool->Kinds().isEmpty()) << zoom;
    }
    view->SetZoom(0, 1.0f);
    QApplication::processEvents();
    const QPoint a(400, 150), b(400, 350), c(600, 160), d(610, 360);
    line(a, b);
    line(c, d);
    ASSERT_EQ(tool->Kinds().size(), 2);
    EXPECT_TRUE(tool->isDirty());
    view->ViewWidget()->repaint();
    ViewsTest::screenshot(view.get(), QStringLiteral("tool_vertical_lines"));
    key(Qt::Key_Return);
    // The button's press animation, then its action.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tool->Kinds().isEmpty(); }, 10000));
    const PreviewRenderFlags f = pano->renderer->PendingFlags();
    EXPECT_TRUE(f.Verticales);
    QVector<float> expected;
    for (const QPoint &p : {a, b, c, d})
        expected << float(img(p).x()) << float(img(p).y());
    EXPECT_EQ(f.vertVertexes, expected);
    EXPECT_TRUE(f.horiVertexes.isEmpty());
    calculate();
    EXPECT_EQ(pano->GetHistoryList().last(), QStringLiteral(">>>Vertical lines"));
}

TEST_F(Verticals, HitTestToleranceEndsBodiesAndRemoval)
{
    line(QPoint(400, 100), QPoint(400, 400));
    line(QPoint(390, 250), QPoint(700, 250)); // crosses the first one
    const QPointF A = tool->Points().at(0), B = tool->Points().at(1);
    const double len = B.y() - A.y();
    struct Case
    {
        float zoom;
        QPointF offset; // from the first line's first end, image units
        int hit, index;
    };
    for (const Case &c :
         {Case{1, {0, 3}, 1, 0}, Case{1, {6, len - 2}, 1, 1}, Case{1, {7, len / 3}, 2, 0},
          Case{2, {3.5, len / 3}, 2, 0}, Case{2, {4.5, len / 3}, 0, -1}, Case{0.5f, {15, len / 3}, 2, 0},
          Case{0.5f, {17, len / 3}, 0, -1}}) {
        view->SetZoom(0, c.zoom);
        QApplication::processEvents();
        int index = -1;
        EXPECT_EQ(tool->HitTest(A + c.offset, index), c.hit) << c.zoom << " " << c.offset.x();
        if (c.hit) {
            EXPECT_EQ(index, c.index);
        }
    }
    // Where the lines cross, the line drawn first wins.
    int index = -1;
    EXPECT_EQ(tool->HitTest(QPointF(A.x(), tool->Points().at(2).y()), index), 2);
    EXPECT_EQ(index, 0);
    view->SetZoom(0, 1.0f);
    QApplication::processEvents();
    // Dragging the body moves both ends by the pointer's displacement.
    const QPoint body = view->ImageToWidget(A + QPointF(0, len / 3)).toPoint();
    const QPointF before0 = tool->Points().at(0), before1 = tool->Points().at(1);
    mouse(QEvent::MouseButtonPress, body, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, body + QPoint(40, 10), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, body + QPoint(40, 10), Qt::LeftButton, Qt::NoButton);
    const QPointF shift = img(body + QPoint(40, 10)) - img(body);
    EXPECT_NEAR((tool->Points().at(0) - before0 - shift).manhattanLength(), 0.0, 1e-9);
    EXPECT_NEAR((tool->Points().at(1) - before1 - shift).manhattanLength(), 0.0, 1e-9);
    // Delete removes the current line; a right click on nothing shows no menu.
    const QPointF second = tool->Points().at(2);
    key(Qt::Key_Delete);
    ASSERT_EQ(tool->Kinds().size(), 1);
    EXPECT_EQ(tool->Points().at(0), second);
    mouse(QEvent::MouseButtonPress, QPoint(900, 50), Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(tool->ContextMenu()->isVisible());
    EXPECT_EQ(tool->CurrentPoint(), -1);
    // Escape discards everything; nothing reaches the controller. The cancel
    // button's animated click lands after its 100 ms, later on a loaded machine.
    key(Qt::Key_Escape);
    VOX_TRY_VERIFY(tool->Kinds().isEmpty(), 10000);
    EXPECT_FALSE(pano->renderer->PendingFlags().Verticales);
}

TEST_F(Verticals, PlanarHorizontalsProjectionRuleAndState)
{
    tool->UpdateProjection(2);
    EXPECT_TRUE(tool->m_rbHorizontal->isEnabled());
    tool->m_rbHorizontal->setChecked(true);
    EXPECT_EQ(tool->NewKind(), 1);
    line(QPoint(300, 200), QPoint(500, 210));
    EXPECT_EQ(tool->Kinds(), QVector<int>{1});
    tool->dirtyValidation(0);
    const PreviewRenderFlags f = pano->renderer->PendingFlags();
    EXPECT_TRUE(f.vertVertexes.isEmpty());
    EXPECT_EQ(f.horiVertexes.size(), 4);
    EXPECT_FLOAT_EQ(f.horiVertexes.at(0), float(img(QPoint(300, 200)).x()));

    const QByteArray bytes = tool->SaveState();
    EXPECT_EQ(bytes, QByteArray("V1.1\x00\x00\x00\x01", 8));
    // An update drops pending lines and selects verticals again.
    line(QPoint(300, 200), QPoint(500, 210));
    tool->UpdateProjection(1);
    EXPECT_TRUE(tool->Kinds().isEmpty());
    EXPECT_FALSE(tool->GetAction()->isEnabled());
    EXPECT_TRUE(tool->m_rbVertical->isChecked());
    EXPECT_EQ(tool->NewKind(), 0);
    EXPECT_FALSE(tool->RestoreState(bytes.left(6))); // too short: nothing
    EXPECT_FALSE(tool->RestoreState(QByteArray("V1.2\x00\x00\x00\x01", 8)));
    EXPECT_TRUE(tool->m_rbVertical->isChecked());
    EXPECT_TRUE(tool->RestoreState(bytes));
    EXPECT_TRUE(tool->m_rbHorizontal->isChecked());

    tool->SetToolLayout(0);
    EXPECT_TRUE(tool->m_gbOptions->isHidden());
    tool->SetToolLayout(1);
    EXPECT_FALSE(tool->m_gbOptions->isHidden());
}
