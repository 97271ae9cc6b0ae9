// Each shortcut of the main window and of the batch window runs one action
// there: Qt runs none of two actions that answer the same keys in one window
// ("Ambiguous shortcut overload").
#include "PanoCardsFixture.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "Zui/ZuiListMessage.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

QStringList g_ambiguous;
QtMessageHandler g_previous = nullptr;

void noteAmbiguity(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Ambiguous shortcut overload")))
        g_ambiguous << message;
    if (g_previous)
        g_previous(type, context, message);
}

// The messages Qt logs on ambiguous shortcuts, while it lives.
struct AmbiguityWatch
{
    AmbiguityWatch()
    {
        g_ambiguous.clear();
        g_previous = qInstallMessageHandler(noteAmbiguity);
    }
    ~AmbiguityWatch() { qInstallMessageHandler(g_previous); }
};

bool activate(QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w);
}

// The pano list's action shown as `text`.
QAction *panoListAction(UIPanosView *panos, const QString &text)
{
    for (QAction *a : panos->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        if (a->text() == text && !a->shortcut().isEmpty())
            return a;
    return nullptr;
}

} // namespace

using WindowShortcuts = VoxTest::PanoCards;

TEST_F(WindowShortcuts, MainWindowKeysRunThePanoListActionsOnce)
{
    VistamerQT *w = VistamerApp::mainWindow();
    ASSERT_NE(w->batchRender(), nullptr);
    ASSERT_TRUE(activate(w));
    ZuiTest::screenshot(w, QStringLiteral("WindowShortcuts_main"));
    UIPanosView *panos = view();
    const struct
    {
        const char *keys, *text;
    } cases[] = {
        {"Ctrl+R", "Render all..."},
        {"Ctrl+P", "Close all"},
        {"Ctrl+S", "Save all"},
    };
    AmbiguityWatch watch;
    QSignalSpy batch(w->batchRender()->m_showHideAction, &QAction::triggered);
    for (const auto &c : cases) {
        QAction *action = panoListAction(panos, QString::fromLatin1(c.text));
        ASSERT_NE(action, nullptr) << c.text;
        ASSERT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(c.keys))) << c.keys;
        QSignalSpy spy(action, &QAction::triggered);
        QTest::keySequence(w->groupsView(), QKeySequence(QString::fromLatin1(c.keys)));
        EXPECT_EQ(spy.count(), 1) << c.keys;
    }
    EXPECT_EQ(batch.count(), 0);
    EXPECT_FALSE(w->batchRender()->isVisible());
    EXPECT_EQ(g_ambiguous, QStringList());
}

TEST_F(WindowShortcuts, BatchWindowKeysRunItsOwnActions)
{
    UIBatchRender *batch = VistamerApp::mainWindow()->batchRender();
    ASSERT_NE(batch, nullptr);
    // The file choosers of Add project and Open rendering queue: the user cancels.
    batch->chooseProjects = [](QWidget *) { return QStringList(); };
    batch->chooseBatchToOpen = [](QWidget *) { return QString(); };
    // Opened from its button on the main tool bar.
    VistamerQT *w = VistamerApp::mainWindow();
    ASSERT_TRUE(activate(w));
    auto *button = qobject_cast<QToolButton *>(w->toolBar()->widgetForAction(batch->m_showHideAction));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(batch->isVisible());
    ASSERT_TRUE(activate(batch));
    ZuiTest::screenshot(batch, QStringLiteral("WindowShortcuts_batch"));
    QWidget *list = batch->findChild<QTreeWidget *>(QStringLiteral("m_twRenders"));
    ASSERT_NE(list, nullptr);
    list->setFocus();
    const struct
    {
        const char *keys, *action;
    } cases[] = {
        {"Ctrl+O", "m_actOpenBatch"},
        {"Ctrl+I", "m_actAddProject"},
    };
    AmbiguityWatch watch;
    for (const auto &c : cases) {
        auto *action = batch->findChild<QAction *>(QString::fromLatin1(c.action));
        ASSERT_NE(action, nullptr) << c.action;
        QSignalSpy spy(action, &QAction::triggered);
        QTest::keySequence(list, QKeySequence(QString::fromLatin1(c.keys)));
        EXPECT_EQ(spy.count(), 1) << c.keys;
    }
    // Ctrl+R hides the batch window again; the main window keeps it for "Render all...".
    QAction *renderAllAction = panoListAction(view(), QStringLiteral("Render all..."));
    ASSERT_NE(renderAllAction, nullptr);
    QSignalSpy renderAll(renderAllAction, &QAction::triggered);
    QTest::keySequence(list, QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_FALSE(batch->isVisible());
    EXPECT_FALSE(batch->m_showHideAction->isChecked());
    EXPECT_EQ(renderAll.count(), 0);
    EXPECT_EQ(g_ambiguous, QStringList());
}

// Ctrl+R shows and hides the batch window, and in the main window it is
// "Render all...", which Ctrl held renders without the render dialog: a
// second press to see the batch window again lands there once the first has
// hidden it. Render all then asks before it replaces outputs that exist, and
// renders nothing unless the user agrees.
TEST_F(WindowShortcuts, SecondCtrlRFromTheBatchWindowAsksBeforeReplacingOutputs)
{
    const QString out = path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    for (const char *name : {"first", "second"})
        open(path(QLatin1String(name) + QStringLiteral(".pano")), false, [&](PanoDef *d) {
            d->render_folderTpl = out;
            d->render_filenameTpl = QLatin1String(name);
            d->render_overwrite = true;
        });
    ASSERT_EQ(view()->Cards().size(), 2);
    QFile existing(out + QStringLiteral("/first.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    auto &render = RenderServices::instance().render;
    const auto realRender = render;
    QStringList queued;
    render = [&queued](PanoDef *p) { queued << p->GetRenderFilename(false); };

    VistamerQT *w = VistamerApp::mainWindow();
    UIBatchRender *batch = w->batchRender();
    ASSERT_NE(batch, nullptr);
    const struct
    {
        QMessageBox::StandardButton answer;
        int renders;
    } cases[] = {{QMessageBox::No, 0}, {QMessageBox::Yes, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.renders);
        queued.clear();
        // The batch window shown from its button, then the key twice.
        ASSERT_TRUE(activate(w));
        auto *button = qobject_cast<QToolButton *>(w->toolBar()->widgetForAction(batch->m_showHideAction));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(batch->isVisible());
        ASSERT_TRUE(activate(batch));
        QTest::keyClick(batch->windowHandle(), Qt::Key_R, Qt::ControlModifier);
        EXPECT_FALSE(batch->isVisible());
        EXPECT_TRUE(queued.isEmpty());
        ASSERT_TRUE(activate(w));
        VoxTest::MessageBoxSequence answers({c.answer});
        QTest::keyClick(w->windowHandle(), Qt::Key_R, Qt::ControlModifier);
        ASSERT_EQ(answers.texts.size(), 1) << "rendered without a word: " << qPrintable(queued.join(", "));
        EXPECT_EQ(answers.texts[0],
                  QStringLiteral("Rendering all panoramas replaces these files, which exist already:\n\n")
                      + ZuiListMessage::unbrokenPaths(out + QStringLiteral("/first.jpg"))
                      + QStringLiteral("\n\nRender all and replace them?"));
        EXPECT_EQ(queued.size(), c.renders);
    }
    render = realRender;
}
