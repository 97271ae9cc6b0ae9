/*
 * Warps one piece of a source picture into its place in a panorama patch, with its mask, weights
 * and cached coordinates where those images exist. InterpolatorZicDispatch derives sample type,
 * scale and output depth, may offer the piece to the graphics card, and otherwise builds an
 * InterpolatorZic and calls Do. The constructor settles the choices up front, as function pointers
 * for mapping, sampling, colour, alpha and weights plus precomputed tables. Do then runs the lines
 * in parallel: a target pixel is mapped to a source position, sampled, weighted, coloured and
 * stored. The threads share the constructed object, so its set-up must not change while Do runs.
 */
#include "VistamerKernel/warp/InterpolatorZic.h"

#include "VistamerKernel/warp/InterpolatorZicGPU.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/pieces/RenderReach.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZMath/Camera.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <QObject>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

// Off until someone sets it. InterpolatorZicDispatch reads it anew for a piece that otherwise
// qualifies, so a change takes effect from the next piece on.
std::atomic<bool> gpuWarpEnabled{false};

namespace {

// Starts at the widest set, so by default the processor alone decides. It is atomic because it may
// be changed while other threads construct warps.
std::atomic<int> g_isaCeiling{int(WarpIsa::Avx2Fma)};

// Tested from the widest set down, so the first hit is the best one the processor runs.
WarpIsa cpuIsa()
{
    if (WarpKernels::CpuHasAvx2Fma())
        return WarpIsa::Avx2Fma;
    if (WarpKernels::CpuHasAvx())
        return WarpIsa::Avx;
    return WarpIsa::Plain;
}

// Declared without a general definition: a sample type outside the three below fails at link time
// instead of getting a wrong name in the error text of Do.
template <class T> const char *typeName();
template <> const char *typeName<uint8_t>() { return "unsigned char"; }
template <> const char *typeName<uint16_t>() { return "unsigned short"; }
template <> const char *typeName<float>() { return "float"; }

// Both comparisons are false for a value that is not a number, so it ends as 0.
inline float clampUnit(float v) { return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f); }

