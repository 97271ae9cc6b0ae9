// The dialog base and the message box built on it.
#include "ViewsTestSupport.h"
#include "Vistamer2/views/UIMessageBox.h"
#include "Vistamer2/views/WDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QHideEvent>
#include <QShowEvent>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

// Takes the action through trigger, direct show and hide, raw window events and the closing of the
// parent. Each block starts from the state the one before it left, so the order of the blocks
// matters.
TEST(ViewsDialog, ActionFollowsTitleIconAndVisibility)
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    // Allocated with new because the parent on the stack owns it and deletes it at the end of the
    // test.
    auto *dlg = new WDialog(&parent, Qt::Dialog);
    QAction *action = dlg->m_showHideAction;
    EXPECT_TRUE(action->isCheckable());
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(dlg->m_wasShown);

    dlg->setWindowTitle(QStringLiteral("Batch render"));
    EXPECT_EQ(action->text(), QStringLiteral("Batch render"));
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    dlg->setWindowIcon(icon);
    // QIcon has no equality operator. Equal cache keys mean that both icons share the same data.
    EXPECT_EQ(action->icon().cacheKey(), dlg->windowIcon().cacheKey());

    action->trigger(); // the user shows it
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(dlg->m_wasShown);
    dlg->setWindowTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(action->text(), QStringLiteral("Renamed"));

    // Minimising the parent: the window system hides the dialog without it
    // being hidden explicitly; the action stays checked, and the dialog comes
    // back with its parent without any action change.
    QHideEvent byWindowSystem;
    // Sending the event by hand runs the dialog's handler without calling hide(), which is how a
    // hide from the window system looks to the dialog.
    QApplication::sendEvent(dlg, &byWindowSystem);
    // isHidden() reports an explicit hide, and the event alone does not set that state. The action
    // has to follow this state and not the mere arrival of a hide event.
    EXPECT_FALSE(dlg->isHidden());
    EXPECT_TRUE(action->isChecked());
    QShowEvent back;
    QApplication::sendEvent(dlg, &back);
    EXPECT_TRUE(action->isChecked());

    action->trigger(); // unchecking closes, which rejects
    EXPECT_TRUE(dlg->isHidden());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    dlg->show();
    EXPECT_TRUE(action->isChecked());
    dlg->hide();
    EXPECT_FALSE(action->isChecked());

    // Closing the parent closes the dialog first.
    dlg->show();
    parent.close();
    EXPECT_TRUE(dlg->isHidden());
    EXPECT_FALSE(action->isChecked());

    // Without a parent: no filter, nobody else closes it.
    WDialog alone;
    alone.show();
    parent.show();
    // The same close that took the child dialog down above must leave this one visible, as it has
    // no parent to follow.
    parent.close();
    EXPECT_TRUE(alone.isVisible());
}

// A widget keeps its minimised window state through hide(), so merely showing it again would bring
// back a minimised window. The action has to clear that state as it shows the dialog.
TEST(ViewsDialog, MinimisedHiddenDialogComesBackNormal)
{
    WDialog dlg;
    dlg.show();
    dlg.showMinimized();
    dlg.hide();
    // Stops the test here if the action is still checked, because the trigger below toggles and
    // would then hide the dialog instead of showing it.
    ASSERT_FALSE(dlg.m_showHideAction->isChecked());
    dlg.m_showHideAction->trigger();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.isMinimized());
    EXPECT_TRUE(dlg.m_showHideAction->isChecked());
}

TEST(ViewsDialog, GeometryStore)
{
    // The static geometry functions receive no settings object, so this store has to exist before
    // the first of them is called.
    ViewsTest::TempSettings settings;
    const QString key = QStringLiteral("UIRender/Rect");
    QWidget w;
    w.setGeometry(10, 20, 300, 200);

    // Nothing stored: a fallback applies, none leaves the widget alone.
    WDialog::RestoreGeometry(&w, key);
    EXPECT_EQ(w.geometry(), QRect(10, 20, 300, 200));
    WDialog::RestoreGeometry(&w, key, QRect(50, 60, 400, 300));
    EXPECT_EQ(w.geometry(), QRect(50, 60, 400, 300));

    WDialog::SaveGeometry(&w, key);
    // Compares the raw bytes, which ties the stored format to QWidget::saveGeometry() and so to
    // what restoreGeometry() can read back.
    EXPECT_EQ(settings.store->byteArrayValue(key), w.saveGeometry());
    QWidget other;
    other.setGeometry(0, 0, 100, 100);
    // The fallback is 10 x 10 and the stored size 400 x 300, so the resulting size tells which of
    // the two was used.
    WDialog::RestoreGeometry(&other, key, QRect(1, 1, 10, 10));
    // Compares the size and leaves the position out, since QWidget::restoreGeometry() may move a
    // window to keep it on a screen.
    EXPECT_EQ(other.size(), QSize(400, 300));

    // Bytes the widget rejects: no change and no fallback.
    settings.store->setValue(key, QByteArray("not a geometry"));
    WDialog::RestoreGeometry(&other, key, QRect(1, 1, 10, 10));
    // The size is still 400 x 300 from the restore above. A fallback applied after the rejected
    // bytes would have made it 10 x 10.
    EXPECT_EQ(other.size(), QSize(400, 300));
}

