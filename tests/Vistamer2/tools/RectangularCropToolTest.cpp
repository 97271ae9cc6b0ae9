// The crop tool on a panorama view bound to a real controller: marquee
// gestures, hit test, rotation snapping, ratio rules, apply, cancel, state
// bytes, the cursor set and the drawing.
#include "Vistamer2/tools/EditorCursorPaths.h"
#include "Vistamer2/tools/WHRectangularCrop.h"
#include "PanoViewFixture.h"
#include "ToolsTestSupport.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/Rotation.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

struct Crop : VoxTest::PanoViewFixture
{
    void SetUp() override
    {
        PanoViewFixture::SetUp();
        makeCalculated();
        showView(QSize(1000, 600));
        view->SetZoom(0, 1.0f);
        QApplication::processEvents();
        tool = new WHRectangularCrop(view.get());
        tool->SetPano(pano.get());
    }
    QPoint at(QPointF image) const { return view->ImageToWidget(image).toPoint(); }
    QPointF img(QPoint w) const { return view->WidgetToImage(QPointF(w)); }
    void mouse(QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs,
               Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QWidget *w = view->ViewWidget();
        QMouseEvent e(t, p, w->mapToGlobal(p), b, bs, m);
        QApplication::sendEvent(w, &e);
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, m);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, m);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, m);
    }
    double yawOfCamera(int i)
    {
        PanoLocker lock(pano.get());
        double y = 0, p = 0, r = 0;
        RotationToYawPitchRoll(pano->definition->cameras[i].rotation, y, p, r);
        return y;
    }
    WHRectangularCrop *tool = nullptr;
};

} // namespace

TEST_F(Crop, PanelTextsAndTheMarqueeScreenshot)
{
    EXPECT_EQ(tool->GetAction()->text(), QStringLiteral("Crop"));
    EXPECT_EQ(tool->m_gbCrop->title(), QStringLiteral("Crop zone"));
    EXPECT_EQ(tool->m_gbRatio->title(), QStringLiteral("Ratio"));
    EXPECT_EQ(tool->m_gbOpacity->title(), QStringLiteral("Opacity"));
    EXPECT_EQ(tool->m_cbRatioMode->itemText(1), QStringLiteral("Ratio"));
    EXPECT_FALSE(tool->m_sbWidth->isEnabled()); // Normal style
    EXPECT_EQ(tool->m_sbXMin->decimals(), 3);
    EXPECT_EQ(tool->m_sbPhiMin->minimum(), -90.0);
    EXPECT_EQ(tool->CursorAt(0).shape(), Qt::OpenHandCursor);
    EXPECT_EQ(tool->CursorAt(1).shape(), Qt::ClosedHandCursor);
    tool->SetEnabled(true); // on the crop in force
    EXPECT_EQ(tool->State(), WHRectangularCrop::Idle);
    EXPECT_GT(tool->HalfSize().width(), 0.0);
    EXPECT_EQ(tool->m_pbFullSphere->text(), QStringLiteral("Full sphere (360x180)"));
    tool->SetCropRect(100, 500, 80, 300, WHRectangularCrop::Diagonal);
    view->ViewWidget()->repaint();
    ViewsTest::screenshot(view.get(), QStringLiteral("tool_crop_marquee"));
    const QImage shot = view->ViewWidget()->grab().toImage();
    const QPoint corner = at(QPointF(100, 80));
    EXPECT_EQ(shot.pixelColor(corner + QPoint(30, 0)), QColor(255, 255, 0)); // the yellow frame
    const QPoint inside = at(QPointF(300, 200)) + QPoint(20, 20);
    const QPoint outside = at(QPointF(300, 340));
    tool->GetAction()->setChecked(false); // the view without the layer
    view->ViewWidget()->repaint();
    const QImage plain = view->ViewWidget()->grab().toImage();
    EXPECT_LT(shot.pixelColor(outside).value(), plain.pixelColor(outside).value() - 40); // veiled
    EXPECT_EQ(shot.pixelColor(inside), plain.pixelColor(inside));                         // clear
}

