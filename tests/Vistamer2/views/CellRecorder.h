#pragma once
// A style that notes, for every cell an item view paints, its text, how the
// text is elided and the room it has, so a test can tell what the cell shows
// (QFontMetrics::elidedText of the three). The view takes it as its style.
#include <QFont>
#include <QModelIndex>
#include <QProxyStyle>
#include <QStyleOptionViewItem>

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

} // namespace VoxTest
