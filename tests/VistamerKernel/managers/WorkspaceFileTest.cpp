// The workspace file: the suffix rule, what is written, a round trip of open
// groups through the import, the reader's defaults and its failures.
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "ManagerFixture.h"

#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/WorkspaceValues.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/OptimOptions.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZTools/ZException.h"
#include "common/FileSizeLimit.h"

#include <QDomDocument>
#include <QFile>
#include "ZTools/ZLocation.h"

#include <cmath>
#include <functional>

#include <sys/stat.h>

namespace {

// Every test builds its WorkspaceFile from this shared state: groups and panos supply or receive
// the content, and steps records what the file calls back with. Errors end up in shown, panorama
// paths in projects and settings saves in the saves count, so a test can check the exact texts and
// their order. Imports run later than the call that queues them, so a check on announced means
// something only after waiting for the manager to stop running.
struct WorkspaceFileTest : ManagerFixture
{
    void SetUp() override
    {
        ManagerFixture::SetUp();
        groups = std::make_unique<GroupsManager>();
        // The definitions arrive by signal, one for each group an import makes. They are gathered
        // so that tests can inspect them and TearDown can pass them to keep.
        QObject::connect(groups.get(), &GroupsManager::NewGroupDef, [this](GroupDef *gd) { announced.append(gd); });
        // The callbacks capture the fixture. A test that needs another behaviour replaces a step
        // before it constructs its WorkspaceFile, as the failure test does with saveAll.
        steps.showError = [this](const QString &e) { shown.append(e); };
        steps.openProjects = [this](const QStringList &p) { projects.append(p); };
        steps.saveAll = [this] { ++saves; };
    }
    void TearDown() override
    {
        // The manager is destroyed before the list is walked: its signal appends to announced, and
        // an append during the loop below would change the list under the iteration.
        groups.reset();
        for (GroupDef *gd : announced)
            keep(gd);
        ManagerFixture::TearDown();
    }
    // Opens `xml` as a workspace and waits for the imports it queued.
    void open(const QByteArray &xml)
    {
        // An ASSERT in here returns from this helper only, so the calling test still runs on after
        // a failure.
        const QString path = dir.filePath("in.vmw");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
        f.close();
        // Read is called rather than Open because it throws on a bad file, which fails the test
        // with the reason; Open would only return false and add to shown.
        WorkspaceFile(groups.get(), &panos, nullptr, steps).Read(path);
        ASSERT_TRUE(eventually([&] { return !groups->isRunning(); }));
    }
    // Gives one list of paths per stack, in stack order, so grouping and order are compared
    // together: a stack of one picture followed by a stack of two gives {{a}, {b, c}}.
    static QList<QStringList> stackPaths(const GroupDef *gd)
    {
        QList<QStringList> out;
        for (const StackDef *s : gd->stacks) {
            QStringList paths;
            for (const auto &member : s->images) {
                const ImageDef *p = member.data();
                // A null picture becomes an empty string instead of being skipped, so a missing
                // member shows up in the comparison and does not shift the others.
                paths.append(p ? p->GetPath() : QString());
            }
            out.append(paths);
        }
        return out;
    }
    std::unique_ptr<GroupsManager> groups;
    PanosManager panos;
    WorkspaceFile::Steps steps;
    QList<GroupDef *> announced;
    QStringList shown, projects;
    int saves = 0;
};

} // namespace

TEST_F(WorkspaceFileTest, SuffixIsForced)
{
    // The suffix is replaced, not added to: "work.txt" gives "work.vmw". A dot in a folder name
    // does not count, so "/a.b/work" keeps its folder, and a trailing dot is not doubled.
    const QList<QPair<QString, QString>> cases{{"work.txt", "work.vmw"},      {"work", "work.vmw"},
                                               {"/a.b/work", "/a.b/work.vmw"}, {"work.my file", "work.vmw"},
                                               {"work.vmw", "work.vmw"},      {"work.", "work.vmw"}};
    for (const auto &c : cases)
        EXPECT_EQ(WorkspaceFile::WithSuffix(c.first), c.second) << c.first.toStdString();
}

