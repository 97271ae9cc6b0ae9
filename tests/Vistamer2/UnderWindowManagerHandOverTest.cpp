// The box of a later start whose hand-over failed, framed by the window
// manager: it names a 64 KiB path and stays inside the screen, and its OK
// button, clicked through the X server, ends it.
#include "Vistamer2/app/HandOver.h"
#include "ZSingleApp/ZSingleApp.h"
#include "Zui/ZuiTestSupport.h"
#include "common/PrivateRuntime.h"
#include "common/WindowManager.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLockFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QWindow>

#include <gtest/gtest.h>

TEST(UnderWindowManagerHandOver, AFailedHandOverBoxNamingAVeryLongPathFitsTheScreen)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    const VoxTest::PrivateRuntime runtime;
    {
        ZSingleApp later(QStringLiteral("silent ") + QUuid::createUuid().toString());
        QLockFile running(later.lockPath());
        ASSERT_TRUE(running.tryLock(0));
        QLocalServer silent;
        ASSERT_TRUE(silent.listen(later.socketPath()));
        ASSERT_TRUE(later.isRunning());
        const QString longPath = QStringLiteral("/w/") + QString(64 * 1024, QLatin1Char('n')) + QStringLiteral("/end.jpg");
        QRect frame, area;
        bool fitted = false, clicked = false;
        QString text;
        // Once the window manager has framed the box (polled: it maps it in its own time).
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Qt's widget may keep its unframed geometry while its window
            // already holds the frame the window manager gave it.
            const QWindow *window = box->windowHandle();
            const bool windowFramed = window && window->frameMargins().top() > 0;
            if (!VoxWm::framed(box) && !windowFramed) {
                if (waited.elapsed() > 60000) {
                    qWarning("never framed: %d,%d %dx%d frame %dx%d exposed %d margins %d %d", box->x(), box->y(),
                             box->width(), box->height(), box->frameGeometry().width(), box->frameGeometry().height(),
                             box->windowHandle() && box->windowHandle()->isExposed(),
                             box->windowHandle() ? box->windowHandle()->frameMargins().top() : -1,
                             box->windowHandle() ? box->windowHandle()->frameGeometry().height() : -1);
                    box->done(0); // never framed: the case fails below
                }
                return;
            }
            poll.stop();
            fitted = true;
            frame = windowFramed ? window->frameGeometry() : box->frameGeometry();
            area = VoxWm::availableArea(box);
            text = box->text().remove(QChar(0x2060));
            ZuiTest::screenshot(box, QStringLiteral("hand_over_failed_long_path_wm_%1x%2")
                                         .arg(box->screen()->size().width())
                                         .arg(box->screen()->size().height()));
            QAbstractButton *ok = box->button(QMessageBox::Ok);
            clicked = VoxWm::click(ok, ok->rect().center());
            if (!QTest::qWaitFor([box] { return !box->isVisible(); }, 30000))
                box->done(0); // the click did not arrive: the case fails below
        });
        poll.start(20);
        EXPECT_EQ(handOverArguments(later, {longPath, QStringLiteral("/w/good")}, QStringLiteral("/"), 300), 1);
        EXPECT_TRUE(fitted);
        EXPECT_TRUE(clicked);
        EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height() << " in " << area.width() << "x" << area.height();
        EXPECT_TRUE(text.contains(QStringLiteral("end.jpg"))) << qPrintable(text.left(200));
    }
}
