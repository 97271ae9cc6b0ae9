/*
 * Checks the group settings and the GroupDef objects that carry them: loading and saving, copying
 * of defaults, ownership of stacks, help texts and stack order. Loading first takes over the
 * current group defaults and then overlays the keys found in the store, so fields without a key
 * follow the defaults. Fixture tests change group and pano to steer this, while one plain test
 * sets the global default pointers to null and must put them back. Recording doubles show which
 * keys are read and written, and an ini file proves the round trip.
 */
#include "VistamerKernel/kernel/GroupDef.h"
#include "KernelDefaults.h"
#include "SettingsDoubles.h"

#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZTools/ZSettingsManager.h"

#include <QPointer>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Both the written and the requested keys are compared with this list, and the comparison depends
// on order. A new key has to stand here at the position where the code reads and writes it.
const QStringList kGroupKeys = {"group/autoTools",
                                "group/detection_auto",
                                "group/detection_quality",
                                "group/detection_templateMode",
                                "group/detection_linkReference",
                                "group/stack_linkMode",
                                "group/level_linkMode",
                                "group/validation_keys",
                                "group/ransac_model",
                                "group/isolate_allinone"};

} // namespace

using GroupDefTest = KernelDefaults;

TEST_F(GroupDefTest, FreshStoreLoadsTheDefaults)
{
    QTemporaryDir dir;
    // The file does not exist yet, so no key is found and the values checked below come from the
    // defaults.
    ZSettingsManager store(dir.filePath("s.ini"));
    GroupDatas d;
    d.ReadSettings(&store);
    EXPECT_EQ(d.autoTools, 0);
    EXPECT_TRUE(d.detection_auto);
    EXPECT_EQ(d.detection_quality, 1);
    EXPECT_EQ(d.detection_templateMode, 0);
    EXPECT_EQ(d.stack_linkMode, 1);
    EXPECT_EQ(d.level_linkMode, 0);
    EXPECT_EQ(d.validation_keys, 50);
    EXPECT_EQ(d.ransac_model, -1);
    EXPECT_EQ(d.isolate_allinone, 0);
    EXPECT_TRUE(d.detection_linkReference.isEmpty());
    // This field and those after it are not among the ten stored keys.
    EXPECT_EQ(d.groupKind, 0);
    EXPECT_TRUE(d.keepInitialMatches);
    EXPECT_FALSE(d.freeNodalPoint || d.warpForDetection);
    EXPECT_EQ(d.warpMode, 0);
}

TEST_F(GroupDefTest, SaveAndLoadTheTenKeys)
{
    GroupDatas d;
    // Each of the ten values differs from the one a fresh store gives, so a key lost on the way
    // would show up as a default.
    d.autoTools = 0x100;
    d.detection_auto = false;
    d.detection_quality = 2;
    d.detection_templateMode = 2;
    d.detection_linkReference = "/projects/template.pano";
    d.stack_linkMode = 0;
    d.level_linkMode = 1;
    d.validation_keys = 80;
    d.ransac_model = 3;
    d.isolate_allinone = 1;
    RecordingWriter w;
    d.WriteSettings(w);
    EXPECT_EQ(w.keys(), kGroupKeys);
    // The type counts as well as the value: a flag has to be handed over as a bool, not as a
    // number.
    EXPECT_EQ(w.value("group/detection_auto").userType(), QMetaType::Bool);
    EXPECT_EQ(w.value("group/detection_linkReference").userType(), QMetaType::QString);

    QTemporaryDir dir;
    {
        // The inner block destroys this store before the next one opens the same file, so the
        // values really travel through the file.
        ZSettingsManager store(dir.filePath("s.ini"));
        d.WriteSettings(&store);
    }
    ZSettingsManager store(dir.filePath("s.ini"));
    GroupDatas back;
    back.ReadSettings(&store);
    // Writing the loaded values again and comparing the recorded calls covers all ten keys at
    // once.
    RecordingWriter again;
    back.WriteSettings(again);
    EXPECT_EQ(again.calls, w.calls);
}

