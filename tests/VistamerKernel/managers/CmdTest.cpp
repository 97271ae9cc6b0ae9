// The import command: the folder step with its grouping by capture time,
// orientation, camera and focal length, the stacks step, scripts and abort.
#include "VistamerKernel/managers/Cmd.h"
#include "ManagerFixture.h"
#include "common/ImageDefFactory.h"
#include "common/TestData.h"

#include "VistamerKernel/kernel/CmdDef.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/ZImageModule.h"
#include "ZTools/ZTools.h"

#include "ZGFL/ZGFL.h"

#include <QFile>
#include <QSignalSpy>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

struct CmdTest : ManagerFixture
{
    // Runs `request` on this thread; the groups it announced, in order.
    std::vector<GroupDef *> run(CmdDef &request, Cmd *command = nullptr)
    {
        std::unique_ptr<Cmd> own;
        if (!command) {
            own = std::make_unique<Cmd>(&request);
            command = own.get();
        }
        std::vector<GroupDef *> groups;
        QObject::connect(command, &Cmd::NewGroupDef, [&](GroupDef *gd) {
            groups.push_back(gd);
            keep(gd);
        });
        QObject::connect(&command->connector, &ZMessageConnector::logMessage,
                         [&](QString text, QVariant value) { logs.append({text, value.toInt()}); });
        QObject::connect(&command->connector, &ZMessageConnector::errorMessage,
                         [&](QString text) { errors.append(text); });
        command->run();
        return groups;
    }
    static std::vector<int> pictureCounts(const std::vector<GroupDef *> &groups)
    {
        std::vector<int> counts;
        for (const GroupDef *g : groups) {
            int n = 0;
            for (const StackDef *s : g->stacks)
                n += s->images.size();
            counts.push_back(n);
        }
        return counts;
    }
    QList<QPair<QString, int>> logs;
    QStringList errors;
};

struct Burst
{
    int count;
    qint64 start; // seconds
    int step;     // seconds between pictures
};

struct FolderCase
{
    const char *name;
    std::vector<Burst> bursts;
    int withoutExif;
    int sizeGoal, timeLapse, sizeMin;
    std::vector<int> expected;
};

// Counts the command's steps in `steps` and stops it at the second, as the
// user's Abort in the progress box does.
void abortAtTheSecondStep(Cmd &command, int &steps)
{
    QObject::connect(&command, &Cmd::ProgressStep, [&command, &steps] {
        if (++steps == 2)
            command.abort = true;
    });
}

// The command's reading of pictures, open to the tests.
struct ReadingCmd : Cmd
{
    using Cmd::Cmd;
    using Cmd::ReadPictures;
};

// The bytes this process has read from files so far (/proc/self/io, rchar).
// Each call reads that file itself, whose length changes by a byte as its
// numbers grow a digit: two spans differ by up to kProbeBytes for it.
constexpr int64_t kProbeBytes = 16;
int64_t bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

TEST_F(CmdTest, FolderPicturesAreGroupedByCaptureTime)
{
    parameters.stackCreationMode = 0; // one stack per picture
    const FolderCase cases[] = {
        {"two bursts within the goal", {{6, 0, 1}, {6, 600, 1}}, 0, 20, 120, 1, {12}},
        {"three bursts 5 min apart", {{10, 0, 1}, {10, 310, 1}, {10, 620, 1}}, 0, 10, 120, 1, {10, 10, 10}},
        {"no gap above the lapse", {{25, 0, 1}}, 0, 10, 120, 1, {25}},
        {"chunks of the goal", {{9, 0, 1}}, 0, 4, 0, 1, {4, 4, 1}},
        {"a goal below 1 counts as 1", {{3, 0, 1}}, 0, 0, 0, 1, {1, 1, 1}},
        {"pictures without EXIF last", {{3, 0, 1}}, 2, 20, 120, 1, {3, 2}},
        {"small group dropped", {{3, 0, 1}}, 2, 20, 120, 3, {3}},
    };
    int folder = 0;
    for (const FolderCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString sub = QStringLiteral("f%1/").arg(folder++);
        int n = 0;
        for (const Burst &b : c.bursts)
            for (int i = 0; i < b.count; ++i, ++n)
                jpeg(sub + QStringLiteral("p%1.jpg").arg(n, 3, 10, QLatin1Char('0')), {true, b.start + i * b.step});
        for (int i = 0; i < c.withoutExif; ++i)
            jpeg(sub + QStringLiteral("plain%1.jpg").arg(i), {false});
        QFile readme(dir.filePath(sub + "README")); // no dot: never considered
        ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
        readme.write("not a picture");
        readme.close();

        CmdDef request;
        request.SetFolder(dir.filePath(sub));
        request.sizeGoal = c.sizeGoal;
        request.minSeparatingDelay = c.timeLapse;
        request.sizeMin = c.sizeMin;
        logs.clear();
        EXPECT_EQ(pictureCounts(run(request)), c.expected);
        EXPECT_EQ(logs.size(), c.withoutExif);
        for (const auto &l : logs) {
            EXPECT_TRUE(l.first.startsWith("WARNING: This plain") && l.first.endsWith(".jpg should have exif\n"))
                << l.first.toStdString();
            EXPECT_EQ(l.second, -1);
        }
        EXPECT_EQ(ImageDef::Find(dir.filePath(sub + "README")), nullptr);
    }
}

