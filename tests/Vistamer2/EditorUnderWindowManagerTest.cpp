// The editor window as openbox places, frames, maximises and restores it:
// its normal place lies inside the screen's available area whatever was
// stored and whatever tool-bar style is chosen while it is open, the Layers
// dock keeps its rows (its layer's row open) after the editor has been
// closed and opened again, the view keeps its share beside the docks, and
// the tool bars fill as many rows as the width needs, in turn, after every
// restore, maximise and style switch.
#include "EditorFixture.h"
#include "common/WindowManager.h"
#include "Vistamer2/editor/UICtrlPointEditor.h"
#include "Vistamer2/editor/UILinkEditor2.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/tools/WHRectangularCrop.h"
#include "Vistamer2/views/WPano5.h"
#include "Vistamer2/views/WTree.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "Zui/ZuiTestSupport.h"
#include "panos/PanoCardsFixture.h"
#include "views/CellRecorder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QMap>
#include <QMenuBar>
#include <QSet>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTreeView>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>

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

// The client rectangle covers the whole available area less a frame of
// `frame`: the size of a maximised window, no normal place.
bool coversTheArea(const QRect &area, const QSize &frame, const QRect &client)
{
    return client.width() >= area.width() - frame.width() && client.height() >= area.height() - frame.height();
}

QSize frameOf(const QWidget *w) { return w->frameGeometry().size() - w->size(); }