TEST_F(GroupDefTest, LoadStartsFromTheGroupDefaults)
{
    group.warpMode = 2;
    group.keepInitialMatches = false;
    group.autorizedLinks = {AuthorizedLink{1, {0, 1}}};
    group.validation_keys = 70;
    MapReader reader;
    // Only this key is stored; the other nine are asked for but keep the default, such as 70 for
    // validation_keys.
    reader.stored["group/detection_quality"] = 2;
    GroupDatas d;
    d.ReadSettings(reader);
    EXPECT_EQ(d.warpMode, 2);
    EXPECT_FALSE(d.keepInitialMatches);
    ASSERT_EQ(d.autorizedLinks.size(), 1);
    EXPECT_EQ(d.autorizedLinks[0].index, QList<int32_t>({0, 1}));
    EXPECT_EQ(d.validation_keys, 70);
    EXPECT_EQ(d.detection_quality, 2);
    EXPECT_EQ(reader.asked, kGroupKeys);
    // Loading the defaults themselves keeps what the store does not hold.
    group.ReadSettings(reader);
    // Source and target are the same object here, so the initial copy from the defaults must not
    // reset fields that have no key.
    EXPECT_EQ(group.warpMode, 2);
    EXPECT_EQ(group.detection_quality, 2);
}

TEST_F(GroupDefTest, NewGroupsCopyTheDefaultsOfTheirTime)
{
    GroupDef early(3);
    EXPECT_EQ(early.number, 3);
    EXPECT_EQ(early.detectionState, -2);
    EXPECT_EQ(early.scriptMode, 0);
    EXPECT_TRUE(early.scriptFile.isEmpty());
    EXPECT_TRUE(early.stacks.isEmpty());
    // Without a parent, no other object deletes the group; here it ends with its scope.
    EXPECT_EQ(early.parent(), nullptr);
    EXPECT_EQ(early.validation_keys, 50);
    group.validation_keys = 90;
    pano.optim_sift_cpnumber = 77;
    GroupDef late(4);
    EXPECT_EQ(late.validation_keys, 90);
    EXPECT_EQ(late.panoDatas.optim_sift_cpnumber, 77);
    // The earlier group holds its own copies, so it keeps 50 although the defaults have moved on
    // to 90 and 77.
    EXPECT_EQ(early.validation_keys, 50);
    EXPECT_EQ(early.panoDatas.optim_sift_cpnumber, 50);
}

TEST(GroupDef, WithoutDefaultsAGroupStartsFromTheBuiltInOnes)
{
    // The pointers are global and shared with other tests, so they are saved here and put back at
    // the end. The checks in between use EXPECT, because a failing ASSERT would leave the function
    // before that happens.
    GroupDatas *savedGroup = defaultGroupDatas;
    PanoDatas *savedPano = defaultPanoDatas;
    defaultGroupDatas = nullptr;
    defaultPanoDatas = nullptr;
    {
        GroupDef g(1);
        EXPECT_EQ(g.validation_keys, 50);
        EXPECT_EQ(g.panoDatas.optim_sift_cpnumber, 50);
    }
    defaultGroupDatas = savedGroup;
    defaultPanoDatas = savedPano;
}

TEST_F(GroupDefTest, DeletingAGroupDeletesItsStacksOnce)
{
    auto group3 = std::make_unique<GroupDef>(1);
    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QList<QPointer<StackDef>> watched;
    for (int k = 0; k < 3; ++k) {
        auto *s = new StackDef(QList<QPointer<ImageDef>>());
        // The stacks are made without a parent and handed over as raw pointers; from here on the
        // group has to delete them.
        group3->stacks.append(s);
        watched.append(s);
    }
    group3->stacks.append(nullptr); // skipped
    group3.reset();
    for (const QPointer<StackDef> &s : watched)
        EXPECT_TRUE(s.isNull());
}

