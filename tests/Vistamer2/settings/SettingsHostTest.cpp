// The tabbed host of plain pages: who is asked on OK, Cancel, Escape, the
// close button and Restore Defaults, and what tabs show.
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/settings/SettingsTestSupport.h"

#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

// A page of the name-invoked contract that answers as told and counts.
class Page : public QWidget
{
    Q_OBJECT
public:
    explicit Page(const QString &title, bool answer = true) : m_answer(answer) { setWindowTitle(title); }
    // Each counter counts calls of its slot, except stored, which counts only the OnOK calls that
    // agreed, standing for a page that has written its settings.
    int ok = 0, cancel = 0, restore = 0, stored = 0;
    bool m_answer;

public slots:
    // The host finds the three slots by name through the meta-object, so they need Q_OBJECT and
    // the .moc include at the end of the file. A renamed slot would still compile but no longer be
    // called.
    bool OnOK()
    {
        ++ok;
        if (m_answer)
            ++stored;
        return m_answer;
    }
    bool OnCancel()
    {
        ++cancel;
        return m_answer;
    }
    // Answers false whatever m_answer holds, so the tests also show that this answer does not
    // close the host.
    bool OnRestoreDefault()
    {
        ++restore;
        return false;
    }
};

// A page with none of the three slots.
class PlainPage : public QWidget
{
};

// The caller owns the host; the tests put it in a unique_ptr.
UISettings2 *makeHost()
{
    return new UISettings2(nullptr, Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
}

// Gives null when the box lacks that standard button, which the first test uses to check that the
// three exist. Callers that click the result need a button that is present.
QPushButton *button(UISettings2 *host, QDialogButtonBox::StandardButton which)
{
    return host->findChild<QDialogButtonBox *>(QStringLiteral("m_buttonBox"))->button(which);
}

} // namespace

