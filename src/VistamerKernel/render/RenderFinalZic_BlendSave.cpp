// The last stage of the final render: every output (layers first, the
// panorama last) blended from its patches by the blend mode, the patch layer
// pasted over the panorama, and the image copied into the target image or
// written with its metadata as a file, as a page of the layered file, or
// queued for the writer thread.
#include "VistamerKernel/render/RenderFinalZic.h"
#include "VistamerKernel/render/RenderStages.h"

#include "ZGFL/ZGFL_PixelFormat.h"
#include "ZImage/blend/ZICRenderLinear.h"
#include "ZImage/blend/ZICRenderMultiband.h"
#include "ZImage/blend/ZICRenderPoisson.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/writers/ZImageVirtualLayer.h"

#include <QFileInfo>

#include <memory>

namespace {

// Private copies of a patch list for a blend that consumes its patches:
// images and masks copied in full, no reduced copies, no seam weights.
// Every copy is released when the holder goes, also after a failure.
class PatchCopies
{
public:
    PatchCopies() = default;
    PatchCopies(const PatchCopies &) = delete;
    PatchCopies &operator=(const PatchCopies &) = delete;
    ~PatchCopies()
    {
        for (RenderPatch *copy : list) {
            copy->Release();
            delete copy;
        }
    }

    void fill(const QVector<RenderPatch *> &source)
    {
        list.reserve(source.size());
        for (const RenderPatch *p : source) {
            RenderPatch *copy = new RenderPatch;
            list.append(copy);
            copy->number = p->number;
            copy->picture = p->picture;
            copy->x = p->x;
            copy->y = p->y;
            copy->scale = p->scale;
            copy->scaledX = p->scaledX;
            copy->scaledY = p->scaledY;
            copy->resolution = p->resolution;
            if (p->image)
                copy->image = new ZImageCached(*p->image);
            if (p->mask)
                copy->mask = new ZImageCached(*p->mask);
        }
    }

    QVector<RenderPatch *> list;
};

// One blend: timed, its progress forwarded, one progress stage of its steps.
template <class Algorithm, class Setup>
void runBlend(RenderFinalZic &render, QVector<RenderPatch *> *patches, ZImageCached *output, Setup &&setup)
{
    render.BeginTiming(QStringLiteral("RenderBlend"));
    std::unique_ptr<Algorithm> blend = setup(patches, output);
    RenderStages::ForwardProgress(blend.get(), &render);
    emit render.ProgressNextStage(0, blend->steps(), RenderFinalZic::tr("Blending"));
    blend->run();
    render.EndTiming(QStringLiteral("RenderBlend"));
}

} // namespace

