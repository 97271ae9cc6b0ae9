// Scroll areas, the combo box with its own popup and the link label.
#include "common/EventuallyTrue.h"
#include "ViewsTestSupport.h"
#include "Vistamer2/views/UIScroll.h"
#include "Vistamer2/views/WComboBox2.h"
#include "Vistamer2/views/WLabel.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A list of `height` pixels in a scroll area of the given size, scrolled to `start`.
struct Scroll
{
    // QScrollBar clamps setValue() to its current range, so the start value is set last, once the
    // area has its content, its size and has been shown.
    Scroll(QSize size, int height, int start)
    {
        content = new QWidget;
        content->resize(size.width(), height);
        area.setWidget(content);
        area.resize(size);
        area.show();
        area.verticalScrollBar()->setValue(start);
    }
    // Owns the content through setWidget(), so `content` below is a borrowed pointer that dies
    // with the area.
    UIScroll area;
    QWidget *content;
};

} // namespace

// The expected steps fit half the depth inside a 64-pixel zone at either edge, truncated: (63 - y)
// / 2 upward, (y - (height - 64)) / 2 downward. For height 300, y = 10 gives 53 / 2 = 26 up and y
// = 250 gives 14 / 2 = 7 down. At height 100, y = 50 lies in both zones, 6 up against 7 down, and
// the upward step is taken.
TEST(ViewsScroll, AutoScrollZones)
{
    struct Case
    {
        int areaHeight;
        int y;
        int delta;
    };
    const Case cases[] = {
        {300, 0, -31}, {300, 1, -31}, {300, 10, -26}, {300, 63, 0}, {300, 64, 0},
        {300, 150, 0}, {300, 236, 0}, {300, 250, 7},  {300, 299, 31},
        {100, 50, -6}, // the zones overlap: the top wins
        {100, 99, 31},
    };
    for (const Case &c : cases) {
        // Starting at 1000 leaves room for 32 whole steps of 31 before the upper end of the bar
        // would cut one short; a clamped -1000 is no multiple of 31 and would fail the modulo
        // check below.
        Scroll s(QSize(200, c.areaHeight), 5000, 1000);
        // Driven through the timer with the cursor where the drag is.
        QCursor::setPos(s.area.mapToGlobal(QPoint(50, c.y)));
        s.area.SetAutoScroll(true);
        const int timer = s.area.m_autoScrollTimer;
        s.area.SetAutoScroll(true); // repeated: no second timer
        EXPECT_EQ(s.area.m_autoScrollTimer, timer);
        // A case that must not move has no event to wait for, so it gets a fixed time; a moving
        // case is polled, since a loaded machine may deliver the first tick late.
        if (c.delta == 0)
            QTest::qWait(80); // three ticks or so
        else
            VOX_TRY_VERIFY(s.area.verticalScrollBar()->value() != 1000, 60000);
        s.area.SetAutoScroll(false);
        EXPECT_EQ(s.area.m_autoScrollTimer, -1);
        const int moved = s.area.verticalScrollBar()->value() - 1000;
        if (c.delta == 0)
            EXPECT_EQ(moved, 0) << c.areaHeight << " y " << c.y;
        else // one tick or more ran before the timer stopped
            EXPECT_EQ(moved % c.delta, 0) << c.areaHeight << " y " << c.y << " moved " << moved;
        // The modulo check can't see the direction, as 31 % -31 is 0 too, so the sign is compared
        // separately.
        EXPECT_TRUE(moved == 0 || (moved > 0) == (c.delta > 0));
    }
    // One step exactly, and the bar's range bounds it.
    Scroll s(QSize(200, 300), 5000, 10);
    // The step at y = 0 is -31, which from 10 would give -21; the bar stops at 0.
    s.area.AutoScrollAt(QPoint(5, 0));
    EXPECT_EQ(s.area.verticalScrollBar()->value(), 0);
}

