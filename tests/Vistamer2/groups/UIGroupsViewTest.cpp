// The groups pane and its cards over the real managers: thumbnail size,
// cards from manager announcements, drops, detection display and locking.
#include "common/EventuallyTrue.h"
#include "common/TestData.h"
#include "GroupsPaneFixture.h"
#include "VistamerKernel/kernel/ExifJpeg.h"

#include "Vistamer2/groups/GroupSTDModel.h"
#include "Vistamer2/views/UIScroll.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZTools/ZException.h"
#include "Zui/ZuiTestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QScrollBar>
#include <QTextEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <cmath>

namespace {
struct GroupsPane : GroupsPaneFixture
{
    // Two new cards of three one-picture stacks each.
    void twoCardsOfThree(UIGroup *&a, UIGroup *&b)
    {
        a = newCard();
        b = newCard();
        for (int i = 0; i < 3; ++i) {
            addStack(a, {picture(QStringLiteral("a%1.jpg").arg(i), i)});
            addStack(b, {picture(QStringLiteral("b%1.jpg").arg(i), 10 + i)});
        }
    }
};

QString titleOf(UIGroup *card)
{
    for (QLabel *l : card->findChildren<QLabel *>())
        if (l->text().startsWith(QStringLiteral("Group ")))
            return l->text();
    return QString();
}

QStringList pathsOf(UIGroup *card)
{
    QStringList paths;
    for (const QPointer<ImageDef> &p : card->GetImageDefs())
        if (const ImageDef *def = p.data())
            paths << def->GetPath();
    return paths;
}

// Sends a drag enter and, when accepted with an action, the drop; answers the
// drop's action (IgnoreAction when refused while dragging).
struct DragResult
{
    Qt::DropAction enter = Qt::IgnoreAction;
    bool enterAccepted = false;
    Qt::DropAction drop = Qt::IgnoreAction;
    bool dropAccepted = false;
};

DragResult dragAndDrop(UIGroup *card, QMimeData *data, Qt::DropAction proposed, bool drop = true)
{
    DragResult r;
    const QPoint at(card->width() / 2, card->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                          proposed == Qt::MoveAction ? Qt::ShiftModifier : Qt::NoModifier);
    enter.setDropAction(proposed);
    enter.ignore();
    QApplication::sendEvent(card, &enter);
    r.enterAccepted = enter.isAccepted();
    r.enter = enter.dropAction();
    if (drop && r.enterAccepted && r.enter != Qt::IgnoreAction) {
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                         proposed == Qt::MoveAction ? Qt::ShiftModifier : Qt::NoModifier);
        event.setDropAction(proposed);
        event.ignore();
        QApplication::sendEvent(card, &event);
        r.dropAccepted = event.isAccepted();
        r.drop = event.dropAction();
    }
    return r;
}

// The records of a card's top-level rows, as its views drag them.
QMimeData *rowsOf(UIGroup *card, const QList<int> &rows)
{
    auto *tree = card->findChild<QTreeView *>(QStringLiteral("UIGroup_TreeView"));
    QModelIndexList indexes;
    for (int row : rows)
        indexes << tree->model()->index(row, 0);
    return tree->model()->mimeData(indexes);
}

QMimeData *urls(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> list;
    for (const QString &p : paths)
        list << QUrl::fromLocalFile(p);
    data->setUrls(list);
    return data;
}
} // namespace

TEST_F(GroupsPane, ThumbnailSizeIsClampedStoredAndAnnounced)
{
    struct Case
    {
        QVariant stored;
        int shown;
    };
    for (const Case &c : {Case{200, 128}, Case{QVariant(), 80}, Case{10, 32}, Case{50, 50}}) {
        settings->remove(QStringLiteral("UIGroupsView/ThumbnailSize"));
        if (c.stored.isValid())
            settings->setValue(QStringLiteral("UIGroupsView/ThumbnailSize"), c.stored);
        make();
        EXPECT_EQ(view->thumbnailSize(), c.shown) << c.stored.toInt();
        view.reset();
        EXPECT_EQ(settings->value(QStringLiteral("UIGroupsView/ThumbnailSize"), 0), c.shown);
        app.reset();
    }

    settings->setValue(QStringLiteral("UIGroupsView/ThumbnailSize"), 128);
    make();
    QSignalSpy sizes(view.get(), &UIGroupsView::ThumbnailSizeChanged);
    view->ThumbnailBigger(); // at the limit: still one announcement
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes[0][0].toSize(), QSize(128, 128));
    view->ThumbnailSmaller();
    ASSERT_EQ(sizes.count(), 2);
    EXPECT_EQ(sizes[1][0].toSize(), QSize(127, 127));
    view->findChild<QSlider *>()->setValue(100); // by hand: one per change
    ASSERT_EQ(sizes.count(), 3);
    EXPECT_EQ(sizes[2][0].toSize(), QSize(100, 100));

    // A card made now starts with the current size and follows later changes.
    UIGroup *card = newCard();
    ASSERT_TRUE(card);
    auto *icons = card->findChild<QListView *>(QStringLiteral("UIGroup_ListView"));
    EXPECT_EQ(icons->iconSize(), QSize(100, 100));
    view->ThumbnailSmaller();
    EXPECT_EQ(icons->iconSize(), QSize(99, 99));
}

