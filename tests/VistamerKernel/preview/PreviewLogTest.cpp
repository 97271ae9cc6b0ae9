// The log of the pieces step, line by line: one piece, the ranges of every
// picture and a run of the pieces rendering.
#include "../render/RenderScene.h"

#include "VistamerKernel/preview/RenderPreview.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList &capture(CRenderPreview &r, QStringList &lines)
{
    QObject::connect(&r.connector, &ZMessageConnector::logMessage,
                     [&lines](const QString &text, const QVariant &) { lines.append(text); });
    return lines;
}

TEST(PreviewLog, RenderPieceGivesItsPictureStateAndRectangle)
{
    struct Case
    {
        int id;
        bool valid;
        int x0, x1, y0, y1;
        const char *first, *second;
    };
    const Case cases[] = {
        {3, true, 5, 12, 0, 123, "     id_image 3 - valid 1\n", "     XY ( 5,12)-( 0,123)\n"},
        {0, false, 0, 0, 0, 0, "     id_image 0 - valid 0\n", "     XY ( 0, 0)-( 0, 0)\n"},
        {-1, true, -4, 799, 10, 399, "     id_image -1 - valid 1\n", "     XY (-4,799)-(10,399)\n"},
    };
    PanoDef pano(0);
    CRenderPreview r(&pano);
    QStringList lines;
    capture(r, lines);
    for (const Case &c : cases) {
        RenderPiece p;
        p.id_image = c.id;
        p.valid = c.valid;
        p.xMin = c.x0;
        p.xMax = c.x1;
        p.yMin = c.y0;
        p.yMax = c.y1;
        lines.clear();
        r.LogRenderPiece(p);
        EXPECT_EQ(lines, (QStringList{c.first, c.second}));
    }
}

TEST(PreviewLog, AllRenderRangesListEveryPieceOfEveryPicture)
{
    VoxTest::Scene s(3);
    CRenderPreview r(&s.def);
    for (Camera &c : s.def.cameras)
        c.Update(2);
    r.pieceLists.resize(5); // surplus lists go
    QStringList lines;
    capture(r, lines);
    r.ComputeAllRenderRange();
    ASSERT_EQ(r.pieceLists.size(), 3u);
    for (const Camera &c : s.def.cameras)
        EXPECT_EQ(c.level, 0);

    QStringList expected{"   ComputeAllRenderRange\n"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_FALSE(r.pieceLists[i].pieces.empty()) << i;
        int j = 0;
        for (const RenderPiece &p : r.pieceLists[i].pieces)
            expected << QString::asprintf("     Image %d piece %d - (%.3f, %.3f) x (%.3f, %.3f)\n", int(i), j++,
                                          p.xnMin, p.xnMax, p.ynMin, p.ynMax);
    }
    EXPECT_EQ(lines, expected);
    // The ranges are over the whole plane, whose part covered by the
    // pictures is the scene's crop.
    double x0 = 1, x1 = 0, y0 = 1, y1 = 0;
    r.GetNormalisedExtent(x0, x1, y0, y1);
    EXPECT_NEAR(x0, s.def.x_nMin, 1e-3);
    EXPECT_NEAR(x1, s.def.x_nMax, 1e-3);
    EXPECT_NEAR(y0, s.def.y_nMin, 1e-3);
    EXPECT_NEAR(y1, s.def.y_nMax, 1e-3);
}

// The lines of a pieces run without the two lines of every piece.
QStringList withoutPieceLines(const QStringList &lines)
{
    QStringList kept;
    for (const QString &l : lines)
        if (!l.startsWith(QLatin1String("     id_image ")) && !l.startsWith(QLatin1String("     XY (")))
            kept << l;
    return kept;
}

TEST(PreviewLog, PiecesRunNamesSizePicturesRangesAndLocks)
{
    VoxTest::Scene s(3);
    s.def.fitMode() = 0;
    CRenderPreview r(&s.def);
    QStringList lines;
    capture(r, lines);
    r.flags.RenderPieces = true;
    r.RenderPieces();
    const int W = s.def.panoWidth, H = s.def.panoHeight;
    ASSERT_EQ(W, 800);
    // The output is larger than the full size: pictures are locked whole.
    QStringList expected{"PIECES RENDERING\n", QStringLiteral("  Output size = 800 x %1, changed 1").arg(H),
                         "  toUpdate : 0 1 2 \n", "    Ranges\n"};
    for (int i = 0; i < 3; ++i)
        expected << QStringLiteral("  image %1 - %2 piece\n").arg(i).arg(r.pieceLists[size_t(i)].pieces.size());
    for (int k = 0; k < 3; ++k) {
        const RenderPieceList clipped = r.pieceLists[size_t(k)].ClipTo(0, W - 1, 0, H - 1);
        expected << QStringLiteral("  image %1 - %2 piece\n").arg(k).arg(clipped.pieces.size());
        expected << QStringLiteral("    Image %1 - lock: 40x30\n").arg(k);
    }
    EXPECT_EQ(withoutPieceLines(lines), expected);
    // Every piece is logged with its two lines, once among the ranges and
    // once after clipping.
    EXPECT_EQ(lines.size() - withoutPieceLines(lines).size(),
              2 * 2
                  * int(r.pieceLists[0].pieces.size() + r.pieceLists[1].pieces.size() + r.pieceLists[2].pieces.size()));

    lines.clear();
    r.flags.pictureIndexes = {2};
    r.RenderPieces();
    const QStringList again = withoutPieceLines(lines);
    ASSERT_GE(again.size(), 3);
    EXPECT_EQ(again[1], QStringLiteral("  Output size = 800 x %1, changed 0").arg(H));
    EXPECT_EQ(again[2], "  toUpdate : 2 \n");
    EXPECT_EQ(again.last(), "    Image 2 - lock: 40x30\n");
}

} // namespace
