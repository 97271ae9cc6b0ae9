// The editor's "&Settings..." command: the preview settings page opens in
// the settings dialog, its live changes reach the open editor (toolbars and
// grid), OK keeps them and hands the history limits and the tools' choice to
// the editor, Cancel puts the editor back as it was.
#include "EditorFixture.h"
#include "Vistamer2/settings/UIPreviewSettings.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/tools/WHGrid.h"
#include "settings/SettingsTestSupport.h"
#include "Zui/ZuiTestSupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <functional>

namespace {

using VoxTest::EditorTest;

void clickRadio(QRadioButton *b) { QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2)); }

// Triggers the editor's settings action and, in the dialog that opens, runs
// `edit` on its page, then presses `press`. False when no dialog opened.
bool runSettings(UIPanoEditor *editor, QAction *action, const std::function<void(UIPreviewSettings *)> &edit,
                 QDialogButtonBox::StandardButton press)
{
    bool opened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *host = qobject_cast<UISettings2 *>(QApplication::activeModalWidget());
        if (!host || opened)
            return;
        opened = true;
        EXPECT_EQ(host->parentWidget(), editor);
        ASSERT_EQ(host->m_tab->count(), 1);
        auto *page = qobject_cast<UIPreviewSettings *>(qobject_cast<QScrollArea *>(host->m_tab->widget(0))->widget());
        ASSERT_NE(page, nullptr);
        edit(page);
        ZuiTest::screenshot(host,
                            press == QDialogButtonBox::Ok ? QStringLiteral("editor_settings_changed")
                                                          : QStringLiteral("editor_settings_cancelled"));
        QTest::mouseClick(host->m_buttonBox->button(press), Qt::LeftButton);
    });
    poll.start(10);
    action->trigger();
    return opened;
}

TEST_F(EditorTest, SettingsCommandOpensThePreviewPageAndAppliesItToTheEditor)
{
    SettingsTest::GlobalRecords globals;
    open();
    editor->SetToolbarsStyle(0, 32);
    QAction *settingsAction = actionNamed(QStringLiteral("&Settings..."));
    ASSERT_NE(settingsAction, nullptr);
    auto *grid = editor->findChild<WHGrid *>();
    ASSERT_NE(grid, nullptr);
    const int gridBefore = grid->pixelGrid;
    auto *geometry = child<QToolBar>("m_tbGeom");

    // Cancel: the live changes are shown while the dialog is open, then undone.
    ASSERT_TRUE(runSettings(
        editor, settingsAction,
        [&](UIPreviewSettings *page) {
            EXPECT_TRUE(page->m_rbIcon32->isChecked());
            EXPECT_TRUE(page->m_rbIconOnly->isChecked());
            clickRadio(page->m_rbIcon24);
            clickRadio(page->m_rbIconTextBeside);
            EXPECT_EQ(geometry->iconSize(), QSize(24, 24)) << "previewed in the editor at once";
            EXPECT_EQ(geometry->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        },
        QDialogButtonBox::Cancel));
    EXPECT_EQ(geometry->iconSize(), QSize(32, 32));
    EXPECT_EQ(geometry->toolButtonStyle(), Qt::ToolButtonIconOnly);

    // OK: toolbars, grid, history limits and the tools' choice stay.
    ASSERT_TRUE(runSettings(
        editor, settingsAction,
        [&](UIPreviewSettings *page) {
            clickRadio(page->m_rbIcon24);
            clickRadio(page->m_rbTextOnly);
            page->m_sbPixelGrid->setValue(gridBefore + 250);
            page->m_sbLevelLimit->setValue(7);
            page->m_comboBoxValidationType->setCurrentIndex(0);
        },
        QDialogButtonBox::Ok));
    for (QToolBar *tb : editor->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly)) {
        EXPECT_EQ(tb->iconSize(), QSize(24, 24)) << tb->objectName().toStdString();
        EXPECT_EQ(tb->toolButtonStyle(), Qt::ToolButtonTextOnly) << tb->objectName().toStdString();
    }
    EXPECT_EQ(grid->pixelGrid, gridBefore + 250);
    EXPECT_EQ(globals.kernel.preview_historyLevelLimit, 7);
    {
        PanoLocker lock(pano.get());
        EXPECT_EQ(pano->history.levelLimit, 7);
    }
    EXPECT_EQ(editor->ToolsValidation(), 0);
    ZuiTest::screenshot(editor, QStringLiteral("editor_after_settings"));
}

} // namespace