TEST_F(WorkspaceFileTest, EmptyWorkspaceHoldsBothPartsAndOpensToNothing)
{
    SettingsManager settings(dir.filePath("s.ini"));
    WorkspaceFile file(groups.get(), &panos, &settings, steps);
    // The name given ends in .txt on purpose: the file must appear under the forced suffix, and
    // the settings must remember that name and not the one passed in.
    ASSERT_TRUE(file.Save(dir.filePath("empty.txt")));
    EXPECT_EQ(settings.workspaceFFilename, dir.filePath("empty.vmw"));
    // One save of the workspace runs the saveAll step exactly once.
    EXPECT_EQ(saves, 1);
    QFile f(dir.filePath("empty.vmw"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte: both parts are written even when they hold nothing, with an indent
    // of four spaces and a final newline.
    EXPECT_EQ(f.readAll(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VistamerWorkspace>\n"
                                      "    <Groups/>\n    <Panos/>\n</VistamerWorkspace>\n"));
    ASSERT_TRUE(file.Open({dir.filePath("empty.vmw")}));
    EXPECT_TRUE(announced.isEmpty() && projects.isEmpty() && shown.isEmpty());
}

TEST_F(WorkspaceFileTest, OpenGroupsComeBackThroughTheImport)
{
    parameters.stackCreationMode = 2; // without the marker, stacks would be remade
    // There are as many pictures as the forced depth, so stacks remade by the import would differ
    // from the three stacks of one picture each that are compared below.
    parameters.stackForcedDepth = 3;
    const QString a = jpeg("a.jpg"), b = jpeg("b.jpg"), c = jpeg("c.jpg");
    auto *gd = new GroupDef(1);
    // Numbers other than 0 make a lost attribute visible. The reader takes 0 for a missing one, so
    // a templateMode that was not written would come back as 0 instead of 3.
    gd->detection_templateMode = 3;
    // The characters &, < and > have to be escaped in an XML attribute, so this value checks that
    // they survive both writing and reading.
    gd->detection_linkReference = "/ref & <x>.pano";
    gd->detection_quality = 2;
    gd->detection_auto = false;
    gd->ransac_model = 1;
    gd->validation_keys = 60;
    gd->isolate_allinone = 1;
    gd->stack_linkMode = 0;
    gd->level_linkMode = 1;
    // Two links with different modes and list lengths, in descending order of mode, so that a
    // swap, a sort or a merge of the entries would be noticed.
    gd->autorizedLinks = {AuthorizedLink{1, {0, 2}}, AuthorizedLink{0, {1}}};
    gd->panoDatas.optimOptions.matLGRow = 5;
    for (const QString &p : {a, b, c}) {
        ImageDef *picture = nullptr;
        ASSERT_TRUE(ImageDef::Get(p, picture, true));
        gd->stacks.append(new StackDef(picture));
    }
    groups->AddGroup(new Group(gd));
    const QString path = dir.filePath("round.vmw");
    WorkspaceFile(groups.get(), &panos, nullptr, steps).Write(path);

    // A second manager takes the import, so the restored group stays apart from the one still open
    // in groups, and its definition is not added to announced.
    auto reread = std::make_unique<GroupsManager>();
    QList<GroupDef *> back;
    QObject::connect(reread.get(), &GroupsManager::NewGroupDef, [&](GroupDef *g) { back.append(g); });
    WorkspaceFile(reread.get(), &panos, nullptr, steps).Read(path);
    ASSERT_TRUE(eventually([&] { return back.size() == 1 && !reread->isRunning(); }));
    // TearDown knows nothing of this definition, so the test holds it itself until release passes
    // it on to the group made further down.
    std::unique_ptr<GroupDef> copy(back[0]);
    EXPECT_EQ(stackPaths(copy.get()), stackPaths(gd));
    EXPECT_EQ(copy->detection_templateMode, 3);
    EXPECT_EQ(copy->detection_linkReference, gd->detection_linkReference);
    EXPECT_EQ(copy->detection_quality, 2);
    EXPECT_FALSE(copy->detection_auto);
    EXPECT_EQ(copy->ransac_model, 1);
    EXPECT_EQ(copy->validation_keys, 60);
    EXPECT_EQ(copy->isolate_allinone, 1);
    EXPECT_EQ(copy->stack_linkMode, 0);
    EXPECT_EQ(copy->level_linkMode, 1);
    ASSERT_EQ(copy->autorizedLinks.size(), 2);
    EXPECT_EQ(copy->autorizedLinks[0].mode, 1);
    EXPECT_EQ(copy->autorizedLinks[0].index, (QList<int32_t>{0, 2}));
    EXPECT_EQ(copy->autorizedLinks[1].index, QList<int32_t>{1});
    EXPECT_EQ(copy->panoDatas.optimOptions.matLGRow, 5);

    // Saved again, the restored group gives the same document.
    GroupsManager again;
    // After release, copy is null and must not be used again; the checks on its members therefore
    // all come before this line.
    again.AddGroup(new Group(copy.release()));
    const QString second = dir.filePath("again.vmw");
    WorkspaceFile(&again, &panos, nullptr, steps).Write(second);
    QFile one(path), two(second);
    ASSERT_TRUE(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
    // Split into lines so that a difference is reported with its line number. The sizes must match
    // first, because the loop indexes both lists with the same i.
    const QList<QByteArray> first = one.readAll().split('\n'), next = two.readAll().split('\n');
    ASSERT_EQ(first.size(), next.size());
    for (int i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].toStdString(), next[i].toStdString()) << "line " << i + 1;
}

TEST_F(WorkspaceFileTest, ReaderTakesZerosForMissingAttributesAndLoosePicturesFirst)
{
    parameters.stackCreationMode = 2;
    parameters.stackForcedDepth = 3;
    group.validation_keys = 77; // a default the reader must not fall back to
    const QString a = jpeg("a.jpg"), b = jpeg("b.jpg"), c = jpeg("c.jpg"), z = jpeg("z.jpg"), y = jpeg("y.jpg");
    // The root element is called Other here and the file is still read: the reader does not insist
    // on the name the writer uses.
    open("<Other>\n<Groups>\n"
         "<Group/>\n"
         "<Group><Picture Filename=\"" + z.toUtf8() + "\"/><Picture Filename=\"" + y.toUtf8() +
         "\"/><Stack><Picture Filename=\"" + a.toUtf8() + "\"/></Stack><Stack/>"
         "<Stack><Picture Filename=\"" + b.toUtf8() + "\"/><Picture Filename=\"\"/><Picture Filename=\"" +
         c.toUtf8() + "\"/></Stack></Group>\n"
         "</Groups>\n<Panos><Pano Filename=\"/p/one.pano\"/></Panos></Other>\n");
    // Two Group elements make three definitions. The bare one gives the first; the other gives one
    // for its loose pictures z and y, then one for its stacks.
    ASSERT_EQ(announced.size(), 3);
    const GroupDef *bare = announced[0];
    EXPECT_EQ(bare->detection_templateMode, 0);
    EXPECT_EQ(bare->detection_quality, 0);
    EXPECT_FALSE(bare->detection_auto);
    EXPECT_EQ(bare->ransac_model, 0);
    // The current default is 77 at this point, so a 0 shows that the value comes from the reader's
    // own rule and not from the settings.
    EXPECT_EQ(bare->validation_keys, 0);
    EXPECT_EQ(bare->isolate_allinone, 0);
    EXPECT_EQ(bare->stack_linkMode, 0);
    EXPECT_EQ(bare->level_linkMode, 0);
    EXPECT_TRUE(bare->detection_linkReference.isEmpty());
    // A group without pictures is still announced, with no stacks, rather than dropped.
    EXPECT_TRUE(bare->stacks.isEmpty());
    EXPECT_EQ(stackPaths(announced[1]), (QList<QStringList>{{y, z}})); // sorted, then stacked as usual
    // The empty Stack and the Picture with an empty name leave nothing behind. The remaining
    // stacks keep their sizes of one and two although the forced depth is 3, unlike the loose
    // pictures above.
    EXPECT_EQ(stackPaths(announced[2]), (QList<QStringList>{{a}, {b, c}}));
    // The path is passed to openProjects as it stands in the file; no such project has to exist
    // for that.
    EXPECT_EQ(projects, QStringList{"/p/one.pano"});
}

TEST_F(WorkspaceFileTest, FailuresAreShownAndTheOldFileStays)
{
    const QString path = dir.filePath("kept.vmw");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old workspace");
    old.close();
    // This step throws in the middle of a save. Save must catch it, show the message without the
    // location, return false and leave the earlier file as it was.
    steps.saveAll = [] { throw ZException("disk full", "File: \"Test\" Line: 1"); };
    WorkspaceFile file(groups.get(), &panos, nullptr, steps);
    EXPECT_FALSE(file.Save(path));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old workspace"));
    old.close();
    // The folder does not exist, so creating the file fails. The error shown is that one and not
    // "disk full" again, which means this failure is met before saveAll is called.
    const QString unwritable = dir.filePath("no/such/folder/w.vmw");
    EXPECT_FALSE(file.Save(unwritable));

    const QString broken = dir.filePath("broken.vmw");
    QFile b(broken);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("<VistamerWorkspace>\n<Groups>\n</Panos>");
    b.close();
    EXPECT_FALSE(file.Open({dir.filePath("missing.vmw"), broken}));
    EXPECT_FALSE(file.Open({broken}));
    // Two saves and two opens failed, and each of these calls shows exactly one error. The first
    // Open had two names but stopped at the missing one.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0], "disk full");
    // The fixed text, then the system's reason.
    EXPECT_EQ(shown[1], "Can't create file: " + unwritable + "\nNo such file or directory") << shown[1].toStdString();
    EXPECT_EQ(shown[2], "Can't open file: " + dir.filePath("missing.vmw")); // the next is not opened
    EXPECT_TRUE(shown[3].startsWith("Can't open file: " + broken + "\n"));
    // The column is not pinned, since the exact place within the line is up to the parser.
    EXPECT_TRUE(shown[3].contains("line 3, column")) << shown[3].toStdString();
}

TEST_F(WorkspaceFileTest, AFullDiskIsShownAndTheOldFileStays)
{
    const QString path = dir.filePath("kept.vmw");
    const QByteArray old(300, 'o');
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(old);
    f.close();
    WorkspaceFile file(groups.get(), &panos, nullptr, steps);
    {
        // An empty workspace comes to 107 bytes, so a limit of 64 cuts the write short partway.
        // The limit object lives in this block only, and the checks after it run without it.
        VoxTest::FileSizeLimit full(64);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(file.Save(path));
    }
    // The fixed text, then the system's reason for the write the disk cut short.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "Can't create file: " + path + "\nFile too large") << shown[0].toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // All 300 old bytes are still there: a save that fails partway neither truncates nor partly
    // overwrites the earlier file.
    EXPECT_EQ(f.readAll(), old);
    f.close();
    // Hidden files are listed too, so a temporary file left beside the target under a name
    // starting with "kept" would fail this check.
    EXPECT_EQ(QDir(dir.path()).entryList({"kept*"}, QDir::Files | QDir::Hidden), QStringList{"kept.vmw"});
}

// A pipe is refused without waiting for a writer, and a workspace nested
// deeper than any real one is refused before the parser recurses into it.
TEST_F(WorkspaceFileTest, PipesAndDeepNestingAreRefusedWithTheirReason)
{
    const QString pipe = dir.filePath("pipe.vmw");
    // Opening a pipe for reading normally blocks until someone writes to it. Nobody does here, so
    // a reader without the check for a regular file would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString deep = dir.filePath("deep.vmw");
    {
        // The inner block closes the file, and so flushes it, before it is opened as a workspace.
        QFile f(deep);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<VistamerWorkspace>" + QByteArray("<Panos>").repeated(200000));
    }
    WorkspaceFile file(groups.get(), &panos, nullptr, steps);
    EXPECT_FALSE(file.Open({pipe}));
    EXPECT_FALSE(file.Open({deep}));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], "Can't open file: " + pipe + "\nThe file " + pipe + " is not a regular file and is not opened.");
    EXPECT_EQ(shown[1], "Can't open file: " + deep + "\nThe XML nests elements deeper than 256 levels (line 1).");
    EXPECT_TRUE(projects.isEmpty());
}

