// Group cards as the user reads them: the line on the pictures left out.
#include "common/EventuallyTrue.h"
#include "common/TestData.h"
#include "GroupsPaneFixture.h"

#include "VistamerKernel/managers/GroupsManager.h"
#include "Zui/ZuiTestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QXmlStreamWriter>
#include <QFile>
#include <QLabel>

namespace {
struct GroupCards : GroupsPaneFixture
{
    // A folder of two photographs, one cut short after its header (the
    // import takes it, the detection cannot decode it) and a file of words
    // named like a picture (the import leaves it out).
    QString folderLeavingOutTwo()
    {
        const QString folder = dir.filePath(QStringLiteral("arches"));
        QDir().mkpath(folder);
        for (const char *name : {"JDW_0302.jpg", "JDW_0303.jpg"})
            EXPECT_TRUE(QFile::copy(VoxTest::fixture(QStringLiteral("data/arches/") + QLatin1String(name)),
                                    folder + QLatin1Char('/') + QLatin1String(name)));
        QFile whole(VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")));
        EXPECT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        for (const auto &file : {qMakePair(QStringLiteral("/cut.jpg"), bytes.left(bytes.size() / 2)),
                                 qMakePair(QStringLiteral("/words.jpg"), QByteArray("only words"))}) {
            QFile f(folder + file.first);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(file.second);
        }
        return folder;
    }
    // Imports `folder`, runs Detect on its card and waits for the end.
    UIGroup *importAndDetect(const QString &folder)
    {
        VistamerApp::groupsManager()->OpenFolders({folder});
        if (!QTest::qWaitFor([&] { return view->cards().size() == 1 && stackCount(view->cards().front()) == 3; },
                             20000)) {
            ADD_FAILURE() << "no card of three pictures";
            return nullptr;
        }
        UIGroup *card = view->cards().front();
        action(card, "Detect")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([] { return !VistamerApp::threadingManager()->IsDetecting(); }, 300000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return stackCount(card) == 2; }, 20000));
        QTest::qWait(50);
        return card;
    }
};

const QString kBothLeftOut = QStringLiteral("2 pictures left out: words.jpg (not a picture), cut.jpg (truncated JPEG)");
} // namespace

// The import leaves one picture out, the detection another: the card names
// both in one line, as the import names several.
TEST_F(GroupCards, PicturesLeftOutByImportAndDetectionShareOneLine)
{
    make();
    UIGroup *card = importAndDetect(folderLeavingOutTwo());
    ASSERT_NE(card, nullptr);
    auto *leftOut = card->findChild<QLabel *>(QStringLiteral("UIGroup_LeftOut"));
    ASSERT_NE(leftOut, nullptr);
    EXPECT_EQ(leftOut->text(), kBothLeftOut);
    EXPECT_EQ(card->GetGroup()->Definition()->leftOutNote, kBothLeftOut);
    // A second Detect leaves out nothing more and names nothing twice.
    action(card, "Detect")->trigger();
    VOX_TRY_VERIFY(!VistamerApp::threadingManager()->IsDetecting(), 300000);
    VOX_TRY_COMPARE(action(card, "Detect")->text(), QStringLiteral("Detect"), 20000);
    EXPECT_EQ(leftOut->text(), kBothLeftOut);
    view->show();
    ZuiTest::screenshot(view.get(), QStringLiteral("UIGroup_leftOut_import_and_detect"));
}


// A workspace saved after a detection and opened again: the card says what
// it said before, beside the panoramas that reopen from their projects.
TEST_F(GroupCards, ReopenedWorkspaceKeepsTheDetectionState)
{
    make();
    UIGroup *card = newCard();
    addStack(card, {picture(QStringLiteral("a.jpg"), 1)});
    addStack(card, {picture(QStringLiteral("b.jpg"), 2)});
    // As a detection that found one panorama leaves it.
    card->GetGroup()->Definition()->detectionState.store(1);
    card->OnGroupChanged();
    QByteArray saved;
    {
        QXmlStreamWriter writer(&saved);
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("VistamerWorkspace"));
        VistamerApp::groupsManager()->SaveWorkspace(writer);
        writer.writeEndElement();
        writer.writeEndDocument();
    }
    view->OnCloseAll();
    VOX_TRY_VERIFY(view->cards().isEmpty(), 5000);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(saved));
    VistamerApp::groupsManager()->LoadWorkspace(doc.documentElement());
    VOX_TRY_VERIFY(view->cards().size() == 1, 20000);
    UIGroup *reopened = view->cards().front();
    VOX_TRY_VERIFY(stackCount(reopened) == 2, 20000);
    const QString expected =
        QStringLiteral("Group %1 - 1 panorama found").arg(reopened->GetGroup()->Definition()->number);
    auto titleText = [&] {
        for (QLabel *l : reopened->findChildren<QLabel *>())
            if (l->text().startsWith(QStringLiteral("Group ")))
                return l->text();
        return QString();
    };
    (void)QTest::qWaitFor([&] { return titleText() == expected; }, 10000);
    ASSERT_FALSE(titleText().isEmpty()) << "no title";
    EXPECT_EQ(titleText(), expected);
    view->show();
    ZuiTest::screenshot(view.get(), QStringLiteral("UIGroup_reopened_workspace"));
}
