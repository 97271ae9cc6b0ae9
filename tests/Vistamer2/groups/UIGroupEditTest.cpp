// Editing a card's pictures and stacks: copy and paste, remove, keep, split,
// restacking (selection, every N, one per picture), the stacks-by-N dialog
// and opening a picture's folder.
#include "common/EventuallyTrue.h"
#include "GroupsPaneFixture.h"

#include "Vistamer2/groups/GroupSTDModel.h"
#include "Vistamer2/groups/UICreateStacksByN.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "Zui/ZuiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace {
using GroupEditing = GroupsPaneFixture;

QTreeView *treeOf(UIGroup *card)
{
    return card->findChild<QTreeView *>(QStringLiteral("UIGroup_TreeView"));
}

// The group's stacks as file names, a stack's in stack order.
QStringList stacksOf(UIGroup *card)
{
    QStringList out;
    for (const StackDef *stack : card->GetGroup()->Definition()->stacks) {
        QStringList names;
        for (const QPointer<ImageDef> &p : stack->images)
            if (const ImageDef *def = p.data())
                names << def->GetFileName().section(QLatin1Char('.'), 0, 0);
        out << names.join(QLatin1Char(' '));
    }
    return out;
}

void selectRows(UIGroup *card, const QList<QModelIndex> &rows)
{
    QItemSelectionModel *selection = treeOf(card)->selectionModel();
    selection->clearSelection();
    for (const QModelIndex &row : rows) {
        selection->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
        selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

QModelIndex topRow(UIGroup *card, int row)
{
    return treeOf(card)->model()->index(row, 0);
}

// Handles the next stacks-by-N dialog: notes its initial values, then runs `act`.
struct StacksByNAnswer
{
    explicit StacksByNAnswer(std::function<void(UICreateStacksByN *)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<UICreateStacksByN *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            m_timer.stop();
            n = dialog->findChild<QSpinBox *>(QStringLiteral("spinBoxN"))->value();
            shownIndex = dialog->findChild<QSpinBox *>(QStringLiteral("spinBoxIndex"))->value();
            m_act(dialog);
        });
        m_timer.start(10);
    }
    int n = 0, shownIndex = 0;
    std::function<void(UICreateStacksByN *)> m_act;
    QTimer m_timer;
};

void choose(UICreateStacksByN *dialog, int n, int shownIndex)
{
    dialog->findChild<QSpinBox *>(QStringLiteral("spinBoxN"))->setValue(n);
    dialog->findChild<QSpinBox *>(QStringLiteral("spinBoxIndex"))->setValue(shownIndex);
    dialog->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
}
} // namespace

TEST(StacksByN, CutsSortedPicturesAndSwapsTheMain)
{
    std::vector<std::unique_ptr<ImageDef>> owned;
    const auto pictures = [&](int count) {
        QList<QPointer<ImageDef>> list;
        for (int i = count; i >= 1; --i) { // handed in reverse: the cut sorts by path
            owned.emplace_back(new ImageDef);
            owned.back()->path = QStringLiteral("/s/p%1.jpg").arg(i);
            list << QPointer<ImageDef>(owned.back().get());
        }
        return list;
    };
    const auto names = [](const QList<QList<QPointer<ImageDef>>> &stacks) {
        QStringList out;
        for (const auto &stack : stacks) {
            QStringList s;
            for (const QPointer<ImageDef> &p : stack)
                s << p->path.mid(3, 2);
            out << s.join(' ');
        }
        return out;
    };
    const auto sizes = [](const QList<QList<QPointer<ImageDef>>> &stacks) {
        QList<int> out;
        for (const auto &stack : stacks)
            out << stack.size();
        return out;
    };
    struct Case
    {
        int count, n, mainIndex;
        QStringList stacks; // names, or empty: only `sizes` checked
        QList<int> sizes;
    } cases[] = {
        {8, 3, 1, {"p2 p1 p3", "p5 p4 p6", "p8 p7"}, {3, 3, 2}},
        {8, 3, 2, {"p3 p2 p1", "p6 p5 p4", "p7 p8"}, {3, 3, 2}},
        {9, 3, 0, {"p1 p2 p3", "p4 p5 p6", "p7 p8 p9"}, {3, 3, 3}},
        {10, 3, 0, {}, {3, 3, 3, 1}},
        {4, 3, 2, {"p3 p2 p1", "p4"}, {3, 1}}, // the last stack is too short for the main index
    };
    for (const Case &c : cases) {
        const auto stacks = stacksByN(pictures(c.count), c.n, c.mainIndex);
        EXPECT_EQ(sizes(stacks), c.sizes) << c.count << " " << c.mainIndex;
        if (!c.stacks.isEmpty()) {
            EXPECT_EQ(names(stacks), c.stacks) << c.count << " " << c.mainIndex;
        }
    }
}

