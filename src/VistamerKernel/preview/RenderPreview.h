#pragma once
// The preview renderer of one open panorama. It turns the controller's
// working copy of the definition into the preview: pieces rendered on the
// processor, blended, levelled, converted for display, with one layer per
// picture and a timing report. Every render of the process runs on the one
// RenderPreviewThread, one at a time:
//
//   CRenderPreview renderer(&workingCopy);
//   renderer.SetFlags(flags);          // GUI thread, any time
//   renderer.RenderOnThread();         // controller thread; blocks
//   if (!renderer.aborted) use(renderer.previewImage, renderer.layers);
//
// The definition is not locked: it must be a private copy that nothing else
// changes while a render runs.
#include "VistamerKernel/pieces/RenderPiece.h"
#include "VistamerKernel/preview/ColorConstraints.h"
#include "VistamerKernel/preview/LayerDef.h"
#include "VistamerKernel/preview/PreviewRenderFlags.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZThreadHandOver.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <exception>
#include <memory>
#include <vector>

class ColorHistogram;
class ColorTrf;
class PanoDef;
struct ColorSolveInput;
class ZGL;
class ZGLContext;
class ZGLProgram20;

// The view's visible part, handed over by the panorama view for the texture
// reductions of the real-time layers.
struct PreviewViewport
{
    int windows_width = 0;
    float w_xmin = 0.0f;
    float w_xmax = 0.0f;
    float w_ymin = 0.0f;
    float w_ymax = 0.0f;
};

class CRenderPreview : public QObject, public ZMessageProvider
{
    Q_OBJECT
public:
    explicit CRenderPreview(PanoDef *definition);
    ~CRenderPreview() override;

    // Replaces the pending record as a whole; the next run starts from it.
    void SetFlags(const PreviewRenderFlags &newFlags);
    PreviewRenderFlags PendingFlags() const;
    // Clears Verticales in the pending record (the lines were applied), so
    // that a restarted run does not straighten again.
    void ClearPendingVerticales();
    // The same, only while the pending record still asks for the lines that
    // `applied` held: lines of an edit made during the run stay pending.
    void ClearPendingVerticalesIfApplied(const PreviewRenderFlags &applied);
    // Runs one render on the render thread and returns when it has ended.
    void RenderOnThread();
    // The pipeline; on the render thread only.
    void Render();
    // Frees the three images, the layers and the rendered pieces.
    void FreeBuffers();
    // One fresh piece list per picture when the picture count changed.
    void ResetPieceLists();

    // Pieces rendering: re-renders the pieces of the pictures the flags name.
    void RenderPieces();
    // Every picture's pieces with their angular and normalised ranges.
    void ComputeAllRenderRange();
    void LogRenderPiece(const RenderPiece &piece);
    // Angular range of all pieces; the inverted start range without pieces.
    void GetAngularExtent(double &thetaMin, double &thetaMax, double &phiMin, double &phiMax) const;

    // ---- Real-time GPU preview ----
    // Stores the view's viewport for the next layers.
    void SetViewport(int windows_width, int w_xmin, int w_xmax, int w_ymin, int w_ymax);
    // One layer per picture from its render pieces, in output pixels (the
    // full-resolution raster when setOutputSize); the texture reductions
    // for the viewport; the definition's colour transforms updated.
    static void RTPPrepareVertexArray(PanoDef &definition, QVector<LayerDef> &layers, int windows_width, float w_xmin,
                                      float w_xmax, float w_ymin, float w_ymax, bool setOutputSize);
    // The fast form: one whole-plane rectangle per picture, no pieces.
    static void RTPSetViewport(PanoDef &definition, QVector<LayerDef> &layers, int windows_width, float w_xmin,
                               float w_xmax, float w_ymin, float w_ymax);
    // Draws every layer with a colour record into a float framebuffer,
    // normalises it and reads it into `image` (RGBA float, longest side
    // `size`). Needs a current context with the layer programs set; on a
    // missing picture texture, a zero-size raster or no programs `image`
    // stays as it was.
    void RTPRenderFullToZImage(ZImage &image, int size);
    // The GPU preview's raster: W x H with the longer side `size`, and the
    // zoom from output pixels to it; false for an empty output raster.
    static bool PreviewRasterSize(int outputWidth, int outputHeight, int size, int &W, int &H, float &zoom);

    // Viewpoint settling (levelling, centring, straightening, projection,
    // crop fit, output size), run by ComputePosition.
    // Normalised range of all pieces; (1, 0, 1, 0) without pieces.
    void GetNormalisedExtent(double &xMin, double &xMax, double &yMin, double &yMax) const;
    // Whether some piece's longitude range holds theta (bounds included), and
    // the smallest start (lo) and largest end (hi) of those pieces.
    bool ThetaCoverageAt(double theta, double &lo, double &hi) const;
    // Unit normal of the plane fitted through the pictures' centre
    // directions (and the origin when withOrigin).
    void FitCentrePlane(bool withOrigin, float &nx, float &ny, float &nz) const;
    void UpdateCameras();
    // Turns the panorama so that every picture stands upright (see
    // Autoleveling.cpp); autoTheta tries the three quarter-turn orientations.
    void Autoleveling(bool autoTheta);
    // Straightening from drawn lines (four preview-pixel floats per line).
    void ApplyVerticalLines(QVector<float> vertical, QVector<float> horizontal);
    void StraightenVerticals(const QVector<float> &vertical);
    void StraightenPlanarLines(const QVector<float> &vertical, const QVector<float> &horizontal);