TEST_F(Crop, NewMarqueeFromADragWithAndWithoutControl)
{
    // The empty state (no automatic crop yet): the first press starts a marquee at the point.
    const QPoint a = at(QPointF(100, 100)), b = at(QPointF(300, 200));
    const QPointF pa = img(a), pb = img(b);
    struct Case
    {
        bool ctrl;
        QPointF centre;
        QSizeF half;
    };
    for (const Case &c : {Case{false, (pa + pb) / 2, QSizeF((pb.x() - pa.x()) / 2, (pb.y() - pa.y()) / 2)},
                          Case{true, pa, QSizeF(pb.x() - pa.x(), pb.y() - pa.y())}}) {
        auto fresh = std::make_unique<WHRectangularCrop>(view.get());
        fresh->SetEnabled(true);
        EXPECT_EQ(fresh->State(), WHRectangularCrop::Empty);
        const Qt::KeyboardModifiers m = c.ctrl ? Qt::ControlModifier : Qt::NoModifier;
        if (c.ctrl)
            QTest::keyPress(view->ViewWidget(), Qt::Key_Control, Qt::ControlModifier);
        drag(a, b, m);
        if (c.ctrl)
            QTest::keyRelease(view->ViewWidget(), Qt::Key_Control);
        EXPECT_EQ(fresh->State(), WHRectangularCrop::Idle);
        EXPECT_NEAR(fresh->Centre().x(), c.centre.x(), 1e-4) << c.ctrl;
        EXPECT_NEAR(fresh->Centre().y(), c.centre.y(), 1e-4) << c.ctrl;
        EXPECT_NEAR(fresh->HalfSize().width(), c.half.width(), 1e-4) << c.ctrl;
        EXPECT_NEAR(fresh->HalfSize().height(), c.half.height(), 1e-4) << c.ctrl;
    }
}

TEST_F(Crop, HitTestAtZoomTwoAndRatioRules)
{
    tool->SetEnabled(true);
    tool->SetCropRect(100, 300, 100, 200, WHRectangularCrop::Diagonal);
    view->SetZoom(0, 2.0f);
    QApplication::processEvents();
    EXPECT_EQ(tool->HitTest(QPointF(304, 150)), 7); // tolerance 5 image units
    EXPECT_EQ(tool->HitTest(QPointF(306, 150)), 9);
    EXPECT_EQ(tool->HitTest(QPointF(200, 150)), 0);
    EXPECT_EQ(tool->HitTest(QPointF(98, 102)), 1);
    EXPECT_EQ(tool->HitTest(QPointF(302, 198)), 3);
    EXPECT_EQ(tool->HitTest(QPointF(200, 97)), 6);

    // Ratio 2:1, X min typed: the height follows; the Y boxes show the forced bounds.
    tool->m_cbRatioMode->setCurrentIndex(1);
    EXPECT_TRUE(tool->m_sbWidth->isEnabled());
    EXPECT_EQ(tool->HalfSize(), QSizeF(100, 50)); // the style alone changes nothing
    tool->m_sbXMin->setValue(0.2);
    EXPECT_NEAR(tool->HalfSize().height(), tool->HalfSize().width() / 2, 1e-3);
    double yn0 = 0, yn1 = 0, x = 0;
    pano->PanoXYToXYn(0, tool->Centre().y() - tool->HalfSize().height(), x, yn0);
    pano->PanoXYToXYn(0, tool->Centre().y() + tool->HalfSize().height(), x, yn1);
    EXPECT_NEAR(tool->m_sbYMin->value(), yn0, 1e-3);
    EXPECT_NEAR(tool->m_sbYMax->value(), yn1, 1e-3);
    QTest::mouseClick(tool->m_pbSwap, Qt::LeftButton);
    EXPECT_EQ(tool->m_sbWidth->value(), 1.0);
    EXPECT_EQ(tool->m_sbHeight->value(), 2.0);
}

