#include "Vistamer2/editor/UILayer.h"

#include "Vistamer2/editor/SelectionManager.h"

#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

UILayer::UILayer(SelectionManager *selection, QWidget *parent) : QWidget(parent), m_selection(selection)
{
    setObjectName(QStringLiteral("UILayer"));
    tree = new QTreeView(this);
    model = new QStandardItemModel(0, 2, this);
    tree->setModel(model);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree);
    m_selection->setSelectionModel(tree->selectionModel(), &items);
}

QList<int> UILayer::SelectedPictures() const { return m_selection->selectedImages(); }

void UILayer::Rebuild(int pictureCount)
{
    items.clear();
    model->removeRows(0, model->rowCount());
    auto *group = new QStandardItem(tr("Layer %1").arg(1));
    model->appendRow({group, new QStandardItem});
    for (int i = 0; i < pictureCount; ++i) {
        auto *item = new QStandardItem(tr("Picture %1").arg(i));
        item->setData(i, SelectionManager::PictureRole);
        item->setData(QVariantList{i}, SelectionManager::StackRole);
        group->appendRow({item, new QStandardItem});
        items.insert(i, item);
    }
}