// Square distance parts: the difference in double, rounded to float.
inline float distanceTo(int ix, int iy, const QPointF &p)
{
    // Subtracting in double keeps the fraction of a point far from the origin, which a float
    // coordinate would already have lost.
    const float dx = float(double(ix) - p.x());
    const float dy = float(double(iy) - p.y());
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// The lower of processor and ceiling wins, so a ceiling can reduce the set but cannot select
// instructions the processor lacks. This relies on the enumerators rising from Plain over Avx to
// Avx2Fma.
WarpIsa WarpIsaInUse() { return WarpIsa(std::min(int(cpuIsa()), g_isaCeiling.load())); }

// Returns the former ceiling so that a caller can put it back. A warp already constructed keeps
// its functions, because the constructor reads the set once.
WarpIsa SetWarpIsaCeiling(WarpIsa ceiling) { return WarpIsa(g_isaCeiling.exchange(int(ceiling))); }

// ---------------------------------------------------------------------------
// Set-up

template <class S, class D>
InterpolatorZic<S, D>::InterpolatorZic(PanoDef *def, ZImage *src, RenderPiece *piece, RenderPatch *patch, QPoint offset,
                                       ZImageCached *coordCache, bool reuseCoords, float srcScale, float dstMax,
                                       int interpolation, bool hardAlpha, bool colorCorrection, bool alphaDiamond,
                                       bool exposureWeights, int exposureRank)
    : m_src(src), m_piece(piece), m_def(def), m_dst(&patch->image), m_mask(&patch->mask), m_isoWeight(&patch->weights),
      m_offset(offset), m_srcScale(srcScale), m_dstMax(dstMax)
{
    // The index is checked against both lists before either is accessed, since the camera and the
    // colour correction of the same picture are taken below.
    const int p = piece->id_image;
    if (p < 0 || p >= def->cameras.size() || p >= def->colorTrfs.size())
        throw ZException(QObject::tr("Invalid picture index %1").arg(p), ZLOC("VistamerKernel", 1500));
    if (!src || src->IsEmpty())
        throw ZException(QObject::tr("Invalid Bitmap"), ZLOC("VistamerKernel", 1501));
    const Camera &camera = def->cameras[p];
    // Camera lengths and mask points are multiplied by this scale, which brings them into the
    // pixel units that the sample positions use.
    const double s = double(camera.scale);

    // These point into def and are not copies: def must outlive the warp and its list of colour
    // corrections must not be resized meanwhile.
    m_colorTrf = &def->colorTrfs[p];
    m_colorHisto = &def->colorHisto;
    m_coordCache = coordCache;

    m_border = RenderReach::Border(def->render_skipCameraBorders, s);

    // The piece's bounds are inclusive: xMin 10 and xMax 19 make a width of 10.
    m_pieceWidth = piece->xMax - piece->xMin + 1;
    m_pieceHeight = piece->yMax - piece->yMin + 1;
    m_srcWidth = src->Width();
    m_srcHeight = src->Height();
    m_srcChannels = src->ComponentsPerPixel();
    // A grey source is stored as three colours, because the samplers spread its value over red,
    // green and blue. Components beyond the fourth are dropped.
    m_storeChannels = m_srcChannels == 1 ? 3 : std::min(4, m_srcChannels);
    m_srcData = src->Data();
    m_srcBytesPerLine = src->BytesPerLine();
    const float W = float(m_srcWidth), H = float(m_srcHeight), b = float(m_border);
    // The middle in pixel indices, not in widths: 101 columns run from 0 to 100 and have their
    // middle at 50.
    m_midX = 0.5f * (W - 1.0f);
    m_midY = 0.5f * (H - 1.0f);
    // The product of the two half extents inside the border, so that Diamond gives 1 at the
    // centre. For 101 x 51 pixels and border 0 it is 100 * 50 * 0.25 = 1250, which is 50 * 25. It
    // becomes 0 when the usable width or height is a single pixel, a case Diamond catches before
    // dividing.
    m_diamondNorm = (W - 2.0f * b - 1.0f) * (H - 2.0f * b - 1.0f) * 0.25f;
    m_edgeMax = std::min(W, H) - 0.5f;
    m_centerX = s * camera.cx;
    m_centerY = s * camera.cy;
    // Serves as the unit of distance from the centre: Circle reaches 0 there, and the lighting
    // factors get a squared distance of 1. Without a fisheye lens it is the distance from the
    // centre to the picture's origin.
    m_radius = camera.lens == LensModel_fisheye ? s * camera.fisheye_radius
                                                : s * std::sqrt(camera.cx * camera.cx + camera.cy * camera.cy);

    // Reusing coordinates requires a cache that an earlier run filled through StorePosition for
    // the same piece and offset, since MapFromCache reads it without checking that it was written.
    if (!coordCache)
        m_mapFn = MapToImage;
    else
        m_mapFn = reuseCoords ? MapFromCache : MapToImageAndCache;
    // The longitude's terms are the same on every line: computed once here
    // instead of once per pixel, with the same operations.
    const ZProjection &projection = *def->projectionObject;
    // Left empty when positions come from the cache: Do takes empty columns as the sign to call
    // m_mapFn for single pixels, and would otherwise map the line again instead of reading the
    // cache.
    if (m_mapFn != MapFromCache && projection.SplitsByColumn() && m_pieceWidth > 0 && m_pieceHeight > 0) {
        Columns &c = m_columns;
        for (auto *v : {&c.theta, &c.term, &c.sinTheta, &c.cosTheta})
            v->resize(size_t(m_pieceWidth));
        // The line passed here does not matter for a projection that splits by column, so the
        // first one stands for them all.
        for (int x = 0; x < m_pieceWidth; ++x) {
            double xn = 0.0, yn = 0.0;
            def->PanoXYToXYn(double(x + piece->xMin), double(piece->yMin), xn, yn);
            projection.ColumnTerms(xn, &c.theta[size_t(x)], &c.term[size_t(x)]);
            c.sinTheta[size_t(x)] = std::sin(c.theta[size_t(x)]);
            c.cosTheta[size_t(x)] = std::cos(c.theta[size_t(x)]);
            // Written as a negation so that it agrees with the test in MapPosition: only a value
            // above 10 marks a column without a direction.
            c.ok.push_back(!(c.theta[size_t(x)] > 10.0));
        }
        // Likewise the line's yn.
        c.yn.resize(size_t(m_pieceHeight));
        for (int y = 0; y < m_pieceHeight; ++y) {
            // Only the line's value is kept from this call; the horizontal result is discarded.
            double xn = 0.0;
            def->PanoXYToXYn(double(piece->xMin), double(y + piece->yMin), xn, c.yn[size_t(y)]);
        }
    }

    // An unknown method does not fail the piece. It leaves a warning and goes on as bicubic, so
    // the kernel look-up below receives a valid id.
    if (interpolation < WarpKernels::kNearest || interpolation > WarpKernels::kLastId) {
        qWarning("Warp: interpolation %d is unknown, using bicubic", interpolation);
        interpolation = WarpKernels::kBicubic;
    }
    // Read once, so that kernel, sampler, colour and weight functions of this warp belong to the
    // same instruction set even if the ceiling changes meanwhile.
    const WarpIsa isa = WarpIsaInUse();
    if (interpolation == WarpKernels::kNearest) {
        m_sampleFn = SampleNearest;
    } else {
        // KernelFor also sets m_kernelSize, the taps per axis that the sampler needs. Fused
        // kernels are paired with the fused sampler, as both need AVX2 and FMA.
        m_kernelFn = WarpKernels::KernelFor(interpolation, isa == WarpIsa::Avx2Fma, m_kernelSize);
        m_sampleFn = isa == WarpIsa::Avx2Fma ? SampleKernelAvx2 : isa == WarpIsa::Avx ? SampleKernelAvx : SampleKernel;
    }

    const bool wide = isa == WarpIsa::Avx2Fma;
    constexpr bool srcFloat = std::is_same<S, float>::value;
    constexpr bool dstFloat = std::is_same<D, float>::value;
    // Float sources get neither colour correction nor levels, whatever colorCorrection says. Their
    // samples are just limited: to 0..1 for integer output, and to non-negative values for float
    // output.
    if (srcFloat) {
        m_colorFn = dstFloat ? ClampNonNegative : ClampToUnit;
    } else if (dstFloat) {
        // Float output from an integer source skips the levels, which are applied to integer
        // output alone.
        m_colorFn = colorCorrection ? (wide ? ApplyColorTrfAvx2 : ApplyColorTrf) : ClampNonNegative;
    } else {
        // Integer output needs results within 0..1, because StoreValue does not saturate. The call
        // works on the levels held by def itself, so it must come before the lines run and before
        // the byte tables are built.
        m_colorHisto->Clamp(0.0f, 1.0f);
        if (colorCorrection)
            m_colorFn = wide ? ApplyColorTrfAndLevelsAvx2 : ApplyColorTrfAndLevels;
        else
            m_colorFn = wide ? ApplyLevelsAvx2 : ApplyLevels;
    }

    // The threshold and the function belong together. With hard alpha a byte of 253 (0.992) is
    // kept and stored as full alpha, while 252 (0.988) is dropped.
    if (hardAlpha) {
        m_alphaThreshold = 0.99f;
        m_alphaFn = StoreAlphaFull;
    } else {
        m_alphaThreshold = 0.0f;
        m_alphaFn = StoreAlphaScaled;
    }

    const bool fisheye = camera.lens == LensModel_fisheye;
    // Fisheye pictures combine the diamond with a circle around the lens centre. Plain exposure
    // weights and no weights ignore the position, so they have neither lens variants nor AVX2
    // forms.
    if (alphaDiamond && exposureWeights) {
        if (wide)
            m_weightFn = fisheye ? WeightExposureDiamondCircleAvx2 : WeightExposureDiamondAvx2;
        else
            m_weightFn = fisheye ? WeightExposureDiamondCircle : WeightExposureDiamond;
    } else if (alphaDiamond) {
        if (wide)
            m_weightFn = fisheye ? WeightDiamondCircleAvx2 : WeightDiamondAvx2;
        else
            m_weightFn = fisheye ? WeightDiamondCircle : WeightDiamond;
    } else if (exposureWeights)
        m_weightFn = WeightExposure;
    else
        m_weightFn = WeightNone;

    // Assigned to the warp's own member first, so that the flattening below is applied for this
    // piece. A rank of 0 leaves both ends of the curve as they are.
    m_exposure = def->exposureWeighting;
    if (exposureWeights) {
        if (exposureRank < 0)
            m_exposure.FlattenLight();
        else if (exposureRank > 0)
            m_exposure.FlattenDark();
    }

    // Needed by IsoWeight alone, which is called only when the patch has a weights image.
    if (patch->weights) {
        def->GetImageMaskPoints(p, m_keepPoints, m_removePoints);
        for (QPointF &pt : m_keepPoints)
            pt *= s;
        for (QPointF &pt : m_removePoints)
            pt *= s;
        // The picture's diagonal bounds the distance between two points inside it, so IsoWeight
        // can start its minimum search from this value and divide by it.
        m_isoMax = std::sqrt(W * W + H * H);
    }

    m_cutMode = def->render_cut_mode;
    // The lighting factors depend on the exact sample position, which is why this flag also rules
    // out the nearest line path below.
    m_lighting = def->colorEqMode != 0 && m_colorTrf->GetType() >= 8;

    // Whole lines can be handled at once only with columns to map them together and without
    // lighting, because WarpNearestLine keeps just pixel indices and not the fractional positions.
    m_nearestLines = m_sampleFn == SampleNearest && !m_columns.empty() && !m_lighting;
    m_wideLines = isa == WarpIsa::Avx2Fma;
    // The listed component counts are those the table path of WarpNearestLine knows how to index.
    m_byteTables = m_nearestLines && std::is_same<S, uint8_t>::value && !exposureWeights
        && (m_srcChannels == 1 || m_srcChannels == 3 || m_srcChannels == 4);
    // Runs the chosen colour and alpha functions over each byte value, so a table entry equals
    // what StoreSample would compute. Threshold, colour function and alpha function must therefore
    // be set before this point.
    if (m_byteTables) {
        for (int byte = 0; byte <= 256; ++byte) {
            // Entry 256 is no byte: it stands for the alpha of 1 that pictures without an alpha
            // component get.
            const float value = byte < 256 ? float(byte) * m_srcScale : 1.0f;
            float sample[4] = {value, value, value, value};
            // One value in all components is enough, since the result of a colour depends on its
            // own component only, and red, green and blue have separate tables.
            m_colorFn(this, sample);
            if (byte < 256)
                for (int c = 0; c < 3; ++c)
                    m_colourOfByte[c][byte] = StoreValue(m_dstMax * sample[c]);
            // Starts at 1 because the alpha functions either leave the colour alone or set it to
            // 0. A first component that is still non-zero afterwards means the pixel is kept.
            D pixel[4] = {D(1), D(1), D(1), D(1)};
            m_alphaFn(this, pixel, sample, 0, 0);
            m_keptOfByte[byte] = pixel[0] != D(0);
            m_alphaOfByte[byte] = pixel[3];
        }
    }
}

// ---------------------------------------------------------------------------
// Line loop

template <class S, class D> D InterpolatorZic<S, D>::StoreValue(float v)
{
    // Float output is stored unchanged and may exceed 1.
    if (std::is_same<D, float>::value)
        return D(v);
    // Written as a negation so that values that are not numbers also give 0. It keeps the
    // conversion to int below within its defined range.
    if (!(std::fabs(v) < 2147483648.0f))
        return D(0);
    // Truncates and keeps the low bits without saturating: 0.5 * 65535 = 32767.5 is stored as
    // 32767, but 256 in a byte would become 0. Callers have to limit the value first.
    return D(uint32_t(int32_t(v)));
}

// Turns closeness to the keep and remove points into a weight of 0..65535. Without any points,
// mode 3 leaves the edge term alone, and the other modes give 1 - 1 / 1.05, about 0.048, or
// roughly 3120.
template <class S, class D> uint16_t InterpolatorZic<S, D>::IsoWeight(int ix, int iy) const
{
    const float M = m_isoMax;
    float v;
    if (m_cutMode == 3) {
        // Distance to the nearer vertical side, counted from 0 in the left half and from the width
        // in the right half.
        const int ex = m_midX > float(ix) ? ix : m_srcWidth - ix;
        const int ey = m_midY > float(iy) ? iy : m_srcHeight - iy;
        // Being based on the nearer side, this term stays near 0.47 even in the middle of a square
        // picture: for 100 x 100 pixels, 0.95 * 49 / 99.5 = 0.468. A close keep point can
        // therefore outweigh it.
        const float e = float(0.95 * double(float(std::min(ex, ey)) / m_edgeMax));
        float dk = M, dr = M;
        for (const QPointF &pt : m_keepPoints)
            dk = std::min(dk, distanceTo(ix, iy, pt));
        for (const QPointF &pt : m_removePoints)
            dr = std::min(dr, distanceTo(ix, iy, pt));
        // Both run from 1 on the point to 0 at a diagonal's distance. An empty list leaves its
        // distance at M and so gives 0.
        const float wk = 1.0f - dk / M;
        const float wr = 1.0f - dr / M;
        // The better of edge and keep term counts, reduced by as much as a remove point is closer
        // than the keep points. With a remove point on the pixel and no keep points, v = e - 1 is
        // negative and ends as 0.
        v = std::max(e, wk);
        if (wr > wk)
            v = v - (wr - wk);
    } else {
        float k = M, r = M;
        for (const QPointF &pt : m_keepPoints)
            k = std::min(k, distanceTo(ix, iy, pt) + M / 20.0f);
        for (const QPointF &pt : m_removePoints)
            r = std::min(r, distanceTo(ix, iy, pt));
        v = 1.0f - k / (M + M / 20.0f);
        if (k > r)
            v = v - (k - r / M);
    }
    const float sv = 65535.0f * v;
    // Also catches a value that is not a number, before the conversion to an integer.
    if (!(sv >= 0.0f))
        return 0;
    if (sv > 65535.0f)
        return 65535;
    return uint16_t(sv);
}

// Returns whether a pixel was produced; if not, the piece is marked invalid. Exceptions from the
// lines reach the caller after the loop has ended.
template <class S, class D> bool InterpolatorZic<S, D>::Do()
{
    const Camera &camera = m_def->cameras[m_piece->id_image];
    ZImageCached *dst = *m_dst;
    ZImageCached *mask = *m_mask;
    ZImageCached *iso = *m_isoWeight;
    ZImageCached *cache = m_coordCache;
    // Built once for each pair of sample types, not once per call.
    static const QString where =
        QStringLiteral("InterpolatorZic<%1, %2>::Do").arg(QLatin1String(typeName<S>()), QLatin1String(typeName<D>()));
    // The piece placed at the offset must lie inside every image it writes:
    // the line locks check the lines, this the columns.
    for (const ZImageCached *image : {dst, mask, iso, cache}) {
        // Absent images are skipped, and an empty piece passes. A piece 50 wide at offset 100
        // needs an image at least 150 wide; otherwise the line pointers computed below would run
        // past the line.
        if (image && m_pieceWidth > 0 && m_pieceHeight > 0
            && (m_offset.x() < 0 || m_offset.x() + m_pieceWidth > image->width() || m_offset.y() < 0
                || m_offset.y() + m_pieceHeight > image->height()))
            throw ZException(QObject::tr("Invalid Parameter"), ZLOC("VistamerKernel", 1503));
    }
    // Several threads may set it. Relaxed order is enough, because it is read only after the
    // parallel loop, whose end synchronises the threads.
    std::atomic<bool> written{false};
    // An exception must not leave an OpenMP loop body, so the trap catches it inside the thread
    // and rethrow raises it after the loop.
    ZOmpExceptionTrap trap(where.toLatin1().constData());
    const int threads = std::max(1, ZTools::threadCount());
    const int height = m_pieceHeight;

#pragma omp parallel for num_threads(threads) schedule(guided, 1)
    // One iteration owns one target line, so threads do not write the same pixels. Lines differ in
    // cost, which the guided schedule evens out.
    for (int y = 0; y < height; ++y) {
        trap.run([&] {
            const int Y = y + m_offset.y();
            // The returned lock keeps the line available until the enclosing line body ends, so
            // pointers taken from it must not be kept longer.
            auto lockLine = [&](ZImageCached *image) {
                ZImageCachedLineLock lock(*image, Y, ZImageCachedLineLock::Write);
                if (!lock)
                    throw ZException(QObject::tr("Image without lines"), ZLOC("VistamerKernel", 1502));
                return lock;
            };
            // Checked inside the trap like the other failures, so a missing target is reported the
            // same way as a line that cannot be locked.
            if (!dst)
                throw ZException(QObject::tr("Image without lines"), ZLOC("VistamerKernel", 1502));
            ZImageCachedLineLock dstLock = lockLine(dst);
            ZImageCachedLineLock maskLock, isoLock, cacheLock;
            if (mask)
                maskLock = lockLine(mask);
            if (iso)
                isoLock = lockLine(iso);
            if (cache)
                cacheLock = lockLine(cache);
            // The offsets count elements of different widths: four components per target pixel,
            // one per mask and weight pixel, two floats per cached coordinate.
            D *dline = dstLock.as<D>() + 4 * m_offset.x();
            uint8_t *mline = mask ? maskLock.data() + m_offset.x() : nullptr;
            uint16_t *iline = iso ? isoLock.as<uint16_t>() + m_offset.x() : nullptr;
            float *cline = cache ? cacheLock.as<float>() + 2 * m_offset.x() : nullptr;
            // With the columns the line's positions are mapped together,
            // the same values the coordinate map gives pixel by pixel.
            thread_local Line lineOfThread;
            Line &line = lineOfThread; // one look-up of the thread's storage per line
            // Without columns the line buffers keep whatever an earlier piece left in them, so the
            // pointers below are read only when this is true.
            const bool byLine = !m_columns.empty();
            if (byLine)
                MapLine(camera, y, line);
            const double *lineU = line.u.data(), *lineV = line.v.data();
            const uint8_t *lineOk = line.ok.data();
            bool any = false;
            // The line is complete after this call. The return leaves just this line's body and
            // releases its locks.
            if (byLine && m_nearestLines) {
                if (WarpNearestLine(line, dline, mline, iline, cline))
                    written.store(true, std::memory_order_relaxed);
                return;
            }
            for (int x = 0; x < m_pieceWidth; ++x) {
                // Alpha starts at 1 because samplers leave it alone for pictures without an alpha
                // component, which thus count as opaque.
                float sample[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                float sx = 0.0f, sy = 0.0f;
                float *element = cline ? cline + 2 * x : nullptr;
                // A pixel that has no source position is skipped with its target, mask and weight
                // untouched. Its cache element is still written when coordinates are being cached.
                if (byLine ? !StorePosition(this, lineOk[x] != 0, lineU[x], lineV[x], element, sx, sy)
                           : !m_mapFn(this, camera, x, y, element, sx, sy))
                    continue;
                int ix = 0, iy = 0;
                // A rejected sample likewise leaves the target pixel as it was, so earlier
                // contents of the patch remain visible there.
                if (!m_sampleFn(this, sample, sx, sy, ix, iy))
                    continue;
                // Weights come before lighting and colour, so exposure is judged on the source
                // values and not on the corrected ones.
                StoreWeights(sample, ix, iy, mline ? mline + x : nullptr, iline ? iline + x : nullptr);
                if (m_lighting) {
                    // Position relative to the picture's middle, in -0.5..0.5 across the picture,
                    // and the squared distance from the lens centre in units of m_radius.
                    const float u = sx / float(m_srcWidth) - 0.5f;
                    const float v = sy / float(m_srcHeight) - 0.5f;
                    const float ex = float(double(sx) - m_centerX);
                    const float ey = float(double(sy) - m_centerY);
                    const float r2 = float(double(ex * ex + ey * ey) / (m_radius * m_radius));
                    float fr = 1.0f, fg = 1.0f, fb = 1.0f;
                    m_colorTrf->LightningFactors(u, v, r2, fr, fg, fb);
                    sample[0] *= fr;
                    sample[1] *= fg;
                    sample[2] *= fb;
                }
                // Must follow the lighting, which changes the sample that is coloured and stored
                // here.
                StoreSample(sample, ix, iy, dline + 4 * x);
                any = true;
            }
            // Set once per line instead of once per pixel, which keeps the threads from contending
            // for the shared flag.
            if (any)
                written.store(true, std::memory_order_relaxed);
        });
    }
    trap.rethrow();
    const bool result = written.load();
    if (!result)
        m_piece->valid = false;
    return result;
}

template <class S, class D>
inline void InterpolatorZic<S, D>::StoreWeights(float *sample, int ix, int iy, uint8_t *mask, uint16_t *iso) const
{
    // Pixels at or below the alpha threshold get mask 0. The position-only weights start at 1,
    // which keeps a covered pixel distinct from them.
    if (mask)
        *mask = sample[3] > m_alphaThreshold ? m_weightFn(this, sample, ix, iy) : uint8_t(0);
    if (iso)
        *iso = IsoWeight(ix, iy);
}

template <class S, class D>
inline void InterpolatorZic<S, D>::StoreSample(float *sample, int ix, int iy, D *pixel) const
{
    // The alpha function runs last because it has the final say: it replaces the alpha the loop
    // stored, and it erases the colours if the pixel is dropped. A kernel overshoot of 1.02 is
    // first stored as a wrapped byte and then overwritten with 255.
    m_colorFn(this, sample);
    for (int j = 0; j < m_storeChannels; ++j)
        pixel[j] = StoreValue(m_dstMax * sample[j]);
    m_alphaFn(this, pixel, sample, ix, iy);
}

// ---------------------------------------------------------------------------
// Coordinates

template <class S, class D>
bool InterpolatorZic<S, D>::MapPosition(const InterpolatorZic *o, const Camera &camera, int x, int y, double &u,
                                        double &v)
{
    // The position reported for failure, which StorePosition and the cache use as well.
    u = v = -1.0;
    if (!o->m_columns.empty()) {
        const Columns &c = o->m_columns;
        // The angle goes into sine and cosine as radians; a value above 10 marks a column with no
        // direction, like lambda below.
        if (c.theta[size_t(x)] > 10.0)
            return false;
        double sinPhi = 0.0, cosPhi = 0.0;
        o->m_def->projectionObject->SinCosPhiFromColumn(c.term[size_t(x)], c.yn[size_t(y)], &sinPhi, &cosPhi);
        camera.SphereToImageAtLevel(c.sinTheta[size_t(x)], c.cosTheta[size_t(x)], sinPhi, cosPhi, u, v);
        return true;
    }
    double lambda = 0.0, phi = 0.0;
    o->m_def->ProjectionMap(double(x + o->m_piece->xMin), double(y + o->m_piece->yMin), lambda, phi);
    if (lambda > 10.0)
        return false;
    camera.SphereToImageAtLevel(lambda, phi, u, v);
    return true;
}

// Does for a whole line what the column branch of MapPosition does for one pixel. Positions are
// also computed for columns without a direction, so they must be read together with the flags
// copied at the end.
template <class S, class D> void InterpolatorZic<S, D>::MapLine(const Camera &camera, int y, Line &line) const
{
    const Columns &c = m_columns;
    const size_t n = size_t(m_pieceWidth);
    // The buffers belong to the thread and survive from piece to piece, so their size is set for
    // each line and allocation happens only when a piece is wider than those before.
    for (auto *v : {&line.sinPhi, &line.cosPhi, &line.u, &line.v})
        v->resize(n);
    line.ok.resize(n);
    m_def->projectionObject->SinCosPhiFromColumns(m_pieceWidth, c.term.data(), c.yn[size_t(y)], line.sinPhi.data(),
                                                  line.cosPhi.data());
    camera.SphereToImageAtLevel(m_pieceWidth, c.sinTheta.data(), c.cosTheta.data(), line.sinPhi.data(),
                                line.cosPhi.data(), line.u.data(), line.v.data());
    std::copy(c.ok.begin(), c.ok.end(), line.ok.begin());
}

template <class S, class D>
bool InterpolatorZic<S, D>::StorePosition(const InterpolatorZic *o, bool ok, double u, double v, float *cache,
                                          float &sx, float &sy)
{
    // Unmapped pixels get -1 in both coordinates, the pair that MapFromCache later recognises as a
    // failure.
    sx = ok ? float(u) : -1.0f;
    sy = ok ? float(v) : -1.0f;
    if (cache) {
        // Stored as fractions of the picture size: position 1000 in a width of 4000 becomes 0.25.
        // The failure value becomes -1 / 4000 and is still negative when read back.
        cache[0] = sx / float(o->m_srcWidth);
        cache[1] = sy / float(o->m_srcHeight);
    }
    return ok;
}

// Ignores the cache argument and maps the pixel afresh. It is chosen when no coordinate cache
// exists.
template <class S, class D>
bool InterpolatorZic<S, D>::MapToImage(const InterpolatorZic *o, const Camera &camera, int x, int y, float *, float &sx,
                                       float &sy)
{
    double u = -1.0, v = -1.0;
    const bool ok = MapPosition(o, camera, x, y, u, v);
    return StorePosition(o, ok, u, v, nullptr, sx, sy);
}

// Same mapping as MapToImage, but the result also goes into the cache, including the failure
// value, so that a later run can skip the projection.
template <class S, class D>
bool InterpolatorZic<S, D>::MapToImageAndCache(const InterpolatorZic *o, const Camera &camera, int x, int y,
                                               float *cache, float &sx, float &sy)
{
    double u = -1.0, v = -1.0;
    const bool ok = MapPosition(o, camera, x, y, u, v);
    return StorePosition(o, ok, u, v, cache, sx, sy);
}

template <class S, class D>
bool InterpolatorZic<S, D>::MapFromCache(const InterpolatorZic *o, const Camera &, int, int, float *cache, float &sx,
                                         float &sy)
{
    // Multiplying by the current size undoes the division in StorePosition. The cache pointer must
    // not be null, which the constructor ensures by choosing this function only with a cache.
    sx = float(o->m_srcWidth) * cache[0];
    sy = float(o->m_srcHeight) * cache[1];
    // Only both coordinates negative means unmapped. A position just outside one side has one
    // negative coordinate and is left to the sampler's border test.
    return !(sx < 0.0f && sy < 0.0f);
}

// ---------------------------------------------------------------------------
// Samplers

namespace {

template <class S> inline const S *pixelAt(const uint8_t *data, int bytesPerLine, int channels, int x, int y)
{
    // The stride is in bytes and the column offset in components. Widening before the
    // multiplication matters for big pictures: 40000 lines of 60000 bytes are 2.4e9, more than an
    // int holds.
    return reinterpret_cast<const S *>(data + ptrdiff_t(y) * bytesPerLine) + ptrdiff_t(x) * channels;
}

// The upper bounds are exclusive: with W 100 and b 10, columns 10 to 89 pass.
inline bool insideBorder(int ix, int iy, int b, int W, int H) { return b <= ix && ix < W - b && b <= iy && iy < H - b; }

// The kernel sampler: window rows summed left to right with the x weights,
// then the rows with the y weights. With Fused the products are added by
// fused multiply-adds.
template <class S, bool Fused, int C>
__attribute__((always_inline)) inline void kernelSums(const uint8_t *data, int bpl, int channels, int W, int H, int N,
                                                      int ix, int iy, const float *wx, const float *wy, float *sum)
{
    // For N 4 and ix 10 the window covers columns 9 to 12, which matches the order in which the
    // kernels fill their weights.
    const int n = N / 2;
    const int x0 = ix - n + 1, y0 = iy - n + 1;
    // When the whole window lies in the picture, the index clamping below is skipped.
    const bool inside = x0 >= 0 && y0 >= 0 && ix + n <= W - 1 && iy + n <= H - 1;
    float acc[C] = {};
    for (int r = 0; r < N; ++r) {
        const int row = inside ? y0 + r : std::min(std::max(y0 + r, 0), H - 1);
        const S *line = pixelAt<S>(data, bpl, channels, 0, row);
        float rs[C] = {};
        for (int j = 0; j < N; ++j) {
            // Outside the picture the edge pixel is repeated: with N 4 and ix 0 the columns -1, 0,
            // 1, 2 are read as 0, 0, 1, 2. The weights stay as they are, so their sum does not
            // change.
            const int col = inside ? x0 + j : std::min(std::max(x0 + j, 0), W - 1);
            const S *px = line + ptrdiff_t(col) * channels;
            for (int c = 0; c < C; ++c) {
                if (Fused)
                    rs[c] = __builtin_fmaf(wx[j], float(px[c]), rs[c]);
                else
                    rs[c] = rs[c] + wx[j] * float(px[c]);
            }
        }
        for (int c = 0; c < C; ++c) {
            if (Fused)
                acc[c] = __builtin_fmaf(wy[r], rs[c], acc[c]);
            else
                acc[c] = acc[c] + wy[r] * rs[c];
        }
    }
    for (int c = 0; c < C; ++c)
        sum[c] = acc[c];
}

// Inlining is forced so that this code and kernelSums are compiled for the instruction set of the
// calling sampler.
template <class S, bool Fused>
__attribute__((always_inline)) inline bool
sampleKernelImpl(const uint8_t *data, int bpl, int channels, int W, int H, int b, int N, InterpolationKernel kernel,
                 float srcScale, float threshold, float *sample, float sx, float sy, int &ix, int &iy)
{
    // Truncates towards zero, so with border 0 a position of -0.4 belongs to pixel 0 with t =
    // -0.4, whereas nearestPixel takes the floor and rejects it. The caller must already have
    // excluded values beyond int range.
    ix = int(sx);
    iy = int(sy);
    if (!insideBorder(ix, iy, b, W, H))
        return false;
    // Eight is the largest number of taps, that of Spline64.
    float wx[8], wy[8];
    kernel(wx, sx - float(ix));
    kernel(wy, sy - float(iy));
    float sum[4];
    switch (channels) {
    // One sum serves the three colours, and alpha keeps the 1 set by the caller.
    case 1:
        kernelSums<S, Fused, 1>(data, bpl, channels, W, H, N, ix, iy, wx, wy, sum);
        sample[0] = sample[1] = sample[2] = sum[0] * srcScale;
        break;
    case 3:
        kernelSums<S, Fused, 3>(data, bpl, channels, W, H, N, ix, iy, wx, wy, sum);
        for (int c = 0; c < 3; ++c)
            sample[c] = sum[c] * srcScale;
        break;
    // With four or more components the first four are summed, alpha among them. It is filtered
    // like a colour and may overshoot 0..1.
    default:
        kernelSums<S, Fused, 4>(data, bpl, channels, W, H, N, ix, iy, wx, wy, sum);
        for (int c = 0; c < 4; ++c)
            sample[c] = sum[c] * srcScale;
        break;
    }
    // Pixels at or below the alpha threshold count as no sample, so the caller leaves the target
    // alone. The nearest sampler has no such test and leaves the decision to the alpha function,
    // which clears the pixel.
    return !(sample[3] <= threshold);
}

} // namespace

namespace {

// The picture pixel holding position (sx, sy), its floor, and whether it
// lies inside the border. Positions beyond int range (or not numbers) give
// (-1, -1) and fail.
inline bool nearestPixel(float sx, float sy, int b, int W, int H, int &ix, int &iy)
{
    if (!(std::fabs(sx) < 1e9f) || !(std::fabs(sy) < 1e9f)) {
        ix = iy = -1;
    } else {
        // The floor without a library call: truncation, one less for a
        // negative position with a fraction.
        ix = int(sx);
        iy = int(sy);
        // For -0.4 truncation gives 0, which is greater than -0.4, so the result is -1. For -2.0
        // it gives -2 and nothing is subtracted.
        ix -= float(ix) > sx;
        iy -= float(iy) > sy;
    }
    return insideBorder(ix, iy, b, W, H);
}

// The components of one picture pixel as samples (a grey value fills red,
// green and blue).
template <class S> inline void readPixel(const S *px, int channels, float scale, float *sample)
{
    // With fewer than four components sample[3] is not touched; the caller must have set it.
    for (int c = 0; c < channels && c < 4; ++c)
        sample[c] = float(px[c]) * scale;
    if (channels == 1)
        sample[1] = sample[2] = sample[0];
}

// Eight double positions rounded to single precision.
__attribute__((target("avx2"), always_inline)) inline __m256 positions(const double *p)
{
    return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(p + 4)), _mm256_cvtpd_ps(_mm256_loadu_pd(p)));
}

// nearestPixel and StorePosition eight positions per step: the same float
// positions, cache elements (quotients by the picture's size) and floors.
// Returns the number of positions done.
__attribute__((target("avx2"))) int nearestPixelsWide(int n, const double *u, const double *v, const uint8_t *ok,
                                                      float *cache, int b, int W, int H, int32_t *ix, int32_t *iy)
{
    const __m256 none = _mm256_set1_ps(-1.0f), limit = _mm256_set1_ps(1e9f);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 width = _mm256_set1_ps(float(W)), height = _mm256_set1_ps(float(H));
    // AVX2 compares integers only for greater, so "at least b" is tested as "greater than b - 1".
    const __m256i low = _mm256_set1_epi32(b - 1), right = _mm256_set1_epi32(W - b), bottom = _mm256_set1_epi32(H - b);
    const __m256i outside = _mm256_set1_epi32(-1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        int64_t flags;
        // Exactly eight flag bytes are read and then widened to one 32-bit mask per lane, where
        // non-zero means mapped.
        std::memcpy(&flags, ok + i, 8);
        const __m256 mapped = _mm256_castsi256_ps(
            _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(flags)), _mm256_setzero_si256()));
        const __m256 sx = _mm256_blendv_ps(none, positions(u + i), mapped);
        const __m256 sy = _mm256_blendv_ps(none, positions(v + i), mapped);
        if (cache) {
            const __m256 ex = _mm256_div_ps(sx, width), ey = _mm256_div_ps(sy, height);
            // Unpacking works within 128-bit halves: lo holds the pairs 0, 1, 4, 5 and hi the
            // pairs 2, 3, 6, 7. The two permutes put them back in order, pairs 0 to 3 first and
            // then 4 to 7.
            const __m256 lo = _mm256_unpacklo_ps(ex, ey), hi = _mm256_unpackhi_ps(ex, ey);
            _mm256_storeu_ps(cache + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
            _mm256_storeu_ps(cache + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
        }
        // Ordered comparisons are false for values that are not numbers, so such lanes drop out
        // here just as in nearestPixel.
        const __m256 finite = _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(sx, magnitude), limit, _CMP_LT_OQ),
                                            _mm256_cmp_ps(_mm256_and_ps(sy, magnitude), limit, _CMP_LT_OQ));
        // Lanes beyond int range convert to a meaningless integer; the finite mask applied below
        // removes them.
        const __m256i px = _mm256_cvttps_epi32(_mm256_floor_ps(sx)), py = _mm256_cvttps_epi32(_mm256_floor_ps(sy));
        __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(px, low), _mm256_cmpgt_epi32(right, px));
        inside =
            _mm256_and_si256(inside, _mm256_and_si256(_mm256_cmpgt_epi32(py, low), _mm256_cmpgt_epi32(bottom, py)));
        inside = _mm256_and_si256(inside, _mm256_castps_si256(finite));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(ix + i), _mm256_blendv_epi8(outside, px, inside));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(iy + i), _mm256_blendv_epi8(outside, py, inside));
    }
    // With n 20 this returns 16, and NearestPixels handles the remaining four one by one.
    return i;
}

} // namespace

