#include "VistamerKernel/panodef/PanoDatas.h"

#include "ZTools/QtContainerCopy.h"

#include "ZTools/SettingsField.h"
#include "VistamerKernel/project/ProjectValueChecks.h"
#include "ZMath/projections/ZProjection.h"

#include "ZTools/KernelSettings.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/ZSettingsManager.h"

#include <QCoreApplication>

PanoDatas *defaultPanoDatas = nullptr;

namespace {

const QString kPrefix = QStringLiteral("pano/");

using P = PanoDatas;
using Field = SettingsField<P>;

constexpr SettingsRange kOutputSide{0, ProjectValueChecks::kMaxOutputSide};
// An int member used as an on/off switch.
constexpr SettingsRange kSwitch{0, 1};
// The share of pixels the automatic levels clip at either end.
constexpr SettingsRange kClip{0, 0.5};

// The automation keys, bit k for entry k.
const char *const kAutoKeys[] = {"auto_Crop", "auto_Color", "auto_Render", "auto_Save", "auto_Level", "auto_Close"};

// Every other key, in store order. The sizes of the render carry the ranges
// the project reader takes (and the render settings offer); every other
// number the values its pages offer (the projection types, the codes of the
// fitting, colour and blending modes, the interpolation kernels, the file
// qualities and depths, the multiband levels, the seam modes, the preview
// widths of 800 to 3200) or, where no page shows it, the values its meaning
// allows. A compression of 0 is what the render page stores for a format
// that offers none (HDR, DPX).
const std::vector<Field> &keyTable()
{
    static const std::vector<Field> table = {
        Field("projection", &P::projection, SettingsRange{-1, PROJECTION_AZIMUTAL}),
        Field("geo_fitMode", &P::geo_fitMode, SettingsRange{0, 2}),
        Field("geo_forceHorizontal", &P::geo_forceHorizontal, kSwitch),
        Field("geo_pitch90", &P::geo_pitch90, kSwitch),
        Field("geo_fitHorizontalPlan", &P::geo_fitHorizontalPlan, kSwitch),
        Field("colorEqMode", &P::colorEqMode, SettingsRange{0, 3}),
        Field("colorEqPerLayer", &P::colorEqPerLayer, kSwitch),
        Field("ColorAutoMode", &P::ColorAutoMode, kSwitch),
        Field("ColorClipW", &P::ColorClipW, kClip),
        Field("ColorClipB", &P::ColorClipB, kClip),
        Field("preview_panoSize", &P::preview_panoSize, SettingsRange{800, 3200}),
        Field("project_filenameTpl", &P::project_filenameTpl),
        Field("project_folderTpl", &P::project_folderTpl),
        Field("project_UseRelativePath", &P::project_UseRelativePath, kSwitch),
        Field("project_lastFolder", &P::project_lastFolder),
        Field("render_filenameTpl", &P::render_filenameTpl),
        Field("render_folderTpl", &P::render_folderTpl),
        Field("render_overwrite", &P::render_overwrite),
        Field("render_percent", &P::render_percent, true, SettingsRange{0, 200}),
        Field("render_width", &P::render_width, kOutputSide),
        Field("render_height", &P::render_height, kOutputSide),
        Field("render_interpolation", &P::render_interpolation, SettingsRange{0, 6}),
        Field("render_blendAlgo", &P::render_blendAlgo, SettingsRange{0, 4}),
        Field("render_fileType", &P::render_fileType),
        Field("render_fileDPI", &P::render_fileDPI, true, SettingsRange{0, 100000}),
        Field("render_fileCompression", &P::render_fileCompression, SettingsRange{0, 12}),
        Field("render_fileDepth", &P::render_fileDepth, SettingsRange{8, 32}),
        Field("render_embedAll", &P::render_embedAll),
        Field("render_removeAlpha", &P::render_removeAlpha),
        Field("render_outputPanorama", &P::render_outputPanorama),
        Field("render_outputLayers", &P::render_outputLayers, true),
        Field("render_outputPictures", &P::render_outputPictures),
        Field("render_skipCameraBorders", &P::render_skipCameraBorders, SettingsRange{0, 1000}),
        Field("render_multiband_level", &P::render_multiband_level, SettingsRange{-10, 10}),
        Field("render_alpha_diamond", &P::render_alpha_diamond),
        Field("render_exposure_weights", &P::render_exposure_weights),
        Field("render_cut_mode", &P::render_cut_mode, SettingsRange{0, 3}),
        Field("render_graphcut_ghost_focal", &P::render_graphcut_ghost_focal, SettingsRange{0, 100}),
        Field("render_graphcut_split_max", &P::render_graphcut_split_max, SettingsRange{1, 64}),
        Field("render_bracketed_ghost", &P::render_bracketed_ghost),
        Field("color_initialAnchors", &P::color_initialAnchors, SettingsRange{0, 31}),
        Field("color_autoCCUpdate", &P::color_autoCCUpdate, kSwitch),
        Field("color_autoCCAutoLevel", &P::color_autoCCAutoLevel, kSwitch),
        Field("color_crossStayActivated", &P::color_crossStayActivated, kSwitch),
        Field("layer_groupMode", &P::layer_groupMode, SettingsRange{0, 7}),
        Field("optim_sift_quality", &P::optim_sift_quality, SettingsRange{0, 3}),
        Field("optim_sift_cpnumber", &P::optim_sift_cpnumber, SettingsRange{1, 100000}),
        Field("optim_advanced_editor", &P::optim_advanced_editor),
    };
    return table;
}

} // namespace

PanoDatas::PanoDatas()
    : project_filenameTpl(QCoreApplication::translate("PanoDatas", "[Group %b]-%i_%j-%n images.pano")),
      project_folderTpl(StandardPaths::defaultFolder()), project_lastFolder(project_folderTpl)
{
    optimOptions.ApplyPreset(1, false);
    optimOptions.automaticSteps = true;
}

VOX_QT_CONTAINER_COPY_BEGIN
PanoDatas::PanoDatas(const PanoDatas &other) = default;
PanoDatas &PanoDatas::operator=(const PanoDatas &other) = default;
VOX_QT_CONTAINER_COPY_END

PanoDatas::~PanoDatas() = default;

void PanoDatas::ReadSettings(ZSettingsManager *settings)
{
    if (!settings) {
        // No store: every key falls back on the defaults.
        ReadSettings(KernelSettingsReader());
        return;
    }
    KSRFromZSettingsManager reader(settings);
    ReadSettings(reader);
}

void PanoDatas::ReadSettings(const KernelSettingsReader &reader)
{
    if (defaultPanoDatas && defaultPanoDatas != this)
        *this = *defaultPanoDatas;

    uint32_t flags = 0;
    for (int bit = 0; bit < 6; ++bit) {
        const bool fallback = (autoFlags >> bit) & 1u;
        if (reader.value(kPrefix + QLatin1String(kAutoKeys[bit]), fallback))
            flags |= 1u << bit;
    }
    autoFlags = flags;

    for (const Field &f : keyTable())
        f.read(*this, reader, kPrefix + QLatin1String(f.key));
    optimOptions.LoadSettings(reader, QStringLiteral("pano"));
}

void PanoDatas::WriteSettings(KernelSettingsWriter *writer) const
{
    if (!writer)
        return;
    for (int bit = 0; bit < 6; ++bit)
        writer->setValue(kPrefix + QLatin1String(kAutoKeys[bit]), bool((autoFlags >> bit) & 1u));
    for (const Field &f : keyTable())
        f.write(*this, *writer, kPrefix + QLatin1String(f.key));
    optimOptions.SaveSettings(*writer, QStringLiteral("pano"));
}
