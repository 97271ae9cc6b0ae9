// The card's picture model and its "Vistamer/FullFilenames" records.
#include "Vistamer2/groups/GroupSTDModel.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {
// A top-level stack row of eight columns with its path list.
QList<QStandardItem *> stackRow(const QStringList &paths)
{
    QList<QStandardItem *> row;
    for (int c = 0; c < 8; ++c)
        row << new QStandardItem(QStringLiteral("c%1").arg(c));
    row[0]->setData(paths.first(), Qt::UserRole);
    row[0]->setData(paths, Qt::UserRole + 1);
    return row;
}

QByteArray recordsOf(GroupSTDModel &model, const QModelIndexList &indexes)
{
    std::unique_ptr<QMimeData> data(model.mimeData(indexes));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("Vistamer/FullFilenames")));
    return data->data(QStringLiteral("Vistamer/FullFilenames"));
}
} // namespace

TEST(GroupSTDModel, HeadersAndDraggedRecords)
{
    GroupSTDModel model;
    ASSERT_EQ(model.columnCount(), 8);
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("Focal (35mm)"));
    EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), QStringLiteral("Lens type"));

    const QStringList a{"/p/a1.jpg", "/p/a2.jpg", "/p/a3.jpg"}, b{"/p/b.jpg"};
    QList<QStandardItem *> rowA = stackRow(a);
    for (int i = 0; i < a.size(); ++i) {
        auto *child = new QStandardItem(QStringLiteral("child"));
        child->setData(a[i], Qt::UserRole);
        rowA[0]->setChild(i, 0, child);
    }
    model.appendRow(rowA);
    model.appendRow(stackRow(b));

    // One stack row with all eight columns selected: one record.
    QModelIndexList whole;
    for (int c = 0; c < 8; ++c)
        whole << model.index(0, c);
    QByteArray bytes = recordsOf(model, whole);
    QByteArray expected;
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        out << qint32(3) << a[0] << a[1] << a[2];
    }
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(readFullFilenames(bytes), QVector<QStringList>{a});

    // A child row alone: the format with an empty body.
    EXPECT_TRUE(recordsOf(model, {model.index(1, 0, model.index(0, 0))}).isEmpty());

    // Two stacks: two records in the order dragged, read back apart.
    bytes = recordsOf(model, {model.index(1, 0), model.index(0, 0)});
    EXPECT_EQ(readFullFilenames(bytes), (QVector<QStringList>{b, a}));
}

TEST(GroupSTDModel, UntrustedRecordsStopSafely)
{
    QByteArray good;
    writeFullFilenames(good, {"/x/1.jpg", "/x/2.jpg"});
    const auto withCount = [&](qint32 count) {
        QByteArray bytes = good;
        QDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
        out << count << QStringLiteral("/x/3.jpg");
        return bytes;
    };
    const QVector<QStringList> first{{"/x/1.jpg", "/x/2.jpg"}};
    EXPECT_EQ(readFullFilenames(withCount(-1)), first);         // negative count stops
    EXPECT_EQ(readFullFilenames(withCount(0)), first);          // empty record stops
    EXPECT_EQ(readFullFilenames(withCount(0x7fffffff)), first); // more than the bytes could hold
    EXPECT_EQ(readFullFilenames(withCount(2)), first);          // record cut short is dropped
    EXPECT_EQ(readFullFilenames(good.left(good.size() - 3)), QVector<QStringList>{}); // cut string
    EXPECT_EQ(readFullFilenames(QByteArray("\x00\x00", 2)), QVector<QStringList>{});
    EXPECT_EQ(readFullFilenames(withCount(1)).size(), 2);
    writeFullFilenames(good, {});
    EXPECT_EQ(readFullFilenames(good), first); // an empty list writes nothing
}

TEST(GroupSTDModel, OnlyExistingPictureFilesKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pic = dir.filePath(QStringLiteral("a.jpg")), text = dir.filePath(QStringLiteral("notes.txt"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(pic));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));
    const QVector<QStringList> kept = existingPictureRecords(
        {{pic, text, dir.filePath(QStringLiteral("missing.jpg")), dir.filePath(QStringLiteral("folder.jpg"))},
         {text},
         {QString(), pic}});
    EXPECT_EQ(kept, (QVector<QStringList>{{pic}, {pic}}));
}

TEST(GroupSTDModel, RowsAddedInPlaceMatchASortAfterEachAppend)
{
    // Names with equals, children out of order, and a sort by another column
    // in between: the placed rows end as an append plus sort(0) leaves them.
    const QStringList names{"m.jpg", "b.jpg", "x.jpg", "b.jpg", "A.jpg", "a.jpg", "m.jpg", "c.jpg"};
    GroupSTDModel placed, sorted;
    const auto row = [](const QString &name, int tag) {
        QList<QStandardItem *> r;
        r << new QStandardItem(name) << new QStandardItem(QString::number(tag));
        for (const char *child : {"z", "k", "k2"}) {
            auto *c = new QStandardItem(QString::fromLatin1(child) + name);
            r[0]->appendRow(c);
        }
        return r;
    };
    const auto dump = [](const GroupSTDModel &m) {
        QStringList out;
        for (int i = 0; i < m.rowCount(); ++i) {
            QString line = m.index(i, 0).data().toString() + QLatin1Char('/') + m.index(i, 1).data().toString();
            for (int c = 0; c < m.rowCount(m.index(i, 0)); ++c)
                line += QLatin1Char(' ') + m.index(c, 0, m.index(i, 0)).data().toString();
            out << line;
        }
        return out;
    };
    for (int i = 0; i < names.size(); ++i) {
        if (i == 5) { // the user sorts by the second column
            placed.sort(1, Qt::DescendingOrder);
            sorted.sort(1, Qt::DescendingOrder);
        }
        placed.appendSortedByName(row(names[i], i));
        sorted.appendRow(row(names[i], i));
        sorted.sort(0, Qt::AscendingOrder);
        ASSERT_EQ(dump(placed), dump(sorted)) << i;
    }
    EXPECT_EQ(placed.index(0, 0).data().toString(), QStringLiteral("A.jpg"));
}