TEST_F(GroupsPane, ToolbarAndCardsFromTheManagers)
{
    make();
    auto *toolbar = view->findChild<QToolBar *>(QStringLiteral("UIGroupsView_ToolBar"));
    ASSERT_TRUE(toolbar);
    QStringList texts;
    for (QAction *a : toolbar->actions())
        if (!a->text().isEmpty())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{"&Detect/Stop all", "&New group", "Close all groups"}));
    EXPECT_EQ(view->m_actNewGroup->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    EXPECT_EQ(view->m_actDetectStopAll->toolTip(), QStringLiteral("Detect/stop all"));
    EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("QLabel_Minus")));
    EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("QLabel_Plus")));
    EXPECT_TRUE(view->findChild<UIScroll *>());

    // Detect/Stop all without a group starts nothing.
    view->m_actDetectStopAll->trigger();
    EXPECT_TRUE(view->detectionIdle());
    EXPECT_FALSE(VistamerApp::threadingManager()->IsDetecting());

    UIGroup *first = newCard();
    UIGroup *second = newCard();
    ASSERT_EQ(view->cards().size(), 2);
    EXPECT_EQ(titleOf(first), QStringLiteral("Group 1 - Detection not launched yet"));
    EXPECT_EQ(titleOf(second), QStringLiteral("Group 2 - Detection not launched yet"));
    EXPECT_EQ(VistamerApp::groupsManager()->Groups().size(), 2u);
    // A card that announced itself places the next new card right below it.
    emit first->setSenderToLayout(first);
    UIGroup *third = newCard();
    EXPECT_EQ(view->cards(), (QList<UIGroup *>{first, third, second}));

    // Close all: every enabled card closes (and its group), a disabled one stays.
    second->setEnabled(false);
    QPointer<UIGroup> kept(second);
    for (QAction *a : view->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        if (a->text() == QStringLiteral("Close all groups"))
            a->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(kept);
    EXPECT_EQ(view->cards(), (QList<UIGroup *>{second}));
    EXPECT_EQ(VistamerApp::groupsManager()->Groups().size(), 1u);
}

TEST_F(GroupsPane, FileDropsTakeOnlyPictures)
{
    make();
    UIGroup *card = newCard();
    card->resize(400, 300);
    const QString a = picture(QStringLiteral("a.jpg"), 1), b = picture(QStringLiteral("b.jpg"), 2);
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no picture");
    }
    QDir().mkpath(dir.filePath(QStringLiteral("folder.jpg")));
    struct Case
    {
        QStringList files;
        Qt::DropAction enter;
    } cases[] = {
        {{a, text}, Qt::IgnoreAction},          // one non-picture: refused from the start
        {{dir.path()}, Qt::IgnoreAction},       // a folder
        {{b, dir.filePath(QStringLiteral("folder.jpg")), a}, Qt::IgnoreAction}, // a folder named like a picture is none
        {{b, a}, Qt::CopyAction},               // pictures only
    };
    for (const Case &c : cases) {
        std::unique_ptr<QMimeData> data(urls(c.files));
        const DragResult r = dragAndDrop(card, data.get(), Qt::MoveAction, false);
        EXPECT_TRUE(r.enterAccepted);
        EXPECT_EQ(r.enter, c.enter) << c.files.join(' ').toStdString();
    }

    // The drop sorts the pictures and keeps the busy actions off until the
    // command closes.
    std::unique_ptr<QMimeData> data(urls({b, a}));
    const DragResult r = dragAndDrop(card, data.get(), Qt::MoveAction);
    EXPECT_TRUE(r.dropAccepted);
    EXPECT_EQ(r.drop, Qt::CopyAction);
    EXPECT_FALSE(action(card, "Close")->isEnabled());
    VOX_TRY_VERIFY(action(card, "Close")->isEnabled(), 20000);
    VOX_TRY_COMPARE(pathsOf(card).size(), 2, 20000);
    QStringList taken = pathsOf(card);
    taken.sort();
    EXPECT_EQ(taken, (QStringList{a, b}));
}

