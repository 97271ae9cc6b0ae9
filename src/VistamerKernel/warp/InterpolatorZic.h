#pragma once
// The processor warp of the final render: one piece of one source picture
// into one patch. Every output pixel of the piece is mapped back through the
// panorama's projection and the picture's camera, sampled (nearest or one of
// six separable kernels), weighted, lighting- and colour-corrected, given its
// alpha and written into the patch's colour image, weight mask and seam
// weights.
//
//   bool any = InterpolatorZicDispatch(def, &picture, &piece, patch, offset,
//                                      nullptr, false, 2, true, true, false, false, 0);
//
// The dispatcher picks the pair of pixel types (source 8-bit, 16-bit (9 to 16
// bits) or float; destination by "pano/render_fileDepth"), builds the warp
// object of that pair, runs its line loop and destroys it. The object chooses
// its per-pixel callbacks once; the line loop only calls them. A line's
// failure is caught, the other lines go on, and the first failure is thrown
// after the loop.
#include "VistamerKernel/pieces/RenderPiece.h"
#include "VistamerKernel/warp/InterpolationKernels.h"
#include "ZImage/blend/RenderPatch.h"
#include "ZImage/colour/ColorHistogram.h"
#include "ZImage/colour/ColorTrf.h"
#include "ZImage/colour/ExposureWeighting.h"

#include <QPoint>
#include <QPointF>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <vector>

class Camera;
class PanoDef;
class ZImage;
class ZImageCached;

// Process-wide switch of the graphics-card warp ("kernel/gpu_warp"), set once
// when the main window is built. A piece the graphics card declines (or any
// piece while there is no ZGL object) is warped on the processor.
extern std::atomic<bool> gpuWarpEnabled;

// Vector variants of the per-pixel code: the widest the processor offers by
// default; tests and benchmarks may lower the ceiling (not while a warp runs).
enum class WarpIsa { Plain = 0, Avx = 1, Avx2Fma = 2 };
WarpIsa WarpIsaInUse();
// Caps the variant at `ceiling` (never above what the processor has);
// returns the previous ceiling.
WarpIsa SetWarpIsaCeiling(WarpIsa ceiling);

bool InterpolatorZicDispatch(PanoDef *def, ZImage *src, RenderPiece *piece, RenderPatch *patch, QPoint offset,
                             ZImageCached *coordCache, bool reuseCoords, int interpolation, bool hardAlpha,
                             bool colorCorrection, bool alphaDiamond, bool exposureWeights, int exposureRank);

