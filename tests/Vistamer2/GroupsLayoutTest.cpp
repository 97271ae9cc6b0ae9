// The card layout: stacking at the container's width, hidden cards, the
// container's height, announced cards placed below their announcer.
#include "Vistamer2/views/GroupsLayout.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A card of a fixed hint height that can announce itself to its layout.
class Card : public QWidget
{
    Q_OBJECT
public:
    // The height is fixed at construction, so the expected rectangles can be worked out by hand.
    explicit Card(int height, QWidget *parent = nullptr) : QWidget(parent), m_height(height) {}
    // The hint width of 50 should never show up in a result: the layout stretches each card to the
    // container's width less both margins.
    QSize sizeHint() const override { return QSize(50, m_height); }
    void announce() { emit setSenderToLayout(this); }
signals:
    void setSenderToLayout(QWidget *card);

private:
    int m_height;
};

struct Container
{
    Container()
    {
        layout = new GroupsLayout(-1);
        layout->setMargin(3);
        layout->setSpacing(6);
        // The widget takes ownership of the layout here, so the raw pointer is valid as long as
        // the widget and is not deleted by hand.
        widget.setLayout(layout);
    }
    Card *add(int height)
    {
        auto *c = new Card(height, &widget);
        layout->addWidget(c);
        return c;
    }
    QWidget widget;
    GroupsLayout *layout;
};

} // namespace

TEST(GroupsLayout, StacksVisibleCardsAndSizesTheContainer)
{
    const struct
    {
        QList<int> heights;
        QList<bool> hidden;
        QList<QRect> expected; // of the visible cards, in order
        // The height adds a spacing after each visible card, the last included, and no bottom
        // margin: 3 + (100 + 6) + (50 + 6) = 165. With nothing visible only the top margin of 3
        // remains.
        int containerHeight;
    } cases[] = {
        {{100, 50}, {false, false}, {QRect(3, 3, 394, 100), QRect(3, 109, 394, 50)}, 165},
        {{100, 40, 50}, {false, true, false}, {QRect(3, 3, 394, 100), QRect(3, 109, 394, 50)}, 165},
        {{100, 50}, {true, true}, {}, 3},
        {{}, {}, {}, 3},
    };
    for (const auto &c : cases) {
        Container box;
        QList<Card *> cards;
        for (int i = 0; i < c.heights.size(); ++i) {
            cards << box.add(c.heights[i]);
            cards.last()->setVisible(!c.hidden[i]);
        }
        // Called directly, as the container is never shown. The layout itself resizes the widget:
        // the width of 400 is kept, the height of 500 is replaced by the computed one.
        box.layout->setGeometry(QRect(0, 0, 400, 500));
        QList<QRect> got;
        // isHidden() tells the explicitly hidden cards apart; isVisible() would be false for every
        // card while the container is not shown.
        for (Card *card : cards)
            if (!card->isHidden())
                got << card->geometry();
        EXPECT_EQ(got, c.expected) << c.heights.size();
        EXPECT_EQ(box.widget.size(), QSize(400, c.containerHeight)) << c.heights.size();
    }
}

TEST(GroupsLayout, SizesAndIndexing)
{
    Container empty;
    // The 5 matches an invalid QSize of -1 by -1 plus a margin of 3 on both sides.
    EXPECT_EQ(empty.layout->minimumSize(), QSize(5, 5));
    EXPECT_EQ(empty.layout->sizeHint(), QSize(5, 5));
    EXPECT_EQ(empty.layout->itemAt(0), nullptr);
    EXPECT_EQ(empty.layout->takeAt(-1), nullptr);
    EXPECT_TRUE(empty.layout->hasHeightForWidth());
    EXPECT_EQ(empty.layout->heightForWidth(400), -1);
    EXPECT_EQ(empty.layout->expandingDirections(), Qt::Orientations());

    Container box;
    Card *a = box.add(100);
    box.add(50);
    a->setMinimumSize(80, 30);
    // Margins are added on both sides: 80 + 6 by 30 + 6. The second card sets no minimum and adds
    // nothing.
    EXPECT_EQ(box.layout->minimumSize(), QSize(86, 36));

    // Hidden cards count as well.
    Container mixed;
    Card *shown = mixed.add(50);
    Card *hidden = mixed.add(80);
    shown->setMinimumSize(200, 50);
    hidden->setMinimumSize(200, 80);
    hidden->hide();
    // The heights are not summed: the largest one counts, here that of the hidden card, so 80 + 6
    // = 86.
    EXPECT_EQ(mixed.layout->minimumSize(), QSize(206, 86));
    EXPECT_EQ(mixed.layout->sizeHint(), QSize(206, 86));
    EXPECT_EQ(box.layout->count(), 2);
    QLayoutItem *taken = box.layout->takeAt(0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->widget(), a);
    // takeAt() hands the item to the caller. Deleting it leaves the card alive, as a child of the
    // container widget.
    delete taken;
    EXPECT_EQ(box.layout->count(), 1);
}

TEST(GroupsLayout, AnnouncedCardGetsTheNextCardBelowIt)
{
    Container box;
    Card *first = box.add(10);
    Card *second = box.add(10);
    Card *third = box.add(10);
    // The signal reaches the layout through the connection made when the card was added, and it
    // affects the next card added.
    second->announce();
    Card *below = box.add(10); // right below the announcer
    Card *end = box.add(10);   // one announcement places one card
    QList<QWidget *> order;
    for (int i = 0; i < box.layout->count(); ++i)
        order << box.layout->itemAt(i)->widget();
    EXPECT_EQ(order, (QList<QWidget *>{first, second, below, third, end}));

    // An announcer that is not in this layout: appended.
    Card stranger(10);
    // Set directly, since a card that was never added has no connection through which to announce
    // itself.
    box.layout->setSender(&stranger);
    Card *appended = box.add(10);
    EXPECT_EQ(box.layout->itemAt(box.layout->count() - 1)->widget(), appended);
    // Plain widgets without the signal join without a connection.
    auto *plain = new QWidget(&box.widget);
    box.layout->addWidget(plain);
    EXPECT_EQ(box.layout->itemAt(box.layout->count() - 1)->widget(), plain);
}

#include "GroupsLayoutTest.moc"