// Tools of `bar` that have no button of their own on screen: folded behind
// the bar's extension mark.
QStringList foldedTools(const QToolBar *bar)
{
    QStringList out;
    for (QAction *a : bar->actions()) {
        const QWidget *button = bar->widgetForAction(a);
        if (a->isVisible() && !a->isSeparator() && button && !button->isVisible())
            out << a->text();
    }
    return out;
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
    // The panorama's crop, in normalised bounds.
    QRectF storedCrop()
    {
        PanoLocker lock(pano.get());
        const PanoDef *d = pano->definition;
        return QRectF(QPointF(d->x_nMin, d->y_nMin), QPointF(d->x_nMax, d->y_nMax));
    }
    // Where the crop tool's marquee lies, in pixels and in normalised
    // bounds: its pixels are the panorama's, which the crop places.
    static QRectF marqueePixels(const WHRectangularCrop *crop)
    {
        const QPointF c = crop->Centre();
        const QSizeF h = crop->HalfSize();
        return QRectF(c.x() - h.width(), c.y() - h.height(), 2 * h.width(), 2 * h.height());
    }
    QRectF marquee(const WHRectangularCrop *crop)
    {
        const QRectF r = marqueePixels(crop);
        double x0, y0, x1, y1;
        pano->PanoXYToXYn(r.left(), r.top(), x0, y0);
        pano->PanoXYToXYn(r.right(), r.bottom(), x1, y1);
        return QRectF(QPointF(x0, y0), QPointF(x1, y1));
    }
    static bool nearCrop(const QRectF &a, const QRectF &b)
    {
        constexpr double e = 0.002; // under two pixels of the 800 wide plane
        return std::fabs(a.left() - b.left()) < e && std::fabs(a.right() - b.right()) < e
            && std::fabs(a.top() - b.top()) < e && std::fabs(a.bottom() - b.bottom()) < e;
    }
    static std::string cropText(const QRectF &r)
    {
        return QStringLiteral("%1,%2 - %3,%4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom()).toStdString();
    }
    // The crop tool's button on the editor's tool bars, once it may be pressed.
    QWidget *cropButton(WHRectangularCrop *crop)
    {
        QWidget *button = nullptr;
        for (QToolBar *tb : editor->findChildren<QToolBar *>())
            if (QWidget *w = tb->widgetForAction(crop->GetAction()))
                button = w;
        if (button) {
            EXPECT_TRUE(QTest::qWaitFor([button] { return button->isEnabled() && button->isVisible(); }, 30000));
        }
        return button;
    }

    // A new editor window, shown and framed by the window manager.
    void showEditor()
    {
        closeEditor();
        open();
        editor->show();
        ASSERT_TRUE(VoxWm::waitFramed(editor));
        ASSERT_TRUE(VoxWm::settled(editor));
    }
    // Restores or maximises from the title bar, then lets the layout settle.
    void toggleMaximised()
    {
        // Away from the title bar first: a pointer sent to where it already
        // is waits for a motion that never comes.
        ASSERT_TRUE(VoxWm::moveTo(editor, QPoint(editor->width() / 2, editor->height() / 2)));
        ASSERT_TRUE(VoxWm::toggleMaximisedFromTitleBar(editor));
        ASSERT_TRUE(VoxWm::settled(editor));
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
    // Restores or maximises the CP editor window from its title bar.
    void toggleMaximised(UILinkEditor2 *window)
    {
        ASSERT_TRUE(VoxWm::moveTo(window, QPoint(window->width() / 2, window->height() / 2)));
        ASSERT_TRUE(VoxWm::toggleMaximisedFromTitleBar(window));
        ASSERT_TRUE(VoxWm::settled(window));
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
    // The CP editor window, opened from the editor's tool bar as a user does.
    UILinkEditor2 *openCtrlPoints()
    {
        QAction *tool = actionNamed(QStringLiteral("Ctrl Pts"));
        auto *bar = child<QToolBar>("m_tbEditors");
        if (!tool || !bar || !QTest::qWaitFor([bar] { return bar->isEnabled(); }, 20000))
            return nullptr;
        QWidget *button = bar->widgetForAction(tool);
        if (!button || !VoxWm::click(button, button->rect().center()))
            return nullptr;
        UILinkEditor2 *window = linkWindow();
        if (!window || !VoxWm::waitFramed(window) || !VoxWm::settled(window))
            return nullptr;
        return window;
    }
    UILinkEditor2 *linkWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *l = qobject_cast<UILinkEditor2 *>(w))
                return l;
        return nullptr;
    }
    // Opens the first group of the Layers tree with a click on its arrow.
    void expandGroup()
    {
        QTreeView *tree = layersTree();
        ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->model()->rowCount(tree->model()->index(0, 0)) >= 3; }, 20000));
        const QModelIndex group = tree->model()->index(0, 0);
        if (tree->isExpanded(group))
            return;
        const QRect row = tree->visualRect(group);
        ASSERT_TRUE(VoxWm::click(tree->viewport(), QPoint(row.left() - tree->indentation() / 2, row.center().y())));
        ASSERT_TRUE(QTest::qWaitFor([tree, group] { return tree->isExpanded(group); }, 5000));
        ASSERT_TRUE(VoxWm::settled(editor));
    }
    // Whole picture rows the Layers tree shows under its group row.
    int wholePictureRows()
    {
        QTreeView *tree = layersTree();
        const QModelIndex group = tree->model()->index(0, 0);
        int whole = 0;
        for (int r = 0; r < tree->model()->rowCount(group); ++r) {
            const QRect row = tree->visualRect(tree->model()->index(r, 0, group));
            if (row.isValid() && row.top() >= 0 && row.bottom() < tree->viewport()->height())
                ++whole;
        }
        return whole;
    }
    // The bars of the top area fill their rows in order: a bar opens a new
    // row only where the row above has no room for it, a bar of a lower row
    // would not fit into the room left in any row above, and tools are
    // folded behind a bar's extension mark only where the bar alone is wider
    // than the window.
    ::testing::AssertionResult rowsFillInOrder()
    {
        QMap<int, QList<QToolBar *>> rows;
        for (QToolBar *tb : editor->findChildren<QToolBar *>())
            if (tb->parentWidget() == editor && editor->toolBarArea(tb) == Qt::TopToolBarArea && tb->isVisible())
                rows[tb->y()] << tb;
        int above = -1;
        for (QList<QToolBar *> &row : rows) {
            std::sort(row.begin(), row.end(), [](QToolBar *a, QToolBar *b) { return a->x() < b->x(); });
            const int right = row.last()->geometry().right();
            if (above >= 0 && above + row.first()->sizeHint().width() < editor->width() - 8)
                return ::testing::AssertionFailure()
                       << qPrintable(row.first()->windowTitle()) << " (" << row.first()->sizeHint().width()
                       << " px) opens a row though the row above ends at " << above << " of " << editor->width();
            for (QToolBar *tb : row)
                if (!foldedTools(tb).isEmpty() && (row.size() > 1 || tb->sizeHint().width() <= editor->width()))
                    return ::testing::AssertionFailure()
                           << qPrintable(tb->windowTitle()) << " folds " << qPrintable(foldedTools(tb).join(", "))
                           << " in a row of " << row.size() << " bars, " << editor->width() << " px wide";
            above = right + 1;
        }
        QList<int> freeAbove;
        QList<QString> namesAbove;
        for (const QList<QToolBar *> &row : qAsConst(rows)) {
            for (QToolBar *tb : row)
                for (int j = 0; j < freeAbove.size(); ++j)
                    if (tb->sizeHint().width() + 8 < freeAbove[j])
                        return ::testing::AssertionFailure()
                               << qPrintable(tb->windowTitle()) << " (" << tb->sizeHint().width()
                               << " px) lies below the row of " << qPrintable(namesAbove[j]) << ", which has "
                               << freeAbove[j] << " px free of " << editor->width();
            int taken = 0;
            QStringList names;
            for (QToolBar *tb : row) {
                taken += tb->sizeHint().width();
                names << tb->windowTitle();
            }
            freeAbove << editor->width() - taken;
            namesAbove << names.join(QLatin1Char('/'));
        }
        return ::testing::AssertionSuccess();
    }
    // Edit > Settings..., the tool bar style `radio` picked in the dialog
    // and OK pressed, with the mouse, as a user does.
    void chooseToolbarStyle(const char *radio)
    {
        bool answered = false;
        VoxTest::ModalAnswer<UISettings2> answer([&](UISettings2 *d) {
            if (answered)
                return;
            answered = true;
            auto *button = d->findChild<QRadioButton *>(QLatin1String(radio));
            QPushButton *ok = d->m_buttonBox->button(QDialogButtonBox::Ok);
            bool clicked = button && ok && VoxWm::waitFramed(d);
            if (clicked) {
                if (auto *scroll = qobject_cast<QScrollArea *>(d->m_tab->currentWidget()))
                    scroll->ensureWidgetVisible(button);
                EXPECT_TRUE(VoxWm::settled(d)) << "the settings page did not settle";
                const bool picked = VoxWm::click(button, QPoint(6, button->height() / 2))
                    && QTest::qWaitFor([button] { return button->isChecked(); }, 30000);
                clicked = picked && VoxWm::click(ok, ok->rect().center())
                    && QTest::qWaitFor([d] { return !d->isVisible(); }, 30000);
                EXPECT_TRUE(picked) << radio << " not picked";
            }
            EXPECT_TRUE(clicked) << radio << " and OK not clicked";
            if (!clicked)
                d->reject();
        });
        QAction *settingsAction = actionNamed(QStringLiteral("&Settings..."));
        ASSERT_NE(settingsAction, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([this] { return editor->menuBar()->isEnabled(); }, 20000));
        settingsAction->trigger();
        ASSERT_TRUE(answered) << "no settings dialog";
    }
    // The window's frame and its least size inside the available area, the
    // window no smaller than its least size.
    ::testing::AssertionResult fitsItsArea(const QString &name)
    {
        ::testing::AssertionResult placed = insideOnceSettled(editor, name);
        if (!placed)
            return placed;
        const QRect area = VoxWm::availableArea(editor);
        const QSize frame = frameOf(editor);
        const QSize least = editor->minimumSize().expandedTo(editor->minimumSizeHint());
        if (least.width() + frame.width() > area.width() || least.height() + frame.height() > area.height())
            return ::testing::AssertionFailure() << qPrintable(name) << ": least size " << least.width() << " x "
                                                 << least.height() << " does not fit the area " << area.width()
                                                 << " x " << area.height();
        if (editor->width() < least.width() || editor->height() < least.height())
            return ::testing::AssertionFailure() << qPrintable(name) << ": " << editor->width() << " x "
                                                 << editor->height() << " is less than its least size "
                                                 << least.width() << " x " << least.height();
        return ::testing::AssertionSuccess();
    }
    // The normal place the closed window left in the settings: inside the
    // available area, and not the size of a maximised window.
    ::testing::AssertionResult storedNormalPlaceIsOne(const QRect &area, const QSize &frame)
    {
        QMainWindow stored;
        if (!stored.restoreGeometry(settings->byteArrayValue(QStringLiteral("UIPanoEditor/Rect"))))
            return ::testing::AssertionFailure() << "no place stored";
        const QRect normal = stored.normalGeometry().isValid() ? stored.normalGeometry() : stored.geometry();
        if (coversTheArea(area, frame, normal) || !area.contains(normal))
            return ::testing::AssertionFailure() << "the normal place stored is " << normal.width() << " x "
                                                 << normal.height() << " at +" << normal.x() << " +" << normal.y()
                                                 << " on an area of " << area.width() << " x " << area.height();
        return ::testing::AssertionSuccess();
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
        bool closedMaximised;
    };
    for (const Case &c : {Case{"first_start", 0, false, false}, Case{"text_beside", 2, false, false},
                          Case{"stored_beyond", 0, true, false}, Case{"stored_beyond_text_beside", 2, true, false},
                          Case{"closed_maximised", 0, false, true},
                          Case{"closed_maximised_text_beside", 2, false, true}}) {
        SCOPED_TRACE(c.name);
        settings->setValue(QStringLiteral("UIPanoEditor/IconText"), c.iconText);
        settings->setValue(QStringLiteral("UIPanoEditor/Maximized"), true);
        if (c.closedMaximised) {
            // A session that ended maximised stores the normal place it
            // would have taken.
            ASSERT_NO_FATAL_FAILURE(showEditor());
            ASSERT_TRUE(editor->isMaximized());
            const QRect normal = editor->normalGeometry();
            ASSERT_TRUE(normal.isValid());
            closeEditor();
            ASSERT_TRUE(settings->value(QStringLiteral("UIPanoEditor/Maximized"), false));
            QMainWindow stored;
            ASSERT_TRUE(stored.restoreGeometry(settings->byteArrayValue(QStringLiteral("UIPanoEditor/Rect"))));
            EXPECT_EQ(stored.geometry().size(), normal.size()) << "the place kept is the maximised one";
        }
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

// In a fresh profile the editor opens maximised and is restored from its
// title bar; then Edit > Settings... switches its tool bars to text beside
// the pictures, while restored or while maximised (and restored after).
// The window stays inside the available area at no less than its least
// size, which fits the area too, and the normal place it stores on closing
// is no maximised one; so after switching back to pictures only.
TEST_F(UnderWindowManagerEditor, ToolbarStyleSwitchKeepsTheWindowInsideTheArea)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    make(QString(), 3, true); // previews run: the menus open once the first one is done
    struct Case
    {
        const char *name;
        bool maximisedWhenSwitched;
    };
    for (const Case &c : {Case{"switched_restored", false}, Case{"switched_maximised", true}}) {
        SCOPED_TRACE(c.name);
        for (const char *key : {"Rect", "Dock", "IconText", "Maximized"})
            settings->settings.remove(QStringLiteral("UIPanoEditor/") + QLatin1String(key));
        ASSERT_NO_FATAL_FAILURE(showEditor());
        ASSERT_TRUE(editor->isMaximized());
        ASSERT_NO_FATAL_FAILURE(toggleMaximised());
        ASSERT_FALSE(editor->isMaximized());
        EXPECT_TRUE(fitsItsArea(QStringLiteral("restored")));
        if (c.maximisedWhenSwitched) {
            ASSERT_NO_FATAL_FAILURE(toggleMaximised());
        }
        ASSERT_NO_FATAL_FAILURE(chooseToolbarStyle("m_rbIconTextBeside"));
        if (c.maximisedWhenSwitched) {
            ASSERT_TRUE(editor->isMaximized());
            ASSERT_NO_FATAL_FAILURE(toggleMaximised());
        }
        ASSERT_FALSE(editor->isMaximized());
        EXPECT_TRUE(fitsItsArea(QStringLiteral("text beside")));
        EXPECT_TRUE(rowsFillInOrder()) << "text beside";
        ZuiTest::screenshot(editor,
                            QStringLiteral("wm_editor_style_switch_%1_%2").arg(QLatin1String(c.name), screenName(editor)));
        ASSERT_NO_FATAL_FAILURE(chooseToolbarStyle("m_rbIconOnly"));
        EXPECT_TRUE(fitsItsArea(QStringLiteral("switched back")));
        const QRect area = VoxWm::availableArea(editor);
        const QSize frame = frameOf(editor);
        EXPECT_FALSE(coversTheArea(area, frame, editor->geometry())) << "switched back";
        closeEditor();
        EXPECT_TRUE(storedNormalPlaceIsOne(area, frame));
        // The next session opens at that place, inside the area.
        ASSERT_NO_FATAL_FAILURE(showEditor());
        ASSERT_FALSE(editor->isMaximized());
        EXPECT_TRUE(fitsItsArea(QStringLiteral("opened again")));
        EXPECT_FALSE(coversTheArea(area, frame, editor->geometry())) << "opened again";
        closeEditor();
    }
}

