/*
 * Sends made-up mouse, wheel, key and drag events to the colour widgets and checks the values,
 * signals and painted pixels that follow. The tests go from the parts to the whole: the bars, the
 * field and the swatch pair alone, then the editor that joins them, then the push button that
 * opens the editor as a popup. Events are delivered synchronously, so an expectation can stand
 * right after its event without running the event loop.
 */
#include "Zui/ZuiFrameColor.h"
#include "Zui/ZuiFrameColorAlpha.h"
#include "Zui/ZuiFrameColorLuminance.h"
#include "Zui/ZuiFrameColorRGB.h"
#include "Zui/ZuiFrameColorShow.h"
#include "Zui/ZuiPushButtonColor.h"
#include "ZuiTestSupport.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

namespace {

// Sends the event straight to the widget, so its handler has run when this returns. The delta is
// in eighths of a degree, 120 for one notch; the pixel delta stays null.
void wheel(QWidget *w, int delta)
{
    QWheelEvent event(QPointF(5, 5), w->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// Searches the editor's descendants by object name. An unknown name gives null and the tests use
// the result unchecked, so the names must stay those the editor sets.
QSpinBox *spin(ZuiFrameColor &editor, const char *name)
{
    return editor.findChild<QSpinBox *>(QString::fromLatin1(name));
}

} // namespace

TEST(ZuiFrameColorAlpha, MouseAndWheelAlongTheBar)
{
    ZuiFrameColorAlpha bar(1);
    bar.show();
    // Contents of 100 pixels, from x0 to x0 + 99 (x0 = 5 less the frame's width).
    const int x0 = bar.contentsRect().left();
    bar.resize(2 * x0 + 100, bar.sizeHint().height());
    ASSERT_EQ(bar.contentsRect().right(), x0 + 99);
    bar.SetValue(QColor(10, 20, 30, 77));
    QSignalSpy changed(&bar, &ZuiFrameColorBar::ValueChanged);
    struct Case
    {
        int x, alpha;
    };
    // The left end is opaque, the right end transparent. Pixel 49 of 99 steps gives 255 - 49 * 255
    // / 99, about 255 - 126 = 129. The last two cases click the widget's outermost pixels and are
    // clamped to the ends. No alpha equals the one before it, so five clicks make five signals.
    for (const Case &c : {Case{0, 255}, Case{99, 0}, Case{49, 129}, Case{-x0, 255}, Case{99 + x0, 0}}) {
        QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(x0 + c.x, 5));
        EXPECT_EQ(bar.value().alpha(), c.alpha) << c.x;
        EXPECT_EQ(bar.value().rgb(), qRgb(10, 20, 30));
    }
    EXPECT_EQ(changed.count(), 5);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(x0 + 120, 5)); // 0 again: no change
    EXPECT_EQ(changed.count(), 5);

    bar.SetValue(QColor(10, 20, 30, 100));
    wheel(&bar, 120);
    EXPECT_EQ(bar.value().alpha(), 101);
    // Half a notch changes nothing; the two notches back below then give 101 - 2 = 99.
    wheel(&bar, 60);
    EXPECT_EQ(bar.value().alpha(), 101);
    wheel(&bar, -240);
    EXPECT_EQ(bar.value().alpha(), 99);
    bar.SetValue(QColor(10, 20, 30, 255));
    // At the upper end the step is clamped, so 255 neither grows nor wraps to 0.
    wheel(&bar, 120);
    EXPECT_EQ(bar.value().alpha(), 255);
    ZuiTest::screenshot(&bar, QStringLiteral("ZuiFrameColorAlpha"));
}

