// A group card bound to a group: rows per stack, icons, title and summary.
#include "Vistamer2/groups/UIGroup.h"
#include "Vistamer2/groups/GroupSTDModel.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "Zui/ZuiTestSupport.h"
#include "../views/CellRecorder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QSet>
#include <QLabel>
#include <QListView>
#include <QMetaMethod>
#include <QMimeData>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {
// Checks a single group card on its own: how it starts out, which meta methods it exposes, and how
// a bound group turns into rows, icons, title and summary. The fixture owns a group, its
// definition and the pictures, and each test that needs data fills the definition's stacks before
// handing the group to a card. Later changes are made in the definition first and then announced
// by emitting the group's signals, as the card follows those. Results are read back through the
// card's child widgets and the item model behind its views, so object names and action texts are
// part of what is tested.
struct CardFixture
{
    // Held by pointer, so the raw addresses given to stacks stay valid when the vector grows.
    std::vector<std::unique_ptr<ImageDef>> pictures;
    // Must stay declared before the group, whose initializer uses it.
    GroupDef *def = new GroupDef(1);
    std::unique_ptr<Group> group{new Group(def)};
    // The group goes before the definition it was built on. The pictures are a member, so they are
    // destroyed only after this body has run and outlive both.
    ~CardFixture() { group.reset(); delete def; }

    // Builds a picture in memory only: the path is just text here, and every picture is 4000x3000.
    // The fixture keeps ownership; the returned pointer is for building stacks.
    ImageDef *picture(const char *path, double focal, double aperture, double speed)
    {
        pictures.emplace_back(new ImageDef);
        ImageDef *p = pictures.back().get();
        p->path = QString::fromLatin1(path);
        p->width = 4000;
        p->height = 3000;
        ImageExifDatas exif;
        exif.focal35mm = focal;
        exif.aperture = aperture;
        exif.speed = speed;
        p->SetExifDatas(exif);
        return p;
    }
};

// Searches the whole widget tree below w by object name. A missing child records a failure but the
// test goes on with a null pointer, so a caller that wants to stop there needs its own ASSERT.
template <class T> T *child(QWidget *w, const char *name)
{
    T *found = w->findChild<T *>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// Matches the exact text, mnemonic ampersand included, among the actions the card itself is parent
// of. Actions belonging to nested widgets are not looked at, and the first match wins.
QAction *actionNamed(QWidget *card, const char *text)
{
    for (QAction *a : card->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        if (a->text() == QString::fromLatin1(text))
            return a;
    ADD_FAILURE() << text;
    return nullptr;
}
} // namespace

TEST(UIGroupCard, FreshCardShowsIconViewAndBusyActions)
{
    // Cleared before the card is built, so that the paste action has nothing to offer when it is
    // checked below.
    QApplication::clipboard()->clear();
    UIGroup card;
    EXPECT_EQ(card.sizeHint(), QSize(300, 260));
    EXPECT_TRUE(card.testAttribute(Qt::WA_DeleteOnClose));
    auto *views = card.findChild<QStackedWidget *>();
    ASSERT_TRUE(views);
    EXPECT_EQ(views->currentWidget(), child<QListView>(&card, "UIGroup_ListView"));
    // Both views share one selection model, so a selection survives switching between icons and
    // details.
    EXPECT_EQ(child<QListView>(&card, "UIGroup_ListView")->selectionModel(),
              child<QTreeView>(&card, "UIGroup_TreeView")->selectionModel());
    // A tool bar's action list also counts separators and embedded widgets, so adding one of those
    // changes this number too.
    EXPECT_EQ(child<QToolBar>(&card, "UIGroup_ToolBar")->actions().size(), 5);
    EXPECT_EQ(child<QToolButton>(&card, "m_tbClose")->defaultAction(), actionNamed(&card, "Close"));
    int enabled = 0;
    for (QAction *a : card.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        enabled += a->isEnabled();
    EXPECT_EQ(enabled, 8); // six busy actions and the two view actions
    EXPECT_FALSE(actionNamed(&card, "&Paste images")->isEnabled());

    // The clipboard watch follows the format of card records.
    auto *data = new QMimeData;
    // The payload is empty on purpose: the presence of the format alone has to enable pasting.
    data->setData(QString::fromLatin1(kFullFilenamesMime), QByteArray());
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
    // Clipboard changes may be reported through the event loop, hence polling with a limit instead
    // of a direct check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return actionNamed(&card, "&Paste images")->isEnabled(); }, 10000));
    QApplication::clipboard()->clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !actionNamed(&card, "&Paste images")->isEnabled(); }, 10000));

    // View switching through the actions, as the context menu triggers them.
    actionNamed(&card, "View &details")->trigger();
    // Page 1 holds the details and page 0 the icons, the page a fresh card starts on.
    EXPECT_EQ(views->currentIndex(), 1);
    actionNamed(&card, "View &icon")->trigger();
    EXPECT_EQ(views->currentIndex(), 0);
    card.DisableActions();
    EXPECT_FALSE(actionNamed(&card, "Detect")->isEnabled());
    EXPECT_FALSE(actionNamed(&card, "Close")->isEnabled());
    card.EnableActions();
    EXPECT_TRUE(actionNamed(&card, "Plugin wizard")->isEnabled());
}

