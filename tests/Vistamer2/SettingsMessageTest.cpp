// The box that says which settings were set aside, on a real screen under a
// window manager: 5 000 damaged keys give five of them and how many more,
// and each path (the settings file's, its copy's) stays whole on its line.
#include "ZTools/ZSettingsManager.h"
#include "Zui/ZuiListMessage.h"
#include "Zui/ZuiTestSupport.h"
#include "common/DamagedStore.h"
#include "common/WindowManager.h"

#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

TEST(UnderWindowManagerSettings, ASetAsideBoxKeepsItsPathsWhole)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    // A folder of a short, known path, which the box has room to show whole
    // on every screen the tests use (the build folder's own temporary folder
    // is as deep as the build folder); removed when the test ends.
    QTemporaryDir dir(QStringLiteral("/tmp/vox-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config/Orvek/Vistamer Oxel 4.4.ini"));
    QByteArray ini("[application]\n");
    for (int k = 0; k < 5000; ++k)
        ini += "key" + QByteArray::number(k) + "=" + VoxTest::kDamagedValue + "\n";
    ASSERT_TRUE(VoxTest::writeFile(path, ini));
    const QString text = ZSettingsManager(path).setAside();
    ASSERT_EQ(text, VoxTest::setAsideMessage(path, QStringLiteral("application/key0, application/key1, "
                                                                  "application/key2, application/key3, "
                                                                  "application/key4 and 4995 more")));
    QString shown;
    QRect frame, screen;
    int widestPath = 0, labelWidth = 0;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(VoxWm::waitFramed(box));
        shown = box->text().remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
        frame = box->frameGeometry();
        screen = box->screen()->availableGeometry();
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        const QFontMetrics metrics(label->font());
        for (const QString &line : label->text().split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1Char('/')))
                widestPath = std::max(widestPath, metrics.horizontalAdvance(line));
        labelWidth = label->contentsRect().width();
        ZuiTest::screenshot(box, QStringLiteral("settings_set_aside_5000_under_wm"));
        box->button(QMessageBox::Ok)->click();
    });
    ZuiListMessage::show(nullptr, QMessageBox::Warning, QStringLiteral("Warning"), ZuiListMessage::unbrokenPaths(text));
    EXPECT_EQ(shown, text);
    EXPECT_GT(widestPath, 0);
    EXPECT_LE(widestPath, labelWidth); // no path needs a second line
    EXPECT_LE(frame.width(), screen.width());
    EXPECT_LE(frame.height(), screen.height());
}
