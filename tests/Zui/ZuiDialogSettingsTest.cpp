/*
 * Tests the settings dialog through small counting pages and the dialog's own buttons. SetWidgets
 * takes the pages: a single one goes into a scroll area, several become tabs. OK runs accept on
 * the pages and closes only if they all agree, Restore Defaults runs restore on the current page,
 * and Cancel commits nothing. The integers behind the pages are declared before the dialog, so
 * they outlive the pages that hold their addresses.
 */
#include "Zui/ZuiDialogSettings.h"
#include "Zui/ZuiGroupBoxSettingsCpu.h"
#include "Zui/ZuiGroupBoxSettingsLanguages.h"
#include "Zui/ZuiGroupBoxSettingsOnlineFeatures.h"
#include "Zui/ZuiGroupBoxSettingsTempFolders.h"
#include "Zui/ZuiGroupBoxSettingsThemes.h"
#include "Zui/ZuiScrollArea.h"
#include "Zui/ZuiWidgetSettings.h"
#include "ZuiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <qpa/qwindowsysteminterface.h>

namespace {

// A page editing one number: accept commits it when allowed, restore puts the
// factory value back, every call is counted.
class NumberPage : public ZuiWidgetSettings
{
public:
    // The store is read once for the starting number and later written only by accept, so the box
    // edits a copy. It is not owned and must outlive the page.
    NumberPage(const QString &title, int *store, bool agrees = true) : m_store(store), m_agrees(agrees)
    {
        // The dialog shows this as the tab's text, or as its own title when there is one page.
        setWindowTitle(title);
        auto *layout = new QVBoxLayout(this);
        // Keeps the box at the top. In the wheel test the page is 3000 pixels high in an area of
        // 200, and the box has to be in the visible part.
        layout->setAlignment(Qt::AlignTop);
        spin = new QSpinBox(this);
        spin->setObjectName(QStringLiteral("spinBox"));
        // A spin box starts with the range 0 to 99, so the range is widened first; otherwise a
        // larger number would be clamped.
        spin->setRange(0, 1000);
        spin->setValue(*store);
        layout->addWidget(spin);
    }
    bool accept() override
    {
        // Counted before the decision, so a refused call counts too.
        ++accepts;
        if (m_agrees)
            *m_store = spin->value();
        return m_agrees;
    }
    // Changes only the box; the store keeps its number until accept.
    void restore() override
    {
        ++restores;
        spin->setValue(7);
    }
    QSpinBox *spin = nullptr;
    int accepts = 0, restores = 0;

private:
    int *m_store;
    bool m_agrees;
};

// Finds the button by its role, not its text; null if the box or the button is not there.
QPushButton *button(ZuiDialogSettings &dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

} // namespace

TEST(ZuiDialogSettings, OnePageFillsTheDialogAndGivesItsTitle)
{
    int value = 3;
    ZuiDialogSettings dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("ZuiDialogSettings"));
    EXPECT_EQ(dialog.sizeHint(), QSize(100, 800));
    auto *page = new NumberPage(QStringLiteral("Group settings"), &value);
    dialog.SetWidgets({page});
    // isVisible is true only once the window itself is shown, so the checks on which part is in
    // use come after this.
    dialog.show();
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *area = dialog.findChild<ZuiScrollArea *>(QStringLiteral("scrollArea"));
    ASSERT_TRUE(tabs && area);
    EXPECT_FALSE(tabs->isVisible());
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(area->widget(), page);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Group settings"));
    EXPECT_FALSE(dialog.findChild<QLabel *>(QStringLiteral("labelNeedRestart"))->isVisible());

