// Initialisation of a final render: file type, colour mode and exposure
// fusion for float output, picture scales and resolution weights, pieces and
// picture rectangles, free space, layer maps, preview factor, memory checks
// and the layered output file.
#include "VistamerKernel/render/RenderFinalZic.h"

#include "VistamerKernel/pieces/RenderReach.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/writers/ZImageVirtualLayer.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounds are inclusive on both sides, so pieces that share a single column or line meet: xMax 99
// meets xMin 99 but not xMin 100. Validity is not tested here; the caller filters invalid pieces
// first.
inline bool meets(const RenderPiece &a, const RenderPiece &c)
{
    return a.xMax >= c.xMin && a.xMin <= c.xMax && a.yMax >= c.yMin && a.yMin <= c.yMax;
}

inline bool validPicture(int index, int count) { return index >= 0 && index < count; }

} // namespace

// ---- Helpers shared by the full and the reduced preparation -------------------

int RenderFinalZic::PreviewFactorFor(float areaMpx, int bytesPerPixel, int32_t blockBytes)
{
    // The byte product is taken in 64 bits before the smaller value is chosen. A pixel of 4 bytes
    // gives 800000 bytes, one of 16 bytes 3200000, unless a pool block is smaller than that.
    const float budget = float(std::min<int64_t>(int64_t(bytesPerPixel) * 200000, blockBytes));
    float footprint = float(bytesPerPixel) * 1000000.0f * areaMpx;
    int factor = 1;
    // The cap ends the loop too when the pool is not configured (no budget).
    while (footprint > budget && factor < 64) {
        // Halving both sides leaves a quarter of the pixels. With 10 megapixels at 4 bytes and a
        // budget of 800000, the footprint goes 40000000, 10000000, 2500000, 625000, and the factor
        // ends at 8.
        footprint *= 0.25f;
        factor *= 2;
    }
    return factor;
}

// Areas are added piece by piece, so pieces of one picture that overlap each other count twice. A
// list without a valid piece gives 0, which PreviewFactorFor turns into factor 1.
float RenderFinalZic::ClippedArea(const RenderPieceList &clipped)
{
    float area = 0.0f;
    for (const RenderPiece &piece : clipped.pieces)
        if (piece.valid)
            area += float(piece.xMax - piece.xMin) * float(piece.yMax - piece.yMin) / 1000000.0f;
    return area;
}

// Compares the pieces of every marked picture with those of every other marked one, so the cost
// grows with the square of the picture count. With nothing marked, both the result and the area
// are 0.
int RenderFinalZic::MaxOverlap(const QVector<RenderPieceList> &clipped, const QVector<uint8_t> &marked, bool wrap,
                               float *largestArea)
{
    int overlap = 0;
    float area = 0.0f;
    // The shorter list sets the range, so neither index can run past its end.
    const int n = std::min(clipped.size(), marked.size());
    for (int i = 0; i < n; ++i) {
        if (!marked[i])
            continue;
        int count = 1;
        for (int j = 0; j < n; ++j) {
            if (j == i || !marked[j])
                continue;
            int k = 0;
            for (const RenderPiece &a : clipped[i].pieces)
                if (a.valid)
                    for (const RenderPiece &c : clipped[j].pieces)
                        if (c.valid && meets(a, c))
                            ++k;
            // k counts meeting pairs of pieces, not pictures. If two pieces of picture i both meet
            // one piece of picture j, k is 2: that adds 2 without wrap and 1 with it.
            count += wrap ? (k > 0 ? 1 : 0) : k;
        }
        overlap = std::max(overlap, count);
        area = std::max(area, ClippedArea(clipped[i]));
    }
    if (largestArea)
        *largestArea = area;
    return overlap;
}

// Depends on the output size and camera matrices held in pano at the moment of the call. Change
// either and the lists are stale until this runs again.
void RenderFinalZic::computePieceLists()
{
    pieceLists = QVector<RenderPieceList>(pictureCount);
    for (int i = 0; i < pictureCount && i < pano.cameras.size(); ++i)
        pieceLists[i].ComputeRanges(pano.cameras[i], pano.images[i].data(), pano);
}

