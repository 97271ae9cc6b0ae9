// The History panel on a real controller: entries with the current one
// marked and later ones grey, pinned snapshots, going to a state and
// taking a snapshot; the snapshot icon's padding.
#include "EditorFixture.h"
#include "Vistamer2/editor/UIHistory.h"
#include "Zui/ZuiTestSupport.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

struct EditorHistoryTest : VoxTest::EditorTest
{
    QListWidget *list(const char *name) { return editor->findChild<QListWidget *>(QString::fromLatin1(name)); }
    static bool grey(QListWidgetItem *item) { return item->foreground().color() == QColor(128, 128, 128, 255); }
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

    edit(QStringLiteral("Step one"), 11);
    pano->wait();
    edit(QStringLiteral("Step two"), 12);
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

    // A pinned snapshot current: every entry grey.
    snapshots->item(1)->setSelected(true);
    pano->wait();
    QCoreApplication::processEvents();
    for (int i = 0; i < history->count(); ++i)
        EXPECT_TRUE(grey(history->item(i))) << i;
    editor->resize(900, 700);
    ZuiTest::screenshot(editor->findChild<UIHistory *>(), QStringLiteral("editor_history"));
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
