// Workspaces on the program's own road: settings read from the store reach
// new groups inside what the workspace reader takes, and every value a group
// can hold comes back from the file the writer made.
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "ManagerFixture.h"

#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/ImportGroupDatas.h"
#include "VistamerKernel/kernel/OptimOptions.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"

#include <QSettings>

#include <climits>
#include <functional>
#include <limits>

namespace {

// Shared ground for the tests: it keeps one set of steps for saving and opening, and collects the
// error texts they report. Those texts go into the failure messages, so a refused workspace comes
// with the reader's own words.
struct WorkspaceRoundTripTest : ManagerFixture
{
    void SetUp() override
    {
        // The base fixture is set up first, then the error step is replaced. The lambda appends to
        // a member, so it stays valid for as long as the steps kept beside it.
        ManagerFixture::SetUp();
        steps.showError = [this](const QString &e) { shown.append(e); };
    }

    // The group that a workspace at `path` brings back, read by a manager of
    // its own; null when it brings none.
    std::unique_ptr<GroupDef> reopened(const QString &path)
    {
        // The reader starts without groups, so what arrives in the list can have come from the
        // file alone and not from the manager that saved it.
        GroupsManager reader;
        QList<GroupDef *> back;
        QObject::connect(&reader, &GroupsManager::NewGroupDef, [&](GroupDef *g) { back.append(g); });
        // A refusal by Open ends here with null, without waiting for a group that will not come.
        if (!WorkspaceFile(&reader, &panos, nullptr, steps).Open({path}))
            return nullptr;
        // Waits for two things: a group has arrived and the reader is no longer running. The
        // second matters because the reader is a local object and is destroyed on return.
        EXPECT_TRUE(eventually([&] { return !back.isEmpty() && !reader.isRunning(); }));
        EXPECT_EQ(back.size(), 1);
        // The signal hands over raw pointers. The first goes to the caller in the unique_ptr;
        // surplus ones, which already failed the size check above, are deleted here so that they
        // do not leak.
        for (int k = 1; k < back.size(); ++k)
            delete back[k];
        return back.isEmpty() ? nullptr : std::unique_ptr<GroupDef>(back[0]);
    }

    // Passed to each save and each reopening. The tests put no panorama in it themselves, so the
    // comparisons concern groups.
    PanosManager panos;
    WorkspaceFile::Steps steps;
    // Cleared before each save and not again before the reopening, so a failure message can hold
    // texts from both steps.
    QStringList shown;
};

using Read = std::function<double(const GroupDef &)>;

// A reading of the optimiser options of a group's panorama settings.
template <typename T> Read option(T OptimOptions::*member)
{
    // The member pointer is captured by value, so the reading can outlive this call. A double
    // holds each 32-bit int and each float without rounding, which lets the tests compare with
    // exact equality.
    return [member](const GroupDef &g) { return double(g.panoDatas.optimOptions.*member); };
}

// Counterpart of option() for fields that the group itself inherits from GroupDatas.
template <typename T> Read setting(T GroupDatas::*member)
{
    return [member](const GroupDef &g) { return double(g.*member); };
}

} // namespace

