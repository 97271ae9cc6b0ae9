#pragma once
// The final render's warp of one 8-bit piece on the graphics card: the
// piece's output rectangle is drawn into an offscreen framebuffer by the
// warp fragment program (projection, camera, bilinear sample, colour table,
// levels) and read back into the patch's colour image. Only the colour
// image is written.
//
//   std::lock_guard<std::mutex> lock(InterpolatorZicGPU::Mutex());
//   InterpolatorZicGPU::Program &record = ...;   // InitProgram once
//   InterpolatorZicGPU gpu(def, &src, &piece, &patch.image, offset, colourOn);
//   if (!gpu.Render(record)) { ... warp on the processor ... }
//
// A program record and its context serve one warp at a time: callers hold
// Mutex() around InitProgram and Render.
#include "ZImage/colour/ColorHistogram.h"
#include "ZImage/colour/ColorTrf.h"

#include <QPoint>
#include <QVector>

#include <memory>
#include <mutex>

class Camera;
class PanoDef;
class QOpenGLShaderProgram;
class ZGLContext;
class ZIImageDef;
class ZImage;
class ZImageCached;
struct RenderPiece;

class InterpolatorZicGPU
{
public:
    // Uniform locations of the program record, in this order.
    enum Uniform {
        TexSrc,
        TexLut,
        TexHisto,
        Projection,
        Lens,
        Scale,
        CP,
        Cx,
        Cy,
        OffsetX,
        OffsetY,
        DoKX,
        K1,
        K2,
        K3,
        F,
        Radius,
        FisheyeRadius,
        Vx,
        Vy,
        Vz,
        Maxcos,
        ImageWidth,
        ImageHeight,
        UniformCount
    };
    static const char *const kUniformNames[UniformCount];

    struct Program
    {
        std::unique_ptr<ZGLContext> context;
        int maxTextureSize = 0;
        std::unique_ptr<QOpenGLShaderProgram> program; // made in the record's context
        bool linked = false;
        int locations[UniformCount] = {};
        Program();
        ~Program();
    };

    // Builds the record on the process-wide ZGL object: shared context,
    // texture limit, the warp program and its uniform locations. Without a
    // ZGL object, fragment programs or a linked program the record stays
    // unusable (Render then declines).
    static void InitProgram(Program &record);
    // The lock around InitProgram and Render.
    static std::mutex &Mutex();

    InterpolatorZicGPU(PanoDef *def, ZImage *src, RenderPiece *piece, ZImageCached **dst, QPoint offset,
                       bool colorCorrection);
    ~InterpolatorZicGPU();
    InterpolatorZicGPU(const InterpolatorZicGPU &) = delete;
    InterpolatorZicGPU &operator=(const InterpolatorZicGPU &) = delete;

    // True when the piece was drawn and written into the patch image. False,
    // with nothing written, when the card cannot do it right: an unusable
    // record, a piece or source not below the texture limit, a source that
    // is not 8-bit RGB or RGBA, an equirectangular picture, a patch image
    // that is not 8-bit RGBA or does not hold the piece, or a read-back
    // buffer that cannot be mapped.
    bool Render(Program &record);
    // Sets the program's uniforms (program bound).
    void SetUniforms(Program &record, int unitSrc, int unitLut, int unitHisto, int srcWidth, const Camera &camera,
                     const ZIImageDef &image, int projectionType, const QVector<double> &parameters);

    ZImage *m_src = nullptr;
    RenderPiece *m_piece = nullptr;
    PanoDef *m_def = nullptr;
    ZImageCached **m_dst = nullptr;
    QPoint m_offset;
    ColorTrf m_colorTrf;
    ColorHistogram m_colorHisto;
    bool m_colorCorrection = false;
    int m_pieceWidth = 0;
    int m_pieceHeight = 0;
    int m_srcWidth = 0;
};

// The dispatcher's offer of a piece to the graphics card: false (nothing
// written) when there is no ZGL object or the card declines. Builds the
// process-wide program record on the first offer.
bool OfferPieceToGpu(PanoDef *def, ZImage *src, RenderPiece *piece, ZImageCached **dst, QPoint offset,
                     bool colorCorrection);
