#pragma once
// Wheel turns over a scrolled page belong to the page. A combo box, spin box
// or slider lying in a scroll area's viewport takes the wheel only while it
// has the keyboard focus; without it, the turn goes on to the page, which
// scrolls, and the value stays. Those widgets get the focus from a click or
// Tab only, never from the wheel (a wheel focus policy becomes a strong one
// when they are polished), so a page scrolled past them leaves them as they
// were.
//
// One guard serves every window: installed once as the application's event
// filter, it sees each widget's polish and wheel events. It goes when its
// owner does.
#include <QObject>

class QWidget;

class ZuiWheelGuard : public QObject
{
    Q_OBJECT
public:
    // Installs itself on the application (when there is one).
    explicit ZuiWheelGuard(QObject *parent = nullptr);
    ~ZuiWheelGuard() override;

    // True for a combo box, spin box or slider (scroll bars excepted) that
    // lies in a scroll area's viewport: one whose wheel the guard weighs.
    static bool InScrolledPage(const QWidget *w);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
