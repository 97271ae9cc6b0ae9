#pragma once
// GroupsLayout: the layout of the two card lists of the main window (group
// cards and panorama cards). Cards are stacked top to bottom at the full
// width, each at its size hint's height, and the container is resized to the
// total so the scroll area around it scrolls over the whole stack. A card
// that emits setSenderToLayout(QWidget*) with itself just before it causes a
// new card gets that card placed right below it instead of at the end.
//
// Threads: GUI thread only.
#include <QLayout>
#include <QList>
#include <QPointer>

class QFrame;
class QTextEdit;

// The height a card of these lists needs to show its summary column whole,
// without a scroll bar of its own: the card's frame, its top row (the first
// item of its vertical layout; a wrapped caption at the card's width), the
// summary's text and frame, and the shown rows below the summary's row (from
// the third item on). Never less than `least`.
int summaryCardHeight(const QFrame *card, const QTextEdit *summary, int least);

class GroupsLayout : public QLayout
{
    Q_OBJECT
public:
    explicit GroupsLayout(int spacing = -1);
    ~GroupsLayout() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return int(m_items.size()); }

    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Orientations(); }
    void setGeometry(const QRect &rect) override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return QLayoutItem::heightForWidth(width); }

public slots:
    // The next addItem places its card right below `sender`.
    void setSender(QWidget *sender);

private:
    QList<QLayoutItem *> m_items;
    QPointer<QWidget> m_sender;
};
