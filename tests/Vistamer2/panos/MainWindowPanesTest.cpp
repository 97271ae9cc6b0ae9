// The main window with the kernel managers: the groups pane and the
// panorama list in its splitter, the groups pane's actions in the Edit menu,
// the batch render window's action in the toolbar, the managers' progress
// dialogs and the style sheet editor opened once.
#include "PanoCardsFixture.h"

#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "Vistamer2/settings/UIStyleSheetEditor.h"
#include "Vistamer2/views/WProgressBar.h"
#include "Zui/ZuiTestSupport.h"

#include <QMenuBar>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>

using VoxTest::PanoCards;

TEST_F(PanoCards, MainWindowHostsItsPanesAndWindows)
{
    VistamerQT *w = VistamerApp::mainWindow();
    ASSERT_EQ(w->splitter()->count(), 2);
    EXPECT_EQ(w->splitter()->widget(0), w->groupsView());
    EXPECT_EQ(w->splitter()->widget(1), view());
    const QList<QAction *> edit = w->menuBar()->actions()[1]->menu()->actions();
    ASSERT_GE(edit.size(), 4);
    EXPECT_EQ(edit[0], w->groupsView()->m_actNewGroup);
    EXPECT_EQ(edit[1], w->groupsView()->m_actDetectStopAll);
    EXPECT_TRUE(edit[2]->isSeparator());

    ASSERT_NE(w->batchRender(), nullptr);
    EXPECT_EQ(w->batchRender()->parent(), nullptr); // a window of its own
    const QList<QAction *> tools = w->toolBar()->actions();
    ASSERT_EQ(tools.size(), 7);
    EXPECT_EQ(tools[4], w->batchRender()->m_showHideAction);
    EXPECT_TRUE(tools[4]->isEnabled());

    QStringList progress;
    for (UIProgress *p : w->findChildren<UIProgress *>(QString(), Qt::FindDirectChildrenOnly))
        progress << p->objectName();
    progress.sort();
    EXPECT_EQ(progress, (QStringList{"GroupsProgress", "PanosProgress"}));

    // The style sheet editor: hidden at start, shown once; asked again while
    // it shows, it keeps what it holds.
    UIStyleSheetEditor *editor = w->styleSheetEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(editor->files().isEmpty()); // given its files only when opened
    w->show();
    w->OnOpenStyleSheetEditor();
    EXPECT_TRUE(editor->isVisible());
    const QString sheet = path(QStringLiteral("extra.qss"));
    {
        QFile f(sheet);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("QWidget { }");
    }
    editor->SetStyleSheetFiles({sheet});
    w->OnOpenStyleSheetEditor();
    EXPECT_EQ(editor->files(), QStringList{sheet});
    editor->hide();

    open(path(QStringLiteral("One.pano")), false);
    open(path(QStringLiteral("Two.pano")), true);
    QCoreApplication::processEvents();
    ZuiTest::screenshot(w, QStringLiteral("main_window_with_panes"));
}
