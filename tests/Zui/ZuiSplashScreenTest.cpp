#include "Zui/ZuiLabelAnimation.h"
#include "Zui/ZuiSplashScreen.h"
#include "ZuiTestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The application's own splash sets its thanks like this.
class ThankingSplash : public ZuiSplashScreen
{
public:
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

// Notes the window's opacity every few milliseconds until the splash ends
// (or `ms` pass), each new value once.
QList<double> watchOpacity(ZuiSplashScreen &splash, QSignalSpy &terminated, int ms,
                           const std::function<void(double)> &onEach = {})
{
    QList<double> seen;
    QElapsedTimer clock;
    clock.start();
    while (terminated.isEmpty() && clock.elapsed() < ms) {
        QTest::qWait(5);
        const double o = std::round(splash.windowOpacity() * 100) / 100;
        if (seen.isEmpty() || seen.last() != o) {
            seen.append(o);
            if (onEach)
                onEach(o);
        }
    }
    return seen;
}

} // namespace

TEST(ZuiSplashScreen, ComposedTextLeavesOutEmptyParts)
{
    ZuiSplashScreen plain(picture(), QString());
    const QString text = plain.ComposedText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<font color=#DCDCDC><p><div align=justify>Orvek team :"
                                               "<div style='margin-left:10px; padding:0px;'>")));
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
    EXPECT_EQ(ZuiSplashScreen(sharp, QString()).size(), QSize(201, 150));

    ZuiSplashScreen own(picture(), QStringLiteral("Title"));
    own.SetText(QStringLiteral("<b>kept</b>"));
    own.show(0);
    EXPECT_EQ(own.text(), QStringLiteral("<b>kept</b>"));
}

TEST(ZuiSplashScreen, TimeoutFadesInStaysFadesOutAndEndsOnce)
{
    ZuiSplashScreen splash(picture(), QStringLiteral("Title"));
    QSignalSpy terminated(&splash, &ZuiSplashScreen::splashTerminated);
    splash.show(600); // longer than the five fade-in ticks, whatever the timers' slack
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.windowOpacity(), 0.0);
    const QList<double> seen = watchOpacity(splash, terminated, 5000);
    ASSERT_EQ(terminated.count(), 1);
    EXPECT_FALSE(splash.isVisible());
    // Five steps up, five down.
    EXPECT_EQ(seen, QList<double>({0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 0.8, 0.6, 0.4, 0.2, 0.0}));
    QTest::qWait(200);
    EXPECT_EQ(terminated.count(), 1);
}

TEST(ZuiSplashScreen, WithoutTimeoutOnlyALeftClickEndsIt)
{
    ZuiSplashScreen splash(picture(), QStringLiteral("Title"));
    QSignalSpy terminated(&splash, &ZuiSplashScreen::splashTerminated);
    splash.show(0);
    QTest::qWait(600);
    EXPECT_EQ(splash.fadeState(), ZuiSplashScreen::Shown);
    QTest::mouseClick(&splash, Qt::RightButton);
    QTest::qWait(200);
    EXPECT_EQ(splash.fadeState(), ZuiSplashScreen::Shown);
    EXPECT_TRUE(splash.isVisible());
    QTest::mouseClick(&splash, Qt::LeftButton);
    EXPECT_EQ(splash.fadeState(), ZuiSplashScreen::FadingOut);
    ASSERT_TRUE(terminated.wait(5000));
    EXPECT_FALSE(splash.isVisible());

    // A click during the fade-in fades out from the opacity reached.
    QSignalSpy again(&splash, &ZuiSplashScreen::splashTerminated);
    splash.show(0);
    bool clicked = false;
    const QList<double> seen = watchOpacity(splash, again, 5000, [&](double o) {
        if (!clicked && o >= 0.4) {
            clicked = true;
            QTest::mouseClick(&splash, Qt::LeftButton);
        }
    });
    ASSERT_EQ(again.count(), 1);
    EXPECT_LT(*std::max_element(seen.begin(), seen.end()), 0.8);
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
        QMetaObject::invokeMethod(&fresh, "changeImage"); // what the first tick does
        EXPECT_EQ(fresh.nextFrame(), 1);
        EXPECT_EQ(fresh.pixmap(Qt::ReturnByValue).toImage(), first);
    }
    label.show();
    EXPECT_TRUE(label.isRunning());
    QElapsedTimer clock;
    clock.start();
    while (label.nextFrame() == 0 && clock.elapsed() < 5000)
        QTest::qWait(10);
    ASSERT_GE(label.nextFrame(), 1);
    label.hide(); // hidden: no more frame changes
    const int at = label.nextFrame();
    QTest::qWait(250);
    EXPECT_EQ(label.nextFrame(), at);
    EXPECT_FALSE(label.isRunning());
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
    label.show();
    EXPECT_FALSE(label.isRunning());
}
