#pragma once
// RenderFinalZic: one final render of a panorama definition at full size. It
// copies the definition, runs the stage chain on the caller's thread and
// hands finished images to its writer thread:
//
//   RenderFinal      initialisation, memory and free-space checks, layered file
//   -> RenderAll     every picture read at its scale and warped into patches
//   -> RenderFinalCut    seams and anti-ghost masks
//   -> RenderBlendSave   blending and saving of every output
//
// Each stage calls the next and returns the result of the rest of the chain:
// 0 done, 1 aborted, 2 failed: a picture could not be read or a failure was
// caught by Render (the text went to setError either way). With the seam mode 1 ("Smart") a reduced
// first pass computes the seams at low resolution; its masks are kept in
// firstPassMasks and remapped onto the patches of the main pass.
//
//   RenderFinalZic render(true);           // profiling on
//   connect(&render, ...ProgressStep...);
//   int result = render.Render(&definition, nullptr);
//
// Pause(bool), Abort() and AbortAll() may be called from any thread while
// Render runs; the render thread stops at its next check point (CanContinue). The object
// is reusable; only one Render may run on it at a time.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/panodef/PanoDefAlgorithms.h"
#include "VistamerKernel/pieces/RenderPiece.h"
#include "VistamerKernel/render/ZicWriter.h"
#include "ZImage/blend/RenderPatch.h"
#include "ZImage/writers/ZImageMetadata.h"
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZSystemInfo.h"

#include <QMutex>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>

class ImageDef;
class QXmlStreamWriter;
class ZImageCached;
class ZImageVirtualLayer;
class ZOmpMutex;

// Marker base of the operations on render data; holds nothing.
struct CRenderAlgorithms
{
};

// One seam mask kept from the reduced first pass: the 8-bit grey mask of the
// first-pass patch it came from (owned by the list that holds the record) and
// that patch's rectangle in normalised output coordinates (0..1 across the
// output, as PanoXYToXYn gives its top-left and bottom-right corners).
struct StoredSeamMask
{
    ZImageCached *mask = nullptr;
    QRectF rect;
};

// A picture's place in the output as the final render sees it: the bounding
// box of its clipped pieces and its resolution weight in (0, 1] (1 for the
// picture sampled most finely). A picture without an active piece has a
// 0 x 0 box.
struct RenderPictureRect
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0; // left column
    int32_t y = 0; // top line
    float resolution = 0.0f;
};

class RenderFinalZic : public QObject, public CRenderAlgorithms, public PanoDefAlgorithms, public ZMessageProvider
{
    Q_OBJECT
public:
    // The ten timing sections the render reports, in report order (the last
    // two are the cache's scratch-file byte counts).
    static const char *const kTimingSections[10];
    // The page a layered file begins with when its pages can only be
    // written in output order (compression setting 1).
    static const char *const kPlaceholderPage;

    explicit RenderFinalZic(bool profile);
    ~RenderFinalZic() override;

    // ---- Driver -------------------------------------------------------------

    // Renders `def` (the caller keeps it unchanged by other threads
    // meanwhile); `second`, when given with the seam mode 1, is rendered
    // first at reduced size for the seams; `target`, when given, receives the
    // blended panorama and no file is written. Returns 0 (done), 1 (aborted)
    // or 2 (failed).
    int Render(PanoDef *def, PanoDef *second, ZImageCached *target);
    // The same with `def` as its own first-pass definition.
    int Render(PanoDef *def, ZImageCached *target);

    // Waits while the render is paused; false once it was aborted.
    bool CanContinue();
    // Profiler sections, only when the render was made with profiling on.
    void BeginTiming(const QString &name);
    void EndTiming(const QString &name);

    // The stage weights text for `def` ("100 " per stage, see Render).
    static QString StageWeights(const PanoDef &def, bool twoPass);

    // ---- Initialisation ------------------------------------------------------

    // Settles the working definition and the per-picture tables, checks memory
    // and disk space, opens the layered file; returns RenderAll's result.
    // Throws ZException when a check fails.
    int RenderFinal();
    // Output size and render percentage of the reduced first pass.
    void PrepareReducedPass();

