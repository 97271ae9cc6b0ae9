// The editor preview page in its host: preview width, live grid and tool-bar
// previews, Cancel (also Escape) restoring the starting values, Restore
// Defaults, and what OK writes.
#include "Vistamer2/settings/UIPreviewSettings.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/settings/SettingsTestSupport.h"
#include "Zui/ZuiFrameColor.h"
#include "Zui/ZuiPushButtonColor.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTabWidget>
#include <QTimer>

namespace {

// Runs the host modally with the page, makes the edits and presses a
// button (NoButton: the Escape key); the page outlives the host.
int runHost(UIPreviewSettings *page, const std::function<void()> &edit, QDialogButtonBox::StandardButton press)
{
    UISettings2 host(nullptr, Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
    host.AddPage(page);
    int result = -1;
    // The zero timer is queued before exec() blocks, so the edits run inside the host's own event
    // loop with the dialog already shown. Capturing by reference works because exec() returns
    // before these locals end.
    QTimer::singleShot(0, [&] {
        edit();
        if (press == QDialogButtonBox::NoButton)
            QTest::keyClick(&host, Qt::Key_Escape);
        else
            QTest::mouseClick(host.m_buttonBox->button(press), Qt::LeftButton);
    });
    result = host.exec();
    // The tab holds a scroll area and that area owns the page, so the page must be taken out here
    // or it would be destroyed with the host. Only tab 0 is handled, which fits a host with a
    // single page.
    qobject_cast<QScrollArea *>(host.m_tab->widget(0))->takeWidget()->setParent(nullptr);
    return result;
}

// Clicks a radio button on its indicator, where a user would.
void click(QRadioButton *b)
{
    // A radio button reacts only over its indicator and text. The default click position is the
    // middle of the widget, which can miss both when a layout stretches the button.
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
}

// Compares field by field, with exact equality also for the degree spacing. A field added to
// WHGridSettings has to be added here too, or the restore checks will not notice it.
bool sameGrid(const WHGridSettings &a, const WHGridSettings &b)
{
    return a.pixelGrid == b.pixelGrid && a.styleGrid == b.styleGrid && a.colorGrid == b.colorGrid &&
           a.subGrid == b.subGrid && a.styleSubGrid == b.styleSubGrid && a.colorSubGrid == b.colorSubGrid &&
           a.unit == b.unit && a.degreeGrid == b.degreeGrid;
}

} // namespace

// Calls OnOK directly, without a host. In the first row the stored 1000 is shown as "800x400", and
// OK then writes 800 although nobody touched the box; 3600 selects no item and also ends as 800.
TEST(UIPreviewSettingsPage, PreviewWidthShownAndStored)
{
    struct Case
    {
        int stored;
        const char *shown; // null: no item
        const char *choose;
        int written;
        // True in the rows where the written width differs from the stored one; choosing the item
        // already shown, as in the last row, must leave it false.
        bool changed;
    } cases[] = {
        {1000, "800x400", nullptr, 800, true},
        {3600, nullptr, nullptr, 800, true},
        {800, "800x400", "2000x1000", 2000, true},
        {2000, "2000x1000", "2000x1000", 2000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        SettingsTest::GlobalRecords globals;
        globals.pano.preview_panoSize = c.stored;
        UIPreviewSettings page(nullptr, 32, 0);
        // isHidden() reports the group's own hidden state, so it can be checked on a page that is
        // never shown; isVisible() would be false for every child here.
        EXPECT_TRUE(page.m_gbPeview->isHidden());
        if (c.shown)
            EXPECT_EQ(page.m_cbPreviewSize->currentText(), QString::fromLatin1(c.shown));
        else
            EXPECT_EQ(page.m_cbPreviewSize->currentIndex(), -1);
        if (c.choose)
            page.m_cbPreviewSize->setCurrentIndex(page.m_cbPreviewSize->findText(QString::fromLatin1(c.choose)));
        EXPECT_TRUE(page.OnOK());
        EXPECT_EQ(globals.pano.preview_panoSize, c.written);
        EXPECT_EQ(page.m_previewSizeChanged, c.changed);
    }
}

TEST(UIPreviewSettingsPage, LiveChangesThenEscapeRestoreTheStartingValues)
{
    SettingsTest::GlobalRecords globals;
    WHGridSettings grid;
    grid.subGrid = 0;
    // Copied before the page receives the grid's address, so it stays a reference for both the
    // live copy and the record itself.
    const WHGridSettings start = grid;
    auto *page = new UIPreviewSettings(&grid, 24, 2);
    page->SetToolsValidation(1);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Editor"));
    EXPECT_EQ(page->m_sbSubGrid->text(), QStringLiteral("None"));
    EXPECT_TRUE(page->m_rbIcon24->isChecked());
    EXPECT_TRUE(page->m_rbIconTextBeside->isChecked());
    QSignalSpy changed(page, &UIPreviewSettings::Changed);
    WHGridSettings lastSeen;
    int sizeSeen = 0, styleSeen = -1;
    // Reads the page back at every emission, as a live preview would. What remains after the
    // dialog closes is therefore the state at the last Changed, not the state of the page when it
    // is checked.
    QObject::connect(page, &UIPreviewSettings::Changed, [&] {
        lastSeen = page->GridSettings();
        sizeSeen = page->m_iconSize;
        styleSeen = page->m_toolButtonStyle;
    });
    const int result = runHost(
        page,
        [&] {
            click(page->m_rbDegreeGrid);
            EXPECT_TRUE(page->m_sbPixelGrid->isHidden());
            EXPECT_FALSE(page->m_sbDegreeGrid->isHidden());
            EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("m_lbUnit"))->text(), QStringLiteral("degrees"));
            page->m_sbDegreeGrid->setValue(22.5);
            EXPECT_EQ(page->GridSettings().unit, 1);
            EXPECT_FLOAT_EQ(page->GridSettings().degreeGrid, 22.5f);
            click(page->m_rbIcon32);
            click(page->m_rbTextOnly);
            // Already updated while the dialog is open, which shows that the clicks are announced
            // at once and do not wait for OK.
            EXPECT_EQ(sizeSeen, 32);
            EXPECT_EQ(styleSeen, 1);
            page->m_wcbGrid->frame()->SetValue(QColor(10, 20, 30));
            page->m_comboBoxValidationType->setCurrentIndex(0);
            page->m_sbLevelLimit->setValue(50);
            SettingsTest::screenshot(page->window(), QStringLiteral("UIPreviewSettings_degrees"));
        },
        QDialogButtonBox::NoButton);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_GT(changed.count(), 4);
    // Cancelling has to announce the restored values as well. Restoring them silently would leave
    // listeners drawing the 22.5 degree grid with 32 pixel icons.
    EXPECT_TRUE(sameGrid(lastSeen, start)) << "the last Changed shows the starting grid";
    EXPECT_EQ(sizeSeen, 24);
    EXPECT_EQ(styleSeen, 2);
    EXPECT_EQ(page->ToolsValidation(), 1);
    EXPECT_TRUE(sameGrid(grid, start)) << "no record written";
    // The 50 typed into the spin box is dropped, and the fresh record keeps its own 20.
    EXPECT_EQ(globals.kernel.preview_historyLevelLimit, 20);
    // runHost has detached the page, so the test owns it again.
    delete page;
}

