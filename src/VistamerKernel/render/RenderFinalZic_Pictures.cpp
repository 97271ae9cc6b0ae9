// The picture loop of a final render: every picture that takes part is read
// at its scale, warped piece by piece into patches filed per layer, and
// written as a picture output when asked.
#include "VistamerKernel/render/RenderFinalZic.h"

#include "VistamerKernel/pieces/RenderReach.h"
#include "VistamerKernel/warp/InterpolatorZic.h"
#include "ZImage/blend/ZICRenderLinear.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZImage/writers/ZImageVirtualLayer.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Keeps a picture locked for the warping of its pieces. A render to file reads
// each picture once: with its unlock (`freeAfter`) the bitmaps nobody else
// holds are freed, so that the pictures already warped take no memory in the
// later stages.
class PictureLock
{
public:
    // Holds the picture by reference, so the picture must outlive the lock. The size is kept
    // because the unlock has to name the same size as the lock.
    PictureLock(ImageDef &picture, int width, int height, bool freeAfter)
        : m_picture(picture), m_width(width), m_height(height), m_freeAfter(freeAfter)
    {
        m_bitmap = m_picture.Lock(m_width, m_height, true);
    }
    ~PictureLock()
    {
        // Unlocking comes before FreeUnused: while this lock is still held, its bitmap counts as
        // used and would stay in memory. A failed lock has nothing to give back.
        if (m_bitmap)
            m_picture.Unlock(m_width, m_height, true);
        if (m_freeAfter)
            ImageCache::instance()->FreeUnused(&m_picture);
    }
    // A copy would unlock the same bitmap a second time.
    PictureLock(const PictureLock &) = delete;
    PictureLock &operator=(const PictureLock &) = delete;
    // Null when the picture could not be locked; RenderAll tests this before warping.
    ZImage *bitmap() const { return m_bitmap; }

private:
    ImageDef &m_picture;
    int m_width;
    int m_height;
    bool m_freeAfter;
    ZImage *m_bitmap = nullptr;
};

// Reads the pictures the loop locks next, each on a thread of its own and a
// few ahead of the loop, so that decoding runs in parallel and the loop's own
// lock finds the bitmap in the picture cache (or waits for the read under
// way). A read keeps its bitmap locked until the loop holds its own lock; a
// read that fails leaves the failure to the loop's own lock, which reports
// it. At most `ahead` reads run at once, within half the cache's budget.
class PictureReadAhead
{
public:
    // The size must equal the one the loop locks with, or the loop would not find this bitmap in
    // the cache; RenderAll takes both from readSizeOf.
    struct Read
    {
        ImageDef *picture = nullptr;
        int width = 0;
        int height = 0;
    };

    // The slots are counted from m_reads, since the parameter has been moved from by then; this
    // needs m_reads declared before m_slots. The slot vector is not resized afterwards, because
    // running threads hold references into it.
    PictureReadAhead(std::vector<Read> reads, int ahead) : m_reads(std::move(reads)), m_slots(m_reads.size())
    {
        m_ahead = size_t(std::max(0, ahead));
        // Widened to 64 bits before multiplying: a budget of 4096 MB gives 2147483648 bytes here,
        // one more than a 32-bit int holds.
        m_budget = int64_t(ImageCache::instance()->budgetMB) * 1024 * 1024 / 2;
    }
    ~PictureReadAhead()
    {
        // Also reached when the loop leaves early or throws. Destroying a std::thread that is
        // still joinable would terminate the program, so every started read is joined and its lock
        // returned.
        for (size_t k = 0; k < m_slots.size(); ++k)
            release(k);
    }
    PictureReadAhead(const PictureReadAhead &) = delete;
    PictureReadAhead &operator=(const PictureReadAhead &) = delete;