template <class S, class D>
bool InterpolatorZic<S, D>::SampleNearest(const InterpolatorZic *o, float *sample, float sx, float sy, int &ix, int &iy)
{
    if (!nearestPixel(sx, sy, o->m_border, o->m_srcWidth, o->m_srcHeight, ix, iy))
        return false;
    // No alpha test here: a transparent pixel still counts as sampled and is cleared later by the
    // alpha function.
    readPixel(pixelAt<S>(o->m_srcData, o->m_srcBytesPerLine, o->m_srcChannels, ix, iy), o->m_srcChannels, o->m_srcScale,
              sample);
    return true;
}

template <class S, class D> void InterpolatorZic<S, D>::NearestPixels(Line &line, float *cache) const
{
    const int n = m_pieceWidth;
    line.ix.resize(size_t(n));
    line.iy.resize(size_t(n));
    // The wide loop covers full groups of eight and the scalar loop finishes the line, or does all
    // of it when AVX2 is not in use.
    int i = m_wideLines ? nearestPixelsWide(n, line.u.data(), line.v.data(), line.ok.data(), cache, m_border,
                                            m_srcWidth, m_srcHeight, line.ix.data(), line.iy.data())
                        : 0;
    for (; i < n; ++i) {
        float sx = 0.0f, sy = 0.0f;
        int ix = -1, iy = -1;
        StorePosition(this, line.ok[size_t(i)] != 0, line.u[size_t(i)], line.v[size_t(i)],
                      cache ? cache + 2 * i : nullptr, sx, sy);
        const bool inside = nearestPixel(sx, sy, m_border, m_srcWidth, m_srcHeight, ix, iy);
        // nearestPixel can leave a large index for a pixel beyond the right side. Storing -1
        // instead lets WarpNearestLine recognise a miss by the sign of ix alone.
        line.ix[size_t(i)] = inside ? ix : -1;
        line.iy[size_t(i)] = inside ? iy : -1;
    }
}

