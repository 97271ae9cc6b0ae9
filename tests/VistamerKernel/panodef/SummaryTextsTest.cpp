// The summary, the image description and the information table of a
// definition.
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/Profiler.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZSystemInfo.h"
#include "ZTools/ZTools.h"
#include "TextsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using VoxTest::addPicture;

// The summary's lines before the report.
QString summaryHead(const PanoDef &pd)
{
    // If the marker were missing, indexOf would give -1 and left(-1) the whole text, so the report
    // would be searched as well.
    const QString s = pd.GetSummaryText();
    return s.left(s.indexOf(QLatin1String("<pre>")));
}

// The rule of 69 dashes that opens a report section.
const QString S = QString(69, QLatin1Char('-')) + QLatin1Char('\n');

// Durations are formatted by the profiler's own function, so these tests check which value stands
// where and not how a time is written.
QString dt(int64_t ticks) { return Profiler::durationText(ticks); }

} // namespace

TEST(SummaryTexts, FreshEquirectangularDefinition)
{
    PanoDef pd(1);
    addPicture(pd, 4000, 3000, 1.0, 0.0);
    // The size in the texts comes from these two fields; panoWidth and panoHeight are not set
    // here.
    pd.nCols = 11254;
    pd.nRows = 2541;
    // Shown with two decimals, so 1.236 reads 1.24 in the three texts.
    pd.totalRMS = 1.236;
    // The summary writes "images" even for one picture. With no benchmark measured the report is
    // empty, but its pre element stays, and summaryHead depends on that.
    EXPECT_EQ(pd.GetSummaryText(),
              "1 images\nSize: 11254 x 2541\nFOV: 360.00 x 180.00 ~ 0.00\nRMS: 1.24\n"
              "Lens: Standard\nProjection: Spherical\nColor: None\n\n<pre></pre>");
    // The same values on one line, in another order and with " | " between them; the last entry
    // also ends in a bar.
    EXPECT_EQ(pd.GetImageDescription(),
              "Orvek stitching | 1 pictures | Size: 11254 x 2541 | Lens: Standard | "
              "RMS: 1.24 | FOV: 360.00 x 180.00 ~ 0.00 | Projection: Spherical | "
              "Color: None |");
    // The table uses the singular for one picture and gives the field of view without the centre
    // latitude that follows "~" in the other two texts.
    EXPECT_EQ(pd.GetInfoHtml(),
              "<TABLE width='100%' cellpadding='0' border='0'>"
              "<TR><TD width='40'> <img src='UI:exif_nb_image.png' width='32'/> </TD>"
              "<TD valign='middle'>1 image</TD></TR>"
              "<TR><TD><img src='UI:exif_size.png' title='Panorama size' width='32'/></TD>"
              "<TD valign='middle'>11254 x 2541</TD></TR>"
              "<TR><TD><img src='UI:exif_fov.png' title='Field of view' width='32'/></TD>"
              "<TD valign='middle'>360.00 x 180.00</TD></TR>"
              "<TR><TD><img src='UI:exif_rms.png' title='RMS' width='32'/></TD><TD valign='middle'>1.24</TD></TR>"
              "<TR><TD><img src='UI:exif_lens.png' title='Lens type' width='32'/></TD>"
              "<TD valign='middle'>Standard</TD></TR>"
              "<TR><TD><img src='UI:exif_projection.png' title='Projection mode' width='32'/></TD>"
              "<TD valign='middle'>Spherical</TD></TR>"
              "<TR><TD><img src='UI:exif_color.png' title='Color correction mode' width='32'/></TD>"
              "<TD valign='middle'>None</TD></TR></TABLE>");
}

