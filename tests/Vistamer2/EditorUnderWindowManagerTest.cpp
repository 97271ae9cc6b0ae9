// The editor window as openbox places, frames, maximises and restores it:
// its normal place lies inside the screen's available area whatever was
// stored, the Layers dock keeps its rows after the editor has been closed
// and opened again, and the tool bars take as many rows as the width needs
// after every restore and maximise.
#include "EditorFixture.h"
#include "common/WindowManager.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "Zui/ZuiTestSupport.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTreeView>

namespace {

QString screenName(const QWidget *w)
{
    const QRect a = VoxWm::availableArea(w);
    return QStringLiteral("%1x%2").arg(a.width()).arg(a.height());
}

::testing::AssertionResult inside(const QWidget *w, const QString &name)
{
    const QRect area = VoxWm::availableArea(w);
    const QRect frame = w->frameGeometry();
    if (area.contains(frame))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << qPrintable(name) << ": " << frame.width() << " x " << frame.height()
                                         << " at +" << frame.x() << " +" << frame.y() << " reaches past the area "
                                         << area.width() << " x " << area.height() << " at +" << area.x() << " +"
                                         << area.y();
}

// As inside(), once the window has settled: on a loaded machine the window
// manager's answer to a restore, and the window's own move inside the area
// after it, come some time after the state changed.
::testing::AssertionResult insideOnceSettled(const QWidget *w, const QString &name)
{
    (void)QTest::qWaitFor([w] { return VoxWm::availableArea(w).contains(w->frameGeometry()); }, 5000);
    return inside(w, name);
}

// A geometry as QWidget::saveGeometry writes it, for a window at `rect`.
QByteArray storedPlace(const QRect &rect)
{
    QMainWindow w;
    w.setGeometry(rect);
    return w.saveGeometry();
}

struct UnderWindowManagerEditor : VoxTest::EditorTest
{
    void SetUp() override
    {
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        EditorTest::SetUp();
    }
    void TearDown() override
    {
        EditorTest::TearDown();
        ZuiExit();
        kernelExit();
    }
    // A new editor window, shown and framed by the window manager.
    void showEditor()
    {
        closeEditor();
        open();
        editor->show();
        ASSERT_TRUE(VoxWm::waitFramed(editor));
        QTest::qWait(400);
    }
    // Restores or maximises from the title bar, then lets the layout settle.
    void toggleMaximised()
    {
        // Away from the title bar first: a pointer sent to where it already
        // is waits for a motion that never comes.
        ASSERT_TRUE(VoxWm::moveTo(editor, QPoint(editor->width() / 2, editor->height() / 2)));
        ASSERT_TRUE(VoxWm::toggleMaximisedFromTitleBar(editor));
        QTest::qWait(600);
    }
    // Closes the window as a user does, with Alt+F4, once its first
    // preview has released it; the window deletes itself.
    void closeWithKeys()
    {
        QPointer<UIPanoEditor> window(editor);
        for (int attempt = 0; attempt < 20 && window; ++attempt) {
            window->activateWindow();
            ASSERT_TRUE(VoxWm::keys(QStringLiteral("alt+F4")));
            if (QTest::qWaitFor([&] { return window.isNull(); }, 1000))
                break;
        }
        ASSERT_TRUE(window.isNull()) << "Alt+F4 did not close the editor";
        editor = nullptr;
    }
    QTreeView *layersTree()
    {
        auto *dock = child<QDockWidget>("m_dwLayer");
        return dock ? dock->findChild<QTreeView *>() : nullptr;
    }
    // Rows of picture height the Layers tree shows.
    double layerRows()
    {
        QTreeView *tree = layersTree();
        auto *model = qobject_cast<QStandardItemModel *>(tree->model());
        const QModelIndex picture = model->index(0, 0, model->index(0, 0));
        const int row = std::max(tree->sizeHintForIndex(picture).height(), tree->fontMetrics().height());
        return double(tree->viewport()->height()) / row;
    }
    // The rows of tool bars at the top of the window.
    int toolbarRows()
    {
        QSet<int> rows;
        for (QToolBar *tb : editor->findChildren<QToolBar *>())
            if (tb->parentWidget() == editor && editor->toolBarArea(tb) == Qt::TopToolBarArea && tb->isVisible())
                rows.insert(tb->y());
        return rows.size();
    }
};

} // namespace