TEST(UISettings2Host, BuiltWithNoTabsTheThreeButtonsAndItsTitle)
{
    std::unique_ptr<UISettings2> host(makeHost());
    EXPECT_EQ(host->objectName(), QStringLiteral("UISettings2Class"));
    EXPECT_EQ(host->windowTitle(), QStringLiteral("Settings"));
    auto *tabs = host->findChild<QTabWidget *>(QStringLiteral("m_tab"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 0);
    // The placeholder remains a child of the dialog without being a tab. Unless explicitly hidden,
    // it would appear together with the host.
    QWidget *placeholder = host->findChild<QWidget *>(QStringLiteral("tab_2"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isHidden());
    for (auto b : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel, QDialogButtonBox::RestoreDefaults})
        EXPECT_NE(button(host.get(), b), nullptr);
}

// The first row shows that a refusal does not stop the round: the first page refuses OK, yet the
// second is still asked and stores. An agreeing page has thus already written its values although
// the dialog stays open.
TEST(UISettings2Host, OkAndCancelAskEveryShownPageAndCloseOnlyWhenAllAgree)
{
    struct Case
    {
        const char *name;
        bool firstAnswer;
        bool removeSecond;
        QDialogButtonBox::StandardButton press;
        bool closes;
        // Expected calls of the slot that belongs to the pressed button; secondStored stays 0 for
        // Cancel, as only OnOK stores.
        int firstAsked, secondAsked, secondStored;
    } cases[] = {
        {"first refuses OK", false, false, QDialogButtonBox::Ok, false, 1, 1, 1},
        {"both agree to OK", true, false, QDialogButtonBox::Ok, true, 1, 1, 1},
        {"first refuses Cancel", false, false, QDialogButtonBox::Cancel, false, 1, 1, 0},
        {"removed tab not asked", true, true, QDialogButtonBox::Ok, true, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<UISettings2> host(makeHost());
        auto *first = new Page(QStringLiteral("First"), c.firstAnswer);
        auto *second = new Page(QStringLiteral("Second"));
        host->AddPage(first);
        host->AddPage(second);
        if (c.removeSecond)
            host->RemovePage(second);
        int result = -1;
        QTimer::singleShot(0, [&] {
            QTest::mouseClick(button(host.get(), c.press), Qt::LeftButton);
            // The click is handled synchronously, so visibility right after it tells whether the
            // pages let the dialog close.
            if (host->isVisible()) {
                result = -2; // stayed open
                // Ends exec(), which would otherwise wait forever after a refusal. It does not ask
                // the pages again: the row with the refused Cancel still counts one call.
                host->done(QDialog::Rejected);
            }
        });
        const int code = host->exec();
        EXPECT_EQ(result != -2, c.closes);
        // After a refusal the code comes from the done() call above and says nothing about the
        // button.
        if (c.closes) {
            EXPECT_EQ(code, c.press == QDialogButtonBox::Ok ? QDialog::Accepted : QDialog::Rejected);
        }
        const bool ok = c.press == QDialogButtonBox::Ok;
        EXPECT_EQ(ok ? first->ok : first->cancel, c.firstAsked);
        EXPECT_EQ(ok ? second->ok : second->cancel, c.secondAsked);
        EXPECT_EQ(second->stored, c.secondStored);
    }
}

TEST(UISettings2Host, EscapeAndTheCloseButtonTakeTheCancelPath)
{
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close button");
        std::unique_ptr<UISettings2> host(makeHost());
        auto *page = new Page(QStringLiteral("Live"));
        host->AddPage(page);
        QTimer::singleShot(0, [&] {
            if (escape)
                QTest::keyClick(host.get(), Qt::Key_Escape);
            else
                host->close();
        });
        EXPECT_EQ(host->exec(), QDialog::Rejected);
        // Exactly one call: however the key or the close event reaches the cancel path, the page
        // must not be asked twice, since OnCancel may undo live changes.
        EXPECT_EQ(page->cancel, 1);
        EXPECT_EQ(page->ok, 0);
    }
    // A page that refuses keeps the dialog open also against Escape.
    std::unique_ptr<UISettings2> host(makeHost());
    auto *refusing = new Page(QStringLiteral("Refusing"), false);
    host->AddPage(refusing);
    // Shown without exec(), because a page that refuses would keep the modal loop running with
    // nothing to end it.
    host->show();
    QTest::keyClick(host.get(), Qt::Key_Escape);
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(refusing->cancel, 1);
}

// A missing slot counts as agreement, and with no pages there is nobody to refuse. The timers here
// have no fallback, so a host that stayed open would hang the test instead of failing it.
TEST(UISettings2Host, PagesWithoutTheSlotsAndNoPagesDoNotBlock)
{
    for (auto press : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        for (bool withPage : {true, false}) {
            std::unique_ptr<UISettings2> host(makeHost());
            if (withPage)
                host->AddPage(new PlainPage);
            QTimer::singleShot(0, [&] { QTest::mouseClick(button(host.get(), press), Qt::LeftButton); });
            EXPECT_EQ(host->exec(), press == QDialogButtonBox::Ok ? QDialog::Accepted : QDialog::Rejected);
        }
    }
    std::unique_ptr<UISettings2> host(makeHost());
    // Replaces the whole button set. Close has the reject role, so it ends the dialog with
    // Rejected just as Cancel does.
    host->SetStandardButtons(QDialogButtonBox::Close);
    host->AddPage(new PlainPage);
    QTimer::singleShot(0, [&] { QTest::mouseClick(button(host.get(), QDialogButtonBox::Close), Qt::LeftButton); });
    EXPECT_EQ(host->exec(), QDialog::Rejected);
}

TEST(UISettings2Host, TabsFollowAddAndRemoveAndRestoreGoesToTheCurrentPageOnly)
{
    std::unique_ptr<UISettings2> host(makeHost());
    auto *tabs = host->findChild<QTabWidget *>(QStringLiteral("m_tab"));
    auto *first = new Page(QStringLiteral("First"));
    auto *second = new Page(QStringLiteral("Second"));
    host->AddPage(first);
    host->AddPage(second);
    host->AddPage(first); // present: nothing changes
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("First"));
    auto *area = qobject_cast<QScrollArea *>(tabs->widget(0));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->widget(), first);
    // The tab text is taken from the window title when the page is added, so a later change does
    // not reach the tab until the page is added again.
    first->setWindowTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("First"));

    host->RemovePage(first);
    EXPECT_EQ(tabs->count(), 1);
    // Removal takes away only the tab. The page stays inside its scroll area, which is what lets
    // AddPage bring back the same area instead of wrapping the page a second time.
    EXPECT_EQ(first->parentWidget(), area->viewport());
    host->AddPage(first);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->widget(1), area); // the same scroll area, now last
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Renamed"));

    // After the remove and add the order is Second, Renamed, so index 1 is the page held in first,
    // and Restore Defaults must reach that one only.
    tabs->setCurrentIndex(1);
    host->show();
    SettingsTest::screenshot(host.get(), QStringLiteral("UISettings2_two_pages"));
    QTest::mouseClick(button(host.get(), QDialogButtonBox::RestoreDefaults), Qt::LeftButton);
    EXPECT_EQ(first->restore, 1);
    EXPECT_EQ(second->restore, 0);
    EXPECT_TRUE(host->isVisible());
}

#include "SettingsHostTest.moc"