    QTest::mouseClick(button(dialog, QDialogButtonBox::RestoreDefaults), Qt::LeftButton);
    EXPECT_EQ(page->restores, 1);
    EXPECT_EQ(value, 3); // restore commits nothing
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    // The 7 that restore put in the box reaches the store only now, with OK.
    EXPECT_EQ(value, 7);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ZuiDialogSettings, SeveralPagesBecomeTabsAndRestoreResetsTheCurrentOnly)
{
    int a = 1, b = 2, c = 3;
    ZuiDialogSettings dialog(nullptr, QStringLiteral("Vistamer Oxel"));
    // This title does not last: with several pages the dialog ends up as "Settings".
    dialog.setWindowTitle(QStringLiteral("Group settings"));
    auto *pa = new NumberPage(QStringLiteral("Images"), &a);
    auto *pb = new NumberPage(QStringLiteral("Detection"), &b);
    auto *pc = new NumberPage(QStringLiteral("Render"), &c);
    dialog.SetWidgets({pa, pb, pc});
    dialog.resize(500, 300);
    dialog.show();
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    ASSERT_TRUE(tabs);
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_FALSE(dialog.findChild<ZuiScrollArea *>(QStringLiteral("scrollArea"))->isVisible());
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Images"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Detection"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Render"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    auto *notice = dialog.findChild<QLabel *>(QStringLiteral("labelNeedRestart"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("* You need to restart Vistamer Oxel for the changes to take effect."));
    // The & marks a keyboard shortcut that the platform may add to the text, so it is taken out
    // before comparing.
    EXPECT_EQ(button(dialog, QDialogButtonBox::Ok)->text().remove(QLatin1Char('&')), QStringLiteral("OK"));
    EXPECT_EQ(button(dialog, QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Cancel"));
    EXPECT_EQ(button(dialog, QDialogButtonBox::RestoreDefaults)->text(), QStringLiteral("Restore Defaults"));
    ZuiTest::screenshot(&dialog, QStringLiteral("ZuiDialogSettings_threePages"));

    tabs->setCurrentIndex(1);
    QTest::mouseClick(button(dialog, QDialogButtonBox::RestoreDefaults), Qt::LeftButton);
    // A sum of 1 together with the second page's own 1 shows that the other two were not touched.
    EXPECT_EQ(pa->restores + pb->restores + pc->restores, 1);
    EXPECT_EQ(pb->restores, 1);
    EXPECT_EQ(pb->spin->value(), 7);
    EXPECT_EQ(pa->spin->value(), 1);

    QTest::mouseClick(button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // 1 + 2 + 3 = 6: the 7 restored into the second page's box was dropped by Cancel.
    EXPECT_EQ(a + b + c, 6); // nothing committed
}

TEST(ZuiDialogSettings, OkAsksEveryPageAndStaysOpenWhenOneRefuses)
{
    int a = 1, b = 2;
    ZuiDialogSettings dialog;
    // With the refusing page first, a dialog that stopped at the first refusal would leave the
    // second page's accept count at 0.
    auto *refusing = new NumberPage(QStringLiteral("One"), &a, false);
    auto *agreeing = new NumberPage(QStringLiteral("Two"), &b);
    dialog.SetWidgets({refusing, agreeing});
    dialog.show();
    agreeing->spin->setValue(40);
    QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(refusing->accepts, 1);
    EXPECT_EQ(agreeing->accepts, 1);
    EXPECT_EQ(b, 40); // committed, no rollback
    EXPECT_TRUE(dialog.isVisible());

    QTest::keyClick(&dialog, Qt::Key_Escape); // pages keep the default reject
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(ZuiDialogSettings, ApplyWithEveryPageAgreeingClosesRejected)
{
    int a = 1, b = 2;
    ZuiDialogSettings dialog;
    auto *pa = new NumberPage(QStringLiteral("One"), &a);
    auto *pb = new NumberPage(QStringLiteral("Two"), &b);
    dialog.SetWidgets({pa, pb});
    dialog.show();
    pa->spin->setValue(11);
    // Closes the dialog as OK does, but with the result Rejected: a caller looking only at the
    // result cannot tell this from Cancel, though the values were written.
    dialog.apply();
    EXPECT_EQ(a, 11); // apply runs the page's own accept
    EXPECT_EQ(pb->accepts, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(ZuiWidgetSettings, WheelOverAFilteredSpinBoxScrollsThePage)
{
    int value = 5;
    auto *page = new NumberPage(QStringLiteral("Tall"), &value);
    page->setMinimumHeight(3000);
    ZuiScrollArea area;
    area.setWidget(page);
    area.resize(300, 200);
    // The page sees the box's wheel events first and keeps them from changing the number.
    page->spin->installEventFilter(page);
    area.show();
    // The wheel events below go through the native window, so it must be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QApplication::processEvents();
    ASSERT_EQ(area.verticalScrollBar()->value(), 0);
    ASSERT_GT(area.verticalScrollBar()->maximum(), 0);
    // The wheel as the window system delivers it (only such events travel
    // on to the parents when the box ignores them).
    auto turn = [&](int delta) {
        // Worked out anew for each turn, since the box moves as the area scrolls. The event is
        // addressed to the window, and Qt picks the widget under this position.
        const QPoint at = page->spin->mapTo(&area, page->spin->rect().center());
        QWindowSystemInterface::handleWheelEvent(area.windowHandle(), at, area.mapToGlobal(at), QPoint(),
                                                 QPoint(0, delta));
        // Delivers the event if it is still queued, so the checks after a turn see its effect.
        QWindowSystemInterface::flushWindowSystemEvents();
        QApplication::processEvents();
    };
    // One notch down would take the box to 4; it keeps 5 and the page scrolls instead.
    turn(-120);
    EXPECT_EQ(page->spin->value(), 5);
    EXPECT_GT(area.verticalScrollBar()->value(), 0);

    // Without the filter the box takes the wheel.
    area.verticalScrollBar()->setValue(0);
    // Back at the top, the box lies in the visible part again, where the next event can hit it.
    QApplication::processEvents();
    page->spin->removeEventFilter(page);
    turn(120);
    EXPECT_EQ(page->spin->value(), 6);
}

TEST(ZuiDialogSettings, PageWithTheFiveBoxes)
{
    int value = 0;
    auto *page = new NumberPage(QStringLiteral("Vistamer"), &value);
    // The cast relies on NumberPage's constructor installing a QVBoxLayout; a change there must be
    // matched here.
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    auto *languages = new ZuiGroupBoxSettingsLanguages(page);
    auto *folders = new ZuiGroupBoxSettingsTempFolders(page);
    auto *cpu = new ZuiGroupBoxSettingsCpu(page);
    auto *online = new ZuiGroupBoxSettingsOnlineFeatures(page);
    auto *themes = new ZuiGroupBoxSettingsThemes(page);
    // The boxes have different types, so the list's element type is spelled out; it could not be
    // deduced.
    for (QWidget *box : std::initializer_list<QWidget *>{languages, folders, cpu, online, themes})
        layout->addWidget(box);
    themes->SetThemes({QStringLiteral("Light"), QStringLiteral("Dark")});
    themes->SetTheme(QStringLiteral("Dark"));
    folders->SetFolders({QDir::tempPath()});
    cpu->SetCpuCount(0);

    int other = 0;
    ZuiDialogSettings dialog;
    // The second page makes the dialog use tabs, which the tab text check below needs.
    dialog.SetWidgets({page, new NumberPage(QStringLiteral("Images"), &other)});
    dialog.resize(520, 640);
    dialog.show();
    // findChild searches the whole tree under the dialog, so a hit also shows that the page and
    // its boxes now hang below it.
    for (const char *name : {"tabWidget", "buttonBox", "comboBoxLanguage", "tableWidgetTempFolders", "labelDiskFree",
                             "comboBoxMultiCore", "checkBoxAnalytics", "comboBoxThemes"})
        EXPECT_NE(dialog.findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Vistamer"));
    EXPECT_EQ(dialog.findChild<QComboBox *>(QStringLiteral("comboBoxThemes"))->currentText(), QStringLiteral("Dark"));
    EXPECT_EQ(dialog.findChild<QCheckBox *>(QStringLiteral("checkBoxAnalytics"))->text(),
              QStringLiteral("Share anonymous"));
    EXPECT_EQ(languages->title(), QStringLiteral("Language"));
    EXPECT_EQ(folders->title(), QStringLiteral("Temporary folders"));
    EXPECT_EQ(cpu->title(), QStringLiteral("Number of CPU"));
    EXPECT_EQ(online->title(), QStringLiteral("Online features"));
    EXPECT_EQ(themes->title(), QStringLiteral("Theme"));
    ZuiTest::screenshot(&dialog, QStringLiteral("ZuiDialogSettings_groupBoxes"));
}