// Checks the arithmetic alone, without a widget. The edge case is a bar of one pixel: its span is
// 0, so scaling by it would divide by zero, and the answer has to be 255 even for positions
// outside.
TEST(ZuiFrameColorBar, MappingAlongTheAxis)
{
    // The last two arguments are the first and last pixel, both inclusive: 5 to 104 is 100 pixels
    // but 99 steps. Position 54 is 49 steps in, the same case as the click at 49 above.
    EXPECT_EQ(ZuiFrameColorBar::QuantityAt(5, 5, 104), 255);
    EXPECT_EQ(ZuiFrameColorBar::QuantityAt(104, 5, 104), 0);
    EXPECT_EQ(ZuiFrameColorBar::QuantityAt(54, 5, 104), 129);
    // MarkerAt goes the other way, from a quantity to its pixel, and has to agree with QuantityAt
    // at both ends.
    EXPECT_EQ(ZuiFrameColorBar::MarkerAt(255, 5, 104), 5);
    EXPECT_EQ(ZuiFrameColorBar::MarkerAt(0, 5, 104), 104);
    // A bar one pixel long: every position is its start.
    for (int p : {-3, 7, 8, 50})
        EXPECT_EQ(ZuiFrameColorBar::QuantityAt(p, 7, 7), 255) << p;
}

TEST(ZuiFrameColorLuminance, VerticalBarSetsTheValue)
{
    ZuiFrameColorLuminance bar(0);
    bar.resize(bar.sizeHint().width(), 110);
    bar.show();
    // Hue 120 and alpha 90 are looked for again after the click: the bar must change the HSV value
    // and leave these two.
    bar.SetValue(QColor::fromHsv(120, 200, 50, 90));
    const QRect c = bar.contentsRect();
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(c.center().x(), c.top()));
    EXPECT_EQ(bar.value().value(), 255);
    EXPECT_EQ(bar.value().hsvHue(), 120);
    EXPECT_EQ(bar.value().alpha(), 90);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(c.center().x(), c.bottom()));
    EXPECT_EQ(bar.value().value(), 0);
    const QImage shot = bar.grab().toImage();
    // The bar's colour has value 0 by now, yet the top pixel must still be painted at 255: the
    // gradient does not darken with the current value.
    EXPECT_EQ(QColor(shot.pixel(c.center().x(), c.top())).value(), 255); // the gradient agrees
}

TEST(ZuiFrameColorRGB, FieldCornersGiveHueAndSaturation)
{
    ZuiFrameColorRGB field;
    // Shown without an explicit size, the field takes its size hint, so the offset 199, 99 used
    // below is the last pixel of its contents.
    field.show();
    field.SetValue(QColor::fromHsv(100, 100, 180, 60));
    const QPoint origin = field.contentsRect().topLeft();
    // Hue runs down from 359 at the left to 0 at the right, saturation from 255 at the top to 0 at
    // the bottom. Value and alpha have no axis here and must survive the click.
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, origin);
    EXPECT_EQ(field.value().hsvHue(), 359);
    EXPECT_EQ(field.value().hsvSaturation(), 255);
    EXPECT_EQ(field.value().value(), 180);
    EXPECT_EQ(field.value().alpha(), 60);
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, origin + QPoint(199, 99));
    // Qt reports -1 as the hue of an achromatic colour, so both -1 and 0 pass.
    EXPECT_EQ(field.value().hsvHue() <= 0, true); // grey: hue 0 or achromatic
    EXPECT_EQ(field.value().hsvSaturation(), 0);

    // The cross now sits at the bottom right corner, where the last click was. The third pixel
    // read is 5 above its centre, on the upright arm.
    const QImage shot = field.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(origin + QPoint(199, 0))).hsvHue(), 0);   // red at the top right
    EXPECT_EQ(QColor(shot.pixel(origin + QPoint(30, 99))).hsvSaturation(), 0); // grey along the bottom
    EXPECT_EQ(shot.pixel(origin + QPoint(199, 99 - 5)), qRgb(0, 0, 0));    // the cross
}

// The field's hints are the 200 x 100 field and its contents margins, which
// already hold the frame: 202 x 102 with the one-pixel frame of the style
// the tests run under; at that size the field fills the contents exactly.
TEST(ZuiFrameColorRGB, SizeHintIsTheFieldAndItsMargins)
{
    ZuiFrameColorRGB field;
    ASSERT_EQ(field.frameWidth(), 1);
    EXPECT_EQ(field.sizeHint(), QSize(202, 102));
    EXPECT_EQ(field.minimumSizeHint(), QSize(202, 102));
    field.resize(field.sizeHint());
    EXPECT_EQ(field.contentsRect().size(), QSize(200, 100));
}

