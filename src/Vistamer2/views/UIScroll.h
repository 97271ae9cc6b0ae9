#pragma once
// Scroll areas. UIScroll holds a vertical list of cards: it scrolls by itself
// while a drag nears its top or bottom edge (64 px zones, up to 31 px per
// 25 ms tick), keeps its content exactly as wide as its viewport and can jump to
// the end once after the next layout, or bring a new card into sight once it
// is laid out. It is never narrower than its content's
// minimum beside a vertical scroll bar. WScrollArea wraps a settings page: its
// size hints follow the content up to the screen less 200 px.
#include <QPointer>
#include <QScrollArea>

class UIScroll : public QScrollArea
{
    Q_OBJECT
public:
    explicit UIScroll(QWidget *parent = nullptr);
    ~UIScroll() override;

    void SetAutoScroll(bool on);
    void ScrollToEndOnLayout();
    // Brings `card` (a child of the content) into sight once it is laid out,
    // and keeps it there while it grows, until the list is scrolled otherwise
    // or another card is asked for. A card taller than the viewport shows its
    // top.
    void ShowOnLayout(QWidget *card);
    // One auto-scroll step for a point in the area's own coordinates.
    void AutoScrollAt(const QPoint &p);
    QSize minimumSizeHint() const override;

    int m_autoScrollTimer = -1;
    bool m_scrollToEnd = false;

protected:
    void timerEvent(QTimerEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void queueShow();
    void showCard();

    QPointer<QWidget> m_shown; // the card kept in sight, null when none
    bool m_showQueued = false;
    bool m_scrolling = false; // the area scrolls by itself: the card stays asked for
};

class WScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit WScrollArea(QWidget *parent = nullptr);
    ~WScrollArea() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QSize hint(bool minimum) const;
};
