/*
 * Checks the optimiser options record from four sides: what a reset keeps, what each numbered
 * preset sets, how the one-line summary is spelled, and how settings are chosen from a list of
 * pictures. Records are compared whole by flattening them to one string, which covers the XML, the
 * settings calls, the summary and a few fields added by hand. Table rows hold the expected values
 * for presets and picture sets, and a trace names the failing row. The tests share no state; each
 * builds its own records and, where needed, its own pictures and stacks.
 */
#include "VistamerKernel/kernel/OptimOptions.h"
#include "SettingsDoubles.h"

#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"

#include <QXmlStreamWriter>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Everything a record can say about itself through its stored forms and its
// summary, so two records can be compared whole.
QString wholeRecord(const OptimOptions &o)
{
    QString xml;
    QXmlStreamWriter w(&xml);
    w.writeStartElement("optim");
    o.WriteXml(w);
    w.writeEndElement();
    // The recorder keeps calls in the order they were made, so two records also differ if their
    // keys are written in another order.
    RecordingWriter s;
    o.SaveSettings(s, "x");
    QString text = xml + o.ParametersText();
    for (const auto &c : s.calls)
        text += c.first + "=" + c.second.toString() + ";";
    // These fields are appended directly, so a difference in one of them shows even where neither
    // a stored form nor the summary carries it.
    text += QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                .arg(o.optFinal2)
                .arg(o.optCam)
                .arg(o.stepGeomAnalysis_threshold)
                .arg(o.temporaryLinksForce)
                .arg(o.noExif)
                .arg(o.optFocal)
                .arg(o.optPos);
    return text;
}

// Starts from a default record, so whatever the preset leaves alone has the constructor's value.
OptimOptions preset(int n, bool doubled = false)
{
    OptimOptions o;
    o.ApplyPreset(n, doubled);
    return o;
}

} // namespace

TEST(OptimOptions, ResetKeepsThePositionAndLinkListsOnly)
{
    OptimOptions o;
    o.cam_positions = {1, 2, 3};
    o.matLGLink = {{4, {5}}};
    o.hardlinkGroups = {{6, 7}};
    o.rectA = QRectF(1, 2, 3, 4);
    o.indexes = {1};
    o.indexesToCompare = {2};
    o.cam_focal = {12, 13};
    o.cam_positionProvided = true;
    o.hardlink = true;
    o.cbpThreshold = 99;
    o.automaticSteps = false;
    o.resetPositions = false;
    o.mergeUnknowns = true;
    // The accessor returns a reference, so the flag is set through the call.
    o.keepOrientation() = true;
    o.Reset();
    EXPECT_TRUE(o.resetPositions);
    EXPECT_FALSE(o.mergeUnknowns);
    EXPECT_FALSE(o.keepOrientation());
    EXPECT_EQ(o.cam_positions, QVector<float>({1, 2, 3}));
    EXPECT_EQ(o.matLGLink.size(), 1);
    EXPECT_EQ(o.hardlinkGroups, QVector<QVector<int>>({{6, 7}}));
    EXPECT_EQ(o.rectA, QRectF(1, 2, 3, 4));
    EXPECT_TRUE(o.indexes.isEmpty());
    EXPECT_TRUE(o.indexesToCompare.isEmpty());
    // The focal list goes back to a single zero, not to an empty list.
    EXPECT_EQ(o.cam_focal, QVector<float>({0.0f}));
    EXPECT_FALSE(o.cam_positionProvided);
    EXPECT_FALSE(o.hardlink);
    EXPECT_EQ(o.cbpThreshold, 5.0f);
    EXPECT_TRUE(o.automaticSteps);
    EXPECT_EQ(o.EnabledStepCount(), 0);
    EXPECT_FALSE(o.HasOptimisationPass());
    // The lists that survive a reset are emptied by hand, since they would otherwise make the
    // comparison with a new record fail. rectA survives too but stays set here, so the comparison
    // also expects the flattened text not to carry it.
    o.matLGLink.clear();
    o.hardlinkGroups.clear();
    o.cam_positions.clear();
    EXPECT_EQ(wholeRecord(o), wholeRecord(OptimOptions()));
}

