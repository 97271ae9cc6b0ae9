/*
 * Feeds PanoTools scripts to PanoToolsReader and checks the pictures, lens parameters and control
 * points it collects. Short scripts written to a temporary folder pin down single rules of the
 * format, while scripts from the repository and the shared test data check whole files. Pictures
 * come either from i lines or from #-imgfile comments paired with o lines, and c lines add points
 * to matches keyed by an ordered pair of pictures. The reader is reused for several reads within a
 * test, so each Read has to start from an empty state.
 */
#include "VistamerKernel/project/PanoToolsReader.h"

#include "common/TestData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct PanoToolsReaderTest : ::testing::Test
{
    // Every script gets the same name, so a later one overwrites the earlier. Relative picture
    // names in the text are resolved against dir, which is why the tests build their expected
    // paths from it.
    QString script(const QByteArray &text)
    {
        const QString path = dir.filePath("s.txt");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // Sums over all entries, so the points of (0, 1) and of (1, 0) both count.
    int totalPoints() const
    {
        int total = 0;
        for (const LegacyMatchEntry &m : reader.matches)
            total += m.points.Count();
        return total;
    }
    QTemporaryDir dir;
    PanoToolsReader reader;
};

} // namespace

// The i lines end at the first c line: late.jpg adds neither a picture nor a parameter record.
TEST_F(PanoToolsReaderTest, ImageLinesWithLinkedLensAndCrop)
{
    ASSERT_TRUE(reader.Read(script("# comment\n"
                                   "p f2 w3000 h1500 v360 n\"out\"\n"
                                   "i w3000 h2000 f2 v50 b-0.01 y10 p-5 r0.5 S0,3001,0,2001 n\"a b.jpg\"\n"
                                   "i w3000 h2000 f2.0 v=0 b=0 y p3 C100,2900,0,2000 Y10 n\"sub/c  d.jpg\"\r\n"
                                   "i n\"../e.jpg\" w10 h20 v=7\n"
                                   "c n0 N1 x1 y2 X3 Y4 t0\n"
                                   "c n1 N0 x5 y6 X7 Y8\n"
                                   "c n2 N2 x1 y1 X1 Y1\n"
                                   "c n1 N9 x1 y1 X1 Y1\n"
                                   "i w1 h1 n\"late.jpg\"\n"
                                   "c n0 N1 x9 y10 X11 Y12\n")));
    ASSERT_EQ(reader.images.size(), 2); // n before w and h names no picture
    EXPECT_EQ(reader.images[0].path, QDir::cleanPath(dir.filePath("a b.jpg")));
    EXPECT_EQ(reader.images[1].path, QDir::cleanPath(dir.filePath("sub/c d.jpg"))); // joined by one space
    EXPECT_EQ(reader.images[1].width, 3000);
    // Three parameter records for two pictures: the first is dropped and
    // the points renumbered.
    EXPECT_EQ(reader.renumbered, 1);
    ASSERT_EQ(reader.params.size(), 2);
    const PanoToolsParams &p = reader.params[0];
    // Links such as v=0 are resolved by the original record number, before the surplus record is
    // dropped. This is the second record read, now at index 0, and it keeps the 50 it took from
    // the dropped one.
    EXPECT_EQ(p.v, 50.0f); // v=0 of the record read before it
    EXPECT_EQ(p.b, -0.01f);
    EXPECT_EQ(p.yaw, 0.0f); // bare y; Y10 is no yaw
    EXPECT_EQ(p.pitch, 3.0f);
    EXPECT_EQ(p.lensType, 0);            // 2.0 is no integer
    EXPECT_EQ(p.cropRadius, 0.0f);       // C is not the crop letter of an image line
    EXPECT_EQ(reader.params[1].v, 0.0f); // v=7 names no record
    // After renumbering only (0, 1) -> (-1, 0) and the like remain: n1 N0
    // becomes (0, -1) and is dropped, n1 N9 names no picture.
    EXPECT_TRUE(reader.matches.empty());
}

