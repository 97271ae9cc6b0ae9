#pragma once
// An item of the plug-in tables of the wizards: selectable, enabled, nothing else.
#include <QStandardItem>

inline QStandardItem *pluginCell(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}