// The window opens maximised; restored from the title bar it takes its
// normal place, which lies inside the available area: with the stored
// state of a first start, with text beside the tool pictures (wider bars,
// more rows), and with a place stored on a larger screen.
TEST_F(UnderWindowManagerEditor, NormalPlaceInsideTheAvailableArea)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    struct Case
    {
        const char *name;
        int iconText;
        bool storedBeyond;
    };
    for (const Case &c : {Case{"first_start", 0, false}, Case{"text_beside", 2, false},
                          Case{"stored_beyond", 0, true}, Case{"stored_beyond_text_beside", 2, true}}) {
        SCOPED_TRACE(c.name);
        settings->setValue(QStringLiteral("UIPanoEditor/IconText"), c.iconText);
        settings->setValue(QStringLiteral("UIPanoEditor/Maximized"), true);
        if (c.storedBeyond) {
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            settings->setValue(QStringLiteral("UIPanoEditor/Rect"),
                               storedPlace(QRect(area.right() - 300, area.bottom() - 200, 1400, 1100)));
        } else {
            settings->settings.remove(QStringLiteral("UIPanoEditor/Rect"));
        }
        ASSERT_NO_FATAL_FAILURE(showEditor());
        ASSERT_TRUE(editor->isMaximized());
        EXPECT_TRUE(insideOnceSettled(editor, QStringLiteral("maximised")));
        ASSERT_NO_FATAL_FAILURE(toggleMaximised());
        ASSERT_FALSE(editor->isMaximized());
        EXPECT_TRUE(insideOnceSettled(editor, QStringLiteral("restored")));
        ZuiTest::screenshot(editor, QStringLiteral("wm_editor_normal_%1_%2").arg(QLatin1String(c.name), screenName(editor)));
        closeEditor();
        // Opened again not maximised, at the place it was left in.
        ASSERT_FALSE(settings->value(QStringLiteral("UIPanoEditor/Maximized"), true));
        ASSERT_NO_FATAL_FAILURE(showEditor());
        EXPECT_TRUE(insideOnceSettled(editor, QStringLiteral("reopened")));
        closeEditor();
        settings->settings.remove(QStringLiteral("UIPanoEditor/Rect"));
        settings->settings.remove(QStringLiteral("UIPanoEditor/Dock"));
    }
}

// Closed with Alt+F4 and opened again, twice, maximised and restored: the
// Layers tree shows at least three picture rows each time.
TEST_F(UnderWindowManagerEditor, LayersDockKeepsItsRowsAfterCloseAndReopen)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    make(QString(), 3, true); // previews run, so the window can be closed
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_NO_FATAL_FAILURE(showEditor());
        ASSERT_NE(layersTree(), nullptr);
        EXPECT_GE(layerRows(), 3.0) << "maximised, opening " << opening;
        ZuiTest::screenshot(editor, QStringLiteral("wm_editor_layers_%1_%2").arg(opening).arg(screenName(editor)));
        ASSERT_NO_FATAL_FAILURE(toggleMaximised());
        EXPECT_GE(layerRows(), 3.0) << "restored, opening " << opening;
        ASSERT_NO_FATAL_FAILURE(toggleMaximised());
        ASSERT_NO_FATAL_FAILURE(closeWithKeys());
    }
}

// With text beside the pictures the bars wrap when the window is narrow;
// maximised again they go back to the rows the full width needs, and so
// after the editor is opened again.
TEST_F(UnderWindowManagerEditor, ToolbarsWrapAgainToTheNewWidth)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    settings->setValue(QStringLiteral("UIPanoEditor/IconText"), 2);
    ASSERT_NO_FATAL_FAILURE(showEditor());
    ASSERT_TRUE(editor->isMaximized());
    const int maximised = toolbarRows();
    ASSERT_NO_FATAL_FAILURE(toggleMaximised());
    const int restored = toolbarRows();
    EXPECT_GT(restored, maximised) << "the normal window is narrower: its bars need more rows";
    ZuiTest::screenshot(editor, QStringLiteral("wm_editor_toolbars_restored_%1").arg(screenName(editor)));
    ASSERT_NO_FATAL_FAILURE(toggleMaximised());
    EXPECT_EQ(toolbarRows(), maximised);
    ZuiTest::screenshot(editor, QStringLiteral("wm_editor_toolbars_maximised_%1").arg(screenName(editor)));
    ASSERT_NO_FATAL_FAILURE(showEditor());
    ASSERT_TRUE(editor->isMaximized());
    EXPECT_EQ(toolbarRows(), maximised) << "opened again";
}
