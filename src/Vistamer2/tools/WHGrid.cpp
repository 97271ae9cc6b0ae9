/*
 * Draws a measuring grid over the view in two stages: tracing turns the settings and the
 * panorama's mapping into lines, curves and label boxes in widget coordinates, and drawing puts
 * these on the painter. A paint compares a key of the trace's inputs with the last one and traces
 * again when they differ. The trace counter then stands for the geometry in a second key, which
 * decides whether a kept picture of the lines can be blitted. A change of settings therefore
 * invalidates nothing itself and just asks for a repaint. Saved state holds the settings and
 * whether the grid is shown.
 */
#include "Vistamer2/tools/WHGrid.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/WImage5.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/Profiler.h"

#include <QDataStream>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
// In radians, about 0.57 degrees: the tolerance with which the degree loops compare an angle,
// summed up step by step, with the ends of the extent.
constexpr double kEps = 0.01;
// Held once so that Profiler::begin and Profiler::end get the same name.
const QString kSection = QStringLiteral("WHGrid::PostPaintEvent");
// Widget coordinates of points far outside the view are held within this,
// where an int still holds them.
constexpr double kFarWidget = 1 << 24;

// The numbers are Qt's own: 0 is Qt::NoPen, 1 Qt::SolidLine, up to 5 for Qt::DashDotDotLine.
// Anything else, such as 6 (a custom dash, which would need a pattern), falls back to a solid
// line.
Qt::PenStyle penStyle(int s) { return s >= 0 && s <= 5 ? static_cast<Qt::PenStyle>(s) : Qt::SolidLine; }

// The paint device's size in its own pixels.
QSize devicePixels(const QPaintDevice *device)
{
    // Images and pixmaps report their size in device pixels already. Other devices report logical
    // units, which are scaled and rounded up so the last partial pixel is covered: 801 wide at a
    // ratio of 1.25 is 1001.25, so 1002.
    switch (device->devType()) {
    case QInternal::Image: return static_cast<const QImage *>(device)->size();
    case QInternal::Pixmap: return static_cast<const QPixmap *>(device)->size();
    default: {
        const qreal ratio = device->devicePixelRatioF();
        return QSize(qCeil(device->width() * ratio), qCeil(device->height() * ratio));
    }
    }
}
} // namespace

// Works on a copy, so the colours and the unit pass through unchanged. A unit other than 0 or 1 is
// not corrected here; trace() then leaves the grid empty.
WHGridSettings clampedGridSettings(const WHGridSettings &s)
{
    WHGridSettings c = s;
    c.pixelGrid = std::max(10, std::min(10000, s.pixelGrid));
    c.subGrid = std::max(0, std::min(9, s.subGrid));
    // The NaN test has to come first: comparisons with NaN are false, so std::min and std::max
    // would quietly turn it into 180.
    c.degreeGrid = std::isnan(s.degreeGrid) ? 15.0f : std::max(0.5f, std::min(180.0f, s.degreeGrid));
    c.styleGrid = std::max(0, std::min(5, s.styleGrid));
    c.styleSubGrid = std::max(0, std::min(5, s.styleSubGrid));
    return c;
}

WHGrid::WHGrid(QWidget *view) : EditorToolLayer(view, tr("Grid"), QStringLiteral("UI:display_grid.png"))
{
    m_enableAction->setToolTip(tr("Grid"));
    m_enableAction->setStatusTip(tr("Grid"));
    m_enableAction->setChecked(true);
    // The kept picture of the lines is of no use while the grid is hidden.
    connect(m_enableAction, &QAction::toggled, this, [this](bool shown) {
        if (!shown)
            releasePicture();
    });
    buildWhatsThis(m_enableAction, tr("This button displays a grid."), QStringLiteral("UI:display_grid.png"),
                   QString(), QString());
    delete m_toolWidget.data(); // no panel
}

WHGrid::~WHGrid() = default;

