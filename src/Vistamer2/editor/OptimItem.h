#pragma once
// OptimItem: the Layers tree's delegate. In optimisation-group mode it
// paints bevelled grey boxes behind the camera-parameter cells (columns 5
// to 15): one per cell where a parameter kind is optimised per picture, one
// spanning a group's rows where it is shared within the group, none where
// it is shared by the whole panorama. Then the standard delegate paints.
#include <QStyledItemDelegate>

class OptimItem : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
