/*
 * Drives four widgets of the toolkit through real Qt calls and checks what they report: tool
 * panels paired with an action, a help panel built on the same idea, a scroll area that bounds its
 * own size hint, and a picture frame. The panel tests use the action as the observable state,
 * comparing its check mark with the window after show, trigger, key press and close. The scroll
 * area and frame tests first check the static size or rectangle calculation with fixed numbers,
 * then a live widget whose result has to agree with it.
 */
#include "Zui/ZuiFramePixmap.h"
#include "Zui/ZuiScrollArea.h"
#include "Zui/ZuiWidgetTool.h"
#include "Zui/ZuiWidgetToolHelp.h"
#include "ZuiTestSupport.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

TEST(ZuiWidgetTool, ActionMirrorsVisibilityAndShowsOrClosesThePanel)
{
    QWidget host;
    host.show();
    // Declared after its host, so it is destroyed first and the host never deletes a child that
    // lives on the stack.
    ZuiWidgetTool panel(&host, Qt::Tool);
    panel.setWindowTitle(QStringLiteral("History"));
    EXPECT_EQ(panel.action()->text(), QStringLiteral("History")); // renamed with the title
    EXPECT_FALSE(panel.action()->isChecked());

    panel.show();
    EXPECT_TRUE(panel.action()->isChecked());
    panel.action()->trigger(); // a visible panel: closes it
    EXPECT_TRUE(panel.isHidden());
    EXPECT_FALSE(panel.action()->isChecked());
    panel.action()->trigger(); // shows it again
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.action()->isChecked());

    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_TRUE(panel.isHidden());
    EXPECT_FALSE(panel.action()->isChecked());

    panel.show();
    host.close(); // the parent watch closes the panel
    EXPECT_TRUE(panel.isHidden());
    EXPECT_FALSE(panel.action()->isChecked());
}

TEST(ZuiWidgetTool, MinimisedPanelKeepsItsActionCheckedUntilTriggered)
{
    ZuiWidgetTool panel(nullptr, Qt::Tool);
    panel.show();
    panel.showMinimized();
    // A window system may deliver the state change as an event, so events are served before the
    // state is read.
    QApplication::processEvents();
    if (!panel.isMinimized())
        GTEST_SKIP() << "the platform does not minimise windows";
    EXPECT_TRUE(panel.action()->isChecked());
    panel.action()->trigger();
    EXPECT_FALSE(panel.action()->isChecked());
}

TEST(ZuiWidgetToolHelp, TemplateTakesTheTextColourOnShowAndCloseHides)
{
    ZuiWidgetToolHelp help;
    auto *title = help.findChild<QLabel *>(QStringLiteral("labelTitle"));
    auto *text = help.findChild<QLabel *>(QStringLiteral("labelHelp"));
    auto *buttons = help.findChild<QDialogButtonBox *>(QStringLiteral("dialogButtonBox"));
    // The children are found by object name; a renamed one gives null and ends the test here,
    // before it is used.
    ASSERT_TRUE(title && text && buttons);
    EXPECT_EQ(help.objectName(), QStringLiteral("ZuiWidgetToolHelp"));
    EXPECT_EQ(help.windowTitle(), QStringLiteral("UIHelp"));
    EXPECT_EQ(title->text(), QStringLiteral("Title"));
    EXPECT_TRUE(help.windowFlags() & Qt::WindowStaysOnTopHint);

    // The colour has to be in the palette before show(), which is when both %1 marks are filled
    // in. An unusual colour cannot be mistaken for a default one, and it comes out in lower case
    // as #12abef.
    QPalette palette = text->palette();
    palette.setColor(QPalette::Text, QColor(0x12, 0xAB, 0xEF));
    text->setPalette(palette);
    help.SetTitle(QStringLiteral("File Format Limits"));
    help.SetHelpTemplate(QStringLiteral("<font color=\"%1\">max</font> %1"));
    help.show();
    EXPECT_EQ(text->text(), QStringLiteral("<font color=\"#12abef\">max</font> #12abef"));
    ZuiTest::screenshot(&help, QStringLiteral("ZuiWidgetToolHelp"));

    QTest::mouseClick(buttons->button(QDialogButtonBox::Close), Qt::LeftButton);
    EXPECT_TRUE(help.isHidden());
    EXPECT_FALSE(help.action()->isChecked());
}

