#pragma once
// Windows as a user meets them: on a real X server with a window manager
// (openbox) placing, framing and maximising them, and input sent through the
// X server (xdotool), so that the events Qt receives are spontaneous ones,
// exactly as from a mouse and a keyboard.
//
// The test programs run these cases only in entries of their own (suites
// whose name starts with "UnderWindowManager"), one per screen size, each
// under its own Xvfb with openbox started beside it; elsewhere they are left
// out, never skipped. A case calls VOX_REQUIRE_WINDOW_MANAGER() first: where
// no window manager frames a window (openbox missing, or the entry run by
// hand on a bare X server), it fails and says so.
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace VoxWm {

// Runs xdotool with `args`; true when it ran and exited 0. Its output, when asked.
inline bool xdotool(const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(10000))
        return false;
    // Serve our own events meanwhile: "--sync" waits for the window to answer.
    // The end may be noted while events are served: waitForFinished then
    // answers false for a process that has already finished.
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(10))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The window's frame as the window manager drew it (title bar included).
inline bool framed(const QWidget *w)
{
    return w->isVisible() && w->frameGeometry().height() > w->geometry().height();
}

// The frame the window manager has put around `w`, as it told the X server
// (_NET_FRAME_EXTENTS: left, right, top, bottom); false while it has not.
inline bool framedOnTheServer(const QWidget *w, QString *extents = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(w->winId()), QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!p.waitForFinished(10000))
        return false;
    const QString out = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    if (extents)
        *extents = out;
    const int equals = out.indexOf(QLatin1Char('='));
    const QStringList sides = equals < 0 ? QStringList() : out.mid(equals + 1).split(QLatin1Char(','));
    return sides.size() == 4 && sides[2].trimmed().toInt() > 0;
}

// Waits until the window manager has mapped and framed `w` (at most 30 s:
// on a machine loaded by builds beside the tests, a window was once seen
// still unframed after 10 s). Qt learns the frame from the window manager's
// events; where it has not (its frame taken before the window manager's
// answer, and no event since), the X server's word counts, and is said.
inline bool waitFramed(const QWidget *w, int timeoutMs = 30000)
{
    QElapsedTimer asked;
    asked.start();
    bool onServer = false;
    const bool ok = QTest::qWaitFor(
        [&] {
            if (framed(w))
                return true;
            if (w->isVisible() && asked.elapsed() >= 500) {
                asked.restart();
                onServer = framedOnTheServer(w);
            }
            return onServer;
        },
        timeoutMs);
    if (!ok || !framed(w)) {
        QString extents;
        framedOnTheServer(w, &extents);
        std::fprintf(stderr, "%s: the X server says \"%s\", Qt's frame is %s: %s\n",
                     ok ? "framed by the window manager" : "not framed", qPrintable(extents),
                     framed(w) ? "there" : "not there",
                     qPrintable(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                          : w->objectName()));
    }
    return ok;
}

// True once a window manager frames a probe window on this display.
inline ::testing::AssertionResult windowManagerRuns()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return ::testing::AssertionFailure()
               << "the window-manager cases run on X11 (xcb), not on " << qPrintable(QGuiApplication::platformName());
    if (!xdotool({QStringLiteral("version")}))
        return ::testing::AssertionFailure() << "xdotool is missing (scripts/setup installs it)";
    QWidget probe;
    probe.resize(200, 100);
    probe.show();
    const bool ok = waitFramed(&probe, 15000);
    probe.close();
    if (!ok)
        return ::testing::AssertionFailure()
               << "no window manager frames windows on this display (the entries start openbox beside Xvfb)";
    return ::testing::AssertionSuccess();
}

// Counts the events of one type the application receives from its making
// on: an input sent through the X server has been served once its last
// event has arrived (on a busy machine that takes longer than any fixed pause).
class EventsSeen : public QObject
{
public:
    explicit EventsSeen(QEvent::Type type) : m_type(type) { QCoreApplication::instance()->installEventFilter(this); }
    ~EventsSeen() override { QCoreApplication::instance()->removeEventFilter(this); }
    // Until one has arrived, or `timeoutMs` has passed; its handlers have run.
    bool arrived(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return m_seen > 0; }, timeoutMs);
    }
    int count() const { return m_seen; }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == m_type)
            ++m_seen;
        return false;
    }

