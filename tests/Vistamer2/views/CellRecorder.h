#pragma once
// A style that notes, for every cell an item view paints, its text, how the
// text is elided and the room it has, so a test can tell what the cell shows
// (QFontMetrics::elidedText of the three). The view takes it as its style.
// With it, what a view's cells show and the columns wider than they need.
#include <QAbstractItemView>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QModelIndex>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <algorithm>

namespace VoxTest {

struct CellRecorder : QProxyStyle
{
    struct Cell
    {
        QModelIndex index;
        QString text;
        Qt::TextElideMode elide;
        QFont font;
        int room;
    };
    QList<Cell> cells;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ItemViewItem)
            if (auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option)) {
                const QRect text = subElementRect(SE_ItemViewItemText, item, widget);
                const_cast<CellRecorder *>(this)->cells.append({item->index, item->text, item->textElideMode,
                                                                item->font, text.width()});
            }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The texts `view` shows in `column` (every column when negative), in the
// order it paints them: each cell's text as its elision and room leave it.
inline QStringList shownTexts(QAbstractItemView *view, int column = -1)
{
    auto *recorder = new CellRecorder; // the view owns it
    recorder->setParent(view);
    view->setStyle(recorder);
    view->viewport()->grab();
    QStringList shown;
    for (const CellRecorder::Cell &c : recorder->cells)
        if (column < 0 || c.index.column() == column)
            shown << QFontMetrics(c.font).elidedText(c.text, c.elide, c.room);
    view->setStyle(nullptr);
    return shown;
}

// The shown columns after the first one that are wider than their texts
// (and header) ask for: room the names could have had.
inline QStringList idleColumns(QTreeView *tree)
{
    QStringList idle;
    const QAbstractItemView *view = tree;
    for (int c = 1; c < tree->header()->count(); ++c) {
        if (tree->isColumnHidden(c))
            continue;
        const int wanted = std::max(view->sizeHintForColumn(c), tree->header()->sectionSizeHint(c));
        if (tree->columnWidth(c) > wanted + 2)
            idle << QStringLiteral("%1: %2 for %3").arg(c).arg(tree->columnWidth(c)).arg(wanted);
    }
    return idle;
}

} // namespace VoxTest
