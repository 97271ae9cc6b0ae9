// The grid overlay on a panorama view bound to a real controller: the
// output-pixel grid, the degree grid, and the state bytes.
#include "Vistamer2/tools/WHGrid.h"
#include "PanoViewFixture.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <QApplication>
#include <QDataStream>
#include <QTest>

#include <limits>

namespace {

struct GridOverlay : VoxTest::PanoViewFixture
{
    void build(int fullWidth = 10000, int projection = 0)
    {
        ViewsTest::useBuiltInPictures();
        make(QStringLiteral("/nowhere/saved.pano"), 3, false);
        if (projection != 0)
            pano->SetProjection(projection);
        calculate();
        {
            PanoLocker lock(pano.get());
            pano->definition->maxWidth = fullWidth;
            pano->definition->maxHeight = fullWidth / 2;
        }
        showView(QSize(1400, 800));
        grid = new WHGrid(view.get());
        grid->SetPano(pano.get());
    }
    void paint() { view->ViewWidget()->repaint(); }
    // The degree grid, painted once.
    void paintDegrees(int subdivisions = 4)
    {
        WHGridSettings s = *grid;
        s.unit = 1;
        s.subGrid = subdivisions;
        grid->SetGridSettings(s);
        paint();
    }
    QStringList labels()
    {
        QStringList out;
        for (const WHGrid::Label &l : grid->m_labels)
            out << l.text;
        return out;
    }
    QImage grab(const QRect &r = QRect(QPoint(0, 0), QSize(-1, -1)))
    {
        return view->ViewWidget()->grab(r).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    WHGrid *grid = nullptr;
};

// The largest difference of one channel between two pictures of one size,
// and how many pixels differ at all.
struct Difference
{
    int largest = 0, pixels = 0;
};
Difference difference(const QImage &a, const QImage &b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (pa[x] == pb[x])
                continue;
            ++d.pixels;
            for (int shift : {0, 8, 16, 24})
                d.largest = std::max(d.largest, std::abs(int((pa[x] >> shift) & 0xff) - int((pb[x] >> shift) & 0xff)));
        }
    }
    return d;
}

} // namespace

TEST_F(GridOverlay, PixelGridDefaultsDoubleTheStepAndLabelFullResolution)
{
    build();
    int W = 0;
    {
        PanoLocker lock(pano.get());
        W = pano->definition->panoWidth;
    }
    ASSERT_EQ(W, 800);
    EXPECT_EQ(grid->GetAction()->text(), QStringLiteral("Grid"));
    EXPECT_TRUE(grid->IsEnabled()); // shown from the start
    EXPECT_EQ(grid->GetToolWidget(), nullptr);
    paint();
    ViewsTest::screenshot(view.get(), QStringLiteral("tool_grid_pixels"));
    // Step 800/10000 * 0.5 * 1000 = 40 image pixels, doubled to 80 (1000 output pixels).
    const QStringList l = labels();
    ASSERT_GE(l.size(), 12);
    EXPECT_EQ(l.mid(0, 4), (QStringList{"0", "1000", "2000", "3000"}));
    EXPECT_EQ(l.at(10), QStringLiteral("10000")); // the closing vertical line at W
    EXPECT_EQ(l.at(11), QStringLiteral("0"));     // the horizontal lines start again
    const QLine first = grid->m_majorLines.at(0), second = grid->m_majorLines.at(1);
    EXPECT_NEAR(second.x1() - first.x1(), 80 * view->GetZoom(), 1.0);
    EXPECT_EQ(grid->m_minorLines.size() % 4, 0);
    EXPECT_FALSE(grid->m_minorLines.isEmpty());

    WHGridSettings none = *grid;
    none.subGrid = 0;
    grid->SetGridSettings(none);
    paint();
    EXPECT_TRUE(grid->m_minorLines.isEmpty());
}

