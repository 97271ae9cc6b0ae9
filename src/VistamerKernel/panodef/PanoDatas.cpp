#include "VistamerKernel/panodef/PanoDatas.h"

#include "ZTools/QtContainerCopy.h"

#include "VistamerKernel/kernel/SettingsField.h"
#include "VistamerKernel/project/ProjectValueChecks.h"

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

// The automation keys, bit k for entry k.
const char *const kAutoKeys[] = {"auto_Crop", "auto_Color", "auto_Render", "auto_Save", "auto_Level", "auto_Close"};

// Every other key, in store order. The sizes of the render carry the ranges
// the project reader takes (and the render settings offer).
const std::vector<Field> &keyTable()
{
    static const std::vector<Field> table = {
        Field("projection", &P::projection),
        Field("geo_fitMode", &P::geo_fitMode),
        Field("geo_forceHorizontal", &P::geo_forceHorizontal),
        Field("geo_pitch90", &P::geo_pitch90),
        Field("geo_fitHorizontalPlan", &P::geo_fitHorizontalPlan),
        Field("colorEqMode", &P::colorEqMode),
        Field("colorEqPerLayer", &P::colorEqPerLayer),
        Field("ColorAutoMode", &P::ColorAutoMode),
        Field("ColorClipW", &P::ColorClipW),
        Field("ColorClipB", &P::ColorClipB),
        Field("preview_panoSize", &P::preview_panoSize),
        Field("project_filenameTpl", &P::project_filenameTpl),
        Field("project_folderTpl", &P::project_folderTpl),
        Field("project_UseRelativePath", &P::project_UseRelativePath),
        Field("project_lastFolder", &P::project_lastFolder),
        Field("render_filenameTpl", &P::render_filenameTpl),
        Field("render_folderTpl", &P::render_folderTpl),
        Field("render_overwrite", &P::render_overwrite),
        Field("render_percent", &P::render_percent, true, SettingsRange{0, 200}),
        Field("render_width", &P::render_width, kOutputSide),
        Field("render_height", &P::render_height, kOutputSide),
        Field("render_interpolation", &P::render_interpolation),
        Field("render_blendAlgo", &P::render_blendAlgo),
        Field("render_fileType", &P::render_fileType),
        Field("render_fileDPI", &P::render_fileDPI, true, SettingsRange{0, 100000}),
        Field("render_fileCompression", &P::render_fileCompression),
        Field("render_fileDepth", &P::render_fileDepth),
        Field("render_embedAll", &P::render_embedAll),
        Field("render_removeAlpha", &P::render_removeAlpha),
        Field("render_outputPanorama", &P::render_outputPanorama),
        Field("render_outputLayers", &P::render_outputLayers, true),
        Field("render_outputPictures", &P::render_outputPictures),
        Field("render_skipCameraBorders", &P::render_skipCameraBorders),
        Field("render_multiband_level", &P::render_multiband_level),
        Field("render_alpha_diamond", &P::render_alpha_diamond),
        Field("render_exposure_weights", &P::render_exposure_weights),
        Field("render_cut_mode", &P::render_cut_mode),
        Field("render_graphcut_ghost_focal", &P::render_graphcut_ghost_focal),
        Field("render_graphcut_split_max", &P::render_graphcut_split_max),
        Field("render_bracketed_ghost", &P::render_bracketed_ghost),
        Field("color_initialAnchors", &P::color_initialAnchors),
        Field("color_autoCCUpdate", &P::color_autoCCUpdate),
        Field("color_autoCCAutoLevel", &P::color_autoCCAutoLevel),
        Field("color_crossStayActivated", &P::color_crossStayActivated),
        Field("layer_groupMode", &P::layer_groupMode),
        Field("optim_sift_quality", &P::optim_sift_quality),
        Field("optim_sift_cpnumber", &P::optim_sift_cpnumber),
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