private:
    QEvent::Type m_type;
    int m_seen = 0;
};

// Until the window `w` and every widget in it have kept their place and size
// for `quietMs` (its layout, and the window manager's answers, have come to
// rest), or `timeoutMs` has passed; true when they did.
inline bool settled(const QWidget *w, int quietMs = 300, int timeoutMs = 15000)
{
    auto places = [w] {
        std::vector<QRect> out{w->frameGeometry()};
        for (const QWidget *c : w->findChildren<QWidget *>())
            out.push_back(c->isVisible() ? c->geometry() : QRect());
        return out;
    };
    std::vector<QRect> last = places();
    QElapsedTimer still, clock;
    still.start();
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(20);
        std::vector<QRect> now = places();
        if (now != last) {
            last = std::move(now);
            still.restart();
        } else if (still.elapsed() >= quietMs) {
            return true;
        }
    }
    return false;
}

// Moves the pointer through the X server to `local` inside `w`.
inline bool moveTo(const QWidget *w, QPoint local)
{
    const QPoint g = w->mapToGlobal(local);
    // "--sync" waits for the pointer to move, which it never does when it is
    // there already (xdotool then gives up after some 15 s).
    if (QCursor::pos() == g)
        return true;
    EventsSeen moved(QEvent::MouseMove);
    const bool ok = xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(g.x()),
                             QString::number(g.y())});
    // Where another window lies over `w` no motion comes: the wait is bounded.
    (void)moved.arrived(2000);
    return ok;
}

// Turns the wheel `notches` steps over `local` inside `w` (positive: away
// from the user, scrolling up; negative: towards the user, scrolling down),
// as X buttons 4 and 5, and lets the events arrive.
inline bool wheel(const QWidget *w, QPoint local, int notches)
{
    if (!moveTo(w, local))
        return false;
    const QString button = notches > 0 ? QStringLiteral("4") : QStringLiteral("5");
    EventsSeen turned(QEvent::Wheel);
    const bool ok = xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(notches)),
                             QStringLiteral("--delay"), QStringLiteral("30"), button});
    (void)turned.arrived();
    return ok;
}

// Clicks mouse button `button` (1 left, 2 middle, 3 right) over `local` inside `w`.
inline bool click(const QWidget *w, QPoint local, int button = 1)
{
    if (!moveTo(w, local))
        return false;
    EventsSeen released(QEvent::MouseButtonRelease);
    const bool ok = xdotool({QStringLiteral("click"), QString::number(button)});
    (void)released.arrived(); // none comes where a modal window blocks `w`: the test's own checks tell
    return ok;
}

// Sends keys (xdotool's names: "alt+F4", "ctrl+o", "Return") to the window that has the focus.
inline bool keys(const QString &keys)
{
    EventsSeen released(QEvent::KeyRelease);
    const QWidget *active = QApplication::activeWindow();
    const bool ok = xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    // The window manager takes its own keys (alt+F4): then the window they
    // closed is no longer the active one, or the test's own checks tell.
    (void)QTest::qWaitFor([&] { return released.count() > 0 || QApplication::activeWindow() != active; }, 10000);
    return ok;
}

// Toggles maximised as a user does: a double click on the window's title bar,
// which openbox answers by maximising or restoring it; waits until the window
// system reports the new state.
inline bool toggleMaximisedFromTitleBar(QWidget *w)
{
    const bool before = w->isMaximized();
    const QRect frame = w->frameGeometry();
    const int title = std::max(4, w->geometry().top() - frame.top());
    const QPoint at(frame.left() + frame.width() / 3, frame.top() + title / 2);
    if (QCursor::pos() != at
        && !xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                     QString::number(at.y())}))
        return false;
    QTest::qWait(100);
    const bool ok = xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                             QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    return ok && QTest::qWaitFor([w, before] { return w->isMaximized() != before; }, 10000);
}

// The available area of the screen the window is on.
inline QRect availableArea(const QWidget *w)
{
    const QScreen *s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s->availableGeometry();
}

} // namespace VoxWm

#define VOX_REQUIRE_WINDOW_MANAGER() ASSERT_TRUE(VoxWm::windowManagerRuns())