TEST(StacksByNDialog, RangesFollowN)
{
    UICreateStacksByN dialog(7, 3, 0);
    auto *n = dialog.findChild<QSpinBox *>(QStringLiteral("spinBoxN"));
    auto *index = dialog.findChild<QSpinBox *>(QStringLiteral("spinBoxIndex"));
    auto *slider = dialog.findChild<QSlider *>(QStringLiteral("horizontalSliderIndex"));
    ASSERT_TRUE(n && index && slider);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create stacks by N"));
    EXPECT_EQ(n->value(), 3);
    EXPECT_EQ(n->minimum(), 2);
    EXPECT_EQ(n->maximum(), 7);
    EXPECT_EQ(index->value(), 1);
    EXPECT_EQ(index->minimum(), 1);
    EXPECT_EQ(index->maximum(), 3);
    EXPECT_EQ(slider->maximum(), 3);
    n->setValue(4);
    slider->setValue(4);
    EXPECT_EQ(index->value(), 4);
    n->setValue(2);
    EXPECT_EQ(index->maximum(), 2);
    EXPECT_EQ(index->value(), 2);
    EXPECT_EQ(slider->value(), 2);
    EXPECT_EQ(dialog.GetN(), 2);
    EXPECT_EQ(dialog.GetMainIndex(), 1);

    // The first picture alone in its stack: N 3 shown as 2, the index range stays 1..3.
    UICreateStacksByN small(2, 3, 0);
    EXPECT_EQ(small.findChild<QSpinBox *>(QStringLiteral("spinBoxN"))->value(), 2);
    EXPECT_EQ(small.findChild<QSpinBox *>(QStringLiteral("spinBoxIndex"))->maximum(), 3);
    small.show();
    ZuiTest::screenshot(&small, QStringLiteral("UICreateStacksByN"));
}

TEST_F(GroupEditing, CopyPasteRemoveKeep)
{
    make();
    UIGroup *a = newCard();
    UIGroup *b = newCard();
    const QString p1 = picture(QStringLiteral("p1.jpg"), 1), p2 = picture(QStringLiteral("p2.jpg"), 2),
                  p3 = picture(QStringLiteral("p3.jpg"), 3), p4 = picture(QStringLiteral("p4.jpg"), 4);
    addStack(a, {p1, p2});
    addStack(a, {p3});
    addStack(a, {p4});
    ASSERT_EQ(stacksOf(a), (QStringList{"p1 p2", "p3", "p4"}));

    // A stack row and one of its own picture rows: the stack twice on the clipboard.
    const QModelIndex child = treeOf(a)->model()->index(1, 0, topRow(a, 0));
    selectRows(a, {topRow(a, 0), child});
    action(a, "&Copy images")->trigger();
    const QVector<QStringList> copied = readFullFilenames(
        QApplication::clipboard()->mimeData()->data(QString::fromLatin1(kFullFilenamesMime)));
    EXPECT_EQ(copied, (QVector<QStringList>{{p1, p2}, {p1, p2}}));
    EXPECT_TRUE(action(b, "&Paste images")->isEnabled());
    // Into the source card: nothing; into B: the stack once.
    a->OnPaste();
    EXPECT_EQ(stacksOf(a).size(), 3);
    b->OnPaste();
    EXPECT_EQ(stacksOf(b), (QStringList{"p1 p2"}));

    // While the group detects, a paste and a removal are refused.
    b->OnDetectionStart(b->GetGroup());
    EXPECT_FALSE(action(b, "&Paste images")->isEnabled());
    selectRows(b, {topRow(b, 0)});
    b->OnRemove();
    EXPECT_EQ(stacksOf(b).size(), 1);
    b->OnDetectionDone(b->GetGroup());

    // Removing a selected picture row inside a stack removes its stack (and ends).
    selectRows(b, {treeOf(b)->model()->index(0, 0, topRow(b, 0))});
    b->OnRemove();
    EXPECT_TRUE(stacksOf(b).isEmpty());

    // Keep with only picture rows selected: their stacks go too.
    selectRows(a, {treeOf(a)->model()->index(0, 0, topRow(a, 0)), topRow(a, 2)});
    a->OnKeep();
    EXPECT_EQ(stacksOf(a), (QStringList{"p4"}));
    EXPECT_EQ(treeOf(a)->model()->rowCount(), 1);

    // Another program's text on the clipboard turns paste off.
    QApplication::clipboard()->setText(QStringLiteral("text"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !action(a, "&Paste images")->isEnabled(); }, 10000));
}