    // The loop is at read k: reads k + 1 .. k + ahead start.
    void at(size_t k)
    {
        // m_next keeps a read from starting twice. With three ahead, k = 0 starts reads 1, 2 and
        // 3; k = 1 then begins at max(2, 4) and starts read 4 alone. Read 0 is left to the loop's
        // own lock.
        for (size_t j = std::max(k + 1, m_next); j <= k + m_ahead && j < m_reads.size(); ++j) {
            // With nothing in flight a read starts even if it exceeds the budget by itself. A read
            // held back here leaves m_next unchanged, so the next call tries it again unless the
            // loop has reached it by then.
            if (m_inFlight > 0 && m_inFlight + bytes(j) > m_budget)
                return;
            Slot &slot = m_slots[j];
            const Read read = m_reads[j];
            try {
                slot.thread = std::thread([&slot, read] {
                    // An exception leaving a thread's function would terminate the program, so it
                    // ends here as a null bitmap.
                    try {
                        slot.bitmap = read.picture->Lock(read.width, read.height, true);
                    } catch (...) {
                        slot.bitmap = nullptr;
                    }
                });
            } catch (const std::system_error &) {
                return; // no thread to spare: the loop reads it itself
            }
            // Counted once the thread exists: if its creation failed, the slot stays unjoinable
            // and release() subtracts nothing for it.
            m_inFlight += bytes(j);
            m_next = j + 1;
        }
    }
    // The loop holds its own lock of read k: the read's lock is given back.
    void taken(size_t k) { release(k); }

private:
    struct Slot
    {
        std::thread thread;
        // Written by the thread and read after join(), which is why it needs no lock or atomic.
        ZImage *bitmap = nullptr;
    };

    int64_t bytes(size_t k) const
    {
        const Read &r = m_reads[k];
        // Estimates four components per pixel, at least one byte each: 6000 x 4000 at 16 bits
        // gives 192000000 bytes. The cast comes first so that the whole product is computed in 64
        // bits.
        return int64_t(r.width) * r.height * 4 * std::max(1, r.picture->GetBitsPerComponent() / 8);
    }
    void release(size_t k)
    {
        Slot &slot = m_slots[k];
        // Covers reads that never started and those already released, so the destructor may pass
        // over slots that taken() has dealt with.
        if (!slot.thread.joinable())
            return;
        slot.thread.join();
        m_inFlight -= bytes(k);
        if (slot.bitmap)
            m_reads[k].picture->Unlock(m_reads[k].width, m_reads[k].height, true);
        slot.bitmap = nullptr;
    }

    std::vector<Read> m_reads;
    std::vector<Slot> m_slots;
    size_t m_ahead = 0;
    size_t m_next = 0;
    int64_t m_budget = 0;
    // Bytes of reads started and not yet released, finished ones included; the loop's thread alone
    // changes it.
    int64_t m_inFlight = 0;
};

inline bool isPatchLayerName(const QString &name)
{
    // The whole name must match, in any case: "Patch" is a patch layer, "patch 2" is an ordinary
    // one.
    return name.compare(QLatin1String("patch"), Qt::CaseInsensitive) == 0;
}

} // namespace

int RenderFinalZic::ReadSize(int size, float scale) { return RenderReach::ReadSize(size, scale); }

// Moves the pieces at the left edge one width to the right when others end at the right edge, so
// that both sides of the seam become neighbours. At width 1000, pieces 0..99 and 900..999 become
// 1000..1099 and 900..999: 200 columns together instead of 1000. A piece spanning the full width
// counts for neither side and stays put.
void RenderFinalZic::JoinWrappedPieces(std::vector<RenderPiece> &pieces, int width)
{
    bool leftOnly = false;
    bool rightOnly = false;
    for (const RenderPiece &p : pieces) {
        if (!p.valid)
            continue;
        leftOnly |= p.xMin == 0 && p.xMax != width - 1;
        rightOnly |= p.xMax == width - 1 && p.xMin != 0;
    }
    if (!leftOnly || !rightOnly)
        return;
    for (RenderPiece &p : pieces)
        if (p.valid && p.xMin == 0 && p.xMax != width - 1) {
            p.xMin += width;
            p.xMax += width;
        }
}

// Changes the pieces in place when it joins them, so their offsets within the box must be taken
// after this call, from the shifted coordinates.
QRect RenderFinalZic::MergedPatchBox(std::vector<RenderPiece> &pieces, int width)
{
    if (pieces.size() > 1)
        JoinWrappedPieces(pieces, width);
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const RenderPiece &p : pieces) {
        if (!p.valid)
            continue;
        left = std::min(left, p.xMin);
        top = std::min(top, p.yMin);
        right = std::max(right, p.xMax);
        bottom = std::max(bottom, p.yMax);
    }
    // Without a valid piece the bounds keep their starting values; returning here also avoids
    // overflow in the subtraction below.
    if (right < left)
        return QRect();
    return QRect(left, top, right - left + 1, bottom - top + 1);
}

