// Pictures, links, layers and panorama split slots of the controller. The
// controller's `layers` list stays indexable by picture between runs.
#include "VistamerKernel/controller/Pano.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/QtContainerCopy.h"

#include <QMutexLocker>

// Adds, removes, merges and splits off pictures, and edits the links and layers between them.
// Adding pads the controller's layer list, while removal goes through removed, which drops the
// matching entries, marks dependent data stale and sends the request. DeleteReindexing then
// carries the index map to listeners after the lock scope has ended. Setting layers or visibility
// opens a history step only when the definition reports a change.
VOX_QT_CONTAINER_COPY_BEGIN

void Pano::padLayers()
{
    // Needs the lock held. Three images and one entry get two placeholders, each with its own
    // empty ZImage, so their bitmap pointer is not null.
    while (layers.size() < definition->images.size()) {
        LayerDef placeholder;
        placeholder.bitmap = QSharedPointer<ZImage>(new ZImage);
        layers.append(placeholder);
    }
}

void Pano::LinkAddPicture(QVector<ImageDef *> pIDs, int layer)
{
    bool gpu = false;
    {
        PanoLocker lock(this);
        BeginEdit(tr("Add images"));
        // Null pictures and those the definition already holds are skipped. The shared pointer
        // gets a deleter that does nothing, so the registry has to keep a picture alive while the
        // definition refers to it.
        for (ImageDef *picture : pIDs) {
            if (!picture)
                continue;
            bool held = false;
            for (const QSharedPointer<ImageDef> &p : definition->images)
                held = held || p.data() == picture;
            if (held)
                continue;
            // The picture registry owns the description.
            definition->LinkAddPicture(QSharedPointer<ImageDef>(picture, [](ImageDef *) {}), layer);
        }
        padLayers();
        definition->dirty = true;
        StandardRequest();
        // Noted under the lock for use after it, so Updated is emitted once this scope has ended.
        gpu = gpuPreview == 1;
    }
    if (gpu)
        emit Updated();
}

void Pano::LinkAddPicture(QVector<ImageDef *> pIDs) { LinkAddPicture(pIDs, 0); }

// Call with the lock held, right after RemovePictures; a negative map entry marks a removed
// picture. The map {0, -1, 1, -1} drops entry 3 and then entry 1; in the other order entry 3 would
// already have moved to 2.
void Pano::removed(const QVector<int> &map)
{
    // Exactly the entries of removed pictures, highest first.
    if (!layers.isEmpty())
        for (int i = std::min(int(map.size()), int(layers.size())) - 1; i >= 0; --i)
            if (map[i] < 0)
                layers.remove(i);
    definition->dirty = true;
    definition->colorConstraintsDirty = true;
    constraintsStale = true;
    StandardRequest();
}

void Pano::LinkRemovePictures(QList<int> indexes)
{
    QVector<int> map;
    {
        PanoLocker lock(this);
        if (indexes.isEmpty())
            return;
        BeginEdit(tr("Remove images"));
        map = definition->RemovePictures(indexes);
        removed(map);
    }
    emit DeleteReindexing(map);
}

void Pano::LinkRemoveOrphanPictures()
{
    // Gathered under a lock of its own; LinkRemovePictures then locks again and takes care of
    // history step and signal.
    QList<int> orphans;
    {
        PanoLocker lock(this);
        orphans = definition->GetOrphanPictures();
    }
    if (!orphans.isEmpty())
        LinkRemovePictures(orphans);
}

void Pano::LinkRemovePicturesLayers(QList<int> indexes, QVector<BlendedLayerDef> newLayers)
{
    // Without pictures this is a plain layer edit, and without layers a plain removal. Only when
    // both are given does the combined edit below put them under a single history step.
    if (indexes.isEmpty()) {
        SetLayersValidate(newLayers);
        return;
    }
    if (newLayers.isEmpty()) {
        LinkRemovePictures(indexes);
        return;
    }
    QVector<int> map;
    {
        PanoLocker lock(this);
        BeginEdit(tr("Remove images and layers"));
        definition->SetLayers(newLayers);
        map = definition->RemovePictures(indexes);
        removed(map);
    }
    emit DeleteReindexing(map);
}