// XML cannot hold a control character such as U+0001, not even as a
// character reference: a workspace naming one is refused when opened, naming
// the attribute, and a value holding one that still reaches a save fails it
// with the file and the reason, keeping the old file.
TEST_F(WorkspaceFileTest, ControlCharactersInNamesAreRefusedWithTheirReason)
{
    // The characters are written as references such as &#1;, so the bytes of the file are plain
    // text and the forbidden character appears only once the reference is resolved.
    const struct
    {
        QByteArray xml;
        QString reason;
    } cases[] = {
        {"<VistamerWorkspace>\n<Groups><Group><Picture Filename=\"/p/a&#1;b.jpg\"/></Group></Groups>\n"
         "<Panos/></VistamerWorkspace>\n",
         "The attribute Filename of the element Picture (line 2) holds the character U+0001, which a workspace "
         "cannot store."},
        {"<VistamerWorkspace>\n<Groups><Group linkReference=\"&#x1F;\"/></Groups>\n<Panos/></VistamerWorkspace>\n",
         "The attribute linkReference of the element Group (line 2) holds the character U+001F, which a workspace "
         "cannot store."},
        {"<VistamerWorkspace>\n<Groups/>\n<Panos><Pano Filename=\"/p/&#1;.pano\"/></Panos></VistamerWorkspace>\n",
         "The attribute Filename of the element Pano (line 3) holds the character U+0001, which a workspace cannot "
         "store."},
    };
    WorkspaceFile file(groups.get(), &panos, nullptr, steps);
    const QString path = dir.filePath("names.vmw");
    for (const auto &c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.xml);
        f.close();
        EXPECT_FALSE(file.Open({path})) << c.xml.toStdString();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.last(), "Can't open file: " + path + "\n" + c.reason) << shown.last().toStdString();
    }
    // Imports are queued and run later, so an empty list proves nothing until the manager is idle.
    EXPECT_TRUE(eventually([&] { return !groups->isRunning(); }));
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(projects.isEmpty());

    auto *gd = new GroupDef(1);
    // Set in memory, past the reader's check, so that the save has to catch it. The escape takes
    // exactly four digits, which makes the b that follows a letter of its own.
    gd->detection_linkReference = QStringLiteral("a\u0001b");
    groups->AddGroup(new Group(gd));
    const QString kept = dir.filePath("kept.vmw");
    {
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old workspace");
    }
    // The refusals from the loop are dropped so that the count below covers this save alone.
    shown.clear();
    EXPECT_FALSE(file.Save(kept));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0],
              "Can't create file: " + kept
                  + "\na name or a value holds a character that an XML file cannot store (a control "
                    "character such as U+0001)");
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old workspace"));
}

