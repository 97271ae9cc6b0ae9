#pragma once
// What every project reader must leave behind after a successful read: each
// stored index (layer entry, stack member, mask point, link) names a picture
// of the definition, and a link joins two different pictures.
#include "VistamerKernel/panodef/PanoDef.h"

namespace VoxFuzz {

inline bool indicesNamePictures(const PanoDef &def)
{
    const int n = def.images.size();
    const auto known = [n](int index) { return index >= 0 && index < n; };
    for (const BlendedLayerDef &layer : def.layers)
        for (const BlendedLayerImage &entry : layer.images)
            if (!known(entry.index))
                return false;
    for (const QVector<int> &stack : def.stacks)
        for (int member : stack)
            if (!known(member))
                return false;
    for (const MaskData &point : def.mask)
        if (!known(point.image))
            return false;
    for (const auto &pair : def.nbPoints.Pairs())
        if (!known(pair.first) || !known(pair.second) || pair.first == pair.second)
            return false;
    return true;
}

} // namespace VoxFuzz