TEST(OptimOptions, PresetRows)
{
    struct Row
    {
        // The number given to ApplyPreset; it is also the trace that identifies the row in a
        // failure.
        int preset;
        // useGO optLG gridLG matrixLG optFinal1 optLens1 optFinal2 optLens2 stepGeomAnalysis cleanPoints cleanLinks
        const char *steps;
        int cbpMode;
        float cbpThreshold, cbpLinkThreshold;
        int focalHandling, distoHandling, offsetsHandling, groupingCriteria;
        int yprScope, focalScope, distoScope, offsetScope;
        bool automaticSettings, optCam, calibratedRig;
        float gaThreshold;
    };
    // distoHandling and offsetsHandling start at 3 and 9 to show which presets keep them.
    const Row rows[] = {
        {1, "11001101111", 0, 5, 40, -1, 3, 9, -1, 0, 2, 2, 2, true, true, false, 0.1f},
        {2, "01000010001", 2, 5, 40, -1, 3, 9, -1, 0, 2, 2, 2, true, true, false, 0.1f},
        {3, "00001100000", 0, 5, 40, -1, 3, 9, -1, 0, 2, 2, 2, true, true, false, 0.1f},
        {4, "00011101001", 2, 5, 50, 1, 3, 0, -1, 0, 0, 2, 2, false, true, false, 0.1f},
        {5, "00101101111", 0, 8, 40, -1, 3, 9, -1, 0, 2, 2, 2, false, true, false, 0.1f},
        {6, "00000000000", 0, 5, 40, -1, 3, 9, -1, 0, 2, 2, 2, true, false, false, 0.1f},
        {7, "00100001110", 0, 8, 40, -1, 0, 8, 5, 1, 2, 2, 1, false, true, true, 0.07f},
    };
    for (const Row &r : rows) {
        OptimOptions o;
        // Set before the preset is applied, so a 3 or 9 afterwards means the preset did not touch
        // the field. Preset 4 keeps the 3 but writes 0 over the 9; preset 7 replaces both, with 0
        // and 8.
        o.distoHandling = 3;
        o.offsetsHandling = 9;
        o.ApplyPreset(r.preset, false);
        // The order here must match the digits of the steps string. For preset 3, "00001100000"
        // has ones in places five and six, which are optFinal1 and optLens1.
        const bool got[] = {o.useGO,     o.optLG,    o.gridLG,           o.matrixLG,    o.optFinal1, o.optLens1,
                            o.optFinal2, o.optLens2, o.stepGeomAnalysis, o.cleanPoints, o.cleanLinks};
        QString steps;
        for (bool b : got)
            steps += b ? '1' : '0';
        SCOPED_TRACE(r.preset);
        EXPECT_EQ(steps.toStdString(), r.steps);
        EXPECT_EQ(o.cbpMode, r.cbpMode);
        EXPECT_EQ(o.cbpThreshold, r.cbpThreshold);
        // The same for every preset, so it has no column in the table.
        EXPECT_EQ(o.cbpLimit, 50);
        EXPECT_EQ(o.cbpLinkThreshold, r.cbpLinkThreshold);
        EXPECT_EQ(o.focalHandling, r.focalHandling);
        EXPECT_EQ(o.distoHandling, r.distoHandling);
        EXPECT_EQ(o.offsetsHandling, r.offsetsHandling);
        EXPECT_EQ(o.groupingCriteria, r.groupingCriteria);
        EXPECT_EQ(o.yprScope, r.yprScope);
        EXPECT_EQ(o.focalScope, r.focalScope);
        EXPECT_EQ(o.distoScope, r.distoScope);
        EXPECT_EQ(o.offsetScope, r.offsetScope);
        EXPECT_EQ(o.automaticSettings, r.automaticSettings);
        EXPECT_EQ(o.optCam, r.optCam);
        EXPECT_EQ(o.calibratedRig, r.calibratedRig);
        EXPECT_EQ(o.stepGeomAnalysis_threshold, r.gaThreshold);
        // A reset leaves this true, so each preset has to turn it off itself.
        EXPECT_FALSE(o.automaticSteps);
        EXPECT_TRUE(o.optFocal && o.optPos);
    }
}

TEST(OptimOptions, QuickIsEveryUnlistedNumberAndCustomChangesNothing)
{
    const QString quick = wholeRecord(preset(0));
    // 3 has a row of its own in the table above, yet it must equal preset 0, just as numbers
    // outside the range do.
    for (int n : {3, -1, 11, 8, 9})
        EXPECT_EQ(wholeRecord(preset(n)), quick) << n;

    OptimOptions o = preset(1);
    // Both values are moved off what preset 1 gives, so applying any row again would show.
    o.cbpThreshold = 7.0f;
    o.flagSO = true;
    const QString before = wholeRecord(o);
    // The doubling flag is passed as well, to show that 10 ignores it: the threshold stays 7 and
    // does not become 14.
    o.ApplyPreset(10, true);
    EXPECT_EQ(wholeRecord(o), before);
    EXPECT_EQ(o.cbpThreshold, 7.0f);
}