// A number the program cannot work with refuses the file before anything of
// it is opened, naming the element, the attribute and the value.
TEST_F(WorkspaceFileTest, NumbersOutsideTheirRangeAreRefusedByName)
{
    const struct
    {
        QByteArray group;
        QString reason;
    } cases[] = {
        {"<Group templateMode=\"-1\"/>",
         "The attribute templateMode of the element Group (line 2) holds -1, which is not a whole number from 0 to 3."},
        {"<Group detectionQuality=\"nan\"/>",
         "The attribute detectionQuality of the element Group (line 2) holds nan, which is not a whole number from 0 "
         "to 3."},
        {"<Group validationKeys=\"2147483648\"/>",
         "The attribute validationKeys of the element Group (line 2) holds 2147483648, which is not a whole number "
         "from 0 to 200."},
        {"<Group RANSAC=\"1e308\"/>",
         "The attribute RANSAC of the element Group (line 2) holds 1e308, which is not a whole number from -1 to 3."},
        {"<Group detectionAuto=\"inf\"/>",
         "The attribute detectionAuto of the element Group (line 2) holds inf, which is not 0 or 1."},
        {"<Group detectionState=\"-3\"/>",
         "The attribute detectionState of the element Group (line 2) holds -3, which is not a whole number from -2 "
         "to 2147483647."},
        {"<Group>\n<autorizedLinks><link mode=\"1\"><index id=\"-1\"/></link></autorizedLinks></Group>",
         "The attribute id of the element index (line 3) holds -1, which is not a whole number from 0 to "
         "2147483647."},
        {"<Group><Optim>\n<positions><position yaw=\"nan\" pitch=\"0\" roll=\"0\"/></positions></Optim></Group>",
         "The attribute yaw of the element position (line 3) holds nan, which is not a number from -360 to 360."},
        {"<Group><Optim><positions>\n<position yaw=\"0\" pitch=\"-inf\"/></positions></Optim></Group>",
         "The attribute pitch of the element position (line 3) holds -inf, which is not a number from -360 to 360."},
        {"<Group><Optim><positions><position roll=\"1e308\"/></positions></Optim></Group>",
         "The attribute roll of the element position (line 2) holds 1e308, which is not a number from -360 to 360."},
        {"<Group><Optim><options cbpThreshold=\"-1\"/></Optim></Group>",
         "The attribute cbpThreshold of the element options (line 2) holds -1, which is not a number from 0.1 to "
         "1000."},
        {"<Group><Optim><options yprScope=\"3\"/></Optim></Group>",
         "The attribute yprScope of the element options (line 2) holds 3, which is not a whole number from 0 to 2."},
        {"<Group><Optim><hardlink>\n<link> 0 x 2 </link></hardlink></Optim></Group>",
         "The element link (line 3) holds x, which is not a picture number from 0 to 2147483647."},
        {"<Group><Optim><matLGLink><link> 1 2147483648 </link></matLGLink></Optim></Group>",
         "The element link (line 2) holds 2147483648, which is not a picture number from 0 to 2147483647."},
    };
    const QString path = dir.filePath("values.vmw");
    for (const auto &c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first group is sound: nothing of it is queued either.
        f.write("<VistamerWorkspace><Groups><Group templateMode=\"1\"/>\n" + c.group
                + "</Groups>\n<Panos><Pano Filename=\"/p/one.pano\"/></Panos></VistamerWorkspace>\n");
        f.close();
        try {
            // Called directly, since Open would turn the exception into a shown text and its
            // location could not be checked.
            WorkspaceFile(groups.get(), &panos, nullptr, steps).Read(path);
            // Reached only when Read accepted the value; without this line such a case would pass
            // unnoticed.
            ADD_FAILURE() << "read: " << c.group.toStdString();
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(), "Can't open file: " + path + "\n" + c.reason) << e.message().toStdString();
            // Every refusal carries the same location, whichever element or value caused it.
            EXPECT_EQ(e.location(), ZLOC("WorkspaceFile", 5));
        }
    }
    // The sound first group and the panorama would show up here if anything had been queued before
    // the check of the whole file ended.
    EXPECT_TRUE(eventually([&] { return !groups->isRunning(); }));
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(projects.isEmpty());
}