TEST_F(CmdTest, FolderStepWalksSubfoldersAndNumbersGroups)
{
    parameters.stackCreationMode = 0;
    jpeg("top/a.jpg", {true, 0});
    jpeg("top/sub/b.jpg", {true, 5000});
    jpeg("top/sub/c.jpg", {true, 5001});
    jpeg("top/.hidden/d.jpg", {true, 9000});
    for (bool recursive : {true, false}) {
        CmdDef request;
        request.SetFolder(dir.filePath("top"));
        request.recursive = recursive;
        request.autoStart = 1;
        request.groupDatas.validation_keys = 77;
        request.panoDatas.render_fileType = "tif";
        const uint32_t first = Cmd::NextGroupNumber();
        Cmd command(&request);
        const std::vector<GroupDef *> groups = run(request, &command);
        EXPECT_EQ(pictureCounts(groups), (recursive ? std::vector<int>{1, 2} : std::vector<int>{1}));
        for (size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(uint32_t(groups[i]->number), first + i);
            EXPECT_EQ(groups[i]->validation_keys, 77);
            EXPECT_EQ(groups[i]->panoDatas.render_fileType, "tif");
            // Automatic detection only where there is a panorama to find:
            // the group of a.jpg alone is passed over and named.
            EXPECT_EQ(bool(groups[i]->autoTools & GroupDatas::AutoStartDetection), groups[i]->stacks.size() >= 2);
        }
        EXPECT_EQ(command.passedOver, QStringList{QStringLiteral("Group %1 (a.jpg)").arg(first)});
    }
}

// A folder whose groups are all smaller than the minimum opens nothing, and
// says so once: how many pictures, the largest group they make, the minimum
// and where to change it. Where one group is large enough, nothing is said.
TEST_F(CmdTest, AFolderWhoseGroupsAreAllBelowTheMinimumSaysSo)
{
    parameters.stackCreationMode = 0;
    for (int i = 0; i < 3; ++i)
        jpeg(QStringLiteral("three/p%1.jpg").arg(i), {true, i});
    jpeg("one/p.jpg", {true, 0});
    for (int i = 0; i < 2; ++i) {
        jpeg(QStringLiteral("walk/a/p%1.jpg").arg(i), {true, i});
        jpeg(QStringLiteral("walk/b/p%1.jpg").arg(i), {true, i});
    }
    for (int i = 0; i < 5; ++i) // a burst of four, then one far later
        jpeg(QStringLiteral("mixed/p%1.jpg").arg(i), {true, i < 4 ? i : 100000});
    const QString hint = QStringLiteral("Lower \"Minimum number of images\" (File > Browse folder) to open ");
    const auto said = [&](const char *folder, int pictures, int largest, int minimum) {
        return QStringLiteral("No group was made of the folder %1: its %2 pictures make groups of at most %3, and a "
                              "group needs at least %4. ")
                   .arg(dir.filePath(QLatin1String(folder)))
                   .arg(pictures)
                   .arg(largest)
                   .arg(minimum)
            + hint + QStringLiteral("them.");
    };
    const struct
    {
        const char *folder;
        int sizeMin;
        std::vector<int> groups;
        QStringList notices;
    } cases[] = {
        {"three", 4, {}, {said("three", 3, 3, 4)}},
        {"three", 100000, {}, {said("three", 3, 3, 100000)}},
        {"three", 3, {3}, {}},
        {"one", 2, {},
         {QStringLiteral("No group was made of the folder %1: its one picture makes a group of one, and a group needs "
                         "at least 2. ")
                  .arg(dir.filePath(QStringLiteral("one")))
              + hint + QStringLiteral("it.")}},
        {"walk", 3, {}, {said("walk", 4, 2, 3)}}, // two subfolders, never one group
        {"mixed", 2, {4}, {}},                    // the late one is left out, as asked
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.sizeMin));
        CmdDef request;
        request.SetFolder(dir.filePath(QLatin1String(c.folder)));
        request.sizeMin = c.sizeMin;
        request.sizeGoal = 4;
        request.minSeparatingDelay = 120;
        Cmd command(&request);
        EXPECT_EQ(pictureCounts(run(request, &command)), c.groups);
        EXPECT_EQ(command.notices, c.notices);
        EXPECT_TRUE(errors.isEmpty());
    }
}