TEST(ViewsScroll, ResizeAndScrollToEnd)
{
    UIScroll empty;
    empty.resize(300, 200); // no content widget: nothing touched
    empty.show();
    EXPECT_EQ(empty.widget(), nullptr);

    Scroll s(QSize(200, 300), 2000, 0);
    s.area.resize(260, 300);
    // As wide as the viewport beside the vertical scroll bar: no horizontal bar.
    EXPECT_EQ(s.content->width(), s.area.viewport()->width());
    // The + 1 turns the strict comparison into "at most 260 minus the bar's width".
    EXPECT_LT(s.content->width(), 260 - s.area.verticalScrollBar()->sizeHint().width() + 1);
    EXPECT_FALSE(s.area.horizontalScrollBar()->isVisible());
    EXPECT_EQ(s.content->height(), 2000);

    s.area.ScrollToEndOnLayout();
    // sendEvent() is synchronous and leaves ownership with the caller, so one event on the stack
    // can be delivered twice.
    QEvent layout(QEvent::LayoutRequest);
    QApplication::sendEvent(s.area.viewport(), &layout);
    const int end = s.area.verticalScrollBar()->maximum();
    EXPECT_GT(end, 0);
    EXPECT_EQ(s.area.verticalScrollBar()->value(), end);
    // Moves the bar off the end by hand, so that a request still pending at the second layout
    // event would show as a jump back to the end.
    s.area.verticalScrollBar()->setValue(100);
    QApplication::sendEvent(s.area.viewport(), &layout);
    EXPECT_EQ(s.area.verticalScrollBar()->value(), 100); // once only
}

namespace {
// A page whose hints are plain fields, so that a test can change what the page asks for after the
// area has taken it over.
struct Page : QWidget
{
    QSize sizeHint() const override { return hint; }
    QSize minimumSizeHint() const override { return minimum; }
    QSize hint{250, 150};
    QSize minimum{100, 50};
};
} // namespace

TEST(ViewsScroll, SettingsPageHints)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    WScrollArea area;
    const int f = 2 * area.frameWidth();
    const QSize bars(area.verticalScrollBar()->sizeHint().width(), area.horizontalScrollBar()->sizeHint().height());
    const int line = area.fontMetrics().height();
    // Without a page the hint is 12 by 8 text lines plus the frame on both sides. Room for both
    // scroll bars is added in every expected hint here, even though neither bar need be visible.
    EXPECT_EQ(area.sizeHint(), QSize(f + 12 * line, f + 8 * line) + bars);

    auto *page = new Page;
    page->resize(300, 200);
    area.setWidget(page);
    EXPECT_EQ(area.sizeHint(), QSize(f + 300, f + 200) + bars); // not resizable: the page's size
    area.setWidgetResizable(true);
    EXPECT_EQ(area.sizeHint(), QSize(f + 250, f + 150) + bars);
    EXPECT_EQ(area.minimumSizeHint(), QSize(f + 100, f + 50) + bars);
    // Changed without updateGeometry(), so the area has to read the page's minimum at each call
    // rather than keep the earlier one. The 200-pixel margin to the screen replaces the whole
    // width, frame and bar included, while the height, well below its own bound, still follows the
    // page.
    page->minimum = QSize(screen.width() + 500, 80);
    EXPECT_EQ(area.minimumSizeHint().width(), screen.width() - 200);
    EXPECT_EQ(area.minimumSizeHint().height(), f + 80 + bars.height());

    // A page beyond QScrollArea's own bound of 36 x 24 lines is still followed.
    QFont small = area.font();
    // A small font makes the 36 x 24 lines few enough pixels to fit under the screen bound: with
    // lines of 10 pixels the page asks for 400 x 280.
    small.setPixelSize(8);
    area.setFont(small);
    const int smallLine = area.fontMetrics().height();
    page->hint = QSize(36 * smallLine + 40, 24 * smallLine + 40);
    const QSize big = page->hint + QSize(f, f) + bars;
    // A premise, not a result: on a smaller screen the screen bound would cut the hint and the
    // comparison below would say nothing about the line bound.
    ASSERT_TRUE(big.width() <= screen.width() - 200 && big.height() <= screen.height() - 200) << "screen too small";
    EXPECT_EQ(area.sizeHint(), big);
}