TEST(ZuiScrollArea, HintFollowsContentUpToTheScreenLess200)
{
    struct Case
    {
        QSize content, hint;
    };
    const QSize maximum(1720, 880); // a 1920 x 1080 screen
    // A side over its maximum is cut to it and the other side gains 16 for the scroll bar: 300 x
    // 5000 becomes 316 x 880. The gain never passes the maximum (3000 x 5000 gives 1720 x 880), a
    // content that just fits gains nothing, and an invalid size is returned unchanged.
    for (const Case &c : {Case{{300, 5000}, {316, 880}}, Case{{3000, 300}, {1720, 316}},
                          Case{{3000, 5000}, {1720, 880}}, Case{{300, 200}, {300, 200}},
                          Case{{1720, 880}, {1720, 880}}, Case{{-1, -1}, {-1, -1}}})
        EXPECT_EQ(ZuiScrollArea::HintFor(c.content, maximum), c.hint)
            << c.content.width() << "x" << c.content.height();
}

TEST(ZuiScrollArea, MaximaComeFromTheScreenEvenWithNothingVisible)
{
    QWidget top; // never shown
    ZuiScrollArea area(&top);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(area.maximumHint(), QSize(screen.width() - 200, screen.height() - 200));
    EXPECT_EQ(area.frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(area.widgetResizable());

    auto *content = new QLabel(QStringLiteral("x"));
    // Taller than the limit on any screen less than 5200 high, so the height is capped and the
    // width gains the 16.
    content->setMinimumSize(100, 5000);
    area.setWidget(content);
    EXPECT_EQ(area.sizeHint(), QSize(content->sizeHint().width() + 16, screen.height() - 200));
}

TEST(ZuiFramePixmap, KeepAspectFitsAndCentresOtherwiseStretches)
{
    // The scale is the smaller of 200/400 and 200/100, so the picture becomes 200 x 50 and starts
    // at (200 - 50) / 2 = 75.
    EXPECT_EQ(ZuiFramePixmap::TargetRect({400, 100}, QRect(0, 0, 200, 200), true), QRect(0, 75, 200, 50));
    EXPECT_EQ(ZuiFramePixmap::TargetRect({400, 100}, QRect(3, 3, 200, 200), false), QRect(3, 3, 200, 200));
    // Here the odd width leaves 151 to share: half is 75 in whole numbers, and the rectangle's own
    // left edge of 1 makes 76.
    EXPECT_EQ(ZuiFramePixmap::TargetRect({100, 400}, QRect(1, 1, 201, 200), true), QRect(76, 1, 50, 200));

    ZuiFramePixmap frame;
    // Without a frame the picture has the whole 200 x 200, which makes the overlay rectangle equal
    // to the first case above.
    frame.setFrameShape(QFrame::NoFrame);
    frame.resize(200, 200);
    QPixmap pixmap(400, 100);
    pixmap.fill(Qt::red);
    frame.setPixmap(pixmap);
    frame.SetKeepAspect(true);
    QRect overlaid;
    frame.SetOverlayPainter([&overlaid](QPainter &, const QRect &r) { overlaid = r; });
    frame.show();
    // Grabbing paints the widget at once, so the overlay painter has run before its rectangle is
    // compared.
    const QImage shot = frame.grab().toImage();
    EXPECT_EQ(overlaid, QRect(0, 75, 200, 50));
    // The fitted picture covers rows 75 to 124, so row 100 is inside it.
    EXPECT_EQ(shot.pixelColor(100, 100), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(100, 50), QColor(Qt::red)); // above the fitted picture
    ZuiTest::screenshot(&frame, QStringLiteral("ZuiFramePixmap_keepAspect"));

    QSignalSpy doubleClicked(&frame, &ZuiFramePixmap::doubleClicked);
    QTest::mouseDClick(&frame, Qt::LeftButton);
    EXPECT_EQ(doubleClicked.count(), 1);
}