TEST(OptimOptions, DoubledCleaningThresholdComesAfterTheRow)
{
    // The row writes 5 and the doubling then makes it 10. Doubling first would be lost when the
    // row overwrites the threshold.
    EXPECT_EQ(preset(1, true).cbpThreshold, 10.0f);
    EXPECT_EQ(preset(5, true).cbpThreshold, 16.0f);
    EXPECT_EQ(preset(7, false).cbpThreshold, 8.0f);
}

TEST(OptimOptions, PresetKeepsListsAndClearsTheirFlags)
{
    OptimOptions o;
    o.cam_positions = {0.5f, 0.25f, 0};
    o.cam_positionProvided = true;
    o.hardlinkGroups = {{1, 2}};
    o.hardlink = true;
    o.matLGLink = {{3, {4}}};
    o.ApplyPreset(1, false);
    EXPECT_EQ(o.cam_positions.size(), 3);
    EXPECT_EQ(o.hardlinkGroups.size(), 1);
    EXPECT_EQ(o.matLGLink.size(), 1);
    EXPECT_FALSE(o.cam_positionProvided);
    EXPECT_FALSE(o.hardlink);
}

TEST(OptimOptions, StrongPresetStepsAndSummary)
{
    const OptimOptions o = preset(1);
    // The row of preset 1 has eight ones, but the count is seven: the summary below names seven
    // steps, and useGO has no entry of its own among them.
    EXPECT_EQ(o.EnabledStepCount(), 7);
    EXPECT_TRUE(o.HasOptimisationPass());
    EXPECT_EQ(o.ParametersText(),
              " Focal Pos Cam FocalHandling(-1) ModelHandling_disto(-1) ModelHandling_offset(-1) "
              "MultipleVPHandling(0) LG(1) F1 CBL(40) L1 GA(0) CBP(0,5,50) L2");
}

TEST(OptimOptions, SummaryOfEveryOptionalPart)
{
    OptimOptions o;
    o.optCam = false;
    o.cam_focalProvided = true;
    // Each focal is followed by a blank in the summary, including the last, hence "24.5 50 )" with
    // a space before the bracket.
    o.cam_focal = {24.5f, 50};
    o.cam_distortionProvided = true;
    o.cam_k1 = 0.25f;
    o.cam_k2 = -0.125f;
    o.cam_positionProvided = true;
    o.flagSO = o.flagSOH = true;
    o.matrixLG = true;
    o.matLG360 = true;
    o.matLGRow = 3;
    o.gridLG = true;
    o.geomAnalysisRequested = true;
    o.gaMode = 2;
    o.detectPair = true;
    o.detectPairA = 4;
    o.detectPairB = 9;
    o.optFinal2 = true;
    o.hardlink = true;
    EXPECT_EQ(o.ParametersText(),
              " Focale(24.5 50 ) Distor(0.25,-0.125,0) Locations FocalHandling(-1) "
              "ModelHandling_disto(-1) ModelHandling_offset(-1) MultipleVPHandling(0) SO SOH "
              "MLG(1,3,1,1) Grid GA(2) DP(4,9) F2 Hardlinks");
    // Fewer than the eight words from SO to Hardlinks in the summary, so a word there does not
    // always mean a counted step.
    EXPECT_EQ(o.EnabledStepCount(), 6);
    EXPECT_TRUE(o.HasCameraStep());
}

namespace {

// Pictures as descriptions that were never read from a file.
struct Pictures
{
    // The returned pointer and the one in the list stay valid as more pictures are added, because
    // the vector moves only its owning pointers and not the pictures.
    ImageDef *add(bool exif, const char *model, double focal, int lens = 0)
    {
        owned.emplace_back(new ImageDef);
        ImageDef *p = owned.back().get();
        p->hasExif = exif;
        p->exif.model = model;
        p->exif.focal35mm = focal;
        p->lensModel = lens;
        list.append(p);
        return p;
    }
    std::vector<std::unique_ptr<ImageDef>> owned;
    QList<ImageDef *> list;
};

} // namespace