// The settings store holds values the workspace reader refuses; a group
// imported after the settings were loaded holds them brought into range, its
// workspace saves and opens again, and the group comes back with them.
TEST_F(WorkspaceRoundTripTest, SettingsOutsideTheReadersRangesReachNewGroupsInsideAndTheirWorkspaceReopens)
{
    // Each row stores one value outside a range and names the end it must land on: 5000 validation
    // keys become 200, and a RANSAC model of -9 becomes -1. Key and field names can differ, as
    // with oo_Rscope and yprScope, so a new row must pair them with care.
    const struct
    {
        const char *key;
        // A variant, so a row can store an int, a real or a text. The text 1e40 is beyond the
        // largest float (about 3.4e38) and must still end at 100.
        QVariant stored;
        Read read;
        // Compared exactly with a field widened to double. That is why the link threshold row says
        // double(0.1f): the float nearest to 0.1 is not equal to the double 0.1.
        double expected;
    } cases[] = {
        {"group/stack_linkMode", 2, setting(&GroupDatas::stack_linkMode), 1},
        {"group/level_linkMode", 7, setting(&GroupDatas::level_linkMode), 1},
        {"group/detection_templateMode", 9, setting(&GroupDatas::detection_templateMode), 3},
        {"group/detection_templateMode", -1, setting(&GroupDatas::detection_templateMode), 0},
        {"group/detection_quality", -4, setting(&GroupDatas::detection_quality), 0},
        {"group/validation_keys", 5000, setting(&GroupDatas::validation_keys), 200},
        {"group/ransac_model", -9, setting(&GroupDatas::ransac_model), -1},
        {"group/isolate_allinone", 3, setting(&GroupDatas::isolate_allinone), 1},
        {"pano/oo_FocalHandling", -7, option(&OptimOptions::focalHandling), -2},
        {"pano/oo_DistoHandling", 99, option(&OptimOptions::distoHandling), 15},
        {"pano/oo_MultipleVPHandling", 4, option(&OptimOptions::multipleVPHandling), 1},
        {"pano/oo_Rscope", 5, option(&OptimOptions::yprScope), 2},
        {"pano/oo_Hscope", -1, option(&OptimOptions::hScope), 0},
        {"pano/oo_cbpMode", 3, option(&OptimOptions::cbpMode), 2},
        {"pano/oo_cbpThreshold", 1e9, option(&OptimOptions::cbpThreshold), 1000},
        {"pano/oo_cbpLinkThreshold", 0.0, option(&OptimOptions::cbpLinkThreshold), double(0.1f)},
        {"pano/oo_cbpLimit", INT_MAX, option(&OptimOptions::cbpLimit), 100000},
        {"pano/oo_matLGRow", -2, option(&OptimOptions::matLGRow), 0},
        {"pano/oo_matLGOverlapping", "1e40", option(&OptimOptions::matLGOverlapping), 100},
        {"pano/oo_gaMode", 8, option(&OptimOptions::gaMode), 2},
    };
    const QString picture = jpeg("a.jpg");
    const QString ini = dir.filePath("settings.ini");
    int reopenedCount = 0;
    for (const auto &c : cases) {
        // Names the value as well as the key, because one key can have several rows, as
        // detection_templateMode does with 9 and -1.
        const std::string what = std::string(c.key) + " " + c.stored.toString().toStdString();
        // Both records go back to their defaults first, so that a value loaded for an earlier row
        // cannot pass for the result of this one.
        group = GroupDatas();
        pano = PanoDatas();
        {
            // The inner block matters: QSettings writes its pending changes when it is destroyed,
            // so the file is complete before the manager below reads it.
            QSettings store(ini, QSettings::IniFormat);
            store.clear();
            store.setValue(c.key, c.stored);
        }
        SettingsManager settings(ini);
        // Must come before the import, since the new group takes its values from what has been
        // loaded by then.
        settings.Load();

        GroupsManager groups;
        QObject::connect(&groups, &GroupsManager::NewGroupDef, [&](GroupDef *gd) { groups.AddGroup(new Group(gd)); });
        groups.OpenPictures({picture});
        // An assertion and not an expectation, because the next line takes the first group from
        // the list.
        ASSERT_TRUE(eventually([&] { return groups.Groups().size() == 1 && !groups.isRunning(); })) << what;
        // Checked here on the imported group and again after the reopening, which tells a value
        // not brought into range at import from one altered by the file.
        EXPECT_EQ(c.read(*groups.Groups()[0]->Definition()), c.expected) << what;

        const QString path = dir.filePath("w.vmw");
        shown.clear();
        // The rows share one file path. Stopping on a failed save keeps the file of an earlier row
        // from being reopened in place of this one.
        ASSERT_TRUE(WorkspaceFile(&groups, &panos, &settings, steps).Save(path)) << what;
        const std::unique_ptr<GroupDef> back = reopened(path);
        EXPECT_TRUE(back) << what << ": " << shown.join('\n').toStdString();
        if (!back)
            continue;
        ++reopenedCount;
        EXPECT_EQ(c.read(*back), c.expected) << what;
    }
    EXPECT_EQ(reopenedCount, int(std::size(cases)));
}