// Line form of the nearest path, giving the pixels that StoreWeights and StoreSample would give.
// Returns whether a position fell inside the border, even if its pixel turned out transparent.
template <class S, class D>
bool InterpolatorZic<S, D>::WarpNearestLine(Line &line, D *dline, uint8_t *mline, uint16_t *iline, float *cline) const
{
    NearestPixels(line, cline);
    const int32_t *lineX = line.ix.data(), *lineY = line.iy.data();
    const int channels = m_srcChannels;
    bool any = false;
    for (int x = 0; x < m_pieceWidth; ++x) {
        const int ix = lineX[x], iy = lineY[x];
        if (ix < 0)
            continue;
        any = true;
        const S *px = pixelAt<S>(m_srcData, m_srcBytesPerLine, channels, ix, iy);
        D *pixel = dline + 4 * x;
        // Decided at compile time because the tables are indexed by the source component itself,
        // which is possible for bytes only.
        if constexpr (std::is_same<S, uint8_t>::value) {
            if (m_byteTables) {
                // The tables hold colours and alpha but no weights, so the sample is built here
                // just for the mask. The weight image is written separately below and needs the
                // position alone.
                if (mline) {
                    float sample[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                    readPixel(px, channels, m_srcScale, sample);
                    StoreWeights(sample, ix, iy, mline + x, nullptr);
                }
                if (iline)
                    iline[x] = IsoWeight(ix, iy);
                // Entry 256 is the table's opaque case, for grey and three-colour pictures.
                const int a = channels == 4 ? int(px[3]) : 256;
                // The same clearing the alpha functions do for a dropped pixel.
                if (!m_keptOfByte[a]) {
                    pixel[0] = pixel[1] = pixel[2] = pixel[3] = D(0);
                    continue;
                }
                // A step of 0 makes the three look-ups read the single grey value; with a step of
                // 1 they read components 0, 1 and 2.
                const int step = channels == 1 ? 0 : 1;
                pixel[0] = m_colourOfByte[0][px[0]];
                pixel[1] = m_colourOfByte[1][px[step]];
                pixel[2] = m_colourOfByte[2][px[2 * step]];
                pixel[3] = m_alphaOfByte[a];
                continue;
            }
        }
        float sample[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        readPixel(px, channels, m_srcScale, sample);
        StoreWeights(sample, ix, iy, mline ? mline + x : nullptr, iline ? iline + x : nullptr);
        StoreSample(sample, ix, iy, pixel);
    }
    return any;
}

// One body for the three kernel samplers, so they differ only in instruction set and fusing. The
// range test has to come before sampleKernelImpl converts the position to int, which is undefined
// for huge values and for values that are not numbers.
#define VOX_SAMPLE_KERNEL_BODY(FUSED)                                                                                  \
    if (!(std::fabs(sx) < 1e9f) || !(std::fabs(sy) < 1e9f)) {                                                          \
        ix = iy = -1;                                                                                                  \
        return false;                                                                                                  \
    }                                                                                                                  \
    return sampleKernelImpl<S, FUSED>(o->m_srcData, o->m_srcBytesPerLine, o->m_srcChannels, o->m_srcWidth,             \
                                      o->m_srcHeight, o->m_border, o->m_kernelSize, o->m_kernelFn, o->m_srcScale,      \
                                      o->m_alphaThreshold, sample, sx, sy, ix, iy);

template <class S, class D>
bool InterpolatorZic<S, D>::SampleKernel(const InterpolatorZic *o, float *sample, float sx, float sy, int &ix, int &iy)
{
    VOX_SAMPLE_KERNEL_BODY(false)
}

// The same unfused arithmetic as SampleKernel, compiled for AVX.
template <class S, class D>
__attribute__((target("avx"))) bool InterpolatorZic<S, D>::SampleKernelAvx(const InterpolatorZic *o, float *sample,
                                                                           float sx, float sy, int &ix, int &iy)
{
    VOX_SAMPLE_KERNEL_BODY(false)
}

// Uses fused sums, so its results can differ from the other two samplers by rounding.
template <class S, class D>
__attribute__((target("avx2,fma"))) bool
InterpolatorZic<S, D>::SampleKernelAvx2(const InterpolatorZic *o, float *sample, float sx, float sy, int &ix, int &iy)
{
    VOX_SAMPLE_KERNEL_BODY(true)
}

#undef VOX_SAMPLE_KERNEL_BODY

// ---------------------------------------------------------------------------
// Colour and alpha

template <class S, class D> void InterpolatorZic<S, D>::ApplyColorTrfAndLevels(const InterpolatorZic *o, float *s)
{
    // The order matters: the picture's own correction first, then the levels on its result. Alpha
    // is left out.
    for (int c = 0; c < 3; ++c)
        s[c] = o->m_colorHisto->Lookup(c, o->m_colorTrf->Lookup(c, s[c]));
}

template <class S, class D> void InterpolatorZic<S, D>::ApplyColorTrf(const InterpolatorZic *o, float *s)
{
    for (int c = 0; c < 3; ++c)
        s[c] = o->m_colorTrf->Lookup(c, s[c]);
}

template <class S, class D> void InterpolatorZic<S, D>::ApplyLevels(const InterpolatorZic *o, float *s)
{
    for (int c = 0; c < 3; ++c)
        s[c] = o->m_colorHisto->Lookup(c, s[c]);
}

namespace {

// The table lookup of ZLut::Lookup for red, green and blue at once: the
// same position, index and fraction, then t[i] + f (t[i + 1] - t[i]) with one
// fused multiply-add. Lane 3 is neither read nor meaningful.
__attribute__((target("avx2,fma"))) inline __m128 lookupAvx2(const ZLut &lut, __m128 v)
{
    // The tables are spread evenly between minimum and maximum. With n 5 and a range of 0..1, v =
    // 0.3 gives position 1.2, hence index 1, fraction 0.2 and the result t[1] + 0.2 (t[2] - t[1]).
    const int n = lut.Size();
    const __m128 lo = _mm_setr_ps(lut.Minimum(0), lut.Minimum(1), lut.Minimum(2), 0.0f);
    const __m128 hi = _mm_setr_ps(lut.Maximum(0), lut.Maximum(1), lut.Maximum(2), 0.0f);
    // Lane 3 carries alpha on entry and is replaced by the minimum, so it counts as below the
    // range and ends with index 0 and fraction 0.
    v = _mm_blend_ps(v, lo, 8);
    const __m128 pos = _mm_div_ps(_mm_mul_ps(_mm_set1_ps(float(n - 1)), _mm_sub_ps(v, lo)), _mm_sub_ps(hi, lo));
    const __m128 below = _mm_cmp_ps(v, lo, _CMP_NGT_UQ); // at or below the minimum, or not a number
    const __m128 above = _mm_cmp_ps(v, hi, _CMP_GE_OQ);
    const __m128i last = _mm_set1_epi32(n - 1);
    // Keeps the index inside the table whatever the conversion gave. The next two steps then force
    // the last entry at or above the maximum, and entry 0 at or below the minimum.
    __m128i i = _mm_min_epi32(_mm_max_epi32(_mm_cvttps_epi32(pos), _mm_setzero_si128()), last);
    i = _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(i), _mm_castsi128_ps(last), above));
    i = _mm_andnot_si128(_mm_castps_si128(below), i);
    // At both ends the fraction is set to 0, so the end entry is returned exactly instead of being
    // extrapolated.
    const __m128 atEnd = _mm_or_ps(_mm_or_ps(below, above), _mm_castsi128_ps(_mm_cmpeq_epi32(i, last)));
    const __m128 f = _mm_andnot_ps(atEnd, _mm_sub_ps(pos, _mm_cvtepi32_ps(i)));
    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(k), i);
    const float *t0 = lut.Table(0), *t1 = lut.Table(1), *t2 = lut.Table(2);
    // The last entry has no successor; it is paired with itself to avoid reading past the table.
    auto next = [n](int j) { return std::min(j + 1, n - 1); };
    const __m128 a = _mm_setr_ps(t0[k[0]], t1[k[1]], t2[k[2]], 0.0f);
    const __m128 b = _mm_setr_ps(t0[next(k[0])], t1[next(k[1])], t2[next(k[2])], 0.0f);
    return _mm_fmadd_ps(f, _mm_sub_ps(b, a), a);
}

