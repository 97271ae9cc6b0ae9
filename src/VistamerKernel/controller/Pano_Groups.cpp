// Mask point and optimisation group slots of the controller.
#include "VistamerKernel/controller/Pano.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "ZTools/QtContainerCopy.h"

#include <QMap>
#include <QMutexLocker>

#include <algorithm>

// Edits mask points and keeps the optimisation groups of the cameras in order. Mask edits share
// maskEdit, which changes the definition under the lock and then emits Updated, while
// MaskValidation hands the history name to Validate. Creating a group ends in
// optimizationGroupsChanged, which renumbers the groups, ranks the cameras inside them, regroups
// the layers and asks for a preview.
VOX_QT_CONTAINER_COPY_BEGIN

template <typename Edit> void Pano::maskEdit(Edit &&edit)
{
    {
        PanoLocker lock(this);
        edit(*definition);
    }
    // Emitted after the scope above, so a directly connected slot does not run under its lock.
    emit Updated();
}

void Pano::AddMaskPoint(QPointF position, int index, MaskData::Type type)
{
    maskEdit([&](PanoDef &def) { def.AddMaskPoint(position, index, type); });
}

QVector<MaskData> Pano::GetMaskPoints()
{
    PanoLocker lock(this);
    return definition->GetMaskPoints();
}

void Pano::RemoveMaskPoint(int pointIndex)
{
    maskEdit([pointIndex](PanoDef &def) { def.RemoveMaskPoint(pointIndex); });
}

void Pano::RemoveAllMaskPoints(int imageIndex)
{
    maskEdit([imageIndex](PanoDef &def) { def.RemoveAllMaskPoints(imageIndex); });
}

void Pano::RemoveAllMaskPoints() { RemoveAllMaskPoints(-1); }

void Pano::RemoveAllKeepMaskPoints(int imageIndex)
{
    maskEdit([imageIndex](PanoDef &def) { def.RemoveAllKeepMaskPoints(imageIndex); });
}

void Pano::RemoveAllKeepMaskPoints() { RemoveAllKeepMaskPoints(-1); }

void Pano::RemoveAllRemoveMaskPoints(int imageIndex)
{
    maskEdit([imageIndex](PanoDef &def) { def.RemoveAllRemoveMaskPoints(imageIndex); });
}

void Pano::RemoveAllRemoveMaskPoints() { RemoveAllRemoveMaskPoints(-1); }

void Pano::MoveMaskPoint(int pointIndex, QPointF newPosition)
{
    maskEdit([&](PanoDef &def) { def.MoveMaskPoint(pointIndex, newPosition); });
}

bool Pano::FoundClosestMaskPoint(QPointF &position, int &pointIndex, int &layerIndex)
{
    PanoLocker lock(this);
    return definition->FoundClosestMaskPoint(position, pointIndex, layerIndex);
}

void Pano::MaskValidation() { Validate(tr("Mask edition")); }

// Closes gaps in the group numbers and keeps their order: 0, 2, 5 becomes 0, 1, 2. Cameras already
// counted have numbers below group, so the loop ends once all are counted; with no cameras it
// never starts.
void Pano::MinimizeNumberOfOptimizationGroups()
{
    PanoLocker lock(this);
    QVector<Camera> &cameras = definition->cameras;
    // A negative number (a project can hold one) would never be counted.
    for (Camera &c : cameras)
        c.optimizationGroup = std::max(c.optimizationGroup, 0);
    const int n = cameras.size();
    int group = 0, counted = 0;
    while (counted < n) {
        int k = 0;
        for (const Camera &c : cameras)
            k += c.optimizationGroup == group ? 1 : 0;
        counted += k;
        if (k > 0) {
            ++group;
            continue;
        }
        // No camera has this number, so the higher ones move down by one. group stays put and is
        // tried again, which closes a wide gap one pass at a time.
        for (Camera &c : cameras)
            if (c.optimizationGroup >= group)
                --c.optimizationGroup;
    }
}

// Ranks start at 0 in each group and follow the camera order: groups 0, 1, 0, 0 get ranks 0, 0, 1,
// 2.
void Pano::UpdateRankInOptimizationGroup()
{
    PanoLocker lock(this);
    QMap<int, int> counters;
    for (Camera &c : definition->cameras) {
        auto it = counters.find(c.optimizationGroup);
        if (it == counters.end())
            it = counters.insert(c.optimizationGroup, 0);
        else
            ++it.value();
        c.optimizationGroupIndex = it.value();
    }
}

void Pano::createNewOptimizationGroup(QList<int> selection)
{
    PanoLocker lock(this);
    int largest = 0;
    for (const Camera &c : definition->cameras)
        largest = std::max(largest, int(c.optimizationGroup));
    for (int i : selection)
        if (i >= 0 && i < definition->cameras.size())
            definition->cameras[i].optimizationGroup = largest + 1;
    // Called with the lock held although it locks again itself, so PanoLocker has to allow nesting
    // on one thread.
    optimizationGroupsChanged();
}

// Renumbering goes first because it raises negative numbers to 0 and so can merge groups; ranks
// taken earlier could then repeat inside the merged group.
void Pano::optimizationGroupsChanged()
{
    MinimizeNumberOfOptimizationGroups();
    UpdateRankInOptimizationGroup();
    PanoLocker lock(this);
    definition->RegroupLayersBy(6);
    definition->dirty = true;
    restartRequested = true;
    requestPreview();
    pendingHistoryName = tr("Optimization groups changed");
}

VOX_QT_CONTAINER_COPY_END