// S: source component type, D: destination component type (uint8_t,
// uint16_t or float each).
template <class S, class D> class InterpolatorZic
{
public:
    using MapFn = bool (*)(const InterpolatorZic *, const Camera &, int x, int y, float *cache, float &sx, float &sy);
    using SampleFn = bool (*)(const InterpolatorZic *, float *sample, float sx, float sy, int &ix, int &iy);
    using ColorFn = void (*)(const InterpolatorZic *, float *sample);
    using AlphaFn = void (*)(const InterpolatorZic *, D *pixel, const float *sample, int ix, int iy);
    using WeightFn = uint8_t (*)(const InterpolatorZic *, float *sample, int ix, int iy);

    // Throws ZException for a picture index without camera or colour
    // transform, or a source bitmap that is empty. An interpolation id outside
    // 0..6 is warped as bicubic (2) and logged.
    InterpolatorZic(PanoDef *def, ZImage *src, RenderPiece *piece, RenderPatch *patch, QPoint offset,
                    ZImageCached *coordCache, bool reuseCoords, float srcScale, float dstMax, int interpolation,
                    bool hardAlpha, bool colorCorrection, bool alphaDiamond, bool exposureWeights, int exposureRank);
    ~InterpolatorZic() = default;
    InterpolatorZic(const InterpolatorZic &) = delete;
    InterpolatorZic &operator=(const InterpolatorZic &) = delete;

    // Warps the piece; true when at least one output pixel received a sample,
    // else false with the piece made inactive. Throws the first failure of
    // its lines as ZException; an image slot whose image holds no lines is
    // such a failure.
    bool Do();

    // ---- Callbacks (public so that each can be checked alone) ----
    static bool MapToImage(const InterpolatorZic *, const Camera &, int x, int y, float *, float &sx, float &sy);
    static bool MapToImageAndCache(const InterpolatorZic *, const Camera &, int x, int y, float *cache, float &sx,
                                   float &sy);
    static bool MapFromCache(const InterpolatorZic *, const Camera &, int x, int y, float *cache, float &sx, float &sy);
    static bool SampleNearest(const InterpolatorZic *, float *sample, float sx, float sy, int &ix, int &iy);
    static bool SampleKernel(const InterpolatorZic *, float *sample, float sx, float sy, int &ix, int &iy);
    static bool SampleKernelAvx(const InterpolatorZic *, float *sample, float sx, float sy, int &ix, int &iy);
    static bool SampleKernelAvx2(const InterpolatorZic *, float *sample, float sx, float sy, int &ix, int &iy);
    static void ApplyColorTrfAndLevels(const InterpolatorZic *, float *sample);
    static void ApplyColorTrf(const InterpolatorZic *, float *sample);
    static void ApplyLevels(const InterpolatorZic *, float *sample);
    // Vectorised forms (AVX2 with a fused multiply-add for the interpolation;
    // they may differ from the plain forms in the last bit).
    static void ApplyColorTrfAndLevelsAvx2(const InterpolatorZic *, float *sample);
    static void ApplyColorTrfAvx2(const InterpolatorZic *, float *sample);
    static void ApplyLevelsAvx2(const InterpolatorZic *, float *sample);
    static void ClampToUnit(const InterpolatorZic *, float *sample);
    static void ClampNonNegative(const InterpolatorZic *, float *sample);
    static void StoreAlphaFull(const InterpolatorZic *, D *pixel, const float *sample, int, int);
    static void StoreAlphaScaled(const InterpolatorZic *, D *pixel, const float *sample, int, int);
    static uint8_t WeightNone(const InterpolatorZic *, float *, int, int);
    static uint8_t WeightDiamond(const InterpolatorZic *, float *, int x, int y);
    static uint8_t WeightDiamondCircle(const InterpolatorZic *, float *, int x, int y);
    static uint8_t WeightExposure(const InterpolatorZic *, float *sample, int, int);
    static uint8_t WeightExposureDiamond(const InterpolatorZic *, float *sample, int x, int y);
    static uint8_t WeightExposureDiamondCircle(const InterpolatorZic *, float *sample, int x, int y);
    // Vectorised forms of the diamond and circle weights (AVX2): the same
    // formulas in the same order, so the same bytes as the plain forms.
    static uint8_t WeightDiamondAvx2(const InterpolatorZic *, float *, int x, int y);
    static uint8_t WeightDiamondCircleAvx2(const InterpolatorZic *, float *, int x, int y);
    static uint8_t WeightExposureDiamondAvx2(const InterpolatorZic *, float *sample, int x, int y);
    static uint8_t WeightExposureDiamondCircleAvx2(const InterpolatorZic *, float *sample, int x, int y);

    // The seam weight of source pixel (ix, iy), 0..65535.
    uint16_t IsoWeight(int ix, int iy) const;
    // Diamond and circle weights in [0, 1].
    float Diamond(int x, int y) const;
    float Circle(int x, int y) const;
    // A sample value as the destination stores it: dstMax x c truncated
    // toward zero, the low bits of the integer kept (0 for a value beyond
    // 32-bit range or not a number).
    static D StoreValue(float scaled);

    // Per output column of the piece, when the panorama's projection takes
    // the longitude from the column alone: the longitude, the projection's
    // column term and the longitude's sine and cosine; per output line, its
    // yn; per column whether it has directions at all. All empty otherwise.
    struct Columns
    {
        std::vector<double> theta, term, sinTheta, cosTheta, yn;
        std::vector<uint8_t> ok;
        bool empty() const { return theta.empty(); }
    };
    // Picture position of piece pixel (x, y) at the camera's level; false
    // outside the projection.
    static bool MapPosition(const InterpolatorZic *, const Camera &, int x, int y, double &u, double &v);
    // The single-precision position (-1, -1 without direction) and, when a
    // cache element is given, the element, as the coordinate maps leave them.
    static bool StorePosition(const InterpolatorZic *, bool ok, double u, double v, float *cache, float &sx, float &sy);
    // MapPosition for all pixels of piece line y at once, with the columns:
    // u, v and the result per pixel, the same values.
    struct Line
    {
        std::vector<double> u, v, sinPhi, cosPhi;
        std::vector<uint8_t> ok;
        std::vector<int32_t> ix, iy; // nearest picture pixels, -1 without one
    };
    void MapLine(const Camera &, int y, Line &line) const;
    // The nearest picture pixel of every position of a mapped line at once
    // (-1 where the pixel sampler finds none), writing the cache elements
    // when `cache` is given: what StorePosition and SampleNearest give.
    void NearestPixels(Line &line, float *cache) const;
    // A nearest warp of one mapped line into the patch's lines: the values
    // the per-pixel callbacks store. True when a pixel received a sample.
    bool WarpNearestLine(Line &line, D *dline, uint8_t *mline, uint16_t *iline, float *cline) const;
    // The steps after sampling: mask weight and seam weight; then colour,
    // stored components and alpha.
    void StoreWeights(float *sample, int ix, int iy, uint8_t *mask, uint16_t *iso) const;
    void StoreSample(float *sample, int ix, int iy, D *pixel) const;

    // ---- Fields; fixed after construction ----
    Columns m_columns;
    MapFn m_mapFn = nullptr;
    SampleFn m_sampleFn = nullptr;
    InterpolationKernel m_kernelFn = nullptr;
    int32_t m_kernelSize = 0;
    ColorFn m_colorFn = nullptr;
    AlphaFn m_alphaFn = nullptr;
    WeightFn m_weightFn = nullptr;
    ZImage *m_src = nullptr;
    RenderPiece *m_piece = nullptr;
    PanoDef *m_def = nullptr;
    ZImageCached **m_dst = nullptr;
    ZImageCached **m_mask = nullptr;
    ZImageCached **m_isoWeight = nullptr;
    QPoint m_offset;
    float m_srcScale = 1.0f;
    float m_dstMax = 1.0f;
    float m_alphaThreshold = 0.0f;
    ColorTrf *m_colorTrf = nullptr;
    ColorHistogram *m_colorHisto = nullptr;
    ZImageCached *m_coordCache = nullptr;
    int32_t m_pieceWidth = 0;
    int32_t m_pieceHeight = 0;
    int32_t m_srcWidth = 0;
    int32_t m_srcHeight = 0;
    int32_t m_srcChannels = 0;   // components of the source bitmap (1, 3 or 4)
    int32_t m_storeChannels = 0; // components written: a grey source fills R, G and B
    float m_midX = 0.0f;
    float m_midY = 0.0f;
    float m_diamondNorm = 0.0f;
    float m_edgeMax = 0.0f;
    double m_centerX = 0.0;
    double m_centerY = 0.0;
    double m_radius = 0.0;
    int32_t m_border = 0;
    std::vector<QPointF> m_keepPoints;
    std::vector<QPointF> m_removePoints;
    float m_isoMax = 0.0f;
    ExposureWeighting m_exposure;
    // Copied from the definition at set-up.
    int32_t m_cutMode = 0;
    bool m_lighting = false; // colour equalisation on and a vignetting or gradient model present
    const uint8_t *m_srcData = nullptr;
    int32_t m_srcBytesPerLine = 0;
    // Lines of a column-split projection warped to their nearest pixels
    // without lighting take WarpNearestLine.
    bool m_nearestLines = false;
    bool m_wideLines = false; // NearestPixels eight at a time (AVX2)
    // With an 8-bit picture of 1, 3 or 4 components and no exposure weights,
    // every stored value is a function of one source byte (the colour steps
    // act on each component alone): red, green and blue stored per byte,
    // and per alpha byte (index 256: a picture without alpha, alpha 1)
    // whether the pixel keeps its colour and the alpha stored.
    bool m_byteTables = false;
    D m_colourOfByte[3][256] = {};
    D m_alphaOfByte[257] = {};
    uint8_t m_keptOfByte[257] = {};
};
