// The captions of the group and panorama cards in the main window at its
// first-start size on a 1280 x 800 screen (the screen less 200 pixels all
// round): each shows its whole text, wrapped where the card is narrow, and a
// file name too long for the card is shortened in its middle with the whole
// name as its tool tip.
#include "PanoCardsFixture.h"

#include "Vistamer2/groups/UIGroup.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QTest>

using VoxTest::PanoCards;

namespace {

// The caption shows `whole`: every line of it, wrapped as the label wraps,
// lies inside the label.
::testing::AssertionResult showsWhole(const QLabel *caption, const QString &whole)
{
    if (!caption)
        return ::testing::AssertionFailure() << "no caption";
    if (caption->text() != whole)
        return ::testing::AssertionFailure() << "shows \"" << caption->text().toStdString() << "\"";
    const QRect room = caption->contentsRect();
    const int flags = int(caption->alignment()) | (caption->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = caption->fontMetrics().boundingRect(room, flags, whole);
    if (needed.width() > room.width() || needed.height() > room.height())
        return ::testing::AssertionFailure() << "\"" << whole.toStdString() << "\" needs " << needed.width() << "x"
                                             << needed.height() << ", has " << room.width() << "x" << room.height();
    return ::testing::AssertionSuccess();
}

QLabel *groupCaption(UIGroup *card)
{
    for (QLabel *l : card->findChildren<QLabel *>())
        if (l->text().startsWith(QStringLiteral("Group ")))
            return l;
    return nullptr;
}

} // namespace

TEST_F(PanoCards, CaptionsShowWholeInTheFirstStartWindowOn1280x800)
{
    VistamerQT *w = VistamerApp::mainWindow();
    w->resize(1280 - 400, 800 - 400);
    w->show();
    UIGroupsView *groups = w->groupsView();
    groups->m_actNewGroup->trigger();
    UIPano *pano = open(path(QStringLiteral("Arches.pano")), true);
    UIPano *longName = open(path(QStringLiteral("A_panorama_with_a_rather_long_project_file_name_of_its_own.pano")), false);
    ASSERT_NE(pano, nullptr);
    ASSERT_NE(longName, nullptr);
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    ASSERT_EQ(groups->cards().size(), 1);
    UIGroup *card = groups->cards().front();
    const int number = card->GetGroup()->Definition()->number;
    EXPECT_TRUE(showsWhole(groupCaption(card), QStringLiteral("Group %1 - Detection not launched yet").arg(number)));
    EXPECT_TRUE(showsWhole(pano->findChild<QLabel *>(QStringLiteral("m_lbTitle")),
                           QStringLiteral("Arches.pano *")));
    // Too long for any wrapping: both ends stay, the middle goes.
    auto *cut = longName->findChild<QLabel *>(QStringLiteral("m_lbTitle"));
    ASSERT_NE(cut, nullptr);
    const QString name = QStringLiteral("A_panorama_with_a_rather_long_project_file_name_of_its_own.pano");
    EXPECT_TRUE(cut->text().startsWith(QStringLiteral("A_pano"))) << cut->text().toStdString();
    EXPECT_TRUE(cut->text().endsWith(QStringLiteral("own.pano"))) << cut->text().toStdString();
    EXPECT_LE(cut->fontMetrics().horizontalAdvance(cut->text()), cut->contentsRect().width());
    EXPECT_EQ(cut->toolTip(), name);
    ZuiTest::screenshot(w, QStringLiteral("cards_captions_880x400"));
}
