// The stitching-quality report and its command links.
#include "VistamerKernel/optimizer/QualityReport.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <gtest/gtest.h>

namespace {

// n pictures; `links` are pairs (a, b, rms) stored in both orders.
void fill(PanoDef &def, int n, const std::vector<std::tuple<int, int, double>> &links)
{
    // The entries of images stay null shared pointers, so the report has to come from the counts,
    // links and cameras without reading a picture.
    def.images.resize(n);
    def.cameras.resize(n);
    for (const auto &l : links) {
        const int a = std::get<0>(l), b = std::get<1>(l);
        // The 4 agrees with the count put in nbPoints. Each link is stored in both orders but must
        // be counted once: the single pair of the first test is reported as 1 link and 4 control
        // points, not 2 and 8.
        CMatch2D m(4);
        m.rms = std::get<2>(l);
        def.matches.Insert(a, b, m);
        def.matches.Insert(b, a, m);
        def.nbPoints.Set(a, b, 4);
        def.nbPoints.Set(b, a, 4);
    }
}

} // namespace

// Walks the RMS through each verdict band. A negative RMS and the needsOptimization flag both give
// the "needs to be optimized" verdict, and they take precedence over the bands: 1.2 with the flag
// set is no longer excellent.
TEST(QualityReport, VerdictAndIconByRms)
{
    struct Case
    {
        double rms;
        bool needs;
        const char *verdict;
        const char *icon;
    } cases[] = {
        {1.2, false, "Global RMS is excellent", "rms_flag-green"},
        {3.0, false, "Global RMS is very good", "rms_flag-green"},
        {5.0, false, "Global RMS is good", "rms_flag-orange"},
        {7.0, false, "Global RMS is not so good", "rms_flag-orange"},
        {9.0, false, "Global RMS is poor", "rms_flag-orange"},
        {10.0, false, "Global RMS is very poor", "rms_flag-red"},
        {-1.0, false, "Panorama needs to be optimized", "rms_warning"},
        {1.2, true, "Panorama needs to be optimized", "rms_warning"},
    };
    for (const Case &c : cases) {
        PanoDef def(0);
        fill(def, 2, {{0, 1, 1.0}});
        def.stacks = {{0}, {1}};
        def.totalRMS = c.rms;
        def.needsOptimization = c.needs;
        QString report, summary;
        def.GetQualityReport(report, summary);
        EXPECT_TRUE(report.contains(c.verdict)) << c.rms;
        EXPECT_TRUE(report.contains(c.icon)) << c.rms;
        // The command link follows the flag and not the verdict: the case with RMS -1 shows the
        // same text but offers no link.
        EXPECT_EQ(report.contains("<panorama_optimize>"), c.needs);
        EXPECT_TRUE(report.contains("<ul><li>2 images</li><li>1 links between images</li><li>4 control points</li>"));
    }
}

// Checks the length limit, the order and the threshold of the bad-link list. Stored picture
// indexes start at 0 while the command links count from 1, so link k appears as k+1 and k+2.
TEST(QualityReport, BadLinksOfTheMainPanoramaCappedAt20)
{
    // With 20, the RMS values run from 11 to 30 and all are listed. With 21 they run to 31, and
    // the link at 11, between pictures 1 and 2, gives way to the "1 more links" line.
    for (int bad : {20, 21}) {
        PanoDef def(0);
        std::vector<std::tuple<int, int, double>> links;
        // A chain of bad+1 pictures; link k has rms 11 + k; one link at exactly 10.
        for (int k = 0; k < bad; ++k)
            links.emplace_back(k, k + 1, 11.0 + k);
        // An RMS of exactly 10 does not count as bad, so this link must be neither listed nor
        // added to the number left out.
        links.emplace_back(bad, bad + 1, 10.0);
        fill(def, bad + 2, links);
        def.totalRMS = 2.0;
        def.needsOptimization = false;
        QString report, summary;
        def.GetQualityReport(report, summary);
        EXPECT_EQ(report.count("<opencontrolpointeditor_"), 20) << bad;
        EXPECT_EQ(report.contains("... 1 more links"), bad == 21);
        EXPECT_EQ(summary.contains("... 1 more links"), bad == 21);
        // Largest RMS first; with 21 the smallest (pictures 1 and 2) is left out.
        const int largest = report.indexOf(QString("<opencontrolpointeditor_%1_%2>").arg(bad).arg(bad + 1));
        // indexOf gives -1 for a missing text, which would pass the less-than test below, so
        // presence is checked first.
        EXPECT_GE(largest, 0);
        EXPECT_LT(largest, report.indexOf("<opencontrolpointeditor_2_3>"));
        EXPECT_EQ(report.contains("<opencontrolpointeditor_1_2>"), bad == 20);
        EXPECT_FALSE(report.contains(QString("<opencontrolpointeditor_%1_%2>").arg(bad + 1).arg(bad + 2)));
    }
}

