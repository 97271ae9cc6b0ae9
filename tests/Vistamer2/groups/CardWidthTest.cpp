// A group card's height follows its width: a narrower card wraps its caption
// over more lines and still shows its whole summary, a wider one gives the
// room back.
#include "GroupsPaneFixture.h"
#include "VistamerKernel/kernel/ExifJpeg.h"

#include "Vistamer2/views/UIScroll.h"
#include "Zui/ZuiTestSupport.h"

#include <QScrollBar>
#include <QTextEdit>
#include <QTreeView>

using GroupCardWidth = GroupsPaneFixture;

// The pane narrowed, widened and narrowed again, and a third card that
// brings the pane's scroll bar: every card is as high as it asks to be, and
// its summary shows every row without a scroll bar of its own.
TEST_F(GroupCardWidth, CardsTakeTheHeightTheirNewWidthNeeds)
{
    make();
    QList<UIGroup *> cards;
    for (int i = 0; i < 2; ++i) {
        cards << newCard();
        const QString path = dir.filePath(QStringLiteral("w%1.jpg").arg(i));
        ASSERT_TRUE(writeExifJpeg(path, "2024:05:01 10:00:00", 35));
        addStack(cards.back(), {path});
    }
    auto *scroll = view->findChild<UIScroll *>();
    ASSERT_NE(scroll, nullptr);
    const auto settled = [&] {
        for (UIGroup *card : cards) {
            auto *summary = card->findChild<QTextEdit *>();
            if (!summary || card->height() != card->sizeHint().height() || summary->verticalScrollBar()->isVisible())
                return false;
        }
        return true;
    };
    // The layout follows a resize through posted events: given a few
    // seconds (a sanitizer's build is slow), then checked.
    const auto check = [&](const char *when) {
        (void)QTest::qWaitFor(settled, 5000);
        for (UIGroup *card : cards) {
            auto *summary = card->findChild<QTextEdit *>();
            ASSERT_NE(summary, nullptr);
            EXPECT_EQ(card->height(), card->sizeHint().height()) << when << " at " << view->width();
            EXPECT_FALSE(summary->verticalScrollBar()->isVisible()) << when << " at " << view->width();
        }
    };
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (int width : {900, 380, 900, 450}) {
        view->resize(width, 820);
        check("resized");
    }
    ZuiTest::screenshot(view.get(), QStringLiteral("UIGroup_width_narrowed"));

    // At 400 pixels two cards fit the pane; a copied group below the first
    // brings the scroll bar, which takes from every card's width.
    view->resize(400, 820);
    (void)QTest::qWaitFor(settled, 5000);
    ASSERT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    auto *tree = cards[0]->findChild<QTreeView *>(QStringLiteral("UIGroup_TreeView"));
    ASSERT_NE(tree, nullptr);
    tree->selectionModel()->select(tree->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    cards[0]->OnCopyToNewGroup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->cards().size() == 3; }, 20000));
    cards = view->cards();
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }, 5000));
    check("after the copy");
    ZuiTest::screenshot(view.get(), QStringLiteral("UIGroup_width_scroll_bar_came"));
}
