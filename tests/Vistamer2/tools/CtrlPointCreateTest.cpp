// Points made by two marquees: the control-point editor asks the controller
// to detect points between the two areas of a rendered pair whose second
// view is turned 30 degrees, and the points found follow that turn.
#include "../views/ViewsTestSupport.h"
#include "Vistamer2/editor/UICtrlPointEditor.h"
#include "Vistamer2/tools/WLCtrlPoint.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/detection/DetectionFixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cmath>

namespace {

struct CtrlPointCreateTest : DetectionFixture
{
};

// A drag over the whole picture shown by `layer`'s view.
void marquee(WLCtrlPoint *layer)
{
    QWidget *w = layer->GetViewWidget();
    const QPointF from = layer->ImageToWidget(QPointF(1, 1)), to = layer->ImageToWidget(QPointF(479, 359));
    auto send = [w](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, w->mapToGlobal(at.toPoint()), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

} // namespace

TEST_F(CtrlPointCreateTest, TwoMarqueesGivePointsThatFollowTheTurn)
{
    ViewsTest::TempSettings settings;
    ViewsTest::useBuiltInPictures();
    const VoxTest::RigWorld world(6);
    auto *def = new PanoDef(0);
    def->layers.resize(1);
    for (double yaw : {0.0, 30.0}) {
        ImageDef *p = picture(renderView(world, QStringLiteral("v%1.png").arg(yaw), yaw));
        ASSERT_TRUE(p);
        def->images.append(QSharedPointer<ImageDef>(p, [](ImageDef *) {})); // the registry owns it
        def->layers[0].images.append(BlendedLayerImage(def->images.size() - 1, 1, 1, 0));
    }
    def->InitCameras();
    def->checkWithCameras = false;
    def->siftQuality() = 2;
    def->siftCpNumber() = 30;
    Pano controller(def, 3);
    QObject::connect(&controller, &Pano::NeedRenderingPreview, &controller, &Pano::StartCalculation, Qt::DirectConnection);

    UICtrlPointEditor editor;
    editor.resize(1000, 500);
    editor.SetPano(&controller);
    editor.ShowPair(0, 1, false);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QSignalSpy done(&controller, &Pano::PreviewRenderDone);
    marquee(editor.m_layerA);
    EXPECT_EQ(done.count(), 0); // one marquee asks for nothing
    marquee(editor.m_layerB);
    ASSERT_TRUE(VoxTest::waitForEmissions(done));
    controller.wait();
    EXPECT_TRUE(controller.GetHistoryList().last().contains(QLatin1String("Create control points")));

    CMatch2D found;
    controller.LinkGetControlPoints(0, 1, found);
    const int count = found.Count();
    ASSERT_GT(count, 0);
    // The second view looks 30 degrees further: where each point of the first must land.
    const double f = 240.0 / std::tan(25.0 * M_PI / 180.0);
    int close = 0;
    for (int m = 0; m < count; ++m) {
        const double X = found.points1.Get(1, m) - 240.0, Y = found.points1.Get(0, m) - 180.0;
        const double lon = std::atan2(X, f) - 30.0 * M_PI / 180.0;
        const double lat = std::atan2(Y, std::sqrt(X * X + f * f));
        const double xe = 240.0 + f * std::tan(lon), ye = 180.0 + std::tan(lat) * f / std::cos(lon);
        if (std::fabs(found.points2.Get(1, m) - xe) <= 1.0 && std::fabs(found.points2.Get(0, m) - ye) <= 1.0)
            ++close;
    }
    EXPECT_GE(close * 10, count * 9) << close << " of " << count;
    // The panel shows them once the controller reports the new points.
    QApplication::processEvents();
    EXPECT_EQ(editor.m_layerA->GetItems().size(), count);
}