TEST_F(GridOverlay, TinyStepsAndBadSettingsStillFinish)
{
    build(100000000);
    WHGridSettings s = *grid;
    s.pixelGrid = 0;   // brought to 10
    s.subGrid = 42;    // brought to 9
    s.degreeGrid = -3; // brought to 0.5
    grid->SetGridSettings(s);
    EXPECT_EQ(grid->pixelGrid, 10);
    EXPECT_EQ(grid->subGrid, 9);
    EXPECT_EQ(grid->degreeGrid, 0.5f);
    paint(); // truncate(800 / 1e8 * 0.5 * 10) is 0: starts at one image pixel
    EXPECT_FALSE(grid->m_majorLines.isEmpty());
    EXPECT_LT(grid->m_majorLines.size(), 100);
}

// The largest output size: only the lines over the part of the output the
// view shows are traced, at the coarsest and the finest step, fitted and
// zoomed in four times; the degree grid of the same output finishes too.
TEST_F(GridOverlay, AHugeOutputTracesOnlyTheLinesTheViewShows)
{
    build();
    {
        PanoLocker lock(pano.get());
        PanoDef &d = *pano->definition;
        d.panoWidth = d.panoHeight = d.maxWidth = d.maxHeight = std::numeric_limits<int>::max();
    }
    const QRect widget = view->ViewWidget()->rect();
    const float fit = view->GetZoom();
    for (int step : {10000, 10})
        for (float zoom : {1.0f, 4.0f}) {
            SCOPED_TRACE(step);
            SCOPED_TRACE(zoom);
            WHGridSettings s = *grid;
            s.unit = 0;
            s.pixelGrid = step;
            grid->SetGridSettings(s);
            view->SetZoom(0, fit * zoom);
            paint();
            // Lines at least 40 widget pixels apart over a 1400 x 800 view, and
            // the two closing lines.
            EXPECT_GE(grid->m_majorLines.size(), 4);
            EXPECT_LE(grid->m_majorLines.size(), 1400 / 40 + 800 / 40 + 6);
            EXPECT_LE(grid->m_minorLines.size(), grid->m_majorLines.size() * grid->subGrid);
            EXPECT_EQ(grid->m_labels.size(), grid->m_majorLines.size());
            // Each within a view's size of the view (the first of a side
            // may stand just before its edge).
            const QRect near = widget.adjusted(-widget.width(), -widget.height(), widget.width(), widget.height());
            int closing = 0;
            for (const QLine &l : grid->m_majorLines)
                closing += !near.contains(l.p1()) && !near.contains(l.p2());
            EXPECT_EQ(closing, 2);
        }
    ViewsTest::screenshot(view.get(), QStringLiteral("tool_grid_huge_output"));
    paintDegrees();
    EXPECT_LT(grid->m_majorCurves.size(), 200);
}

TEST_F(GridOverlay, EquirectangularDegreeGrid)
{
    build();
    paintDegrees();
    const QStringList l = labels();
    for (const char *t : {"0°", "15°", "-15°", "90°", "-90°", "165°", "-165°", "180°", "-180°"})
        EXPECT_TRUE(l.contains(QString::fromUtf8(t))) << t;
    EXPECT_FALSE(l.contains(QStringLiteral("195°")));
    // Parallels 0..90 (7), top edge, -15..-90 (6), bottom edge; meridians
    // 0..165 (12), 0..-165 (12), two edges.
    EXPECT_EQ(grid->m_majorCurves.size(), 7 + 1 + 6 + 1 + 12 + 12 + 2);
    for (const QPolygonF &p : grid->m_majorCurves)
        EXPECT_EQ(p.size(), 2);
    EXPECT_EQ(l.count(QStringLiteral("0°")), 3); // the equator and the 0° meridian twice
}

TEST_F(GridOverlay, StereographicDegreeGridScreenshot)
{
    build(10000, 8);
    paintDegrees();
    EXPECT_FALSE(grid->m_majorCurves.isEmpty());
    for (const QPolygonF &p : grid->m_majorCurves)
        EXPECT_LE(p.size(), 250);
    ViewsTest::screenshot(view.get(), QStringLiteral("tool_grid_stereographic"));
}