TEST(OptimOptions, AutomaticSettingsFromThePictures)
{
    struct Case
    {
        const char *name;
        // In order: whether EXIF is present, camera model, 35 mm focal length, lens number.
        std::vector<std::tuple<bool, const char *, double, int>> pictures;
        int firstStackSize; // 0: no stacks
        bool hardLinked;
        // One expected scope serves the focal, distortion and offset scopes, which must always
        // agree.
        int grouping, scopes, ypr;
        bool noExif;
    };
    // Neighbouring cases differ in little, so each shows one rule. With three pictures, two
    // distinct focals give a grouping, but three distinct focals give 0. "combinations exceed
    // each" has two models and two focals, yet A24, B35 and A35 make three different pairs for
    // three pictures, so it also falls back to 0. Hard links change only the expected yprScope.
    const Case cases[] = {
        {"no pictures", {}, 0, false, 0, 0, 0, false},
        {"one camera", {{true, "A", 24, 0}, {true, "A", 24, 0}}, 1, false, 0, 2, 0, false},
        {"one camera, stacked", {{true, "A", 24, 0}, {true, "A", 24, 0}}, 2, false, 5, 2, 0, false},
        {"one camera, stacked, hard links", {{true, "A", 24, 0}, {true, "A", 24, 0}}, 2, true, 5, 2, 1, false},
        {"three focals", {{true, "A", 24, 0}, {true, "A", 35, 0}, {true, "A", 50, 0}}, 1, false, 0, 0, 0, false},
        {"two focals of three", {{true, "A", 24, 0}, {true, "A", 24, 0}, {true, "A", 50, 0}}, 1, false, 2, 1, 0, false},
        {"two models of three", {{true, "A", 24, 0}, {true, "B", 24, 0}, {true, "B", 24, 0}}, 1, false, 1, 1, 0, false},
        {"two lenses of three", {{true, "A", 24, 0}, {true, "A", 24, 1}, {true, "A", 24, 1}}, 1, false, 3, 1, 0, false},
        {"combinations exceed each",
         {{true, "A", 24, 0}, {true, "B", 35, 0}, {true, "A", 35, 0}},
         1,
         false,
         0,
         0,
         0,
         false},
        {"one without EXIF", {{true, "A", 24, 0}, {false, "", 0, 0}}, 1, false, 8, 1, 0, false},
        {"none with EXIF", {{false, "", 0, 0}, {false, "", 0, 0}}, 1, false, 7, 1, 0, true},
    };
    for (const Case &c : cases) {
        Pictures pics;
        for (const auto &[exif, model, focal, lens] : c.pictures)
            pics.add(exif, model, focal, lens);
        QList<StackDef *> stacks;
        std::vector<std::unique_ptr<StackDef>> ownedStacks;
        // The stack takes the first pictures of the list. A stack of one must behave as no
        // stacking: "one camera" expects grouping 0 with size 1 and 5 with size 2.
        if (c.firstStackSize > 0) {
            QList<QPointer<ImageDef>> members;
            for (int k = 0; k < c.firstStackSize; ++k)
                members.append(pics.list.value(k));
            ownedStacks.emplace_back(new StackDef(members));
            stacks.append(ownedStacks.back().get());
        }
        OptimOptions o = preset(1);
        // Values away from the expected ones, so the checks below pass only if the call writes
        // these fields itself. The preset likewise leaves the scopes at 2, which the case without
        // pictures must bring to 0.
        o.distoHandling = 7;
        o.multipleVPHandling = 1;
        o.hScope = 2;
        o.ApplyAutomaticSettings(pics.list, stacks, c.hardLinked);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(o.groupingCriteria, c.grouping);
        EXPECT_EQ(o.focalScope, c.scopes);
        EXPECT_EQ(o.distoScope, c.scopes);
        EXPECT_EQ(o.offsetScope, c.scopes);
        EXPECT_EQ(o.yprScope, c.ypr);
        EXPECT_EQ(o.noExif, c.noExif);
        EXPECT_EQ(o.distoHandling, -1);
        EXPECT_EQ(o.multipleVPHandling, 0);
        EXPECT_EQ(o.hScope, 0);
        // The same choice from the shared pictures a definition holds.
        QVector<QSharedPointer<ImageDef>> shared;
        // The deleter does nothing because the pictures are already owned by pics; the default one
        // would delete them a second time.
        for (ImageDef *p : pics.list)
            shared.append(QSharedPointer<ImageDef>(p, [](ImageDef *) {}));
        // A fresh preset is used, so the result cannot be left over from the first call.
        OptimOptions again = preset(1);
        again.ApplyAutomaticSettings(shared, stacks, c.hardLinked);
        EXPECT_EQ(again.groupingCriteria, c.grouping);
        EXPECT_EQ(again.focalScope, c.scopes);
    }
}