TEST_F(PanoToolsReaderTest, ImageFileAndOptimisedLines)
{
    ASSERT_TRUE(reader.Read(script("#-imgfile 4000 3000 \"/abs/one.jpg\"\n"
                                   "#-imgfile 4000\n"
                                   "o f0 v50 y1 C100,2900,0,2000 S1,2,3,4\n"
                                   "o f3 v=0 r2 C100,2900,0\n"
                                   "c n0 N1 x1 y2 X3 Y4\n"
                                   "c n1 N0 x5 y6 X7 Y8\n"
                                   "c n0 N1 x9 y10 X11 Y12\n")));
    ASSERT_EQ(reader.images.size(), 2);
    EXPECT_EQ(reader.images[0].path, "/abs/one.jpg");
    // The second image-file line has a width but no height or name. The height stays -1, and the
    // empty name resolves to the folder of the script itself.
    EXPECT_EQ(reader.images[1].path, QDir::cleanPath(dir.path()));
    EXPECT_EQ(reader.images[1].width, 4000);
    EXPECT_EQ(reader.images[1].height, -1);
    EXPECT_EQ(reader.renumbered, 0);
    ASSERT_EQ(reader.params.size(), 2);
    // The crop 100..2900 by 0..2000 has its centre at (1500, 1000). The radius is half the height,
    // 2000 / 2, and not half the width of 2800. On an o line C is the crop letter, so S1,2,3,4
    // changes nothing.
    EXPECT_EQ(reader.params[0].cropRadius, 1000.0f);
    EXPECT_EQ(reader.params[0].cropCenterX, 1500.0f);
    EXPECT_EQ(reader.params[0].cropCenterY, 1000.0f);
    EXPECT_EQ(reader.params[1].v, 50.0f);
    EXPECT_EQ(reader.params[1].lensType, 3);
    // A crop with three of its four numbers is ignored as a whole.
    EXPECT_EQ(reader.params[1].cropRadius, 0.0f);
    // The two n0 N1 lines share one entry although another line stands between them; n1 N0 is the
    // reverse direction and gets its own.
    ASSERT_EQ(reader.matches.size(), size_t(2));
    const LegacyMatchEntry &a = reader.matches[0];
    EXPECT_EQ(a.Image1, 0);
    EXPECT_EQ(a.Image2, 1);
    EXPECT_EQ(a.InitialNbPoints, -1);
    EXPECT_EQ(a.RMS, -1.0);
    ASSERT_EQ(a.points.Count(), 2);
    // Row 0 holds y and row 1 holds x, with one column per point in the order read, so column 1 is
    // the line with x9 y10.
    EXPECT_EQ(*a.points.points1.At(0, 1), 10.0); // y
    EXPECT_EQ(*a.points.points1.At(1, 1), 9.0);  // x
    EXPECT_EQ(*a.points.points2.At(0, 0), 4.0);
    EXPECT_EQ(reader.matches[1].Image1, 1);
    EXPECT_EQ(reader.matches[1].points.Count(), 1);
}

// Refused here are an empty script, one whose c line comes before its i line, and an o line that
// carries a size and name but has no image-file line.
TEST_F(PanoToolsReaderTest, UnsupportedAndUnreadableScripts)
{
    for (const QByteArray &text :
         {QByteArray(), QByteArray("c n0 N1\ni w1 h1 n\"a.jpg\"\n"), QByteArray("o w750 h500 n\"a.jpg\"\n")}) {
        EXPECT_FALSE(reader.Read(script(text))) << text.constData();
        EXPECT_EQ(reader.lastError(), "The format of this file is not supported.");
    }
    EXPECT_FALSE(reader.Read(dir.filePath("missing.pto")));
    // The empty text sets a file that cannot be opened apart from an unsupported format, and shows
    // that the error left by the loop above was cleared.
    EXPECT_TRUE(reader.lastError().isEmpty());
    // A second read holds only the second script.
    ASSERT_TRUE(reader.Read(script("#-imgfile 1 1 \"a.jpg\"\no\n")));
    ASSERT_TRUE(reader.Read(script("#-imgfile 1 1 \"b.jpg\"\no\n")));
    ASSERT_EQ(reader.images.size(), 1);
    EXPECT_TRUE(reader.images[0].path.endsWith("b.jpg"));
}