TEST_F(Crop, ShiftSnapsTheRollAndCancelKeepsIt)
{
    tool->SetEnabled(true);
    tool->SetCropRect(380, 420, 180, 220, WHRectangularCrop::Diagonal);
    const double before = yawOfCamera(0);
    const QPointF c = tool->Centre();
    auto towards = [&](double degrees) {
        const double r = degrees * M_PI / 180.0;
        return at(c + QPointF(150 * std::cos(r), 150 * std::sin(r)));
    };
    struct Case
    {
        double turn, snapped;
    };
    // Clockwise on the screen is positive (y grows downwards).
    for (const Case &k : {Case{30, 20}, Case{40, 45}, Case{-30, 340}}) {
        tool->SetCropRect(380, 420, 180, 220, WHRectangularCrop::Diagonal);
        QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        mouse(QEvent::MouseButtonPress, towards(0), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
        EXPECT_EQ(tool->State(), WHRectangularCrop::Rotating);
        mouse(QEvent::MouseMove, towards(k.turn), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
        EXPECT_NEAR(tool->Rotation() * 180 / M_PI, k.snapped, 1e-6) << k.turn;
        EXPECT_EQ(tool->RotationSent(), tool->Rotation());
        EXPECT_EQ(view->RenderRect(), QRectF(380, 180, 40, 40));
        mouse(QEvent::MouseButtonRelease, towards(k.turn), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
        EXPECT_GT(std::fabs(yawOfCamera(0) - before), 1e-4);
        // Cancel keeps the roll already sent and records no history step.
        const int history = pano->GetHistoryList().size();
        const double rolled = yawOfCamera(0);
        const double sent = tool->RotationSent();
        tool->OnCancelTriggered();
        EXPECT_NEAR(std::remainder(yawOfCamera(0) - rolled, 2 * M_PI), 0.0, 1e-9);
        EXPECT_EQ(tool->RotationSent(), sent);
        EXPECT_EQ(pano->GetHistoryList().size(), history);
        // Typing 0 in the Rotation box rolls back (about the rectangle's
        // centre, which Cancel moved); the next gesture starts from 0.
        tool->m_sbRotation->setValue(0);
        EXPECT_EQ(tool->RotationSent(), 0.0);
    }
}

TEST_F(Crop, DirtyApplyReloadAndKeys)
{
    tool->SetEnabled(true);
    tool->OnCancelTriggered(); // back on the stored crop
    EXPECT_FALSE(tool->isDirty());
    tool->SetCropRect(100, 500, 80, 300, WHRectangularCrop::Diagonal);
    EXPECT_TRUE(tool->isDirty());
    // Return reaching the view applies after the button's 100 ms flash.
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &ret);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tool->HalfSize().isNull(); }, 10000));
    EXPECT_FALSE(tool->isDirty());
    calculate();
    EXPECT_EQ(pano->GetHistoryList().last(), QStringLiteral(">>>Crop"));
    // The update reloads the marquee around the crop just applied.
    emit pano->Updated();
    EXPECT_FALSE(tool->HalfSize().isNull());
    EXPECT_FALSE(tool->isDirty());
    // A double click inside applies too; the full plane button covers everything.
    tool->OnFullSphereTriggered();
    EXPECT_TRUE(tool->isDirty());
    QTest::mouseDClick(view->ViewWidget(), Qt::LeftButton, Qt::NoModifier, at(tool->Centre()));
    EXPECT_TRUE(tool->HalfSize().isNull());
}