namespace {

// For example 0.123456789 becomes 0.123457, so two reals that differ beyond the sixth digit
// compare as equal.
QString real(double v) { return QString::number(v, 'g', 6); }

// What a workspace carries of a group, as text: its nine settings, its
// links, its stacks and the options of the XML form. Reals are shown with
// the 6 significant digits the form keeps of them.
QStringList carried(const GroupDef &g)
{
    // Saved and reopened groups are compared through this text, so a field left out here could be
    // lost in the file without a test noticing. A newly carried value needs an entry here.
    QStringList out{
        QStringLiteral("templateMode %1").arg(g.detection_templateMode),
        QStringLiteral("linkReference [%1]").arg(g.detection_linkReference),
        QStringLiteral("detectionQuality %1").arg(g.detection_quality),
        QStringLiteral("detectionAuto %1").arg(g.detection_auto),
        QStringLiteral("RANSAC %1").arg(g.ransac_model),
        QStringLiteral("validationKeys %1").arg(g.validation_keys),
        QStringLiteral("isolate_allinone %1").arg(g.isolate_allinone),
        QStringLiteral("stackLinkMode %1").arg(g.stack_linkMode),
        QStringLiteral("levelLinkMode %1").arg(g.level_linkMode),
        QStringLiteral("detectionState %1").arg(g.detectionState.load()),
    };
    // A link without pictures still adds its line, with nothing after the colon, so losing an
    // empty link shows as a difference.
    for (const AuthorizedLink &l : g.autorizedLinks) {
        QStringList ids;
        for (int32_t id : l.index)
            ids << QString::number(id);
        out << QStringLiteral("link %1: %2").arg(l.mode).arg(ids.join(' '));
    }
    for (const StackDef *s : g.stacks) {
        QStringList paths;
        for (const auto &member : s->images) {
            // A null entry is written as a marker, so a picture lost on the way shows up in the
            // comparison and does not crash it.
            const ImageDef *picture = member.data();
            paths << (picture ? picture->GetPath() : QStringLiteral("(gone)"));
        }
        out << QStringLiteral("stack [%1]").arg(paths.join("] ["));
    }
    const OptimOptions &o = g.panoDatas.optimOptions;
    // The flag is listed apart from the angles, which keeps "given, but empty" distinct from "not
    // given".
    out << QStringLiteral("positions %1").arg(o.cam_positionProvided);
    for (float angle : o.cam_positions)
        out << real(angle);
    out << QStringLiteral("hardlink %1").arg(o.hardlink);
    for (const QVector<int> &h : o.hardlinkGroups) {
        QStringList ids;
        for (int id : h)
            ids << QString::number(id);
        out << QStringLiteral("hard [%1]").arg(ids.join(' '));
    }
    for (const auto &m : o.matLGLink) {
        QStringList ids;
        for (int id : m.second)
            ids << QString::number(id);
        out << QStringLiteral("matLG %1 [%2]").arg(m.first).arg(ids.join(' '));
    }
    // These values, and the flags and reals below, are listed without names. In a failure output
    // they are identified by their place, so the order here is the key to reading it.
    const int whole[] = {o.focalHandling, o.distoHandling, o.offsetsHandling, o.multipleVPHandling,
                         o.yprScope,      o.focalScope,    o.distoScope,      o.offsetScope,
                         o.hScope,        o.cbpMode,       o.cbpLimit,        o.matLGMode,
                         o.matLGRow,      o.matLGStack,    o.gaMode};
    for (int v : whole)
        out << QString::number(v);
    const bool flags[] = {o.automaticSteps, o.automaticSettings, o.optLG,    o.useGO,        o.matrixLG,
                          o.gridLG,         o.optFinal1,         o.optLens1, o.optLens2,     o.stepGeomAnalysis,
                          o.cleanPoints,    o.cleanLinks,        o.matLG360, o.calibratedRig};
    for (bool v : flags)
        out << QString::number(v);
    out << real(o.cbpThreshold) << real(o.cbpLinkThreshold) << real(o.matLGOverlapping);
    return out;
}

// Every option of the XML form at one end of what the readers take.
void optionsAtEnd(OptimOptions &o, bool high)
{
    // The same integers, flags and reals as in carried() are set here; an option added to one
    // belongs in the other too. Position lists, hard links and matrix links are left to variants
    // of their own.
    o.focalHandling = high ? 1 : -2;
    o.distoHandling = o.offsetsHandling = high ? 15 : -2;
    o.multipleVPHandling = high ? 1 : -1;
    o.yprScope = o.focalScope = o.distoScope = o.offsetScope = o.hScope = high ? 2 : 0;
    o.cbpMode = o.gaMode = high ? 2 : 0;
    o.cbpLimit = o.matLGRow = o.matLGStack = high ? 100000 : 0;
    // Takes the limits of int itself, unlike its neighbours, which stop at narrower ends.
    o.matLGMode = high ? INT_MAX : INT_MIN;
    for (bool *flag :
         {&o.automaticSteps, &o.automaticSettings, &o.optLG, &o.useGO, &o.matrixLG, &o.gridLG, &o.optFinal1,
          &o.optLens1, &o.optLens2, &o.stepGeomAnalysis, &o.cleanPoints, &o.cleanLinks, &o.matLG360, &o.calibratedRig})
        *flag = high;
    o.cbpThreshold = o.cbpLinkThreshold = high ? 1000.0f : 0.1f;
    o.matLGOverlapping = high ? 100.0f : 0.0f;
}

} // namespace

