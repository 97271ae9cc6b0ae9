// Details of the program's windows that only a real window manager and real
// input show: the wheel over a scrolled page's boxes, and the batch window
// coming to the front when a render is queued.
#include "common/EventuallyTrue.h"
#include "EditorFixture.h"
#include "common/WindowManager.h"
#include "panos/PanoCardsFixture.h"
#include "Vistamer2/editor/UIProjectionSettings.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "Vistamer2/render/UIRender_2.h"
#include "ZTools/ZPoolMemManager.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>

namespace {

struct UnderWindowManagerDetails : VoxTest::PanoCards
{
    void TearDown() override
    {
        PanoCards::TearDown();
        ZPoolMemManager::instance()->configure(0, 1, 1);
    }
    // The picture cache a render takes its blocks from, as the program's start sets it up.
    static void renderCache() { ZPoolMemManager::instance()->configure(64, 8, 1); }
};

// The editor as openbox shows it: maximised, with its docks.
struct UnderWindowManagerEditorPanels : VoxTest::ToolkitEditorTest
{
};

// The window ids openbox lists, bottom to top.
QList<WId> stackingOrder()
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    p.waitForFinished(10000);
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    QList<WId> ids;
    for (const QString &word : out.mid(out.indexOf(QLatin1Char('#')) + 1).split(QLatin1Char(','))) {
        bool ok = false;
        const WId id = word.trimmed().toULongLong(&ok, 16);
        if (ok)
            ids << id;
    }
    return ids;
}

// `upper` lies above `lower` in the window manager's stacking order.
::testing::AssertionResult above(const QWidget *upper, const QWidget *lower)
{
    const QList<WId> order = stackingOrder();
    const int u = order.indexOf(upper->winId()), l = order.indexOf(lower->winId());
    if (u >= 0 && l >= 0 && u > l)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << qPrintable(upper->objectName()) << " at " << u << ", "
                                         << qPrintable(lower->objectName()) << " at " << l << " of " << order.size();
}

} // namespace

// Over the render dialog's Interpolator box, the wheel scrolls the page and
// leaves the box as it was; once the box has been clicked (and its list
// closed again), the wheel turns the box.
TEST_F(UnderWindowManagerDetails, WheelScrollsTheRenderPageAndTurnsOnlyAFocusedBox)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    UIPano *card = open(QStringLiteral("wheel.pano"), false);
    ASSERT_NE(card, nullptr);
    UIRender_2 dialog;
    dialog.SetPano(card->pano());
    dialog.resize(600, 420); // lower than its page: the page scrolls
    dialog.show();
    ASSERT_TRUE(VoxWm::waitFramed(&dialog));
    ASSERT_TRUE(VoxWm::settled(&dialog));
    auto *scroll = dialog.findChild<QScrollArea *>(QStringLiteral("m_scroll"));
    auto *box = dialog.findChild<QComboBox *>(QStringLiteral("m_cbInterpolator"));
    ASSERT_TRUE(scroll && box);
    QScrollBar *bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page fits: nothing to scroll";
    box->setCurrentText(QStringLiteral("Bicubic"));
    ASSERT_EQ(box->currentText(), QStringLiteral("Bicubic"));
    // The box in sight with room to scroll further down.
    scroll->ensureWidgetVisible(box, 0, 0);
    if (bar->value() == bar->maximum())
        bar->setValue(bar->maximum() - scroll->viewport()->height() / 3);
    ASSERT_TRUE(VoxWm::settled(&dialog));
    const auto boxMiddle = [&] { return QPoint(box->width() / 2, box->height() / 2); };
    ASSERT_TRUE(scroll->viewport()->rect().contains(box->mapTo(scroll->viewport(), boxMiddle())));
    EXPECT_FALSE(box->hasFocus());
    const int before = bar->value();
    ASSERT_TRUE(VoxWm::wheel(box, boxMiddle(), -1));
    VOX_TRY_VERIFY(bar->value() > before, 3000);
    EXPECT_EQ(box->currentText(), QStringLiteral("Bicubic"));
    EXPECT_FALSE(box->hasFocus()); // the wheel gives no focus
    ZuiTest::screenshot(&dialog, QStringLiteral("wm_render_dialog_wheel_scrolled_the_page"));

    // Clicked, the box has the focus (its list, opened by the click, closed
    // by Escape): the wheel now turns it, and the page stays.
    scroll->ensureWidgetVisible(box, 0, 0);
    ASSERT_TRUE(VoxWm::settled(&dialog));
    ASSERT_TRUE(VoxWm::click(box, boxMiddle()));
    ASSERT_TRUE(VoxWm::keys(QStringLiteral("Escape")));
    VOX_TRY_VERIFY(box->hasFocus(), 3000);
    const int page = bar->value();
    ASSERT_TRUE(VoxWm::wheel(box, boxMiddle(), -1));
    VOX_TRY_VERIFY(box->currentText() != QStringLiteral("Bicubic"), 3000);
    EXPECT_EQ(bar->value(), page);
    ZuiTest::screenshot(&dialog, QStringLiteral("wm_render_dialog_wheel_turned_the_focused_box"));
}

