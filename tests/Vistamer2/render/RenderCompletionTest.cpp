// After a successful render: the sixteen usage events of the rendered
// definition, the completion sound, and nothing for a definition the queue
// no longer holds.
#include "RenderUiFixture.h"

#include "Vistamer2/render/RenderCompletion.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/projections/ZProjection.h"

#include "common/OtherThread.h"

#include <QFile>

namespace {

struct RenderCompletionTest : VoxTest::RenderUiFixture
{
};

// The pictures differ only in their lens model, so the camera type event can tell two kinds of
// lens apart. The 400 x 300 size plays no part in the resolution event.
QSharedPointer<ImageDef> picture(int lens)
{
    QSharedPointer<ImageDef> p(new ImageDef);
    p->path = "/pictures/a.jpg";
    p->width = 400;
    p->height = 300;
    p->lensModel = lens;
    return p;
}

CMatch2D points(int n) { return CMatch2D(n); }

} // namespace

TEST_F(RenderCompletionTest, SixteenEventsDescribeTheRenderedPanorama)
{
    PanoDef def(0);
    def.images = {picture(0), picture(0), picture(1)};
    // Both the longest stack and the number of distinct pictures are 3, which is what CREATE STACK
    // expects. It is neither the number of stacks (2) nor the sum of their entries (5).
    def.stacks = {{0, 1}, {0, 1, 2}};
    def.render_exposure_weights = true;
    def.colorEqMode = 2;
    // The RMS goes out in hundredths, cut and not rounded: 0.456 becomes 45.
    def.totalRMS = 0.456;
    // Two matched pairs with 10 and 5 points average 7.5, and the event carries the whole part, 7.
    def.matches.Set(0, 1, points(10));
    def.matches.Set(1, 2, points(5));
    // Both keep kinds count as green markers (2), and the stack-wide removal counts as a red one
    // (1).
    def.mask = {MaskData(0, 1, 1, MaskData::Keep), MaskData(0, 2, 2, MaskData::KeepStack),
                MaskData(1, 3, 3, MaskData::RemoveStack)};
    // The resolution event is the product of the output size: 4000 x 2000 = 8000000.
    def.nCols = 4000;
    def.nRows = 2000;
    def.render_fileType = "png";
    def.render_cut_mode = 2;
    def.render_alpha_diamond = false;
    def.SetProjection(2); // planar
    def.benchRenderTotal = 1234;
    const QStringList expected = {
        "MEDIA | CREATE/RENDERING TIME=1234",   "MEDIA | SOURCE/SOURCE CAMERA COUNT=3",
        "MEDIA | SOURCE/SOURCE CAMERA TYPE=2",  "MEDIA | CREATE/CREATE STACK=3",
        "MEDIA | CREATE/FUSION=1",              "MEDIA | CREATE/COLOR=2",
        "MEDIA | CREATE/RMS=45",                "MEDIA | CREATE/CONTROL POINTS=7",
        "MEDIA | CREATE/GREEN MARKERS=2",       "MEDIA | CREATE/RED MARKERS=1",
        "MEDIA | CREATE/RESOLUTION=8000000",    "MEDIA | CREATE/OUTPUT FORMAT=4",
        "MEDIA | CREATE/BLENDING CUT=2",        "MEDIA | CREATE/BLENDING DIAMOND=0",
        "MEDIA | CREATE/PANO PROJECTION=1",     "MEDIA | CREATE/FULL SPHERICAL PANO=0"};
    // Joining category, name and value into one string lets a single comparison cover the values,
    // the order of the events and their number.
    QStringList got;
    for (const RenderCompletionEvent &e : RenderCompletion::Events(def))
        got << e.category + "/" + e.name + "=" + e.value;
    EXPECT_EQ(got, expected);

    // Nothing to count sends zeros; a full equirectangular sphere sends code 0 and 1.
    PanoDef empty(0);
    empty.SetProjection(PROJECTION_SPHERICAL);
    empty.x_nMin = empty.y_nMin = 0.0;
    empty.x_nMax = empty.y_nMax = 1.0;
    // Keying by name alone loses no event, because the sixteen names differ even without their
    // categories.
    QHash<QString, QString> byName;
    for (const RenderCompletionEvent &e : RenderCompletion::Events(empty))
        byName.insert(e.name, e.value);
    // A missing event also fails here, since the lookup would then give an empty string and not
    // "0".
    for (const char *zero : {"CREATE STACK", "CONTROL POINTS", "GREEN MARKERS", "RED MARKERS", "SOURCE CAMERA TYPE",
                             "PANO PROJECTION"})
        EXPECT_EQ(byName.value(zero), "0") << zero;
    EXPECT_EQ(byName.value("FULL SPHERICAL PANO"), "1");
    // A definition whose render time was never set reports -1, which keeps it apart from a
    // measured time of 0.
    EXPECT_EQ(byName.value("RENDERING TIME"), "-1");

    struct Code
    {
        int type, code;
    };
    // The codes do not follow the order of the types: type 2 gives 1, while type 1 gives 3. Types
    // outside the table, such as 10 and 65535, fall back to 0, the code that type 0 has too.
    for (const Code &c : {Code{2, 1}, Code{4, 2}, Code{1, 3}, Code{3, 4}, Code{5, 5}, Code{6, 6}, Code{9, 7},
                          Code{7, 8}, Code{8, 9}, Code{0, 0}, Code{10, 0}, Code{65535, 0}})
        EXPECT_EQ(RenderCompletion::ProjectionCode(c.type), c.code) << c.type;
}

