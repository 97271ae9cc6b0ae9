/*
 * Checks the splash window's composed HTML text and its timer-driven fade, then the label that
 * cycles through the wait pictures. A fade goes from FadingIn through Shown and FadingOut to
 * FadedOut in opacity steps of 0.2, ending with the window hidden and one splashTerminated signal.
 * TickWatch records these steps by handling each timer event itself and looking at the splash
 * straight afterwards, so the expected sequences don't depend on how fast the machine is.
 */
#include "Zui/ZuiLabelAnimation.h"
#include "Zui/ZuiSplashScreen.h"
#include "ZuiTestSupport.h"
#include "common/EventuallyTrue.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

// The application's own splash sets its thanks like this.
class ThankingSplash : public ZuiSplashScreen
{
public:
    // The thanks are assigned in the body because a base class member cannot stand in the
    // initialiser list. That is early enough, as the text is composed only when asked for.
    ThankingSplash(const QPixmap &p, const QString &title, const QString &thanks) : ZuiSplashScreen(p, title)
    {
        m_thanks = thanks;
    }
};

QPixmap picture()
{
    QPixmap p(640, 420);
    p.fill(QColor(30, 40, 70));
    return p;
}

// Notes the splash's opacity and fade state after each timer event it gets,
// each new value once, calling `onEach` with each new opacity. Each tick is
// seen when it is handled, however late a loaded machine delivers it.
class TickWatch : public QObject
{
public:
    // The first note is taken before the filter is installed, so the lists begin with the state
    // found on creation. The splash is held by reference and must outlive the watch, as it does
    // when it is declared first.
    explicit TickWatch(ZuiSplashScreen &s, std::function<void(double)> each = {})
        : splash(s), onEach(std::move(each))
    {
        note();
        splash.installEventFilter(this);
    }
    ~TickWatch() override { splash.removeEventFilter(this); }

    QList<double> opacities;
    QList<int> states;

protected:
    // Returning true keeps Qt from delivering the same timer event a second time, which would
    // advance the fade twice per tick. Other events pass on untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &splash || event->type() != QEvent::Timer)
            return false;
        // QWidget makes event() protected while QObject has it public, hence the cast; the call is
        // virtual and still reaches the splash's own handler.
        static_cast<QObject &>(splash).event(event); // the splash's own handling, then a look
        note();
        return true;
    }

private:
    void note()
    {
        // Rounding to two places makes the stored opacity comparable with literals such as 0.6.
        const double o = std::round(splash.windowOpacity() * 100) / 100;
        if (states.isEmpty() || states.last() != splash.fadeState())
            states.append(splash.fadeState());
        // Only the last entry is compared, so 0.8 can appear once on the way up and again on the
        // way down. The value is stored before the callback runs, since the callback may change
        // the fade.
        if (opacities.isEmpty() || opacities.last() != o) {
            opacities.append(o);
            if (onEach)
                onEach(o);
        }
    }

    ZuiSplashScreen &splash;
    std::function<void(double)> onEach;
};

} // namespace

TEST(ZuiSplashScreen, ComposedTextLeavesOutEmptyParts)
{
    ZuiSplashScreen plain(picture(), QString());
    const QString text = plain.ComposedText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<font color=#DCDCDC><p><div align=justify>Orvek team :"
                                               "<div style='margin-left:10px; padding:0px;'>")));
    // The paragraph with align=justify that is expected below doesn't match this pattern, so only
    // a title paragraph would be found here.
    EXPECT_FALSE(text.contains(QStringLiteral("<p><b>")));
    EXPECT_FALSE(text.contains(QStringLiteral("A special thanks to :")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("</p></font>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<p align=justify><b>")));

    ThankingSplash full(picture(), QStringLiteral("Vistamer Oxel 4.4"), QStringLiteral("our testers"));
    const QString all = full.ComposedText();
    EXPECT_TRUE(all.startsWith(QStringLiteral("<font color=#DCDCDC><p><b>Vistamer Oxel 4.4</b></p><p>")));
    EXPECT_TRUE(all.contains(QStringLiteral("<p><div align=justify>A special thanks to :<div style='margin-left:10px;"
                                            " padding:0px;'>our testers</div></p>")));
    EXPECT_EQ(full.size(), QSize(640, 420)); // the picture's logical size
    full.show(0);
    EXPECT_EQ(full.text(), all);
    ZuiTest::screenshot(&full, QStringLiteral("ZuiSplashScreen"));
    full.hide();

    QPixmap sharp(401, 300); // drawn for a screen of ratio 2: shown at half its pixels
    sharp.fill(Qt::black);
    sharp.setDevicePixelRatio(2);
    // 401 / 2 is 200.5 and rounds up to 201.
    EXPECT_EQ(ZuiSplashScreen(sharp, QString()).size(), QSize(201, 150));

    ZuiSplashScreen own(picture(), QStringLiteral("Title"));
    // A text set before show() is kept; the composed one is used only if none was set, as for the
    // splash above.
    own.SetText(QStringLiteral("<b>kept</b>"));
    own.show(0);
    EXPECT_EQ(own.text(), QStringLiteral("<b>kept</b>"));
}

