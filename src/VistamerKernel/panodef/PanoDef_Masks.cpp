// Mask points of a definition: kept in their own picture's full-resolution
// pixels so that they follow the picture through projection, crop and
// orientation changes; converted to and from output pixels where they meet
// the user, expanded to whole stacks for the render.
#include "VistamerKernel/panodef/PanoDef.h"

#include "ZTools/QtContainerCopy.h"

#include <cmath>
#include <limits>

// The records copied here hold QVectors.
VOX_QT_CONTAINER_COPY_BEGIN

namespace {

const QVector<int> *firstStackHolding(const QVector<QVector<int>> &stacks, int picture)
{
    for (const QVector<int> &stack : stacks)
        if (stack.contains(picture))
            return &stack;
    return nullptr;
}

// Removes the points of picture imageIndex (-1: of every picture) whose
// type the test accepts; the others keep their order.
void removeMaskPointsOf(QVector<MaskData> &mask, int imageIndex, bool (*typeTest)(int))
{
    QVector<MaskData> kept;
    for (const MaskData &m : mask)
        if (!(typeTest(m.type) && (imageIndex == -1 || m.image == imageIndex)))
            kept.append(m);
    mask.swap(kept);
}

} // namespace

void PanoDef::AddMaskPoint(QPointF position, int index, MaskData::Type type)
{
    if (index < 0 || index >= cameras.size())
        return;
    double theta, phi, u, v;
    ProjectionMap(position.x(), position.y(), theta, phi);
    cameras[index].SphereToImage(theta, phi, u, v, false);
    mask.append(MaskData(index, u, v, type));
}

QVector<MaskData> PanoDef::GetMaskPoints() const
{
    QVector<MaskData> out;
    for (const MaskData &m : mask) {
        if (m.image < 0 || m.image >= cameras.size())
            continue;
        double theta, phi, X, Y;
        cameras[m.image].ImageToSphere(m.x, m.y, theta, phi);
        PanoThetaPhitoXY(theta, phi, X, Y);
        out.append(MaskData(m.image, X, Y, m.type));
    }
    return out;
}

QVector<MaskData> PanoDef::GetMaskPointsInOutput() const
{
    QVector<MaskData> out;
    for (const MaskData &m : mask) {
        if (m.image < 0 || m.image >= cameras.size())
            continue;
        double theta, phi, X, Y;
        cameras[m.image].ImageToSphere(m.x, m.y, theta, phi);
        PanoThetaPhitoXY(theta, phi, X, Y);
        if (m.type == MaskData::Keep || m.type == MaskData::Remove) {
            out.append(MaskData(m.image, X, Y, m.type));
            continue;
        }
        const MaskData::Type t = m.type == MaskData::KeepStack ? MaskData::Keep : MaskData::Remove;
        if (const QVector<int> *stack = firstStackHolding(stacks, m.image))
            for (int target : *stack)
                out.append(MaskData(target, X, Y, t));
    }
    return out;
}

void PanoDef::GetImageMaskPoints(int imageIndex, std::vector<QPointF> &keep, std::vector<QPointF> &remove) const
{
    keep.clear();
    remove.clear();
    if (imageIndex < 0 || imageIndex >= cameras.size())
        return;
    const Camera &own = cameras[imageIndex];
    if (render_cut_mode != 3 && render_keepCenters)
        keep.emplace_back(own.cx, own.cy);
    for (const MaskData &m : mask) {
        if (m.image == imageIndex) {
            (MaskData::IsKeep(m.type) ? keep : remove).emplace_back(m.x, m.y);
            continue;
        }
        if (!MaskData::IsStack(m.type) || m.image < 0 || m.image >= cameras.size())
            continue;
        const QVector<int> *stack = firstStackHolding(stacks, m.image);
        if (!stack || !stack->contains(imageIndex))
            continue;
        double theta, phi, u, v;
        cameras[m.image].ImageToSphere(m.x, m.y, theta, phi);
        own.SphereToImage(theta, phi, u, v, true);
        if (!(u > -1.0))
            continue;
        (m.type == MaskData::KeepStack ? keep : remove).emplace_back(u, v);
    }
}

void PanoDef::RemoveMaskPoint(int pointIndex)
{
    if (pointIndex < 0 || pointIndex >= mask.size())
        return;
    mask.remove(pointIndex);
}

void PanoDef::RemoveAllMaskPoints(int imageIndex)
{
    if (imageIndex == -1) {
        mask.clear();
        return;
    }
    removeMaskPointsOf(mask, imageIndex, [](int) { return true; });
}

void PanoDef::RemoveAllKeepMaskPoints(int imageIndex)
{
    removeMaskPointsOf(mask, imageIndex, MaskData::IsKeep);
}

void PanoDef::RemoveAllRemoveMaskPoints(int imageIndex)
{
    removeMaskPointsOf(mask, imageIndex, MaskData::IsRemove);
}

void PanoDef::RemapMaskPoints(const QVector<int> &map)
{
    // A map that does not cover every point's picture says nothing about
    // that point: the whole call is refused.
    for (const MaskData &m : mask)
        if (m.image < 0 || m.image >= map.size())
            return;
    QVector<MaskData> kept;
    for (const MaskData &m : mask) {
        const int to = map[m.image];
        if (to == -1)
            continue;
        MaskData moved(m);
        moved.image = to;
        kept.append(moved);
    }
    mask.swap(kept);
}

void PanoDef::MoveMaskPoint(int pointIndex, QPointF newPosition)
{
    if (pointIndex < 0 || pointIndex >= mask.size())
        return;
    MaskData &m = mask[pointIndex];
    if (m.image < 0 || m.image >= cameras.size())
        return;
    double theta, phi, u, v;
    ProjectionMap(newPosition.x(), newPosition.y(), theta, phi);
    cameras[m.image].SphereToImage(theta, phi, u, v, false);
    m.x = u;
    m.y = v;
}

bool PanoDef::FoundClosestMaskPoint(QPointF &position, int &pointIndex, int &layerIndex) const
{
    const int p = layerIndex;
    if (p < 0 || p >= cameras.size())
        return false;
    double theta, phi, u, v;
    ProjectionMap(position.x(), position.y(), theta, phi);
    cameras[p].SphereToImage(theta, phi, u, v, false);

    float best = std::numeric_limits<float>::max();
    int found = -1;
    for (int k = 0; k < mask.size(); ++k) {
        const MaskData &m = mask[k];
        if (m.image != p)
            continue;
        const float d = static_cast<float>(std::sqrt((m.x - u) * (m.x - u) + (m.y - v) * (m.y - v)));
        if (d < best) {
            best = d;
            found = k;
        }
    }
    if (found < 0)
        return false;
    pointIndex = found;
    layerIndex = p;
    double X, Y;
    cameras[p].ImageToSphere(mask[found].x, mask[found].y, theta, phi);
    PanoThetaPhitoXY(theta, phi, X, Y);
    position = QPointF(X, Y);
    return true;
}
VOX_QT_CONTAINER_COPY_END