// Restored from its first maximised opening, the editor's normal window is
// narrow: the view still takes at least as much of its width as the docks
// beside it (the Info panel among them), with pictures only or with text
// beside them.
TEST_F(UnderWindowManagerEditor, RestoredEditorGivesTheViewItsShare)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    for (int iconText : {0, 2}) {
        SCOPED_TRACE(iconText);
        for (const char *key : {"Rect", "Dock", "Maximized"})
            settings->settings.remove(QStringLiteral("UIPanoEditor/") + QLatin1String(key));
        settings->setValue(QStringLiteral("UIPanoEditor/IconText"), iconText);
        ASSERT_NO_FATAL_FAILURE(showEditor());
        ASSERT_NO_FATAL_FAILURE(toggleMaximised());
        ASSERT_FALSE(editor->isMaximized());
        auto *dock = child<QDockWidget>("m_dwTool");
        ASSERT_NE(dock, nullptr);
        QWidget *view = editor->centralWidget();
        (void)QTest::qWaitFor([&] { return view->width() >= dock->width(); }, 5000);
        EXPECT_GE(view->width(), dock->width())
            << "the view is " << view->width() << " px wide beside docks of " << dock->width() << " in a window of "
            << editor->width();
        EXPECT_TRUE(fitsItsArea(QStringLiteral("restored")));
        ZuiTest::screenshot(editor, QStringLiteral("wm_editor_view_share_%1_%2").arg(iconText).arg(screenName(editor)));
        closeEditor();
    }
}