// Stopped while finding pictures, in a folder or among pictures handed
// over: the pictures found so far make their group, the box says how many
// were found and how many were not added, the progress closes and the later
// steps are skipped.
TEST_F(CmdTest, AbortWhileFindingPicturesKeepsThePicturesFoundAndSaysHowManyWereNot)
{
    parameters.stackCreationMode = 0; // one stack per picture
    // Read one at a time, so the abort falls between two exact pictures.
    const int threads = ZTools::threadCount(), cores = ZTools::coreCount();
    ZTools::setThreadCounts(1, 1);
    QStringList handed;
    for (int i = 0; i < 5; ++i) {
        jpeg(QStringLiteral("f/p%1.jpg").arg(i), {true, i});
        handed << jpeg(QStringLiteral("h/p%1.jpg").arg(i), {true, i});
    }
    {
        QFile notes(dir.filePath("f/z notes.txt")); // not looked at, and no picture
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    }
    const struct
    {
        const char *what;
        bool folder;
        QString said;
    } cases[] = {
        {"a folder", true,
         QStringLiteral("Finding pictures was stopped: the 2 pictures found are in their groups; 3 pictures were not "
                        "added.")},
        {"pictures handed over", false,
         QStringLiteral("Finding pictures was stopped: the 2 pictures found are in their group; 3 pictures were not "
                        "added.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        CmdDef request;
        if (c.folder) {
            request.SetFolder(dir.filePath("f"));
            request.recursive = false; // each step a picture found
            request.stacks = {{jpeg("s.jpg")}}; // a later step, skipped after the abort
        } else {
            for (const QString &path : handed)
                request.stacks.append(QStringList{path});
            request.projectFiles = QStringList{dir.filePath("later.pano")}; // a later step, skipped
        }
        Cmd command(&request);
        QSignalSpy closes(&command, &Cmd::ProgressClose);
        int steps = 0;
        abortAtTheSecondStep(command, steps);
        EXPECT_EQ(pictureCounts(run(request, &command)), std::vector<int>{2});
        EXPECT_EQ(steps, 2);
        EXPECT_EQ(closes.count(), 1);
        // The user's own stop is a notice of the run, no error.
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(command.notices.join(QLatin1Char('\n')).toStdString(), c.said.toStdString());
    }
    ZTools::setThreadCounts(threads, cores);
}

// The pictures are read in parallel: after the abort no thread starts on
// another, so at most the ones already being read are found after it, and
// those make their group.
TEST_F(CmdTest, AbortWhileFindingPicturesInParallelKeepsThoseFound)
{
    const int pictures = 2 + 2 * ZTools::threadCount();
    for (int i = 0; i < pictures; ++i)
        jpeg(QStringLiteral("f/p%1.jpg").arg(i), {true, i});
    CmdDef request;
    request.SetFolder(dir.filePath("f"));
    request.recursive = false;
    request.stacks = {{jpeg("s.jpg")}}; // a later step, skipped after the abort
    Cmd command(&request);
    QSignalSpy closes(&command, &Cmd::ProgressClose);
    int steps = 0;
    abortAtTheSecondStep(command, steps);
    int kept = 0;
    for (int n : pictureCounts(run(request, &command)))
        kept += n;
    EXPECT_GE(steps, 2);
    EXPECT_LE(steps, 1 + ZTools::threadCount());
    EXPECT_EQ(kept, steps);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(command.notices.join(QLatin1Char('\n')).toStdString(),
              QStringLiteral("Finding pictures was stopped: the %1 pictures found are in their groups; %2 pictures "
                             "were not added.")
                  .arg(kept)
                  .arg(pictures - kept)
                  .toStdString());
}

TEST_F(CmdTest, MakeGroupsSplitsByNameOrientationCameraAndFocal)
{
    auto picture = [](const char *name, int w, int h, int64_t time, int orientation, const char *model,
                      double focal) {
        auto def = VoxTest::makeImageDef({name, w, h});
        def->hasExif = true;
        def->exif.dateTime = time;
        def->exif.orientation = orientation;
        def->exif.model = model;
        def->exif.focal35mm = focal;
        return def;
    };
    auto names = [](const QList<Cmd::Entries> &groups) {
        std::vector<std::string> out;
        for (const Cmd::Entries &g : groups) {
            std::string s;
            for (const Cmd::Entry &e : g)
                s += e.picture->GetFileName().toStdString() + " ";
            out.push_back(s);
        }
        return out;
    };
    CmdDef request;
    Cmd cmd(&request);
    // Equal times: case-sensitive name order ("B" before "a").
    auto a = picture("/x/a.jpg", 40, 30, 100, 1, "M", 24);
    auto b = picture("/x/B.jpg", 40, 30, 100, 1, "M", 24);
    auto c = picture("/x/c.jpg", 40, 30, 50, 1, "M", 24);
    EXPECT_EQ(names(cmd.MakeGroups({a.get(), b.get(), c.get()}, 20, 120, false, false, false)),
              (std::vector<std::string>{"c.jpg B.jpg a.jpg "}));

    // Orientation 6 on a portrait-shaped picture counts as landscape.
    auto r = picture("/x/r.jpg", 3000, 4000, 103, 6, "M", 24);
    EXPECT_EQ(names(cmd.MakeGroups({a.get(), b.get(), c.get(), r.get()}, 20, 120, true, false, false)),
              (std::vector<std::string>{"c.jpg B.jpg a.jpg r.jpg "}));
    auto p = picture("/x/p.jpg", 30, 40, 104, 1, "M", 24);
    EXPECT_EQ(names(cmd.MakeGroups({a.get(), p.get(), c.get()}, 20, 120, true, false, false)),
              (std::vector<std::string>{"c.jpg a.jpg ", "p.jpg "}));

    // Camera key and focal: the smallest key keeps the place.
    auto z = picture("/x/z.jpg", 40, 30, 10, 1, "Z", 50);
    auto y = picture("/x/y.jpg", 40, 30, 20, 1, "A", 50);
    EXPECT_EQ(names(cmd.MakeGroups({z.get(), a.get(), y.get()}, 20, 120, false, false, true)),
              (std::vector<std::string>{"y.jpg ", "a.jpg ", "z.jpg "}));
    EXPECT_EQ(names(cmd.MakeGroups({z.get(), a.get(), y.get()}, 20, 120, false, true, false)),
              (std::vector<std::string>{"a.jpg ", "z.jpg y.jpg "}));
}

TEST_F(CmdTest, StacksStepKeepsManualStacksAndForcesTheFocal)
{
    parameters.stackCreationMode = 2;
    parameters.stackForcedDepth = 3;
    const QString a = jpeg("a.jpg", {true, 0, 50, 6});
    const QString b = jpeg("b.jpg", {false});
    const QString c = jpeg("c.jpg", {true, 2});
    for (bool manual : {true, false}) {
        SCOPED_TRACE(manual ? "manual" : "automatic");
        CmdDef request;
        request.SetStacks({{a}, {b}, {"/nowhere/missing.jpg"}, {c}});
        if (manual)
            request.stacks.prepend({CmdDatas::ManualStackingMarker()});
        request.forcedFocal35mm = 24.0f;
        request.links = {AuthorizedLink{3, {0, 1}}};
        const std::vector<GroupDef *> groups = run(request);
        ASSERT_EQ(groups.size(), 1u);
        std::vector<int> sizes;
        for (const StackDef *s : groups[0]->stacks)
            sizes.push_back(s->images.size());
        EXPECT_EQ(sizes, (manual ? std::vector<int>{1, 1, 1} : std::vector<int>{3}));
        ASSERT_EQ(groups[0]->autorizedLinks.size(), 1);
        EXPECT_EQ(groups[0]->autorizedLinks[0].index, (QList<int32_t>{0, 1}));
    }
    for (const QString &path : {a, b, c}) {
        const ImageDef *p = ImageDef::Find(path);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->hasExif);
        EXPECT_EQ(p->exif.focal35mm, 24.0);
        EXPECT_EQ(p->exif.sensorScale, 1.0);
        EXPECT_EQ(p->lensModel, 0);
    }
    EXPECT_EQ(ImageDef::Find(a)->exif.orientation, 6); // its own record kept
}

TEST_F(CmdTest, ScriptNamingAMissingPictureEndsTheScriptStepSilently)
{
    const QString p1 = jpeg("one.jpg"), p2 = jpeg("two.jpg");
    auto script = [&](const char *name, const QStringList &pictures) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString &p : pictures)
            f.write(QStringLiteral("i w24 h16 f0 v50 y0 p0 r0 n\"%1\"\n").arg(p).toUtf8());
        return path;
    };
    const QString broken = script("broken.pto", {p1, dir.filePath("gone.jpg")});
    const QString good = script("good.pto", {p1, p2});
    const QString empty = script("empty.pto", {});
    struct Case
    {
        QStringList scripts;
        int groups;
        int steps;
        QStringList messages;
    };
    const Case cases[] = {
        {{broken, good}, 0, 0, {}}, // the script after the broken one is not loaded
        {{empty, good, broken, good}, 1, 2, {empty + ": The format of this file is not supported."}},
    };
    for (const Case &c : cases) {
        errors.clear();
        CmdDef request;
        for (const QString &path : c.scripts)
            request.AddPanoToolsFile(path, 5);
        Cmd command(&request);
        QSignalSpy steps(&command, &Cmd::ProgressStep);
        const std::vector<GroupDef *> groups = run(request, &command);
        ASSERT_EQ(groups.size(), size_t(c.groups));
        for (GroupDef *g : groups) {
            EXPECT_EQ(g->groupKind, GroupDatas::KindPanotoolsScript);
            EXPECT_EQ(g->scriptFile, good);
            EXPECT_EQ(g->scriptMode, 5);
            EXPECT_EQ(g->stacks.size(), 2);
        }
        EXPECT_EQ(steps.count(), c.steps);
        EXPECT_EQ(errors, c.messages);
    }
}

