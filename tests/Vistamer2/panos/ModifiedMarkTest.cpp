// The modified mark on the user's road: the card's render settings (its
// Render... dialog, "Pictures" ticked, Apply), then the editor, a change,
// Ctrl+Z and Ctrl+Shift+Z, then File > Exit. What is in no file keeps the
// "*", and Exit asks.
#include "PanoCardsFixture.h"
#include "Vistamer2/editor/UIPanoEditor.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "Vistamer2/render/UIOutputData.h"
#include "Vistamer2/render/UIRender_2.h"
#include "Vistamer2/views/CardCaption.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "Zui/ZuiTestSupport.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

struct ModifiedMark : VoxTest::PanoCards
{
    static QString caption(UIPano *card) { return card->findChild<CardCaption *>(QStringLiteral("m_lbTitle"))->caption(); }
    static bool picturesOut(Pano *pano)
    {
        PanoLocker lock(pano);
        return pano->definition->render_outputPictures;
    }
    // Waits until the panorama is idle and its signals are in.
    static bool settled(UIPano *card)
    {
        const bool idle = QTest::qWaitFor([card] { return !card->pano()->isRunning() && !card->IsBusy(); }, 30000);
        QCoreApplication::processEvents();
        return idle;
    }
    // The button of a tool bar's action of that text, clicked.
    static bool clickToolButton(QWidget *owner, const QString &text)
    {
        for (QToolBar *bar : owner->findChildren<QToolBar *>())
            for (QAction *a : bar->actions())
                if (a->text() == text && bar->widgetForAction(a) && a->isEnabled()) {
                    QWidget *button = bar->widgetForAction(a);
                    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
                    return true;
                }
        return false;
    }
    // The platform's key for undo or redo (Ctrl+Z, Ctrl+Shift+Z on a Linux desktop).
    static void press(QWidget *window, QKeySequence::StandardKey key)
    {
        const int k = QKeySequence(key)[0];
        QTest::keyClick(window, Qt::Key(k & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(k & Qt::KeyboardModifierMask));
    }
    // The main window's File menu opened from the menu bar and its Exit clicked.
    static bool fileExit()
    {
        QMainWindow *window = VistamerApp::mainWindow();
        QMenuBar *bar = window->menuBar();
        QAction *file = nullptr;
        for (QAction *a : bar->actions())
            if (a->text() == QStringLiteral("&File"))
                file = a;
        if (!file)
            return false;
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(file).center());
        QMenu *menu = file->menu();
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000))
            return false;
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("E&xit")) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                return true;
            }
        return false;
    }
};

} // namespace

// The render settings are a step of the history of their own: the undo of
// the editor's change comes back to them, the "*" stays and Exit asks.
TEST_F(ModifiedMark, TheCardsRenderSettingsOutliveAnUndoInTheEditorAndExitAsks)
{
    VistamerApp::mainWindow()->show();
    UIPano *card = open(path(QStringLiteral("kept.pano")), false);
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(caption(card), QStringLiteral("kept.pano"));
    ASSERT_FALSE(picturesOut(card->pano()));

    // Render..., "Pictures" ticked, Apply.
    VoxTest::ModalAnswer<UIRender_2> render([](UIRender_2 *dialog) {
        QCheckBox *pictures = dialog->settingsWidget()->m_uiOutputData->m_cbPictures;
        if (!pictures->isChecked())
            QTest::mouseClick(pictures, Qt::LeftButton, Qt::NoModifier, QPoint(6, pictures->height() / 2));
        ZuiTest::screenshot(dialog, QStringLiteral("modified_mark_render_settings"));
        QTest::mouseClick(dialog->m_buttonBox->button(QDialogButtonBox::Apply), Qt::LeftButton);
    });
    ASSERT_TRUE(clickToolButton(card, QStringLiteral("Render...")));
    ASSERT_EQ(render.asked, 1);
    ASSERT_TRUE(settled(card));
    EXPECT_TRUE(picturesOut(card->pano()));
    EXPECT_EQ(caption(card), QStringLiteral("kept.pano *"));

    // Edit..., a quarter turn to the right, Ctrl+Z.
    ASSERT_TRUE(clickToolButton(card, QStringLiteral("Edit...")));
    ASSERT_TRUE(QTest::qWaitFor([card] { return card->editor() && card->editor()->isVisible(); }, 10000));
    UIPanoEditor *editor = card->editor();
    ASSERT_TRUE(settled(card));
    const int steps = card->pano()->GetHistoryList().size();
    ASSERT_TRUE(clickToolButton(editor, QStringLiteral("Right")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->pano()->GetHistoryList().size() == steps + 1; }, 30000));
    ASSERT_TRUE(settled(card));
    editor->activateWindow();
    press(editor, QKeySequence::Undo);
    ASSERT_TRUE(settled(card));
    EXPECT_EQ(card->pano()->history.current, steps - 1);
    EXPECT_TRUE(picturesOut(card->pano()));
    EXPECT_EQ(caption(card), QStringLiteral("kept.pano *"));
    EXPECT_TRUE(editor->windowTitle().endsWith(QLatin1Char('*'))) << qPrintable(editor->windowTitle());
    ZuiTest::screenshot(editor, QStringLiteral("modified_mark_after_undo"));

    // Undone once more, the render settings go too: that is the state the
    // file holds, and the mark goes with them.
    press(editor, QKeySequence::Undo);
    ASSERT_TRUE(settled(card));
    EXPECT_FALSE(picturesOut(card->pano()));
    EXPECT_EQ(caption(card), QStringLiteral("kept.pano"));
    press(editor, QKeySequence::Redo);
    ASSERT_TRUE(settled(card));
    EXPECT_TRUE(picturesOut(card->pano()));
    EXPECT_EQ(caption(card), QStringLiteral("kept.pano *"));

    // File > Exit asks about the changes; Cancel keeps everything open.
    VoxTest::MessageBoxSequence boxes({QMessageBox::Cancel});
    ASSERT_TRUE(fileExit());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 10000));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Do you want to save changes to kept.pano ?")});
    EXPECT_TRUE(VistamerApp::mainWindow()->isVisible());
    EXPECT_EQ(view()->Cards().size(), 1);
}
