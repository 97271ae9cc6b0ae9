/*
 * Runs the module's start-up, adoption and shutdown against the one state record that
 * ZuiCurrentState returns, then checks the pixmap helpers with small images made on the spot. The
 * record holds a pointer to the file dialog flag and a start-up mark; ZuiFileDialogOptions reads
 * through that pointer and ZuiSetUseSystemFileDialog writes through it. Since this record outlives
 * a single test, the fixture's closing start and stop bring it back to a null flag, whatever state
 * a test ended in.
 */
#include "Zui/Zui.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every test leaves the module stopped, as it finds it.
class ZuiModule : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ZuiInit(); // a copy left adopting gets its own flag back ...
        ZuiExit(); // ... and frees it
    }
};

// The name is fixed, so a second call on the same folder overwrites the first icon. PNG keeps
// colours exactly, which lets a test compare a loaded pixel with the colour given here.
QString writeIcon(const QTemporaryDir &dir, const QSize &size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(QStringLiteral("icon.png"));
    image.save(path);
    return path;
}

} // namespace

TEST_F(ZuiModule, WithoutStartUpTheSystemDialogIsUsedAndSettingIsIgnored)
{
    // This is the precondition for the next lines: with a flag left over from elsewhere, the
    // setting would be stored instead of ignored.
    ASSERT_EQ(ZuiCurrentState()->useSystemFileDialog, nullptr);
    ZuiSetUseSystemFileDialog(false);
    EXPECT_EQ(ZuiFileDialogOptions(), QFileDialog::Options());
    ZuiInit();
    ZuiSetUseSystemFileDialog(false);
    EXPECT_EQ(ZuiFileDialogOptions(), QFileDialog::DontUseNativeDialog);
    ZuiExit();
    // Exit drops the flag together with the false stored in it, so the options below fall back to
    // the native dialog.
    EXPECT_EQ(ZuiCurrentState()->useSystemFileDialog, nullptr);
    EXPECT_FALSE(ZuiCurrentState()->initialised);
    EXPECT_EQ(ZuiFileDialogOptions(), QFileDialog::Options());
    ZuiSetUseSystemFileDialog(true); // no flag: nothing written anywhere
}

TEST_F(ZuiModule, StartUpRegistersResourcesAndSearchPathAndASecondStartUpChangesNothing)
{
    // A path set beforehand shows that start-up replaces the list: appending would leave
    // /elsewhere in it.
    QDir::setSearchPaths(QStringLiteral("UI"), {QStringLiteral("/elsewhere")});
    ZuiInit();
    // Copied by value, so that the pointer from the first start-up is still at hand for comparison
    // after the later calls.
    const ZuiState first = *ZuiCurrentState();
    EXPECT_TRUE(first.initialised);
    ASSERT_NE(first.useSystemFileDialog, nullptr);
    EXPECT_TRUE(*first.useSystemFileDialog);
    EXPECT_EQ(QDir::searchPaths(QStringLiteral("UI")), QStringList{QStringLiteral(":/UI")});
    for (const char *file : {"UI:help_16.png", "UI:iconwait_12.png", ":/thirdparty/glew.txt", ":/Translation/ZUI_de.qm",
                             ":/Translation/ZUI_zh_TW.qm"})
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(file))) << file;

    // The foreign flag is a local holding false. Were it adopted by the started module, the record
    // would keep a pointer into this stack frame once the test returns.
    bool other = false;
    ZuiState foreign{&other, false};
    ZuiInit(&foreign);
    ZuiInit();
    EXPECT_EQ(ZuiCurrentState()->useSystemFileDialog, first.useSystemFileDialog);
    EXPECT_TRUE(ZuiCurrentState()->initialised);
}