// A restored window with a place of its own (three quarters of the screen's
// width), its tool bars switched to text beside or under the pictures while
// maximised or while restored: after the restore the bars fill their rows
// in order, a bar opening a row only where the row above has no room.
TEST_F(UnderWindowManagerEditor, ToolbarRowsFillInOrderAfterAStyleSwitch)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    make(QString(), 3, true); // previews run: the menus open once the first one is done
    struct Case
    {
        const char *name;
        const char *radio;
        bool maximisedWhenSwitched;
    };
    for (const Case &c : {Case{"beside_switched_maximised", "m_rbIconTextBeside", true},
                          Case{"beside_switched_restored", "m_rbIconTextBeside", false},
                          Case{"under_switched_maximised", "m_rbIconTextUnder", true},
                          Case{"under_switched_restored", "m_rbIconTextUnder", false}}) {
        SCOPED_TRACE(c.name);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect place(area.x() + area.width() / 10, area.y() + area.height() / 10, area.width() * 3 / 4,
                          area.height() * 655 / 1000);
        settings->setValue(QStringLiteral("UIPanoEditor/Rect"), storedPlace(place));
        settings->setValue(QStringLiteral("UIPanoEditor/Maximized"), false);
        settings->settings.remove(QStringLiteral("UIPanoEditor/Dock"));
        settings->settings.remove(QStringLiteral("UIPanoEditor/IconText"));
        ASSERT_NO_FATAL_FAILURE(showEditor());
        ASSERT_FALSE(editor->isMaximized());
        EXPECT_TRUE(rowsFillInOrder()) << "opened";
        ASSERT_NO_FATAL_FAILURE(toggleMaximised());
        ASSERT_TRUE(editor->isMaximized());
        if (c.maximisedWhenSwitched) {
            ASSERT_NO_FATAL_FAILURE(chooseToolbarStyle(c.radio));
            EXPECT_TRUE(rowsFillInOrder()) << "switched while maximised";
        }
        ASSERT_NO_FATAL_FAILURE(toggleMaximised());
        ASSERT_FALSE(editor->isMaximized());
        if (!c.maximisedWhenSwitched) {
            ASSERT_NO_FATAL_FAILURE(chooseToolbarStyle(c.radio));
            EXPECT_TRUE(rowsFillInOrder()) << "switched while restored";
            ASSERT_NO_FATAL_FAILURE(toggleMaximised());
            EXPECT_TRUE(rowsFillInOrder()) << "maximised after the switch";
            ASSERT_NO_FATAL_FAILURE(toggleMaximised());
        }
        EXPECT_TRUE(rowsFillInOrder()) << "restored after the switch";
        EXPECT_TRUE(fitsItsArea(QStringLiteral("restored after the switch")));
        ZuiTest::screenshot(editor, QStringLiteral("wm_editor_rows_%1_%2").arg(QLatin1String(c.name), screenName(editor)));
        closeEditor();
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
        {
            QTreeView *tree = layersTree();
            ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->model()->rowCount(tree->model()->index(0, 0)) >= 3; }, 20000));
            EXPECT_TRUE(tree->isExpanded(tree->model()->index(0, 0))) << "the layer's row opens collapsed, opening " << opening;
        }
        ASSERT_NO_FATAL_FAILURE(expandGroup());
        EXPECT_GE(layerRows(), 3.0) << "maximised, opening " << opening;
        EXPECT_GE(wholePictureRows(), 3) << "maximised, opening " << opening;
        ZuiTest::screenshot(editor, QStringLiteral("wm_editor_layers_%1_%2").arg(opening).arg(screenName(editor)));
        ASSERT_NO_FATAL_FAILURE(toggleMaximised());
        EXPECT_GE(layerRows(), 3.0) << "restored, opening " << opening;
        EXPECT_GE(wholePictureRows(), 3) << "restored, opening " << opening;
        ZuiTest::screenshot(editor, QStringLiteral("wm_editor_layers_restored_%1_%2").arg(opening).arg(screenName(editor)));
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
    EXPECT_TRUE(rowsFillInOrder()) << "restored";
    ZuiTest::screenshot(editor, QStringLiteral("wm_editor_toolbars_restored_%1").arg(screenName(editor)));
    ASSERT_NO_FATAL_FAILURE(toggleMaximised());
    EXPECT_EQ(toolbarRows(), maximised);
    EXPECT_TRUE(rowsFillInOrder()) << "maximised";
    ZuiTest::screenshot(editor, QStringLiteral("wm_editor_toolbars_maximised_%1").arg(screenName(editor)));
    ASSERT_NO_FATAL_FAILURE(showEditor());
    ASSERT_TRUE(editor->isMaximized());
    EXPECT_EQ(toolbarRows(), maximised) << "opened again";
    EXPECT_TRUE(rowsFillInOrder()) << "opened again";
    // Left restored, the next session opens restored with the rows its width needs.
    ASSERT_NO_FATAL_FAILURE(toggleMaximised());
    ASSERT_FALSE(editor->isMaximized());
    ASSERT_NO_FATAL_FAILURE(showEditor());
    ASSERT_FALSE(editor->isMaximized());
    EXPECT_TRUE(rowsFillInOrder()) << "opened again restored";
    ZuiTest::screenshot(editor, QStringLiteral("wm_editor_toolbars_reopened_%1").arg(screenName(editor)));
    // And restored from a session that ended maximised.
    ASSERT_NO_FATAL_FAILURE(toggleMaximised());
    ASSERT_TRUE(editor->isMaximized());
    ASSERT_NO_FATAL_FAILURE(showEditor());
    ASSERT_NO_FATAL_FAILURE(toggleMaximised());
    ASSERT_FALSE(editor->isMaximized());
    EXPECT_TRUE(rowsFillInOrder()) << "restored after a session that ended maximised";
    ZuiTest::screenshot(editor, QStringLiteral("wm_editor_toolbars_restored_again_%1").arg(screenName(editor)));
}