TEST_F(GroupEditing, RestackKeepsEveryPicture)
{
    make();
    UIGroup *card = newCard();
    QStringList paths;
    for (int i = 1; i <= 5; ++i)
        paths << picture(QStringLiteral("u%1.jpg").arg(i), i);
    addStack(card, {paths[4], paths[2], paths[0], paths[1], paths[3]});
    // Unstack of five: five stacks sorted by path.
    selectRows(card, {topRow(card, 0)});
    card->DispatchStack();
    EXPECT_EQ(stacksOf(card), (QStringList{"u1", "u2", "u3", "u4", "u5"}));

    // One stack of the selection, in selection order.
    selectRows(card, {topRow(card, 3), topRow(card, 1)});
    card->CreateStack();
    EXPECT_EQ(stacksOf(card), (QStringList{"u1", "u3", "u5", "u4 u2"}));

    // Stacks by N over the whole card (fewer than two selected): initial N 3,
    // index 1; every picture ends in a stack.
    treeOf(card)->selectionModel()->clearSelection();
    {
        StacksByNAnswer answer([](UICreateStacksByN *d) { choose(d, 2, 2); });
        card->CreateStackByN();
        EXPECT_EQ(answer.n, 3);
        EXPECT_EQ(answer.shownIndex, 1);
    }
    EXPECT_EQ(stacksOf(card), (QStringList{"u2 u1", "u4 u3", "u5"}));

    // A four-picture stack whose main picture is third by path: N 4, index 3;
    // cancelling changes nothing.
    UIGroup *four = newCard();
    QStringList q;
    for (int i = 1; i <= 4; ++i)
        q << picture(QStringLiteral("q%1.jpg").arg(i), 10 + i);
    addStack(four, {q[2], q[0], q[1], q[3]});
    {
        StacksByNAnswer answer([](UICreateStacksByN *d) { d->reject(); });
        four->CreateStackByN();
        EXPECT_EQ(answer.n, 4);
        EXPECT_EQ(answer.shownIndex, 3);
    }
    EXPECT_EQ(stacksOf(four), (QStringList{"q3 q1 q2 q4"}));
}

TEST_F(GroupEditing, SplitMovesTheRestIntoANewCardBelow)
{
    make();
    UIGroup *a = newCard();
    UIGroup *last = newCard();
    for (int i = 1; i <= 4; ++i)
        addStack(a, {picture(QStringLiteral("r%1.jpg").arg(i), i)});
    QItemSelectionModel *selection = treeOf(a)->selectionModel();
    selection->setCurrentIndex(topRow(a, 2), QItemSelectionModel::NoUpdate);
    a->OnSplitGroup();
    EXPECT_EQ(stacksOf(a), (QStringList{"r1", "r2"}));
    VOX_TRY_COMPARE(view->cards().size(), 3, 20000);
    UIGroup *made = view->cards()[1];
    EXPECT_NE(made, last);
    VOX_TRY_COMPARE(stacksOf(made), (QStringList{"r3", "r4"}), 20000);
}

TEST_F(GroupEditing, OpenContainingFolderBuildsALocalAddress)
{
    make();
    UIGroup *card = newCard();
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a #1 100%")));
    const QString odd = picture(QStringLiteral("a #1 100%/x.jpg"), 1);
    addStack(card, {odd});
    ZuiTest::OpenedUrls opened;
    treeOf(card)->selectionModel()->setCurrentIndex(topRow(card, 0), QItemSelectionModel::NoUpdate);
    card->OpenContainingFolder();
    ASSERT_EQ(opened.urls.size(), 1);
    const QUrl url(opened.urls[0]);
    EXPECT_EQ(url.toLocalFile(), dir.filePath(QStringLiteral("a #1 100%")));
    EXPECT_FALSE(opened.urls[0].startsWith(QStringLiteral("file:////")));
    // A folder that is gone opens nothing.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("a #1 100%"))).removeRecursively());
    card->OpenContainingFolder();
    EXPECT_EQ(opened.urls.size(), 1);
}