// The traced lines are kept between paints: a repaint with nothing changed
// traces nothing and draws the same pixels; a zoom, a projection or a
// spacing change (also one written straight into the settings, as the
// preview page does) traces again.
TEST_F(GridOverlay, TracedLinesAreKeptUntilTheViewOrThePanoramaChanges)
{
    build(10000, 8);
    auto shot = [&] {
        paintDegrees();
        return view->ViewWidget()->grab().toImage();
    };
    const QImage first = shot();
    const int traced = grid->TraceCount();
    const QVector<QPolygonF> curves = grid->m_majorCurves;
    ASSERT_FALSE(curves.isEmpty());
    EXPECT_TRUE(shot() == first) << "drawn from the kept lines";
    EXPECT_EQ(grid->TraceCount(), traced);
    EXPECT_TRUE(grid->m_majorCurves == curves);

    // A layer of its own traces afresh: the same pixels.
    delete grid;
    grid = new WHGrid(view.get());
    grid->SetPano(pano.get());
    EXPECT_TRUE(shot() == first) << "traced afresh";
    EXPECT_EQ(grid->TraceCount(), 1);
    EXPECT_TRUE(grid->m_majorCurves == curves);

    view->SetZoom(0, view->GetZoom() * 2);
    paint();
    EXPECT_EQ(grid->TraceCount(), 2);
    EXPECT_FALSE(grid->m_majorCurves == curves);

    grid->subGrid = 0; // the settings page writes the fields directly
    paint();
    EXPECT_EQ(grid->TraceCount(), 3);
    EXPECT_TRUE(grid->m_minorCurves.isEmpty());

    pano->SetProjection(0);
    calculate();
    paint();
    EXPECT_GE(grid->TraceCount(), 4);
    for (const QPolygonF &p : grid->m_majorCurves)
        EXPECT_EQ(p.size(), 2); // equirectangular lines are straight
}

// The equirectangular table case after a zoom change: the same lines and
// labels, placed for the new zoom.
TEST_F(GridOverlay, EquirectangularDegreeGridFollowsTheZoom)
{
    build();
    paintDegrees();
    const QStringList before = labels();
    view->SetZoom(0, view->GetZoom() * 1.5f);
    paint();
    EXPECT_EQ(labels(), before);
    ASSERT_EQ(grid->m_majorCurves.size(), 7 + 1 + 6 + 1 + 12 + 12 + 2);
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    pano->GetProjectionExtend(x0, x1, y0, y1);
    double x = 0, y = 0;
    pano->PanoThetaPhitoXY(0.0, 0.0, x, y); // the first parallel is the equator
    const QPolygonF equator = grid->m_majorCurves.first();
    ASSERT_EQ(equator.size(), 2);
    EXPECT_NEAR(equator.first().y(), view->ImageToWidget(QPointF(x, y)).y(), 1e-9);
}

TEST_F(GridOverlay, StateBytesRoundTripAndBadBlocksChangeNothing)
{
    build();
    WHGridSettings s;
    s.pixelGrid = 250;
    s.styleGrid = 2;
    s.colorGrid = QColor(1, 2, 3, 4);
    s.subGrid = 3;
    s.unit = 1;
    s.degreeGrid = 7.5f;
    grid->SetGridSettings(s);
    grid->GetAction()->setChecked(false);
    const QByteArray bytes = grid->SaveState();
    EXPECT_EQ(bytes.left(4), QByteArray("V1.2"));

    WHGrid other(view.get());
    EXPECT_FALSE(other.RestoreState(QByteArray()));
    EXPECT_FALSE(other.RestoreState(bytes.left(12))); // right version, too short
    QByteArray wrong = bytes;
    wrong[3] = '1';
    EXPECT_FALSE(other.RestoreState(wrong));
    EXPECT_EQ(other.pixelGrid, 1000);
    EXPECT_TRUE(other.IsEnabled());

    EXPECT_TRUE(other.RestoreState(bytes));
    EXPECT_FALSE(other.IsEnabled());
    EXPECT_EQ(other.pixelGrid, 250);
    EXPECT_EQ(other.styleGrid, 2);
    EXPECT_EQ(other.colorGrid, QColor(1, 2, 3, 4));
    EXPECT_EQ(other.subGrid, 3);
    EXPECT_EQ(other.unit, 1);
    EXPECT_EQ(other.degreeGrid, 7.5f);

    // Stored values outside the page's ranges are brought into them.
    QByteArray odd;
    {
        QDataStream out(&odd, QIODevice::WriteOnly);
        out << WHGrid::kVersion << qint32(1) << qint32(-5) << qint32(1) << QColor(Qt::red) << qint32(-1) << qint32(1)
            << QColor(Qt::blue) << qint32(0) << 0.0f;
    }
    EXPECT_TRUE(other.RestoreState(odd));
    EXPECT_EQ(other.pixelGrid, 10);
    EXPECT_EQ(other.subGrid, 0);
    EXPECT_EQ(other.degreeGrid, 0.5f);
}

