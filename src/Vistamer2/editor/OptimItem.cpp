/*
 * Draws the bevel in pieces, because the view calls the delegate for one cell at a time. Each call
 * works out from scope, column and row which of the four sides are outer edges of a box and paints
 * just those, so that neighbouring cells join into one frame. No state is kept between calls.
 */
#include "Vistamer2/editor/OptimItem.h"

#include "Vistamer2/editor/UILayer.h"

#include <QPainter>

namespace {

QPen linePen(int grey)
{
    return QPen(QBrush(QColor(grey, grey, grey)), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// With lastOfKind this splits columns 5 to 15 into the runs 5-7, 8-9, 10-12, 13-14 and 15 alone;
// column 15 is both first and last. Both lists must change together.
bool firstOfKind(int c) { return c == 5 || c == 8 || c == 10 || c == 13 || c == 15; }
bool lastOfKind(int c) { return c == 7 || c == 9 || c == 12 || c == 14 || c == 15; }

} // namespace

void OptimItem::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant size = index.data(UILayer::GroupSizeRole);
    const QVariant scopeValue = index.data(UILayer::ScopeRole);
    const int s = scopeValue.toInt();
    const int c = index.column();
    // toInt() turns a missing scope into 0, which is a real scope, so the null test is what keeps
    // such cells plain.
    if (!size.isNull() && !scopeValue.isNull() && s != 2 && c >= 5 && c <= 15 && !index.data(Qt::DisplayRole).isNull()) {
        const int group = index.data(UILayer::GroupIndexRole).toInt();
        const int row = index.row();
        // Scope 0 alternates the shade from row to row, scope 1 from group to group. Row 1 of
        // group 2 gives 3 % 2 = 1 and the lighter fill in scope 0, but 0 and the darker one in
        // scope 1.
        const int parity = s == 0 ? (row + group) % 2 : group % 2;
        const int fill = parity ? 88 : 60, light = parity ? 104 : 75, mid = 55, dark = 0;
        const int n = size.toInt();
        const bool L = (s == 0 || s == 1) && firstOfKind(c);
        const bool R = (s == 0 || s == 1) && lastOfKind(c);
        const bool T = s == 0 || (s == 1 && row == 0);
        const bool B = s == 0 || (s == 1 && row == n - 1);
        int x1 = option.rect.left(), y1 = option.rect.top(), x2 = option.rect.right(), y2 = option.rect.bottom();
        // Outer edges move in by two pixels, which leaves room for the mid-grey line drawn one
        // pixel outside the right and bottom edges.
        if (L)
            x1 += 2;
        if (R)
            x2 -= 2;
        if (T)
            y1 += 2;
        if (B)
            y2 -= 2;
        painter->save();
        painter->fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), QColor(fill, fill, fill));
        if (L) {
            painter->setPen(linePen(light));
            if (!T)
                painter->drawLine(x1 + 1, y1, x1 + 1, y2);
            painter->drawLine(x1 + 1, y1 + 1, x1 + 1, y2 - 1);
            if (!B)
                painter->drawLine(x1 + 1, y2 - 1, x1 + 1, y2);
            painter->setPen(linePen(dark));
            painter->drawLine(x1, y1, x1, y2);
        }
        if (R) {
            painter->setPen(linePen(mid));
            painter->drawLine(x2 + 1, y1, x2 + 1, y2 + 1);
            painter->setPen(linePen(dark));
            painter->drawLine(x2, y1, x2, y2);
        }
        if (T) {
            painter->setPen(linePen(light));
            // Where no corner closes the box, the light line runs on to the cell's border and
            // meets its neighbour's.
            if (!L)
                painter->drawLine(x1, y1 + 1, x1 + 1, y1 + 1);
            painter->drawLine(x1 + 1, y1 + 1, x2 - 1, y1 + 1);
            if (!R)
                painter->drawLine(x2 - 1, y1 + 1, x2, y1 + 1);
            painter->setPen(linePen(dark));
            painter->drawLine(x1, y1, x2, y1);
        }
        if (B) {
            painter->setPen(linePen(mid));
            painter->drawLine(x1, y2 + 1, x2 + 1, y2 + 1);
            painter->setPen(linePen(dark));
            painter->drawLine(x1, y2, x2, y2);
        }
        painter->restore();
    }
    QStyledItemDelegate::paint(painter, option, index);
}
