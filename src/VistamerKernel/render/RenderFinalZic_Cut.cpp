// The seam stage of the final render: first-pass masks remapped onto the
// patches, seams per layer (graph cut or binarised weights), anti-ghost
// masks, then the reduced copies are let go and the blend follows.
#include "VistamerKernel/render/RenderFinalZic.h"
#include "VistamerKernel/render/RenderStages.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/blend/GhostHdr.h"
#include "ZImage/blend/MaskProduct.h"
#include "ZImage/remap/ZICRemap.h"
#include "ZImage/remap/ZRemaper.h"
#include "ZImage/seams/IsoCut.h"
#include "ZImage/seams/StitchingCut.h"

#include <memory>
#include <vector>

namespace {

RemapRect toRemapRect(const QRectF &r) { return RemapRect{r.x(), r.y(), r.width(), r.height()}; }

// The patch's rectangle in normalised output coordinates: its top-left
// corner and the corner one past its last column and line.
QRectF normalisedRect(const PanoDef &def, const RenderPatch &patch)
{
    double x0, y0, x1, y1;
    def.PanoXYToXYn(patch.x, patch.y, x0, y0);
    def.PanoXYToXYn(double(patch.x) + patch.image->width(), double(patch.y) + patch.image->height(), x1, y1);
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// One cut per layer, in layer order: all are made first, so that one progress
// stage counts the steps of every cut, then they run one after another.
template <class Make> void runCuts(RenderFinalZic &render, const QString &title, Make &&make)
{
    std::vector<std::unique_ptr<ZICRenderAlgorithm>> cuts;
    int total = 0;
    for (QVector<RenderPatch *> &layer : render.layerPatches) {
        std::unique_ptr<ZICRenderAlgorithm> cut = make(layer);
        total += cut->steps();
        RenderStages::ForwardProgress(cut.get(), &render);
        cuts.push_back(std::move(cut));
    }
    emit render.ProgressNextStage(0, total, title);
    for (auto &cut : cuts) {
        cut->run();
        cut.reset();
    }
}

} // namespace

int RenderFinalZic::RenderFinalCut()
{
    BeginTiming(QStringLiteral("RenderCut"));
    const int cutMode = pano.render_cut_mode;
    const int reducedWidth = RenderStages::ReducedSize(pano.nCols, previewFactor);

    // Masks of the reduced first pass, brought onto the patches of this pass.
    // A patch that no stored mask meets gets a mask of zeros: its picture had
    // no part in the first pass's seams there.
    if (!firstPassMasks.isEmpty()) {
        emit ProgressNextStage(0, patches.size(), tr("Antighost"));
        for (RenderPatch *patch : patches) {
            auto fresh = std::make_unique<ZImageCached>(patch->image->width(), patch->image->height(), ZImage::Grey, 8);
            const QRectF rect = normalisedRect(pano, *patch);
            if (patch->picture >= 0 && patch->picture < firstPassMasks.size()) {
                const QVector<StoredSeamMask> &stored = firstPassMasks[patch->picture];
                QRectF used;
                const int found = RenderStages::FindStoredMask(stored, rect, &used);
                if (found >= 0) {
                    RectToRectRemaper remaper(toRemapRect(rect), toRemapRect(used));
                    ZICRemap remap(fresh.get(), stored[found].mask, &remaper);
                    remap.run();
                }
            }
            if (patch->mask)
                ZICMaskProduct::multiplyInto(*patch->mask, *fresh, "RenderFinalZic::RenderFinalCut");
            else
                patch->mask = fresh.release();
            emit ProgressStep();
        }
    }

    if (cutMode == 1) {
        const int wrapWidth = pano.IsFullHorizontal() ? reducedWidth : 0;
        // The largest useful width sets the cut's distances; without one the
        // render's own width stands in for it.
        const int largest = pano.maxWidth > 0 ? pano.maxWidth : pano.nCols;
        const float scale = float(reducedWidth) / float(largest > 0 ? largest : 1);
        const float p = float(pano.render_graphcut_ghost_focal);
        const QVector<MaskData> points = pano.GetMaskPointsInOutput();
        runCuts(*this, tr("Antighost"), [&](QVector<RenderPatch *> &layer) {
            auto cut = std::make_unique<StitchingCut>(&layer, wrapWidth, scale, pano.render_graphcut_split_max,
                                                      &abortFlag, &pauseMutex);
            cut->colorWeight = (100.0f - p) / 100.0f;
            cut->structureWeight = (100.0f - p) / 100.0f;
            cut->preferenceWeight = p / 100.0f;
            if (!points.isEmpty())
                cut->SetConstraints(
                    RenderStages::SeamConstraints(points, layer, previewFactor, pano.nCols, pano.nRows));
            return cut;
        });
    } else if (cutMode == 2 || cutMode == 3) {
        runCuts(*this, tr("Iso cutting"), [&](QVector<RenderPatch *> &layer) {
            return std::make_unique<IsoCut>(&layer, pano.nCols, pano.nRows, &abortFlag, &pauseMutex);
        });
    }

    if (pano.render_bracketed_ghost) {
        GhostHdr ghost(&patches, pano.exifExposures, reducedWidth, RenderStages::ReducedSize(pano.nRows, previewFactor),
                       &abortFlag, &pauseMutex);
        emit ProgressNextStage(0, ghost.steps(), tr("Antighost"));
        RenderStages::ForwardProgress(&ghost, this);
        ghost.run();
    }

    for (RenderPatch *patch : patches) {
        if (patch->scaled && patch->scaled != patch->image)
            delete patch->scaled;
        patch->scaled = nullptr;
    }
    EndTiming(QStringLiteral("RenderCut"));

    if (!CanContinue())
        return 1;
    if (pano.render_blendAlgo == -1)
        return 0;
    return RenderBlendSave();
}