// Every number of a full workspace, set in turn to each hostile value: the
// file is refused naming that attribute, or read into a group whose settings
// are sound (written again, the workspace passes the reader's checks and
// holds finite positions).
TEST_F(WorkspaceFileTest, SweepOfEveryNumberRefusesByNameOrReadsSound)
{
    auto *gd = new GroupDef(1);
    gd->autorizedLinks = {AuthorizedLink{1, {0, 1}}};
    OptimOptions &o = gd->panoDatas.optimOptions;
    // The optional lists are filled so that the written document has positions, hard links and
    // matLGLink entries; left empty, they would give the walk no numbers to spoil.
    o.cam_positionProvided = true;
    o.cam_positions = {0.5f, -0.25f, 0.0f, 1.0f, 0.0f, 0.125f};
    o.hardlink = true;
    o.hardlinkGroups = {{0, 1}};
    o.matLGLink = {qMakePair(1, QVector<int>{0, 1})};
    groups->AddGroup(new Group(gd));
    const QString full = dir.filePath("full.vmw");
    WorkspaceFile(groups.get(), &panos, nullptr, steps).Write(full);
    QDomDocument doc;
    {
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(doc.setContent(&f));
    }
    // Every attribute and link text holding a number, found by walking the document.
    struct Place
    {
        // A QDomElement is a handle to the node and not a copy of it, so a change made through a
        // Place later changes doc itself.
        QDomElement element;
        QString attribute; // empty: the element's text
    };
    QList<Place> places;
    // Held in a std::function because the lambda calls itself by name, which it could not do as a
    // plain auto variable.
    std::function<void(const QDomElement &)> walk = [&](const QDomElement &e) {
        const QDomNamedNodeMap attributes = e.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            bool number = false;
            // Only the success flag matters; the parsed value is thrown away. Attributes holding
            // names or other text are skipped this way.
            attributes.item(i).toAttr().value().toDouble(&number);
            if (number)
                places.append({e, attributes.item(i).toAttr().name()});
        }
        // Links of this kind keep picture numbers in their text. A link under autorizedLinks has a
        // mode attribute, so it is covered by the attribute loop instead.
        if (e.tagName() == "link" && e.attributes().isEmpty())
            places.append({e, QString()});
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            walk(c);
    };
    walk(doc.documentElement());
    // Guards against a sweep that tests next to nothing: 50 places with eight values each make at
    // least 400 files.
    ASSERT_GE(places.size(), 50);

    const char *const values[] = {"nan", "inf", "-inf", "1e308", "-1e308", "0", "-1", "2147483648"};
    const QString path = dir.filePath("sweep.vmw");
    int refused = 0, read = 0;
    for (Place &place : places) {
        // The original value is remembered and put back after the last hostile one, so only one
        // number in the document is wrong at a time.
        const QString kept =
            place.attribute.isEmpty() ? place.element.text() : place.element.attribute(place.attribute);
        // The start of the expected refusal, up to the line number, for example "The attribute yaw
        // of the element position (line ". The number is left open because it depends on where the
        // element was written.
        const QString name = place.attribute.isEmpty() ? "The element link (line "
                                                       : "The attribute " + place.attribute + " of the element "
                                                             + place.element.tagName() + " (line ";
        for (const char *value : values) {
            QDomText text;
            if (place.attribute.isEmpty()) {
                text = place.element.firstChild().toText();
                // The leading 0 is a valid picture number, so a refusal has to come from the
                // second entry; with nan the text is " 0 nan ".
                text.setData(QStringLiteral(" 0 %1 ").arg(value));
            } else {
                place.element.setAttribute(place.attribute, value);
            }
            {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(doc.toByteArray());
            }
            const std::string what = (name + value).toStdString();
            // Definitions pile up in announced over the whole sweep, so success is measured as
            // exactly one more than before this file.
            const int before = announced.size();
            try {
                WorkspaceFile(groups.get(), &panos, nullptr, steps).Read(path);
            } catch (const ZException &e) {
                // Being refused is not enough: the message must name the very place that was
                // changed, and the value as it was written.
                EXPECT_TRUE(e.message().contains("\n" + name)) << what << ": " << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QStringLiteral(" holds %1, which is not ").arg(value))) << what;
                ++refused;
                continue;
            }
            ++read;
            ASSERT_TRUE(eventually([&] { return announced.size() == before + 1 && !groups->isRunning(); })) << what;
            const GroupDef *back = announced.last();
            for (float angle : back->panoDatas.optimOptions.cam_positions)
                EXPECT_TRUE(std::isfinite(angle)) << what;
            auto copy = new GroupDef(2);
            // The announced definition stays with the fixture, so its settings are copied into a
            // new one for the group. The cast limits the assignment to the GroupDatas part;
            // panoDatas is copied on its own.
            static_cast<GroupDatas &>(*copy) = *back;
            copy->panoDatas = back->panoDatas;
            GroupsManager again;
            again.AddGroup(new Group(copy));
            const QString written = dir.filePath("written.vmw");
            // Writing needs neither panoramas, settings nor steps here, so null pointers and
            // default steps are passed.
            WorkspaceFile(&again, nullptr, nullptr, WorkspaceFile::Steps()).Write(written);
            QDomDocument check;
            QFile w(written);
            ASSERT_TRUE(w.open(QIODevice::ReadOnly) && check.setContent(&w));
            // An empty text means that nothing is refused. This catches a value that was let in
            // but would make the next saved workspace impossible to open.
            EXPECT_EQ(WorkspaceValues::Refusal(check.documentElement()), QString()) << what;
        }
        // Restored the same way it was changed, as text or as attribute, before the next place is
        // tried.
        if (place.attribute.isEmpty())
            place.element.firstChild().toText().setData(kept);
        else
            place.element.setAttribute(place.attribute, kept);
    }
    // Every value below 0 or past 2^31 of a code is refused; 0 is a sound
    // value of most numbers.
    EXPECT_GT(refused, read);
    // Without this, a reader that refused every file would pass the sweep.
    EXPECT_GT(read, 0);
}

