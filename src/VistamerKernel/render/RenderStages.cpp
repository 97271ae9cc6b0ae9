/*
 * Stateless selection steps between the panorama definition and the seam and blending code; no
 * pixels are touched here. Outputs hold pointers into the caller's patch lists rather than copies,
 * so those lists must stay alive and in place while the outputs are used.
 */
#include "VistamerKernel/render/RenderStages.h"

#include "ZImage/blend/ZICRenderAlgorithm.h"

#include <QHash>

int RenderStages::FindStoredMask(const QVector<StoredSeamMask> &stored, const QRectF &rect, QRectF *used)
{
    for (int i = 0; i < stored.size(); ++i) {
        QRectF r = stored[i].rect;
        // Rectangles that only share an edge do not intersect, nor does an empty one.
        bool meets = r.intersects(rect);
        if (!meets && r.x() + r.width() > 1.0) {
            // For example, x 0.9 with width 0.2 becomes -0.1 to 0.1 and now meets a patch starting
            // at 0.05.
            r.translate(-1.0, 0.0);
            meets = r.intersects(rect);
        }
        if (meets) {
            if (used)
                *used = r;
            return i;
        }
    }
    return -1;
}

QVector<SeamPoint> RenderStages::SeamConstraints(const QVector<MaskData> &points, const QVector<RenderPatch *> &layer,
                                                 int previewFactor, int width, int height)
{
    QHash<int, int> position; // picture -> its last patch in the layer
    for (int k = 0; k < layer.size(); ++k)
        position.insert(layer[k]->picture, k);
    const float inverse = 1.0f / float(previewFactor);
    const double right = double(width) / previewFactor;
    const double bottom = double(height) / previewFactor;
    QVector<SeamPoint> constraints;
    for (const MaskData &point : points) {
        const auto found = position.constFind(point.image);
        if (found == position.constEnd())
            continue;
        SeamPoint c;
        c.x = point.x * double(inverse);
        c.y = point.y * double(inverse);
        // Written as a negated test so that NaN coordinates are dropped too. The limits stay
        // fractional: width 1001 at factor 4 gives 250.25.
        if (!(c.x >= 0.0 && c.x <= right && c.y >= 0.0 && c.y <= bottom))
            continue;
        // Counting from 1 keeps the sign meaningful: patch 0 gives 1 or -1, whereas a label of 0
        // could not carry a remove.
        const int label = found.value() + 1;
        c.id = MaskData::IsRemove(point.type) ? -label : label;
        constraints.append(c);
    }
    return constraints;
}

QVector<RenderStages::Output> RenderStages::OutputList(const PanoDef &def,
                                                       QVector<QVector<RenderPatch *>> &layerPatches,
                                                       QVector<RenderPatch *> &patchLayer, QVector<RenderPatch *> &all,
                                                       bool toTarget)
{
    QVector<Output> outputs;
    if (def.render_outputLayers != 0) {
        // Stays -1 when patchLayer is empty, so a layer named "patch" is then listed like the
        // others, by its flag.
        int patchIndex = -1;
        if (!patchLayer.isEmpty())
            for (int i = 0; i < def.layers.size() && patchIndex < 0; ++i)
                if (def.layers[i].name.compare(QLatin1String("patch"), Qt::CaseInsensitive) == 0)
                    patchIndex = i;
        for (int i = 0; i < def.layers.size(); ++i)
            if (i != patchIndex && def.layers[i].output != 0)
                outputs.append(Output{i < layerPatches.size() ? &layerPatches[i] : nullptr, i});
        if (patchIndex >= 0)
            outputs.append(Output{&patchLayer, patchIndex});
    }
    if (def.render_outputPanorama || toTarget)
        outputs.append(Output{&all, -1});
    return outputs;
}

void RenderStages::ForwardProgress(ZICRenderAlgorithm *algorithm, RenderFinalZic *render)
{
    // A direct connection needs no event loop in the render's thread. Each call adds a connection,
    // so a repeated call for one pair would double the reports.
    QObject::connect(algorithm, &ZICRenderAlgorithm::progressStep, render, &RenderFinalZic::ProgressStep,
                     Qt::DirectConnection);
}