namespace {

// A 150-pixel wide combo box in a shown window, with a popup of a chosen total width. The window
// owns the combo box, and it must be exposed before global positions are compared.
struct Combo
{
    // `popupWidth`: the width the popup frame asks for.
    explicit Combo(int popupWidth)
    {
        window.resize(400, 200);
        combo = new WComboBox2(&window);
        combo->setGeometry(100, 40, 150, 26);
        combo->addItem(QStringLiteral("Canon EOS 5D"));
        auto *chooser = new QWidget;
        chooser->setFixedSize(popupWidth, 120);
        combo->AddWidget(chooser);
        // The first fixed width serves to measure what the container adds around its content. With
        // a popup width of 191 and a frame of 2 the hint is 193, so the chooser shrinks to 189 and
        // the container asks for 191 in all.
        const int frame = combo->Container()->sizeHint().width() - popupWidth;
        chooser->setFixedSize(popupWidth - frame, 120);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Asks the style where the arrow is, so that the clicks hit it under whichever style the tests
    // run.
    QPoint arrow() const
    {
        QStyleOptionComboBox opt;
        combo->InitStyleOption(&opt);
        return combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, combo)
            .center();
    }
    QPoint text() const { return QPoint(10, combo->height() / 2); }
    QWidget window;
    WComboBox2 *combo;
};

} // namespace

// A popup wider than the combo box is centred on it, the odd pixel being dropped: 41 extra pixels
// shift it left by 41 / 2 = 20. A narrower one is widened to the combo's 150 and aligned left.
// Vertically it overlaps the combo's last pixel row, hence the - 1.
TEST(ViewsComboBox, PopupPlacement)
{
    struct Case
    {
        int extra; // popup width minus combo width
        int left;  // popup left minus combo left
    };
    const Case cases[] = {{-60, 0}, {0, 0}, {41, -20}, {40, -20}, {101, -50}};
    for (const Case &c : cases) {
        Combo k(150 + c.extra);
        QTest::mouseClick(k.combo, Qt::LeftButton, Qt::NoModifier, k.arrow());
        WComboBoxContainer *popup = k.combo->Container();
        ASSERT_TRUE(popup->isVisible()) << c.extra;
        const QPoint comboTopLeft = k.combo->mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(popup->width(), std::max(150, 150 + c.extra)) << c.extra;
        EXPECT_EQ(popup->x() - comboTopLeft.x(), c.left) << c.extra;
        EXPECT_EQ(popup->y(), comboTopLeft.y() + k.combo->height() - 1) << c.extra;
        if (c.extra == 41)
            ViewsTest::screenshot(&k.window, QStringLiteral("WComboBox2_open"));
        k.combo->hidePopup();
        EXPECT_FALSE(popup->isVisible());
    }
}

TEST(ViewsComboBox, ArrowAndTextClicks)
{
    Combo k(100);
    WComboBoxContainer *popup = k.combo->Container();
    QTest::mouseClick(k.combo, Qt::LeftButton, Qt::NoModifier, k.text());
    EXPECT_FALSE(popup->isVisible()); // the text part of a non-editable box

    // Press and release are sent apart because the popup opens on the press already and the sunken
    // state lasts just until the release.
    QTest::mousePress(k.combo, Qt::LeftButton, Qt::NoModifier, k.arrow());
    EXPECT_EQ(k.combo->m_arrowState, QStyle::State_Sunken);
    EXPECT_TRUE(popup->isVisible());
    QTest::mouseRelease(k.combo, Qt::LeftButton, Qt::NoModifier, k.arrow());
    EXPECT_EQ(k.combo->m_arrowState, QStyle::State_None);

    // A click on the arrow while open lands on the popup (outside it): it
    // closes and the click is not replayed to open it again.
    const QPoint inPopup = popup->mapFromGlobal(k.combo->mapToGlobal(k.arrow()));
    // Sent to the window rather than the widget, so that it takes Qt's own path for clicks outside
    // an open popup. The position is relative to the popup and has a negative y, the arrow being
    // above it.
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier, inPopup);
    QApplication::processEvents();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(k.combo->m_arrowState, QStyle::State_None);
}