namespace {
// A derived dialog that stores its geometry only when it was ever shown.
class Remembering : public WDialog
{
public:
    // Saving happens in the derived destructor, where the WDialog part, its window geometry and
    // m_wasShown are still intact.
    ~Remembering() override
    {
        // Without this condition, a dialog that is created and deleted unseen would replace the
        // user's stored geometry with its default one.
        if (m_wasShown)
            SaveGeometry(this, QStringLiteral("Remembering/Rect"));
    }
};
} // namespace

TEST(ViewsDialog, NeverShownDialogLeavesStoredGeometry)
{
    ViewsTest::TempSettings settings;
    const QString key = QStringLiteral("Remembering/Rect");
    settings.store->setValue(key, QByteArray("kept"));
    // Runs the constructor and destructor back to back with no show in between, so the stored
    // bytes must survive.
    delete new Remembering;
    EXPECT_EQ(settings.store->byteArrayValue(key), QByteArray("kept"));
    {
        // Lives in its own block so that its destructor, which does the saving, has run before the
        // store is read again.
        Remembering shown;
        shown.show();
    }
    EXPECT_NE(settings.store->byteArrayValue(key), QByteArray("kept"));
}

// Checks the fixed parts of the box for each type, then the icon. The children are looked up by
// object name, so renaming one in the box breaks this test.
TEST(ViewsMessageBox, TypesButtonsAndCheckBox)
{
    struct Case
    {
        int type;
        QStyle::StandardPixmap icon; // SP_CustomBase: none
    };
    // Types 1 to 4 each have an icon. 0 and 5 lie just outside that range and must give a box
    // without one, not an error. SP_CustomBase serves as the mark for that case.
    const Case cases[] = {{1, QStyle::SP_MessageBoxInformation}, {2, QStyle::SP_MessageBoxWarning},
                          {3, QStyle::SP_MessageBoxCritical},    {4, QStyle::SP_MessageBoxQuestion},
                          {0, QStyle::SP_CustomBase},            {5, QStyle::SP_CustomBase}};
    const QString text = QStringLiteral("Adobe Photoshop cannot read jpg file with one dimension wider than 30000 pixels");
    for (const Case &c : cases) {
        UIMessageBox box(c.type, QStringLiteral("Warning"), text);
        // The box has to be shown before the geometry check below, because the layout places its
        // children at that point.
        box.show();
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Warning"));
        auto *message = box.findChild<QLabel *>(QStringLiteral("m_message"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), text);
        EXPECT_EQ(message->alignment(), Qt::AlignLeft | Qt::AlignTop);
        auto *check = box.findChild<QCheckBox *>(QStringLiteral("m_checkBox"));
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), QStringLiteral("Do not show this message box again"));
        auto *buttons = box.findChild<QDialogButtonBox *>(QStringLiteral("m_buttonBox"));
        ASSERT_NE(buttons, nullptr);
        EXPECT_NE(buttons->button(QDialogButtonBox::Ok), nullptr);
        EXPECT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
        // Asks for the pixmap by value, which yields a null pixmap when the label has none.
        const QPixmap pm = box.m_icon->pixmap(Qt::ReturnByValue);
        if (c.icon == QStyle::SP_CustomBase) {
            EXPECT_TRUE(pm.isNull()) << c.type;
            // A label without a pixmap must still take up its column, so the message starts at the
            // same place for each type.
            EXPECT_LT(box.m_icon->geometry().right(), message->geometry().left()) << "icon keeps its place";
        } else {
            ASSERT_FALSE(pm.isNull()) << c.type;
            EXPECT_EQ(pm.size(), QSize(32, 32));
            // Compares the pixels as images, since QPixmap has no equality operator.
            EXPECT_EQ(pm.toImage(), QApplication::style()->standardIcon(c.icon).pixmap(32, 32).toImage());
        }
        ViewsTest::screenshot(&box, QStringLiteral("UIMessageBox_%1").arg(c.type));
    }
}

// Runs the box modally once for each way of ending it, then reads both the result and the tick.
TEST(ViewsMessageBox, ExecAnswers)
{
    // How the user ends the box, whether the box was ticked, what exec gives.
    enum How { Ok, Cancel, Escape, CloseButton };
    struct Case
    {
        How how;
        bool tick;
        int result;
    };
    // The tick is independent of the answer: Cancel and the close button expect Rejected and still
    // report a ticked box.
    const Case cases[] = {{Ok, true, QDialog::Accepted},
                          {Cancel, true, QDialog::Rejected},
                          {Escape, false, QDialog::Rejected},
                          {CloseButton, true, QDialog::Rejected}};
    for (const Case &c : cases) {
        UIMessageBox box(2, QStringLiteral("Warning"), QStringLiteral("Text"));
        // exec() blocks in its own event loop, so the user's actions are queued beforehand and run
        // once that loop starts. Capturing by reference works because exec() returns before c and
        // box go out of scope.
        QTimer::singleShot(0, &box, [&] {
            // The tick has to come first, because the step after it ends the box.
            if (c.tick)
                QTest::mouseClick(box.m_checkBox, Qt::LeftButton);
            switch (c.how) {
            case Ok: QTest::mouseClick(box.m_buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton); break;
            case Cancel: QTest::mouseClick(box.m_buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton); break;
            case Escape: QTest::keyClick(&box, Qt::Key_Escape); break;
            case CloseButton: box.close(); break;
            }
        });
        EXPECT_EQ(box.exec(), c.result) << int(c.how);
        // The check box is read after exec() has returned, so the box must keep its state once it
        // is closed.
        EXPECT_EQ(box.IsDoNotShowAgainChecked(), c.tick) << int(c.how);
    }
}