void RenderFinalZic::CheckMemory(int cutMode, int overlap, int width, int32_t blockBytes, int32_t blockCount)
{
    // Compared in 64 bits. With 100 blocks, an overlap of 33 needs 99 and passes, while 34 needs
    // 102 and throws.
    if (cutMode == 1 && 3 * int64_t(overlap) > blockCount)
        throw ZException(tr("\n- Not enough memory for using antighost, too many pictures are may be overlapped.\n- "
                            "Check application memory settings to adjust parameters at your usage.\n- If pictures "
                            "are bracketed, try to organize them by exposure layers. It could help.\n"),
                         ZLOC("RenderFinalZicInit", 487));
    // This check applies to every seam mode. A float RGBA pixel takes 16 bytes, so a block of
    // 1048576 bytes holds a line of at most 65536 pixels. The width is widened first so that the
    // product cannot overflow an int.
    if ((int64_t(width) * 16 + 3) / 4 * 4 > blockBytes)
        throw ZException(QStringLiteral("\n- ")
                             + tr("Not enough memory for rendering one line. Cache is maybe too divided, check memory "
                                  "parameters in general settings.")
                             + QStringLiteral("\n"),
                         ZLOC("RenderFinalZicInit", 496));
}

void RenderFinalZic::PictureScales(const QVector<double> &magnification, float percent, QVector<float> &scales,
                                   QVector<float> &resolution)
{
    RenderReach::PictureScales(magnification, percent, scales, resolution);
}

void RenderFinalZic::StackExposureRanks(const QVector<QVector<int>> &stacks, const QVector<float> &dT,
                                        QVector<int32_t> &ranks)
{
    ranks = QVector<int32_t>(dT.size(), 0);
    for (const QVector<int> &stack : stacks) {
        if (stack.size() < 2)
            continue;
        // One bad index drops the whole stack, since dT is indexed below without further checks.
        if (std::any_of(stack.begin(), stack.end(), [&](int picture) { return picture < 0 || picture >= dT.size(); }))
            continue;
        // Both searches start at the first entry and move on strict comparisons, which is why the
        // first of equal values wins. For the stack {0, 1, 2} with dT {1, 4, 2} the ranks become
        // {-1, 1, 0}.
        int darkest = stack[0];
        int brightest = stack[0];
        for (int picture : stack) {
            if (dT[picture] < dT[darkest])
                darkest = picture;
            if (dT[picture] > dT[brightest])
                brightest = picture;
        }
        ranks[darkest] = -1;
        ranks[brightest] = 1;
    }
}

// ---- RenderFinal ----------------------------------------------------------------

