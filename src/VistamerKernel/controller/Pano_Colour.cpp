// Colour correction, levels, filter and blending slots of the controller.
// Their requests redo no pieces: only colour, levels and blending.
#include "VistamerKernel/controller/Pano.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZTools/QtContainerCopy.h"

#include <QMutexLocker>

// Changes colour correction, levels, filters and exposure display in the shared definition and
// asks for a preview limited to the steps concerned. A typical setter takes the definition lock,
// writes its value and hands a set of PreviewRenderFlags to Request. Anchor edits share one
// template, which keeps locking, history step and redraw choice the same for them. Point picking
// and colour reading convert between output and preview coordinates, because a GPU preview has its
// own size.
VOX_QT_CONTAINER_COPY_BEGIN

namespace {

// Stands in for whichever of clipW and clipB a shorter ColorLevelAuto overload leaves out.
constexpr float kDefaultClip = 0.0005f;

// An id outside 0 to 3 gives an empty name, which ColorCorrectionSetMode takes as a sign to open
// no history step.
QString modeStepName(int mode)
{
    switch (mode) {
    case 0: return Pano::tr("No color correction");
    case 1: return Pano::tr("LDR color correction");
    case 2: return Pano::tr("HDR color correction");
    case 3: return Pano::tr("GPU LDR color correction");
    default: return QString();
    }
}

PreviewRenderFlags blendFlags()
{
    PreviewRenderFlags f;
    f.Blend = true;
    return f;
}

PreviewRenderFlags colourFlags()
{
    PreviewRenderFlags f = blendFlags();
    f.ColorEq = true;
    return f;
}

PreviewRenderFlags bareFlags()
{
    PreviewRenderFlags f;
    f.Blend = false;
    return f;
}

} // namespace

int Pano::ColorCorrectionGetMode()
{
    PanoLocker lock(this);
    return definition->eqMode();
}

int Pano::ColorCorrectionGetLayerMode()
{
    PanoLocker lock(this);
    return definition->eqPerLayer();
}

// Mode and restart mark change together under the lock, and the request goes out after this scope
// has released it. A mode without a name is still applied, only without a BeginEdit.
void Pano::ColorCorrectionSetMode(int newmode, int layermode)
{
    {
        PanoLocker lock(this);
        const QString name = modeStepName(newmode);
        if (!name.isEmpty())
            BeginEdit(name);
        definition->SetColorCorrectionMode(newmode, layermode);
        restartRequested = true;
    }
    PreviewRenderFlags f = blendFlags();
    // Mode 0 still needs a blended redraw, but no equalisation; any other mode sets ColorEq.
    f.ColorEq = newmode != 0;
    Request(f);
}

void Pano::ColorCorrectionSetMode(int newmode) { ColorCorrectionSetMode(newmode, -1); }

namespace {
// Anchor edits: the change under the lock, then the colour request, sent
// only when the colour correction follows every change.
template <typename Change> void anchorEdit(Pano &pano, const QString &name, Change &&change)
{
    bool follow = false;
    {
        PanoLocker lock(&pano);
        pano.BeginEdit(name);
        change(*pano.definition);
        // Read after the change and inside the same lock, so the decision belongs to the state the
        // edit left behind.
        follow = pano.definition->autoCCUpdate() != 0;
    }
    // The renderer gets the colour flags even when no preview is requested now; without follow,
    // listeners are only told through Updated.
    pano.renderer->SetFlags(colourFlags());
    if (follow)
        pano.requestPreview();
    else
        emit pano.Updated();
}
} // namespace

void Pano::ColorCorrectionSetAllAnchorsType(int new_type)
{
    anchorEdit(*this, tr("Change anchor type"),
               [new_type](PanoDef &def) { def.ColorCorrectionSetAllAnchorsType(new_type); });
}

void Pano::ColorCorrectionSetAnchorType(int i, int new_type)
{
    anchorEdit(*this, tr("Change Anchor Type"),
               [i, new_type](PanoDef &def) { def.ColorCorrectionSetAnchorType(i, new_type); });
}

int Pano::ColorCorrectionGetAnchorType(std::vector<int> indexes)
{
    PanoLocker lock(this);
    return definition->ColorCorrectionGetAnchorType(indexes);
}

void Pano::ColorCorrectionSetAnchorType(std::vector<int> indexes, int new_type)
{
    anchorEdit(*this, tr("Change Anchor Type"),
               [&indexes, new_type](PanoDef &def) { def.ColorCorrectionSetAnchorTypes(indexes, new_type); });
}

void Pano::ColorCorrectionUpdate()
{
    PanoLocker lock(this);
    BeginEdit(tr("Color optimize"));
    Request(colourFlags());
}