TEST(ZuiSplashScreen, TimeoutFadesInStaysFadesOutAndEndsOnce)
{
    ZuiSplashScreen splash(picture(), QStringLiteral("Title"));
    QSignalSpy terminated(&splash, &ZuiSplashScreen::splashTerminated);
    splash.show(4000); // as at start-up: far longer than the five fade-in ticks
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.windowOpacity(), 0.0);
    // Attached before the event loop runs again, so that the opening 0.0 and FadingIn are recorded
    // ahead of the first tick.
    TickWatch ticks(splash);
    VOX_TRY_VERIFY(!terminated.isEmpty(), 60000);
    EXPECT_FALSE(splash.isVisible());
    // Five steps up, five down, then the tick that hides it.
    EXPECT_EQ(ticks.opacities, QList<double>({0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 0.8, 0.6, 0.4, 0.2, 0.0}));
    EXPECT_EQ(ticks.states, QList<int>({ZuiSplashScreen::FadingIn, ZuiSplashScreen::Shown, ZuiSplashScreen::FadingOut,
                                        ZuiSplashScreen::FadedOut}));
    // Leaves time for a surplus signal after the splash has gone.
    QTest::qWait(200);
    EXPECT_EQ(terminated.count(), 1);
}

TEST(ZuiSplashScreen, WithoutTimeoutOnlyALeftClickEndsIt)
{
    ZuiSplashScreen splash(picture(), QStringLiteral("Title"));
    QSignalSpy terminated(&splash, &ZuiSplashScreen::splashTerminated);
    splash.show(0);
    VOX_TRY_COMPARE(splash.fadeState(), int(ZuiSplashScreen::Shown), 60000);
    QTest::qWait(600); // no timeout: it stays
    EXPECT_EQ(splash.fadeState(), ZuiSplashScreen::Shown);
    QTest::mouseClick(&splash, Qt::RightButton);
    QTest::qWait(200);
    EXPECT_EQ(splash.fadeState(), ZuiSplashScreen::Shown);
    EXPECT_TRUE(splash.isVisible());
    QTest::mouseClick(&splash, Qt::LeftButton);
    // The click changes the state at once, before any further tick.
    EXPECT_EQ(splash.fadeState(), ZuiSplashScreen::FadingOut);
    VOX_TRY_VERIFY(!terminated.isEmpty(), 60000);
    EXPECT_FALSE(splash.isVisible());

    // A click during the fade-in fades out from the opacity reached.
    QSignalSpy again(&splash, &ZuiSplashScreen::splashTerminated);
    // The same splash can be shown again after it has ended, and it starts from opacity 0 once
    // more.
    splash.show(0);
    bool clicked = false;
    TickWatch ticks(splash, [&](double o) {
        // The click is sent from inside the tick that reached 0.4, so no further step up can slip
        // in. The clicked mark limits it to one.
        if (!clicked && o >= 0.4) {
            clicked = true;
            QTest::mouseClick(&splash, Qt::LeftButton);
        }
    });
    VOX_TRY_VERIFY(!again.isEmpty(), 60000);
    EXPECT_EQ(again.count(), 1);
    // The peak is 0.4: the fade-out neither jumps to full opacity first nor starts over, and takes
    // two steps down instead of five.
    EXPECT_EQ(ticks.opacities, QList<double>({0.0, 0.2, 0.4, 0.2, 0.0}));
}

TEST(ZuiLabelAnimation, CyclesTheWaitFramesWhileVisible)
{
    ZuiLabelAnimation label;
    EXPECT_EQ(label.frameCount(), 12);
    EXPECT_EQ(label.nextFrame(), 0);
    EXPECT_EQ(label.size(), QSize(32, 32));
    const QImage first = QPixmap(QStringLiteral(":/UI/iconwait_01.png")).toImage();
    ASSERT_FALSE(first.isNull());
    {
        ZuiLabelAnimation fresh;
        // Called by name on an object of the same thread, the slot runs directly, so its effect
        // can be checked on the next line without waiting.
        QMetaObject::invokeMethod(&fresh, "changeImage"); // what the first tick does
        EXPECT_EQ(fresh.nextFrame(), 1);
        EXPECT_EQ(fresh.pixmap(Qt::ReturnByValue).toImage(), first);
    }
    label.show();
    EXPECT_TRUE(label.isRunning());
    VOX_TRY_VERIFY(label.nextFrame() >= 1, 60000);
    label.hide(); // hidden: no more frame changes
    // The number is read rather than assumed, because several ticks may have passed on a slow
    // machine.
    const int at = label.nextFrame();
    QTest::qWait(250);
    EXPECT_EQ(label.nextFrame(), at);
    EXPECT_FALSE(label.isRunning());
    // The slot also advances a hidden label, so the test can walk on to the last frame by hand.
    while (label.nextFrame() != 12)
        QMetaObject::invokeMethod(&label, "changeImage");
    EXPECT_NE(label.pixmap(Qt::ReturnByValue).toImage(), first);
    QMetaObject::invokeMethod(&label, "changeImage"); // 12 wraps to 1
    EXPECT_EQ(label.nextFrame(), 1);
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).toImage(), first);

    label.show(); // resumes after one interval
    EXPECT_TRUE(label.isRunning());
    ZuiTest::screenshot(&label, QStringLiteral("ZuiLabelAnimation"));
    label.SetFrames({}, 100); // stops for good
    EXPECT_FALSE(label.isRunning());
    label.hide();
    // Showing the label normally starts the timer again; with an empty frame list it stays
    // stopped.
    label.show();
    EXPECT_FALSE(label.isRunning());
}
