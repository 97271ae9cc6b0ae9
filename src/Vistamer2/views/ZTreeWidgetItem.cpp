/*
 * Orders two items by the tree's sort column, choosing the comparison from the type this item
 * holds under the sort role.
 */
#include "Vistamer2/views/ZTreeWidgetItem.h"

#include <QDateTime>
#include <QTreeWidget>

namespace {

// Both sides are converted to T; a value that cannot be converted becomes T's default, so a
// missing number compares as 0.
template <class T> bool lessAs(const QVariant &a, const QVariant &b) { return a.value<T>() < b.value<T>(); }

} // namespace

bool ZTreeWidgetItem::operator<(const QTreeWidgetItem &other) const
{
    QTreeWidget *tree = treeWidget();
    // An item outside a tree has no sort column or role, and compares the texts of column 0.
    const int column = tree ? tree->sortColumn() : 0;
    const QVariant role = tree ? tree->property("sortRole") : QVariant();
    if (role.isValid()) {
        const QVariant mine = data(column, role.toInt());
        const QVariant theirs = other.data(column, role.toInt());
        if (mine.isValid()) {
            // The type of this item's value decides for both: as Int, 9 comes before 10, while as
            // text "10" would come first.
            switch (int(mine.type())) {
            case QMetaType::Int: return lessAs<int>(mine, theirs);
            case QMetaType::UInt: return lessAs<uint>(mine, theirs);
            case QMetaType::LongLong: return lessAs<qlonglong>(mine, theirs);
            case QMetaType::ULongLong: return lessAs<qulonglong>(mine, theirs);
            case QMetaType::Double: return lessAs<double>(mine, theirs);
            case QMetaType::QChar: return mine.toChar().unicode() < theirs.toChar().unicode();
            case QMetaType::QDate: return lessAs<QDate>(mine, theirs);
            case QMetaType::QTime: return lessAs<QTime>(mine, theirs);
            case QMetaType::QDateTime: return lessAs<QDateTime>(mine, theirs);
            default: return mine.toString() < theirs.toString();
            }
        }
    }
    return data(column, Qt::DisplayRole).toString() < other.data(column, Qt::DisplayRole).toString();
}
