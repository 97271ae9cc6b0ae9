// Dialogs answer the way a user expects right after they open: the first
// click lands, Enter presses OK.
#include "PanoCardsFixture.h"

#include "Vistamer2/groups/UIFolderBrowser.h"
#include "Vistamer2/groups/UIGroup.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/render/UIRender_2.h"
#include "Vistamer2/settings/UISettings2.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QAbstractItemView>
#include <QMap>
#include <QPointer>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using VoxTest::PanoCards;

namespace {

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
    VoxTest::ModalAnswer<UISettings2> answer([&](UISettings2 *d) {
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
    browse->trigger();
    EXPECT_EQ(answer.asked, 1);
    EXPECT_NE(recurseBefore, recurseAfter) << "the first click toggles the box";
    EXPECT_EQ(result, QDialog::Accepted) << "Enter presses OK";
    EXPECT_EQ(chooser.asked, 0);
    ASSERT_NE(appSettings(), nullptr);
    EXPECT_EQ(appSettings()->browseFolderName, folder);
}

// A folder typed in full: the completion list shows it, and the one Enter
// the user presses is OK, not a first press that only closes the list.
TEST_F(PanoCards, OneEnterOnATypedFolderPressesOk)
{
    VistamerQT *w = VistamerApp::mainWindow();
    w->show();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("shoot"))));
    const QString folder = dir.filePath(QStringLiteral("shoot"));
    int result = -1;
    bool listShown = false;
    VoxTest::ModalAnswer<UISettings2> answer([&](UISettings2 *d) {
        auto *path = d->findChild<QLineEdit *>(QStringLiteral("m_lePath"));
        ASSERT_NE(path, nullptr);
        ASSERT_NE(path->completer(), nullptr);
        QObject::connect(d, &QDialog::finished, [&](int r) { result = r; });
        path->setFocus();
        // The folder listing arrives in the background: the user types the
        // name again until the list offers it.
        QElapsedTimer clock;
        clock.start();
        do {
            path->selectAll();
            QTest::keyClicks(path, folder);
            listShown = QTest::qWaitFor([&] { return path->completer()->popup()->isVisible(); }, 500);
        } while (!listShown && clock.elapsed() < 10000);
        ZuiTest::screenshot(d, QStringLiteral("folder_browser_completion"));
        // The key goes where the keyboard is: the open list, else the field.
        QWidget *keys = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : path;
        QTest::keyClick(keys, Qt::Key_Return);
        if (result == -1) // not closed by the one press: the user gives up
            d->reject();
    });
    w->OnBrowseFolder();
    EXPECT_EQ(answer.asked, 1);
    EXPECT_TRUE(listShown) << "the completion list never showed";
    EXPECT_EQ(result, QDialog::Accepted) << "one Enter presses OK";
    EXPECT_EQ(appSettings()->browseFolderName, folder);
}

// Where every button of a window sits, in the window's coordinates.
QMap<QString, QRect> buttonPlaces(QWidget *window)
{
    QMap<QString, QRect> out;
    int n = 0;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisible())
            continue;
        const QString key = QStringLiteral("%1 %2 %3 #%4")
                                .arg(QLatin1String(b->metaObject()->className()), b->objectName(), b->text())
                                .arg(n++);
        out.insert(key, QRect(b->mapTo(window, QPoint(0, 0)), b->size()));
    }
    return out;
}

// Notes where the buttons of a modal dialog are drawn the first time it
// paints.
class FirstPaint : public QObject
{
public:
    QPointer<QWidget> dialog;
    QMap<QString, QRect> places;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !dialog && watched->isWidgetType()) {
            QWidget *w = static_cast<QWidget *>(watched)->window();
            if (w == QApplication::activeModalWidget()) {
                dialog = w;
                places = buttonPlaces(w);
            }
        }
        return false;
    }
};

