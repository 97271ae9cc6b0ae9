// The headless end-to-end program run as a user runs it, on small folders
// and projects made here: every refusal names its reason and its file,
// projects of both forms render, the optimised project is written beside the
// output, and no scratch or partial file outlives a run, even one that is
// interrupted.
#include "../detection/SyntheticRig.h"
#include "common/FileSizeLimit.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "common/DamagedFiles.h"
#include "common/DamagedProjects.h"
#include "common/ImageDefFactory.h"
#include "common/PlantedScratch.h"
#include "common/TestData.h"
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZImage/picture/ImageDef.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDomDocument>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <memory>

namespace {

const QString program = QStringLiteral(VOX_END_TO_END);

struct Outcome
{
    int code = -1;
    QString out, err;
};

// The scratch prefix of this product and version, as the program sets it.
QString scratchPrefix()
{
    return QStringLiteral("Vistamer Oxel ") + QStringLiteral(VOX_VERSION).split('.').mid(0, 2).join('.');
}

struct EndToEnd : ::testing::Test
{
    void SetUp() override
    {
        if (!QFileInfo(program).isExecutable())
            GTEST_SKIP() << "the end-to-end program is not built: " << program.toStdString();
        QDir().mkpath(tmp());
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Scratch files of the runs go here, apart from every other program's.
    QString tmp() const { return dir.filePath(QStringLiteral("tmp")); }

    void start(QProcess &p, const QStringList &arguments) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp());
        for (const QString &name : added.keys())
            env.insert(name, added.value(name));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        const QStringList all = QStringList{QStringLiteral("--threads"), QStringLiteral("2")} + arguments;
        if (wrapper.isEmpty())
            p.start(program, all);
        else
            p.start(wrapper.first(), wrapper.mid(1) + QStringList{program} + all);
    }
    Outcome run(const QStringList &arguments) const
    {
        QProcess p;
        start(p, arguments);
        Outcome o;
        if (!p.waitForFinished(300000))
            return o;
        o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        o.err = QString::fromLocal8Bit(p.readAllStandardError());
        return o;
    }