TEST_F(CmdTest, ProjectsLoadWithRelocatedPicturesOrAreReported)
{
    QFile source(QStringLiteral(VOX_SOURCE_DIR "/tests/VistamerKernel/project/data/small.pano"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    auto project = [&](const QString &relative) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile copy(path);
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
        return path;
    };
    const QString missing = project("lost/small.pano");
    const QString moved = project("moved/small.pano");
    const QString garbage = dir.filePath("moved/garbage.pano");
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("<?xml version=\"1.0\"?>\n<pano>\n<images><image><def filename=\"IMG_0.jpg\"/></image></images>\n");
    g.close();
    jpeg("moved/IMG_0.jpg"); // beside the project, not in its "pictures" folder
    jpeg("moved/IMG_1.jpg");

    CmdDef request;
    request.AddProjectFile(missing);
    request.AddProjectFile(garbage);
    request.AddProjectFile(moved);
    Cmd command(&request);
    std::vector<PanoDef *> panos;
    QObject::connect(&command, &Cmd::NewPanoDef, [&](PanoDef *pd) { panos.push_back(pd); });
    QSignalSpy steps(&command, &Cmd::ProgressStep);
    run(request, &command);
    ASSERT_EQ(panos.size(), 1u);
    std::unique_ptr<PanoDef> loaded(panos[0]);
    EXPECT_EQ(loaded->autoFlags, 44u);
    ASSERT_EQ(loaded->images.size(), 2);
    EXPECT_EQ(loaded->images[0]->GetPath(), dir.filePath("moved/IMG_0.jpg"));
    EXPECT_EQ(steps.count(), 3);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], "Failed loading images. Please check " + missing);
    EXPECT_TRUE(errors[1].startsWith("Failed loading project " + garbage)) << errors[1].toStdString();
}