// Red, green and blue of the sample replaced, alpha kept.
__attribute__((target("avx2,fma"))) inline void storeColour(float *s, __m128 rgb)
{
    // Mask 8 takes lane 3 from the sample in memory, so the look-up's meaningless fourth lane does
    // not reach alpha.
    _mm_storeu_ps(s, _mm_blend_ps(rgb, _mm_loadu_ps(s), 8));
}

} // namespace

template <class S, class D>
__attribute__((target("avx2,fma"))) void InterpolatorZic<S, D>::ApplyColorTrfAndLevelsAvx2(const InterpolatorZic *o,
                                                                                           float *s)
{
    // The inner look-up is the picture's correction and the outer one the levels, as in
    // ApplyColorTrfAndLevels.
    storeColour(s, lookupAvx2(*o->m_colorHisto, lookupAvx2(*o->m_colorTrf, _mm_loadu_ps(s))));
}

template <class S, class D>
__attribute__((target("avx2,fma"))) void InterpolatorZic<S, D>::ApplyColorTrfAvx2(const InterpolatorZic *o, float *s)
{
    storeColour(s, lookupAvx2(*o->m_colorTrf, _mm_loadu_ps(s)));
}

template <class S, class D>
__attribute__((target("avx2,fma"))) void InterpolatorZic<S, D>::ApplyLevelsAvx2(const InterpolatorZic *o, float *s)
{
    storeColour(s, lookupAvx2(*o->m_colorHisto, _mm_loadu_ps(s)));
}