bool WHGrid::ProcessEvent(QObject *watched, QEvent *e) { return EditorToolLayer::ProcessEvent(watched, e); }

void WHGrid::SetGridSettings(const WHGridSettings &settings)
{
    // Assigns just the settings base of this object. The next paint notices new spacing through
    // TraceKey, and new colours or styles through PictureKey.
    static_cast<WHGridSettings &>(*this) = clampedGridSettings(settings);
    Repaint();
}

// The order and the integer widths here must match the reads in RestoreState, and the version must
// come first. A change to the layout needs a new kVersion, or old blocks would be read as the
// wrong fields.
QByteArray WHGrid::SaveState() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << kVersion << qint32(m_enableAction->isChecked() ? 1 : 0) << qint32(pixelGrid) << qint32(styleGrid)
      << colorGrid << qint32(subGrid) << qint32(styleSubGrid) << colorSubGrid << qint32(unit) << degreeGrid;
    return out;
}

bool WHGrid::RestoreState(const QByteArray &state)
{
    QDataStream s(state);
    quint32 version = 0;
    s >> version;
    if (s.status() != QDataStream::Ok || version != kVersion)
        return false;
    // The values go to locals first, so that a block that ends early leaves the current settings
    // untouched.
    qint32 shown = 0, pixel = 0, style = 0, sub = 0, subStyle = 0, mode = 0;
    QColor major, minor;
    float degrees = 0;
    s >> shown >> pixel >> style >> major >> sub >> subStyle >> minor >> mode >> degrees;
    if (s.status() != QDataStream::Ok)
        return false; // a short block changes nothing
    WHGridSettings read;
    read.pixelGrid = pixel;
    read.styleGrid = style;
    read.colorGrid = major;
    read.subGrid = sub;
    read.styleSubGrid = subStyle;
    read.colorSubGrid = minor;
    read.unit = mode;
    read.degreeGrid = degrees;
    // Stored values get the same limits as values from SetGridSettings, so a block with a pixel
    // step of 0 gives 10.
    static_cast<WHGridSettings &>(*this) = clampedGridSettings(read);
    // If this hides the grid, the toggled connection made in the constructor drops the kept
    // picture.
    m_enableAction->setChecked(shown != 0);
    return true;
}

void WHGrid::label(const QRect &box, int flags, const QString &text) { m_labels.append({box, flags, text}); }

bool WHGrid::TraceKey::operator==(const TraceKey &o) const
{
    // Compares exact values, with no tolerance. A NaN among the limits never equals itself, so
    // such a projection is traced again at each paint. An input that the tracing starts to use
    // must be added here and in currentKey(), or old lines would stay on screen.
    return unit == o.unit && pixelGrid == o.pixelGrid && subGrid == o.subGrid && degreeGrid == o.degreeGrid &&
           hasView == o.hasView && mapping == o.mapping && pano == o.pano && projection == o.projection &&
           projectionType == o.projectionType && parameters == o.parameters &&
           std::equal(limits, limits + 4, o.limits) && std::equal(crop, crop + 4, o.crop) &&
           panoWidth == o.panoWidth && panoHeight == o.panoHeight && maxWidth == o.maxWidth &&
           maxHeight == o.maxHeight;
}

WHGrid::TraceKey WHGrid::currentKey() const
{
    // Collects the inputs by value, so a later paint can compare them after the view or the
    // panorama has changed. Without a view or a panorama the matching fields keep their defaults,
    // which still compare equal from paint to paint.
    TraceKey k;
    k.unit = unit;
    k.pixelGrid = pixelGrid;
    k.subGrid = subGrid;
    k.degreeGrid = degreeGrid;
    if (const WImage5 *v = HostView()) {
        k.hasView = true;
        k.mapping = v->MappingState();
    }
    k.pano = m_pano;
    if (m_pano) {
        k.projection = m_pano->GetProjection();
        k.parameters = m_pano->GetProjectionParameters();
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        // Without a projection object the type and the limits stay 0.
        if (const ZProjection *projection = def->projectionObject.get()) {
            k.projectionType = projection->Type();
            projection->Limits(&k.limits[0], &k.limits[1], &k.limits[2], &k.limits[3]);
        }
        k.crop[0] = def->x_nMin;
        k.crop[1] = def->x_nMax;
        k.crop[2] = def->y_nMin;
        k.crop[3] = def->y_nMax;
        k.panoWidth = def->panoWidth;
        k.panoHeight = def->panoHeight;
        k.maxWidth = def->maxWidth;
        k.maxHeight = def->maxHeight;
    }
    return k;
}