// A panorama whose project file is not on the disk (never saved, or its save
// failed) is not listed, since reopening could not find it; the save says
// which ones it left out.
TEST_F(WorkspaceFileTest, PanoramasWhoseProjectWasNotWrittenAreLeftOutAndNamed)
{
    const QString saved = dir.filePath("saved.pano"), unsaved = dir.filePath("unsaved.pano");
    {
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a project");
    }
    // Three kinds of project path: a file that exists, one that was never written, and a folder.
    // The folder exists on the disk but is not a file, so it is left out as well.
    for (const QString &project : {saved, unsaved, dir.path()}) {
        auto *pd = new PanoDef(0);
        pd->projectFile = project;
        ASSERT_NE(panos.CreatePano(pd), nullptr);
    }
    WorkspaceFile file(groups.get(), &panos, nullptr, steps);
    // Leaving panoramas out does not make the save fail: it returns true, and the text in shown is
    // a notice and not an error.
    ASSERT_TRUE(file.Save(dir.filePath("ws.vmw")));
    ASSERT_EQ(shown.size(), 1);
    // One message covers all panoramas left out, one path per line in the order they were created.
    EXPECT_EQ(shown[0], "The workspace " + dir.filePath("ws.vmw")
                            + " is saved without the panoramas whose project files were not written (save them, "
                              "then save the workspace again):\n"
                            + unsaved + "\n" + dir.path());
    QFile f(dir.filePath("ws.vmw"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Only the saved project is listed; the other two leave no trace in the file, not even an
    // empty Pano element.
    EXPECT_EQ(f.readAll(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VistamerWorkspace>\n    <Groups/>\n"
                           "    <Panos>\n        <Pano Filename=\"" + saved.toUtf8() + "\"/>\n    </Panos>\n"
                           "</VistamerWorkspace>\n");
}
