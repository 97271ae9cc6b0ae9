// Dialogs answer the way a user expects right after they open: the first
// click lands, Enter presses OK.
#include "PanoCardsFixture.h"

#include "Vistamer2/groups/UIFolderBrowser.h"
#include "Vistamer2/settings/UISettings2.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using VoxTest::PanoCards;

namespace {

// Runs `act` once on the first UISettings2 that shows while the command runs.
void onDialog(const std::function<void()> &command, const std::function<void(UISettings2 *)> &act)
{
    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *d = qobject_cast<UISettings2 *>(QApplication::activeModalWidget());
        if (!d || done)
            return;
        done = true;
        act(d);
    });
    poll.start(5);
    command();
    EXPECT_TRUE(done);
}

TEST_F(PanoCards, FolderDialogTakesTheFirstClickAndEnterPressesOk)
{
    VistamerQT *w = VistamerApp::mainWindow();
    w->show();
    const QString folder = dir.path();
    QAction *browse = nullptr;
    for (QAction *a : w->findChildren<QAction *>())
        if (a->text() == QStringLiteral("&Browse folder"))
            browse = a;
    ASSERT_NE(browse, nullptr);
    bool recurseBefore = false, recurseAfter = false;
    VoxTest::ModalAnswer<QFileDialog> chooser; // rejects a folder chooser, were one to open
    int result = -1;
    onDialog([&] { browse->trigger(); },
             [&](UISettings2 *d) {
                 auto *box = d->findChild<QCheckBox *>(QStringLiteral("m_cbSubFolder"));
                 ASSERT_NE(box, nullptr);
                 recurseBefore = box->isChecked();
                 QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
                 recurseAfter = box->isChecked();
                 auto *path = d->findChild<QLineEdit *>(QStringLiteral("m_lePath"));
                 path->setFocus();
                 path->selectAll();
                 QTest::keyClicks(path, folder);
                 ZuiTest::screenshot(d, QStringLiteral("folder_browser_dialog"));
                 QPushButton *ok = d->m_buttonBox->button(QDialogButtonBox::Ok);
                 EXPECT_TRUE(ok->isDefault());
                 QObject::connect(d, &QDialog::finished, [&](int r) { result = r; });
                 // Enter with the focus on the page's own "..." button: still OK,
                 // not the folder chooser.
                 auto *browseButton = d->findChild<QPushButton *>(QStringLiteral("m_pbBrowse"));
                 ASSERT_NE(browseButton, nullptr);
                 browseButton->setFocus();
                 QTest::keyClick(browseButton, Qt::Key_Return);
             });
    EXPECT_NE(recurseBefore, recurseAfter) << "the first click toggles the box";
    EXPECT_EQ(result, QDialog::Accepted) << "Enter presses OK";
    EXPECT_EQ(chooser.asked, 0);
    ASSERT_NE(appSettings(), nullptr);
    EXPECT_EQ(appSettings()->browseFolderName, folder);
}

} // namespace