TEST(GroupDef, FileNameHelpText)
{
    const QString help = GroupDef::ProjectFilenameTemplateHelp();
    // One opening tag for each table row, so adding or removing a placeholder changes this count.
    EXPECT_EQ(help.count("<TR>"), 7);
    EXPECT_TRUE(help.startsWith("<html><body><TABLE width='100%' cellpadding='1' border='1'><TR>"));
    EXPECT_TRUE(help.endsWith("</TR></TABLE></html></body>"));
    EXPECT_TRUE(help.contains("<TR><TD width='64'><FONT size='+1' ><b>%i / %I</b></FONT></TD>"
                              "<TD>Short/long name of the 1st image of the panorama</TD></TR>"
                              "<TR><TD width='64'><FONT size='+1' ><b>%j / %J</b></FONT></TD>"));
    EXPECT_TRUE(help.contains("<b>%R1</b></FONT></TD><TD>Use parent image folder name</TD></TR></TABLE>"));
    EXPECT_EQ(GroupDef::ProjectFolderTemplateHelp(),
              "<html><body><TABLE width='100%' cellpadding='1' border='1'>"
              "<TR><TD width='64'><FONT size='+1' ><b>%l</b></FONT></TD>"
              "<TD>Use last project folder saved as destination folder</TD></TR>"
              "<TR><TD width='64'><FONT size='+1' ><b>%i</b></FONT></TD>"
              "<TD>Use image folder as destination folder</TD></TR></TABLE></html></body>");
}

TEST(GroupDef, StackOrderByFirstPicturePath)
{
    // Owns the pictures, as the stacks only refer to them. Being declared before the stacks, it is
    // destroyed after them, and the pointers keep pictures in place while the vector grows.
    std::vector<std::unique_ptr<ImageDef>> pictures;
    auto stack = [&](const char *path) {
        pictures.emplace_back(new ImageDef);
        pictures.back()->path = path;
        return std::make_unique<StackDef>(pictures.back().get());
    };
    auto lowerA = stack("/trip/a.jpg");
    auto upperB = stack("/trip/B.jpg");
    auto other = stack("/trip/c.jpg");
    auto empty = std::make_unique<StackDef>(QList<QPointer<ImageDef>>());
    EXPECT_TRUE(stackLessThan(upperB.get(), lowerA.get())); // upper case first
    EXPECT_FALSE(stackLessThan(lowerA.get(), upperB.get()));
    // A stack must not be less than itself; std::sort requires a strict order, and the same holds
    // for two empty stacks below.
    EXPECT_FALSE(stackLessThan(lowerA.get(), lowerA.get()));
    // Stacks without a picture go last.
    EXPECT_TRUE(stackLessThan(other.get(), empty.get()));
    EXPECT_FALSE(stackLessThan(empty.get(), other.get()));
    EXPECT_FALSE(stackLessThan(empty.get(), empty.get()));
    // Starts in exactly the reverse of the expected order, so each element has to move.
    QList<StackDef *> list = {empty.get(), other.get(), lowerA.get(), upperB.get()};
    std::sort(list.begin(), list.end(), stackLessThan);
    EXPECT_EQ(list, QList<StackDef *>({upperB.get(), lowerA.get(), other.get(), empty.get()}));
}

// The usage statistics report whether the eight detection defaults are the
// factory ones: any one of them changed (the others not) says no.
TEST(GroupDef, DetectionAtFactoryValues)
{
    EXPECT_TRUE(GroupDatas().detectionAtFactoryValues());
    // One change for each detection field, each to a value other than the factory one, for
    // instance 51 instead of 50 keys.
    const std::function<void(GroupDatas &)> changes[] = {
        [](GroupDatas &g) { g.detection_auto = false; },     [](GroupDatas &g) { g.detection_quality = 2; },
        [](GroupDatas &g) { g.detection_templateMode = 1; }, [](GroupDatas &g) { g.stack_linkMode = 0; },
        [](GroupDatas &g) { g.level_linkMode = 1; },         [](GroupDatas &g) { g.validation_keys = 51; },
        [](GroupDatas &g) { g.ransac_model = 0; },           [](GroupDatas &g) { g.isolate_allinone = 1; },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        // A fresh object for each round keeps the changes from adding up, so a field missing from
        // the check is noticed and the index names it.
        GroupDatas g;
        changes[i](g);
        EXPECT_FALSE(g.detectionAtFactoryValues()) << i;
    }
    GroupDatas other;
    other.autoTools = 3; // not a detection field
    other.detection_linkReference = QStringLiteral("/x.pano");
    EXPECT_TRUE(other.detectionAtFactoryValues());
}