// While the lines stay the same the grid blits a kept picture of them: the
// first paint of new lines draws them directly, the next draws the picture
// once and blits it. The picture's pixels match the direct drawing to one
// unit a channel (where lines cross, the picture blends them before the view
// does); a partial paint blits its rectangle only; a colour change draws the
// picture again; hiding the grid frees it.
// How far a channel of the kept picture composed over the view may lie from
// the same lines drawn directly, where two translucent antialiased lines
// cross. The raster engine blends a line's premultiplied colour c (its
// coverage already applied, alike on both roads) with alpha a as
// c + m(x, 255 - a), where m(x, y) = x * y / 255 rounded to the nearest
// integer (an error e of at most 1/2). Over the view's pixel d:
//   directly:  D = c2 + m(c1 + m(d, 255 - a1), 255 - a2)
//   kept:      P = c2 + m(c1, 255 - a2), A = a2 + m(a1, 255 - a2),
//              K = P + m(d, 255 - A).
// Without rounding D and K are equal. With it, D carries the second
// blend's rounding and the first's scaled by (255 - a2) / 255; K the
// picture's colour rounding, the picture's alpha rounding scaled by
// d / 255, and the composing blend's rounding: |D - K| <= 5/2, two units on
// whole channel values (and one line alone gives the same integers on both
// roads). Three or more lines over one pixel may reach three; the grid's
// lines meet two at a time, and few pixels differ at all.
constexpr int kCrossingBound = 2;

TEST_F(GridOverlay, KeptPictureOfTheLinesMatchesDirectDrawing)
{
    build(10000, 8);
    const QImage bare = [&] {
        grid->SetEnabled(false);
        const QImage out = grab();
        grid->SetEnabled(true);
        return out;
    }();
    struct Case
    {
        const char *name;
        int unit;
        QColor major, minor;
    };
    const Case cases[] = {
        {"stereographic degrees", 1, QColor(160, 160, 160, 144), QColor(80, 80, 80, 80)},
        {"output pixels", 0, QColor(160, 160, 160, 144), QColor(80, 80, 80, 80)},
        {"colours changed", 1, QColor(250, 40, 10, 200), QColor(20, 200, 90, 60)},
    };
    QImage previous;
    int pictures = grid->PictureCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WHGridSettings s = *grid;
        s.unit = c.unit;
        s.colorGrid = c.major;
        s.colorSubGrid = c.minor;
        grid->SetGridSettings(s);
        const QImage direct = grab();
        EXPECT_EQ(grid->PictureCount(), pictures) << "new lines are drawn directly first";
        const QImage kept = grab();
        EXPECT_EQ(grid->PictureCount(), ++pictures);
        EXPECT_EQ(grid->LinesPicture().size(), view->ViewWidget()->size() * view->devicePixelRatioF());
        EXPECT_GT(difference(direct, bare).pixels, 10000) << "the grid is drawn";
        const Difference d = difference(direct, kept);
        EXPECT_LE(d.largest, kCrossingBound);
        EXPECT_LT(d.pixels, direct.width() * direct.height() / 100);
        if (!previous.isNull()) {
            EXPECT_GT(difference(kept, previous).pixels, 10000) << "drawn again for the new settings";
        }
        previous = kept;

        EXPECT_TRUE(grab() == kept) << "blitted again";
        const QRect part(100, 80, 300, 200);
        EXPECT_LE(difference(grab(part), direct.copy(part)).largest, kCrossingBound);
        EXPECT_EQ(grid->PictureCount(), pictures) << "nothing drawn again for a partial paint";
    }
    ViewsTest::screenshot(view.get(), QStringLiteral("tool_grid_kept_picture"));

    grid->GetAction()->setChecked(false);
    EXPECT_TRUE(grid->LinesPicture().isNull());
}
