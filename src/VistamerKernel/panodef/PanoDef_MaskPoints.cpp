/*
 * Collects the keep and remove points that apply to one picture, in its own pixels. The camera
 * centre may come first, then the picture's own points, then stack-type points from other members
 * of the first stack that holds it, carried over through the sphere. An index without a camera
 * gives two empty lists.
 */
#include "VistamerKernel/panodef/PanoDef.h"

void PanoDef::GetImageMaskPoints(int index, QVector<QPointF> &keep, QVector<QPointF> &remove) const
{
    keep.clear();
    remove.clear();
    if (index < 0 || index >= cameras.size())
        return;
    const Camera &own = cameras[index];
    if (render_cut_mode != 3 && render_keepCenters)
        keep.append(QPointF(own.cx, own.cy));
    for (const MaskData &m : mask) {
        if (m.image != index)
            continue;
        if (m.type == MaskData::Keep || m.type == MaskData::KeepStack)
            keep.append(QPointF(m.x, m.y));
        else
            remove.append(QPointF(m.x, m.y));
    }
    const QVector<int> *stack = nullptr;
    for (const QVector<int> &s : stacks)
        if (s.contains(index)) {
            stack = &s;
            break;
        }
    if (!stack)
        return;
    for (const MaskData &m : mask) {
        if (m.image == index || !MaskData::IsStack(m.type) || !stack->contains(m.image) || m.image < 0 ||
            m.image >= cameras.size())
            continue;
        double lambda = 0.0, phi = 0.0, u = -1.0, v = -1.0;
        cameras[m.image].ImageToSphere(m.x, m.y, lambda, phi);
        own.SphereToImage(lambda, phi, u, v, true);
        // The comparison also drops a NaN result.
        if (u > -1.0)
            (m.type == MaskData::KeepStack ? keep : remove).append(QPointF(u, v));
    }
}
