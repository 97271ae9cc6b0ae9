// Every tool bar, tool panel and button of the program's windows shows the
// user a picture or a text: the main window with two panorama cards and a
// group card, the batch window, the editor with its tool bars and tool
// panels, and the settings pages. Screenshots of each are kept for a person
// to look at.
#include "EditorFixture.h"
#include "common/ButtonFaces.h"
#include "panos/PanoCardsFixture.h"
#include "settings/SettingsTestSupport.h"

#include "Vistamer2/app/AppEnvironment.h"
#include "Vistamer2/app/UIVistamerAppSettings.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "Vistamer2/settings/UIOGLSettings.h"
#include "Vistamer2/settings/UIOptimizationPresetSettings.h"
#include "Vistamer2/settings/UIOptimizationScopeSettings.h"
#include "Vistamer2/settings/UIOptimizationSettings.h"
#include "Vistamer2/settings/UIOptimizationToolsSettings.h"
#include "Vistamer2/settings/UIPanoSettings.h"
#include "Vistamer2/settings/UIPreviewSettings.h"
#include "Vistamer2/tools/WHRectangularCrop.h"
#include "Zui/ZuiTestSupport.h"

#include <QDockWidget>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// The tool bars' actions shown as buttons that have no picture (the bars show
// pictures only).
QStringList actionsWithoutPicture(const QWidget *window)
{
    QStringList missing;
    for (QToolBar *bar : window->findChildren<QToolBar *>())
        for (QAction *a : bar->actions())
            if (!a->isSeparator() && qobject_cast<QToolButton *>(bar->widgetForAction(a))
                && a->icon().pixmap(16, 16).isNull())
                missing << bar->objectName() + QLatin1Char('/') + a->text();
    return missing;
}

} // namespace

using VoxTest::PanoCards;

TEST_F(PanoCards, MainAndBatchWindowsShowNoBlankButton)
{
    open(path(QStringLiteral("Lake.pano")), false);
    open(path(QStringLiteral("Hills.pano")), true);
    VistamerQT *w = VistamerApp::mainWindow();
    w->groupsView()->m_actNewGroup->trigger(); // and a group card beside them
    w->resize(1200, 800);
    w->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view()->Cards().size(), 2);
    EXPECT_EQ(actionsWithoutPicture(w), QStringList());
    EXPECT_EQ(VoxTest::blankButtons(w), QStringList());
    EXPECT_FALSE(w->windowIcon().isNull());
    ZuiTest::screenshot(w, QStringLiteral("icons_main_window_two_cards"));

    UIBatchRender *batch = w->batchRender();
    ASSERT_NE(batch, nullptr);
    batch->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(actionsWithoutPicture(batch), QStringList());
    EXPECT_EQ(VoxTest::blankButtons(batch), QStringList());
    ZuiTest::screenshot(batch, QStringLiteral("icons_batch_window"));
}

TEST_F(PanoCards, SettingsPagesShowNoBlankButton)
{
    SettingsTest::GlobalRecords records;
    int compatibility = 0;
    WHGridSettings grid;
    std::vector<std::unique_ptr<QWidget>> pages;
    pages.emplace_back(new UIVistamerAppSettings);
    pages.emplace_back(new UIOGLSettings(&compatibility));
    pages.emplace_back(new UIOptimizationSettings(&records.pano));
    pages.emplace_back(new UIOptimizationPresetSettings);
    pages.emplace_back(new UIOptimizationScopeSettings);
    pages.emplace_back(new UIOptimizationToolsSettings(settings.get()));
    pages.emplace_back(new UIPanoSettings(&records.pano));
    pages.emplace_back(new UIPreviewSettings(&grid, 32, 0));
    for (const auto &page : pages) {
        SCOPED_TRACE(page->metaObject()->className());
        EXPECT_EQ(VoxTest::blankButtons(page.get()), QStringList());
    }
}

using ButtonFacesEditor = VoxTest::ToolkitEditorTest;

TEST_F(ButtonFacesEditor, ToolBarsAndToolPanelsShowNoBlankButton)
{
    open(dir.filePath(QStringLiteral("Lake.pano")));
    editor->showNormal();
    editor->resize(1400, 900);
    editor->OnPreviewRenderDone();
    emit pano->Updated();
    QCoreApplication::processEvents();
    // Every tool bar (the seven of the window, those of its docks and
    // panels), every action with its picture.
    EXPECT_EQ(actionsWithoutPicture(editor), QStringList());
    // Every panel of the tool dock and every other button of the window and
    // its dialogs (the render dialog, the levels panel, the link editor),
    // under either theme (the image view's zoom and browse buttons take their
    // pictures from the theme).
    for (const char *theme : {"style_sheet", "style_sheet_2"}) {
        SCOPED_TRACE(theme);
        ASSERT_FALSE(AppEnvironment::applyStyleSheet(QString::fromLatin1(theme)).isEmpty());
        EXPECT_EQ(VoxTest::blankButtons(editor), QStringList());
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != editor && top->parentWidget() == editor) {
                SCOPED_TRACE(top->metaObject()->className());
                EXPECT_EQ(VoxTest::blankButtons(top), QStringList());
            }
        QCoreApplication::processEvents();
        ZuiTest::screenshot(editor, QStringLiteral("icons_editor_toolbars_%1").arg(QString::fromLatin1(theme)));
    }

    auto *crop = editor->findChild<WHRectangularCrop *>();
    ASSERT_NE(crop, nullptr);
    crop->GetAction()->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(stack()->currentWidget(), crop->GetToolWidget());
    QWidget *panel = crop->GetToolWidget();
    panel->resize(panel->width(), panel->sizeHint().height()); // the whole panel, down to Apply and Cancel
    ZuiTest::screenshot(panel, QStringLiteral("icons_editor_crop_panel"));
}
