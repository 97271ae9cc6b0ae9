// What the batch window takes from a drag, and where a drop lands.
#include "Vistamer2/render/BatchDrop.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

TEST(BatchDrop, OnlyExistingProjectAndBatchFilesAreTaken)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The files stay empty, so the outcomes below rest on name and existence, not on content. The
    // upper-case name is there to show that the ending is matched by case.
    for (const char *name : {"a.pano", "b.pano", "q.vmb", "notes.txt", "UPPER.PANO"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // It exists and has the project ending, but is a folder, so a check for existence alone would
    // take it.
    QDir().mkpath(dir.filePath("folder.pano"));
    // Web addresses pass through as they stand; other names become file URLs in the scratch
    // folder, whether or not such a file was made.
    auto urls = [&dir](QStringList names) {
        QList<QUrl> list;
        for (const QString &n : names)
            list << (n.startsWith("http") ? QUrl(n) : QUrl::fromLocalFile(dir.filePath(n)));
        return list;
    };
    struct Case
    {
        QStringList names;
        BatchDrop::Kind kind;
        int projects, batches;
    };
    // A drag is judged as a whole. One batch file among projects makes it a Batch with both lists
    // filled (1 and 1), while one unfit entry refuses everything: a.pano beside notes.txt counts 0
    // projects, not 1.
    const QList<Case> cases = {
        {{"a.pano", "b.pano"}, BatchDrop::Kind::Projects, 2, 0},
        {{"a.pano", "q.vmb"}, BatchDrop::Kind::Batch, 1, 1},
        {{"a.pano", "notes.txt"}, BatchDrop::Kind::Refused, 0, 0},
        {{"UPPER.PANO"}, BatchDrop::Kind::Refused, 0, 0},
        {{"missing.pano"}, BatchDrop::Kind::Refused, 0, 0},
        {{"folder.pano"}, BatchDrop::Kind::Refused, 0, 0},
        {{"http://example.org/x.pano"}, BatchDrop::Kind::Refused, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names.join(", ").toStdString());
        QMimeData data;
        data.setUrls(urls(c.names));
        const BatchDrop::Drop drop = BatchDrop::Classify(&data);
        EXPECT_EQ(drop.kind, c.kind);
        EXPECT_EQ(drop.projects.size(), c.projects);
        EXPECT_EQ(drop.batches.size(), c.batches);
    }
    // Projects keep the order of the drag; sorting them would put a.pano first.
    QMimeData ordered;
    ordered.setUrls(urls({"b.pano", "a.pano"}));
    EXPECT_EQ(BatchDrop::Classify(&ordered).projects, (QStringList{dir.filePath("b.pano"), dir.filePath("a.pano")}));

    QMimeData rows;
    rows.setData(BatchDrop::rowsFormat(), QByteArray("1"));
    EXPECT_EQ(BatchDrop::Classify(&rows).kind, BatchDrop::Kind::Rows);
    // Text that merely reads like a project name carries no URL and is refused.
    QMimeData text;
    text.setText("a.pano");
    EXPECT_EQ(BatchDrop::Classify(&text).kind, BatchDrop::Kind::Refused);
}

TEST(BatchDrop, DropIndexByRowHalves)
{
    struct Case
    {
        int row, top, height, y, count, expected;
    };
    // Row 2 covers y 40 to 60 with its middle at 40 + 20 / 2 = 50, so 45 and 50 give index 2 and
    // 55 gives 3. Row -1 stands for no row under the pointer, and the index is then the count.
    for (const Case &c : {Case{2, 40, 20, 45, 5, 2},   // upper half: before the row
                          Case{2, 40, 20, 55, 5, 3},   // lower half: after it
                          Case{2, 40, 20, 50, 5, 2},   // the middle itself: before
                          Case{-1, 0, 0, 300, 5, 5},   // below the last row or outside: appended
                          Case{-1, 0, 0, 0, 0, 0}}) {  // an empty queue: index 0
        EXPECT_EQ(BatchDrop::DropIndex(c.row, c.top, c.height, c.y, c.count), c.expected)
            << c.row << " " << c.y;
    }
}