TEST(SummaryTexts, CountsCropsAndProjectionsWithoutAngles)
{
    PanoDef pd(1);
    for (int k = 0; k < 3; ++k)
        addPicture(pd, 4000, 3000, 1.0, 0.5 * k);
    // Latitudes 0 to 90 remain: the field is 90 degrees high and its centre, the number after "~",
    // is 45.
    pd.y_nMax = 0.5; // upper half
    EXPECT_TRUE(summaryHead(pd).startsWith("3 images\n"));
    EXPECT_TRUE(summaryHead(pd).contains("\nFOV: 360.00 x 90.00 ~ 45.00\n"));
    EXPECT_TRUE(pd.GetImageDescription().contains(" 3 pictures | "));
    EXPECT_TRUE(pd.GetInfoHtml().contains("<TD valign='middle'>3 images</TD>"));

    // Hammer gives no angular extent, so NA replaces the whole entry, including the part after
    // "~". The crop is still the upper half, which must not matter now.
    VoxTest::setProjectionObject(pd, PROJECTION_HAMMER);
    EXPECT_TRUE(summaryHead(pd).contains("\nFOV: NA\n"));
    EXPECT_TRUE(pd.GetImageDescription().contains(" FOV: NA | Projection: Hammer |"));
    EXPECT_TRUE(pd.GetInfoHtml().contains("<TD valign='middle'>NA</TD>"));
    // The description has to stay on a single line.
    EXPECT_FALSE(pd.GetImageDescription().contains('\n'));

    // The lens name is taken from the first picture. With no pictures that access must be skipped,
    // and the name falls back to Standard.
    pd.images.clear();
    EXPECT_TRUE(summaryHead(pd).startsWith("0 images\n"));
    EXPECT_TRUE(pd.GetInfoHtml().contains("<TD valign='middle'>0 image</TD>"));
    EXPECT_TRUE(pd.GetImageDescription().contains(" Lens: Standard |"));
}