// The CP editor window opens maximised; restored from its title bar, and
// opened again in a new session at the place stored for it, it has room for
// what it shows: its layout's least size, both picture views large enough
// to show a picture, the picture and link lists some rows high and every
// tool of its panel's bar on a button, all inside the available area.
TEST_F(UnderWindowManagerEditor, CtrlPointEditorNormalPlaceIsUsable)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    make(QString(), 3, true);
    auto usable = [](UILinkEditor2 *w, const char *state) {
        SCOPED_TRACE(state);
        EXPECT_GE(w->width(), w->minimumSizeHint().width());
        EXPECT_GE(w->height(), w->minimumSizeHint().height());
        UICtrlPointEditor *panel = w->m_ctrlPointEditor;
        for (WImage5 *view : {panel->m_viewA, panel->m_viewB}) {
            EXPECT_GE(view->width(), 160);
            EXPECT_GE(view->height(), 120);
        }
        for (WTree *list : {w->m_twPicture, w->m_twLink})
            EXPECT_GE(list->viewport()->height(), 3 * list->fontMetrics().height()) << qPrintable(list->objectName());
        EXPECT_EQ(foldedTools(panel->m_toolBar), QStringList());
        EXPECT_EQ(foldedTools(w->m_toolBar), QStringList());
        EXPECT_TRUE(insideOnceSettled(w, QString::fromLatin1(state)));
    };
    ASSERT_NO_FATAL_FAILURE(showEditor());
    UILinkEditor2 *window = openCtrlPoints();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isMaximized());
    ZuiTest::screenshot(window, QStringLiteral("wm_cp_editor_maximised_%1").arg(screenName(window)));
    ASSERT_NO_FATAL_FAILURE(toggleMaximised(window));
    ASSERT_FALSE(window->isMaximized());
    usable(window, "restored");
    ZuiTest::screenshot(window, QStringLiteral("wm_cp_editor_restored_%1").arg(screenName(window)));
    // A new session reads the place back.
    closeEditor();
    ASSERT_FALSE(settings->value(QStringLiteral("UILinkEditor2/Maximized"), true));
    ASSERT_NO_FATAL_FAILURE(showEditor());
    window = openCtrlPoints();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->isMaximized());
    usable(window, "reopened");
    ZuiTest::screenshot(window, QStringLiteral("wm_cp_editor_reopened_%1").arg(screenName(window)));
}

