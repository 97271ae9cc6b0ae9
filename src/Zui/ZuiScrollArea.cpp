#include "Zui/ZuiScrollArea.h"

#include <QGuiApplication>
#include <QScreen>
#include <climits>

namespace {
// The screen of the nearest visible widget among `w` and its ancestors, of the
// topmost ancestor when none is visible, of the primary screen when that one
// has none either.
QScreen *screenOf(QWidget *w)
{
    QWidget *chosen = nullptr;
    for (QWidget *p = w; p; p = p->parentWidget()) {
        chosen = p;
        if (p->isVisible())
            break;
    }
    QScreen *screen = chosen ? chosen->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}
} // namespace

ZuiScrollArea::ZuiScrollArea(QWidget *parent) : QScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Base);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (QScreen *screen = screenOf(this))
        m_maximum = QSize(screen->size().width() - 200, screen->size().height() - 200);
    else
        m_maximum = QSize(INT_MAX, INT_MAX); // no screen at all: no limit
}

ZuiScrollArea::~ZuiScrollArea() = default;

QSize ZuiScrollArea::HintFor(const QSize &content, const QSize &maximum)
{
    const int w = content.width(), h = content.height();
    if (w <= maximum.width())
        return h > maximum.height() ? QSize(w + 16, maximum.height()) : content;
    return h > maximum.height() ? maximum : QSize(maximum.width(), h + 16);
}

QSize ZuiScrollArea::sizeHint() const
{
    const QSize content = widget() ? widget()->sizeHint() : QSize(-1, -1);
    return HintFor(content, m_maximum);
}