// A fisheye and an azimuthal panorama show the field their crop spans,
// measured from the front along the plane's centre lines.
TEST(SummaryTexts, FieldOfAFisheyeAndAnAzimuthalPanorama)
{
    const struct
    {
        int type;
        // The parameter scales the full field: 1.0 gives 180 and 2.0 gives 360 degrees for the
        // fisheye, while 0.25 gives 90 for the azimuthal projection. With 180 degrees, x from 0 to
        // 0.75 runs from -90 to 45, which is 135 wide; y from 0 to 0.5 runs from 90 down to 0, so
        // the centre is 45.
        double parameter;
        double xMin, xMax, yMin, yMax;
        const char *summary, *description, *table;
    } cases[] = {
        {PROJECTION_FISHEYE, 1.0, 0, 1, 0, 1, "\nFOV: 180.00 x 180.00 ~ 0.00\n", " FOV: 180.00 x 180.00 ~ 0.00 |",
         "180.00 x 180.00"},
        {PROJECTION_FISHEYE, 2.0, 0, 1, 0, 1, "\nFOV: 360.00 x 360.00 ~ 0.00\n", " FOV: 360.00 x 360.00 ~ 0.00 |",
         "360.00 x 360.00"},
        // The upper half of a 180 degrees fisheye, its left three quarters.
        {PROJECTION_FISHEYE, 1.0, 0, 0.75, 0, 0.5, "\nFOV: 135.00 x 90.00 ~ 45.00\n", " FOV: 135.00 x 90.00 ~ 45.00 |",
         "135.00 x 90.00"},
        {PROJECTION_AZIMUTAL, 0.25, 0, 1, 0, 1, "\nFOV: 90.00 x 90.00 ~ 0.00\n", " FOV: 90.00 x 90.00 ~ 0.00 |",
         "90.00 x 90.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        PanoDef pd(1);
        addPicture(pd, 4000, 3000, 1.0, 0.0);
        ZProjection::SetType(pd.projectionObject, c.type);
        pd.projectionObject->SetParameter(0, c.parameter);
        // The crop is written to the fields after the projection is in place, so no change of
        // projection can convert or refit it.
        pd.x_nMin = c.xMin;
        pd.x_nMax = c.xMax;
        pd.y_nMin = c.yMin;
        pd.y_nMax = c.yMax;
        EXPECT_TRUE(summaryHead(pd).contains(QLatin1String(c.summary))) << qPrintable(summaryHead(pd));
        EXPECT_TRUE(pd.GetImageDescription().contains(QLatin1String(c.description)))
            << qPrintable(pd.GetImageDescription());
        // The whole cell is compared, closing tag included, so a longer text that merely begins
        // with the expected field would not pass.
        EXPECT_TRUE(pd.GetInfoHtml().contains(QStringLiteral("<TD valign='middle'>%1</TD>").arg(c.table)));
    }
}

// Every code: the summary's name, the description's entry, the table's name.
TEST(SummaryTexts, NamesOfEveryCode)
{
    // Tells the loop which setting receives the code: the first picture's lens model, the
    // projection object's type or the definition's colour mode.
    enum Kind { Lens, Projection, Colour };
    struct Case
    {
        Kind kind;
        int code;
        // The texts keep separate name lists that do not always agree. Lens 2 is "Equirect" in the
        // summary and "Equirectangular" elsewhere, and lens 3 is "Flat" in the description and
        // table but "Standard" in the summary. Codes without a name, such as lens 7, projection 42
        // and colour 3, get the name of code 0.
        const char *summary, *description, *table;
    };
    const Case cases[] = {
        {Lens, 0, "Lens: Standard\n", " Lens: Standard |", "Standard"},
        {Lens, 1, "Lens: Fisheye\n", " Lens: Fisheye |", "Fisheye"},
        {Lens, 2, "Lens: Equirect\n", " Lens: Equirectangular |", "Equirectangular"},
        {Lens, 3, "Lens: Standard\n", " Lens: Flat |", "Flat"},
        {Lens, 7, "Lens: Standard\n", " Lens: Standard |", "Standard"},
        {Projection, 0, "Projection: Spherical\n", " Projection: Spherical |", "Spherical"},
        {Projection, 1, "Projection: Cylindrical\n", " Projection: Cylindrical |", "Cylindrical"},
        {Projection, 2, "Projection: Planar\n", " Projection: Planar |", "Planar"},
        {Projection, 3, "Projection: Mercator\n", " Projection: Mercator |", "Mercator"},
        {Projection, 4, "Projection: Panini\n", " Projection: Panini |", "Panini"},
        {Projection, 5, "Projection: Hammer\n", " Projection: Hammer |", "Hammer"},
        {Projection, 6, "Projection: Mirror ball\n", " Projection: Mirror ball |", "Mirror ball"},
        {Projection, 7, "Projection: Ortho\n", " Projection: Orthographic |", "Orthographic"},
        {Projection, 8, "Projection: Stereo\n", " Projection: Stereographic |", "Stereographic"},
        {Projection, 9, "Projection: Fisheye\n", " Projection: Fisheye |", "Fisheye"},
        {Projection, 10, "Projection: Azimuthal\n", " Projection: Azimuthal |", "Azimuthal"},
        {Projection, 65535, "Projection: Twist\n", " Projection: Twist |", "Twist"},
        {Projection, 42, "Projection: Spherical\n", " Projection: Spherical |", "Spherical"},
        {Colour, 0, "Color: None\n", " Color: None |", "None"},
        {Colour, 1, "Color: LDR\n", " Color: LDR |", "LDR"},
        {Colour, 2, "Color: HDR\n", " Color: HDR |", "HDR"},
        {Colour, 3, "Color: None\n", " Color: None |", "None"},
    };
    for (const Case &c : cases) {
        // A new definition for each case keeps a code from carrying over into the next one.
        PanoDef pd(1);
        addPicture(pd, 4000, 3000, 1.0, 0.0);
        // The projection type is set on the object directly, because SetProjection may ignore a
        // code or build another type for it.
        if (c.kind == Lens)
            pd.images[0]->lensModel = c.code;
        else if (c.kind == Projection)
            ZProjection::SetType(pd.projectionObject, c.code); // as a project file brings it
        else
            pd.colorEqMode = c.code;
        SCOPED_TRACE(c.description);
        // The expected text includes the line end, and the description's includes the bar, so
        // "Stereo" cannot match a longer name such as "Stereographic".
        EXPECT_TRUE(summaryHead(pd).contains(QLatin1String(c.summary)));
        EXPECT_TRUE(pd.GetImageDescription().contains(QLatin1String(c.description)));
        EXPECT_TRUE(pd.GetInfoHtml().contains(QStringLiteral("<TD valign='middle'>%1</TD>").arg(c.table)));
    }
}

TEST(SummaryTexts, BenchmarkReportSections)
{
    PanoDef pd(1);
    addPicture(pd, 4000, 3000, 1.0, 0.0);
    // Built from the same system queries the report uses, so the test holds on whatever machine
    // runs it. The memory in use is read once here and must still print the same when the reports
    // are compared.
    const QString computer = S + "Computer description\n"
        + QStringLiteral(" Operating System  : %1\n").arg(ZSystemInfo::windowsVersionText())
        + QStringLiteral(" CPU Description   : %1\n").arg(ZSystemInfo::cpuName())
        + QStringLiteral(" CPU cores         : %1 used / %2 total\n")
              .arg(ZTools::threadCount())
              .arg(ZSystemInfo::logicalProcessorCount())
        + QStringLiteral(" Memory total      : %1\n").arg(ZSystemInfo::sizeText(ZSystemInfo::totalMemory()))
        + QStringLiteral(" Memory used       : %1\n")
              .arg(ZSystemInfo::sizeText(uint64_t(ZPoolMemManager::instance()->totalBytes())));
    // Returns the text between the pre tags. The marker with its two line ends is 7 characters
    // long and the closing tag 6, hence the two subtractions. The definition is captured by
    // reference, so each call sees the fields set just before it.
    auto report = [&]() {
        const QString s = pd.GetSummaryText();
        const int from = s.indexOf(QLatin1String("\n\n<pre>"));
        return s.mid(from + 7, s.size() - from - 7 - 6);
    };

    // Only the render measured: the total of nothing, the computer, the render.
    pd.benchRenderTotal = 0;
    pd.benchWarping = 2000000;
    pd.benchTempRead = 2048;
    pd.benchTempWrite = 1024;
    // A total of 0 counts as measured and brings in the section. The heading shows dt(0) although
    // warping took 2000000 ticks: a section's total is a field of its own, not the sum of its
    // steps.
    EXPECT_EQ(report(),
              S + "Total benchmark time: " + dt(0) + "\n" + computer + S + "Rendering benchmark: " + dt(0)
                  + "\n Initialization: " + dt(0) + "\n Warping: " + dt(2000000) + "\n Cutting: " + dt(0)
                  + "\n Blending: " + dt(0) + "\n Saving: " + dt(0) + "\n Temporary data read/write: "
                  + ZSystemInfo::sizeText(2048) + "/" + ZSystemInfo::sizeText(1024) + "\n");

    // Only detection: no total and no computer.
    pd.benchRenderTotal = -1;
    // The render total of -1 means not measured, so its section disappears although the warping
    // time and the data sizes are still set.
    pd.benchDetectionTotal = 5000;
    pd.benchDetectionImages = 3;
    pd.benchKdtreeMatching = 7;
    // Steps that were not set appear as a zero duration instead of being left out.
    EXPECT_EQ(report(),
              S + "Detection benchmark ( 3 images ): " + dt(5000) + "\n Sift extraction: " + dt(0)
                  + "\n Kdtree matching: " + dt(7) + "\n Validation: " + dt(0) + "\n");

    // The total adds the measured detection, optimisation and preview totals,
    // never the render's.
    pd.benchPreviewTotal = 3000000000;
    // The preview total exceeds the 32-bit limit of 2147483647, so the values and their sum need
    // 64 bits.
    pd.benchPreviewBlending = 11;
    pd.benchRenderTotal = 999999;
    const QString all = report();
    // 3000000000 + 5000 = 3000005000; adding the render's 999999 would give 3001004999.
    EXPECT_TRUE(all.startsWith(S + "Total benchmark time: " + dt(3000005000) + "\n" + computer));
    EXPECT_TRUE(all.contains(S + "Previewing benchmark: " + dt(3000000000) + "\n ComputePosition: " + dt(0)
                             + "\n RenderPieces: " + dt(0) + "\n ColorEq: " + dt(0) + "\n Blending: " + dt(11) + "\n"
                             + S + "Rendering benchmark: " + dt(999999) + "\n"));
    // Optimisation has no measured total yet, so the report must not even show its heading.
    EXPECT_FALSE(all.contains("Optimization benchmark"));
    pd.benchOptimizationTotal = 1;
    pd.benchLdcMv = 4;
    // The match runs on into the next heading, which fixes the order: optimisation comes directly
    // before the preview.
    EXPECT_TRUE(report().contains(S + "Optimization benchmark: " + dt(1) + "\n Local approach: " + dt(0)
                                  + "\n First optimization: " + dt(0) + "\n Final optimization: " + dt(0)
                                  + "\n LDC/MV: " + dt(4) + "\n" + S + "Previewing"));
}