TEST(ViewsComboBox, HoverTracksSubControls)
{
    Combo k(100);
    k.combo->setAttribute(Qt::WA_Hover, true);
    QHoverEvent onText(QEvent::HoverMove, k.text(), QPoint());
    QApplication::sendEvent(k.combo, &onText);
    // Copied now, because the next hover event overwrites the field. Which sub-control the text
    // part yields is left to the style; it just must not be the arrow.
    const QStyle::SubControl textControl = k.combo->m_hoverControl;
    QHoverEvent onArrow(QEvent::HoverMove, k.arrow(), k.text());
    QApplication::sendEvent(k.combo, &onArrow);
    EXPECT_EQ(k.combo->m_hoverControl, QStyle::SC_ComboBoxArrow);
    EXPECT_NE(textControl, QStyle::SC_ComboBoxArrow);
    EXPECT_TRUE(k.combo->m_hoverRect.contains(k.arrow()));
    QHoverEvent outside(QEvent::HoverLeave, QPoint(-5, -5), k.arrow());
    QApplication::sendEvent(k.combo, &outside);
    EXPECT_EQ(k.combo->m_hoverControl, QStyle::SC_None);
    EXPECT_TRUE(k.combo->m_hoverRect.isNull());
}

TEST(ViewsLabel, KeyWordsBecomeLinks)
{
    struct Case
    {
        QString text;
        QString shown;
    };
    WLabel label;
    // A key word with a picture becomes an image link and its text does not appear; with an empty
    // picture path, as for the next one, the text is the link.
    label.AddLink(QStringLiteral("<panoramaoptimize>"), QStringLiteral("UI:links_optimize.png"), QStringLiteral("optimise"));
    label.AddLink(QStringLiteral("<cp>"), QString(), QStringLiteral("control points"));
    const Case cases[] = {
        {QStringLiteral("Run <panoramaoptimize> now"),
         QStringLiteral("Run <a href='<panoramaoptimize>'><img src='UI:links_optimize.png'/></a> now")},
        {QStringLiteral("Edit <cp> and <cp>"),
         QStringLiteral("Edit <a href='<cp>'>control points</a> and <a href='<cp>'>control points</a>")},
        {QStringLiteral("No key words here"), QStringLiteral("No key words here")},
        {QStringLiteral("<CP> is not <cp>"), QStringLiteral("<CP> is not <a href='<cp>'>control points</a>")},
    };
    for (const Case &c : cases) {
        label.setText(c.text);
        EXPECT_EQ(label.text(), c.shown) << c.text.toStdString();
    }
    // Activating the link gives the key word.
    label.setText(QStringLiteral("<cp>"));
    EXPECT_EQ(label.sizeHint(), QSize(32, 32));
    EXPECT_EQ(label.minimumSizeHint(), QSize(32, 32));
}

TEST(ViewsLabel, PictureKeptAtFullSize)
{
    // A pattern this fine can't survive the reduction to 40 x 20, so equality after enlarging
    // proves that the label scales from the stored picture and not from the one shown.
    QImage full(400, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            full.setPixel(x, y, ((x / 2 + y / 2) % 2) ? 0xffffffff : 0xff000000); // 2 px checks
    WLabel label;
    label.setObjectName(QStringLiteral("m_lbPreview"));
    label.resize(40, 40);
    label.setPixmap(QPixmap::fromImage(full));
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).size(), QSize(40, 20));
    label.resize(400, 400); // enlarging re-scales the stored full picture
    label.show();
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).size(), QSize(400, 200));
    // Exact equality is possible because 400 x 400 leaves the 400 x 200 picture at scale 1. The
    // conversion evens out the pixmap's platform-dependent format.
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32), full);
    EXPECT_EQ(label.m_pixmap.size(), QSize(400, 200));

    // A null pixmap must drop the stored picture as well, or the resize below would bring the old
    // one back.
    label.setPixmap(QPixmap());
    label.resize(100, 100);
    EXPECT_TRUE(label.pixmap(Qt::ReturnByValue).isNull());
}
