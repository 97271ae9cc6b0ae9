// The start-up splash as the user meets it: its text stays on the sky of
// the picture, above the dark horizon band, and a message box that opens
// while it shows is not hidden under it (the splash stays above other
// windows), checked on a real X server under a window manager.
#include "Vistamer2/mainwindow/VistamerSplash.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "Zui/Zui.h"
#include "Zui/ZuiTestSupport.h"
#include "common/WindowManager.h"

#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct SplashFixture
{
    SplashFixture()
    {
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        settings = std::make_unique<SettingsManager>(dir.filePath(QStringLiteral("settings.ini")));
        setAppSettings(settings.get());
    }
    ~SplashFixture()
    {
        setAppSettings(nullptr);
        settings.reset();
        ZuiExit();
        kernelExit();
    }
    QTemporaryDir dir;
    std::unique_ptr<SettingsManager> settings;
};

// The first row, from the top, of the band that closes the picture (its
// bottom row's colour all the way down).
int bandTop(const QImage &picture)
{
    const int last = picture.height() - 1;
    int top = last;
    while (top > 0 && picture.pixel(picture.width() / 2, top - 1) == picture.pixel(picture.width() / 2, last))
        --top;
    return top;
}

void expectTextOnTheSky(VistamerSplash &splash)
{
    const int band = bandTop(splash.pixmap().toImage());
    auto *label = splash.findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_GT(band, splash.height() / 2);
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
    // The layout's label reaches down to the bottom margin: the text itself
    // ends at its height for its width.
    EXPECT_LT(label->y() + label->heightForWidth(label->width()), band);
}

} // namespace

TEST(Splash, TextStaysAboveTheHorizonBand)
{
    SplashFixture f;
    VistamerSplash splash(ZuiLoadPixmap(QStringLiteral("UI:splash_oxel.png")), Qt::WindowStaysOnTopHint);
    splash.show(0);
    QCoreApplication::processEvents();
    expectTextOnTheSky(splash);
    splash.hide();
}

TEST(UnderWindowManagerSplash, MessageBoxDuringStartUpIsSeenAndTheTextFits)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    SplashFixture f;
    VistamerSplash splash(ZuiLoadPixmap(QStringLiteral("UI:splash_oxel.png")), Qt::WindowStaysOnTopHint);
    QSignalSpy ended(&splash, &ZuiSplashScreen::splashTerminated);
    splash.show(4000);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    ASSERT_TRUE(QTest::qWaitFor([&] { return splash.fadeState() == ZuiSplashScreen::Shown; }, 20000)) << "not faded in";
    expectTextOnTheSky(splash); // with this display's fonts
    ZuiTest::screenshot(&splash, QStringLiteral("VistamerSplash_under_wm"));

    // A box of the start-up (a plug-in that failed, say), well before the
    // splash's 4 s are over.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("A plug-in could not be loaded."),
                    QMessageBox::Ok);
    box.show();
    ASSERT_TRUE(VoxWm::waitFramed(&box));
    (void)QTest::qWaitFor([&] { return !splash.isVisible(); }, 10000);
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(ended.count(), 1);
    // What the screen shows where the box is: the box, not the splash.
    const QImage own = box.grab(QRect(3, box.height() - 4, 1, 1)).toImage();
    const auto shown = [&] {
        const QPoint corner = box.mapToGlobal(QPoint(3, box.height() - 4));
        return box.screen()->grabWindow(0, corner.x(), corner.y(), 1, 1).toImage();
    };
    // The screen shows the box some time after it has been framed (where
    // the window manager has placed it by then).
    (void)QTest::qWaitFor(
        [&] {
            const QImage now = shown();
            return !now.isNull() && now.pixel(0, 0) == own.pixel(0, 0);
        },
        10000);
    const QImage onScreen = shown();
    ASSERT_FALSE(onScreen.isNull());
    EXPECT_EQ(QColor(onScreen.pixel(0, 0)).name(), QColor(own.pixel(0, 0)).name());
    ZuiTest::screenshot(&box, QStringLiteral("VistamerSplash_box_seen"));
    box.close();
    QTest::qWait(4000 - 700 + 500);
    EXPECT_EQ(ended.count(), 1); // its close timer gone with it
}