// The caller owns the result until keepPatch files it. Mask and weights are made just for the
// options that use them and otherwise are not allocated here.
RenderPatch *RenderFinalZic::newPatch(int width, int height) const
{
    auto *patch = new RenderPatch;
    try {
        patch->image = new ZImageCached(width, height, GFL_RGBA, pano.render_fileDepth);
        if (pano.render_alpha_diamond || pano.render_exposure_weights)
            patch->mask = new ZImageCached(width, height, GFL_GREY, 8);
        if (pano.render_cut_mode == 2 || pano.render_cut_mode == 3)
            patch->weights = new ZImageCached(width, height, GFL_GREY, 16);
    } catch (...) {
        // The caller never receives the pointer when an allocation throws, so the patch has to be
        // given back here.
        patch->Release();
        delete patch;
        throw;
    }
    return patch;
}

// Takes the patch over from the caller, who must not delete it afterwards; `own` merely borrows it
// for the picture's output. Patches of a patch layer stay out of `patches` and `layerPatches`, the
// lists the cut stage works on.
void RenderFinalZic::keepPatch(RenderPatch *patch, int picture, bool patchLayer, int layer, uint16_t &counter,
                               QVector<RenderPatch *> &own)
{
    patch->number = counter++;
    ++patchesKept;
    patch->picture = picture;
    patch->resolution = pictureLayers.value(picture).resolution;
    // Filed first, so that the clean-up frees it whatever follows.
    if (patchLayer) {
        patchLayerPatches.append(patch);
    } else {
        patches.append(patch);
        if ((pano.render_outputLayers != 0 || pano.render_cut_mode != 0) && layer < layerPatches.size())
            layerPatches[layer].append(patch);
    }
    own.append(patch);
    // Graph cut and bracketed anti-ghosting work at reduced size, so the patch is scaled while it
    // is being filed.
    if (pano.render_cut_mode == 1 || pano.render_bracketed_ghost) {
        BeginTiming(QStringLiteral("CreatePreview"));
        patch->SetScale(previewFactor);
        EndTiming(QStringLiteral("CreatePreview"));
    }
}

