#include "Zui/ZuiWheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace {

bool valueWidget(const QWidget *w)
{
    return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
           || (qobject_cast<const QAbstractSlider *>(w) && !qobject_cast<const QScrollBar *>(w));
}

// The widget or one of its children has the keyboard focus (an editable
// combo box's or a spin box's line edit).
bool focused(const QWidget *w)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == w || w->isAncestorOf(focus));
}

} // namespace

ZuiWheelGuard::ZuiWheelGuard(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ZuiWheelGuard::~ZuiWheelGuard() = default;

bool ZuiWheelGuard::InScrolledPage(const QWidget *w)
{
    if (!w || !valueWidget(w))
        return false;
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(p))
            if (area->viewport()->isAncestorOf(w))
                return true;
    return false;
}

bool ZuiWheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::Polish && valueWidget(w) && w->focusPolicy() == Qt::WheelFocus) {
        w->setFocusPolicy(Qt::StrongFocus);
    } else if (event->type() == QEvent::Wheel && !focused(w) && InScrolledPage(w)) {
        // Ignored, the turn goes on to the parents: the page scrolls.
        event->ignore();
        return true;
    }
    return false;
}