int RenderFinalZic::RenderFinal()
{
    pano.GetRenderFileType();
    BeginTiming(QStringLiteral("RenderFinalInit"));

    pictureCount = pano.images.size();
    const int W = pano.panoWidth;
    const int H = pano.panoHeight;
    const int depth = pano.render_fileDepth;
    // Bytes of one RGBA pixel: 4 at depth 8, 8 at depth 16, 16 at depth 32.
    const int B = depth * 4 / 8;

    log(QStringLiteral("  NbThread %1, NbImages %2, depth %3, Hdri_mode %4\n")
            .arg(ZTools::threadCount())
            .arg(pictureCount)
            .arg(depth)
            .arg(pano.colorEqMode == 2 ? 1 : 0),
        QVariant());
    log(QStringLiteral("  Output size = %1 x %2\n").arg(W).arg(H), QVariant());
    log(QStringLiteral("  colorHistogram.PrepareLut, fullDepth %1, useLUT %2\n")
            .arg(pano.render_fileType == QLatin1String("hdr") ? 1 : 0)
            .arg(depth == 8 ? 1 : 0),
        QVariant());

    // Float output of ordinary pictures is rendered as an HDR merge.
    const bool hdrInput = pano.IsHdrInput();
    // The change is made in the working copy, so the caller's definition keeps its mode. The mode
    // 2 set here also opens the stack ranking further down, which compares the dT values filled in
    // by this loop.
    if (depth == 32 && !hdrInput && pano.colorEqMode == 0) {
        pano.colorEqMode = 2;
        for (int i = 0; i < pano.colorTrfs.size(); ++i) {
            ColorTrf &trf = pano.colorTrfs[i];
            trf.SetType(3);
            trf.SetGammas(2.2f, 1.0f);
            trf.dT = i < pano.exifExposures.size() ? pano.exifExposures[i] : 1.0f;
            trf.oeG = 0.0f;
        }
    }
    // Has to follow the block above, which may have rewritten the type, gammas and exposure terms
    // of the transforms.
    pano.UpdateColorTransforms();
    pano.colorHisto.UpdateTables();
    pano.exposureWeighting.SetEnabled(pano.render_exposure_weights);

    exposureRank = QVector<int32_t>(pictureCount, 0);
    // Float output from ordinary pictures turns exposure weighting on whatever the definition
    // asked for, overriding the SetEnabled call just above. A blend mode of -1 is left out.
    if (pano.render_blendAlgo != -1 && depth == 32 && !hdrInput) {
        pano.render_exposure_weights = true;
        pano.exposureWeighting.SetEnabled(true);
        pano.exposureWeighting.Set(0.5f, 0.4f, 0.4f);
        if (pano.colorEqMode == 2) {
            QVector<float> dT(pictureCount, 1.0f);
            for (int i = 0; i < pictureCount && i < pano.colorTrfs.size(); ++i)
                dT[i] = pano.colorTrfs[i].dT;
            StackExposureRanks(pano.stacks, dT, exposureRank);
        }
    }

    // Picture scales and resolution weights.
    QVector<float> scales;
    QVector<float> resolution;
    RenderReach::RenderScales(pano, scales, resolution);
    for (int i = 0; i < pictureCount && i < pano.cameras.size(); ++i) {
        // A negative scale means that the camera keeps the scale and matrices it has.
        if (scales[i] < 0.0f)
            continue;
        pano.cameras[i].scale = scales[i];
        pano.cameras[i].UpdateMatrices();
    }

    // Must come after the loop above, because the pieces are computed from the cameras it has just
    // rescaled.
    computePieceLists();

    pictureLayers.resize(pictureCount);
    log(QStringLiteral("  LAYERS\n"), QVariant());
    for (int i = 0; i < pictureCount; ++i) {
        RenderPictureRect &rect = pictureLayers[i];
        // The box starts inverted, with its corner at W, H and its right and bottom at -1, so the
        // first valid piece replaces every bound.
        rect = RenderPictureRect{0, 0, W, H, resolution[i]};
        int right = -1;
        int bottom = -1;
        const RenderPieceList clipped = pieceLists[i].ClipTo(pano, 0, W - 1, 0, H - 1);
        for (const RenderPiece &piece : clipped.pieces) {
            if (!piece.valid)
                continue;
            rect.x = std::min(rect.x, piece.xMin);
            rect.y = std::min(rect.y, piece.yMin);
            right = std::max(right, piece.xMax);
            bottom = std::max(bottom, piece.yMax);
        }
        // Bounds are inclusive, hence the + 1: columns 10 to 19 give a width of 10. Without a
        // valid piece and with W = 4000 the width comes out as -1 - 4000 + 1 = -4000, which the
        // test below turns into a 0 x 0 box whose corner stays at W, H.
        rect.width = right - rect.x + 1;
        rect.height = bottom - rect.y + 1;
        if (rect.width < 0 || rect.height < 0)
            rect.width = rect.height = 0;
        log(QStringLiteral("    [ %1 ] = w,h : %2 x %3, offx,y : %4, %5\n")
                .arg(i, 4)
                .arg(rect.width, 6)
                .arg(rect.height, 6)
                .arg(rect.x, 6)
                .arg(rect.y, 6),
            QVariant());
    }

    // A target image receives the panorama in memory, so there is no destination to check.
    if (!targetImage) {
        CheckDiskSpace();
        CheckDestination();
    }
    emit CanBePausedAborted(true);

    // Layer maps. Entries naming no picture of the definition are skipped.
    patchLayerPatches.clear();
    layerPatches.clear();
    pictureOutput = QVector<uint8_t>(pictureCount, 0);
    pictureLayer = QVector<int32_t>(pictureCount, -1);
    for (int l = 0; l < pano.layers.size(); ++l) {
        // Appended for empty layers too, so that layerPatches and pano.layers share their indexes.
        layerPatches.append(QVector<RenderPatch *>());
        for (const BlendedLayerImage &entry : qAsConst(pano.layers[l].images)) {
            if (!validPicture(entry.index, pictureCount))
                continue;
            // The two maps settle repeats differently. A picture listed in layer 0 with its output
            // flag and again in layer 2 without it ends with pictureLayer 2 and pictureOutput 1.
            pictureLayer[entry.index] = l;
            if (entry.output != 0)
                pictureOutput[entry.index] = 1;
        }
    }

    QVector<RenderPieceList> clippedLists(pictureCount);
    for (int i = 0; i < pictureCount; ++i)
        clippedLists[i] = pieceLists[i].ClipTo(pano, 0, W - 1, 0, H - 1);
    float area = 0.0f;
    const int overlap = MaxOverlap(clippedLists, pictureOutput, pano.IsFullHorizontal(), &area);

    ZPoolMemManager *pool = ZPoolMemManager::instance();
    // The area is that of the largest picture with output, so one factor suits the smaller ones as
    // well.
    previewFactor = PreviewFactorFor(area, B, pool->blockBytes());

    // Runs before the layered file is created, so a failed check throws without having touched it.
    CheckMemory(pano.render_cut_mode, overlap, W, pool->blockBytes(), pool->blockCount());

    // Pages of the layered file.
    int pages = pano.render_outputPanorama ? 1 : 0;
    // Counts the pages that Create is told to expect. A panorama, two layers with output and three
    // pictures with output and preview in each give 1 + 2 + 6 = 9. A picture listed in two layers
    // counts once for each.
    if (pano.render_outputLayers != 0 || pano.render_outputPictures) {
        for (BlendedLayerDef &layer : pano.layers) {
            if (pano.render_outputLayers != 0 && layer.output != 0) {
                if (!layer.images.isEmpty())
                    ++pages;
                else
                    layer.output = 0;
            }
            if (pano.render_outputPictures)
                for (const BlendedLayerImage &entry : qAsConst(layer.images))
                    if (entry.preview != 0 && entry.output != 0)
                        ++pages;
        }
    }

    // Set again for each render, because the object is reusable and an earlier render may have
    // left it false.
    writer.enabled = true;
    if (pano.render_embedAll) {
        const bool placeholder = pano.render_outputPanorama
            && (pano.render_outputLayers != 0 || pano.render_outputPictures) && pano.render_fileCompression == 1;
        const QString path = pano.GetRenderFilename(false);
        // Checked before Create, so that an existing file which is not an earlier output is
        // refused rather than replaced.
        CheckOutputTarget(path, pano.GetRenderFileType());
        layeredFile = new ZImageVirtualLayer;
        // The placeholder is a page of its own and is declared with the others.
        layeredFile->Create(path, pano.GetRenderFileType(), pages + (placeholder ? 1 : 0), pano.render_fileCompression);
        if (pano.render_outputPanorama && (pano.render_outputLayers != 0 || pano.render_outputPictures)) {
            if (placeholder) {
                ZImageMetadata metadata = GetPicturesMetadata(pano.images);
                ZImageCached page(W, H, GFL_RGBA, depth);
                // Written before any picture is read, which makes it the first page. The writer
                // stays enabled in this case, so later pages go out in output order.
                page.SaveLayer(*layeredFile, QLatin1String(kPlaceholderPage), pano.render_removeAlpha, 0, 0,
                               int(pano.render_fileDPI), metadata, &writesAborted);
                metadata.Clear();
            } else {
                // The panorama is blended last but should come first in the file. With the writer
                // held back, RenderBlendSave queues the layer pages, writes the panorama's page
                // directly and then drains the queue.
                writer.enabled = false;
            }
        }
    }

    EndTiming(QStringLiteral("RenderFinalInit"));
    // The timing section is closed first, as this call runs the whole rest of the chain.
    return RenderAll();
}