TEST_F(ZuiModule, AnAdoptingCopySharesTheHostsFlagAndLeavesItOnExit)
{
    // The host: a copy that started fully, seen from outside as its state record.
    bool *hostFlag = new bool(true);
    ZuiState host{hostFlag, true};
    ZuiInit(&host); // this copy adopts
    // Adoption leaves a flag that is set while initialised stays false, unlike a full start, which
    // sets both.
    EXPECT_FALSE(ZuiCurrentState()->initialised);
    EXPECT_EQ(ZuiCurrentState()->useSystemFileDialog, hostFlag);

    *host.useSystemFileDialog = false; // ZuiSetUseSystemFileDialog(false) in the host
    EXPECT_EQ(ZuiFileDialogOptions(), QFileDialog::DontUseNativeDialog);
    ZuiSetUseSystemFileDialog(true); // in the adopting copy
    EXPECT_TRUE(*hostFlag);
    EXPECT_EQ(ZuiFileDialogOptions(), QFileDialog::Options());

    ZuiExit(); // the adopting copy never frees the host's flag
    EXPECT_EQ(ZuiCurrentState()->useSystemFileDialog, hostFlag);
    *hostFlag = false;
    // This reads through the shared pointer after the exit, so the flag must still be alive and
    // still be followed.
    EXPECT_EQ(ZuiFileDialogOptions(), QFileDialog::DontUseNativeDialog);
    ZuiInit(); // start fully so the borrowed pointer goes away before the host's flag
    EXPECT_NE(ZuiCurrentState()->useSystemFileDialog, hostFlag);
    delete hostFlag;
}

TEST_F(ZuiModule, LoadPixmapOpacityAndTargetSize)
{
    QTemporaryDir dir;
    const QString path = writeIcon(dir, QSize(20, 10), QColor(200, 40, 10));

    const QPixmap plain = ZuiLoadPixmap(path);
    ASSERT_EQ(plain.size(), QSize(20, 10));
    EXPECT_EQ(plain.toImage().pixelColor(3, 3), QColor(200, 40, 10));

    const QPixmap clear = ZuiLoadPixmap(path, 0);
    ASSERT_EQ(clear.size(), QSize(20, 10));
    const QImage clearImage = clear.toImage();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(qAlpha(clearImage.pixel(x, y)), 0) << x << "," << y;
    // One step of difference is allowed for rounding in the alpha arithmetic.
    EXPECT_NEAR(qAlpha(ZuiLoadPixmap(path, 100).toImage().pixel(5, 5)), 100, 1);

    struct Case
    {
        QSize target;
        QSize expected;
    };
    // A target with a width or height of zero or less is ignored and the picture keeps its 20 x
    // 10. A valid one is met exactly, without keeping the proportions: 20 x 10 becomes 16 x 16.
    for (const Case &c : {Case{QSize(0, 16), QSize(20, 10)}, Case{QSize(16, -1), QSize(20, 10)},
                          Case{QSize(), QSize(20, 10)}, Case{QSize(16, 16), QSize(16, 16)},
                          Case{QSize(7, 3), QSize(7, 3)}})
        EXPECT_EQ(ZuiLoadPixmap(path, 255, c.target).size(), c.expected) << c.target.width() << "x"
                                                                         << c.target.height();

    EXPECT_TRUE(ZuiLoadPixmap(dir.filePath(QStringLiteral("missing.png"))).isNull());
    EXPECT_TRUE(ZuiLoadPixmap(dir.filePath(QStringLiteral("missing.png")), 10, QSize(4, 4)).isNull());
}

TEST_F(ZuiModule, ScalingAndDimmingFollowTheDevicePixelRatio)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::blue);
    pixmap.setDevicePixelRatio(2);
    // The target counts logical pixels: 16 at ratio 2 gives 32 device pixels, and the result
    // carries the ratio on.
    const QPixmap scaled = ZuiScalePixmap(pixmap, QSize(16, 16));
    EXPECT_EQ(scaled.size(), QSize(32, 32));
    EXPECT_EQ(scaled.devicePixelRatio(), 2);
    EXPECT_EQ(ZuiScalePixmap(pixmap, QSize(0, 16)).size(), QSize(20, 20));

    pixmap.setDevicePixelRatio(2.5);
    const QPixmap dimmed = ZuiDimPixmap(pixmap, 0);
    EXPECT_EQ(dimmed.size(), QSize(20, 20));
    EXPECT_EQ(dimmed.devicePixelRatio(), 2); // the whole-number part
    EXPECT_EQ(qAlpha(dimmed.toImage().pixel(10, 10)), 0);
}

TEST_F(ZuiModule, PixmapRectIsInLogicalPixels)
{
    QPixmap pixmap(33, 20);
    EXPECT_EQ(ZuiPixmapRect(pixmap), QRect(0, 0, 33, 20));
    pixmap.setDevicePixelRatio(2);
    // 33 / 2 is 16.5 and rounds up to 17, so the last half column stays inside the rectangle; 20 /
    // 2 is exactly 10.
    EXPECT_EQ(ZuiPixmapRect(pixmap), QRect(0, 0, 17, 10));
}
