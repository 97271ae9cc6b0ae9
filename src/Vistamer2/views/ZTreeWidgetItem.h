#pragma once
// A tree item that sorts by the type of its data: numbers as numbers, dates
// and times in time order, anything else as text. The sort role is the
// tree's "sortRole" property (view trees set it, the picture-properties
// table to 266); without one, or without data under it, the display texts
// are compared.
#include <QTreeWidgetItem>

class ZTreeWidgetItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override;
};