// ---- Reduced first pass -------------------------------------------------------------

void RenderFinalZic::PrepareReducedPass()
{
    BeginTiming(QStringLiteral("RenderFinalInit"));
    pictureCount = pano.images.size();
    // Works in two steps: the definition is set to its maximum size so that the pictures can be
    // measured, then reduced by the factor found.
    pano.GetMaxSize(pano.maxWidth, pano.maxHeight);
    pano.nCols = pano.panoWidth = pano.maxWidth;
    pano.nRows = pano.panoHeight = pano.maxHeight;
    const int W = pano.panoWidth;
    const int H = pano.panoHeight;

    // These lists serve the measurement at maximum size. They no longer match once the size is
    // divided below; RenderFinal computes its own.
    computePieceLists();

    pictureOutput = QVector<uint8_t>(pictureCount, 0);
    for (const BlendedLayerDef &layer : qAsConst(pano.layers))
        for (const BlendedLayerImage &entry : layer.images)
            if (entry.output != 0 && validPicture(entry.index, pictureCount))
                pictureOutput[entry.index] = 1;

    float area = 0.0f;
    for (int i = 0; i < pictureCount; ++i)
        if (pictureOutput[i])
            area = std::max(area, ClippedArea(pieceLists[i].ClipTo(pano, 0, W - 1, 0, H - 1)));
    const int f = PreviewFactorFor(area, pano.render_fileDepth * 4 / 8, ZPoolMemManager::instance()->blockBytes());

    // Integer division: 8000 x 4000 with a factor of 8 becomes 1000 x 500.
    pano.nCols = pano.panoWidth = pano.maxWidth / f;
    pano.nRows = pano.panoHeight = pano.maxHeight / f;
    previewFactor = f;
    // Also an integer division before the conversion, so a factor of 8 gives 12. The factor is at
    // most 64, which keeps the percentage at 1 or more.
    pano.render_percent = float(100 / f);
    EndTiming(QStringLiteral("RenderFinalInit"));
}
