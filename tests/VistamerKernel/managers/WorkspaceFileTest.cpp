// The workspace file: the suffix rule, what is written, a round trip of open
// groups through the import, the reader's defaults and its failures.
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "ManagerFixture.h"

#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZTools/ZException.h"
#include "common/FileSizeLimit.h"

#include <QFile>

#include <sys/stat.h>

namespace {

struct WorkspaceFileTest : ManagerFixture
{
    void SetUp() override
    {
        ManagerFixture::SetUp();
        groups = std::make_unique<GroupsManager>();
        QObject::connect(groups.get(), &GroupsManager::NewGroupDef, [this](GroupDef *gd) { announced.append(gd); });
        steps.showError = [this](const QString &e) { shown.append(e); };
        steps.openProjects = [this](const QStringList &p) { projects.append(p); };
        steps.saveAll = [this] { ++saves; };
    }
    void TearDown() override
    {
        groups.reset();
        for (GroupDef *gd : announced)
            keep(gd);
        ManagerFixture::TearDown();
    }
    // Opens `xml` as a workspace and waits for the imports it queued.
    void open(const QByteArray &xml)
    {
        const QString path = dir.filePath("in.vmw");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
        f.close();
        WorkspaceFile(groups.get(), &panos, nullptr, steps).Read(path);
        ASSERT_TRUE(eventually([&] { return !groups->isRunning(); }));
    }
    static QList<QStringList> stackPaths(const GroupDef *gd)
    {
        QList<QStringList> out;
        for (const StackDef *s : gd->stacks) {
            QStringList paths;
            for (const auto &member : s->images) {
                const ImageDef *p = member.data();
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
    ASSERT_TRUE(file.Save(dir.filePath("empty.txt")));
    EXPECT_EQ(settings.workspaceFFilename, dir.filePath("empty.vmw"));
    EXPECT_EQ(saves, 1);
    QFile f(dir.filePath("empty.vmw"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VistamerWorkspace>\n"
                                      "    <Groups/>\n    <Panos/>\n</VistamerWorkspace>\n"));
    ASSERT_TRUE(file.Open({dir.filePath("empty.vmw")}));
    EXPECT_TRUE(announced.isEmpty() && projects.isEmpty() && shown.isEmpty());
}

TEST_F(WorkspaceFileTest, OpenGroupsComeBackThroughTheImport)
{
    parameters.stackCreationMode = 2; // without the marker, stacks would be remade
    parameters.stackForcedDepth = 3;
    const QString a = jpeg("a.jpg"), b = jpeg("b.jpg"), c = jpeg("c.jpg");
    auto *gd = new GroupDef(1);
    gd->detection_templateMode = 3;
    gd->detection_linkReference = "/ref & <x>.pano";
    gd->detection_quality = 2;
    gd->detection_auto = false;
    gd->ransac_model = 1;
    gd->validation_keys = 60;
    gd->isolate_allinone = 1;
    gd->stack_linkMode = 0;
    gd->level_linkMode = 1;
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

    auto reread = std::make_unique<GroupsManager>();
    QList<GroupDef *> back;
    QObject::connect(reread.get(), &GroupsManager::NewGroupDef, [&](GroupDef *g) { back.append(g); });
    WorkspaceFile(reread.get(), &panos, nullptr, steps).Read(path);
    ASSERT_TRUE(eventually([&] { return back.size() == 1 && !reread->isRunning(); }));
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
    again.AddGroup(new Group(copy.release()));
    const QString second = dir.filePath("again.vmw");
    WorkspaceFile(&again, &panos, nullptr, steps).Write(second);
    QFile one(path), two(second);
    ASSERT_TRUE(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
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
    open("<Other>\n<Groups>\n"
         "<Group/>\n"
         "<Group><Picture Filename=\"" + z.toUtf8() + "\"/><Picture Filename=\"" + y.toUtf8() +
         "\"/><Stack><Picture Filename=\"" + a.toUtf8() + "\"/></Stack><Stack/>"
         "<Stack><Picture Filename=\"" + b.toUtf8() + "\"/><Picture Filename=\"\"/><Picture Filename=\"" +
         c.toUtf8() + "\"/></Stack></Group>\n"
         "</Groups>\n<Panos><Pano Filename=\"/p/one.pano\"/></Panos></Other>\n");
    ASSERT_EQ(announced.size(), 3);
    const GroupDef *bare = announced[0];
    EXPECT_EQ(bare->detection_templateMode, 0);
    EXPECT_EQ(bare->detection_quality, 0);
    EXPECT_FALSE(bare->detection_auto);
    EXPECT_EQ(bare->ransac_model, 0);
    EXPECT_EQ(bare->validation_keys, 0);
    EXPECT_EQ(bare->isolate_allinone, 0);
    EXPECT_EQ(bare->stack_linkMode, 0);
    EXPECT_EQ(bare->level_linkMode, 0);
    EXPECT_TRUE(bare->detection_linkReference.isEmpty());
    EXPECT_TRUE(bare->stacks.isEmpty());
    EXPECT_EQ(stackPaths(announced[1]), (QList<QStringList>{{y, z}})); // sorted, then stacked as usual
    EXPECT_EQ(stackPaths(announced[2]), (QList<QStringList>{{a}, {b, c}}));
    EXPECT_EQ(projects, QStringList{"/p/one.pano"});
}

TEST_F(WorkspaceFileTest, FailuresAreShownAndTheOldFileStays)
{
    const QString path = dir.filePath("kept.vmw");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old workspace");
    old.close();
    steps.saveAll = [] { throw ZException("disk full", "File: \"Test\" Line: 1"); };
    WorkspaceFile file(groups.get(), &panos, nullptr, steps);
    EXPECT_FALSE(file.Save(path));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old workspace"));
    old.close();
    const QString unwritable = dir.filePath("no/such/folder/w.vmw");
    EXPECT_FALSE(file.Save(unwritable));

    const QString broken = dir.filePath("broken.vmw");
    QFile b(broken);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("<VistamerWorkspace>\n<Groups>\n</Panos>");
    b.close();
    EXPECT_FALSE(file.Open({dir.filePath("missing.vmw"), broken}));
    EXPECT_FALSE(file.Open({broken}));
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0], "disk full");
    // The fixed text, then the system's reason.
    EXPECT_EQ(shown[1], "Can't create file: " + unwritable + "\nNo such file or directory") << shown[1].toStdString();
    EXPECT_EQ(shown[2], "Can't open file: " + dir.filePath("missing.vmw")); // the next is not opened
    EXPECT_TRUE(shown[3].startsWith("Can't open file: " + broken + "\n"));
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
        VoxTest::FileSizeLimit full(64);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(file.Save(path));
    }
    // The fixed text, then the system's reason for the write the disk cut short.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "Can't create file: " + path + "\nFile too large") << shown[0].toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    f.close();
    EXPECT_EQ(QDir(dir.path()).entryList({"kept*"}, QDir::Files | QDir::Hidden), QStringList{"kept.vmw"});
}

// A pipe is refused without waiting for a writer, and a workspace nested
// deeper than any real one is refused before the parser recurses into it.
TEST_F(WorkspaceFileTest, PipesAndDeepNestingAreRefusedWithTheirReason)
{
    const QString pipe = dir.filePath("pipe.vmw");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString deep = dir.filePath("deep.vmw");
    {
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
    EXPECT_TRUE(eventually([&] { return !groups->isRunning(); }));
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(projects.isEmpty());

    auto *gd = new GroupDef(1);
    gd->detection_linkReference = QStringLiteral("a\u0001b");
    groups->AddGroup(new Group(gd));
    const QString kept = dir.filePath("kept.vmw");
    {
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old workspace");
    }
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