// A value of -1 leaves a setting as it is, so (1, -1) changes the auto level alone and (-1, -1)
// writes nothing. No request is sent from here; the anchor edits read autoCCUpdate later.
void Pano::ColorCorrectionFlags(int autoCCAutoLevel, int autoCCUpdate)
{
    PanoLocker lock(this);
    if (autoCCAutoLevel != -1)
        definition->autoCCAutoLevel() = autoCCAutoLevel;
    if (autoCCUpdate != -1)
        definition->autoCCUpdate() = autoCCUpdate;
}

void Pano::ColorCorrectionFlags(int autoCCAutoLevel) { ColorCorrectionFlags(autoCCAutoLevel, -1); }

void Pano::ColorCorrectionFlags() { ColorCorrectionFlags(-1, -1); }

void Pano::ColorCorrectionSetExpoScaler(double expoScalerValue)
{
    PanoLocker lock(this);
    definition->colorDtScaler = float(expoScalerValue);
    Request(blendFlags());
}

void Pano::ColorCorrectionSetShowOverExposed(bool overExpo)
{
    PanoLocker lock(this);
    definition->showOverExposed() = overExpo;
    Request(blendFlags());
}

void Pano::FilterSetEnable(int filter, bool enabled)
{
    PanoLocker lock(this);
    definition->FilterSetEnable(filter, enabled);
    // The renderer keeps the record of the last request.
    restartRequested = true;
    requestPreview();
}

bool Pano::IsFilterEnabled(int filter)
{
    PanoLocker lock(this);
    return definition->IsFilterEnabled(filter);
}

void Pano::FilterUpdate()
{
    PanoLocker lock(this);
    Request(bareFlags());
}

void Pano::FilterValidation() { Validate(tr("Filter")); }

void Pano::ColorLevelUpdate()
{
    PanoLocker lock(this);
    Request(bareFlags());
}

// Type and clip limits travel inside the flags and are not written to the definition here, so they
// belong to this request.
void Pano::ColorLevelAuto(int type, float clipW, float clipB)
{
    PanoLocker lock(this);
    PreviewRenderFlags f = blendFlags();
    f.LevelsAuto = true;
    f.levelsType = type;
    f.clipW = clipW;
    f.clipB = clipB;
    Request(f);
}

void Pano::ColorLevelAuto(int type, float clipW) { ColorLevelAuto(type, clipW, kDefaultClip); }

void Pano::ColorLevelAuto(int type) { ColorLevelAuto(type, kDefaultClip, kDefaultClip); }

// Call with the definition lock held, since it reads previewBitmap, gpuPreview and panoWidth. px
// and py are written only when it returns true.
bool Pano::pickPoint(int x, int y, int &px, int &py)
{
    if (previewBitmap.IsEmpty())
        return false; // no preview yet: nothing to pick from
    px = x;
    py = y;
    if (gpuPreview == 1) {
        // The GPU bitmap is smaller than the output: both by the width ratio.
        const float scale = float(definition->panoWidth) / float(previewBitmap.Width());
        // Rounds to the nearest pixel: an output width of 4000 and a bitmap width of 1000 give a
        // scale of 4, so x = 103 becomes int(25.75 + 0.5) = 26.
        px = int(float(x) / scale + 0.5f);
        py = int(float(y) / scale + 0.5f);
    }
    return true;
}

// Exactly one of the two histogram flags is set, chosen by dark. Without a preview the method
// leaves before Request, so nothing is redrawn.
void Pano::pickRequest(int x, int y, bool dark)
{
    PanoLocker lock(this);
    PreviewRenderFlags f = blendFlags();
    if (!pickPoint(x, y, f.pointX, f.pointY))
        return;
    f.HistoDarkPoint = dark;
    f.HistoWhitePoint = !dark;
    Request(f);
}

void Pano::SetDarkPointColor(int x, int y) { pickRequest(x, y, true); }

void Pano::SetWhitePointColor(int x, int y) { pickRequest(x, y, false); }

bool Pano::IsHDRIAvailable()
{
    PanoLocker lock(this);
    return definition->hdriAvailable();
}

void Pano::ColorlevelValidation() { Validate(tr("Colour levels")); }

bool Pano::GetColorAtPoint(int x, int y, float &R, float &G, float &B)
{
    PanoLocker lock(this);
    // The width test also keeps the ratio below from dividing by zero.
    if (previewBitmap.IsEmpty() || definition->panoWidth <= 0)
        return false;
    int px = x, py = y;
    if (gpuPreview == 1) {
        const float ratio = float(previewBitmap.Width()) / float(definition->panoWidth);
        // Truncates to the pixel that contains the point: x = 103 at a ratio of 0.25 gives 25.75
        // and so column 25.
        px = int(float(x) * ratio);
        py = int(float(y) * ratio);
    }
    return PanoDef::GetColorAtPoint(previewBitmap, px, py, R, G, B);
}

void Pano::ExposureWeightsValidation() { Validate(tr("Exposure fusion")); }

void Pano::BlendSettingsUpdate() { emit Updated(); }

void Pano::BlendSettingsValidation() { Validate(tr("Blend settings")); }

VOX_QT_CONTAINER_COPY_END
