// An import of thousands of tiny pictures handed over, through the groups
// pane and the progress dialog the main window connects to the groups
// manager: every picture reaches its group and its row on the card, and the
// progress runs to its end.
#include "GroupsPaneFixture.h"

#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/views/WProgressBar.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "Zui/ZuiTestSupport.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTreeView>

namespace {

constexpr int kPictures = 2500; // more than one batch of rows on the card

struct ManyPictures : GroupsPaneFixture
{
    // `count` copies of one tiny JPEG, in name order.
    QStringList copies(int count)
    {
        QFile original(picture(QStringLiteral("p00000.jpg"), 3));
        EXPECT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        QStringList paths{original.fileName()};
        for (int i = 1; i < count; ++i) {
            QFile copy(dir.filePath(QStringLiteral("p%1.jpg").arg(i, 5, 10, QLatin1Char('0'))));
            EXPECT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size());
            paths << copy.fileName();
        }
        return paths;
    }
};

} // namespace

TEST_F(ManyPictures, ThousandsHandedOverAllReachTheirCardAndTheProgressRunsToItsEnd)
{
    const QStringList files = copies(kPictures);
    UIGroupsView &pane = make();
    pane.show();
    GroupsManager *manager = VistamerApp::groupsManager();
    UIProgress progress;
    progress.setObjectName(QStringLiteral("GroupsProgress"));
    QObject::connect(manager, SIGNAL(ProgressOpen(QString, QString)), &progress, SLOT(OnOpen(QString, QString)));
    QObject::connect(manager, SIGNAL(ProgressNextStage(int, int, QString)), &progress,
                     SLOT(OnNextStage(int, int, QString)));
    QObject::connect(manager, SIGNAL(ProgressStep()), &progress, SLOT(OnStep()));
    QObject::connect(manager, SIGNAL(ProgressClose()), &progress, SLOT(OnClose()));
    WProgressBar *bar = progress.m_wProgressBar;
    int highest = 0, steps = 0;
    bool closed = false, shotTaken = false;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        highest = std::max(highest, value);
        if (!shotTaken && value >= bar->maximum() / 2) {
            shotTaken = true;
            EXPECT_EQ(progress.windowTitle(), QStringLiteral("Finding pictures"));
            ZuiTest::screenshot(&progress, QStringLiteral("ManyPictures_progress"));
        }
    });
    QObject::connect(manager, &GroupsManager::ProgressStep, [&] { ++steps; });
    QObject::connect(manager, &GroupsManager::ProgressClose, [&] {
        // The bar is reset as it closes: its last value is read here first.
        highest = std::max(highest, bar->value());
        closed = true;
    });

    manager->OpenPictures(files);
    const auto rows = [&] {
        const QList<UIGroup *> cards = pane.cards();
        QTreeView *tree = cards.size() == 1 ? cards.front()->findChild<QTreeView *>() : nullptr;
        return tree ? tree->model()->rowCount() : -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed && !manager->isRunning() && rows() == kPictures; }, 300000))
        << "closed " << closed << ", rows " << rows();

    EXPECT_EQ(steps, kPictures);
    EXPECT_EQ(highest, bar->maximum());
    EXPECT_TRUE(shotTaken);
    EXPECT_EQ(progress.windowTitle(), QStringLiteral("Finding pictures"));
    ASSERT_EQ(manager->Groups().size(), 1u);
    QSet<QString> grouped;
    for (const StackDef *stack : manager->Groups().front()->Definition()->stacks)
        for (const QPointer<ImageDef> &p : stack->images)
            if (const ImageDef *def = p.data())
                grouped.insert(def->GetPath());
    EXPECT_EQ(grouped, QSet<QString>(files.begin(), files.end()));

    // The rows in name order, the first and the last batch alike.
    UIGroup *card = pane.cards().front();
    QAbstractItemModel *model = card->findChild<QTreeView *>()->model();
    for (const int row : {0, 1999, 2000, kPictures - 1})
        EXPECT_EQ(model->index(row, 0).data().toString(), QFileInfo(files.at(row)).fileName()) << row;
    QTest::qWait(50);
    ZuiTest::screenshot(&pane, QStringLiteral("ManyPictures_pane"));
}