// Each variant sets a group's carried values to what the settings store,
// the group settings page and the workspace reader let in, at their ends and
// in between; the program's writer saves it, the workspace opens, and the
// group comes back holding what was written.
TEST_F(WorkspaceRoundTripTest, EveryCarriedValueComesBackFromTheWorkspaceTheProgramWrote)
{
    parameters.stackCreationMode = 2; // without the marker, stacks would be remade
    // Neither stack built below holds three pictures: one has two, the other one. Stacks remade to
    // this depth would not match those written.
    parameters.stackForcedDepth = 3;
    // The names try what paths can suffer in XML: characters that need escaping, a blank at the
    // start that trimming would remove, and a subfolder with an accented letter.
    const QString a = jpeg("a & <b> 'c'.jpg"), b = jpeg(" lead.jpg"), c = jpeg("sub dir/été.jpg");
    const struct
    {
        const char *name;
        // Runs on a fresh group that already has its stacks. Whatever a variant does not set keeps
        // the value the new group was made with.
        std::function<void(GroupDef &)> set;
    } variants[] = {
        {"low ends",
         [](GroupDef &g) {
             g.detection_templateMode = g.detection_quality = g.validation_keys = 0;
             g.detection_auto = false;
             g.ransac_model = -1;
             g.isolate_allinone = g.stack_linkMode = g.level_linkMode = 0;
             g.detectionState = 0;
             optionsAtEnd(g.panoDatas.optimOptions, false);
         }},
        {"high ends",
         [](GroupDef &g) {
             g.detection_templateMode = g.detection_quality = 3;
             g.detection_auto = true;
             g.ransac_model = 3;
             g.validation_keys = 200;
             g.isolate_allinone = g.stack_linkMode = g.level_linkMode = 1;
             g.detectionState = INT_MAX;
             optionsAtEnd(g.panoDatas.optimOptions, true);
         }},
        {"the group page's keypoint ends",
         [](GroupDef &g) {
             g.validation_keys = 10;
             g.detection_quality = 2;
             g.ransac_model = 2;
         }},
        {"links of every mode",
         [](GroupDef &g) {
             g.detection_templateMode = 3;
             // The three links cover an index list holding the largest int, one of a single
             // picture and an empty one.
             g.autorizedLinks = {AuthorizedLink{0, {0, INT_MAX}}, AuthorizedLink{4, {2}}, AuthorizedLink{1, {}}};
         }},
        {"given positions",
         [](GroupDef &g) {
             OptimOptions &o = g.panoDatas.optimOptions;
             o.cam_positionProvided = true;
             // Both ends, zero, a real with more digits than are kept, and one so small that its
             // text takes an exponent (-1e-07).
             o.cam_positions = {-360.0f, 360.0f, 0.0f, 0.123456789f, -1e-7f, 3.14159265f};
         }},
        {"positions given for no picture",
         [](GroupDef &g) {
             g.panoDatas.optimOptions.cam_positionProvided = true;
             g.panoDatas.optimOptions.cam_positions.clear();
         }},
        {"hard links and matrix links",
         [](GroupDef &g) {
             OptimOptions &o = g.panoDatas.optimOptions;
             o.hardlink = true;
             // The empty group in the middle must keep its place: if it were dropped, the group of
             // 7 would move up and the texts would differ.
             o.hardlinkGroups = {{0, INT_MAX}, {}, {7}};
             o.matLGLink = {qMakePair(INT_MAX, QVector<int>{0, 5}), qMakePair(0, QVector<int>{})};
         }},
        {"hard links switched on without groups", [](GroupDef &g) { g.panoDatas.optimOptions.hardlink = true; }},
        {"a reference of XML's special characters",
         [](GroupDef &g) { g.detection_linkReference = "/a b/ref & <x> \"q\" 'é' ≠.pano"; }},
        {"a reference with blanks at both ends", [](GroupDef &g) { g.detection_linkReference = "  /a/ref.pano  "; }},
        {"a reference with a tab and line breaks",
         [](GroupDef &g) { g.detection_linkReference = "/a/\tref\nnext\r\nlast.pano"; }},
    };
    const QString path = dir.filePath("sweep.vmw");
    int sound = 0;
    for (const auto &v : variants) {
        // Ownership moves on below: the definition goes into a Group, and the Group to the
        // manager.
        auto *gd = new GroupDef(1);
        for (const QString &p : {a, b}) {
            ImageDef *picture = nullptr;
            ASSERT_TRUE(ImageDef::Get(p, picture, true));
            if (gd->stacks.isEmpty())
                gd->stacks.append(new StackDef(picture));
            else
                gd->stacks.first()->images.append(picture);
        }
        // The third picture gets a stack of its own, so the comparison covers where one stack ends
        // and the next begins as well as the paths.
        ImageDef *alone = nullptr;
        ASSERT_TRUE(ImageDef::Get(c, alone, true));
        gd->stacks.append(new StackDef(alone));
        v.set(*gd);
        // Taken before the save, so a change that saving made to the group would count as a
        // difference too.
        const QStringList written = carried(*gd);
        GroupsManager groups;
        groups.AddGroup(new Group(gd));
        shown.clear();
        ASSERT_TRUE(WorkspaceFile(&groups, &panos, nullptr, steps).Save(path)) << v.name;
        const std::unique_ptr<GroupDef> back = reopened(path);
        EXPECT_TRUE(back) << v.name << ": " << shown.join('\n').toStdString();
        if (!back)
            continue;
        const QStringList read = carried(*back);
        EXPECT_EQ(read.join('\n').toStdString(), written.join('\n').toStdString()) << v.name;
        // Compares the lists and not the joined text, since a reference may itself contain line
        // breaks and joining hides where one entry ends.
        sound += read == written;
    }
    EXPECT_EQ(sound, int(std::size(variants)));
}