TEST(ZuiFrameColorShow, LowerSwatchPressAndColourDrops)
{
    ZuiFrameColorShow show;
    show.resize(60, 60);
    show.show();
    show.SetValueA(Qt::red);
    show.SetValueB(Qt::blue);
    // One list instead of two spies, because the order matters: a receiver of Pressed must already
    // find the new A.
    QStringList order;
    QObject::connect(&show, &ZuiFrameColorShow::ValueAChanged, [&order] { order << "A"; });
    QObject::connect(&show, &ZuiFrameColorShow::Pressed, [&order] { order << "pressed"; });
    // In a 60 x 60 widget y = 50 is in the lower swatch, which shows B. Pressing it copies B into
    // A.
    QTest::mouseClick(&show, Qt::LeftButton, Qt::NoModifier, QPoint(30, 50));
    EXPECT_EQ(order, QStringList({"A", "pressed"}));
    EXPECT_EQ(show.valueA(), QColor(Qt::blue));
    order.clear();
    QTest::mouseClick(&show, Qt::LeftButton, Qt::NoModifier, QPoint(30, 5)); // upper swatch: press only
    EXPECT_EQ(order, QStringList({"pressed"}));

    QSignalSpy dropped(&show, &ZuiFrameColorShow::ColorDropped);
    QSignalSpy aChanged(&show, &ZuiFrameColorShow::ValueAChanged);
    QMimeData colour;
    colour.setColorData(QColor(0, 200, 100));
    // In a real drag Qt delivers the drop only after the enter was accepted, so both steps are
    // checked.
    QDragEnterEvent enter(QPoint(30, 10), Qt::CopyAction, &colour, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&show, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(30, 10), Qt::CopyAction, &colour, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&show, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(show.valueA(), QColor(0, 200, 100));
    // A drop is announced by ColorDropped alone; a listener to ValueAChanged does not hear of it.
    EXPECT_EQ(aChanged.count(), 0);
    const QImage shot = show.grab().toImage();
    EXPECT_EQ(shot.pixel(30, 10), qRgb(0, 200, 100));
    EXPECT_EQ(shot.pixel(30, 45), qRgb(0, 0, 255));

    QMimeData text;
    text.setText(QStringLiteral("no colour"));
    QDragEnterEvent refused(QPoint(30, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so the flag can only be true afterwards if the widget accepted the text.
    refused.setAccepted(false);
    QApplication::sendEvent(&show, &refused);
    EXPECT_FALSE(refused.isAccepted());
    QDropEvent ignored(QPointF(30, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&show, &ignored);
    EXPECT_EQ(dropped.count(), 1);
}

TEST(ZuiFrameColor, TheRingAndTheHtmlField)
{
    ZuiFrameColor editor(QColor(20, 40, 60, 128));
    editor.show();
    EXPECT_EQ(spin(editor, "spinBoxRed")->value(), 20);
    EXPECT_EQ(spin(editor, "spinBoxAlpha")->value(), 128);
    auto *html = editor.findChild<QLineEdit *>(QStringLiteral("lineEditHtml"));
    ASSERT_NE(html, nullptr);
    // 20, 40, 60 is 14, 28, 3c in hex; the alpha of 128 has no place in the text.
    EXPECT_EQ(html->text(), QStringLiteral("#14283c"));
    auto *field = editor.findChild<ZuiFrameColorRGB *>();
    auto *show = editor.findChild<ZuiFrameColorShow *>();
    ASSERT_TRUE(field && show);
    // Comparing two QColors also compares their colour model, so field and editor must hold the
    // colour in the same form.
    EXPECT_EQ(field->value(), editor.value()); // every picker shows the colour

    QSignalSpy changed(&editor, &ZuiFrameColor::ValueChanged);
    html->setFocus();
    html->selectAll();
    // The typed text replaces the selection and needs no #. One and two digits give no colour; the
    // third completes the short form, which applies at once, before Return.
    QTest::keyClicks(html, QStringLiteral("fff"));
    EXPECT_EQ(editor.value().rgb(), qRgb(255, 255, 255));
    EXPECT_EQ(editor.value().alpha(), 128);
    QTest::keyClick(html, Qt::Key_Return);
    EXPECT_EQ(html->text(), QStringLiteral("#ffffff"));
    // The count covers the typing and Return together: Return rewrites the text in its long form
    // without a second signal.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(show->valueA().rgb(), qRgb(255, 255, 255));

    html->selectAll();
    QTest::keyClicks(html, QStringLiteral("12")); // two digits: nothing on the way
    QTest::keyClick(html, Qt::Key_Return);
    EXPECT_EQ(editor.value().rgb(), qRgb(255, 255, 255));
    // Set in one go, since typing would pass through three digits, which already count as a
    // colour.
    html->setText(QStringLiteral("#12345")); // five digits
    QTest::keyClick(html, Qt::Key_Return);
    EXPECT_EQ(editor.value().rgb(), qRgb(255, 255, 255));
    html->setText(QStringLiteral("#ffffff"));

    spin(editor, "spinBoxHue")->setValue(240); // white has no hue: the HSV boxes give blue only with saturation
    // The hue box must have kept 240 while the colour was still white. With saturation 255 and
    // white's value of 255 that gives 0, 0, 255.
    spin(editor, "spinBoxSat")->setValue(255);
    EXPECT_EQ(editor.value().rgb(), qRgb(0, 0, 255));
    EXPECT_EQ(spin(editor, "spinBoxBlue")->value(), 255);
    EXPECT_EQ(field->value(), editor.value());
}

TEST(ZuiFrameColor, ClosingAcceptsAChangeAndEscapeGoesBack)
{
    const QColor opening(200, 100, 50, 255);
    {
        // The inner block destroys this popup before the second one is created.
        ZuiFrameColor editor(opening, nullptr, Qt::Popup);
        editor.show();
        QSignalSpy accepted(&editor, &ZuiFrameColor::ValueAccepted);
        QSignalSpy closed(&editor, &ZuiFrameColor::closeFrame);
        spin(editor, "spinBoxAlpha")->setValue(40);
        editor.close();
        ASSERT_EQ(accepted.count(), 1);
        // The two flags tell the ways of closing apart: close() gives false and true, a click
        // outside gives true and false.
        EXPECT_EQ(accepted.at(0).at(1).toBool(), false);
        EXPECT_EQ(accepted.at(0).at(2).toBool(), true);
        EXPECT_EQ(closed.count(), 1);
        // The accepted colour is now the starting point, so a second round without an edit has
        // nothing to accept.
        editor.show();
        editor.close(); // nothing changed since: only closeFrame
        EXPECT_EQ(accepted.count(), 1);
        EXPECT_EQ(closed.count(), 2);
    }
    ZuiFrameColor editor(opening, nullptr, Qt::Popup);
    editor.show();
    QSignalSpy accepted(&editor, &ZuiFrameColor::ValueAccepted);
    spin(editor, "spinBoxRed")->setValue(7);
    ASSERT_EQ(editor.value().red(), 7);
    // Escape puts the opening colour back in the editor and its boxes and hides it without
    // ValueAccepted, unlike close() above.
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(editor.value(), opening);
    EXPECT_EQ(spin(editor, "spinBoxRed")->value(), 200);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(accepted.count(), 0);
}

TEST(ZuiFrameColor, ADropShowsOnTheSwatchAndIsAcceptedOnClose)
{
    ZuiFrameColor editor(QColor(1, 2, 3));
    editor.show();
    auto *show = editor.findChild<ZuiFrameColorShow *>();
    QSignalSpy changed(&editor, &ZuiFrameColor::ValueChanged);
    QSignalSpy accepted(&editor, &ZuiFrameColor::ValueAccepted);
    QMimeData colour;
    colour.setColorData(QColor(9, 9, 250));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &colour, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(show, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &colour, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(show, &drop);
    EXPECT_EQ(show->valueA(), QColor(9, 9, 250));
    EXPECT_EQ(spin(editor, "spinBoxBlue")->value(), 3); // the fields do not follow
    EXPECT_EQ(changed.count(), 0);
    editor.close();
    ASSERT_EQ(accepted.count(), 1);
    // The accepted colour is the dropped one, although ValueChanged stayed silent and the blue box
    // still shows 3.
    EXPECT_EQ(accepted.at(0).at(0).value<QColor>(), QColor(9, 9, 250));
}

TEST(ZuiPushButtonColor, SwatchPopupAndPlacement)
{
    ZuiPushButtonColor button(nullptr, QColor(Qt::white));
    QSignalSpy changed(&button, &ZuiPushButtonColor::ValueChanged);
    button.SetValue(QColor(0, 128, 0));
    EXPECT_EQ(changed.count(), 2); // once through the popup, once from the button
    EXPECT_EQ(button.iconSize(), QSize(32, 14));
    const QImage icon = button.icon().pixmap(QSize(32, 14)).toImage();
    EXPECT_EQ(icon.pixel(5, 5), qRgb(0, 128, 0));
    const QImage translucent = ZuiPushButtonColor::Swatch(QColor(0, 0, 0, 0), QSize(32, 14)).toImage();
    // With alpha 0 only the backing pattern shows; pixels 3 and 13 fall on a grey and a white part
    // of it.
    EXPECT_EQ(translucent.pixel(3, 3), qRgb(240, 240, 240));
    EXPECT_EQ(translucent.pixel(13, 3), qRgb(255, 255, 255));

    const QRect screen(0, 0, 1920, 1080);
    // The popup is moved to end one pixel before the edge: x = 1920 - 300 - 1 = 1619, and below y
    // = 1080 - 200 - 1 = 879. At the left it is clamped to 0, without that pixel.
    EXPECT_EQ(ZuiPushButtonColor::PopupPlace({1800, 500}, {300, 200}, screen), QPoint(1619, 500));
    EXPECT_EQ(ZuiPushButtonColor::PopupPlace({-40, 1000}, {300, 200}, screen), QPoint(0, 879));

    const QRect real = QGuiApplication::primaryScreen()->geometry();
    button.resize(60, 24);
    // Leaves too little room on the right for the popup, so it has to be shifted left.
    button.move(real.right() - 60, real.top() + 100);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    ZuiFrameColor *popup = button.frame();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->geometry().right(), real.right() - 1); // one pixel inside
    EXPECT_EQ(popup->value(), QColor(0, 128, 0));
    ZuiTest::screenshot(popup, QStringLiteral("ZuiFrameColor_open"));
    const QImage shot = popup->grab().toImage();
    auto *field = popup->findChild<ZuiFrameColorRGB *>();
    // The field is nested in the popup, so its corner is mapped to the popup's coordinates before
    // the shot is read.
    const QPoint corner = field->mapTo(popup, field->contentsRect().topLeft());
    EXPECT_EQ(QColor(shot.pixel(corner)).hsvSaturation(), 255); // the field's top-left corner
    auto *show = popup->findChild<ZuiFrameColorShow *>();
    EXPECT_EQ(shot.pixel(show->mapTo(popup, QPoint(show->width() / 2, 4))), qRgb(0, 128, 0))
        << show->geometry().width() << "x" << show->geometry().height() << " " << show->valueA().name().toStdString();
    QSignalSpy closed(&button, &ZuiPushButtonColor::closeFrame);
    popup->close();
    EXPECT_EQ(closed.count(), 1);
}

TEST(ZuiFrameColor, AClickOutsideThePopupClosesItAndAcceptsTheChange)
{
    ZuiFrameColor editor(QColor(10, 20, 30), nullptr, Qt::Popup);
    editor.show();
    QSignalSpy accepted(&editor, &ZuiFrameColor::ValueAccepted);
    spin(editor, "spinBoxGreen")->setValue(99);
    const QPoint outside(editor.width() + 20, editor.height() + 20);
    // Qt sends an open popup the clicks that fall outside it, so the event goes to the editor with
    // a position beyond its corner.
    QMouseEvent press(QEvent::MouseButtonPress, outside, editor.mapToGlobal(outside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // QWidget's own press handler closes a popup on such a press; the editor has to wait for the
    // release instead.
    QApplication::sendEvent(&editor, &press);
    EXPECT_TRUE(editor.isVisible()); // a press outside does not close it
    QMouseEvent release(QEvent::MouseButtonRelease, outside, editor.mapToGlobal(outside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &release);
    EXPECT_FALSE(editor.isVisible());
    ASSERT_EQ(accepted.count(), 1);
    EXPECT_EQ(accepted.at(0).at(0).value<QColor>().rgb(), qRgb(10, 99, 30));
    EXPECT_EQ(accepted.at(0).at(1).toBool(), true);
    EXPECT_EQ(accepted.at(0).at(2).toBool(), false);
}