TEST_F(Crop, StateBytesAndTheUsersCursorPicture)
{
    tool->m_cbRatioMode->setCurrentIndex(1);
    tool->m_sbWidth->setValue(16);
    tool->m_sbHeight->setValue(9);
    tool->OnWCBMaskValueChanged(QColor(10, 20, 30, 40));
    const QByteArray bytes = tool->SaveState();
    EXPECT_EQ(bytes.left(4), QByteArray("V1.1"));

    // A user's copy of the horizontal resize picture wins for tools made afterwards.
    QTemporaryDir user;
    QDir(user.path()).mkpath(QStringLiteral("cursors"));
    QImage arrow(20, 12, QImage::Format_ARGB32);
    arrow.fill(Qt::red);
    ASSERT_TRUE(arrow.save(user.filePath(QStringLiteral("cursors/Arrow Hor.png"))));
    const QStringList saved = QDir::searchPaths(QStringLiteral("UI"));
    QDir::setSearchPaths(QStringLiteral("UI"), QStringList{user.path()} + saved);
    WHRectangularCrop next(view.get());
    QDir::setSearchPaths(QStringLiteral("UI"), saved);
    EXPECT_EQ(EditorCursorPaths::path(4), QStringLiteral("UI:cursors/Arrow Hor.png"));
    EXPECT_EQ(next.CursorAt(4).pixmap().size(), QSize(20, 12));
    EXPECT_EQ(next.CursorAt(4).hotSpot(), QPoint(10, 6));

    EXPECT_FALSE(next.RestoreState(bytes.left(10))); // too short: nothing
    EXPECT_EQ(next.m_cbRatioMode->currentIndex(), 0);
    EXPECT_TRUE(next.RestoreState(bytes));
    EXPECT_EQ(next.m_cbRatioMode->currentIndex(), 1);
    EXPECT_EQ(next.m_sbWidth->value(), 16.0);
    EXPECT_EQ(next.m_sbHeight->value(), 9.0);
    EXPECT_EQ(next.MaskColour(), QColor(10, 20, 30, 40));
    EXPECT_TRUE(next.m_sbWidth->isEnabled());
    EXPECT_TRUE(next.m_pbSwap->isEnabled());
}

TEST_F(Crop, StyleBoxShowsItsWholeTextAtThePanelsNarrowestWidth)
{
    QWidget *panel = tool->m_gbRatio->parentWidget();
    ASSERT_NE(panel, nullptr);
    QComboBox *style = tool->m_cbRatioMode;
    // Plain, then under each shipped theme.
    for (const char *theme : {"", "style_sheet", "style_sheet_2"}) {
        ToolsTest::ShippedTheme shipped(theme);
        ASSERT_TRUE(shipped.loaded) << theme;
        panel->adjustSize();
        panel->resize(panel->minimumSizeHint());
        panel->show();
        QApplication::processEvents();
        for (int i = 0; i < style->count(); ++i) {
            style->setCurrentIndex(i);
            // The box as laid out against the same box with room to spare:
            // the text's own columns must look the same (nothing drawn over it).
            const QString item = style->itemText(i);
            const QImage laid = style->grab().toImage();
            const QSize kept = style->size();
            style->setFixedWidth(kept.width() + 200);
            const QImage roomy = style->grab().toImage();
            style->setMinimumWidth(0);
            style->setMaximumWidth(QWIDGETSIZE_MAX);
            style->resize(kept);
            QStyleOptionComboBox opt;
            opt.initFrom(style);
            const QRect field =
                style->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, style);
            const int textEnd = std::min(laid.width(), field.left() + style->fontMetrics().horizontalAdvance(item) + 2);
            int differing = 0;
            for (int y = 2; y < laid.height() - 2; ++y)
                for (int x = 0; x < textEnd; ++x)
                    differing += laid.pixel(x, y) != roomy.pixel(x, y);
            EXPECT_EQ(differing, 0) << theme << " " << item.toStdString() << " is cut at width " << kept.width();
        }
        style->setCurrentIndex(0);
        ViewsTest::screenshot(panel, QStringLiteral("tool_crop_panel_narrowest%1").arg(QLatin1String(theme)));
    }
    panel->hide();
}

