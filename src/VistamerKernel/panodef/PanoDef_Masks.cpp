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

// The position in picture p's pixels of an output position, the camera's
// in-front test off (a position behind the picture still gives a pair).
QPointF toPicture(const PanoDef &pd, int p, QPointF position)
{
    double theta, phi, u, v;
    pd.ProjectionMap(position.x(), position.y(), theta, phi);
    pd.cameras[p].SphereToImage(theta, phi, u, v, false);
    return QPointF(u, v);
}

// The output position of a point (u, v) of picture p.
QPointF toOutput(const PanoDef &pd, int p, double u, double v)
{
    double theta, phi, X, Y;
    pd.cameras[p].ImageToSphere(u, v, theta, phi);
    pd.PanoThetaPhitoXY(theta, phi, X, Y);
    return QPointF(X, Y);
}

} // namespace

void PanoDef::AddMaskPoint(QPointF position, int index, MaskData::Type type)
{
    if (index < 0 || index >= cameras.size())
        return;
    const QPointF at = toPicture(*this, index, position);
    mask.append(MaskData(index, at.x(), at.y(), type));
}

QVector<MaskData> PanoDef::GetMaskPoints() const
{
    QVector<MaskData> out;
    for (const MaskData &m : mask) {
        if (m.image < 0 || m.image >= cameras.size())
            continue;
        const QPointF at = toOutput(*this, m.image, m.x, m.y);
        out.append(MaskData(m.image, at.x(), at.y(), m.type));
    }
    return out;
}

QVector<MaskData> PanoDef::GetMaskPointsInOutput() const
{
    QVector<MaskData> out;
    for (const MaskData &m : mask) {
        if (m.image < 0 || m.image >= cameras.size())
            continue;
        const QPointF at = toOutput(*this, m.image, m.x, m.y);
        const double X = at.x(), Y = at.y();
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

void PanoDef::RemoveAllKeepMaskPoints(int imageIndex) { removeMaskPointsOf(mask, imageIndex, MaskData::IsKeep); }

void PanoDef::RemoveAllRemoveMaskPoints(int imageIndex) { removeMaskPointsOf(mask, imageIndex, MaskData::IsRemove); }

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
    const QPointF at = toPicture(*this, m.image, newPosition);
    m.x = at.x();
    m.y = at.y();
}

bool PanoDef::FoundClosestMaskPoint(QPointF &position, int &pointIndex, int &layerIndex) const
{
    const int p = layerIndex;
    if (p < 0 || p >= cameras.size())
        return false;
    const QPointF at = toPicture(*this, p, position);
    const double u = at.x(), v = at.y();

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
    position = toOutput(*this, p, mask[found].x, mask[found].y);
    return true;
}
VOX_QT_CONTAINER_COPY_END