    // Smallest power of two (at most 64) by which the footprint of `areaMpx`
    // megapixels at `bytesPerPixel` fits min(bytesPerPixel x 200000, blockBytes).
    static int PreviewFactorFor(float areaMpx, int bytesPerPixel, int32_t blockBytes);
    // Megapixels of the active pieces of a clipped list.
    static float ClippedArea(const RenderPieceList &clipped);
    // The two memory checks of the initialisation: with the seam mode 1 every
    // overlapping picture needs three pool blocks, and one output line of
    // float RGBA must fit one block. Throws ZException.
    static void CheckMemory(int cutMode, int overlap, int width, int32_t blockBytes, int32_t blockCount);
    // RenderReach::PictureScales: the camera scale of every picture from
    // its magnification and the render percentage, and its resolution weight.
    static void PictureScales(const QVector<double> &magnification, float percent, QVector<float> &scales,
                              QVector<float> &resolution);
    // -1 for the darkest and +1 for the brightest picture of every stack of
    // two or more by their exposure terms (the first of equal values wins),
    // 0 elsewhere; stacks naming a picture outside `dT` are skipped.
    static void StackExposureRanks(const QVector<QVector<int>> &stacks, const QVector<float> &dT,
                                   QVector<int32_t> &ranks);
    // Largest number of marked pictures meeting one marked picture (itself
    // included), over the clipped lists; with wrap a picture counts once.
    static int MaxOverlap(const QVector<RenderPieceList> &clipped, const QVector<uint8_t> &marked, bool wrap,
                          float *largestArea = nullptr);

    // ---- Destination -----------------------------------------------------------

    // Creates the destination folder when missing and checks that it has room
    // for the outputs; throws ZException otherwise. Returns true.
    bool CheckDiskSpace();
    // Bytes the outputs need by the estimate (10 % margin included), exact
    // for every output size and layer count.
    ZSystemInfo::ByteCount DiskSpaceNeeded() const;
    // The verdict on a folder with `available` bytes free; `known` false when
    // the volume could not tell (a warning is logged and the render goes on).
    void CheckSpaceVerdict(const QString &folder, uint64_t available, bool known, ZSystemInfo::ByteCount need);
    // Throws unless nothing exists at `path` or it is a regular file (not a
    // link) with the extension of the output type `type`: an output only ever
    // replaces an earlier output.
    static void CheckOutputTarget(const QString &path, const QString &type);
    // Before any picture is read: the output type is one the render writes
    // and the panorama's and layers' outputs replace only earlier outputs.
    // Throws ZException.
    void CheckDestination();

    // ---- Pictures ----------------------------------------------------------------

    // Reads and warps every picture that takes part; returns RenderFinalCut's
    // result, 1 when aborted, or 2 when a picture could not be read.
    int RenderAll();
    // RenderReach::ReadSize: the picture read size for a scale factor.
    static int ReadSize(int size, float scale);
    // Moves the pieces that touch only the left edge of a W-wide wrapping
    // output by W when some piece touches only the right edge.
    static void JoinWrappedPieces(std::vector<RenderPiece> &pieces, int width);
    // The one patch of a picture in a W-wide wrapping output: the pieces
    // joined across the edge (two or more), then the box of the active ones.
    // A piece goes into the patch at (xMin - box.x, yMin - box.y).
    static QRect MergedPatchBox(std::vector<RenderPiece> &pieces, int width);

    // ---- Seams and blending ------------------------------------------------------

    // Seams and anti-ghost masks; returns 1 (aborted), 0 (first pass) or
    // RenderBlendSave's result.
    int RenderFinalCut();
    // Blends and writes every output; returns 0, or 1 when aborted.
    int RenderBlendSave();
    // Pastes the patch layer's patches over the blended panorama.
    void RenderFinalPatches(ZImageCached *output);

    // ---- Metadata of outputs -------------------------------------------------------

    ZImageMetadata GetPatchesMetadata(const QVector<RenderPatch *> &list);
    ZImageMetadata GetPicturesMetadata(const QVector<QSharedPointer<ImageDef>> &pictures);
    void UpdateExif(GFL_EXIF_DATAEX *exif);
    bool GetPoseHeading(QString &heading, QString &reference);
    void AddPhotoSphereXmp(ZImageMetadata &metadata);
    void WriteGPanoDescription(QXmlStreamWriter &writer);

    // ---- The render's record, in declaration order ----------------------------------