// Auto applied as proposed is the automatic crop, which the panorama then
// remakes for a new projection; changed before Enter, it is the user's.
TEST_F(Crop, AutoAppliedAsProposedIsRememberedAsTheAutomaticCrop)
{
    const auto automatic = [this] {
        PanoLocker lock(pano.get());
        return pano->definition->cropFromAutoCrop;
    };
    const struct
    {
        const char *name;
        bool changeFirst;
        const char *step;
        bool automatic;
    } cases[] = {
        {"as proposed", false, ">>>Auto crop", true},
        {"changed", true, ">>>Crop", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mousePress(tool->m_pbAuto, Qt::LeftButton);
        QTest::mouseRelease(tool->m_pbAuto, Qt::LeftButton);
        ASSERT_GT(tool->HalfSize().width(), 0.0);
        if (c.changeFirst)
            tool->SetCropRect(100, 500, 80, 300, WHRectangularCrop::Diagonal);
        tool->OnEnterTriggered();
        calculate();
        EXPECT_EQ(pano->GetHistoryList().last(), QLatin1String(c.step));
        EXPECT_EQ(automatic(), c.automatic);
        emit pano->Updated();
    }
}

// The marquee's pixels are the panorama's, which its crop places: after an
// undo or a redo of a crop (of another shape) the marquee lies on the crop
// restored; an update that leaves crop and size keeps the marquee being made.
TEST_F(Crop, MarqueeFollowsTheCropThroughUndoAndRedo)
{
    auto storedCrop = [this] {
        PanoLocker lock(pano.get());
        const PanoDef *d = pano->definition;
        return QRectF(QPointF(d->x_nMin, d->y_nMin), QPointF(d->x_nMax, d->y_nMax));
    };
    auto marquee = [this] {
        double x0, y0, x1, y1;
        const QPointF c = tool->Centre();
        const QSizeF h = tool->HalfSize();
        pano->PanoXYToXYn(c.x() - h.width(), c.y() - h.height(), x0, y0);
        pano->PanoXYToXYn(c.x() + h.width(), c.y() + h.height(), x1, y1);
        return QRectF(QPointF(x0, y0), QPointF(x1, y1));
    };
    auto expectOn = [&](const QRectF &crop, const char *step) {
        SCOPED_TRACE(step);
        const QRectF m = marquee();
        for (const auto &pair : {std::make_pair(m.left(), crop.left()), std::make_pair(m.right(), crop.right()),
                                 std::make_pair(m.top(), crop.top()), std::make_pair(m.bottom(), crop.bottom())})
            EXPECT_NEAR(pair.first, pair.second, 1e-3);
        EXPECT_FALSE(tool->isDirty());
    };
    // Refreshed as the editor's controller does after each change.
    auto refresh = [this] {
        calculate();
        emit pano->Updated();
    };
    tool->SetEnabled(true);
    const QRectF full = storedCrop();
    // Two crops, each narrower: the panorama's shape changes with them.
    QRectF crops[2];
    for (QRectF &crop : crops) {
        const QPointF c = tool->Centre();
        const QSizeF h = tool->HalfSize();
        tool->SetCropRect(c.x() - h.width(), c.x() + h.width() / 3, c.y() - h.height(), c.y() + h.height(),
                          WHRectangularCrop::Diagonal);
        tool->OnEnterTriggered();
        refresh();
        crop = storedCrop();
        expectOn(crop, "applied");
    }
    ASSERT_LT(crops[1].width(), crops[0].width());
    pano->HistoryUndo();
    refresh();
    expectOn(crops[0], "undo");
    pano->HistoryUndo();
    refresh();
    expectOn(full, "second undo");
    pano->HistoryRedo();
    refresh();
    expectOn(crops[0], "redo");
    // A marquee being made stays through an update that changes no crop.
    tool->SetCropRect(100, 300, 80, 200, WHRectangularCrop::Diagonal);
    emit pano->Updated();
    EXPECT_EQ(tool->Centre(), QPointF(200, 140));
    EXPECT_TRUE(tool->isDirty());
}

// Switched on, the tool shows the crop in force, whatever the automatic crop
// would propose; Return on bounds typed where no picture lies is refused
// with a word and changes nothing, one reaching past the pictures is
// applied and said to.
TEST_F(Crop, OpensOnTheCropInForceAndRefusesACropWithoutPictures)
{
    auto storedCrop = [this] {
        PanoLocker lock(pano.get());
        const PanoDef *d = pano->definition;
        return QRectF(QPointF(d->x_nMin, d->y_nMin), QPointF(d->x_nMax, d->y_nMax));
    };
    // A crop of the user's, inside the automatic one.
    QTest::mouseClick(tool->m_pbAuto, Qt::LeftButton);
    const QPointF c = tool->Centre();
    const QSizeF h = tool->HalfSize();
    tool->SetCropRect(c.x() - h.width() / 2, c.x() + h.width() / 3, c.y() - h.height() / 2, c.y() + h.height() / 4,
                      WHRectangularCrop::Diagonal);
    tool->OnEnterTriggered();
    calculate();
    emit pano->Updated();
    tool->GetAction()->setChecked(false);
    const QRectF inForce = storedCrop();
    tool->SetEnabled(true);
    EXPECT_NEAR(tool->m_sbXMin->value(), inForce.left(), 6e-4);
    EXPECT_NEAR(tool->m_sbXMax->value(), inForce.right(), 6e-4);
    EXPECT_NEAR(tool->m_sbYMin->value(), inForce.top(), 6e-4);
    EXPECT_NEAR(tool->m_sbYMax->value(), inForce.bottom(), 6e-4);
    EXPECT_FALSE(tool->isDirty());
    const int steps = pano->GetHistoryList().size();
    tool->OnEnterTriggered(); // nothing to apply
    calculate();
    EXPECT_EQ(pano->GetHistoryList().size(), steps);

    QSignalSpy told(view.get(), qOverload<QString, int>(&WPano5::StatusMessage));
    auto boundsAndReturn = [&](double x0, double x1, double y0, double y1) {
        tool->m_sbXMin->setValue(x0);
        tool->m_sbXMax->setValue(x1);
        tool->m_sbYMin->setValue(y0);
        tool->m_sbYMax->setValue(y1);
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &ret);
        QTest::qWait(200);
        calculate();
    };
    // The plane's left end, far from the pictures.
    boundsAndReturn(0.0, 0.05, 0.05, 0.1);
    EXPECT_EQ(storedCrop(), inForce);
    EXPECT_EQ(pano->GetHistoryList().size(), steps);
    auto *refusal = tool->GetToolWidget()->findChild<QLabel *>(QStringLiteral("m_lbRefusal"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->isVisibleTo(tool->GetToolWidget()));
    const QString word =
        QStringLiteral("This crop holds no part of the pictures: it was not applied. Move it over the panorama.");
    EXPECT_EQ(refusal->text(), word);
    ASSERT_GE(told.count(), 1);
    EXPECT_EQ(told.last().at(0).toString(), word);
    EXPECT_FALSE(tool->HalfSize().isNull()); // the marquee stays to be moved
    // Moved wholly off the plane, past its right end: refused too.
    int width = 0;
    {
        PanoLocker lock(pano.get());
        width = pano->definition->panoWidth;
    }
    told.clear();
    tool->SetCropRect(3 * width, 4 * width, 10, 100, WHRectangularCrop::Diagonal);
    tool->OnEnterTriggered();
    calculate();
    EXPECT_EQ(storedCrop(), inForce);
    ASSERT_GE(told.count(), 1);
    EXPECT_EQ(told.last().at(0).toString(), word);
    // Half on the pictures: applied, with a word on the status bar.
    boundsAndReturn(inForce.center().x() - 0.3, inForce.center().x(), inForce.top(), inForce.bottom());
    EXPECT_NE(storedCrop(), inForce);
    EXPECT_EQ(pano->GetHistoryList().last(), QStringLiteral(">>>Crop"));
    EXPECT_FALSE(refusal->isVisibleTo(tool->GetToolWidget()));
    EXPECT_EQ(told.last().at(0).toString(),
              QStringLiteral("The crop reaches past the pictures: the output will be transparent there."));
}