void WHGrid::trace()
{
    // The lists are emptied before the unit is looked at, so a unit that is neither 0 nor 1, or a
    // missing panorama, leaves no lines of the previous trace behind.
    m_majorLines.clear();
    m_minorLines.clear();
    m_majorCurves.clear();
    m_minorCurves.clear();
    m_labels.clear();
    if (unit == 0)
        ComputePixelGrid();
    else if (unit == 1)
        ComputeDegreeGrid();
    // Counts even a trace that gave the same lines; PictureKey uses the number as the identity of
    // the current lines.
    ++m_traceCount;
}

bool WHGrid::PictureKey::operator==(const PictureKey &o) const
{
    // Comparing the trace number takes the place of comparing thousands of lines. The world
    // transform and the render hints belong here because the picture is drawn with them.
    return trace == o.trace && major == o.major && minor == o.minor && style == o.style && subStyle == o.subStyle &&
           pixels == o.pixels && ratio == o.ratio && world == o.world && hints == o.hints;
}

// Both keys go back to a trace number of -1, which no paint has, since the counter starts at 0 and
// only grows. After this, one paint draws directly and the second like it makes a new picture.
void WHGrid::releasePicture()
{
    m_picture = QImage();
    m_pictureKey = PictureKey();
    m_lastPaintKey = PictureKey();
}

void WHGrid::PostPaintEvent(WLPaintEvent *e)
{
    QPainter *painter = e->GetPainter();
    // An event without a painter drops everything kept. Clearing m_traced forces a new trace at
    // the next paint, even if its key equals the old one.
    if (!painter) {
        m_majorLines.clear();
        m_minorLines.clear();
        m_majorCurves.clear();
        m_minorCurves.clear();
        m_labels.clear();
        m_traced = false;
        releasePicture();
        return;
    }
    Profiler::begin(kSection);
    TraceKey key = currentKey();
    // A composite projection keeps parameters of its parts out of sight:
    // its lines are traced, and drawn, at every paint.
    const bool everyPaint = key.projectionType == 65535;
    // The trace runs before the key is stored, as storing moves the key away. m_traced covers the
    // first paint, when there is no earlier key to compare with.
    if (!m_traced || !(key == m_traceKey) || everyPaint) {
        trace();
        m_traceKey = std::move(key);
        m_traced = true;
    }
    // The pens, the font and, in blitLines, the world transform are changed below; the restore
    // hands the painter back as it came.
    painter->save();
    drawLabels(painter);
    // When every paint traces anew the trace number never repeats, so a picture could not be
    // reused and blitLines is not even asked. If it returns false it has drawn nothing.
    if (everyPaint || !blitLines(painter, e->rect()))
        drawLines(painter);
    painter->restore();
    Profiler::end(kSection);
}

void WHGrid::drawLabels(QPainter *painter) const
{
    // Style 0 is Qt::NoPen, with which Qt draws no text. The labels then vanish, although
    // drawLines still shows the major lines with the minor pen.
    painter->setPen(QPen(colorGrid, 1, penStyle(styleGrid)));
    painter->setFont(QFont(QStringLiteral("Arial"), 8));
    for (const Label &l : m_labels)
        painter->drawText(l.box, l.flags, l.text);
}