// The long-named landscape set in a folder named with quotes, a comma and an
// en dash: in the CP editor window, maximised and restored, a pair picked
// in its picture list (a click, then Ctrl and a click) shows captions that
// name the picture first and end with the folder's own name.
TEST_F(UnderWindowManagerEditor, CtrlPointEditorCaptionsKeepTheFolderOfLongNames)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    const QString own = QStringLiteral("my \"best\", trip \u2013 Z\u00fcrich");
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("photos/") + own)));
    make(QString(), 3, true, 3,
         QStringLiteral("photos/") + own
             + QStringLiteral("/Arches National Park \u2013 Devils Garden sunrise panorama part 951"));
    ASSERT_NO_FATAL_FAILURE(showEditor());
    UILinkEditor2 *window = openCtrlPoints();
    ASSERT_NE(window, nullptr);
    WTree *list = window->m_twPicture;
    UICtrlPointEditor *panel = window->m_ctrlPointEditor;
    // Every update of the panorama rebuilds the picture list, and the list
    // is greyed while the preview renders: a row is found again by its
    // number at each use, once the list takes clicks and has gone a moment
    // without a rebuild. A click that met the list greyed is given again.
    QElapsedTimer sinceRebuild;
    sinceRebuild.start();
    QObject rebuilds;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &rebuilds, [&] { sinceRebuild.restart(); });
    auto selected = [list] {
        QStringList out;
        for (QTreeWidgetItem *row : list->selectedItems())
            out << row->text(0);
        out.sort();
        return out.join(QLatin1Char(','));
    };
    auto clickRow = [&](int picture, bool ctrl, const QString &wanted) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!QTest::qWaitFor(
                    [&] { return list->isEnabled() && list->topLevelItemCount() >= 2 && sinceRebuild.elapsed() >= 1000; },
                    60000))
                return ::testing::AssertionFailure() << "the picture list stays greyed or rebuilt";
            const QList<QTreeWidgetItem *> found = list->findItems(QString::number(picture), Qt::MatchExactly, 0);
            if (found.isEmpty())
                return ::testing::AssertionFailure() << "no row " << picture;
            list->scrollToItem(found.first());
            const QPoint at = list->visualItemRect(found.first()).center();
            if (ctrl && !VoxWm::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}))
                return ::testing::AssertionFailure() << "no Ctrl";
            const bool clicked = VoxWm::click(list->viewport(), at);
            if (ctrl && !VoxWm::xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}))
                return ::testing::AssertionFailure() << "Ctrl stays down";
            if (!clicked)
                return ::testing::AssertionFailure() << "no click on row " << picture;
            if (QTest::qWaitFor([&] { return selected() == wanted; }, 5000))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "selected: " << qPrintable(selected()) << ", not " << qPrintable(wanted);
    };
    auto pick = [&] {
        ASSERT_TRUE(clickRow(1, false, QStringLiteral("1")));
        ASSERT_TRUE(clickRow(2, true, QStringLiteral("1,2")));
        ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->ShownA() >= 0 && panel->ShownB() >= 0; }, 5000))
            << "no pair shown";
    };
    auto fits = [](const QLabel *caption) {
        return caption->fontMetrics().horizontalAdvance(caption->text()) <= caption->contentsRect().width();
    };
    auto check = [&](const char *state) {
        SCOPED_TRACE(state);
        // The captions are fitted again once the new size reaches the panel.
        (void)QTest::qWaitFor([&] { return fits(panel->m_captionA) && fits(panel->m_captionB); }, 5000);
        for (QLabel *caption : {panel->m_captionA, panel->m_captionB}) {
            const int n = (caption == panel->m_captionA ? panel->ShownA() : panel->ShownB()) + 1;
            const QString text = caption->text();
            // The number, the start and the end of the name (which tells
            // the pictures apart), then the folder's own name, its end whole.
            EXPECT_TRUE(text.startsWith(QStringLiteral("(%1) Arche").arg(n))) << qPrintable(text);
            EXPECT_TRUE(text.contains(QStringLiteral("%1.png  \u2013  \u2026/my").arg(n - 1))) << qPrintable(text);
            EXPECT_TRUE(text.endsWith(QStringLiteral("rich"))) << qPrintable(text);
            EXPECT_TRUE(fits(caption)) << qPrintable(text) << " in " << caption->contentsRect().width() << " px";
        }
        ZuiTest::screenshot(
            window, QStringLiteral("wm_cp_editor_long_folder_%1_%2").arg(QLatin1String(state), screenName(window)));
    };
    ASSERT_TRUE(window->isMaximized());
    ASSERT_NO_FATAL_FAILURE(pick());
    check("maximised");
    ASSERT_NO_FATAL_FAILURE(toggleMaximised(window));
    ASSERT_FALSE(window->isMaximized());
    check("restored");
}

// The crop tool opened from its tool bar button, two crops made by dragging
// the marquee's side and pressing Return: each Ctrl+Z on the keyboard
// brings the crop back to what it was before, and the tool's marquee onto
// it; Ctrl+Shift+Z redoes a crop, and the marquee follows again.
TEST_F(UnderWindowManagerEditor, CropMarqueeFollowsUndoAndRedo)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    make(QString(), 3, true);
    ASSERT_NO_FATAL_FAILURE(showEditor());
    auto *crop = editor->findChild<WHRectangularCrop *>();
    auto *view = qobject_cast<WPano5 *>(editor->centralWidget());
    ASSERT_NE(crop, nullptr);
    ASSERT_NE(view, nullptr);
    QWidget *button = cropButton(crop);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(VoxWm::click(button, button->rect().center()));
    ASSERT_TRUE(
        QTest::qWaitFor([crop] { return crop->IsEnabled() && crop->State() == WHRectangularCrop::Idle; }, 5000));
    auto stored = [this] { return storedCrop(); };
    auto marquee = [this, crop] { return this->marquee(crop); };
    const auto near = nearCrop;
    const auto text = cropText;
    const QRectF original = stored();
    // The marquee's right side dragged with the mouse towards its middle (a
    // narrower crop, so a panorama of another shape), and Return: the crop
    // applied, the marquee on it.
    QWidget *canvas = view->ViewWidget();
    auto cropWithTheMouse = [&](const QRectF &before, QRectF &applied) {
        const QRectF shown = marqueePixels(crop);
        const QPoint from = view->ImageToWidget(QPointF(shown.right(), shown.center().y())).toPoint() - QPoint(1, 0);
        const QPoint to = view->ImageToWidget(shown.center()).toPoint();
        ASSERT_TRUE(VoxWm::moveTo(canvas, from));
        {
            VoxWm::EventsSeen pressed(QEvent::MouseButtonPress);
            ASSERT_TRUE(VoxWm::xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
            ASSERT_TRUE(pressed.arrived());
        }
        for (int i = 1; i <= 4; ++i)
            ASSERT_TRUE(VoxWm::moveTo(canvas, from + (to - from) * i / 6));
        VoxWm::EventsSeen released(QEvent::MouseButtonRelease);
        ASSERT_TRUE(VoxWm::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        ASSERT_TRUE(released.arrived());
        ASSERT_TRUE(crop->isDirty()) << "no marquee dragged: " << text(marquee());
        ASSERT_TRUE(VoxWm::click(canvas, to)); // the view takes the keys
        ASSERT_TRUE(VoxWm::keys(QStringLiteral("Return")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !near(stored(), before); }, 30000)) << "the crop was not applied";
        applied = stored();
        ASSERT_TRUE(QTest::qWaitFor([&] { return near(marquee(), applied); }, 30000))
            << "marquee " << text(marquee()) << ", crop " << text(applied);
    };
    QRectF first, second;
    ASSERT_NO_FATAL_FAILURE(cropWithTheMouse(original, first));
    ASSERT_NO_FATAL_FAILURE(cropWithTheMouse(first, second));
    ZuiTest::screenshot(editor, QStringLiteral("wm_editor_crop_applied_%1").arg(screenName(editor)));

    const struct
    {
        const char *keys;
        QRectF crop;
    } steps[] = {{"ctrl+z", first}, {"ctrl+z", original}, {"ctrl+shift+z", first}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.keys);
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return editor->isActiveWindow(); }, 10000));
        ASSERT_TRUE(VoxWm::keys(QLatin1String(s.keys)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return near(stored(), s.crop); }, 30000))
            << "the crop is " << text(stored()) << ", not " << text(s.crop);
        EXPECT_TRUE(QTest::qWaitFor([&] { return near(marquee(), s.crop); }, 10000))
            << "marquee " << text(marquee()) << ", crop " << text(s.crop);
        EXPECT_FALSE(crop->isDirty());
        ZuiTest::screenshot(
            editor,
            QStringLiteral("wm_editor_crop_after_%1_%2_%3")
                .arg(int(&s - steps))
                .arg(QString::fromLatin1(s.keys).replace(QLatin1Char('+'), QLatin1Char('_')), screenName(editor)));
    }
}