namespace {

// The keys a default group and panorama record write, with the text each
// holds in an INI file: the keys whose values reach new groups.
QList<QPair<QString, QString>> storedKeys(const QString &ini, const QString &prefix)
{
    {
        // The manager is confined to this block, so it is gone before the store below reads the
        // file it wrote.
        SettingsManager writer(ini);
        GroupDatas().WriteSettings(writer);
        PanoDatas().WriteSettings(&writer);
    }
    QList<QPair<QString, QString>> keys;
    QSettings store(ini, QSettings::IniFormat);
    for (const QString &key : store.allKeys())
        if (key.startsWith(prefix))
            keys.append({key, store.value(key).toString()});
    // The test calls this function twice on the same path within one expression, where the order
    // of the calls is not fixed. Each call writes its own file and removes it, so neither depends
    // on the other.
    QFile::remove(ini);
    return keys;
}

} // namespace

// Every group key and every optimiser key the panorama defaults write, set
// in the store to the ends of what the store can hold (the largest and the
// smallest integer and real, a real that is not a number, a text XML cannot
// carry): the group made from the settings is saved in a workspace that
// opens again.
TEST_F(WorkspaceRoundTripTest, AGroupMadeFromAnyStoredValueIsSavedInAWorkspaceThatOpens)
{
    const QString ini = dir.filePath("settings.ini");
    QList<QPair<QString, QString>> keys = storedKeys(ini, "group/") + storedKeys(ini, "pano/oo_");
    // Guards against an empty pass: with no keys found, the loop would try nothing and the final
    // count of refusals would still be 0.
    ASSERT_GE(keys.size(), 40);
    const QString path = dir.filePath("w.vmw");
    int tried = 0, refused = 0;
    for (const auto &key : keys) {
        // The kind of a key is judged by its default text: one that reads as a number gets the
        // numeric extremes, true or false is skipped, and the rest get the two texts.
        bool number = false;
        key.second.toDouble(&number);
        const bool flag = key.second == "true" || key.second == "false";
        QStringList values;
        if (flag)
            continue;
        if (number)
            values = QStringList{"-2147483648", "2147483647", "-1e300", "1e300", "nan", "-inf"};
        else
            values = QStringList{QStringLiteral("a\u0001b"), QStringLiteral("1;nan;1e300;-inf;5")};
        for (const QString &value : values) {
            const std::string what = (key.first + " " + value).toStdString();
            group = GroupDatas();
            pano = PanoDatas();
            {
                QSettings store(ini, QSettings::IniFormat);
                store.clear();
                store.setValue(key.first, value);
                // Switched on for each value, so the group is tried in the state where it says
                // that its positions are given.
                store.setValue("pano/oo_cam_positionProvided", true);
            }
            SettingsManager settings(ini);
            settings.Load();
            GroupsManager groups;
            // Made after Load, so that it starts from the stored value. It has no stacks, which
            // leaves the settings as the matter under test.
            groups.AddGroup(new Group(new GroupDef(1)));
            ++tried;
            shown.clear();
            const bool saved = WorkspaceFile(&groups, &panos, &settings, steps).Save(path);
            EXPECT_TRUE(saved) << what << ": " << shown.join('\n').toStdString();
            // The file is opened only after a successful save; otherwise the workspace of an
            // earlier value, still at this path, could be read instead.
            const bool opened = saved && reopened(path);
            // A failed save was reported above, so it is not reported again as a failed opening.
            // The count below includes both kinds.
            EXPECT_TRUE(!saved || opened) << what << ": " << shown.join('\n').toStdString();
            refused += !opened;
        }
    }
    EXPECT_EQ(refused, 0) << "of " << tried;
}

