/*
 * Builds a synthetic rig in a scratch optimiser and copies its cameras, point counts and matches
 * into a panorama definition, so that a test can work on a PanoDef and still use the returned Rig.
 */
#pragma once
// A panorama definition holding a synthetic rig's cameras and links.
#include "../solvers/SyntheticRig.h"
#include "VistamerKernel/panodef/PanoDef.h"

namespace RigTest {

inline Rig buildDefinition(PanoDef &def, const RigOptions &o)
{
    OptimizePanorama filler(nullptr);
    Rig rig = buildRig(filler, o);
    // Sized only: the entries are null pointers.
    def.images.resize(o.pictures);
    OptimizePanorama::CopyCameras(def.cameras, filler.cameras);
    for (const auto &pr : rig.pairs) {
        def.nbPoints.Set(pr.first, pr.second, filler.pairPointCounts.Value(pr.first, pr.second));
        def.matches.Insert(pr.first, pr.second, filler.pairMatches.Get(pr.first, pr.second));
    }
    return rig;
}

} // namespace RigTest
