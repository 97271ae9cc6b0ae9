// Seam and blending stages, reduced to what the picture loop needs for now:
// the reduced copies are released, the abort is honoured, nothing is blended.
#include "VistamerKernel/render/RenderFinalZic.h"

int RenderFinalZic::RenderFinalCut()
{
    BeginTiming(QStringLiteral("RenderCut"));
    for (RenderPatch *p : qAsConst(patches)) {
        if (p->scaled && p->scaled != p->image)
            delete p->scaled;
        p->scaled = nullptr;
    }
    EndTiming(QStringLiteral("RenderCut"));
    if (!CanContinue())
        return 1;
    if (pano.render_blendAlgo == -1)
        return 0;
    return RenderBlendSave();
}

int RenderFinalZic::RenderBlendSave() { return CanContinue() ? 0 : 1; }