TEST(UIGroupCard, MetaMethodsInDeclarationOrder)
{
    // Signatures are in the normalized form moc records. Overloads such as OnRemove(StackDef*) and
    // OnRemove() are separate entries, and a default argument on a slot would add a further,
    // shorter one.
    const char *expected[] = {"CheckForCmdClose()",
                              "setSenderToLayout(QWidget*)",
                              "OnImageListSelectionChanged()",
                              "OnDetectPano()",
                              "OnClose()",
                              "OnGroupChanged()",
                              "OpenPlugin()",
                              "OpenProperty()",
                              "OpenSetting()",
                              "OnAdd(StackDef*)",
                              "Add(StackDef*)",
                              "OnRemove(StackDef*)",
                              "OnDetectionStart(Group*)",
                              "OnDetectionDone(Group*)",
                              "OnUIIDefSettingsChanged()",
                              "OnSelectionChanged()",
                              "OnRowsRemoved(QModelIndex,int,int)",
                              "OnAddImage()",
                              "OnCopy()",
                              "OnPaste()",
                              "OnRemove()",
                              "OnKeep()",
                              "OnReloadImage()",
                              "ViewDetail()",
                              "ViewIcon()",
                              "ViewImageDef()",
                              "OpenContainingFolder()",
                              "OnCopyToNewGroup()",
                              "OnMoveToNewGroup()",
                              "CreateStack()",
                              "CreateStackByN()",
                              "DispatchStack()",
                              "OnSplitGroup()",
                              "SetThumbnailSize(QSize)",
                              "OnClipboardChanged()",
                              "EnableActions()",
                              "DisableActions()",
                              "AskBreakTemplate()"};
    const QMetaObject &meta = UIGroup::staticMetaObject;
    QStringList got, want;
    // Starting at the offset leaves out the methods inherited from the base classes. The lists are
    // compared in order, so a method that is added, renamed or moved has to be changed in the
    // expected list as well.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        got << QString::fromLatin1(meta.method(i).methodSignature());
    for (const char *e : expected)
        want << QString::fromLatin1(e);
    EXPECT_EQ(got, want);
    // Outside the properties dialog the crop slot has nothing to follow.
    UIGroup card;
    // There is no result to compare: the test is that the call returns normally.
    card.OnUIIDefSettingsChanged();
}

