#pragma once
// SelectionManager: the picture selection of one editor window, shared by
// all its widgets. It holds no selection of its own: it works on the item
// selection model of the Layers panel's picture tree, whose picture rows
// carry the picture index (role PictureRole) and the indexes of the
// picture's stack (role StackRole).
#include <QHash>
#include <QList>
#include <QObject>

class QItemSelectionModel;
class QStandardItem;

class SelectionManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int PictureRole = Qt::UserRole + 2;
    static constexpr int StackRole = Qt::UserRole + 4;

    SelectionManager();

    // Binds the manager to the tree's selection model and its table from
    // picture index to the picture row's first item (both owned by the tree).
    void setSelectionModel(QItemSelectionModel *model, QHash<int, QStandardItem *> *items);

    void select(int picture, bool select, bool linked);
    // Selects or deselects the pictures (and with `linked` their stacks);
    // pictures the table lacks are skipped; the current row stays.
    void select(QList<int> pictures, bool select, bool linked);
    QList<int> selectedImages() const;
    bool isSelected(int picture) const;
    // Moves the current row without touching the selection.
    void setCurrentImage(int picture);
    // The current row's picture, or -1 when it is no picture or not selected.
    int currentImage() const;
    // The number of pictures in the bound table.
    int pictureCount() const { return m_items ? m_items->size() : 0; }

signals:
    void selectionUpdated();

private:
    QItemSelectionModel *m_model = nullptr;
    QHash<int, QStandardItem *> *m_items = nullptr;
};
