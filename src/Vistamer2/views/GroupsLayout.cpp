#include "Vistamer2/views/GroupsLayout.h"

#include <QFrame>
#include <QLayoutItem>
#include <QTextDocument>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

#include <cmath>

int summaryCardHeight(const QFrame *card, const QTextEdit *summary, int least)
{
    const QLayout *layout = card->layout();
    const QLayoutItem *top = layout ? layout->itemAt(0) : nullptr;
    const QTextDocument *document = summary ? summary->document() : nullptr;
    if (!top || !document || layout->count() < 2)
        return least;
    const QMargins margins = layout->contentsMargins();
    // The summary's own frame and any horizontal bar it shows (a line wider
    // than the column) come on top of its text.
    const int text = int(std::ceil(document->size().height())) + 1
        + std::max(2 * summary->frameWidth(), summary->height() - summary->viewport()->height());
    // A wrapped line (the top row's caption, a note below the summary) takes
    // the height it needs at the card's width.
    const int width = card->width() - 2 * card->frameWidth() - margins.left() - margins.right();
    const auto rowHeight = [width](const QLayoutItem *row) {
        return row->hasHeightForWidth() && width > 0 ? std::max(row->heightForWidth(width), row->minimumSize().height())
                                                     : row->sizeHint().height();
    };
    int needed = 2 * card->frameWidth() + margins.top() + margins.bottom() + rowHeight(top)
        + std::max(0, layout->spacing()) + text;
    // Rows below the summary's (a note under it) come on top: they must not
    // take the summary's room.
    for (int i = 2; i < layout->count(); ++i) {
        const QLayoutItem *row = layout->itemAt(i);
        if (!row || row->isEmpty())
            continue;
        needed += std::max(0, layout->spacing()) + rowHeight(row);
    }
    return std::max(least, needed);
}

GroupsLayout::GroupsLayout(int spacing) : QLayout()
{
    setSpacing(spacing);
}

GroupsLayout::~GroupsLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void GroupsLayout::setSender(QWidget *sender) { m_sender = sender; }

void GroupsLayout::addItem(QLayoutItem *item)
{
    int at = int(m_items.size());
    if (QWidget *sender = m_sender.data()) {
        for (int i = 0; i < m_items.size(); ++i)
            if (m_items[i]->widget() == sender) {
                at = i + 1;
                break;
            }
    }
    m_items.insert(at, item);
    QWidget *w = item->widget();
    // Only cards that announce themselves are connected.
    if (w && w->metaObject()->indexOfSignal("setSenderToLayout(QWidget*)") >= 0)
        connect(w, SIGNAL(setSenderToLayout(QWidget*)), this, SLOT(setSender(QWidget*)), Qt::UniqueConnection);
    m_sender.clear();
}

QLayoutItem *GroupsLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem *GroupsLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

namespace {

// A widget's item that counts its widget while the widget is hidden: a plain
// widget item is empty then and asks for 0 x 0, but hidden cards count here
// too, at the least size a shown one would get.
class ShownWidgetItem : public QWidgetItem
{
public:
    using QWidgetItem::QWidgetItem;
    bool isEmpty() const override { return false; }
};

QSize itemMinimum(QLayoutItem *item)
{
    QWidget *w = item->widget();
    if (!w || !w->isHidden())
        return item->minimumSize();
    return ShownWidgetItem(w).minimumSize();
}

} // namespace

QSize GroupsLayout::minimumSize() const
{
    QSize size(-1, -1);
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(itemMinimum(item)); // every item, visible or not
    const int m = margin();
    return size + QSize(2 * m, 2 * m);
}

void GroupsLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const int m = margin();
    int y = m;
    const QList<QLayoutItem *> items = m_items;
    for (QLayoutItem *item : items) {
        if (item->isEmpty())
            continue;
        const int h = item->sizeHint().height();
        item->setGeometry(QRect(m, y, rect.width() - 2 * m, h));
        y += h + spacing();
    }
    if (QWidget *parent = parentWidget())
        parent->resize(rect.width(), y);
}