void WHGrid::drawLines(QPainter *painter) const
{
    // Minor lines go first so that the major ones lie on top. With major style 0 the major lines
    // take the minor pen, so the grid looks uniform; with both styles 0 nothing is drawn. The
    // empty curves that the degree grid may add draw nothing.
    const QPen minorPen(colorSubGrid, 1, penStyle(styleSubGrid));
    const QPen majorPen = styleGrid == 0 ? minorPen : QPen(colorGrid, 1, penStyle(styleGrid));
    painter->setPen(minorPen);
    painter->drawLines(m_minorLines);
    for (const QPolygonF &p : m_minorCurves)
        painter->drawPolyline(p);
    painter->setPen(majorPen);
    painter->drawLines(m_majorLines);
    for (const QPolygonF &p : m_majorCurves)
        painter->drawPolyline(p);
}

// Tens of thousands of one-pixel translucent segments cost the raster engine
// several milliseconds a paint; composited from a premultiplied picture of
// them they give the same pixels (each segment blends alike into a
// transparent picture; where two lines cross, the picture's own blends may
// round up to two units apart). The labels are drawn directly below the picture each
// paint: text may be rasterised for the device, and it is cheap.
bool WHGrid::blitLines(QPainter *painter, const QRect &rect)
{
    const QPaintEngine *engine = painter->paintEngine();
    const QPaintDevice *device = painter->device();
    // The picture is composited as one layer by the raster engine, so painter state that would act
    // on each segment rules it out. A view transform does too, since just the world transform is
    // part of the key and copied to the picture's painter.
    if (!engine || engine->type() != QPaintEngine::Raster || !device || painter->opacity() != 1.0 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver || painter->viewTransformEnabled())
        return false;
    PictureKey key;
    key.trace = m_traceCount;
    key.major = colorGrid;
    key.minor = colorSubGrid;
    key.style = styleGrid;
    key.subStyle = styleSubGrid;
    key.pixels = devicePixels(device);
    key.ratio = device->devicePixelRatioF();
    key.world = painter->worldTransform();
    key.hints = painter->renderHints();
    if (key.pixels.isEmpty() || key.ratio <= 0)
        return false;
    if (m_picture.isNull() || !(key == m_pictureKey)) {
        // While the view moves every paint has lines of its own: the picture
        // is drawn once a second paint in a row shows the same lines.
        const bool steady = key == m_lastPaintKey;
        // Noted only when the kept picture does not match. For three paints alike, the first notes
        // the key and draws directly, the second draws the picture and blits it, and the third
        // just blits.
        m_lastPaintKey = key;
        if (!steady)
            return false;
        // The buffer is reused while the size in pixels stays the same; the old content goes with
        // the fill below.
        if (m_picture.size() != key.pixels)
            m_picture = QImage(key.pixels, QImage::Format_ARGB32_Premultiplied);
        if (m_picture.isNull())
            return false; // no memory for it: drawn directly
        // Set before the painter is made, so that logical coordinates fall on the same device
        // pixels as in the direct drawing.
        m_picture.setDevicePixelRatio(key.ratio);
        m_picture.fill(Qt::transparent);
        QPainter p(&m_picture);
        p.setRenderHints(key.hints);
        p.setWorldTransform(key.world);
        drawLines(&p);
        // The painter must finish before the picture is used as a source below.
        p.end();
        m_pictureKey = key;
        ++m_pictureCount;
    }
    // Only the part of the paint event's rectangle, pixel for pixel.
    const QRect source = QRectF(rect.x() * key.ratio, rect.y() * key.ratio, rect.width() * key.ratio,
                                rect.height() * key.ratio)
                             .toAlignedRect()
                             .intersected(m_picture.rect());
    if (!source.isEmpty()) {
        // The world transform is already in the picture's pixels; leaving it on would apply it
        // twice. The caller's restore brings it back.
        painter->setWorldTransform(QTransform());
        painter->drawImage(QPointF(source.x() / key.ratio, source.y() / key.ratio), m_picture, source);
    }
    return true;
}