// Plans first, then renders: the first loop fixes layers, clipped pieces and reads, the second
// warps and writes. Returns 1 on abort, 2 when a picture cannot be read, otherwise the result of
// RenderFinalCut.
int RenderFinalZic::RenderAll()
{
    BeginTiming(QStringLiteral("RENDERALL"));
    uint16_t counter = 1;
    // Without a panorama output, the first picture page of a layered file is written at full
    // panorama size; writePictureOutput clears the flag.
    bool fullSizeFirst = !pano.render_outputPanorama;
    const int W = pano.panoWidth;
    const int H = pano.panoHeight;
    const bool wrap = pano.IsFullHorizontal();
    emit ProgressNextStage(0, pictureCount, tr("Warping"));

    // The pictures that take part, their clipped pieces, and the reads of
    // those with an active piece, in loop order.
    const auto layerOf = [&](int i) {
        const int L = pictureLayer.value(i, -1);
        if (L < 0 || L >= pano.layers.size())
            return -1;
        const BlendedLayerDef &layer = pano.layers[L];
        // Being assigned to a layer is not enough: the layer must also list the picture in an
        // entry with a nonzero preview.
        const bool takesPart = std::any_of(layer.images.begin(), layer.images.end(),
                                           [i](const BlendedLayerImage &e) { return e.index == i && e.preview != 0; });
        return takesPart ? L : -1;
    };
    const auto readSizeOf = [&](int i, const ImageDef &picture) {
        const float s = i < pano.cameras.size() ? pano.cameras[i].scale : 1.0f;
        return QSize(ReadSize(picture.GetWidth(), s), ReadSize(picture.GetHeight(), s));
    };
    std::vector<int> layerOfPicture(size_t(std::max(0, pictureCount)), -1);
    std::vector<RenderPieceList> clippedOf(layerOfPicture.size());
    // Maps a picture to its place in `reads`, -1 for none. If the middle one of three pictures has
    // no valid piece, this holds 0, -1, 1.
    std::vector<int> readOf(layerOfPicture.size(), -1);
    std::vector<PictureReadAhead::Read> reads;
    for (int i = 0; i < pictureCount; ++i) {
        layerOfPicture[size_t(i)] = layerOf(i);
        if (layerOfPicture[size_t(i)] < 0)
            continue;
        ++picturesTakingPart;
        RenderPieceList &clipped = clippedOf[size_t(i)];
        clipped = pieceLists.value(i).ClipTo(pano, 0, W - 1, 0, H - 1);
        if (!std::any_of(clipped.pieces.begin(), clipped.pieces.end(), [](const RenderPiece &p) { return p.valid; }))
            continue;
        if (ImageDef *picture = pano.images[i].data()) {
            const QSize size = readSizeOf(i, *picture);
            readOf[size_t(i)] = int(reads.size());
            reads.push_back(PictureReadAhead::Read{picture, size.width(), size.height()});
        }
    }
    // One thread is left for the loop itself: a count of 8 gives 7 reads ahead, a count of 1 gives
    // none.
    PictureReadAhead readAhead(std::move(reads), ZTools::threadCount() - 1);

    for (int i = 0; i < pictureCount; ++i) {
        const int L = layerOfPicture[size_t(i)];
        if (L < 0)
            continue;
        const BlendedLayerDef &layer = pano.layers[L];

        RenderPieceList &clipped = clippedOf[size_t(i)];
        QVector<RenderPatch *> own;
        const bool anyActive =
            std::any_of(clipped.pieces.begin(), clipped.pieces.end(), [](const RenderPiece &p) { return p.valid; });
        // A picture without a valid piece skips reading and warping but still reaches the output
        // step below, with an empty patch list.
        if (anyActive) {
            ImageDef *picture = pano.images[i].data();
            BeginTiming(QStringLiteral("ReadImage"));
            const int read = readOf[size_t(i)];
            // Called before this picture's own lock, so that the following ones decode while the
            // loop waits for it.
            if (read >= 0)
                readAhead.at(size_t(read));
            // Lives in this block so that the source picture is unlocked, and freed if not kept,
            // before its output is blended or written.
            std::unique_ptr<PictureLock> lock;
            if (picture) {
                // The cache may still hold bitmaps of an earlier stage whose
                // file has since been replaced: the file is checked against
                // the description before its pixels are taken.
                picture->CheckUnchangedOnDisk();
                const QSize size = readSizeOf(i, *picture);
                lock.reset(new PictureLock(*picture, size.width(), size.height(), !keepPicturesLoaded));
            }
            // Given back once the loop's own lock exists; in the other order the bitmap would for
            // a moment be held by nobody and could leave the cache.
            if (read >= 0)
                readAhead.taken(size_t(read));

            if (!lock || !lock->bitmap()) {
                setError(QStringLiteral("Image %1 cannot be read.").arg(picture ? picture->GetPath() : QString()));
                EndTiming(QStringLiteral("ReadImage"));
                return 2;
            }
            EndTiming(QStringLiteral("ReadImage"));

            const bool patchLayer = isPatchLayerName(layer.name);
            const auto warp = [&](RenderPiece &piece, RenderPatch *patch, QPoint offset) {
                // The picture index goes into a copy, leaving the clipped list as it was.
                RenderPiece copy = piece;
                copy.id_image = i;
                BeginTiming(QStringLiteral("RenderPieces"));
                const bool any = InterpolatorZicDispatch(&pano, lock->bitmap(), &copy, patch, offset, nullptr, false,
                                                         pano.render_interpolation, !patchLayer, pano.colorEqMode != 0,
                                                         pano.render_alpha_diamond, pano.render_exposure_weights,
                                                         exposureRank.value(i));
                EndTiming(QStringLiteral("RenderPieces"));
                return any;
            };
            // For patches not yet passed to keepPatch; after that the render's lists own them.
            const auto dropPatch = [](RenderPatch *patch) {
                patch->Release();
                delete patch;
            };

            if (wrap) {
                std::vector<RenderPiece> &pieces = clipped.pieces;
                // All pieces share one patch here. The box comes before the loop because it may
                // shift them: with a box starting at 900, a piece moved to 1000 is warped at
                // offset 100.
                const QRect box = MergedPatchBox(pieces, W);
                const int left = box.x(), top = box.y();
                RenderPatch *patch = newPatch(box.width(), box.height());
                bool any = false;
                try {
                    for (RenderPiece &p : pieces)
                        if (p.valid)
                            any |= warp(p, patch, QPoint(p.xMin - left, p.yMin - top));
                } catch (...) {
                    dropPatch(patch);
                    throw;
                }
                if (any) {
                    // The patch may reach past the right edge: 200 columns from x = 900 end at
                    // 1099 in a panorama 1000 wide.
                    patch->x = left;
                    patch->y = top;
                    keepPatch(patch, i, patchLayer, L, counter, own);
                } else {
                    dropPatch(patch);
                }
            } else {
                // Without wrapping, a piece gets a patch of exactly its own size, so its offset is
                // zero. Bounds are inclusive, hence the + 1.
                for (RenderPiece &p : clipped.pieces) {
                    if (!p.valid)
                        continue;
                    RenderPatch *patch = newPatch(p.xMax - p.xMin + 1, p.yMax - p.yMin + 1);
                    bool any = false;
                    try {
                        any = warp(p, patch, QPoint(0, 0));
                    } catch (...) {
                        dropPatch(patch);
                        throw;
                    }
                    if (any) {
                        patch->x = p.xMin;
                        patch->y = p.yMin;
                        keepPatch(patch, i, patchLayer, L, counter, own);
                    } else {
                        dropPatch(patch);
                    }
                }
            }
        }

        if (pano.render_outputPictures) {
            BeginTiming(QStringLiteral("RenderSave"));
            if (pictureOutput.value(i) == 1)
                writePictureOutput(i, own, int(clipped.pieces.size()), fullSizeFirst);
            EndTiming(QStringLiteral("RenderSave"));
        }
        if (!CanContinue())
            return 1;
        emit ProgressStep();
    }
    // Catches an abort when the loop above skipped its own check, as it does for pictures that
    // take no part.
    if (!CanContinue())
        return 1;
    return RenderFinalCut();
}