template <class S, class D> void InterpolatorZic<S, D>::ClampToUnit(const InterpolatorZic *, float *s)
{
    // Includes alpha, which a kernel may have pushed beyond 0..1. The limit keeps the later
    // conversion to an integer from wrapping.
    for (int c = 0; c < 4; ++c)
        s[c] = clampUnit(s[c]);
}

template <class S, class D> void InterpolatorZic<S, D>::ClampNonNegative(const InterpolatorZic *, float *s)
{
    // Colours above 1 survive for float output. The comparison turns a value that is not a number
    // into 0.
    for (int c = 0; c < 4; ++c)
        s[c] = s[c] > 0.0f ? s[c] : 0.0f;
    // Alpha alone has an upper limit, as it is a coverage and not a brightness.
    s[3] = std::min(s[3], 1.0f);
}

template <class S, class D>
void InterpolatorZic<S, D>::StoreAlphaFull(const InterpolatorZic *o, D *pixel, const float *sample, int, int)
{
    // Must run after the colours are stored, since dropping a pixel means clearing what
    // StoreSample has just written.
    if (sample[3] > o->m_alphaThreshold)
        pixel[3] = StoreValue(o->m_dstMax);
    else
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = D(0);
}

template <class S, class D>
void InterpolatorZic<S, D>::StoreAlphaScaled(const InterpolatorZic *o, D *pixel, const float *sample, int, int)
{
    // The threshold is 0 here, so only a pixel without any alpha is dropped. For integer output
    // alpha is limited to 1 before scaling, because an overshoot would wrap in StoreValue.
    if (sample[3] > o->m_alphaThreshold)
        pixel[3] = std::is_same<D, float>::value ? D(sample[3]) : StoreValue(std::min(sample[3], 1.0f) * o->m_dstMax);
    else
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = D(0);
}