// Opens a modal dialog with `command` and compares where its buttons are
// drawn first with where they are once it has settled: a user's first click
// goes where a button was drawn.
void expectSettledOnShow(const std::function<void()> &command, const char *name)
{
    FirstPaint first;
    qApp->installEventFilter(&first);
    QMap<QString, QRect> settled;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!first.dialog || seen)
            return;
        seen = true;
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
        settled = buttonPlaces(first.dialog);
        ZuiTest::screenshot(first.dialog, QStringLiteral("dialog_settled_%1").arg(QLatin1String(name)));
        if (auto *dialog = qobject_cast<QDialog *>(first.dialog.data()))
            dialog->reject();
    });
    poll.start(1);
    command();
    qApp->removeEventFilter(&first);
    ASSERT_TRUE(seen) << name;
    EXPECT_FALSE(first.places.isEmpty()) << name;
    for (auto it = first.places.cbegin(); it != first.places.cend(); ++it)
        EXPECT_EQ(it.value(), settled.value(it.key())) << name << ": " << it.key().toStdString() << " moved";
}

} // namespace

TEST_F(PanoCards, EnterPressesOkInTheSettingsDialogs)
{
    VistamerQT *w = VistamerApp::mainWindow();
    w->show();
    for (const char *text : {"&Browse folder", "&Settings..."}) {
        QAction *command = nullptr;
        for (QAction *a : w->findChildren<QAction *>())
            if (a->text() == QLatin1String(text))
                command = a;
        ASSERT_NE(command, nullptr) << text;
        int result = -1;
        int pageButtons = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!d || result != -1)
                return;
            auto *box = d->findChild<QDialogButtonBox *>();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->button(QDialogButtonBox::Ok)->isDefault()) << text;
            for (QPushButton *b : d->findChildren<QPushButton *>()) {
                if (box->isAncestorOf(b))
                    continue;
                ++pageButtons;
                EXPECT_FALSE(b->autoDefault()) << text << " " << b->text().toStdString();
            }
            if (auto *folder = d->findChild<QLineEdit *>(QStringLiteral("m_lePath")))
                folder->setText(dir.path()); // a folder that exists
            QObject::connect(d, &QDialog::finished, [&](int r) { result = r; });
            QWidget *focus = d->focusWidget() ? d->focusWidget() : d;
            QTest::keyClick(focus, Qt::Key_Return);
            if (result == -1) {
                result = -2;
                d->reject();
            }
        });
        poll.start(5);
        command->trigger();
        EXPECT_GT(pageButtons, 0) << text;
        EXPECT_EQ(result, QDialog::Accepted) << text;
    }
}

TEST_F(PanoCards, DialogsKeepTheirButtonsWhereTheyFirstShow)
{
    VistamerQT *w = VistamerApp::mainWindow();
    w->show();
    auto action = [w](const QString &text) {
        for (QAction *a : w->findChildren<QAction *>())
            if (a->text() == text)
                return a;
        return static_cast<QAction *>(nullptr);
    };
    ASSERT_NE(action(QStringLiteral("&Browse folder")), nullptr);
    ASSERT_NE(action(QStringLiteral("&Settings...")), nullptr);
    expectSettledOnShow([&] { action(QStringLiteral("&Browse folder"))->trigger(); }, "browse_folder");
    expectSettledOnShow([&] { action(QStringLiteral("&Settings..."))->trigger(); }, "settings");
    // The picture properties of a group.
    UIGroupsView *groups = w->groupsView();
    groups->m_actNewGroup->trigger();
    QStringList pictures;
    for (int i = 0; i < 2; ++i) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(40 * i, 90, 160));
        pictures << path(QStringLiteral("p%1.jpg").arg(i));
        ASSERT_TRUE(image.save(pictures.last(), "JPG"));
    }
    VistamerApp::groupsManager()->AddPicturesDirect(pictures, VistamerApp::groupsManager()->Groups().back());
    ASSERT_FALSE(groups->cards().isEmpty());
    UIGroup *group = groups->cards().back();
    expectSettledOnShow([&] { group->OpenProperty(); }, "image_properties");

    UIPano *card = open(path(QStringLiteral("One.pano")), false);
    ASSERT_NE(card, nullptr);
    // The card's render dialog, as its Render opens it without Ctrl held.
    expectSettledOnShow(
        [&] {
            UIRender_2 dialog(w);
            dialog.SetPano(card->pano());
            dialog.exec();
        },
        "render");
}