TEST(QualityReport, NoLinkOrphansSubPanoramasAndDistortion)
{
    PanoDef none(0);
    fill(none, 3, {});
    none.optimOptions.hardlink = true;
    // Index 2 is the third picture: being hard-linked, it is left out of the orphans, which are
    // then pictures 1 and 2. Index 77 matches no picture and must do no harm.
    none.optimOptions.hardlinkGroups = {{2, 77}};
    QString report, summary;
    none.GetQualityReport(report, summary);
    EXPECT_TRUE(report.contains("No link at all !"));
    EXPECT_TRUE(report.contains(">1 2 </span>"));
    EXPECT_FALSE(report.contains("Global RMS"));

    PanoDef split(0);
    // Two chains of three pictures, with picture 6 alone. The chain 3-4-5 is given first, so the
    // main panorama cannot simply be the first one inserted. The link 0-1 at RMS 20 belongs to the
    // main one and is listed as bad.
    fill(split, 7, {{3, 4, 1}, {4, 5, 1}, {0, 1, 20}, {1, 2, 1}});
    split.cameras[0].k2 = -0.3;
    split.cameras[1].lens = LensModel_fisheye;
    // A large k1 on a fisheye camera must not raise the distortion warning. It stays at 0.9 to the
    // end, and the warning still goes once k2 of camera 0 drops to -0.25.
    split.cameras[1].k1 = 0.9;
    split.totalRMS = 2.0;
    split.needsOptimization = false;
    split.GetQualityReport(report, summary);
    // Equal sizes: the component of the lower picture is the main one.
    EXPECT_TRUE(report.contains("<li>Panorama 0 :<br/> 1 2 3</li><li>Panorama 1 :<br/> 4 5 6</li>"));
    EXPECT_TRUE(report.contains("<opencontrolpointeditor_1_2>"));
    EXPECT_TRUE(report.contains(">7 </span>"));
    EXPECT_TRUE(summary.contains("Sub-panoramas"));
    EXPECT_TRUE(report.contains("distortion coefficients are high"));
    split.cameras[0].k2 = -0.25;
    split.GetQualityReport(report, summary);
    EXPECT_FALSE(report.contains("distortion coefficients are high"));
}

// The numbers in a link count from 1 and must lie within the 5 pictures, so 5_5 gives 4 and 4
// while 0 and 6 are refused. Trailing characters and a number too large for an int are refused as
// well.
TEST(QualityReport, CommandLinksParseStrictly)
{
    struct Case
    {
        const char *link;
        bool ok;
        int a, b;
    } cases[] = {
        {"<opencontrolpointeditor_1_2>", true, 0, 1},   {"<opencontrolpointeditor_5_5>", true, 4, 4},
        {"<opencontrolpointeditor_0_2>", false, 0, 0},  {"<opencontrolpointeditor_1_6>", false, 0, 0},
        {"<opencontrolpointeditor_-1_2>", false, 0, 0}, {"<opencontrolpointeditor_1x_2>", false, 0, 0},
        {"<opencontrolpointeditor_1_2> ", false, 0, 0}, {"<opencontrolpointeditor_99999999999_2>", false, 0, 0},
        {"<panorama_optimize>", false, 0, 0},
    };
    for (const Case &c : cases) {
        // The value -7 cannot come from a valid link, so finding it in a afterwards shows that a
        // refused link leaves that output untouched.
        int a = -7, b = -7;
        EXPECT_EQ(QualityReport::ParseControlPointEditorLink(c.link, 5, a, b), c.ok) << c.link;
        if (c.ok) {
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
        } else {
            EXPECT_EQ(a, -7);
        }
    }
}
