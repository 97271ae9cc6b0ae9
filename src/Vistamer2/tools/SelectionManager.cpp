/*
 * Translates between picture indexes and the rows of an item selection model. Writes look up the
 * picture's item in a bound table and act on the model; reads go from a model index back to the
 * picture number in the item's data. The model's selectionChanged is passed on as
 * selectionUpdated, so listeners hear of a change whoever made it. Until setSelectionModel has
 * bound the model and table, select does nothing and the queries return an empty list, false or
 * -1.
 */
#include "Vistamer2/tools/SelectionManager.h"

#include <QItemSelectionModel>
#include <QStandardItem>

SelectionManager::SelectionManager() = default;

void SelectionManager::setSelectionModel(QItemSelectionModel *model, QHash<int, QStandardItem *> *items)
{
    m_model = model;
    m_items = items;
    if (m_model)
        connect(m_model, &QItemSelectionModel::selectionChanged, this, &SelectionManager::selectionUpdated);
}

void SelectionManager::select(int picture, bool select, bool linked)
{
    this->select(QList<int>{picture}, select, linked);
}

void SelectionManager::select(QList<int> pictures, bool select, bool linked)
{
    if (!m_model || !m_items)
        return;
    if (linked) {
        // The loop walks a copy because it appends to pictures, which would invalidate the
        // iterators. Appended stack members are not expanded in turn.
        const QList<int> given = pictures;
        for (int p : given) {
            QStandardItem *item = m_items->value(p, nullptr);
            if (!item)
                continue;
            const QVariantList stack = item->data(StackRole).toList();
            for (const QVariant &v : stack)
                if (!pictures.contains(v.toInt()))
                    pictures.append(v.toInt());
        }
    }
    QItemSelection selection;
    for (int p : pictures) {
        QStandardItem *item = m_items->value(p, nullptr);
        if (!item)
            continue;
        QStandardItem *parent = item->parent();
        // A top-level item has no parent, so the model gives its column count. The row is selected
        // to its last column because selectedRows(0), used by selectedImages, reports only fully
        // selected rows.
        const int lastColumn = parent ? parent->columnCount() - 1 : item->model()->columnCount() - 1;
        const QModelIndex first = item->index();
        selection.select(first, first.sibling(first.row(), qMax(0, lastColumn)));
    }
    m_model->select(selection, select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

QList<int> SelectionManager::selectedImages() const
{
    QList<int> out;
    if (!m_model)
        return out;
    for (const QModelIndex &index : m_model->selectedRows(0)) {
        const QVariant v = index.data(PictureRole);
        if (v.isValid())
            out.append(v.toInt());
    }
    return out;
}

bool SelectionManager::isSelected(int picture) const
{
    QStandardItem *item = m_items ? m_items->value(picture, nullptr) : nullptr;
    return item && m_model && m_model->isSelected(item->index());
}

void SelectionManager::setCurrentImage(int picture)
{
    QStandardItem *item = m_items ? m_items->value(picture, nullptr) : nullptr;
    if (item && m_model)
        m_model->setCurrentIndex(item->index(), QItemSelectionModel::NoUpdate);
}

int SelectionManager::currentImage() const
{
    if (!m_model)
        return -1;
    const QModelIndex current = m_model->currentIndex();
    // Deselecting leaves the current index in place, so it counts only while it is selected.
    if (!current.isValid() || current.row() < 0 || current.column() < 0 || !m_model->isSelected(current))
        return -1;
    const QVariant v = current.data(PictureRole);
    return v.isValid() ? v.toInt() : -1;
}