// The batch window is open behind the maximised main window; a render
// queued from a card's render dialog brings it in front, where its progress
// shows.
TEST_F(UnderWindowManagerDetails, RenderQueuedFromACardBringsTheBatchWindowToTheFront)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    VistamerQT *window = VistamerApp::mainWindow();
    UIPano *card = open(QStringLiteral("queued.pano"), false);
    ASSERT_NE(card, nullptr);
    renderCache();
    // A render error's message would stand in front of every window.
    VoxTest::ModalAnswer<QMessageBox> errors([](QMessageBox *box) { box->done(QMessageBox::Ok); });
    UIBatchRender *batch = window->batchRender();
    ASSERT_NE(batch, nullptr);
    batch->show();
    ASSERT_TRUE(VoxWm::waitFramed(batch));
    window->showMaximized();
    ASSERT_TRUE(VoxWm::waitFramed(window));
    VOX_TRY_VERIFY(window->isMaximized(), 30000);
    window->raise();
    window->activateWindow();
    // The window manager's answer, however late on a loaded machine.
    VOX_TRY_VERIFY(above(window, batch), 30000);

    // The card's Render opens the render dialog; its Render button, clicked,
    // queues the panorama and closes the dialog.
    bool clicked = false;
    VoxTest::ModalAnswer<UIRender_2> answer([&](UIRender_2 *d) {
        if (clicked || !VoxWm::framed(d))
            return;
        clicked = true;
        EXPECT_TRUE(VoxWm::settled(d));
        QPushButton *render = d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        EXPECT_EQ(render->text(), QStringLiteral("Render"));
        EXPECT_TRUE(VoxWm::click(render, render->rect().center()));
    });
    QAction *renderAction = nullptr;
    for (QAction *a : card->findChild<QToolBar *>(QStringLiteral("UIPano_ToolBar"))->actions())
        if (a->text() == QStringLiteral("Render..."))
            renderAction = a;
    ASSERT_NE(renderAction, nullptr);
    renderAction->trigger();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    VOX_TRY_VERIFY(above(batch, window), 30000);
    EXPECT_TRUE(batch->isVisible());
    EXPECT_GE(batch->m_twRenders->topLevelItemCount(), 1);
    // Whether it also takes the focus is the window manager's choice (openbox
    // may keep it where the user's last click went): in front is what counts.
    if (!QTest::qWaitFor([batch] { return batch->isActiveWindow(); }, 5000))
        std::fprintf(stderr, "the window manager kept the focus away from the batch window\n");
    ZuiTest::screenshot(batch, QStringLiteral("wm_batch_in_front_after_card_render"));
    EXPECT_EQ(errors.asked, 0);
}

// In the maximised editor the projection panel's Apply and Cancel lie
// inside the panel's visible area, reached without scrolling, even for the
// projection with the most parameters.
TEST_F(UnderWindowManagerEditorPanels, ProjectionPanelShowsApplyAndCancelWithoutScrolling)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    // Pannini, the projection with the most parameters: the tallest panel.
    make(QString(), 3, false);
    pano->SetProjection(4);
    pano->wait();
    open();
    editor->show();
    ASSERT_TRUE(VoxWm::waitFramed(editor));
    VOX_TRY_VERIFY(editor->isMaximized(), 5000);
    auto *panel = editor->findChild<UIProjectionSettings *>();
    ASSERT_NE(panel, nullptr);
    panel->toolAction()->trigger();
    VOX_TRY_VERIFY(panel->isVisible(), 3000);
    ASSERT_TRUE(VoxWm::settled(editor));
    VOX_TRY_VERIFY(panel->framePanini->isVisible(), 3000);
    QScrollArea *area = nullptr;
    for (QWidget *p = panel->parentWidget(); p && !area; p = p->parentWidget())
        area = qobject_cast<QScrollArea *>(p);
    ASSERT_NE(area, nullptr);
    const QRect seen = area->viewport()->rect();
    for (const char *name : {"toolButtonApply", "toolButtonCancel"}) {
        auto *button = panel->findChild<QToolButton *>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible()) << name;
        const QRect place(button->mapTo(area->viewport(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(seen.contains(place)) << name << " at " << place.top() << ".." << place.bottom()
                                          << ", the panel's visible area 0.." << seen.bottom() << " (scrolled by "
                                          << area->verticalScrollBar()->value() << ")";
    }
    ZuiTest::screenshot(editor, QStringLiteral("wm_editor_projection_panel_%1x%2")
                                    .arg(VoxWm::availableArea(editor).width())
                                    .arg(VoxWm::availableArea(editor).height()));
}