// ---------------------------------------------------------------------------
// Weights

template <class S, class D> float InterpolatorZic<S, D>::Diamond(int x, int y) const
{
    // A usable width or height of one pixel: its single column or row is the
    // centre.
    if (m_diamondNorm == 0.0f)
        return 1.0f;
    // For 101 x 51 pixels and border 0, the centre (50, 25) gives 50 * 25 / 1250 = 1 and (75, 25)
    // gives 25 * 25 / 1250 = 0.5. The outermost usable pixels give 0. Pixels inside the border
    // keep both factors from going negative; outside it two negative factors would give a positive
    // weight.
    const float b = float(m_border);
    const float dx = std::fabs(float(x) - m_midX);
    const float dy = std::fabs(float(y) - m_midY);
    return ((m_midX - b) - dx) * ((m_midY - b) - dy) / m_diamondNorm;
}

// Falls linearly from 1 at the lens centre to 0 at m_radius and stays 0 beyond: a quarter of the
// radius away gives 0.75.
template <class S, class D> float InterpolatorZic<S, D>::Circle(int x, int y) const
{
    const float ex = float(double(x) - m_centerX);
    const float ey = float(double(y) - m_centerY);
    float r = std::sqrt(ex * ex + ey * ey);
    r = float(double(r) / m_radius);
    return r > 1.0f ? 0.0f : 1.0f - r;
}

namespace {
inline float minCircleDiamond(float c, float d) { return c < d ? c : d; }
// The same truncating conversion as StoreValue: 63.75 becomes 63, and values beyond int range or
// not numbers become 0.
inline uint8_t lowByte(float v) { return (std::fabs(v) < 2147483648.0f) ? uint8_t(uint32_t(int32_t(v))) : 0; }
// Limits the sample in place before reading the curve. The change stays in the caller's sample, so
// the later colour steps start from the limited values.
inline float exposureOf(const ExposureWeighting &curve, float *s)
{
    for (int c = 0; c < 4; ++c)
        s[c] = s[c] > 1.0f ? 1.0f : std::max(s[c], 0.0f);
    return curve.Weight(s[0], s[1], s[2]);
}
} // namespace

template <class S, class D> uint8_t InterpolatorZic<S, D>::WeightNone(const InterpolatorZic *, float *, int, int)
{
    return 255;
}

template <class S, class D>
uint8_t InterpolatorZic<S, D>::WeightDiamond(const InterpolatorZic *o, float *, int x, int y)
{
    // Scaled to 1..255 and not to 0..255, so that a covered pixel at the very edge keeps a mask of
    // 1. A diamond of 0.5 gives 1 + 127 = 128.
    return lowByte(1.0f + 254.0f * o->Diamond(x, y));
}

template <class S, class D>
uint8_t InterpolatorZic<S, D>::WeightDiamondCircle(const InterpolatorZic *o, float *, int x, int y)
{
    // The smaller of the two weights counts, so the mask falls off towards whichever limit is
    // nearer, the picture's edge or the fisheye circle.
    return lowByte(1.0f + 254.0f * minCircleDiamond(o->Circle(x, y), o->Diamond(x, y)));
}

namespace {

// Diamond and circle weights as Diamond and Circle compute them, with the
// two axes in the lanes of one register.
__attribute__((target("avx2,fma"))) inline float diamondAvx2(int x, int y, float midX, float midY, int border,
                                                             float norm)
{
    // The same single-pixel case as in Diamond, tested before the division by norm.
    if (norm == 0.0f)
        return 1.0f;
    const __m128 mid = _mm_setr_ps(midX, midY, 0.0f, 0.0f);
    // Clearing the sign bit gives the absolute distance from the middle on both axes at once.
    const __m128 d = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(_mm_setr_ps(float(x), float(y), 0.0f, 0.0f), mid));
    const __m128 e = _mm_sub_ps(_mm_sub_ps(mid, _mm_set1_ps(float(border))), d);
    // Lane 1 is copied down to lane 0, so the scalar product multiplies the horizontal by the
    // vertical remainder.
    return _mm_cvtss_f32(_mm_div_ss(_mm_mul_ss(e, _mm_movehdup_ps(e)), _mm_set_ss(norm)));
}

__attribute__((target("avx2,fma"))) inline float circleAvx2(int x, int y, double cx, double cy, double radius)
{
    // Differences are taken in double and rounded to float together, as Circle does one axis after
    // the other.
    const __m128 e = _mm_cvtpd_ps(_mm_sub_pd(_mm_setr_pd(double(x), double(y)), _mm_setr_pd(cx, cy)));
    const __m128 sq = _mm_mul_ps(e, e);
    const float r = _mm_cvtss_f32(_mm_sqrt_ss(_mm_add_ss(sq, _mm_movehdup_ps(sq))));
    const float q = float(_mm_cvtsd_f64(_mm_div_sd(_mm_set_sd(double(r)), _mm_set_sd(radius))));
    return q > 1.0f ? 0.0f : 1.0f - q;
}

} // namespace

template <class S, class D>
__attribute__((target("avx2,fma"))) uint8_t InterpolatorZic<S, D>::WeightDiamondAvx2(const InterpolatorZic *o, float *,
                                                                                     int x, int y)
{
    return lowByte(1.0f + 254.0f * diamondAvx2(x, y, o->m_midX, o->m_midY, o->m_border, o->m_diamondNorm));
}