void RenderFinalZic::writePictureOutput(int picture, const QVector<RenderPatch *> &own, int pieceCount,
                                        bool &fullSizeFirst)
{
    const bool full = fullSizeFirst && layeredFile;
    const QString name = pano.GetRenderFullFilename(-1, picture, pano.render_overwrite, false, false);
    const int dpi = int(pano.render_fileDPI);
    const bool removeAlpha = pano.render_removeAlpha;
    const auto push = [&](const ZImageCached &image, int x, int y, const ZImageMetadata &metadata) {
        // A layered file takes the picture as a page. A separate file is checked first, which
        // throws if the path holds something other than an earlier output.
        if (layeredFile) {
            writer.Push(image, layeredFile, name, removeAlpha, x, y, dpi, metadata);
        } else {
            CheckOutputTarget(name, pano.render_fileType);
            writer.Push(image, name, pano.render_fileType, pano.render_fileCompression, removeAlpha, x, y, dpi,
                        metadata);
        }
    };

    if (!own.isEmpty() || full) {
        ZImageMetadata metadata = GetPatchesMetadata(own);
        // A single piece is written as its own patch with its position. Otherwise the patches are
        // blended onto a full canvas, even when two wrapped pieces share one patch. In the other
        // branch `full` is false, so `own` has a front element.
        if (pieceCount != 1 || full) {
            ZImageCached image(pano.panoWidth, pano.panoHeight, GFL_RGBA, pano.render_fileDepth);
            // The blend takes a pointer to a modifiable list; the copy shares the patches and
            // leaves `own` alone.
            QVector<RenderPatch *> list = own;
            ZICRenderLinear blend(&list, &image, &abortFlag, &pauseMutex);
            blend.run();
            push(image, 0, 0, metadata);
            fullSizeFirst = false;
        } else {
            push(*own.front()->image, own.front()->x, own.front()->y, metadata);
        }
        metadata.Clear();
        ++outputsWritten;
    } else if (layeredFile) {
        // The writer thread may be adding pages: the file takes one writer at a time.
        if (writer.IsWriting())
            writer.WaitForWriter();
        // A picture without patches still gets a page under its name, one pixel in size; it is not
        // counted in outputsWritten.
        ZImageCached dot(1, 1, GFL_RGBA, pano.render_fileDepth);
        dot.SaveLayer(*layeredFile, name, removeAlpha, 0, 0, dpi, ZImageMetadata(), &writesAborted);
    }
}
