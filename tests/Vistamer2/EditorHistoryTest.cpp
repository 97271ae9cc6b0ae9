// The History panel on a real controller: entries with the current one
// marked and later ones grey, pinned snapshots, going to a state and
// taking a snapshot; the snapshot icon's padding.
#include "EditorFixture.h"
#include "Vistamer2/views/ViewsTestSupport.h"
#include "Vistamer2/editor/UIHistory.h"
#include "Zui/ZuiTestSupport.h"

#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

struct EditorHistoryTest : VoxTest::EditorTest
{
    QListWidget *list(const char *name) { return editor->findChild<QListWidget *>(QString::fromLatin1(name)); }
    static bool grey(QListWidgetItem *item) { return item->foreground().color() == QColor(128, 128, 128, 255); }
    // An edit once the pass in progress (the editor asks for one as it
    // shows) has ended: the requests of this fixture start a thread only
    // when none runs, so one made while a pass finishes would be lost (the
    // threading manager queues such a request again; the fixture stands
    // without it).
    void editWhenIdle(const QString &name, int id)
    {
        pano->wait();
        edit(name, id);
    }
};

TEST_F(EditorHistoryTest, ListsEntriesAndSnapshotsAndGoesToTheChosenState)
{
    make(QString(), 3, true);
    calculate();
    open();
    QCoreApplication::processEvents();
    QListWidget *history = list("m_lwHistory");
    QListWidget *snapshots = list("m_lwSnapshots");
    ASSERT_TRUE(history && snapshots);
    ASSERT_EQ(history->count(), 1);
    EXPECT_FALSE(history->item(0)->text().startsWith(QLatin1String(">>>")));
    ASSERT_EQ(snapshots->count(), 1);
    EXPECT_EQ(snapshots->item(0)->text(), QStringLiteral("Snapshot 0"));
    EXPECT_EQ(snapshots->item(0)->data(Qt::UserRole).toInt(), -1);

    editWhenIdle(QStringLiteral("Step one"), 11);
    pano->wait();
    editWhenIdle(QStringLiteral("Step two"), 12);
    pano->wait();
    QCoreApplication::processEvents();
    ASSERT_EQ(history->count(), 3);
    EXPECT_EQ(history->item(2)->text(), QStringLiteral("Step two"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(grey(history->item(i))) << i;

    // Back to the first entry: the later ones turn grey.
    history->item(0)->setSelected(true);
    pano->wait();
    QCoreApplication::processEvents();
    ASSERT_EQ(history->count(), 3);
    EXPECT_FALSE(grey(history->item(0)));
    EXPECT_TRUE(grey(history->item(1)) && grey(history->item(2)));
    EXPECT_EQ(pano->history.current, 0);

    editor->findChild<QPushButton *>(QStringLiteral("m_pbNewSnapshot"))->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(snapshots->count(), 2);
    EXPECT_EQ(snapshots->item(1)->text(), QStringLiteral("Snapshot 1"));

    // The pinned snapshot restored: the entry it was pinned from is current.
    snapshots->item(1)->setSelected(true);
    pano->wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(pano->history.current, 0);
    EXPECT_FALSE(grey(history->item(0)));
    EXPECT_TRUE(grey(history->item(1)) && grey(history->item(2)));
    editor->resize(900, 700);
    ZuiTest::screenshot(editor->findChild<UIHistory *>(), QStringLiteral("editor_history"));
}

// A click on a snapshot ticks the History line it was pinned from, and the
// undo and redo keys then go to the lines beside it; a snapshot whose line
// is gone comes back as a new line after the current one.
TEST_F(EditorHistoryTest, ASnapshotRestoredTicksItsLineAndTheKeysGoToItsNeighbours)
{
    ViewsTest::useBuiltInPictures();
    make(QString(), 3, true);
    calculate();
    open();
    editor->resize(1000, 700);
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    const QImage ticked = QIcon(QStringLiteral("UI:history_selected.png")).pixmap(16).toImage();
    ASSERT_FALSE(ticked.isNull());
    // The lines of the History, the ticked one marked ">".
    auto lines = [&] {
        QStringList out;
        QListWidget *history = list("m_lwHistory");
        for (int i = 0; history && i < history->count(); ++i)
            out << (history->item(i)->icon().pixmap(16).toImage() == ticked ? QStringLiteral(">") : QString())
                    + history->item(i)->text();
        return out;
    };
    auto settled = [&] {
        pano->wait();
        QCoreApplication::processEvents();
    };
    auto clickRow = [&](const char *name, int row) {
        QListWidget *l = list(name);
        ASSERT_TRUE(l && row < l->count());
        l->scrollToItem(l->item(row));
        QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, l->visualItemRect(l->item(row)).center());
        settled();
    };
    editWhenIdle(QStringLiteral("Step one"), 11);
    settled();
    editWhenIdle(QStringLiteral("Step two"), 12);
    settled();
    ASSERT_EQ(lines(), (QStringList{"Detected", "Step one", ">Step two"}));
    clickRow("m_lwHistory", 1);
    editor->findChild<QPushButton *>(QStringLiteral("m_pbNewSnapshot"))->click();
    settled();
    clickRow("m_lwHistory", 0);
    ASSERT_EQ(lines(), (QStringList{">Detected", "Step one", "Step two"}));

    clickRow("m_lwSnapshots", 1);
    EXPECT_EQ(lines(), (QStringList{"Detected", ">Step one", "Step two"}));
    EXPECT_EQ(pano->definition->panoID, 11);
    ZuiTest::screenshot(editor, QStringLiteral("editor_history_snapshot_restored"));
    // The platform's redo and undo keys (Ctrl+Shift+Z and Ctrl+Z on a Linux
    // desktop).
    const int redo = QKeySequence(QKeySequence::Redo)[0], undo = QKeySequence(QKeySequence::Undo)[0];
    const struct
    {
        int key;
        QStringList after;
        int id;
    } steps[] = {
        {redo, {"Detected", "Step one", ">Step two"}, 12},
        {undo, {"Detected", ">Step one", "Step two"}, 11},
        {undo, {">Detected", "Step one", "Step two"}, 0},
    };
    for (const auto &step : steps) {
        QTest::keyClick(editor, Qt::Key(step.key & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(step.key & Qt::KeyboardModifierMask));
        settled();
        EXPECT_EQ(lines(), step.after);
        EXPECT_EQ(pano->definition->panoID, step.id);
    }

    // Step one's line cut by a change made from the first state: the snapshot comes
    // back as a line of its own after the current one.
    editWhenIdle(QStringLiteral("Step three"), 13);
    settled();
    ASSERT_EQ(lines(), (QStringList{"Detected", ">Step three"}));
    clickRow("m_lwSnapshots", 1);
    EXPECT_EQ(lines(), (QStringList{"Detected", "Step three", ">Snapshot 1"}));
    EXPECT_EQ(pano->definition->panoID, 11);
    QTest::keyClick(editor, Qt::Key(undo & ~Qt::KeyboardModifierMask),
                    Qt::KeyboardModifiers(undo & Qt::KeyboardModifierMask));
    settled();
    EXPECT_EQ(lines(), (QStringList{"Detected", ">Step three", "Snapshot 1"}));
    EXPECT_EQ(pano->definition->panoID, 13);
    ZuiTest::screenshot(editor, QStringLiteral("editor_history_snapshot_line"));
}

TEST(UIHistoryIconTest, SmallThumbnailsArePaddedOnAGreyTile)
{
    QImage wide(200, 50, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    const QImage padded = UIHistory::SnapshotIcon(wide);
    EXPECT_EQ(padded.size(), QSize(128, 64));
    EXPECT_EQ(padded.pixelColor(0, 6), QColor(192, 192, 192, 192));
    EXPECT_EQ(padded.pixelColor(0, 7), QColor(Qt::red)); // drawn from (-36, 7)
    EXPECT_EQ(padded.pixelColor(127, 56), QColor(Qt::red));
    EXPECT_EQ(padded.pixelColor(0, 57), QColor(192, 192, 192, 192));

    QImage big(300, 150, QImage::Format_RGB32);
    big.fill(Qt::blue);
    EXPECT_EQ(UIHistory::SnapshotIcon(big), big);

    const QImage tile = UIHistory::SnapshotIcon(QImage());
    EXPECT_EQ(tile.size(), QSize(128, 64));
    EXPECT_EQ(tile.pixelColor(64, 32), QColor(192, 192, 192, 192));
}

} // namespace