// Starts from size 16 and style 4, which match none of the buttons: the page checks 32 and icon
// only, and after OK it reports 32 and 0 rather than the values passed in.
TEST(UIPreviewSettingsPage, OkWritesGridHistoryAndReadsTheToolbarButtons)
{
    SettingsTest::GlobalRecords globals;
    WHGridSettings grid;
    auto *page = new UIPreviewSettings(&grid, 16, 4);
    EXPECT_TRUE(page->m_rbIcon32->isChecked());
    EXPECT_TRUE(page->m_rbIconOnly->isChecked());
    const int result = runHost(
        page,
        [&] {
            page->m_sbPixelGrid->setValue(250);
            page->m_cbStyleSubGrid->setCurrentIndex(3);
            page->m_sbLevelLimit->setValue(40);
            page->m_sbMemoryLimit->setValue(512);
        },
        QDialogButtonBox::Ok);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(grid.pixelGrid, 250);
    EXPECT_EQ(grid.styleSubGrid, 3);
    // This colour was not edited, so it must pass through the page and OK unchanged, including its
    // alpha of 144.
    EXPECT_EQ(grid.colorGrid, QColor(160, 160, 160, 144));
    EXPECT_EQ(page->m_iconSize, 32);
    EXPECT_EQ(page->m_toolButtonStyle, 0);
    EXPECT_EQ(globals.kernel.preview_historyLevelLimit, 40);
    EXPECT_EQ(globals.kernel.preview_historyMemoryLimit, 512);
    delete page;
}