// Works with two steps side by side: d in pixels of the panorama as laid out, for positions, and e
// in pixels of the full output, for the label numbers. Both double together until the lines are at
// least 40 widget pixels apart.
void WHGrid::ComputePixelGrid()
{
    if (!m_pano)
        return;
    int W = 0, H = 0, FW = 0, FH = 0;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        W = def->panoWidth;
        H = def->panoHeight;
        FW = def->maxWidth;
        FH = def->maxHeight;
    }
    if (FW <= 0 || W <= 0 || H <= 0)
        return;
    // With a width of 1000, a full width of 10000 and a grid of 500, d starts at 0.1 * 0.5 * 500 =
    // 25 and e at 250. The loop's first pass makes them 50 and 500, the wanted grid. At half zoom
    // 50 is just 25 widget pixels, so a second pass gives 100 and 1000.
    const int S = pixelGrid;
    const int n = subGrid;
    // The start step is at least one image pixel, and doubling stops at the
    // width, so a tiny step or a far zoom never loops for long. Steps and
    // positions are 64-bit: near the largest output size a sum of two
    // positions passes the range of an int.
    const double start = static_cast<float>(W) / static_cast<float>(FW) * 0.5f * static_cast<float>(S);
    qint64 d = std::max<qint64>(1, static_cast<qint64>(std::min(start, double(W))));
    qint64 e = S / 2;
    const double x0 = ImageToWidget(QPointF(0, 0)).x();
    do {
        d *= 2;
        e *= 2;
    } while (ImageToWidget(QPointF(double(d), 0)).x() - x0 < 40 && d < W);
    // The distance between minor lines, from 1 pixel up to the major step: with d = 50 and 4 minor
    // lines it is 10.
    const qint64 g = std::min(d, std::max<qint64>(1, d / (n + 1)));

    // Only the lines over the part of the output the view shows are traced,
    // whatever the output size; without a view, at most kMaxLines a side.
    constexpr qint64 kMaxLines = 1000;
    QRectF shown(0, 0, W, H);
    if (const WImage5 *v = HostView())
        shown = WidgetToImage(QRectF(v->ViewWidget()->rect())).normalized();
    // Cut to the output. If the view shows none of it, the low bound passes the high one and
    // steps() reports that there is nothing to do.
    const double left = std::max(0.0, shown.left()), right = std::min(double(W), shown.right());
    const double top = std::max(0.0, shown.top()), bottom = std::min(double(H - 1), shown.bottom());

    auto held = [](const QPointF &p) {
        return QPointF(std::clamp(p.x(), -kFarWidget, kFarWidget), std::clamp(p.y(), -kFarWidget, kFarWidget));
    };
    // Labels round to the nearest pixel while line ends are truncated by wl; both are clamped
    // first, so the conversion to int cannot overflow.
    auto w = [&](double x, double y) { return held(ImageToWidget(QPointF(x, y))).toPoint(); };
    auto wl = [&](double x, double y) {
        const QPointF p = held(ImageToWidget(QPointF(x, y)));
        return QPoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
    };
    // The last label box that asked to be remembered, shared by both directions, so the first
    // label on the left also avoids the last one along the bottom.
    QRect previous;
    // Centres a 40 x 20 box under the bottom edge. If it would touch the remembered box, for
    // instance when the right edge lies 10 pixels after the last step, it goes to a second row 21
    // pixels lower.
    auto vLabel = [&](double x, qint64 v, bool remember) {
        const QPoint p = w(x, H - 1);
        QRect box(p.x() - 20, p.y() + 2, 40, 20);
        if (box.intersects(previous))
            box = QRect(p.x() - 20, p.y() + 23, 40, 20);
        label(box, Qt::AlignCenter, QStringLiteral("%1").arg(v));
        if (remember)
            previous = box;
    };
    // Places the box left of the left edge, ending 2 pixels before it; on a collision it moves 41
    // pixels further left, into a second column.
    auto hLabel = [&](double y, qint64 v, bool remember) {
        const QPoint p = w(0, y);
        QRect box(p.x() - 42, p.y() - 7, 40, 20);
        if (box.intersects(previous))
            box = QRect(p.x() - 83, p.y() - 7, 40, 20);
        label(box, Qt::AlignRight, QStringLiteral("%1").arg(v));
        if (remember)
            previous = box;
    };
    // The steps from the one at or before `low` to the last below `size`
    // at or before `high`; none when the view shows no part of the output.
    auto steps = [&](double low, double high, int size, qint64 &first, qint64 &last) {
        // The last step stays below the size because the far edge gets a line of its own: with
        // size 1000 and d = 100 the last is 999 / 100 = 9, at 900, and the line at 1000 follows
        // separately.
        first = static_cast<qint64>(std::floor(low / double(d)));
        last = std::min((qint64(size) - 1) / d, static_cast<qint64>(std::floor(high / double(d))));
        last = std::min(last, first + kMaxLines - 1);
        return low <= high;
    };
    // The lines' ends: the shown part of the output.
    const double yTop = std::min(top, double(H - 1)), yBottom = std::max(yTop, bottom);
    // Keeps the ends ordered and inside the output even when the view shows no part of it, because
    // the closing lines below are added in that case too.
    const double xLeft = std::min(left, double(W - 1)), xRight = std::max(xLeft, std::min(right, double(W - 1)));
    qint64 first = 0, last = -1;
    if (steps(left, right, W, first, last))
        for (qint64 k = first; k <= last; ++k) {
            const double x = double(k * d);
            m_majorLines.append(QLine(wl(x, yTop), wl(x, yBottom)));
            vLabel(x, k * e, true);
            for (int i = 1; i <= n; ++i)
                if (k * d + g * i <= W)
                    m_minorLines.append(QLine(wl(x + double(g * i), yTop), wl(x + double(g * i), yBottom)));
        }
    // The far edge is rarely a multiple of the step, so it is labelled with the full width itself
    // instead of a multiple of e. Its box is not remembered.
    m_majorLines.append(QLine(wl(W, yTop), wl(W, yBottom)));
    vLabel(W, FW, false);
    first = 0;
    last = -1;
    if (steps(top, bottom, H, first, last))
        for (qint64 k = first; k <= last; ++k) {
            const double y = double(k * d);
            m_majorLines.append(QLine(wl(xLeft, y), wl(xRight, y)));
            hLabel(y, k * e, true);
            for (int i = 1; i <= n; ++i)
                if (k * d + g * i <= H)
                    m_minorLines.append(QLine(wl(xLeft, y + double(g * i)), wl(xRight, y + double(g * i))));
        }
    m_majorLines.append(QLine(wl(xLeft, H), wl(xRight, H)));
    hLabel(H, FH, false);
}

