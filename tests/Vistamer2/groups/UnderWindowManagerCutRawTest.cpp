// A folder of two photographs that overlap and camera RAW files cut short,
// opened in the groups pane on a real window system: the import names every
// cut file and leaves it out, so the card holds the two photographs only, and
// the first click on Detect finds their panorama with no error. A whole RAW
// file whose data is damaged is taken by the import and left out, named, by
// the detection, which finds the panorama of the two others.
#include "GroupsPaneFixture.h"
#include "common/DamagedFiles.h"
#include "common/TestData.h"
#include "common/WindowManager.h"

#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "Zui/ZuiTestSupport.h"

#include <QFileInfo>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>

namespace {

struct UnderWindowManagerCutRaw : GroupsPaneFixture
{
    // The pane on the screen, framed, with the folder opened in it: its one
    // card, or null (reported).
    UIGroup *openOnScreen(const QString &folder)
    {
        make();
        view->show();
        if (!VoxWm::waitFramed(view.get())) {
            ADD_FAILURE() << "the pane was never framed";
            return nullptr;
        }
        VistamerApp::groupsManager()->OpenFolders({folder});
        if (!QTest::qWaitFor([&] { return view->cards().size() == 1; }, 60000)) {
            ADD_FAILURE() << view->cards().size() << " cards";
            return nullptr;
        }
        return view->cards().front();
    }
    // Clicks the card's Detect button and waits for the detection to end and
    // the card's title to say it found one panorama; the error lines said
    // meanwhile are gathered in `errors`.
    void detectOnePanorama(UIGroup *card, QStringList &errors)
    {
        QObject::connect(&card->GetGroup()->connector, &ZMessageConnector::errorMessage,
                         [&errors](const QString &text) { errors << text; });
        auto *toolBar = card->findChild<QToolBar *>(QStringLiteral("UIGroup_ToolBar"));
        ASSERT_NE(toolBar, nullptr);
        QWidget *detect = toolBar->widgetForAction(action(card, "Detect"));
        ASSERT_NE(detect, nullptr);
        ASSERT_TRUE(detect->isEnabled());
        ASSERT_TRUE(VoxWm::click(detect, detect->rect().center()));
        ASSERT_TRUE(QTest::qWaitFor([] { return VistamerApp::threadingManager()->IsDetecting(); }, 20000)
                    || card->GetGroup()->Definition()->detectionState.load() != 0);
        ASSERT_TRUE(QTest::qWaitFor([] { return !VistamerApp::threadingManager()->IsDetecting(); }, 300000));
        const QString found =
            QStringLiteral("Group %1 - 1 panorama found").arg(card->GetGroup()->Definition()->number);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (QLabel *l : card->findChildren<QLabel *>())
                    if (l->text() == found)
                        return true;
                return false;
            },
            20000));
    }
};

} // namespace

TEST_F(UnderWindowManagerCutRaw, CutRawFilesAreLeftOutAndTheFirstDetectFindsThePanorama)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    const QString folder = dir.filePath(QStringLiteral("mixed"));
    const QString dng = VoxTest::sharedData(QStringLiteral("raw-dng/colorchart.dng"));
    const QStringList cut = VoxTest::writeTwoPhotographsAndCutRawFiles(folder, {VoxTest::canonCr2(), dng});
    ASSERT_EQ(cut.size(), dng.isEmpty() ? 3 : 6);

    UIGroup *card = openOnScreen(folder);
    ASSERT_NE(card, nullptr);
    auto *leftOut = card->findChild<QLabel *>(QStringLiteral("UIGroup_LeftOut"));
    ASSERT_NE(leftOut, nullptr);
    // The note comes with the pictures that were read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stackCount(card) == 2 && leftOut->isVisible(); }, 60000))
        << stackCount(card) << " pictures; " << leftOut->text().toStdString();
    QStringList held;
    for (const StackDef *stack : card->GetGroup()->Definition()->stacks)
        for (const QPointer<ImageDef> &picture : stack->Images())
            if (const ImageDef *p = picture.data())
                held << QFileInfo(p->GetPath()).fileName();
    held.sort();
    EXPECT_EQ(held, QStringList({QStringLiteral("JDW_0302.jpg"), QStringLiteral("JDW_0303.jpg")}));
    const QString note = leftOut->text();
    EXPECT_TRUE(note.startsWith(QStringLiteral("%1 pictures left out: ").arg(cut.size()))) << note.toStdString();
    for (const QString &name : cut)
        EXPECT_EQ(note.count(name + QStringLiteral(" (truncated camera RAW file)")), 1) << name.toStdString() << "\n"
                                                                                        << note.toStdString();
    ZuiTest::screenshot(view.get(), QStringLiteral("UIGroup_cut_raw_left_out"));

    QStringList errors;
    ASSERT_NO_FATAL_FAILURE(detectOnePanorama(card, errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(stackCount(card), 2);
    EXPECT_EQ(leftOut->text(), note);
    ZuiTest::screenshot(view.get(), QStringLiteral("UIGroup_cut_raw_panorama_found"));
    VOX_SHARED_OR_SKIP(present, "raw-dng/colorchart.dng");
}

TEST_F(UnderWindowManagerCutRaw, ADamagedRawFileIsLeftOutByTheDetectionWhichFindsThePanorama)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    const QString folder = dir.filePath(QStringLiteral("mixed"));
    ASSERT_TRUE(VoxTest::writeTwoPhotographsAndCutRawFiles(folder, {}).isEmpty());
    ASSERT_TRUE(QFileInfo(folder + QStringLiteral("/JDW_0303.jpg")).isFile());
    ASSERT_FALSE(VoxTest::writeZeroedRawFile(folder, VoxTest::canonCr2(), QStringLiteral("bad.CR2")).isEmpty());

    UIGroup *card = openOnScreen(folder);
    ASSERT_NE(card, nullptr);
    auto *leftOut = card->findChild<QLabel *>(QStringLiteral("UIGroup_LeftOut"));
    ASSERT_NE(leftOut, nullptr);
    // Its header is whole: the import takes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stackCount(card) == 3; }, 60000)) << stackCount(card);
    EXPECT_FALSE(leftOut->isVisible());

    QStringList errors;
    ASSERT_NO_FATAL_FAILURE(detectOnePanorama(card, errors));
    EXPECT_EQ(stackCount(card), 2);
    EXPECT_TRUE(leftOut->isVisible());
    EXPECT_EQ(leftOut->text(), QStringLiteral("1 picture left out: bad.CR2 (damaged camera RAW file)"));
    EXPECT_EQ(errors.join(QLatin1Char('|')).count(QStringLiteral("bad.CR2")), errors.isEmpty() ? 0 : 1)
        << errors.join(QLatin1Char('\n')).toStdString();
    ZuiTest::screenshot(view.get(), QStringLiteral("UIGroup_damaged_raw_left_out"));
}
