#pragma once
// The picture model of a group card and its drag and clipboard format
// "Vistamer/FullFilenames": a sequence of records, each a 32-bit count N and
// N path strings (one stack), written by a QDataStream at its default version.
#include <QByteArray>
#include <QStandardItemModel>
#include <QStringList>
#include <QVector>

extern const char *const kFullFilenamesMime; // "Vistamer/FullFilenames"
// Property of the mime data a model makes: the model it came from (QObject*).
extern const char *const kSourceModelProperty;

class GroupSTDModel : public QStandardItemModel
{
    Q_OBJECT
public:
    explicit GroupSTDModel(QObject *parent = nullptr);

    // The eight column headers of a card's picture rows.
    static QStringList headerLabels();

    // The model's own mime data plus one record for every dragged index that
    // carries a stack's path list (column 0 of a top-level row).
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Appends a top-level row, then leaves the rows sorted by name as
    // sort(0) would: while they already are, the row is put in its place
    // (after equal names) and only its children are sorted.
    void appendSortedByName(const QList<QStandardItem *> &row);

private:
    bool m_sortedByName = true; // an empty model is sorted
};

// Appends one record (nothing for an empty list).
void writeFullFilenames(QByteArray &bytes, const QStringList &paths);
// The records of bytes from a drop, the clipboard or another program. Reading
// stops at a count that is not positive or larger than the bytes left could
// hold; a record cut short by the end of the bytes is dropped.
QVector<QStringList> readFullFilenames(const QByteArray &bytes);
// The paths of records that name existing regular picture files, in order;
// records left with no path are dropped.
QVector<QStringList> existingPictureRecords(const QVector<QStringList> &records);