// A plug-in asks for a group with numbers the workspace reader refuses: the
// group is imported with them brought into range (as the settings' are), so
// its workspace saves and opens again with the same values.
TEST_F(WorkspaceRoundTripTest, APlugInsGroupOutsideTheReadersRangesIsImportedInsideAndItsWorkspaceReopens)
{
    ImportGroupDatas record;
    record.stacks = {{jpeg("a.jpg")}, {jpeg("b.jpg")}};
    record.keepStackOrder = true;
    record.stackLinkMode = 2;
    // Expected to come out as 1, although 0 is the nearer end.
    record.levelLinkMode = -3;
    // Mode 7 is brought down to 4, while the index -1 is dropped and not raised: {-1, 0, 1}
    // becomes {0, 1}, not {0, 0, 1}.
    record.links = {AuthorizedLink{7, {-1, 0, 1}}};
    record.positionsKnown = true;
    record.rigMode = 0;
    // One yaw and one pitch for each of the two stacks. Not-a-number has no nearest end; 0 is
    // expected in its place.
    record.yaws = {1e9f, std::numeric_limits<float>::quiet_NaN()};
    record.pitches = {-1e9f, 0.5f};
    record.matLGRow = -1;
    record.matLGStack = 1000000;
    record.matLGOverlapping = 1e9;
    GroupsManager groups;
    QObject::connect(&groups, &GroupsManager::NewGroupDef, [&](GroupDef *gd) { groups.AddGroup(new Group(gd)); });
    groups.ImportGroup(record);
    ASSERT_TRUE(eventually([&] { return groups.Groups().size() == 1 && !groups.isRunning(); }));
    // Taken from the imported group and not from the record, whose numbers are not kept. The
    // checks that follow pin the corrected values, and the last comparison shows that the file
    // preserves them.
    const QStringList expected = carried(*groups.Groups()[0]->Definition());
    const GroupDef &imported = *groups.Groups()[0]->Definition();
    EXPECT_EQ(imported.stack_linkMode, 1);
    EXPECT_EQ(imported.level_linkMode, 1);
    ASSERT_EQ(imported.autorizedLinks.size(), 1);
    EXPECT_EQ(imported.autorizedLinks[0].mode, 4);
    // The parentheses keep the comma inside the braces from being read as a separator of macro
    // arguments.
    EXPECT_EQ(imported.autorizedLinks[0].index, (QList<int32_t>{0, 1}));
    const OptimOptions &o = imported.panoDatas.optimOptions;
    // Three angles for each stack: yaw 1e9 and pitch -1e9 become 360 and -360, followed by 0; then
    // 0 for the yaw that is no number, 0.5 unchanged, and 0 again.
    EXPECT_EQ(o.cam_positions, (QVector<float>{360, -360, 0, 0, 0.5f, 0}));
    EXPECT_EQ(o.matLGRow, 0);
    EXPECT_EQ(o.matLGStack, 100000);
    EXPECT_EQ(o.matLGOverlapping, 100.0f);

    const QString path = dir.filePath("plugin.vmw");
    ASSERT_TRUE(WorkspaceFile(&groups, &panos, nullptr, steps).Save(path));
    const std::unique_ptr<GroupDef> back = reopened(path);
    // Stops the test on null, because the next line dereferences the group.
    ASSERT_TRUE(back) << shown.join('\n').toStdString();
    EXPECT_EQ(carried(*back).join('\n').toStdString(), expected.join('\n').toStdString());
}