    // Three views of one synthetic world 30 degrees apart, in `folder`.
    void views(const QString &folder, int width = 480, int height = 360) const
    {
        QDir().mkpath(folder);
        const VoxTest::RigWorld world(6);
        for (int v = 0; v < 3; ++v)
            ASSERT_TRUE(world.View(width, height, 30.0 * v, 50.0)
                            .save(QDir(folder).filePath(QStringLiteral("v%1.png").arg(v))));
    }
    // The scratch folders in the runs' temporary folder.
    QStringList scratchLeft() const
    {
        return QDir(tmp()).entryList({scratchPrefix() + "*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    // The output size the program printed.
    static QSize outputSize(const Outcome &o)
    {
        const auto m = QRegularExpression(QStringLiteral("output (\\d+) x (\\d+)")).match(o.out);
        return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
    }

    QTemporaryDir dir;
    // A program the end-to-end program runs under (with its arguments); none when empty.
    QStringList wrapper;
    // Variables added to the end-to-end program's environment.
    QProcessEnvironment added;
    // The project `name` of two pictures of width x height, placed by hand 30
    // degrees apart (50 degrees wide each), cylindrical, cropped to them,
    // saved for an 8-bit output; its path, or none when a step failed
    // (reported).
    QString twoPictureProject(const QStringList &pictures, int width, int height, const char *name) const
    {
        PanoDef def(0);
        for (int k = 0; k < 2; ++k) {
            ImageDef *picture = nullptr;
            if (!ImageDef::Get(pictures.value(k), picture, true) || !picture) {
                ADD_FAILURE() << "picture " << pictures.value(k).toStdString() << " not read";
                return {};
            }
            def.images.append(QSharedPointer<ImageDef>(picture, [](ImageDef *) {}));
            def.cameras.append(
                VoxTest::makeCamera(width, height, 50 * M_PI / 180, (k * 30 - 15) * M_PI / 180, 0, 0));
            def.colorTrfs.append(ColorTrf());
        }
        def.layers.resize(1);
        for (int k = 0; k < 2; ++k)
            def.layers[0].images.append(BlendedLayerImage(k, 1, 1, 0));
        def.render_fileDepth = 8;
        def.fitMode() = 0;
        def.SetProjection(1);
        def.AutoCropToPictures();
        const QString project = path(QLatin1String(name));
        QString error;
        if (!def.SaveProject(project, false, &error)) {
            ADD_FAILURE() << error.toStdString();
            return {};
        }
        return project;
    }
    // A project of two float pictures of one colour, written as `type`
    // ("exr" or "hdri"), placed by hand side by side with some overlap;
    // its path, or none when a step failed (reported).
    QString floatProject(const float colour[3], const char *type) const
    {
        QStringList files;
        for (int k = 0; k < 2; ++k) {
            GFL_BITMAP *b = gflAllocBitmap(GFL_RGB, 64, 48, 32, 4);
            if (!b) {
                ADD_FAILURE() << "no bitmap";
                return {};
            }
            for (int y = 0; y < 48; ++y) {
                float *line = reinterpret_cast<float *>(b->Data + size_t(y) * b->BytesPerLine);
                for (int x = 0; x < 64; ++x)
                    std::copy(colour, colour + 3, line + 3 * x);
            }
            GFL_SAVE_PARAMS p;
            gflGetDefaultSaveParams(&p);
            p.FormatIndex = gflGetFormatIndexByName(type);
            files << path(QStringLiteral("p%1.%2").arg(k).arg(std::string(type) == "exr" ? "exr" : "hdr"));
            const GFL_ERROR saved = gflSaveBitmapUTF8(files.last().toUtf8().constData(), b, &p);
            gflFreeBitmap(b);
            if (saved != GFL_NO_ERROR) {
                ADD_FAILURE() << "picture " << files.last().toStdString() << " not written";
                return {};
            }
        }
        return twoPictureProject(files, 64, 48, "float.pano");
    }
    // Renders `project` as `type` into a folder of its own and hands every
    // pixel of the output, read back at its own depth (32-bit floats), to
    // `visit` with the pixel's count of components.
    void visitRenderedPixels(const QString &project, const char *type,
                             const std::function<void(const float *, int)> &visit) const
    {
        const QString out = path(QStringLiteral("out-%1").arg(type));
        const Outcome o = run({"--output", out, "--type", type, project});
        ASSERT_EQ(o.code, 0) << (o.out + o.err).toStdString();
        const QString file = out + "/panorama." + type;
        GFL_LOAD_PARAMS lp;
        gflGetDefaultLoadParams(&lp);
        lp.Flags |= GFL_LOAD_ORIGINAL_DEPTH;
        GFL_BITMAP *b = nullptr;
        ASSERT_EQ(gflLoadBitmapUTF8(file.toUtf8().constData(), &b, &lp, nullptr), GFL_NO_ERROR);
        const int bits = b->BitsPerComponent;
        if (bits == 32)
            for (int y = 0; y < b->Height; ++y)
                for (int x = 0; x < b->Width; ++x)
                    visit(reinterpret_cast<const float *>(b->Data + size_t(y) * b->BytesPerLine
                                                          + size_t(x) * b->BytesPerPixel),
                          b->ComponentsPerPixel);
        gflFreeBitmap(b);
        ASSERT_EQ(bits, 32);
    }
};

QString text(const Outcome &o) { return o.out + o.err; }

} // namespace

TEST_F(EndToEnd, RefusalsNameTheirReasonAndFileAndWriteNothing)
{
    QDir().mkpath(path("empty"));
    QDir().mkpath(path("one"));
    ASSERT_TRUE(VoxTest::RigWorld(1).View(320, 240, 0.0, 50.0).save(path("one/only.png")));
    // Grey pictures, which the description refuses.
    QDir().mkpath(path("grey"));
    for (int k = 0; k < 2; ++k) {
        QImage grey(320, 240, QImage::Format_Grayscale8);
        grey.fill(128);
        ASSERT_TRUE(grey.save(path(QStringLiteral("grey/g%1.jpg").arg(k))));
    }
    // Two colour pictures of one plain colour: nothing to match.
    QDir().mkpath(path("plain"));
    for (int k = 0; k < 2; ++k) {
        QImage plain(320, 240, QImage::Format_RGB32);
        plain.fill(qRgb(90, 120, 150));
        ASSERT_TRUE(plain.save(path(QStringLiteral("plain/p%1.png").arg(k))));
    }
    QFile garbage(path("garbage.pano"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a project\n");
    garbage.close();
    struct Case
    {
        QStringList arguments;
        int code;
        QString reason; // in the program's messages
    };
    const Case cases[] = {
        {{"--threads", "abc", path("one")}, 2, "--threads does not take the value \"abc\""},
        {{"--type", "../x", path("one")}, 2, "--type does not take the value \"../x\""},
        {{"--percent", "-5", path("one")}, 2, "--percent does not take the value \"-5\""},
        {{"--name", "../up", path("one")}, 2, "--name does not take the value \"../up\""},
        {{"--seams"}, 2, "--seams needs a value"},
        {{"--frobnicate", "1", path("one")}, 2, "unknown option --frobnicate"},
        {{path("missing")}, 1, path("missing") + " does not exist"},
        {{path("empty")}, 1, "the folder " + path("empty") + " holds no pictures"},
        {{path("one")}, 1, "the folder " + path("one") + " holds only one picture"},
        {{path("grey")}, 1, "in the folder " + path("grey") + ", g0.jpg: gray pictures are not supported."},
        {{path("plain")}, 1, "no two pictures of the folder " + path("plain") + " were found to overlap"},
        {{path("garbage.pano")}, 1, "The file " + path("garbage.pano") + " is not a project file"},
    };
    for (const Case &c : cases) {
        const Outcome o = run(QStringList{"--output", path("out")} + c.arguments);
        EXPECT_EQ(o.code, c.code) << c.arguments.join(' ').toStdString() << "\n" << text(o).toStdString();
        EXPECT_TRUE(o.err.contains(c.reason)) << c.reason.toStdString() << "\n" << o.err.toStdString();
        EXPECT_FALSE(o.out.contains("output: ")) << o.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("out/panorama.tif"))) << c.reason.toStdString();
    }
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith("usage: bench_end_to_end")) << help.out.toStdString();
}

TEST_F(EndToEnd, AFolderRendersAndItsOptimisedProjectRendersAgainInBothForms)
{
    views(path("views"));
    // A damaged picture among them is left out, named.
    QFile cut(path("views/cut.jpg"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    QByteArray jpeg;
    {
        QFile whole(path("whole.jpg"));
        ASSERT_TRUE(VoxTest::RigWorld(6).View(480, 360, 90.0, 50.0).save(&whole, "JPEG", 95));
        whole.close();
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        jpeg = whole.readAll();
    }
    cut.write(jpeg.left(jpeg.size() / 5));
    cut.close();

    for (const char *form : {"xml", "tag"}) {
        const QString out = path(QStringLiteral("out-%1").arg(form));
        const Outcome folder = run({"--output", out, "--project-form", form, path("views")});
        ASSERT_EQ(folder.code, 0) << text(folder).toStdString();
        EXPECT_TRUE(folder.err.contains(path("views/cut.jpg"))) << folder.err.toStdString();
        EXPECT_TRUE(folder.out.contains("pictures: 4 read, 3 in the panorama")) << folder.out.toStdString();
        EXPECT_TRUE(folder.out.contains("output: " + out + "/panorama.tif")) << folder.out.toStdString();
        EXPECT_TRUE(QFileInfo(out + "/panorama.tif").isFile());
        const QString project = out + "/panorama.pano";
        ASSERT_TRUE(folder.out.contains("project: " + project)) << folder.out.toStdString();
        QFile saved(project);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readLine().startsWith("<Version>"), QByteArray(form) == "tag") << form;
        saved.close();

        // The project renders again at its own size, and at half of it with --percent.
        const Outcome again = run({"--output", out + "/again", project});
        ASSERT_EQ(again.code, 0) << text(again).toStdString();
        EXPECT_TRUE(QFileInfo(out + "/again/panorama.tif").isFile());
        // Settled once more, the crop moves by a few pixels at most.
        const QSize full = outputSize(again);
        EXPECT_NEAR(full.width(), outputSize(folder).width(), outputSize(folder).width() / 20) << form;
        EXPECT_NEAR(full.height(), outputSize(folder).height(), outputSize(folder).height() / 20) << form;
        const Outcome half = run({"--output", out + "/half", "--percent", "50", project});
        ASSERT_EQ(half.code, 0) << text(half).toStdString();
        EXPECT_NEAR(outputSize(half).width(), full.width() / 2, 1) << form;
        EXPECT_NEAR(outputSize(half).height(), full.height() / 2, 1) << form;
    }
}

// Another user planted folders in the scratch folder under the names of the
// first two scratch sub-folders of the next 3000 processes, each with links
// 0 to 9 to files of the user's: a render that swaps (a small memory pool)
// writes through none of them, leaves them as they were and completes in
// folders of its own, which it removes at its end.
TEST_F(EndToEnd, ScratchFoldersPlantedForTheNextProcessesAreNeverEntered)
{
    views(path("large"), 1600, 1200);
    QDir().mkpath(path("victims"));
    VoxTest::PlantedScratch plants(path("victims"));
    const QList<qint64> pids = VoxTest::PlantedScratch::nextProcessNumbers(3000);
    QStringList names;
    for (const qint64 pid : pids)
        for (const char *n : {".0", ".1"})
            names << scratchPrefix() + "." + QString::number(pid) + n;
    ASSERT_TRUE(plants.plant(tmp(), names));
    QProcess p;
    start(p, {"--output", path("out"), "--memory", "16", path("large")});
    ASSERT_TRUE(p.waitForStarted(10000));
    const qint64 pid = p.processId();
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString said = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    ASSERT_TRUE(pids.contains(pid)) << "the program ran as process " << pid << ", beyond the planted folders";
    EXPECT_EQ(p.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(QFileInfo(path("out/panorama.tif")).isFile()) << said.toStdString();
    EXPECT_TRUE(plants.changed().isEmpty()) << plants.changed().join(' ').toStdString();
    EXPECT_TRUE(plants.disturbed().isEmpty()) << plants.disturbed().join(' ').toStdString();
    QStringList left = scratchLeft();
    for (const QString &name : names)
        left.removeOne(name);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST_F(EndToEnd, AProjectWhosePictureIsGoneNamesIt)
{
    views(path("views"));
    const QString out = path("out");
    ASSERT_EQ(run({"--output", out, path("views")}).code, 0);
    ASSERT_TRUE(QFile::remove(path("views/v1.png")));
    const Outcome o = run({"--output", out + "/again", out + "/panorama.pano"});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains("the picture " + path("views/v1.png") + " of the project " + out + "/panorama.pano"))
        << o.err.toStdString();
    EXPECT_FALSE(o.out.contains("output: "));
}

TEST_F(EndToEnd, AFailedRunIsOneAndAFullDiskKeepsTheOldProject)
{
    views(path("views"));
    const QString out = path("out");
    ASSERT_EQ(run({"--output", out, path("views")}).code, 0);
    const QString project = out + "/panorama.pano";
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray old = file.readAll();
    file.close();

    // A project with nothing to render.
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(old));
    const QDomElement layers = doc.documentElement().firstChildElement("layers");
    ASSERT_FALSE(layers.isNull());
    doc.documentElement().removeChild(layers);
    const QString bare = path("no-layers.pano");
    QFile b(bare);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(doc.toByteArray());
    b.close();
    const Outcome nothing = run({"--output", path("bare"), bare});
    EXPECT_EQ(nothing.code, 1) << text(nothing).toStdString();
    EXPECT_FALSE(nothing.out.contains("output: "));

    // Files stop growing at 2 KiB, as on a full disk: the project beside the
    // output is not written, the old one keeps every byte.
    Outcome full;
    {
        VoxTest::FileSizeLimit limit(2048);
        ASSERT_TRUE(limit.ok());
        full = run({"--output", out, path("views")});
    }
    EXPECT_EQ(full.code, 1) << text(full).toStdString();
    EXPECT_TRUE(full.err.contains("the project " + project + " was not written: ")) << full.err.toStdString();
    EXPECT_FALSE(full.out.contains("project: ")) << full.out.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old);
}

TEST_F(EndToEnd, LeftoversOfDeadRunsArePurgedAndAnInterruptedRunLeavesNothing)
{
    // A process that has ended: its leftovers are stale.
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QString dead = QString::number(ended.processId() ? ended.processId() : 999999);
    const QString stale = tmp() + "/" + scratchPrefix() + "." + dead + ".0";
    QDir().mkpath(stale);
    for (const char *name : {"0", "1"}) {
        QFile f(stale + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("swap");
    }
    const QString out = path("out");
    QDir().mkpath(out);
    const QString stalePartial = out + "/.panorama.tif.partial-" + dead + "-a1B2c3";
    // A partial file of this (running) test process is not the program's to remove.
    const QString livePartial =
        out + "/.other.tif.partial-" + QString::number(QCoreApplication::applicationPid()) + "-a1B2c3";
    for (const QString &p : {stalePartial, livePartial}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    views(path("views"));
    const Outcome o = run({"--output", out, "--memory", "16", path("views")});
    ASSERT_EQ(o.code, 0) << text(o).toStdString();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_FALSE(QFileInfo::exists(stalePartial));
    EXPECT_TRUE(QFileInfo::exists(livePartial));
    // The run's own scratch folders are gone too.
    EXPECT_TRUE(scratchLeft().isEmpty()) << scratchLeft().join(' ').toStdString();

    // Interrupted while its scratch files exist (a small memory pool swaps;
    // larger views keep the run going well past the first swap).
    views(path("large"), 1600, 1200);
    for (const int signal : {SIGTERM, SIGINT}) {
        QProcess p;
        start(p, {"--output", path("interrupted"), "--memory", "16", path("large")});
        ASSERT_TRUE(p.waitForStarted(10000));
        const QString mine = scratchPrefix() + "." + QString::number(p.processId()) + ".";
        bool seen = false;
        for (int i = 0; i < 60000 && !seen && p.state() == QProcess::Running; ++i) {
            for (const QString &name : QDir(tmp()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                seen = seen || (name.startsWith(mine) && !QDir(tmp() + "/" + name).isEmpty());
            if (!seen)
                QThread::msleep(1);
        }
        ASSERT_TRUE(seen) << "no scratch file appeared";
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 128 + signal) << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
        EXPECT_TRUE(scratchLeft().isEmpty()) << scratchLeft().join(' ').toStdString();
        EXPECT_TRUE(QDir(path("interrupted")).entryList({"*partial*"}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

// Damaged files beside the pictures: the panorama of the good ones, and one
// line for each damaged file, naming it and why it was left out.
TEST_F(EndToEnd, DamagedFilesAreLeftOutWithOneLineEach)
{
    views(path("mixed"));
    auto write = [this](const char *name, const QByteArray &bytes) {
        QFile f(path(QStringLiteral("mixed/") + QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // A TIFF header for 100000 x 100000 palette pixels with 16 bytes of data.
    write("palette.tif", VoxTest::paletteTiff(100000, 100000));
    write("words.jpg", "words, not a picture");
    // A PNG header for 48000 x 48000 RGBA with an image stream of a few bytes.
    QFile png(VoxTest::fixture(QStringLiteral("ZGFL/corrupt/huge-header-tiny-data.png")));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    write("bomb.png", png.readAll());
    write("notes.txt", "a note: no picture, so no line");

    const Outcome o = run({"--output", path("out"), path("mixed")});
    ASSERT_EQ(o.code, 0) << text(o).toStdString();
    EXPECT_TRUE(o.out.contains("pictures: 3 read, 3 in the panorama")) << o.out.toStdString();
    const struct
    {
        const char *name, *reason;
    } left[] = {{"palette.tif", "declared size 100000 \u00d7 100000 is too large."},
                {"words.jpg", "not a picture."},
                {"bomb.png", "declared size 48000 \u00d7 48000 is too large."}};
    for (const auto &l : left) {
        const QString line = "in the folder " + path("mixed") + ", " + l.name + ": " + QString::fromUtf8(l.reason);
        EXPECT_EQ(o.err.count(QString::fromLatin1(l.name)), 1) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(line)) << line.toStdString() << "\n" << o.err.toStdString();
    }
    EXPECT_FALSE(o.err.contains("notes.txt")) << o.err.toStdString();
    EXPECT_TRUE(QFileInfo(path("out/panorama.tif")).isFile());
}

// Pictures that cannot be opened (no read permission, a name that is not
// UTF-8 text) or decoded (a JPEG cut short): the panorama of the others, and
// one line for each, naming it and why it was left out.
TEST_F(EndToEnd, PicturesThatCannotBeOpenedAreLeftOutWithOneLineEach)
{
    // Root reads a file of mode 000: the run then goes without the
    // capabilities that let it.
    if (geteuid() == 0) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            GTEST_SKIP() << "running as root without setpriv: a file of mode 000 cannot be made unreadable";
        wrapper = QStringList{QStringLiteral("setpriv"), QStringLiteral("--bounding-set"),
                              QStringLiteral("-dac_override,-dac_read_search")};
    }
    views(path("mixed"));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(VoxTest::RigWorld(6).View(480, 360, 90.0, 50.0).save(&buffer, "JPEG", 95));
    }
    auto write = [this](const QByteArray &name, const QByteArray &bytes) {
        FILE *f = std::fopen((QFile::encodeName(path("mixed")) + '/' + name).constData(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f), size_t(bytes.size()));
        std::fclose(f);
    };
    write("cut.jpg", jpeg.left(jpeg.size() / 2));
    write("locked.jpg", jpeg);
    ASSERT_TRUE(QFile::setPermissions(path("mixed/locked.jpg"), QFileDevice::Permissions()));
    write("b\xFF\xFE.jpg", jpeg);

    const Outcome o = run({"--output", path("out"), path("mixed")});
    QFile::setPermissions(path("mixed/locked.jpg"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_EQ(o.code, 0) << text(o).toStdString();
    EXPECT_TRUE(o.out.contains("pictures: 4 read, 3 in the panorama")) << o.out.toStdString();
    const QString folder = "error: in the folder " + path("mixed") + ", ";
    const QStringList lines = {
        folder + "locked.jpg: the file cannot be opened.",
        folder + "b%FF%FE.jpg: its name is not valid UTF-8 text; rename the file to open it.",
        "error: Error reading " + path("mixed/cut.jpg") + ": truncated JPEG",
    };
    const QStringList err = o.err.split('\n');
    for (const QString &line : lines)
        EXPECT_EQ(err.count(line), 1) << line.toStdString() << "\n" << o.err.toStdString();
    for (const char *name : {"locked.jpg", "b%FF%FE.jpg", "cut.jpg"})
        EXPECT_EQ(o.err.count(QLatin1String(name)), 1) << name << "\n" << o.err.toStdString();
    EXPECT_FALSE(o.err.contains("GFL")) << o.err.toStdString();
    EXPECT_TRUE(QFileInfo(path("out/panorama.tif")).isFile());
}

// A project whose picture is now a folder of the same name: the run names
// the picture and why it is none, as the window does.
TEST_F(EndToEnd, AProjectWhosePictureIsAFolderNamesItAndWhy)
{
    views(path("views"));
    const QString out = path("out");
    ASSERT_EQ(run({"--output", out, path("views")}).code, 0);
    ASSERT_TRUE(QFile::remove(path("views/v1.png")));
    ASSERT_TRUE(QDir().mkpath(path("views/v1.png")));
    const Outcome o = run({"--output", out + "/again", out + "/panorama.pano"});
    EXPECT_EQ(o.code, 1);
    const QString line = "error: " + path("views/v1.png") + ": it is a folder, not a picture (a picture of the project "
        + out + "/panorama.pano)";
    EXPECT_TRUE(o.err.contains(line)) << o.err.toStdString();
    EXPECT_FALSE(o.out.contains("output: "));
}

// A picture whose name holds a control character, which no project can
// store: left out at the description with one line naming it and why, so
// that the project beside the output is still written.
TEST_F(EndToEnd, APictureNamedWithAControlCharacterIsLeftOutAndTheProjectIsWritten)
{
    views(path("views"));
    ASSERT_TRUE(VoxTest::RigWorld(6).View(480, 360, 90.0, 50.0).save(path("views/a\u0001b.png")));
    const Outcome o = run({"--output", path("out"), path("views")});
    ASSERT_EQ(o.code, 0) << text(o).toStdString();
    const QString line = "in the folder " + path("views")
        + ", a\u0001b.png: its name holds the character U+0001, which projects and workspaces cannot store; "
          "rename the file";
    EXPECT_TRUE(o.err.contains(line)) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains("pictures: 3 read, 3 in the panorama")) << o.out.toStdString();
    EXPECT_TRUE(o.out.contains("project: " + path("out") + "/panorama.pano")) << o.out.toStdString();
}

// Camera RAW files cut short (at a tenth, half and nine tenths of their
// bytes) beside two photographs that overlap: each cut file is named with
// its reason, once, and left out; the two make their panorama.
TEST_F(EndToEnd, CutCameraRawFilesAreLeftOutAndTheOthersMakeTheirPanorama)
{
    const QString folder = path("mixed");
    const QString dng = VoxTest::sharedData(QStringLiteral("raw-dng/colorchart.dng"));
    const QStringList cut = VoxTest::writeTwoPhotographsAndCutRawFiles(folder, {VoxTest::canonCr2(), dng});
    ASSERT_EQ(cut.size(), dng.isEmpty() ? 3 : 6);

    const Outcome o = run({"--output", path("out"), folder});
    ASSERT_EQ(o.code, 0) << text(o).toStdString();
    EXPECT_TRUE(o.out.contains("pictures: 2 read, 2 in the panorama (1 panoramas found)")) << o.out.toStdString();
    const QStringList err = o.err.split('\n');
    for (const QString &name : cut) {
        const QString line = "error: in the folder " + folder + ", " + name + ": truncated camera RAW file.";
        EXPECT_EQ(err.count(line), 1) << line.toStdString() << "\n" << o.err.toStdString();
        EXPECT_EQ(o.err.count(name), 1) << name.toStdString() << "\n" << o.err.toStdString();
    }
    EXPECT_FALSE(o.err.contains("overlap")) << o.err.toStdString();
    EXPECT_TRUE(QFileInfo(path("out/panorama.tif")).isFile());
    VOX_SHARED_OR_SKIP(present, "raw-dng/colorchart.dng");
}

// A whole camera RAW file whose picture data was zeroed in the middle, beside
// two photographs that overlap: named once with its reason and left out; the
// two make their panorama.
TEST_F(EndToEnd, ADamagedCameraRawFileIsLeftOutAndTheOthersMakeTheirPanorama)
{
    const QString folder = path("mixed");
    ASSERT_TRUE(VoxTest::writeTwoPhotographsAndCutRawFiles(folder, {}).isEmpty());
    ASSERT_TRUE(QFileInfo(folder + "/JDW_0303.jpg").isFile());
    const QString bad = VoxTest::writeZeroedRawFile(folder, VoxTest::canonCr2(), "bad.CR2");
    ASSERT_FALSE(bad.isEmpty());

    const Outcome o = run({"--output", path("out"), folder});
    ASSERT_EQ(o.code, 0) << text(o).toStdString();
    EXPECT_TRUE(o.out.contains("pictures: 3 read, 2 in the panorama (1 panoramas found)")) << o.out.toStdString();
    EXPECT_EQ(o.err.split('\n').count("error: Error reading " + bad + ": damaged camera RAW file"), 1)
        << o.err.toStdString();
    EXPECT_EQ(o.err.count("bad.CR2"), 1) << o.err.toStdString();
    EXPECT_FALSE(o.err.contains("overlap")) << o.err.toStdString();
    EXPECT_TRUE(QFileInfo(path("out/panorama.tif")).isFile());
}

// Float pictures of one colour with values up to 4, placed by hand: an EXR
// and an HDR output of their project keep the values above 1.
TEST_F(EndToEnd, AFloatOutputOfFloatPicturesKeepsValuesAboveOne)
{
    const float colour[3] = {4.0f, 2.0f, 0.25f};
    const QString project = floatProject(colour, "exr");
    ASSERT_FALSE(project.isEmpty());

    for (const char *type : {"exr", "hdr"}) {
        SCOPED_TRACE(type);
        // Every pixel a picture covers holds the pictures' colour (RGBE keeps
        // 8 bits of the largest component's mantissa).
        int covered = 0;
        float largest[3] = {0, 0, 0}, smallest[3] = {1e9f, 1e9f, 1e9f};
        ASSERT_NO_FATAL_FAILURE(visitRenderedPixels(project, type, [&](const float *px, int components) {
            if (components == 4 && px[3] == 0.0f)
                return;
            ++covered;
            for (int c = 0; c < 3; ++c) {
                largest[c] = std::max(largest[c], px[c]);
                smallest[c] = std::min(smallest[c], px[c]);
            }
        }));
        ASSERT_GT(covered, 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(largest[c], colour[c], colour[0] / 128) << c;
            EXPECT_NEAR(smallest[c], colour[c], colour[0] / 128) << c;
        }
    }
}

// Pictures holding values near 2^127: the OpenEXR output of their render
// holds values within the half-float range only (a reader taking the file as
// half floats would meet infinities beyond it), and the HDR output finite
// values, within its own range.
TEST_F(EndToEnd, AnExrOutputOfHugeValuesHoldsFiniteValuesOnly)
{
    const float colour[3] = {1.5e38f, 1.0e38f, 2.0f};
    const QString project = floatProject(colour, "hdri");
    ASSERT_FALSE(project.isEmpty());
    for (const char *type : {"exr", "hdr"}) {
        SCOPED_TRACE(type);
        int notFinite = 0, beyondHalf = 0, covered = 0;
        ASSERT_NO_FATAL_FAILURE(visitRenderedPixels(project, type, [&](const float *px, int components) {
            covered += components < 4 || px[3] != 0.0f;
            for (int c = 0; c < components; ++c) {
                notFinite += !std::isfinite(px[c]);
                beyondHalf += std::fabs(px[c]) > 65504.0f;
            }
        }));
        EXPECT_GT(covered, 0);
        EXPECT_EQ(notFinite, 0);
        if (std::string(type) == "exr") {
            EXPECT_EQ(beyondHalf, 0);
        }
    }
}

// Projects whose projection parameters lie outside their ranges (the fisheye
// and planar views of infinite or huge fields), or a tag-text project cut
// after its second picture, are refused by name before any work.
TEST_F(EndToEnd, ProjectsWithValuesOutOfRangeOrCutAreRefusedByName)
{
    views(path("views"));
    const QString out = path("out");
    ASSERT_EQ(run({"--output", out, path("views")}).code, 0);
    QFile saved(out + "/panorama.pano");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(saved.readAll());
    saved.close();
    const QRegularExpression projection(QStringLiteral("<projection ([^>]*) type=\"\\d+\"([^>]*)>\\s*<params[^>]*/>"));
    ASSERT_TRUE(xml.contains(projection));
    const struct
    {
        const char *name, *type, *param0, *range;
    } cases[] = {
        {"fisheye-inf", "9", "inf", "0.02 to 2"},
        {"fisheye-huge", "9", "1e308", "0.02 to 2"},
        {"planar-inf", "2", "inf", "0 to 0.99"},
    };
    for (const auto &c : cases) {
        const QString project = path(QStringLiteral("%1.pano").arg(c.name));
        QString text = xml;
        text.replace(projection,
                     QStringLiteral("<projection \\1 type=\"%1\"\\2><params param0=\"%2\"/>").arg(c.type, c.param0));
        QFile f(project);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        const Outcome o = run({"--output", path("refused"), project});
        EXPECT_EQ(o.code, 1) << text.toStdString();
        const QString reason = QStringLiteral("The project %1 cannot be read: the element projection/params has "
                                              "param0 = %2, which is not a number from %3.")
                                   .arg(project, c.param0, c.range);
        EXPECT_TRUE(o.err.contains(reason)) << o.err.toStdString();
        EXPECT_FALSE(o.out.contains("output: ")) << o.out.toStdString();
    }

    // The same project in the tag-text form, cut after its second picture.
    ASSERT_EQ(run({"--output", path("tag"), "--project-form", "tag", path("views")}).code, 0);
    QFile tag(path("tag/panorama.pano"));
    ASSERT_TRUE(tag.open(QIODevice::ReadOnly));
    const QByteArray bytes = tag.readAll();
    const QByteArray part = VoxTest::cutAfterSecondPicture(bytes);
    ASSERT_FALSE(part.isEmpty());
    const QString cut = path("cut.pano");
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(part);
    f.close();
    const Outcome o = run({"--output", path("refused"), cut});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(
        o.err.contains(QStringLiteral("The project %1 cannot be read: the file is cut short (line %2, column 1).")
                           .arg(cut)
                           .arg(part.count('\n') + 1)))
        << o.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("refused/panorama.tif")));
}

// The program's own tag-text project, whole but for one section: without its
// render settings it renders as a new panorama would (at full size), and so
// it does without its colour records or its projection; without a picture's
// camera it is refused by that section's name. Hand-made files that go on
// after their last section are refused by their bad value. None is called
// cut short.
TEST_F(EndToEnd, WholeTagTextProjectsLackingASectionAreNotCalledCut)
{
    views(path("views"));
    const Outcome first = run({"--output", path("tag"), "--project-form", "tag", path("views")});
    ASSERT_EQ(first.code, 0) << text(first).toStdString();
    QFile tag(path("tag/panorama.pano"));
    ASSERT_TRUE(tag.open(QIODevice::ReadOnly));
    const QByteArray bytes = tag.readAll();
    const QString project = path("edited.pano");
    const auto runOn = [&](const QByteArray &text, const QString &out) {
        QFile f(project);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        return run({"--output", path(out), project});
    };
    const Outcome whole = runOn(bytes, "whole");
    ASSERT_EQ(whole.code, 0) << text(whole).toStdString();
    for (const char *section : {"FinalRender", "Color", "Projection"}) {
        const Outcome o = runOn(VoxTest::withoutSections(bytes, section), section);
        EXPECT_EQ(o.code, 0) << section << ": " << text(o).toStdString();
        EXPECT_TRUE(QFileInfo(path(section) + "/panorama.tif").isFile()) << section;
        if (QByteArray(section) == "FinalRender") {
            EXPECT_EQ(outputSize(o), outputSize(whole)) << text(o).toStdString();
        }
    }

    const Outcome noCamera = runOn(VoxTest::withoutSections(bytes, "Camera", 1), "camera");
    EXPECT_EQ(noCamera.code, 1);
    EXPECT_TRUE(noCamera.err.contains(
        QStringLiteral("The project %1 cannot be read: the file has no Camera section for picture 1 (%2).")
            .arg(project, path("views/v1.png"))))
        << noCamera.err.toStdString();

    // By hand: no thumbnail, and three line ends after the last section.
    QByteArray hand = VoxTest::withoutSections(bytes, "Thumbnail").trimmed() + "\r\n\r\n\r\n";
    QByteArray infinite = hand;
    const int f = infinite.indexOf("<F>");
    infinite.replace(f, infinite.indexOf("</F>", f) - f, "<F> inf ");
    QByteArray beyond = hand;
    const int image1 = beyond.indexOf("<Image1>");
    ASSERT_GE(image1, 0);
    beyond.replace(image1, beyond.indexOf("</Image2>", image1) - image1,
                   "<Image1> 7 </Image1>\r\n<Image2> 9 ");
    const struct
    {
        QByteArray text;
        QString reason;
    } refused[] = {
        {infinite, QStringLiteral("The project %1 cannot be rendered: the camera of the picture %2 has the unusable "
                                  "value f = inf.")
                       .arg(project, path("views/v0.png"))},
        {beyond, QStringLiteral("has Image1 = 7, which names no picture of the project (it holds 3, numbered from 0).")},
    };
    for (const auto &c : refused) {
        const Outcome o = runOn(c.text, "refused");
        EXPECT_EQ(o.code, 1);
        EXPECT_TRUE(o.err.contains(c.reason)) << o.err.toStdString();
        EXPECT_FALSE(o.err.contains("cut short")) << o.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(path("camera/panorama.tif")));
    EXPECT_FALSE(QFileInfo::exists(path("refused/panorama.tif")));
}

namespace {

// `view` saved as a JPEG at `path`, with an IPTC block whose keyword is
// `keyword` and an EXIF block whose camera make is `make` (none for null).
void writeJpeg(const QString &path, const QImage &view, const char *keyword, const char *make)
{
    ASSERT_TRUE(view.save(path, "JPEG", 95));
    if (!keyword && !make)
        return;
    GFL_LOAD_PARAMS load;
    gflGetDefaultLoadParams(&load);
    GFL_BITMAP *bitmap = nullptr;
    ASSERT_EQ(gflLoadBitmapUTF8(path.toUtf8().constData(), &bitmap, &load, nullptr), GFL_NO_ERROR);
    QByteArray name("Keywords"), value(keyword ? keyword : "");
    GFL_IPTC_ENTRY item{0x0219, name.data(), value.data()};
    const GFL_IPTC_DATA iptc{1, &item};
    if (keyword)
        gflBitmapSetIPTC(bitmap, &iptc);
    if (make) {
        auto *exif = static_cast<GFL_EXIF_DATAEX *>(gflMemoryAlloc(sizeof(GFL_EXIF_DATAEX)));
        std::memset(exif, 0, sizeof(*exif));
        gflBitmapSetEXIFValueString2(exif, GFL_EXIF_MAIN_IFD, 271, make);
        gflBitmapSetEXIF2(bitmap, exif);
        gflFreeEXIF2(exif);
    }
    GFL_SAVE_PARAMS save;
    gflGetDefaultSaveParams(&save);
    save.FormatIndex = gflGetFormatIndexByName("jpeg");
    save.Flags |= GFL_SAVE_ICC_PROFILE; // and the other blocks
    const GFL_ERROR saved = gflSaveBitmapUTF8(path.toUtf8().constData(), bitmap, &save);
    gflFreeBitmap(bitmap);
    ASSERT_EQ(saved, GFL_NO_ERROR);
}

// The IPTC keyword of a file, empty without one.
QString keywordOf(const QString &path)
{
    GFL_IPTC_DATA *iptc = gflLoadIPTCUTF8(path.toUtf8().constData());
    QString keyword;
    for (uint32_t k = 0; iptc && k < iptc->NumberOfItems; ++k)
        if (iptc->ItemsList[k].Id == 0x0219)
            keyword = QString::fromUtf8(iptc->ItemsList[k].Value);
    gflFreeIPTC(iptc);
    return keyword;
}

} // namespace

// A picture replaced by another photograph while the project renders, after
// its pixels were read and before the output takes its IPTC block: the render
// refuses it by name, as a picture changed after its detection is refused,
// and writes no output carrying the other file's block. The replacement is
// made by the program itself, preloaded with a stand-in for the user: a first
// run counts its opens of the picture, a second renames the other photograph
// over the picture right before the last of them (the output's block).
TEST_F(EndToEnd, APictureReplacedWhileTheRenderRunsIsRefusedByName)
{
    const QString shim = QStringLiteral(VOX_REPLACE_ON_OPEN);
    ASSERT_TRUE(QFileInfo(shim).isFile()) << shim.toStdString();
    QDir().mkpath(path("views"));
    const VoxTest::RigWorld world(6);
    const QString picture = path("views/v0.jpg");
    writeJpeg(picture, world.View(480, 360, 0.0, 50.0), "the first photograph", nullptr);
    writeJpeg(path("views/v1.jpg"), world.View(480, 360, 30.0, 50.0), nullptr, "Second Camera");
    writeJpeg(path("other.jpg"), world.View(640, 480, 200.0, 70.0), "another photograph", nullptr);
    ASSERT_EQ(keywordOf(picture).toStdString(), "the first photograph");
    ASSERT_NE(QFileInfo(path("other.jpg")).size(), QFileInfo(picture).size());

    const QString project =
        twoPictureProject({picture, path("views/v1.jpg")}, 480, 360, "views.pano");
    ASSERT_FALSE(project.isEmpty());

    const auto runWith = [&](const QString &out, int replaceAt) {
        added = QProcessEnvironment();
        added.insert(QStringLiteral("LD_PRELOAD"), shim);
        // The sanitizer's runtime then comes after the stand-in.
        const QString asan = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ASAN_OPTIONS"));
        added.insert(QStringLiteral("ASAN_OPTIONS"),
                     asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
        added.insert(QStringLiteral("VOX_REPLACE_WATCH"), picture);
        added.insert(QStringLiteral("VOX_REPLACE_LOG"), out + QStringLiteral(".log"));
        if (replaceAt > 0) {
            EXPECT_TRUE(QFile::copy(path("other.jpg"), path("replacement.jpg")));
            added.insert(QStringLiteral("VOX_REPLACE_AT"), QString::number(replaceAt));
            added.insert(QStringLiteral("VOX_REPLACE_WITH"), path("replacement.jpg"));
        }
        const Outcome o = run({"--output", out, project});
        added = QProcessEnvironment();
        return o;
    };

    const Outcome counted = runWith(path("counted"), 0);
    ASSERT_EQ(counted.code, 0) << text(counted).toStdString();
    EXPECT_EQ(keywordOf(path("counted/panorama.tif")).toStdString(), "the first photograph");
    QFile log(path("counted.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Its description, its pixels, its IPTC block at least; the last is the
    // block's.
    const int opens = log.readAll().count("P\n");
    ASSERT_GE(opens, 3);

    const qint64 before = QFileInfo(picture).size();
    const Outcome replaced = runWith(path("replaced"), opens);
    ASSERT_NE(QFileInfo(picture).size(), before) << "the picture was not replaced";
    const QString output = path("replaced/panorama.tif");
    EXPECT_NE(keywordOf(output).toStdString(), "another photograph")
        << "the output carries the replacing file's IPTC block";
    EXPECT_EQ(replaced.code, 1) << text(replaced).toStdString();
    const QString refusal = QStringLiteral("The picture %1 cannot be used: it changed on disk after it was read (its "
                                           "size is now %2 bytes instead of %3); reload the picture and detect again "
                                           "to use the new file.")
                                .arg(picture)
                                .arg(QFileInfo(picture).size())
                                .arg(before);
    EXPECT_TRUE(replaced.err.contains(refusal)) << refusal.toStdString() << "\n" << replaced.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_FALSE(replaced.out.contains("output: ")) << replaced.out.toStdString();
}