// Each starting value differs from its default (width 1600 against 800, levels 5 against 20,
// memory 50 against 200, icons 24 against 32, validation 0 against 2), so a value left behind by
// either path shows up.
TEST(UIPreviewSettingsPage, RestoreDefaultsThenCancelOrOk)
{
    for (auto press : {QDialogButtonBox::Cancel, QDialogButtonBox::Ok}) {
        SCOPED_TRACE(press == QDialogButtonBox::Ok ? "OK" : "Cancel");
        SettingsTest::GlobalRecords globals;
        globals.pano.preview_panoSize = 1600;
        globals.kernel.preview_historyLevelLimit = 5;
        globals.kernel.preview_historyMemoryLimit = 50;
        WHGridSettings grid;
        grid.pixelGrid = 300;
        grid.unit = 1;
        const WHGridSettings start = grid;
        auto *page = new UIPreviewSettings(&grid, 24, 3);
        page->SetToolsValidation(0);
        WHGridSettings lastSeen;
        QObject::connect(page, &UIPreviewSettings::Changed, [&] { lastSeen = page->GridSettings(); });
        // Restore Defaults is pressed first and leaves the host open; the second button then
        // decides whether the defaults are kept. The host is reached through page->window(), as it
        // exists only inside runHost.
        runHost(
            page, [&] { QTest::mouseClick(page->window()->findChild<QDialogButtonBox *>()->button(
                                               QDialogButtonBox::RestoreDefaults),
                                           Qt::LeftButton); },
            press);
        if (press == QDialogButtonBox::Cancel) {
            EXPECT_TRUE(sameGrid(grid, start));
            // Restore Defaults counts as one more live edit: Cancel goes back to the values from
            // the opening of the page, 300 pixels and unit 1, and announces them.
            EXPECT_TRUE(sameGrid(lastSeen, start));
            EXPECT_EQ(globals.pano.preview_panoSize, 1600);
            EXPECT_EQ(globals.kernel.preview_historyLevelLimit, 5);
            EXPECT_EQ(page->m_iconSize, 24);
            EXPECT_EQ(page->m_toolButtonStyle, 3);
            EXPECT_EQ(page->ToolsValidation(), 0);
        } else {
            EXPECT_TRUE(sameGrid(grid, WHGridSettings()));
            EXPECT_EQ(globals.pano.preview_panoSize, 800);
            EXPECT_EQ(globals.kernel.preview_historyLevelLimit, 20);
            EXPECT_EQ(globals.kernel.preview_historyMemoryLimit, 200);
            EXPECT_EQ(page->m_iconSize, 32);
            EXPECT_EQ(page->m_toolButtonStyle, 0);
            EXPECT_EQ(page->ToolsValidation(), 2);
        }
        delete page;
    }
}