// Abort pressed in the main window's progress box while the pictures are
// found: the pictures found so far make their group on the pane, and the box
// that follows counts them and says how many were not added.
TEST_F(ManyPictures, AbortWhileFindingKeepsThePicturesFoundInTheirGroupAndCountsThem)
{
    const QStringList files = copies(kPictures);
    UIGroupsView &pane = make();
    app->createMainWindow();
    pane.show();
    GroupsManager *manager = VistamerApp::groupsManager();
    auto *progress = VistamerApp::mainWindow()->findChild<UIProgress *>(QStringLiteral("GroupsProgress"));
    ASSERT_TRUE(progress);
    ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
    manager->OpenPictures(files);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *bar = VistamerApp::mainWindow()->findChild<UIProgress *>(QStringLiteral("GroupsProgress"));
            return bar && bar->isVisible() && bar->m_wProgressBar->value() >= 100;
        },
        300000));
    progress = VistamerApp::mainWindow()->findChild<UIProgress *>(QStringLiteral("GroupsProgress"));
    ZuiTest::screenshot(progress, QStringLiteral("ManyPictures_abortFinding"));
    QPushButton *abort = progress->m_buttonBox->button(QDialogButtonBox::Abort);
    ASSERT_TRUE(abort);
    QTest::mouseClick(abort, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isRunning() && answer.asked == 1; }, 300000));
    // The user's own stop is a notice, not an error.
    EXPECT_EQ(answer.title, QStringLiteral("Warning"));
    EXPECT_EQ(answer.icon, QMessageBox::Warning);
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("^Finding pictures was stopped: the (\\d+) pictures found are in their "
                                          "group; (\\d+) pictures were not added\\.$"))
            .match(answer.text);
    ASSERT_TRUE(said.hasMatch()) << answer.text.toStdString();
    const int found = said.captured(1).toInt(), notAdded = said.captured(2).toInt();
    EXPECT_GT(found, 0);
    EXPECT_GT(notAdded, 0);
    EXPECT_EQ(found + notAdded, kPictures);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<UIGroup *> cards = pane.cards();
            QTreeView *tree = cards.size() == 1 ? cards.front()->findChild<QTreeView *>() : nullptr;
            return tree && tree->model()->rowCount() == found;
        },
        60000));
    ASSERT_EQ(manager->Groups().size(), 1u);
    int grouped = 0;
    for (const StackDef *stack : manager->Groups().front()->Definition()->stacks)
        grouped += stack->images.size();
    EXPECT_EQ(grouped, found);
    ZuiTest::screenshot(&pane, QStringLiteral("ManyPictures_abortFindingPane"));
}

// Hundreds of groups announced at once (an import of a large folder): the
// pane makes their cards over several turns of the event loop, not in one
// that would hold the window, and in the order the groups came. A card is
// shown at its place's width as it is made: no later event has to show and
// lay out all the cards of a turn at once.
TEST_F(ManyPictures, GroupsAnnouncedTogetherGetTheirCardsOverSeveralTurns)
{
    UIGroupsView &pane = make();
    pane.show();
    GroupsManager *manager = VistamerApp::groupsManager();
    constexpr int kGroups = 300;
    for (int i = 0; i < kGroups; ++i)
        manager->NewGroup();
    const int atOnce = pane.cards().size();
    EXPECT_GT(atOnce, 0);
    EXPECT_LT(atOnce, kGroups);
    int unshown = 0;
    const auto countUnshown = [&] {
        const int width = pane.cards().isEmpty() ? 0 : pane.cards().front()->parentWidget()->width() - 6;
        for (UIGroup *card : pane.cards())
            unshown += !card->isVisible() || card->width() != width;
    };
    countUnshown();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            countUnshown();
            return pane.cards().size() == kGroups;
        },
        60000))
        << pane.cards().size();
    EXPECT_EQ(unshown, 0);
    const QList<UIGroup *> cards = pane.cards();
    for (int i = 0; i < kGroups; ++i)
        EXPECT_EQ(cards.at(i)->GetGroup(), manager->Groups().at(size_t(i))) << i;
    // A group closed before its card was made gets none.
    for (int i = 0; i < kGroups; ++i)
        manager->NewGroup();
    Group *closed = manager->Groups().back();
    ASSERT_NE(pane.cards().size(), 2 * kGroups);
    EXPECT_TRUE(manager->RemoveGroup(closed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.cards().size() == 2 * kGroups - 1; }, 60000)) << pane.cards().size();
    QTest::qWait(50);
    EXPECT_EQ(pane.cards().size(), 2 * kGroups - 1);
}