    // Steps of the next issues: viewpoint, colour constraints, equalisation.
    void ComputePosition();
    void CalculateColorConstraints();
    QVector<QVector<QPoint>> ColorSamplePoints();
    void ColorEqualization();
    // The colour solve; returns the RMS colour error (0..255).
    float SolveColors(const ColorSolveInput &input, int maxIterations);
    void DisableCrossLayerConstraints(const ColorSolveInput &input);
    void LogColorTransforms(const QVector<ColorTrf> &transforms);
    // Blending of the rendered pieces into the float preview and the layers.
    void Blending();
    // One layer per picture: the box and rectangles of its pieces and a
    // cleared 8-bit bitmap; a picture without pieces gets an empty layer.
    void BuildLayers();

    // Levels of a float RGBA preview through the definition's histogram.
    // Pixels with alpha 0 are neither counted nor changed; a given abort
    // flag is looked at after every line.
    static void CountHistogram(const ZImage &image, ColorHistogram &histogram, const std::atomic<bool> *abort);
    static void ApplyLevels(ZImage &image, ColorHistogram &histogram, const std::atomic<bool> *abort);
    // Black (white) point from the mean colour of the 3 x 3 pixels around
    // (x, y); a point without its whole neighbourhood in the image changes
    // nothing.
    static void PickDarkPoint(PanoDef &definition, const ZImage &image, float x, float y);
    static void PickWhitePoint(PanoDef &definition, const ZImage &image, float x, float y);

    PanoDef *definition = nullptr;
    std::atomic<bool> aborted{false};
    std::vector<RenderPieceList> pieceLists;
    std::vector<RenderPiece> renderedPieces;
    PreviewRenderFlags flags;
    int lastMaxWidth = 0;
    int lastMaxHeight = 0;
    int lastOutputWidth = 0;
    int lastOutputHeight = 0;
    int gpuPreview = 0;
    QVector<LayerDef> layers;
    std::atomic<bool> editorOpen{true};
    ZImage displayBitmap;
    ZImage blendBitmap;
    ZImage floatPreview;
    QImage previewImage;
    QString timingText;
    // Render scale of each picture (the viewpoint step stores them); a
    // picture without an entry renders at scale 1.
    QVector<float> renderScales;
    // Colour samples shared by overlapping pictures, in creation order.
    QVector<ColorConstraint> colorConstraints;
    PreviewViewport viewport;
    // The render thread's layer programs (not owned; null without GL).
    ZGLProgram20 *layerProgram = nullptr;
    ZGLProgram20 *normalizeProgram = nullptr;

signals:
    void ProgressOpen(QString pr, QString str);
    void ProgressOpen(QString pr);
    void ProgressNextStage(int mini, int maxi, QString str);
    void ProgressNextStage(int mini, int maxi);
    void ProgressStep();
    void ProgressClose();

public slots:
    void Abort();

private:
    bool check() const { return aborted.load(); }
    void finish();
    // The real-time path of Render, from its first step to Finish.
    void renderOnGpu();
    // Automatic levels or the picked points of `flags`, then the levels
    // applied to floatPreview and the tables updated.
    void levelFloatPreview();
    // Paints the tone-mapped, levelled cells into their pictures' layers;
    // `reused`: the layers are the last run's.
    void paintLayers(const std::vector<RenderPiece *> &visible, bool reused);
    QString buildTimingReport() const;

    mutable QMutex flagsLock; // guards pendingFlags
    PreviewRenderFlags pendingFlags;
};

// The process's single render thread; started once per render.
class RenderPreviewThread : public QThread, public ZMessageProvider
{
    Q_OBJECT
public:
    // With `gl`: a context shared with the application's and the layer
    // programs, made here and used on the thread; without, no OpenGL.
    explicit RenderPreviewThread(ZGL *gl = nullptr);
    ~RenderPreviewThread() override;

    QMutex renderLock;             // held by the caller for a whole render
    CRenderPreview *job = nullptr; // the render the next run executes
    std::unique_ptr<ZGLContext> context;
    std::unique_ptr<ZGLProgram20> layerProgram;
    std::unique_ptr<ZGLProgram20> normalizeProgram;
    ZThreadHandOver handOver; // published as each run's last act

protected:
    void run() override;

private:
    void render();
};

// How the render thread reports an exception that ended a render: a
// ZException with its own location, anything else with the thread's.
QString RenderFailureText(const std::exception_ptr &failure);

// The thread, created by the first renderer (with `gl` when that renderer
// uses the real-time path).
RenderPreviewThread *PreviewRenderThread(ZGL *gl = nullptr);