TEST_F(GroupsPane, RowsDraggedBetweenCards)
{
    make();
    UIGroup *a = newCard();
    UIGroup *b = newCard();
    a->resize(400, 300);
    b->resize(400, 300);
    const QString p1 = picture(QStringLiteral("p1.jpg"), 1), p2 = picture(QStringLiteral("p2.jpg"), 2),
                  p3 = picture(QStringLiteral("p3.jpg"), 3);
    addStack(a, {p1, p2});
    addStack(a, {p3});
    ASSERT_EQ(stackCount(a), 2);

    // Own rows over the own card: refused, nothing added.
    {
        std::unique_ptr<QMimeData> own(rowsOf(a, {0}));
        const DragResult r = dragAndDrop(a, own.get(), Qt::MoveAction, false);
        EXPECT_TRUE(r.enterAccepted);
        EXPECT_EQ(r.enter, Qt::IgnoreAction);
        QDropEvent drop(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(a, &drop);
        EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);
        EXPECT_EQ(stackCount(a), 2);
    }
    // A copy adds the stack to B as one stack and keeps A.
    {
        std::unique_ptr<QMimeData> rows(rowsOf(a, {0}));
        const DragResult r = dragAndDrop(b, rows.get(), Qt::CopyAction);
        EXPECT_EQ(r.drop, Qt::CopyAction);
        EXPECT_EQ(stackCount(b), 1);
        EXPECT_EQ(pathsOf(b), (QStringList{p1, p2}));
        EXPECT_EQ(stackCount(a), 2);
    }
    // A move of pictures B takes: accepted as a move; the source view then
    // removes the rows, which takes the pictures out of A.
    {
        std::unique_ptr<QMimeData> rows(rowsOf(a, {1}));
        const DragResult r = dragAndDrop(b, rows.get(), Qt::MoveAction);
        EXPECT_EQ(r.drop, Qt::MoveAction);
        EXPECT_EQ(pathsOf(b), (QStringList{p1, p2, p3}));
        auto *model = a->findChild<QTreeView *>(QStringLiteral("UIGroup_TreeView"))->model();
        model->removeRows(1, 1);
        EXPECT_EQ(pathsOf(a), (QStringList{p1, p2}));
    }
    // A move of a picture that no longer exists: B cannot take it, so the
    // drop ends as a copy and A keeps its row.
    {
        UIGroup *c = newCard();
        const QString gone = picture(QStringLiteral("gone.jpg"), 4);
        addStack(c, {gone});
        ASSERT_TRUE(QFile::remove(gone));
        std::unique_ptr<QMimeData> rows(rowsOf(c, {0}));
        const DragResult r = dragAndDrop(b, rows.get(), Qt::MoveAction);
        EXPECT_TRUE(r.dropAccepted);
        EXPECT_EQ(r.drop, Qt::CopyAction);
        EXPECT_EQ(stackCount(c), 1);
        EXPECT_FALSE(pathsOf(b).contains(gone));
    }
    // The context menu only opens over the pictures.
    a->show();
    QContextMenuEvent outside(QContextMenuEvent::Mouse, QPoint(1, 1), a->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(a, &outside);
    auto *menu = a->findChild<QMenu *>();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->actions().isEmpty());
    auto *icons = a->findChild<QListView *>(QStringLiteral("UIGroup_ListView"));
    const QPoint inside = icons->mapToGlobal(icons->rect().center());
    QContextMenuEvent over(QContextMenuEvent::Mouse, a->mapFromGlobal(inside), inside);
    QApplication::sendEvent(a, &over);
    QStringList entries;
    for (QAction *e : menu->actions())
        entries << (e->isSeparator() ? QStringLiteral("-") : e->text());
    EXPECT_EQ(entries, (QStringList{"&Open containing folder...", "&View image...", "-", "View", "-",
                                    "&Reload pictures", "-", "&Add images...", "&Remove images",
                                    "Keep selected images", "&Copy images", "&Paste images", "-",
                                    "Copy images to a &new group", "&Move images to a new group",
                                    "Split group here", "-", "Group selection into stack",
                                    "Create stacks by N...", "Unstack"}));
    menu->hide();
}