TEST(UIGroupCard, EmptyGroupShowsNoPictures)
{
    // Declared before the card, so the card is destroyed first, while its group still exists. The
    // other tests that bind a group keep the same order.
    CardFixture f;
    UIGroup card;
    card.SetGroup(f.group.get());
    QLabel *title = nullptr;
    // The title is found by its text. The prefix includes the trailing blank, and the last
    // matching label is taken.
    for (QLabel *l : card.findChildren<QLabel *>())
        if (l->text().startsWith(QStringLiteral("Group ")))
            title = l;
    ASSERT_TRUE(title);
    // The 1 is the number given to the definition in the fixture.
    EXPECT_EQ(title->text(), QStringLiteral("Group 1 - Detection not launched yet"));
    EXPECT_TRUE(card.findChild<QTextEdit *>()->toHtml().contains(QStringLiteral("0 image")));
    EXPECT_FALSE(actionNamed(&card, "Detect")->isEnabled());
    EXPECT_FALSE(actionNamed(&card, "&Reload pictures")->isEnabled());
    EXPECT_FALSE(actionNamed(&card, "Create stacks by N...")->isEnabled());
}

TEST(UIGroupCard, StacksBecomeSortedRowsAndSummary)
{
    CardFixture f;
    // Added in the order c, then b, and the stack itself as b3, b1, b2, so that sorted order and
    // insertion order can be told apart below.
    f.def->stacks << new StackDef(f.picture("/trip/c.jpg", 70, 8, 1.0 / 60));
    f.def->stacks << new StackDef(QList<QPointer<ImageDef>>{f.picture("/trip/b3.jpg", 24, 5.6, 1.0 / 250),
                                                            f.picture("/trip/b1.jpg", 24, 5.6, 1.0 / 250),
                                                            f.picture("/trip/b2.jpg", 24, 5.6, 1.0 / 250)});
    UIGroup card;
    card.SetGroup(f.group.get());
    auto *tree = child<QTreeView>(&card, "UIGroup_TreeView");
    // This pointer is used again after the late stack is added, so the test also relies on the
    // card updating its model in place instead of replacing it.
    const QAbstractItemModel *model = tree->model();
    ASSERT_EQ(model->rowCount(), 2);
    // Rows in file-name order; the stack row shows its first picture.
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("b3.jpg"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("c.jpg"));
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("4000x3000"));
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("5.6"));
    EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("1/250"));
    EXPECT_EQ(model->index(0, 7).data().toString(), QStringLiteral("Standard"));
    // This role lists the paths in stack order, b3, b1, b2, although the child rows below are
    // sorted by name.
    EXPECT_EQ(model->index(0, 0).data(Qt::UserRole + 1).toStringList(),
              (QStringList{"/trip/b3.jpg", "/trip/b1.jpg", "/trip/b2.jpg"}));
    // A row with a single picture also carries its path in this role, yet has no child rows.
    EXPECT_FALSE(model->index(1, 0).data(Qt::UserRole + 1).toStringList().isEmpty());
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 0);
    // Children of the stack, sorted too.
    const QModelIndex stack = model->index(0, 0);
    ASSERT_EQ(model->rowCount(stack), 3);
    EXPECT_EQ(model->index(0, 0, stack).data().toString(), QStringLiteral("b1.jpg"));
    // On a child row the user role holds the full path, while the displayed text is the bare file
    // name. Sorting puts b3 last, at row 2.
    EXPECT_EQ(model->index(2, 0, stack).data(Qt::UserRole).toString(), QStringLiteral("/trip/b3.jpg"));
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    // Pictures in row order, stack order inside a stack.
    QStringList order;
    // The entries are guarded pointers that become null when a picture is deleted, hence the
    // check.
    for (const QPointer<ImageDef> &p : card.GetImageDefs())
        if (const ImageDef *def = p.data())
            order << def->GetPath();
    EXPECT_EQ(order, (QStringList{"/trip/b3.jpg", "/trip/b1.jpg", "/trip/b2.jpg", "/trip/c.jpg"}));
    EXPECT_TRUE(card.HasKnownPictures());
    EXPECT_TRUE(actionNamed(&card, "Detect")->isEnabled());
    EXPECT_TRUE(actionNamed(&card, "&Reload pictures")->isEnabled());
    const QString html = card.findChild<QTextEdit *>()->toHtml();
    // The count is of pictures, 1 + 3 = 4, not of the two rows. Each range runs from smallest to
    // largest value: 1/250 s is 0.004 and comes before 1/60 s, about 0.017.
    for (const char *text : {"4 images", "24mm-70mm", "F5.6-F8.0", "1/250-1/60"})
        EXPECT_TRUE(html.contains(QString::fromLatin1(text))) << text;

    // A stack announced later adds its row; a state change retitles the card.
    card.SetThumbnailSize(QSize(80, 80));
    EXPECT_EQ(child<QListView>(&card, "UIGroup_ListView")->iconSize(), QSize(80, 80));
    auto *late = new StackDef(f.picture("/trip/a.jpg", 50, 4, 0.01));
    // The stack has to be in the definition before the signal goes out, because emitting it only
    // announces the change.
    f.def->stacks << late;
    emit f.group->Add(late);
    // Checked without running the event loop: the row must be there as soon as the signal returns,
    // and in sorted place, since a.jpg comes before b3.jpg.
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("a.jpg"));
    // The summary follows once the announcements of this turn are done.
    QCoreApplication::processEvents();
    EXPECT_TRUE(card.findChild<QTextEdit *>()->toHtml().contains(QStringLiteral("5 images")));
    // Setting the state changes nothing on the card by itself; the signal makes it read the
    // definition again. The value 2 gives "2 panoramas found" in the title.
    f.def->detectionState = 2;
    emit f.group->GroupChanged();
    bool titled = false;
    for (QLabel *l : card.findChildren<QLabel *>())
        titled = titled || l->text() == QStringLiteral("Group 1 - 2 panoramas found");
    EXPECT_TRUE(titled);
    card.resize(600, 300);
    card.show();
    ZuiTest::screenshot(&card, QStringLiteral("UIGroup_icons"));
    actionNamed(&card, "View &details")->trigger();
    ZuiTest::screenshot(&card, QStringLiteral("UIGroup_details"));
}