TEST(RenderCompletionCodes, EveryStoredOutputTypeHasItsFormatCode)
{
    // Code 0 stands for exr and also for types the table lacks, such as dpx. The match is
    // case-sensitive, so "JPG" gives 0 where "jpg" gives 2.
    const std::pair<const char *, int> cases[] = {{"exr", 0}, {"hdr", 1}, {"jpg", 2}, {"jpeg", 2}, {"zro", 3},
                                                  {"png", 4}, {"psd", 5}, {"psb", 5}, {"tif", 6},  {"tiff", 6},
                                                  {"dpx", 0}, {"JPG", 0}, {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(RenderCompletion::OutputFormatCode(QString::fromLatin1(c.first)), c.second) << c.first;
}

TEST_F(RenderCompletionTest, SoundAndEventsOnlyForAQueuedDefinition)
{
    const QString sound = dir.filePath("done.wav");
    QFile f(sound);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file only has to exist for its path to be accepted; the replaced playSound records the
    // name and plays nothing.
    f.write("RIFF");
    f.close();
    RendersManager manager;
    // The sound and the events go out with the queue free: another thread
    // reads the queue meanwhile (the render thread would take the same mutex).
    VoxTest::OtherThreadCheck readers;
    const auto queueFree = [&] { readers.check([&manager] { static_cast<void>(manager.Queue()); }); };
    QStringList played;
    RenderServices::instance().playSound = [&](const QString &file) {
        queueFree();
        played << file;
    };
    QList<RenderCompletionEvent> sent;
    const auto sink = [&](const RenderCompletionEvent &e) {
        // Only the first event of the whole test probes the queue. With the one sound played, that
        // makes the two checks expected at the end.
        if (sent.isEmpty())
            queueFree();
        sent << e;
    };

    PanoDef def(0);
    def.render_filenameTpl = "queued";
    manager.Insert(0, &def);
    PanoDef *queued = manager.Queue().value(0);
    ASSERT_TRUE(queued);
    settings->soundRenderDoneFullFilename = sound;

    // A null or freed definition: no sound, no event.
    EXPECT_FALSE(RenderCompletion::OnFinalRenderDone(&manager, nullptr, settings.get(), sink));
    // The definition is recognised by its address: def is still alive and was the one inserted,
    // yet it is refused, while the pointer read back from the queue is accepted.
    EXPECT_FALSE(RenderCompletion::OnFinalRenderDone(&manager, &def, settings.get(), sink));
    EXPECT_TRUE(played.isEmpty());
    EXPECT_TRUE(sent.isEmpty());

    EXPECT_TRUE(RenderCompletion::OnFinalRenderDone(&manager, queued, settings.get(), sink));
    EXPECT_EQ(played, QStringList{sound});
    EXPECT_EQ(sent.size(), 16);

    // Sound switched off: only the events.
    settings->soundRenderDoneEnable = false;
    EXPECT_TRUE(RenderCompletion::OnFinalRenderDone(&manager, queued, settings.get(), sink));
    EXPECT_EQ(played.size(), 1);
    // The list is not cleared between the calls, so 32 is 16 events from each accepted call.
    EXPECT_EQ(sent.size(), 32);
    // The hook captures this test's locals by reference, so it must be gone before they are
    // destroyed.
    RenderServices::instance().playSound = nullptr;
    EXPECT_EQ(readers.checked, 2);
    EXPECT_EQ(readers.blocked, 0);

    // The sound setting names local files only.
    EXPECT_EQ(RenderCompletion::SoundFile(sound), sound);
    // A URL, a folder and a missing file each yield an empty name, even when the URL points at a
    // file that exists.
    EXPECT_EQ(RenderCompletion::SoundFile("file://" + sound), QString());
    EXPECT_EQ(RenderCompletion::SoundFile(dir.path()), QString());
    EXPECT_EQ(RenderCompletion::SoundFile(dir.filePath("missing.wav")), QString());
}