// The crop tool opened from its tool bar button starts on the crop in
// force, not on a rectangle of its own: its frame and its X, Y, Theta and
// Phi boxes give the panorama's crop, at the start and after a crop made
// since is undone with Ctrl+Z while the tool is off.
TEST_F(UnderWindowManagerEditor, CropToolOpensOnTheCropInForce)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    make(QString(), 3, true);
    ASSERT_NO_FATAL_FAILURE(showEditor());
    auto *crop = editor->findChild<WHRectangularCrop *>();
    ASSERT_NE(crop, nullptr);
    QWidget *button = cropButton(crop);
    ASSERT_NE(button, nullptr);
    // A crop of the user's in force, inside the one the panorama was made with.
    const QRectF made = storedCrop();
    const QRectF inner(made.left() + made.width() * 0.2, made.top() + made.height() * 0.15, made.width() * 0.5,
                       made.height() * 0.6);
    // Each crop one history step, once the panorama has been calculated again.
    auto cropTo = [&](const QRectF &r) {
        const int steps = pano->GetHistoryList().size();
        pano->PanoramaCrop(r.left(), r.right(), r.top(), r.bottom());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto history = pano->GetHistoryList();
                return history.size() > steps && history.last() == QLatin1String(">>>Crop");
            },
            30000));
        ASSERT_TRUE(nearCrop(storedCrop(), r)) << cropText(storedCrop());
    };
    ASSERT_NO_FATAL_FAILURE(cropTo(inner));
    auto openAndCheck = [&](const char *state) {
        SCOPED_TRACE(state);
        editor->activateWindow();
        // The tools are greyed while the preview renders, and a click then is
        // lost: the button is pressed once the panorama is calculated and the
        // button takes clicks, and pressed again when a click met it greyed.
        for (int attempt = 0; attempt < 3 && !crop->IsEnabled(); ++attempt) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pano->isRunning() && button->isEnabled(); }, 30000));
            ASSERT_TRUE(VoxWm::click(button, button->rect().center()));
            if (!QTest::qWaitFor([crop] { return crop->IsEnabled(); }, 10000))
                continue; // the click met the button greyed
        }
        ASSERT_TRUE(
            QTest::qWaitFor([crop] { return crop->IsEnabled() && crop->State() == WHRectangularCrop::Idle; }, 30000));
        const QRectF inForce = storedCrop();
        // The frame is put on the crop as the tool takes its first update.
        EXPECT_TRUE(QTest::qWaitFor([&] { return nearCrop(marquee(crop), inForce); }, 5000))
            << "marquee " << cropText(marquee(crop)) << ", crop " << cropText(inForce);
        EXPECT_NEAR(crop->m_sbXMin->value(), inForce.left(), 6e-4);
        EXPECT_NEAR(crop->m_sbXMax->value(), inForce.right(), 6e-4);
        EXPECT_NEAR(crop->m_sbYMin->value(), inForce.top(), 6e-4);
        EXPECT_NEAR(crop->m_sbYMax->value(), inForce.bottom(), 6e-4);
        double t0, t1, p0, p1;
        pano->XYnCropToThetaPhiCrop(inForce.left(), inForce.right(), inForce.top(), inForce.bottom(), t0, t1, p0, p1);
        const double deg = 180.0 / M_PI;
        EXPECT_NEAR(crop->m_sbThetaMin->value(), t0 * deg, 0.006);
        EXPECT_NEAR(crop->m_sbThetaMax->value(), t1 * deg, 0.006);
        EXPECT_NEAR(crop->m_sbPhiMin->value(), p0 * deg, 0.006);
        EXPECT_NEAR(crop->m_sbPhiMax->value(), p1 * deg, 0.006);
        EXPECT_FALSE(crop->isDirty());
        ZuiTest::screenshot(editor, QStringLiteral("wm_editor_crop_opened_%1_%2").arg(QLatin1String(state),
                                                                                       screenName(editor)));
        // Switched off again with the same button.
        ASSERT_TRUE(VoxWm::click(button, button->rect().center()));
        ASSERT_TRUE(QTest::qWaitFor([crop] { return !crop->IsEnabled(); }, 30000));
    };
    ASSERT_NO_FATAL_FAILURE(openAndCheck("start"));
    // Another crop, then Ctrl+Z: the tool opens on the crop the undo restored.
    const QRectF narrower(inner.left(), inner.top(), inner.width() / 2, inner.height());
    ASSERT_NO_FATAL_FAILURE(cropTo(narrower));
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return editor->isActiveWindow(); }, 10000));
    ASSERT_TRUE(VoxWm::keys(QStringLiteral("ctrl+z")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nearCrop(storedCrop(), inner); }, 30000))
        << "the crop is " << cropText(storedCrop());
    ASSERT_NO_FATAL_FAILURE(openAndCheck("after_undo"));
}

