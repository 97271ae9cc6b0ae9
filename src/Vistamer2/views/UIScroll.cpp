#include "Vistamer2/views/UIScroll.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTimerEvent>

UIScroll::UIScroll(QWidget *parent) : QScrollArea(parent)
{
    // Scrolled by the user (or by anyone but the card request): the card
    // asked for is no longer followed.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_scrolling)
            ShowOnLayout(nullptr);
    });
}

UIScroll::~UIScroll() = default;

void UIScroll::SetAutoScroll(bool on)
{
    if (on && m_autoScrollTimer == -1) {
        m_autoScrollTimer = startTimer(25);
    } else if (!on && m_autoScrollTimer != -1) {
        killTimer(m_autoScrollTimer);
        m_autoScrollTimer = -1;
    }
}

void UIScroll::ScrollToEndOnLayout() { m_scrollToEnd = true; }

void UIScroll::ShowOnLayout(QWidget *card)
{
    if (QWidget *previous = m_shown.data())
        previous->removeEventFilter(this);
    m_shown = card;
    if (card) {
        card->installEventFilter(this);
        queueShow();
    }
}

void UIScroll::queueShow()
{
    // After the pending layouts: the card's place is known only once the
    // content's layout has run.
    if (m_showQueued)
        return;
    m_showQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_showQueued = false;
        showCard();
    });
}

void UIScroll::showCard()
{
    QWidget *content = widget();
    QWidget *card = m_shown.data();
    if (!card || !content || !content->isAncestorOf(card) || card->isHidden())
        return;
    const QRect place(card->mapTo(content, QPoint(0, 0)), card->size());
    m_scrolling = true;
    if (place.height() > viewport()->height())
        verticalScrollBar()->setValue(place.top());
    else
        ensureWidgetVisible(card, 0, 0);
    m_scrolling = false;
}

void UIScroll::AutoScrollAt(const QPoint &p)
{
    const QRect top(QPoint(0, 0), QPoint(width() - 1, 63));
    const QRect bottom(QPoint(0, height() - 64), QPoint(width() - 1, height() - 1));
    QScrollBar *bar = verticalScrollBar();
    if (top.contains(p))
        bar->setValue(bar->value() - (63 - p.y()) / 2);
    else if (bottom.contains(p))
        bar->setValue(bar->value() + (p.y() - (height() - 64)) / 2);
}

void UIScroll::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != m_autoScrollTimer || m_autoScrollTimer == -1) {
        QScrollArea::timerEvent(e);
        return;
    }
    AutoScrollAt(mapFromGlobal(QCursor::pos()));
    e->accept();
}

void UIScroll::resizeEvent(QResizeEvent *e)
{
    QScrollArea::resizeEvent(e);
    // The viewport's resizes come here too (a vertical scroll bar that comes
    // or goes changes only the viewport). The content takes the viewport's
    // width: the area's outer width would put the content's right edge under
    // the frame and the vertical scroll bar, and bring a horizontal bar.
    if (QWidget *w = widget())
        w->resize(viewport()->width(), w->height());
}

bool UIScroll::eventFilter(QObject *watched, QEvent *e)
{
    // Cards come and go: the minimum width follows the content's.
    if (watched == widget() && e->type() == QEvent::LayoutRequest)
        updateGeometry();
    if (m_shown && (watched == m_shown.data() || watched == widget())
        && (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show))
        queueShow();
    return QScrollArea::eventFilter(watched, e);
}

QSize UIScroll::minimumSizeHint() const
{
    QSize hint = QScrollArea::minimumSizeHint();
    // Never narrower than the narrowest card of the list beside a vertical
    // scroll bar: a card squeezed below its own minimum cuts its buttons.
    if (const QWidget *w = widget())
        hint.setWidth(qMax(hint.width(),
                           w->minimumSizeHint().width() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width()));
    return hint;
}

bool UIScroll::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::LayoutRequest && m_scrollToEnd) {
        m_scrolling = true;
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        m_scrolling = false;
        m_scrollToEnd = false;
    }
    return QScrollArea::viewportEvent(e);
}

WScrollArea::WScrollArea(QWidget *parent) : QScrollArea(parent) {}

WScrollArea::~WScrollArea() = default;

QSize WScrollArea::sizeHint() const { return hint(false); }

QSize WScrollArea::minimumSizeHint() const { return hint(true); }

QSize WScrollArea::hint(bool minimum) const
{
    // QScrollArea's own hint stops at 36 x 24 lines of text and leaves out
    // scroll bars that are not always on: a settings page is followed further
    // and room is kept for both bars. The page's part is what the base class
    // offers its viewport (the page's hint, or its size when the page keeps
    // its own size); the minimum takes the page's minimum hint instead.
    QSize sz;
    const QWidget *page = widget();
    if (!page) {
        const int line = fontMetrics().height();
        sz = QSize(12 * line, 8 * line);
    } else if (minimum && widgetResizable()) {
        sz = page->minimumSizeHint();
    } else {
        sz = viewportSizeHint();
    }
    const int f = 2 * frameWidth();
    sz += QSize(f + verticalScrollBar()->sizeHint().width(), f + horizontalScrollBar()->sizeHint().height());
    QScreen *screen = nullptr;
    if (const QWidget *p = parentWidget())
        screen = p->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QSize limit = screen->size() - QSize(200, 200);
        sz = sz.boundedTo(limit);
    }
    return sz;
}