// Long names of one series in the icon view: each thumbnail keeps a cell of
// its own (a long name took a whole row, and the thumbnails after it went
// out of sight), and the names lose their middle, so their numbers show.
TEST(UIGroupCard, LongNamesKeepEveryThumbnailInSightAndTheirNumbers)
{
    CardFixture f;
    // The names differ only in their last digits, so cutting them at the end would make all three
    // look alike.
    const QStringList paths{QStringLiteral("/trip/Arches National Park \u2013 Delicate Arch at dusk 9518.jpg"),
                            QStringLiteral("/trip/Arches National Park \u2013 Delicate Arch at dusk 9519.jpg"),
                            QStringLiteral("/trip/Arches National Park \u2013 Delicate Arch at dusk 9520.jpg")};
    for (const QString &p : paths)
        f.def->stacks << new StackDef(f.picture(p.toUtf8().constData(), 24, 5.6, 1.0 / 250));
    UIGroup card;
    card.SetGroup(f.group.get());
    card.resize(760, 300);
    card.show();
    // Lets the pending show and layout events run, so that the cell positions read below are
    // final.
    QApplication::processEvents();
    auto *view = child<QListView>(&card, "UIGroup_ListView");
    ASSERT_TRUE(view);
    ASSERT_EQ(view->model()->rowCount(), 3);
    const QStringList shown = VoxTest::shownTexts(view);
    for (int row = 0; row < 3; ++row) {
        // visualRect answers in viewport coordinates, so it can be compared directly with the
        // viewport's own rectangle.
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        EXPECT_TRUE(view->viewport()->rect().contains(cell)) << row << " out of sight";
    }
    // Stops here on a wrong count, since the loop below indexes by row.
    ASSERT_EQ(shown.size(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(shown[row].startsWith(QStringLiteral("Arches"))) << qPrintable(shown[row]);
        // For a file name ending in 9518.jpg the last six characters are 18.jpg, enough to tell
        // the three apart.
        EXPECT_TRUE(shown[row].endsWith(QFileInfo(paths[row]).fileName().right(6))) << qPrintable(shown[row]);
    }
    // A set drops duplicates, so three entries mean that no two thumbnails show the same text.
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 3) << qPrintable(shown.join(" | "));
    ZuiTest::screenshot(&card, QStringLiteral("UIGroup_long_names"));
}