// Traces in radians. Each curve is sampled in theta and phi, taken through the projection to
// panorama pixels and then to the widget. Loops run outwards from 0 in both directions, so lines
// stay on multiples of the step whatever the extent; the extent's own ends are added as extra
// major lines.
void WHGrid::ComputeDegreeGrid()
{
    if (!m_pano)
        return;
    int p = m_pano->GetProjection();
    if (p == 9)
        p = 8;
    const bool stereo = p == 8;
    double thetaMin = 0, thetaMax = 0, phiMin = 0, phiMax = 0;
    m_pano->GetProjectionExtendThetaPhi(thetaMin, thetaMax, phiMin, phiMax);
    // An extent that is no number has no lines; one past two turns is held
    // there, so the steps below stay bounded whatever the projection says.
    for (double *a : {&thetaMin, &thetaMax, &phiMin, &phiMax}) {
        if (!std::isfinite(*a))
            return;
        *a = std::clamp(*a, -2 * kPi, 2 * kPi);
    }
    const double w = static_cast<double>(degreeGrid) * kPi / 180.0;
    const int n = subGrid;
    // Adjacent lines, major or minor, are this far apart: 15 degrees with 4 minor lines gives 3
    // degrees. The test for -1 avoids a division by zero.
    const double s = n == -1 ? w : w / (n + 1);
    // Samples per curve, nT along a parallel and nP along a meridian. Two are enough for a
    // straight line; curved ones need more. Neither may fall below 2, as the sampling divides by
    // the count less one.
    int nT = 2, nP = 2;
    switch (p) {
    case 2:
    case 4: nT = 50; nP = 2; break;
    case 5: nT = 50; nP = 50; break;
    case 6: nT = 150; nP = 150; break;
    case 7: nT = 2; nP = 50; break;
    case 8: nT = 250; nP = 250; break;
    default: break;
    }
    // The definition's lock is held for the whole trace, not taken per sample.
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano, &def);
    auto widget = [this, def](double theta, double phi) {
        double x = 0, y = 0;
        def->PanoThetaPhitoXY(theta, phi, x, y);
        return ImageToWidget(QPointF(x, y));
    };
    // With keepAll false, just the samples that land within one pixel of midY are kept, which may
    // leave the curve with few points or none.
    auto parallel = [&](double phi, bool keepAll = true, int midY = 0) {
        QPolygonF line;
        const double L = (thetaMax - thetaMin) / (nT - 1);
        for (int i = 0; i < nT; ++i) {
            const double theta = thetaMin + i * L;
            if (!keepAll) {
                double x = 0, y = 0;
                def->PanoThetaPhitoXY(theta, phi, x, y);
                if (std::fabs(y - midY) >= 1)
                    continue;
            }
            line << widget(theta, phi);
        }
        return line;
    };
    // For the stereo case the curve ends at 90 degrees, even if the extent goes further.
    auto meridian = [&](double theta) {
        QPolygonF line;
        const double P = (phiMax - phiMin) / (nP - 1);
        for (int j = 0; j < nP; ++j) {
            const double phi = phiMin + j * P;
            if (stereo && phi > kPi / 2)
                break;
            line << widget(theta, phi);
        }
        return line;
    };
    auto degreesText = [](double radians) { return QStringLiteral("%1°").arg(radians * 180.0 / kPi); };
    // Where the labels stand: those of parallels on the meridian thetaL, those of meridians on the
    // parallel phiL. dM is the vertical offset of the 24-pixel box, so -12 centres it on its
    // point.
    const double thetaL = p == 6 ? 0.0 : thetaMin;
    const double phiL = (p == 5 || p == 6 || p == 7 || p == 8) ? 0.0 : phiMin;
    const int dM = (p == 2 || p == 4) ? 2 : p < 5 ? 0 : -12;
    // A label's box, `width` x 24, moved by (dx, dy) from a point of the view;
    // a point far outside the view (a huge output) stays far outside, without
    // overflowing the box's integer corners.
    auto labelBox = [](const QPointF &at, double dx, double dy, int width = 48) {
        const double far = 1e6;
        return QRect(int(qBound(-far, at.x() + dx, far)), int(qBound(-far, at.y() + dy, far)), width, 24);
    };
    // For p below 5 the box ends 2 pixels left of the point (50 left, 48 wide) with its text
    // right-aligned; otherwise it is centred on the point.
    auto parallelLabel = [&](double phi) {
        const QPointF at = widget(thetaL, phi);
        if (p < 5)
            label(labelBox(at, -50, -8), Qt::AlignRight | Qt::AlignVCenter, degreesText(phi));
        else
            label(labelBox(at, -24, -12), Qt::AlignCenter, degreesText(phi));
    };
    auto meridianLabel = [&](double theta) {
        label(labelBox(widget(theta, phiL), -24, dM), Qt::AlignCenter, degreesText(theta));
    };
    // A position outside the extent adds an empty curve instead of none, so each major step still
    // adds n entries. The 1e-12 allows for rounding in the summed angles.
    auto minorParallel = [&](double phi) {
        m_minorCurves.append(phi > phiMax + 1e-12 || phi < phiMin - 1e-12 ? QPolygonF() : parallel(phi));
    };
    auto minorMeridian = [&](double theta) {
        m_minorCurves.append(theta > thetaMax + 1e-12 || theta < thetaMin - 1e-12 ? QPolygonF() : meridian(theta));
    };

    if (stereo) {
        const int H = def->panoHeight;
        const QVector<double> params = def->projectionObject->Parameters();
        const double first = params.isEmpty() ? 0.0 : params.first();
        // The parallel at 0 is treated apart here: unless the first projection parameter is above
        // 0.5, only its samples near half the panorama's height are kept. The minor parallels that
        // follow fill the band up to the first step, since the loop below then starts at one step.
        m_majorCurves.append(parallel(0.0, first > 0.5, H / 2));
        for (int k = 1; k <= n; ++k)
            minorParallel(k * s);
    }
    const double north = stereo ? w : 0.0;
    if (north <= phiMax + kEps)
        for (double phi = north; phi <= phiMax + kEps; phi += w) {
            parallelLabel(phi);
            m_majorCurves.append(parallel(phi));
            for (int k = 1; k <= n; ++k)
                minorParallel(phi + k * s);
        }
    if (!stereo)
        parallelLabel(phiMax);
    m_majorCurves.append(parallel(phiMax));
    // The downward loop starts one step below 0 and adds minor parallels below each major one, so
    // the band between 0 and that first step is filled here.
    for (int k = 1; k <= n; ++k)
        minorParallel(-k * s);
    for (double phi = -w; phi >= phiMin - kEps; phi -= w) {
        parallelLabel(phi);
        m_majorCurves.append(parallel(phi));
        for (int k = 1; k <= n; ++k)
            minorParallel(phi - k * s);
    }
    if (!stereo)
        parallelLabel(phiMin);
    m_majorCurves.append(parallel(phiMin));
    // Stops short of the extent's end by kEps, because the end gets its own meridian and label
    // further down.
    if (thetaMax > kEps)
        for (double theta = 0; theta < thetaMax - kEps; theta += w) {
            meridianLabel(theta);
            m_majorCurves.append(meridian(theta));
            for (int k = 1; k <= n; ++k)
                minorMeridian(theta + k * s);
        }
    // Starts at 0 again: its first pass adds the minor meridians between 0 and the first negative
    // step.
    if (thetaMin < -kEps)
        for (double theta = 0; theta > thetaMin + kEps; theta -= w) {
            meridianLabel(theta);
            m_majorCurves.append(meridian(theta));
            for (int k = 1; k <= n; ++k)
                minorMeridian(theta - k * s);
        }
    // Holds the closing meridians within 180 degrees either way. The lambdas see these variables
    // by reference and parallel() samples between them, so this must stay after the parallels are
    // traced.
    if (p == 0 || p == 1) {
        thetaMax = std::min(thetaMax, kPi);
        thetaMin = std::max(thetaMin, -kPi);
    }
    // Whole degrees are shown without decimals, others with one, such as 62.5. The narrowing to
    // float absorbs the rounding of the conversion from radians, so pi reads as 180.
    auto edgeLabel = [&](double theta) {
        const QPointF at = widget(theta, phiL);
        const float v = static_cast<float>(theta * 180.0 / kPi);
        const QString text = v == std::floor(v) ? QStringLiteral("%1°").arg(v)
                                                : QString::number(v, 'f', 1) + QStringLiteral("°");
        label(labelBox(at, -36, dM, 72), Qt::AlignCenter, text);
    };
    if (!stereo)
        edgeLabel(thetaMax);
    m_majorCurves.append(meridian(thetaMax));
    if (p != 6)
        edgeLabel(thetaMin);
    m_majorCurves.append(meridian(thetaMin));
}