TEST_F(CmdTest, PicturesLeftOutOfAFolderAreNamedInTheLogAndOnItsGroups)
{
    parameters.stackCreationMode = 0;
    ClearImageReadErrors();
    jpeg("mixed/a1.jpg", {true, 0});
    const QString whole = jpeg("mixed/a2.jpg", {true, 1});
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const struct
    {
        const char *name;
        QByteArray bytes;
    } damaged[] = {{"mixed/cut.jpg", bytes.left(bytes.size() / 2)}, {"mixed/words.jpg", "not a picture at all"},
                   {"mixed/notes.txt", "a note: no picture, no line"}};
    for (const auto &d : damaged) {
        QFile f(dir.filePath(QString::fromLatin1(d.name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(d.bytes);
    }
    CmdDef request;
    request.SetFolder(dir.filePath("mixed"));
    const std::vector<GroupDef *> groups = run(request);
    ASSERT_EQ(pictureCounts(groups), std::vector<int>({2}));
    const QString note = "2 pictures left out: cut.jpg (truncated JPEG), words.jpg (not a picture)";
    EXPECT_EQ(groups[0]->leftOutNote, note);
    QStringList lines;
    for (const auto &l : logs)
        if (!l.first.startsWith("WARNING: This"))
            lines << l.first;
    EXPECT_EQ(lines, QStringList({"cut.jpg: truncated JPEG.\n", "words.jpg: not a picture.\n", note + "\n"}));
    EXPECT_EQ(ImageReadErrors(), "cut.jpg: truncated JPEG.\nwords.jpg: not a picture.\n");
}

// A picture whose name is not UTF-8 text cannot be listed or opened by name:
// it is named left out (its stray bytes as %XX), not passed over in silence.
TEST_F(CmdTest, APictureWhoseNameIsNotTextIsNamedLeftOut)
{
    parameters.stackCreationMode = 0;
    ClearImageReadErrors();
    const QString first = jpeg("odd/a1.jpg", {true, 0});
    jpeg("odd/a2.jpg", {true, 1});
    QFile source(first);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QByteArray raw = QFile::encodeName(dir.filePath("odd")) + "/b\xFF\xFE.jpg";
    FILE *f = std::fopen(raw.constData(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f), size_t(bytes.size()));
    std::fclose(f);
    const QByteArray note8 = QByteArray("b\xFF\xFE.txt"); // no picture: no line
    FILE *t = std::fopen((QFile::encodeName(dir.filePath("odd")) + '/' + note8).constData(), "wb");
    ASSERT_NE(t, nullptr);
    std::fclose(t);

    CmdDef request;
    request.SetFolder(dir.filePath("odd"));
    const std::vector<GroupDef *> groups = run(request);
    ASSERT_EQ(pictureCounts(groups), std::vector<int>({2}));
    const QString reason = "its name is not valid UTF-8 text; rename the file to open it";
    EXPECT_EQ(groups[0]->leftOutNote, "1 picture left out: b%FF%FE.jpg (" + reason + ")");
    EXPECT_EQ(ImageReadErrors(), "b%FF%FE.jpg: " + reason + ".\n");
    ClearImageReadErrors();
}

// A path listed more than once is read once, by one thread: the reader sees
// it once, as many bytes of its file are read as for a copy listed once, and
// every place it is listed at gets its description and a progress step.
TEST_F(CmdTest, APictureListedTwiceIsReadOnce)
{
    jpeg("twice/warm.jpg", {true, 0});
    const QString once = jpeg("twice/once.jpg", {true, 0});
    const QString b = jpeg("twice/b.jpg", {true, 5});
    const QString a = dir.filePath("twice/a.jpg");
    ASSERT_TRUE(QFile::copy(once, a));
    CmdDef request;
    ReadingCmd command(&request);
    // The first read of the command loads what every read needs (tables).
    command.ReadPictures({dir.filePath("twice/warm.jpg")});
    int64_t before = bytesRead();
    ASSERT_EQ(command.ReadPictures({once}).size(), 1);
    const int64_t single = bytesRead() - before;

    std::atomic<int> steps{0};
    QObject::connect(&command, &Cmd::ProgressStep, [&steps] { ++steps; });
    std::mutex seenMutex;
    std::map<ImageDef *, int> seen;
    before = bytesRead();
    const QVector<ImageDef *> read =
        command.ReadPictures({a, a, a, dir.filePath("twice/missing.jpg")}, [&](ImageDef *picture) {
            std::lock_guard<std::mutex> lock(seenMutex);
            ++seen[picture];
        });
    EXPECT_NEAR(bytesRead() - before, single, kProbeBytes);
    ASSERT_EQ(read.size(), 4);
    ASSERT_NE(read[0], nullptr);
    EXPECT_EQ(read[1], read[0]);
    EXPECT_EQ(read[2], read[0]);
    EXPECT_EQ(read[3], nullptr);
    EXPECT_EQ(seen, (std::map<ImageDef *, int>{{read[0], 1}}));
    EXPECT_EQ(steps.load(), 3);
    // Among others, in any order.
    const QVector<ImageDef *> mixed = command.ReadPictures({b, a, b});
    EXPECT_EQ(mixed, (QVector<ImageDef *>{ImageDef::Find(b), read[0], ImageDef::Find(b)}));
}

// An import reads a picture's metadata in the pass that decodes its pixels:
// no more of its file is read than for its size and its pixels at the
// preview's scale alone, and the description has everything the metadata
// gives (camera data, the flags of its blocks) and its preview.
TEST_F(CmdTest, AnImportReadsAPicturesMetadataWithItsPixels)
{
    for (const char *folder : {"warm", "one"})
        QDir().mkpath(dir.filePath(folder));
    const QString fixture = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    const QString photo = dir.filePath("one/JDW_0302.jpg");
    ASSERT_TRUE(QFile::copy(fixture, dir.filePath("warm/JDW_0303.jpg")));
    ASSERT_TRUE(QFile::copy(fixture, photo));
    CmdDef warm;
    warm.SetFolder(dir.filePath("warm"));
    ASSERT_EQ(pictureCounts(run(warm)), std::vector<int>{1});

    int64_t before = bytesRead();
    {
        const QByteArray utf8 = photo.toUtf8();
        GFL_FILE_INFORMATION info{};
        ASSERT_EQ(gflGetFileInformationExUTF8(utf8.constData(), -1, &info, 4), GFL_NO_ERROR);
        GFL_LOAD_PARAMS params;
        gflGetDefaultLoadParams(&params);
        params.Flags |= GFL_LOAD_ORIGINAL_DEPTH;
        GFL_BITMAP *pixels = nullptr;
        ASSERT_EQ(gflLoadBitmapReducedUTF8(utf8.constData(), 119, 180, &pixels, &params, nullptr), GFL_NO_ERROR);
        gflFreeBitmap(pixels);
    }
    const int64_t alone = bytesRead() - before;
    ASSERT_GT(alone, 0);

    CmdDef request;
    request.SetFolder(dir.filePath("one"));
    before = bytesRead();
    ASSERT_EQ(pictureCounts(run(request)), std::vector<int>{1});
    EXPECT_NEAR(bytesRead() - before, alone, kProbeBytes);
    const ImageDef *picture = ImageDef::Find(photo);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->hasExif);
    EXPECT_EQ(picture->exif.model, QStringLiteral("NIKON D7000"));
    EXPECT_DOUBLE_EQ(picture->exif.focal35mm, 27.0);
    EXPECT_TRUE(picture->exifInFile);
    EXPECT_TRUE(picture->hasXmp);
    EXPECT_TRUE(picture->hasIccProfile);
    EXPECT_TRUE(picture->hasIptc);
    EXPECT_TRUE(picture->previewBuilt);
}
