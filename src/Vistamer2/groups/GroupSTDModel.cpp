/*
 * Holds a group card's picture rows in name order and turns dragged rows into path records that
 * can be read back. Appending uses a binary search while the rows are known to be sorted and falls
 * back to a full sort otherwise. The free functions write, read and filter the records; the reader
 * treats its bytes as possibly damaged, and the filter then checks the paths against the disk.
 */
#include "Vistamer2/groups/GroupSTDModel.h"

#include "ZImage/picture/ImageDef.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QMimeData>

const char *const kFullFilenamesMime = "Vistamer/FullFilenames";

GroupSTDModel::GroupSTDModel(QObject *parent) : QStandardItemModel(parent)
{
    setHorizontalHeaderLabels(headerLabels());
}

void GroupSTDModel::sort(int column, Qt::SortOrder order)
{
    QStandardItemModel::sort(column, order);
    // Sorting by another column or downwards clears the flag, which makes the next
    // appendSortedByName sort the whole model again.
    m_sortedByName = column == 0 && order == Qt::AscendingOrder;
}

void GroupSTDModel::appendSortedByName(const QList<QStandardItem *> &row)
{
    if (row.isEmpty())
        return;
    // The search below needs rows already in name order, and QStandardItem's comparison follows
    // the model's sort role, so another role also takes the full sort.
    if (!m_sortedByName || sortRole() != Qt::DisplayRole) {
        appendRow(row);
        sort(0, Qt::AscendingOrder);
        return;
    }
    // The first row whose name sorts after the new one (a stable sort keeps
    // an appended row after its equals).
    QStandardItem *added = row.first();
    // Adding C to A, C, C, E: mid 2 is not greater, so low becomes 3; mid 3 is E, so high becomes
    // 3, and the row goes in at 3, after its equals.
    int low = 0, high = rowCount();
    while (low < high) {
        const int mid = (low + high) / 2;
        if (*added < *item(mid, 0))
            high = mid;
        else
            low = mid + 1;
    }
    insertRow(low, row);
    added->sortChildren(0, Qt::AscendingOrder);
}

QStringList GroupSTDModel::headerLabels()
{
    QStringList labels;
    for (const char *text : {"Name", "Resolution", "Aperture", "Speed", "EV bias", "Focal (35mm)", "Date", "Lens type"})
        labels << QCoreApplication::translate("UIGroup", text);
    return labels;
}

const char *const kSourceModelProperty = "GroupSTDModel_source";

QMimeData *GroupSTDModel::mimeData(const QModelIndexList &indexes) const
{
    QMimeData *data = QStandardItemModel::mimeData(indexes);
    // The base class can return null, for instance for an empty index list; the caller still gets
    // an object carrying the format.
    if (!data)
        data = new QMimeData;
    QByteArray bytes;
    for (const QModelIndex &index : indexes) {
        if (index.row() < 0 || index.column() < 0 || !index.model())
            continue;
        // An index without a path list adds no bytes, because writeFullFilenames skips empty
        // lists.
        writeFullFilenames(bytes, index.data(Qt::UserRole + 1).toStringList());
    }
    data->setData(QString::fromLatin1(kFullFilenamesMime), bytes);
    // The data remembers the model it came from, so a card can tell its own
    // rows also where the drag's source widget is unknown.
    data->setProperty(kSourceModelProperty, QVariant::fromValue(static_cast<QObject *>(const_cast<GroupSTDModel *>(this))));
    return data;
}

void writeFullFilenames(QByteArray &bytes, const QStringList &paths)
{
    // A count of 0 would make readFullFilenames stop there and lose the records after it.
    if (paths.isEmpty())
        return;
    QDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
    // The cast fixes the count at four bytes, which is what the reader extracts.
    out << static_cast<qint32>(paths.size());
    for (const QString &path : paths)
        out << path;
}

QVector<QStringList> readFullFilenames(const QByteArray &bytes)
{
    QVector<QStringList> records;
    QDataStream in(bytes);
    while (!in.atEnd()) {
        qint32 count = 0;
        in >> count;
        if (in.status() != QDataStream::Ok)
            break;
        // Every path takes at least its 4-byte length.
        const qint64 left = bytes.size() - in.device()->pos();
        // Checked before reserve, so a false count cannot ask for a huge allocation: with 12 bytes
        // left, at most 3 paths are possible. Records already read are kept.
        if (count <= 0 || static_cast<qint64>(count) > left / 4)
            break;
        QStringList paths;
        paths.reserve(count);
        for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            QString path;
            in >> path;
            paths << path;
        }
        if (in.status() != QDataStream::Ok)
            break; // cut short: the partial record is dropped
        records << paths;
    }
    return records;
}

// A record that loses some of its paths keeps the others in their order, so a stack may come out
// smaller than it went in.
QVector<QStringList> existingPictureRecords(const QVector<QStringList> &records)
{
    QVector<QStringList> kept;
    for (const QStringList &record : records) {
        QStringList paths;
        for (const QString &path : record) {
            const QFileInfo info(path);
            if (!path.isEmpty() && info.isFile() && ImageDef::IsImageFile(path))
                paths << path;
        }
        if (!paths.isEmpty())
            kept << paths;
    }
    return kept;
}
