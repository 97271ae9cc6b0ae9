// The OpenGL page: the compatibility flag through the host (OK writes,
// Escape leaves it), "Send log" as a mail to the support address, and the
// GPU self-test against the CPU picture in both upload modes (needs an
// OpenGL context: xvfb-run with Mesa; skips with the reason otherwise).
#include "Vistamer2/settings/OGLTest.h"
#include "Vistamer2/settings/UIOGLSettings.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/settings/SettingsTestSupport.h"
#include "VistamerKernel/opengl/ZGL.h"

#include "common/ToolRun.h"
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>

namespace {

// The GPU service that exists, else a new one (an application test in the
// same process destroys its own at its end).
ZGL *serviceGL(QString *why) { return ZGL::Create(why); }

// The largest difference of one channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    // Both pictures go to ARGB32 first, so the four channels compare as plain 8-bit values
    // whatever formats came in. The loops run over the size of a alone, so callers must make sure
    // that both sizes agree.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    // Stays 0 for an empty first picture, which would read as a perfect match; the size check in
    // the GPU test has to come first.
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // Keeps the worst single channel, not a sum: (10, 20, 30, 255) against (12, 20, 27,
            // 255) gives 3.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

// Runs the page in its host (OK only) and dismisses it with OK or Escape.
int runHost(int &flag, bool ok, const std::function<void(UIOGLSettings *)> &edit)
{
    UISettings2 host(nullptr, Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
    host.SetStandardButtons(QDialogButtonBox::Ok);
    auto *page = new UIOGLSettings(&flag);
    host.AddPage(page);
    // The zero timer is queued before exec() and fires only once the dialog's event loop turns, so
    // the edit and the dismissal act on a running dialog. The captures by reference hold because
    // exec() returns before the locals go. Without the dismissal exec() would not come back.
    QTimer::singleShot(0, [&] {
        edit(page);
        if (ok)
            QTest::mouseClick(host.m_buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        else
            QTest::keyClick(&host, Qt::Key_Escape);
    });
    return host.exec();
}

// A channel of 128 on the CPU may come back as 126 to 130 from the GPU.
constexpr int tolerance = 2; // levels of 255, per channel

} // namespace

TEST(UIOGLSettingsPage, CompatibilityFlagWrittenOnlyByOk)
{
    struct Case
    {
        int given;
        bool toggle, ok;
        // The flag expected afterwards: {1, toggled, OK} starts checked, is unchecked and stores
        // 0, while {0, toggled, Escape} shows a checked box and still leaves 0.
        int after;
    } cases[] = {{1, false, true, 1}, {1, true, true, 0}, {0, true, true, 1}, {0, true, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.given << (c.toggle ? " toggled" : "") << (c.ok ? " OK" : " Escape"));
        int flag = c.given;
        runHost(flag, c.ok, [&](UIOGLSettings *page) {
            EXPECT_EQ(page->m_cbOGLCompatibility->isChecked(), c.given == 1);
            EXPECT_FALSE(page->test()->isRunning()); // no test before the Render tab
            EXPECT_TRUE(page->test()->Result().isNull());
            // Starts false, so both a failed call and a slot that returns false show up. The slot
            // is called by name: renaming it or changing its return type still compiles and fails
            // only here.
            bool restored = false;
            EXPECT_TRUE(QMetaObject::invokeMethod(page, "OnRestoreDefault", Q_RETURN_ARG(bool, restored)));
            EXPECT_TRUE(restored);
            // Restoring keeps the box as given, 1 or 0; it does not go to a fixed value.
            EXPECT_EQ(page->m_cbOGLCompatibility->isChecked(), c.given == 1);
            // Toggled after the restore, so that the restore has no chance to touch the user's
            // change.
            if (c.toggle)
                page->m_cbOGLCompatibility->setChecked(!page->m_cbOGLCompatibility->isChecked());
        });
        EXPECT_EQ(flag, c.after);
    }
}

// No OpenGL check stands here, unlike in the two tests below: the page has to build its link
// without a usable GPU service.
TEST(UIOGLSettingsPage, SendLogAddressesTheSupportMailboxWithTheLog)
{
    int flag = 0;
    UIOGLSettings page(&flag);
    EXPECT_EQ(page.windowTitle(), QStringLiteral("OpenGL"));
    EXPECT_EQ(page.m_tabOGL->tabText(0), QStringLiteral("Info"));
    EXPECT_EQ(page.m_tabOGL->tabText(1), QStringLiteral("Render"));
    // The text holds characters that mean something in a query: left unescaped, the & would end
    // the body after "Mesa ", and the bare % would read as the start of an escape.
    page.m_teLog->setPlainText(QStringLiteral("OGL Version: 2.1 Mesa & co \r\n100% = ok"));
    page.SetSupportAddress(QStringLiteral("support@example.org"));
    const QUrl url = page.SendLogUrl();
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("support@example.org"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("OpenGL support"));
    // Compared with what the text box returns, not with the literal, because the box turns the
    // \r\n into its own line break.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), page.m_teLog->toPlainText());
    EXPECT_EQ(page.m_pbSendLog->text(), QStringLiteral("Send log"));
}

TEST(UIOGLSettingsPage, GpuSelfTestMatchesTheCpuPictureInBothUploadModes)
{
    QString why;
    if (!serviceGL(&why))
        VOX_MISSING_GL(why.toStdString());
    int flag = 0;
    UIOGLSettings page(&flag);
    // The log is already filled by the constructor, before any run.
    EXPECT_TRUE(page.m_teLog->toPlainText().startsWith(QStringLiteral("OGL Version: ")));
    page.resize(420, 600);
    page.show();
    // Attached before the first run starts, so every end of a run is counted.
    QSignalSpy finished(page.test(), &QThread::finished);
    const QImage reference = OGLTest::ReferencePicture();
    ASSERT_EQ(reference.size(), QSize(80, 48));
    // The order matters: the flag is 0, so opening the Render tab starts the plain run, and the
    // click on the box then flips the mode and starts the second one.
    for (bool compatibility : {false, true}) {
        SCOPED_TRACE(compatibility ? "compatibility uploads" : "plain uploads");
        const int before = finished.count();
        if (!compatibility)
            page.m_tabOGL->setCurrentWidget(page.m_pageRender);
        else
            QTest::mouseClick(page.m_cbOGLCompatibility, Qt::LeftButton, Qt::NoModifier,
                              QPoint(6, page.m_cbOGLCompatibility->height() / 2));
        // The box is locked for as long as a run lasts, and the lock must be in place when the
        // call that starts the run returns; the waits below rely on it as their sign of a run.
        EXPECT_FALSE(page.m_cbOGLCompatibility->isEnabled());
        // Waits with the event loop turning, so that the page can take in the end of the run and
        // unlock the box.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.m_cbOGLCompatibility->isEnabled(); }, 30000));
        EXPECT_EQ(finished.count(), before + 1);
        const QImage gpu = page.test()->Result();
        // Ends the test on a null result (size 0 x 0) before the pixels are compared.
        ASSERT_EQ(gpu.size(), reference.size());
        EXPECT_LE(largestDifference(gpu, reference), tolerance);
        EXPECT_EQ(page.m_lbRenderZGL->pixmap(Qt::ReturnByValue).size(), reference.size());
    }
    SettingsTest::screenshot(&page, QStringLiteral("UIOGLSettings_render"));

    // Away and back: another run.
    page.m_tabOGL->setCurrentWidget(page.m_pageInfo);
    // Read after the switch to Info, so the count below covers only the return to Render.
    const int before = finished.count();
    page.m_tabOGL->setCurrentWidget(page.m_pageRender);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.m_cbOGLCompatibility->isEnabled(); }, 30000));
    EXPECT_EQ(finished.count(), before + 1);
}