void Pano::LinkGetControlPoints(int im1, int im2, CMatch2D &pts)
{
    PanoLocker lock(this);
    // The pair may be counted in either order, so both are tried. With no points, pts is left as
    // the caller passed it.
    if (definition->nbPoints.Value(im1, im2) > 0 || definition->nbPoints.Value(im2, im1) > 0)
        definition->LinkGetControlPoints(im1, im2, pts);
}

void Pano::LinkSetControlPoints(int im1, int im2, CMatch2D pts)
{
    {
        PanoLocker lock(this);
        definition->LinkSetControlPoints(im1, im2, pts);
        restartRequested = true;
    }
    emit UpdatedCtrlPoints();
}

void Pano::Link(int im1, int im2, int &NbPts, double &RMS, double &visualSimilarity, std::vector<double> &allRMS)
{
    PanoLocker lock(this);
    definition->Link(im1, im2, NbPts, RMS, visualSimilarity, &allRMS);
}

void Pano::SetLayersValidate(QVector<BlendedLayerDef> newLayers)
{
    PanoLocker lock(this);
    // The step is opened after this call because only its result tells whether there is anything
    // to record.
    if (!definition->SetLayers(newLayers))
        return;
    BeginEdit(tr("Layers"));
    definition->dirty = true;
    requestPreview();
}

void Pano::RegroupLayersBy(int layerMode)
{
    PanoLocker lock(this);
    definition->RegroupLayersBy(layerMode);
    // Modes 6 and 7 regroup without opening a history step, but still restart and redraw like the
    // others.
    if (layerMode != 6 && layerMode != 7)
        BeginEdit(tr("Layers"));
    definition->dirty = true;
    restartRequested = true;
    requestPreview();
}

bool Pano::IsImageVisible(int index)
{
    PanoLocker lock(this);
    return definition->IsImageVisible(index);
}

void Pano::SetImagesVisible(std::vector<int> indexes, bool visible)
{
    PanoLocker lock(this);
    if (!definition->SetImagesVisible(indexes, visible))
        return;
    BeginEdit(tr("Set image visibility"));
    definition->dirty = true;
    requestPreview();
}

void Pano::MergePanoramas(QVector<PanoDef *> pano2merge)
{
    editWithRedraw(tr("Merge panorama"), [&] {
        for (PanoDef *other : pano2merge) {
            // Skips null entries and this panorama itself, which would otherwise be locked and
            // merged while it is being edited.
            if (!other || other == definition)
                continue;
            // Its own controller copies back into it under this lock.
            QMutexLocker otherLock(&other->mutex);
            definition->MergePanoramas(other);
        }
        // Once after the merges, so that layers again has an entry for each picture the definition
        // now holds.
        padLayers();
    });
}

void Pano::MoveToNewPanorama(QList<int> indexes, PanoDef *&newPano)
{
    // Cleared first, so an empty selection hands back null and not whatever the caller had.
    newPano = nullptr;
    if (indexes.isEmpty())
        return;
    QVector<int> map;
    {
        PanoLocker lock(this);
        BeginEdit(tr("Move images to new panorama"));
        // Extraction must precede removal, because indexes refer to the numbering before the
        // pictures are taken out.
        definition->ExtractToNewPanorama(indexes, newPano);
        map = definition->RemovePictures(indexes);
        definition->ShowAllImages();
        removed(map);
    }
    emit DeleteReindexing(map);
}

// This panorama keeps its pictures, so no preview request or reindexing follows; the copy is only
// recorded in the history.
void Pano::CopyToNewPanorama(QList<int> indexes, PanoDef *&newPano)
{
    newPano = nullptr;
    if (indexes.isEmpty())
        return;
    PanoLocker lock(this);
    pendingHistoryName = tr("Copy images to new panorama");
    definition->ExtractToNewPanorama(indexes, newPano);
    PushHistory(true);
}

void Pano::RefreshImageDef()
{
    OptimOptions options;
    int mode = 0;
    {
        PanoLocker lock(this);
        definition->colorConstraintsDirty = true;
        definition->colorEqualizationDirty = true;
        mode = definition->eqMode();
        // Taken as a copy, so setting keepPositions below leaves the stored options alone.
        options = definition->optimOptions;
        restartRequested = true;
    }
    emit Updated();
    options.keepPositions = true;
    // Handed over before StandardRequest, so the run it leads to finds keepPositions set.
    optimizer->SetOptions(options);
    PreviewRenderFlags f;
    f.ColorEq = mode != 0;
    StandardRequest(f);
}

VOX_QT_CONTAINER_COPY_END