    PanoDef pano{0};                              // working copy of the definition being rendered
    ZImageCached *targetImage = nullptr;          // borrowed; receives the panorama instead of a file
    QMutex stateMutex;                            // held by Pause and Abort for their whole body
    std::atomic<bool> abortFlag{false};           // read without lock by the stages and algorithms
    std::atomic<bool> writesAborted{false};       // AbortAll: read by the saves line by line, and the writer
    QMutex pauseMutex;                            // held by the pausing thread while paused
    bool paused = false;                          // under stateMutex: pauseMutex is held by a Pause(true)
    bool profiling = false;                       // timing sections recorded and reported
    int32_t pictureCount = 0;                     // pictures of the working definition
    QVector<RenderPieceList> pieceLists;          // per picture, pieces at the output size
    QVector<RenderPictureRect> pictureLayers;     // per picture, box in the output and resolution weight
    QVector<uint8_t> pictureOutput;               // per picture, 1 when some layer lists it with its output flag
    QVector<int32_t> pictureLayer;                // per picture, the (last) layer listing it, -1 for none
    QVector<int32_t> exposureRank;                // per picture, -1 darkest / +1 brightest of its stack (float output)
    QVector<RenderPatch *> patches;               // every patch of the panorama; owned
    QVector<QVector<RenderPatch *>> layerPatches; // one list per blended layer; borrowed from `patches`
    QVector<RenderPatch *> patchLayerPatches;     // patches of the "patch" layer; owned
    QVector<QVector<StoredSeamMask>> firstPassMasks; // per picture, masks of the reduced first pass
    ZImageVirtualLayer *layeredFile = nullptr;       // owned; the one file when all outputs are embedded
    int32_t previewFactor = 1;                       // reduction of the patch previews, power of two 1..64
    ZicWriter writer;                                // output writer thread
    int32_t outputsWritten = 0;                      // outputs of the main pass that received pixels
    int32_t picturesTakingPart = 0;                  // pictures of the main pass in a layer that shows them
    int32_t patchesKept = 0;                         // warped pieces of the main pass that received pixels
    // Set by a caller that renders the same pictures again soon (the quick
    // preview): their bitmaps stay in the picture cache after their warp.
    bool keepPicturesLoaded = false;

    // Other name of the per-picture rectangles.
    QVector<RenderPictureRect> &pictureRects() { return pictureLayers; }

signals:
    void ProgressOpen(QString pr, QString str);
    void ProgressOpen(QString pr);
    void ProgressNextStage(int mini, int maxi, QString str);
    void ProgressNextStage(int mini, int maxi);
    void ProgressStep();
    void ProgressClose();
    void FinalRenderUpdatedPreview();
    void CanBePausedAborted(bool b);
    void PanoZicBlendedAndLocked(ZImageCached *pZic, ZOmpMutex *pMutex);

public slots:
    void Abort();
    void Pause(bool enable);

public:
    // Abort() that also reaches the outputs: the save in progress (of the
    // render's thread or the writer's) stops at its next line without
    // writing its file, the outputs still queued are dropped, and a layered
    // file is dropped too; the earlier outputs under their names stay. For
    // an end that cannot wait. A plain Abort() lets the outputs already
    // handed over be written.
    void AbortAll();

private:
    // The reduced first pass; its result.
    int runFirstPass(PanoDef *second);
    // Moves every patch's mask into firstPassMasks.
    void keepFirstPassMasks();
    // Releases every patch record and empties the patch lists.
    void releasePatches();
    // End of a pass: writer waited for, left-over jobs dropped, layered file
    // closed, or dropped when the writes were aborted (false then).
    bool finishPass();
    // Result 2 and the error text for a caught failure: the report for the
    // log, and `shown` for the user.
    int reportFailure(const QString &message, const QString &location, const QString &shown);
    // Result 1 when the render was aborted (what the abort stopped threw),
    // else reportFailure's.
    int failedUnlessAborted(const QString &message, const QString &location, const QString &shown);
    void writeTimingReport(PanoDef *def);
    void clearFirstPassMasks();
    // One picture output of RenderAll.
    void writePictureOutput(int picture, const QVector<RenderPatch *> &own, int pieceCount, bool &fullSizeFirst);
    // Keeps a patch of picture i in the lists.
    void keepPatch(RenderPatch *patch, int picture, bool patchLayer, int layer, uint16_t &counter,
                   QVector<RenderPatch *> &own);
    // Every picture's pieces at the working output size (none without a camera).
    void computePieceLists();
    // A new patch with its images for a w x h rectangle.
    RenderPatch *newPatch(int width, int height) const;
};