template <class S, class D>
__attribute__((target("avx2,fma"))) uint8_t InterpolatorZic<S, D>::WeightDiamondCircleAvx2(const InterpolatorZic *o,
                                                                                           float *, int x, int y)
{
    return lowByte(1.0f
                   + 254.0f
                       * minCircleDiamond(circleAvx2(x, y, o->m_centerX, o->m_centerY, o->m_radius),
                                          diamondAvx2(x, y, o->m_midX, o->m_midY, o->m_border, o->m_diamondNorm)));
}

template <class S, class D>
__attribute__((target("avx2,fma"))) uint8_t InterpolatorZic<S, D>::WeightExposureDiamondAvx2(const InterpolatorZic *o,
                                                                                             float *s, int x, int y)
{
    // Unlike the position-only weights there is no offset of 1 here, so a covered pixel can get
    // mask 0, at the edge of the diamond for example. An exposure of 0.5 and a diamond of 0.5 give
    // 63.75, stored as 63.
    return lowByte(255.0f * exposureOf(o->m_exposure, s)
                   * diamondAvx2(x, y, o->m_midX, o->m_midY, o->m_border, o->m_diamondNorm));
}

template <class S, class D>
__attribute__((target("avx2,fma"))) uint8_t
InterpolatorZic<S, D>::WeightExposureDiamondCircleAvx2(const InterpolatorZic *o, float *s, int x, int y)
{
    // The exposure scales the smaller of circle and diamond, so the position part is limited in
    // the same way as in WeightDiamondCircleAvx2.
    return lowByte(255.0f * exposureOf(o->m_exposure, s)
                   * minCircleDiamond(circleAvx2(x, y, o->m_centerX, o->m_centerY, o->m_radius),
                                      diamondAvx2(x, y, o->m_midX, o->m_midY, o->m_border, o->m_diamondNorm)));
}

template <class S, class D> uint8_t InterpolatorZic<S, D>::WeightExposure(const InterpolatorZic *o, float *s, int, int)
{
    // Depends on the colour alone, so pixels of equal colour weigh the same across the whole
    // picture.
    return lowByte(255.0f * exposureOf(o->m_exposure, s));
}

template <class S, class D>
uint8_t InterpolatorZic<S, D>::WeightExposureDiamond(const InterpolatorZic *o, float *s, int x, int y)
{
    // Scalar counterpart of WeightExposureDiamondAvx2; a change to the formula has to be made in
    // both.
    return lowByte(255.0f * exposureOf(o->m_exposure, s) * o->Diamond(x, y));
}

template <class S, class D>
uint8_t InterpolatorZic<S, D>::WeightExposureDiamondCircle(const InterpolatorZic *o, float *s, int x, int y)
{
    return lowByte(255.0f * exposureOf(o->m_exposure, s) * minCircleDiamond(o->Circle(x, y), o->Diamond(x, y)));
}

// The members are defined in this source file, so other files can link only the pairs listed here.
// The nine lines cover the three source and three target types that the dispatch below can select.
template class InterpolatorZic<uint8_t, uint8_t>;
template class InterpolatorZic<uint8_t, uint16_t>;
template class InterpolatorZic<uint8_t, float>;
template class InterpolatorZic<uint16_t, uint8_t>;
template class InterpolatorZic<uint16_t, uint16_t>;
template class InterpolatorZic<uint16_t, float>;
template class InterpolatorZic<float, uint8_t>;
template class InterpolatorZic<float, uint16_t>;
template class InterpolatorZic<float, float>;

// ---------------------------------------------------------------------------
// Dispatch

namespace {

// The warp lives for this one call: its set-up is specific to the piece. Exceptions from the
// constructor and from Do pass through to the caller.
template <class S, class D>
bool runWarp(PanoDef *def, ZImage *src, RenderPiece *piece, RenderPatch *patch, QPoint offset, ZImageCached *coordCache,
             bool reuseCoords, float srcScale, float dstMax, int interpolation, bool hardAlpha, bool colorCorrection,
             bool alphaDiamond, bool exposureWeights, int exposureRank)
{
    InterpolatorZic<S, D> warp(def, src, piece, patch, offset, coordCache, reuseCoords, srcScale, dstMax, interpolation,
                               hardAlpha, colorCorrection, alphaDiamond, exposureWeights, exposureRank);
    return warp.Do();
}

template <class S>
bool runForDestination(int depth, PanoDef *def, ZImage *src, RenderPiece *piece, RenderPatch *patch, QPoint offset,
                       ZImageCached *coordCache, bool reuseCoords, float srcScale, int interpolation, bool hardAlpha,
                       bool colorCorrection, bool alphaDiamond, bool exposureWeights, int exposureRank)
{
    // The depth fixes both the target type and the value that full intensity is stored as. The
    // default branch is the float case, because InterpolatorZicDispatch has already rejected
    // depths other than 8, 16 and 32.
    switch (depth) {
    case 8:
        return runWarp<S, uint8_t>(def, src, piece, patch, offset, coordCache, reuseCoords, srcScale, 255.0f,
                                   interpolation, hardAlpha, colorCorrection, alphaDiamond, exposureWeights,
                                   exposureRank);
    case 16:
        return runWarp<S, uint16_t>(def, src, piece, patch, offset, coordCache, reuseCoords, srcScale, 65535.0f,
                                    interpolation, hardAlpha, colorCorrection, alphaDiamond, exposureWeights,
                                    exposureRank);
    default:
        return runWarp<S, float>(def, src, piece, patch, offset, coordCache, reuseCoords, srcScale, 1.0f, interpolation,
                                 hardAlpha, colorCorrection, alphaDiamond, exposureWeights, exposureRank);
    }
}

} // namespace

bool InterpolatorZicDispatch(PanoDef *def, ZImage *src, RenderPiece *piece, RenderPatch *patch, QPoint offset,
                             ZImageCached *coordCache, bool reuseCoords, int interpolation, bool hardAlpha,
                             bool colorCorrection, bool alphaDiamond, bool exposureWeights, int exposureRank)
{
    // Unusable arguments give false without touching the piece. A false from Do, in contrast,
    // comes with the piece marked invalid.
    if (!def || !src || src->IsEmpty() || !piece || !patch)
        return false;
    const int bits = src->BitsPerComponent();
    enum { U8, U16, F32 } srcType;
    float srcScale;
    if (bits == 8) {
        srcType = U8;
        srcScale = 1.0f / 255.0f;
    } else if (bits >= 9 && bits <= 16) {
        srcType = U16;
        // Scales by the true bit depth: 12-bit samples are divided by 4095, so their maximum
        // becomes 1 although they are stored in 16 bits.
        srcScale = 1.0f / float((1 << bits) - 1);
    } else if (bits >= 17 && bits <= 32) {
        srcType = F32;
        // Float samples are taken as they are, with 1 as full intensity.
        srcScale = 1.0f;
    } else {
        return false;
    }
    const int depth = def->render_fileDepth;
    if (depth != 8 && depth != 16 && depth != 32)
        return false;

    // The graphics card takes a piece only when nothing but colour is asked
    // of it: no weights of any kind and no coordinate cache.
    if (srcType == U8 && depth == 8 && gpuWarpEnabled.load() && interpolation == WarpKernels::kBicubic && !alphaDiamond
        && !exposureWeights && !patch->weights && !coordCache) {
        // A refusal is no error: the piece then takes the processor path below as if the card had
        // not been asked.
        if (OfferPieceToGpu(def, src, piece, &patch->image, offset, colorCorrection))
            return true;
    }

    switch (srcType) {
    case U8:
        return runForDestination<uint8_t>(depth, def, src, piece, patch, offset, coordCache, reuseCoords, srcScale,
                                          interpolation, hardAlpha, colorCorrection, alphaDiamond, exposureWeights,
                                          exposureRank);
    case U16:
        return runForDestination<uint16_t>(depth, def, src, piece, patch, offset, coordCache, reuseCoords, srcScale,
                                           interpolation, hardAlpha, colorCorrection, alphaDiamond, exposureWeights,
                                           exposureRank);
    default:
        return runForDestination<float>(depth, def, src, piece, patch, offset, coordCache, reuseCoords, srcScale,
                                        interpolation, hardAlpha, colorCorrection, alphaDiamond, exposureWeights,
                                        exposureRank);
    }
}