TEST_F(PanoToolsReaderTest, RepositoryScripts)
{
    const QString data = QStringLiteral(VOX_SOURCE_DIR "/tests/VistamerKernel/project/data/");
    ASSERT_TRUE(reader.Read(data + "image_lines.pto"));
    ASSERT_EQ(reader.images.size(), 3);
    // The .. in the picture name is folded away, so the path points beside the data folder.
    EXPECT_EQ(reader.images[2].path, QDir::cleanPath(data + "../d.jpg"));
    EXPECT_EQ(reader.params[2].v, 180.0f);
    EXPECT_EQ(reader.params[0].cropCenterX, 1500.5f);
    EXPECT_EQ(reader.params[0].cropRadius, 1000.0f);
    ASSERT_EQ(reader.matches.size(), size_t(3)); // (0, 1), (1, 0), (1, 2)
    EXPECT_EQ(reader.matches[2].Image1, 1);
    EXPECT_EQ(reader.matches[2].Image2, 2);
    EXPECT_EQ(*reader.matches[2].points.points2.At(0, 0), 4.5);
    ASSERT_TRUE(reader.Read(data + "image_files.pto"));
    ASSERT_EQ(reader.images.size(), 2);
    EXPECT_EQ(reader.images[1].path, QDir::cleanPath(data + "two.jpg"));
    EXPECT_EQ(reader.params[1].v, 50.0f);
    ASSERT_EQ(reader.matches.size(), size_t(1));
    EXPECT_EQ(reader.matches[0].points.Count(), 2);
}

TEST_F(PanoToolsReaderTest, RealScripts)
{
    VOX_SHARED_OR_SKIP(first, "cemetery/hugin.pto");
    // links counts the entries in matches, one for each ordered pair, and points is the total over
    // all of them. v1 is the field of view expected of every picture, as they all link to the
    // first.
    struct Case
    {
        const char *file;
        int pictures, lens, links, points;
        float v1;
    };
    const Case cases[] = {
        {"cemetery/hugin.pto", 5, 0, 4, 41, 45.0372f},
        // 7 lines, two of them within picture 0.
        {"libpano13/simpleStitch/simple.pto", 2, 0, 1, 5, 25.3608f},
        // 82 lines, two of them within one picture (line control points).
        {"libpano13/simpleOptimizer/test1.txt", 10, 20, 25, 80, 50.0f},
    };
    for (const Case &c : cases) {
        const QString path = VoxTest::sharedData(QString::fromLatin1(c.file));
        // A script that is not available is passed over, and the remaining rows are still checked.
        if (path.isEmpty())
            continue;
        ASSERT_TRUE(reader.Read(path)) << c.file;
        EXPECT_EQ(reader.images.size(), c.pictures) << c.file;
        EXPECT_EQ(reader.params.size(), c.pictures) << c.file;
        EXPECT_EQ(reader.renumbered, 0) << c.file;
        for (const PanoToolsParams &p : reader.params) {
            EXPECT_EQ(p.lensType, c.lens) << c.file;
            EXPECT_EQ(p.v, c.v1) << c.file; // linked to the first picture's
            EXPECT_EQ(p.b, reader.params[0].b) << c.file;
        }
        EXPECT_EQ(int(reader.matches.size()), c.links) << c.file;
        EXPECT_EQ(totalPoints(), c.points) << c.file;
    }
    VOX_SHARED_OR_SKIP(stitch, "libpano13/simpleStitch/simple.txt");
    // Optimised-image lines name no picture, and the script has no image-file lines.
    EXPECT_FALSE(reader.Read(stitch));
}