int RenderFinalZic::RenderBlendSave()
{
    const QVector<RenderStages::Output> outputs =
        RenderStages::OutputList(pano, layerPatches, patchLayerPatches, patches, targetImage != nullptr);
    const bool panoramaListed = pano.render_outputPanorama || targetImage;
    const int width = pano.panoWidth;
    const int height = pano.panoHeight;
    const int depth = pano.render_fileDepth;
    const int dpi = int(pano.render_fileDPI);
    const bool removeAlpha = pano.render_removeAlpha;
    const int mode = pano.render_blendAlgo;

    // The page of a layered file, or the path of a file of its own. The
    // panorama goes to the render's output path (the one the progress shows,
    // an explicit one when set), and its page is named after that file.
    auto outputName = [&](int layer) {
        const QString name = layer < 0 ? pano.GetRenderFilename(false)
                                       : pano.GetRenderFullFilename(layer, -1, pano.render_overwrite, false, false);
        return layeredFile && layer < 0 ? QFileInfo(name).baseName() : name;
    };
    auto waitForWriter = [&] {
        if (writer.IsWriting())
            writer.WaitForWriter();
    };
    // A page of the layered file: written here after the writer is done, or
    // queued behind the writer's pages while the writer is held back. The
    // last output writes its page itself and then drains the queue, so that
    // the pages held back follow it.
    auto addPage = [&](ZImageCached &image, const QString &name, const ZImageMetadata &metadata, bool last) {
        waitForWriter();
        if (writer.enabled || last) {
            image.SaveLayer(*layeredFile, name, removeAlpha, 0, 0, dpi, metadata, &writesAborted);
            if (!writer.enabled)
                writer.Drain();
        } else {
            writer.Push(image, layeredFile, name, removeAlpha, 0, 0, dpi, metadata);
        }
    };

    for (int i = 0; i < outputs.size(); ++i) {
        const RenderStages::Output &out = outputs[i];
        const bool last = i == outputs.size() - 1;
        const bool panorama = panoramaListed && last;
        QVector<RenderPatch *> *list = out.patches;
        const bool noPatches = (!list || list->isEmpty()) && !(panorama && !patchLayerPatches.isEmpty());

        if (noPatches && !targetImage) {
            emit ProgressNextStage(0, 0, tr("Blending"));
            if (!layeredFile) {
                emit ProgressNextStage(0, 0, tr("Writing file"));
                continue;
            }
            emit ProgressNextStage(0, 2, tr("Writing file"));
            const QString name = outputName(out.layer);
            emit ProgressStep();
            ZImageCached empty(width, height, GFL_RGBA, depth);
            addPage(empty, name, ZImageMetadata(), last);
            continue;
        }

        auto image = std::make_unique<ZImageCached>(width, height, GFL_RGBA, depth);
        const bool blends = list && !list->isEmpty() && mode >= 0 && mode <= 4;
        if (!blends)
            emit ProgressNextStage(0, 0, tr("Blending")); // every output opens its two stages
        if (blends) {
            switch (mode) {
            case 0:
            case 3:
            case 4:
                runBlend<ZICRenderPoisson>(*this, list, image.get(), [&](QVector<RenderPatch *> *p, ZImageCached *o) {
                    auto blend = std::make_unique<ZICRenderPoisson>(p, o, &abortFlag, &pauseMutex);
                    blend->markBoundaries = mode == 4;
                    blend->labelsInAlpha = mode == 3;
                    return blend;
                });
                break;
            case 1:
                runBlend<ZICRenderLinear>(*this, list, image.get(), [&](QVector<RenderPatch *> *p, ZImageCached *o) {
                    return std::make_unique<ZICRenderLinear>(p, o, &abortFlag, &pauseMutex);
                });
                break;
            case 2: {
                // The multiband blend consumes its patches: with more than one
                // output every output gets copies.
                PatchCopies copies;
                QVector<RenderPatch *> *source = list;
                if (outputs.size() > 1) {
                    copies.fill(*list);
                    source = &copies.list;
                }
                runBlend<ZICRenderMultiband>(
                    *this, source, image.get(), [&](QVector<RenderPatch *> *p, ZImageCached *o) {
                        return std::make_unique<ZICRenderMultiband>(p, o, pano.render_multiband_level,
                                                                    pano.IsFullHorizontal(), pano.IsNadirIncluded(),
                                                                    pano.IsZenithIncluded(), &abortFlag, &pauseMutex);
                    });
                break;
            }
            default: break;
            }
        }

        if (panorama) {
            RenderFinalPatches(image.get());
            if (targetImage) {
                *targetImage = *image;
                continue;
            }
        }
        if (!CanContinue())
            return 1;

        BeginTiming(QStringLiteral("RenderSave"));
        // A panorama of patch-layer pictures alone describes those.
        ZImageMetadata metadata = GetPatchesMetadata(list && !list->isEmpty() ? *list : patchLayerPatches);
        AddPhotoSphereXmp(metadata);
        emit ProgressNextStage(0, 2, tr("Writing file"));
        const QString name = outputName(out.layer);
        emit ProgressStep();
        if (!layeredFile)
            image->Save(name, pano.render_fileType, pano.render_fileCompression, removeAlpha, 0, 0, dpi, metadata,
                        &writesAborted);
        else
            addPage(*image, name, metadata, last);
        EndTiming(QStringLiteral("RenderSave"));
        emit ProgressStep();
        metadata.Clear();
        ++outputsWritten;
    }
    return CanContinue() ? 0 : 1;
}