TEST(UIOGLSettingsPage, SecondStartDuringARunIsDroppedAndClosingWaits)
{
    QString why;
    if (!serviceGL(&why))
        VOX_MISSING_GL(why.toStdString());
    int flag = 0;
    {
        UIOGLSettings page(&flag);
        // Atomic because the counter is raised in the thread that emits started, which is the new
        // one. A queued connection would not do: wait() blocks this thread without an event loop,
        // and the count would still be 0.
        std::atomic<int> runs{0};
        QObject::connect(page.test(), &QThread::started, page.test(), [&] { ++runs; }, Qt::DirectConnection);
        page.test()->StartTest(0);
        page.test()->StartTest(1); // still running: dropped
        // This thread handles no events while it waits, so a run must be able to finish without
        // its help.
        ASSERT_TRUE(page.test()->wait(30000));
        EXPECT_EQ(runs.load(), 1);
    }
    // On the heap, so that the moment of destruction is chosen below, while the run may still be
    // going.
    auto *page = new UIOGLSettings(&flag);
    std::atomic<bool> ended{false};
    // A direct connection again: the flag is set in the worker before the wait in the page's
    // destructor can end, with no event loop turn needed.
    QObject::connect(page->test(), &QThread::finished, page->test(), [&] { ended = true; }, Qt::DirectConnection);
    page->m_tabOGL->setCurrentWidget(page->m_pageRender);
    delete page; // waits for the run
    EXPECT_TRUE(ended.load());
}