// At the first opening of the editor, over the long-named landscape set, the
// Layers columns are as wide as the open picture rows need: sized to their
// contents again they would not grow, and the pictures' names are whole.
TEST_F(UnderWindowManagerEditor, LayersColumnsFitTheOpenRowsAtFirstOpening)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    make(QString(), 3, true, 3, QStringLiteral("Arches National Park \u2013 Devils Garden sunrise panorama part 951"));
    ASSERT_NO_FATAL_FAILURE(showEditor());
    QTreeView *tree = layersTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->model()->rowCount(tree->model()->index(0, 0)) >= 3; }, 20000));
    ASSERT_TRUE(tree->isExpanded(tree->model()->index(0, 0)));
    ASSERT_TRUE(VoxWm::settled(editor));
    QStringList narrow;
    for (int c : {3, 2, 4, 1, 9}) {
        if (tree->isColumnHidden(c))
            continue;
        const QAbstractItemView *view = tree;
        const int wanted = std::max(view->sizeHintForColumn(c), tree->header()->sectionSizeHint(c));
        if (tree->columnWidth(c) < wanted)
            narrow << QStringLiteral("%1: %2 for %3").arg(c).arg(tree->columnWidth(c)).arg(wanted);
    }
    EXPECT_EQ(narrow, QStringList()) << "columns narrower than their open rows";
    const QStringList names = VoxTest::shownTexts(tree, 0);
    ZuiTest::screenshot(editor, QStringLiteral("wm_editor_layers_long_names_%1").arg(screenName(editor)));
    for (int i = 0; i < 3; ++i) {
        const QString name =
            QStringLiteral("(%1) Arches National Park \u2013 Devils Garden sunrise panorama part 951%2.png")
                .arg(i + 1)
                .arg(i);
        EXPECT_TRUE(names.contains(name)) << qPrintable(names.join(QStringLiteral(" | ")));
    }
}

// A snapshot clicked in the History dock on a real window system: its line
// is ticked, and Ctrl+Shift+Z and Ctrl+Z on the keyboard go to the lines
// beside it, never back to the first one.
TEST_F(UnderWindowManagerEditor, HistoryKeysGoOnFromARestoredSnapshot)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    make(QString(), 3, true);
    calculate();
    ASSERT_NO_FATAL_FAILURE(showEditor());
    auto *dock = editor->findChild<QDockWidget *>(QStringLiteral("m_dwHistory"));
    ASSERT_NE(dock, nullptr);
    dock->show();
    dock->raise();
    auto current = [this] {
        PanoLocker lock(pano.get());
        return pano->history.current;
    };
    auto clickRow = [&](const char *name, int row) {
        auto *list = editor->findChild<QListWidget *>(QLatin1String(name));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row < list->count() && list->isVisible(); }, 10000))
            << name << " shows " << list->count() << " rows";
        list->scrollToItem(list->item(row));
        ASSERT_TRUE(VoxWm::click(list->viewport(), list->visualItemRect(list->item(row)).center()));
        pano->wait();
        QCoreApplication::processEvents();
    };
    for (int id : {11, 12}) {
        edit(QStringLiteral("Step %1").arg(id), id);
        pano->wait();
    }
    // The lines of the two steps are the last ones: n - 2 and n - 1.
    int n = 0, pinned = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            PanoLocker lock(pano.get());
            n = pano->history.Count();
            return n >= 3 && pano->history.current == n - 1 && pano->history.entries.last().name == "Step 12";
        },
        10000))
        << qPrintable(QStringList(pano->GetHistoryList().toList()).join(QLatin1Char('|')));
    clickRow("m_lwHistory", n - 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return current() == n - 2; }, 10000));
    auto *take = editor->findChild<QPushButton *>(QStringLiteral("m_pbNewSnapshot"));
    ASSERT_NE(take, nullptr);
    pinned = pano->history.SnapshotCount();
    ASSERT_TRUE(VoxWm::click(take, take->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pano->history.SnapshotCount() == pinned + 1; }, 10000));
    clickRow("m_lwHistory", n - 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return current() == n - 3; }, 10000));
    clickRow("m_lwSnapshots", pinned);
    ASSERT_TRUE(QTest::qWaitFor([&] { return current() == n - 2; }, 10000)) << current();
    ZuiTest::screenshot(editor, QStringLiteral("wm_editor_history_snapshot_%1").arg(screenName(editor)));
    const struct
    {
        const char *keys;
        int line, id; // line from the end; id -1: the state before the steps
    } steps[] = {{"ctrl+shift+z", 1, 12}, {"ctrl+z", 2, 11}, {"ctrl+z", 3, -1}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.keys);
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return editor->isActiveWindow(); }, 10000));
        ASSERT_TRUE(VoxWm::keys(QLatin1String(s.keys)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return current() == n - s.line; }, 10000)) << current();
        pano->wait();
        PanoLocker lock(pano.get());
        if (s.id >= 0) {
            EXPECT_EQ(pano->definition->panoID, s.id);
        }
    }
}