TEST_F(GroupsPane, SelectionDecidesTheActions)
{
    make();
    UIGroup *card = newCard();
    const QString p1 = picture(QStringLiteral("s1.jpg"), 1), p2 = picture(QStringLiteral("s2.jpg"), 2);
    addStack(card, {p1, p2});
    auto *tree = card->findChild<QTreeView *>(QStringLiteral("UIGroup_TreeView"));
    const char *selectionActions[] = {"&Copy images", "&Remove images", "Keep selected images",
                                      "Copy images to a &new group", "&Move images to a new group"};
    for (const char *a : selectionActions)
        EXPECT_FALSE(action(card, a)->isEnabled()) << a;
    // As a click does: the current cell first, then the selection. A cell
    // outside the name column carries no path.
    QItemSelectionModel *selection = tree->selectionModel();
    const auto click = [&](const QModelIndex &index) {
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    click(tree->model()->index(0, 2));
    for (const char *a : selectionActions)
        EXPECT_TRUE(action(card, a)->isEnabled()) << a;
    EXPECT_FALSE(action(card, "&View image...")->isEnabled());
    EXPECT_TRUE(action(card, "Unstack")->isEnabled());
    selection->clearSelection();
    EXPECT_FALSE(action(card, "&Copy images")->isEnabled());
    click(tree->model()->index(0, 0));
    EXPECT_TRUE(action(card, "&View image...")->isEnabled());
    EXPECT_TRUE(action(card, "Split group here")->isEnabled());
    // A stack row and one of its children: that picture twice, the stack once.
    const QModelIndex child = tree->model()->index(1, 0, tree->model()->index(0, 0));
    selection->select(child, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(card->GetSelectedImageDefs().size(), 3);
    EXPECT_EQ(card->GetSelectedStackDefs().size(), 1);
    EXPECT_EQ(card->GetStackDefs().size(), 1);
}

TEST_F(GroupsPane, DetectionDisplayAndStop)
{
    make();
    UIGroup *a = nullptr, *b = nullptr;
    twoCardsOfThree(a, b);
    QStringList texts;
    QAction *detectB = action(b, "Detect");
    QObject::connect(detectB, &QAction::changed, [&] {
        if (texts.isEmpty() || texts.last() != detectB->text() + (detectB->isEnabled() ? "" : " (off)"))
            texts << detectB->text() + (detectB->isEnabled() ? "" : " (off)");
    });
    // Detect all: A runs, B is queued behind it and already shows "Stop".
    view->m_actDetectStopAll->trigger();
    EXPECT_EQ(detectB->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(view->detectionIdle());
    EXPECT_TRUE(b->StacksLocked());
    EXPECT_FALSE(action(b, "Close")->isEnabled());
    // Stack changes are refused while the detection is queued or running.
    {
        std::unique_ptr<QMimeData> data(urls({picture(QStringLiteral("late.jpg"), 30)}));
        const DragResult r = dragAndDrop(b, data.get(), Qt::CopyAction);
        EXPECT_EQ(r.enter, Qt::IgnoreAction);
        EXPECT_EQ(stackCount(b), 3);
    }
    // Stop on B: greyed "Cancelling..." until the group reports done, then "Detect".
    detectB->trigger();
    EXPECT_EQ(detectB->text(), QStringLiteral("Detect"));
    EXPECT_TRUE(detectB->isEnabled());
    EXPECT_TRUE(texts.contains(QStringLiteral("Cancelling... (off)"))) << texts.join('|').toStdString();
    EXPECT_FALSE(b->StacksLocked());
    EXPECT_TRUE(action(b, "Close")->isEnabled());
    // The pane's icon returns to start once the queue is empty.
    VOX_TRY_VERIFY(!VistamerApp::threadingManager()->IsDetecting(), 120000);
    VOX_TRY_VERIFY(view->detectionIdle(), 20000);
    VOX_TRY_COMPARE(action(a, "Detect")->text(), QStringLiteral("Detect"), 20000);
}

TEST_F(GroupsPane, AFailedStopShowsTheGroupsStateAgain)
{
    make();
    UIGroup *a = nullptr, *b = nullptr;
    twoCardsOfThree(a, b);
    view->m_actDetectStopAll->trigger(); // A runs, B is queued
    QAction *detectB = action(b, "Stop");
    ASSERT_TRUE(detectB);
    // The stop fails half-way (the group's report throws before its done signal).
    bool thrown = false;
    QObject::connect(b->GetGroup(), &Group::GroupChanged, b, [&] {
        if (!thrown) {
            thrown = true;
            throw ZException(QStringLiteral("stop failed"), QStringLiteral("test"));
        }
    });
    {
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        detectB->trigger();
        EXPECT_EQ(answer.title, QStringLiteral("Critical error"));
        EXPECT_EQ(answer.text, QStringLiteral("stop failed"));
    }
    // Not "Cancelling..." greyed for good: the group no longer runs, so "Detect".
    EXPECT_EQ(detectB->text(), QStringLiteral("Detect"));
    EXPECT_TRUE(detectB->isEnabled());
    EXPECT_FALSE(b->StacksLocked());
    VOX_TRY_VERIFY(!VistamerApp::threadingManager()->IsDetecting(), 120000);
}

TEST_F(GroupsPane, TemplateGroupWithAnotherCountWarns)
{
    make();
    UIGroup *card = newCard();
    addStack(card, {picture(QStringLiteral("t.jpg"), 1)});
    GroupDef *def = card->GetGroup()->Definition();
    def->detectionMode() = 2;
    def->detection_linkReference = dir.filePath(QStringLiteral("missing.pano"));
    {
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        action(card, "Detect")->trigger();
        EXPECT_EQ(answer.asked, 1);
        EXPECT_EQ(answer.title, QStringLiteral("Warning"));
        EXPECT_TRUE(answer.text.startsWith(QStringLiteral("You are using a template for the detection on this group.")));
        EXPECT_FALSE(VistamerApp::threadingManager()->IsDetecting());
    }

    // A plug-in generated group asks before a drop; Cancel keeps everything.
    def->detectionMode() = 3;
    card->resize(400, 300);
    const QString extra = picture(QStringLiteral("extra.jpg"), 2);
    {
        ZuiTest::MessageBoxAnswer cancel(QMessageBox::Cancel);
        std::unique_ptr<QMimeData> data(urls({extra}));
        const DragResult r = dragAndDrop(card, data.get(), Qt::CopyAction);
        EXPECT_EQ(cancel.title, QStringLiteral("Change plugin generated group"));
        EXPECT_FALSE(r.dropAccepted);
        EXPECT_EQ(def->detectionMode(), 3);
    }
    {
        ZuiTest::MessageBoxAnswer ok(QMessageBox::Ok);
        std::unique_ptr<QMimeData> data(urls({extra}));
        const DragResult r = dragAndDrop(card, data.get(), Qt::CopyAction);
        EXPECT_EQ(ok.asked, 1);
        EXPECT_TRUE(r.dropAccepted);
        EXPECT_EQ(def->detectionMode(), 0);
    }
    VOX_TRY_COMPARE(stackCount(card), 2, 20000);
}

TEST_F(GroupsPane, ScreenshotOfTwoCards)
{
    make();
    UIGroup *a = newCard();
    UIGroup *b = newCard();
    for (int i = 0; i < 4; ++i)
        addStack(a, {picture(QStringLiteral("c%1.jpg").arg(i), i)});
    addStack(b, {picture(QStringLiteral("d0.jpg"), 7), picture(QStringLiteral("d1.jpg"), 8)});
    action(b, "View &details")->trigger();
    b->OnDetectionStart(b->GetGroup()); // shown as detecting
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (const char *name : {"UIGroupsView_ToolBar"})
        EXPECT_TRUE(view->findChild<QToolBar *>(QString::fromLatin1(name)));
    for (UIGroup *card : {a, b}) {
        EXPECT_TRUE(card->findChild<QToolBar *>(QStringLiteral("UIGroup_ToolBar")));
        EXPECT_TRUE(card->findChild<QListView *>(QStringLiteral("UIGroup_ListView")));
        EXPECT_TRUE(card->findChild<QTreeView *>(QStringLiteral("UIGroup_TreeView")));
        EXPECT_TRUE(card->findChild<QToolButton *>(QStringLiteral("m_tbClose")));
    }
    EXPECT_TRUE(titleOf(a).startsWith(QStringLiteral("Group 1 - ")));
    EXPECT_EQ(action(b, "Stop")->icon().isNull(), false);
    ZuiTest::screenshot(view.get(), QStringLiteral("UIGroupsView_two_cards"));
    b->OnDetectionDone(b->GetGroup());
}

// Detect on a card of fewer than two pictures says why nothing can start;
// on one whose pictures are one stack, that they are.
TEST_F(GroupsPane, DetectOnFewerThanTwoPicturesSaysAPanoramaNeedsTwo)
{
    make();
    const QString needsTwo =
        QStringLiteral("A panorama needs at least two pictures: add pictures to this group before detecting.");
    const struct
    {
        QStringList stack; // added to the card before Detect
        QString said;
    } cases[] = {
        {{}, needsTwo},
        {{picture(QStringLiteral("alone.jpg"), 3)}, needsTwo},
        {{picture(QStringLiteral("b1.jpg"), 4), picture(QStringLiteral("b2.jpg"), 4), picture(QStringLiteral("b3.jpg"), 4)},
         QStringLiteral("The 3 pictures of this group are one stack: a panorama needs at least two stacks. Unstack "
                        "them, or add pictures to this group, before detecting.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stack.size());
        UIGroup *card = newCard();
        if (!c.stack.isEmpty())
            addStack(card, c.stack);
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        action(card, "Detect")->trigger();
        EXPECT_EQ(answer.asked, 1);
        EXPECT_EQ(answer.title, QStringLiteral("Warning"));
        EXPECT_EQ(answer.text, c.said);
        EXPECT_FALSE(VistamerApp::threadingManager()->IsDetecting());
        EXPECT_EQ(action(card, "Detect")->text(), QStringLiteral("Detect"));
    }
}

// Detect all passes over the groups of fewer than two pictures, as the
// card's Detect does, and names them all in one box; the others start.
TEST_F(GroupsPane, DetectAllNamesTheGroupsOfFewerThanTwoPicturesInOneBox)
{
    make();
    UIGroup *full = newCard();
    UIGroup *alone = newCard();
    UIGroup *empty = newCard();
    for (int i = 0; i < 3; ++i)
        addStack(full, {picture(QStringLiteral("f%1.jpg").arg(i), i)});
    addStack(alone, {picture(QStringLiteral("alone.jpg"), 9)});
    ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok, QStringLiteral("UIGroupsView_detect_all_passes_over"));
    view->m_actDetectStopAll->trigger();
    EXPECT_EQ(answer.asked, 1);
    EXPECT_EQ(answer.title, QStringLiteral("Warning"));
    EXPECT_EQ(answer.text, QStringLiteral("Detection was not started on 2 groups: a panorama needs at least two "
                                          "pictures, not all in one stack.\nGroup %1 (alone.jpg)\nGroup %2 (no picture)")
                               .arg(alone->GetGroup()->Definition()->number)
                               .arg(empty->GetGroup()->Definition()->number));
    // The full group ran; the two others stay as they were.
    VOX_TRY_VERIFY(!VistamerApp::threadingManager()->IsDetecting(), 120000);
    VOX_TRY_VERIFY(!titleOf(full).endsWith(QStringLiteral("Detection not launched yet")), 20000);
    for (UIGroup *passed : {alone, empty})
        EXPECT_TRUE(titleOf(passed).endsWith(QStringLiteral("Detection not launched yet"))) << titleOf(passed).toStdString();
    EXPECT_EQ(answer.asked, 1); // one box, not one per group
}

// A folder with two damaged files among its pictures: the card of its group
// names what was left out and why.
TEST_F(GroupsPane, ImportedFolderCardNamesThePicturesLeftOut)
{
    make();
    QDir().mkpath(dir.filePath(QStringLiteral("shoot")));
    const QString good = picture(QStringLiteral("shoot/p1.jpg"), 1);
    picture(QStringLiteral("shoot/p2.jpg"), 2);
    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    for (const auto &damaged : {qMakePair(QStringLiteral("shoot/cut.jpg"), bytes.left(bytes.size() / 2)),
                                qMakePair(QStringLiteral("shoot/words.jpg"), QByteArray("only words"))}) {
        QFile f(dir.filePath(damaged.first));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged.second);
    }
    VistamerApp::groupsManager()->OpenFolders({dir.filePath(QStringLiteral("shoot"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->cards().size() == 1; }, 20000));
    UIGroup *card = view->cards().front();
    EXPECT_EQ(stackCount(card), 2);
    auto *leftOut = card->findChild<QLabel *>(QStringLiteral("UIGroup_LeftOut"));
    ASSERT_NE(leftOut, nullptr);
    EXPECT_EQ(leftOut->text(),
              QStringLiteral("2 pictures left out: cut.jpg (truncated JPEG), words.jpg (not a picture)"));
    view->show();
    EXPECT_TRUE(leftOut->isVisible());
    ZuiTest::screenshot(view.get(), QStringLiteral("UIGroup_leftOut"));
    // A card made by hand has no such line.
    EXPECT_FALSE(newCard()->findChild<QLabel *>(QStringLiteral("UIGroup_LeftOut"))->isVisible());
}

namespace {
// A folder of `count` pictures and two damaged files, which the import
// leaves out and names on the card.
QString folderWithTwoLeftOut(GroupsPane &pane, const QString &name, int count)
{
    QDir().mkpath(pane.dir.filePath(name));
    QString good;
    for (int i = 0; i < count; ++i) {
        good = pane.dir.filePath(QStringLiteral("%1/p%2.jpg").arg(name).arg(i));
        const QByteArray shot = QStringLiteral("2024:05:01 10:00:%1").arg(i * 10, 2, 10, QLatin1Char('0')).toLatin1();
        EXPECT_TRUE(writeExifJpeg(good, shot.constData(), 35)) << good.toStdString();
    }
    QFile whole(good);
    EXPECT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    for (const auto &damaged : {qMakePair(QStringLiteral("cut.jpg"), bytes.left(bytes.size() / 2)),
                                qMakePair(QStringLiteral("words.jpg"), QByteArray("only words"))}) {
        QFile f(pane.dir.filePath(name + QLatin1Char('/') + damaged.first));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged.second);
    }
    return pane.dir.filePath(name);
}

// The card's place in the pane's viewport.
QRect placeInViewport(UIScroll *scroll, QWidget *card)
{
    return QRect(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
}
} // namespace

// A folder imported while the cards fill the pane: its new card is scrolled
// into sight, not added below the visible part.
TEST_F(GroupsPane, ImportedGroupIsScrolledIntoSight)
{
    make();
    for (int i = 0; i < 4; ++i)
        addStack(newCard(), {picture(QStringLiteral("f%1.jpg").arg(i), i)});
    view->resize(600, 500);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto *scroll = view->findChild<UIScroll *>();
    ASSERT_NE(scroll, nullptr);
    VOX_TRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0, 5000);
    scroll->verticalScrollBar()->setValue(0); // the user looks at the first groups

    const QString folder = folderWithTwoLeftOut(*this, QStringLiteral("shoot"), 3);
    VistamerApp::groupsManager()->OpenFolders({folder});
    VOX_TRY_VERIFY(view->cards().size() == 5, 20000);
    UIGroup *imported = view->cards().back();
    VOX_TRY_VERIFY(stackCount(imported) == 3, 20000);
    // Laid out below the others, then brought into sight.
    VOX_TRY_VERIFY(imported->y() > view->cards()[3]->y() && imported->height() >= 260, 5000);
    const QRect sight = scroll->viewport()->rect();
    VOX_TRY_VERIFY(sight.contains(placeInViewport(scroll, imported)), 5000);
    ZuiTest::screenshot(view.get(), QStringLiteral("UIGroupsView_imported_in_sight"));

    // A new empty group likewise, and the view stays there afterwards.
    scroll->verticalScrollBar()->setValue(0);
    UIGroup *made = newCard();
    VOX_TRY_VERIFY(made->y() > imported->y() && made->height() >= 260, 5000);
    VOX_TRY_VERIFY(sight.contains(placeInViewport(scroll, made)), 5000);
}

// The line on the pictures left out sits below the summary and does not take
// its room: every row of the summary shows, without scroll bars, at the sizes
// a user gives the pane.
TEST_F(GroupsPane, LeftOutLineLeavesTheWholeSummaryInSight)
{
    make();
    const QString folder = folderWithTwoLeftOut(*this, QStringLiteral("shoot"), 3);
    VistamerApp::groupsManager()->OpenFolders({folder});
    VOX_TRY_VERIFY(view->cards().size() == 1, 20000);
    UIGroup *card = view->cards().front();
    VOX_TRY_VERIFY(stackCount(card) == 3, 20000);
    auto *leftOut = card->findChild<QLabel *>(QStringLiteral("UIGroup_LeftOut"));
    ASSERT_NE(leftOut, nullptr);
    ASSERT_FALSE(leftOut->text().isEmpty());
    QTextEdit *summary = nullptr;
    for (QTextEdit *t : card->findChildren<QTextEdit *>())
        summary = t;
    ASSERT_NE(summary, nullptr);
    VOX_TRY_VERIFY(summary->toPlainText().contains(QStringLiteral("< 1 Min")), 10000);
    // Half of a 1200 x 600 main window, and half of a maximised one.
    for (const QSize &size : {QSize(600, 560), QSize(800, 960)}) {
        view->resize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QTest::qWait(20);
        QApplication::processEvents();
        const int text = int(std::ceil(summary->document()->size().height()));
        EXPECT_GE(summary->viewport()->height(), text) << size.width() << "x" << size.height();
        EXPECT_FALSE(summary->verticalScrollBar()->isVisible()) << size.width() << "x" << size.height();
        EXPECT_TRUE(leftOut->isVisible());
        EXPECT_GE(leftOut->geometry().top(), summary->geometry().bottom()) << "the line lies below the summary";
        ZuiTest::screenshot(view.get(),
                            QStringLiteral("UIGroup_leftOut_summary_%1x%2").arg(size.width()).arg(size.height()));
    }
}

// A photograph cut short after its header and its own thumbnail: the import
// takes it, the detection cannot decode it. Once Detect is done the card no
// longer counts it, names it with its reason in plain words, and so does the
// main window's status bar.
TEST_F(GroupsPane, DetectLeavesOutAPictureThatCannotBeDecodedAndSaysWhy)
{
    make();
    const QString folder = dir.filePath(QStringLiteral("arches"));
    QDir().mkpath(folder);
    for (const char *name : {"JDW_0302.jpg", "JDW_0303.jpg"})
        ASSERT_TRUE(QFile::copy(VoxTest::fixture(QStringLiteral("data/arches/") + QLatin1String(name)),
                                folder + QLatin1Char('/') + QLatin1String(name)));
    {
        QFile whole(VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile cut(folder + QStringLiteral("/cut.jpg"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(bytes.size() / 2));
    }
    QMainWindow main;
    main.setCentralWidget(view.get());
    // The pane stays the fixture's, however the test ends.
    struct GiveBack
    {
        QMainWindow &window;
        ~GiveBack() { window.takeCentralWidget(); }
    } giveBack{main};
    main.resize(700, 760);
    main.statusBar()->showMessage(QStringLiteral("Ready")); // as the program's main window has it
    VistamerApp::groupsManager()->OpenFolders({folder});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->cards().size() == 1; }, 20000));
    UIGroup *card = view->cards().front();
    auto *leftOut = card->findChild<QLabel *>(QStringLiteral("UIGroup_LeftOut"));
    ASSERT_NE(leftOut, nullptr);
    auto summary = [card] {
        const QTextEdit *text = card->findChild<QTextEdit *>();
        return text ? text->toPlainText() : QString();
    };
    // The import takes it: its header and thumbnail are whole.
    EXPECT_EQ(stackCount(card), 3);
    EXPECT_TRUE(summary().contains(QStringLiteral("3 images"))) << summary().toStdString();
    EXPECT_TRUE(leftOut->text().isEmpty());

    main.show();
    action(card, "Detect")->trigger();
    VOX_TRY_VERIFY(!VistamerApp::threadingManager()->IsDetecting(), 300000);
    VOX_TRY_COMPARE(action(card, "Detect")->text(), QStringLiteral("Detect"), 20000);
    const QString note = QStringLiteral("1 picture left out: cut.jpg (truncated JPEG)");
    VOX_TRY_COMPARE(leftOut->text(), note, 20000);
    EXPECT_TRUE(leftOut->isVisible());
    EXPECT_EQ(stackCount(card), 2);
    EXPECT_TRUE(summary().contains(QStringLiteral("2 images"))) << summary().toStdString();
    EXPECT_EQ(main.statusBar()->currentMessage(), note);
    QStringList paths;
    for (const QPointer<ImageDef> &p : card->GetImageDefs())
        if (const ImageDef *def = p.data())
            paths << QFileInfo(def->GetPath()).fileName();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("JDW_0302.jpg"), QStringLiteral("JDW_0303.jpg")}));
    // The icons and rows the user sees follow too.
    auto *list = card->findChild<QListView *>(QStringLiteral("UIGroup_ListView"));
    ASSERT_NE(list, nullptr);
    QStringList shown;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown << list->model()->index(row, 0).data().toString();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("JDW_0302.jpg"), QStringLiteral("JDW_0303.jpg")}));
    QCoreApplication::processEvents();
    ZuiTest::screenshot(&main, QStringLiteral("UIGroup_detect_truncated_jpeg"));
}
