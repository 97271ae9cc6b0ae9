#include "VistamerKernel/panodef/PanoDatas.h"

#include "ZTools/QtContainerCopy.h"

#include "ZTools/KernelSettings.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/ZSettingsManager.h"

#include <QCoreApplication>

PanoDatas *defaultPanoDatas = nullptr;

namespace {

const QString kPrefix = QStringLiteral("pano/");

// One settings key after the automation keys, with the member it holds.
struct KeyEntry
{
    enum Kind { Bool, Int, Double, Float, Text, OutputLayers };
    KeyEntry(const char *n, bool PanoDatas::*m) : name(n), kind(Bool), b(m) {}
    KeyEntry(const char *n, int32_t PanoDatas::*m, Kind k = Int) : name(n), kind(k), i(m) {}
    KeyEntry(const char *n, double PanoDatas::*m) : name(n), kind(Double), d(m) {}
    KeyEntry(const char *n, float PanoDatas::*m) : name(n), kind(Float), f(m) {}
    KeyEntry(const char *n, QString PanoDatas::*m) : name(n), kind(Text), s(m) {}

    const char *name;
    Kind kind;
    bool PanoDatas::*b = nullptr;
    int32_t PanoDatas::*i = nullptr;
    double PanoDatas::*d = nullptr;
    float PanoDatas::*f = nullptr;
    QString PanoDatas::*s = nullptr;
};

// The automation keys, bit k for entry k.
const char *const kAutoKeys[] = {"auto_Crop", "auto_Color", "auto_Render", "auto_Save", "auto_Level", "auto_Close"};

// Every other key, in store order.
const std::vector<KeyEntry> &keyTable()
{
    static const std::vector<KeyEntry> table = {
        KeyEntry("projection", &PanoDatas::projection),
        KeyEntry("geo_fitMode", &PanoDatas::geo_fitMode),
        KeyEntry("geo_forceHorizontal", &PanoDatas::geo_forceHorizontal),
        KeyEntry("geo_pitch90", &PanoDatas::geo_pitch90),
        KeyEntry("geo_fitHorizontalPlan", &PanoDatas::geo_fitHorizontalPlan),
        KeyEntry("colorEqMode", &PanoDatas::colorEqMode),
        KeyEntry("colorEqPerLayer", &PanoDatas::colorEqPerLayer),
        KeyEntry("ColorAutoMode", &PanoDatas::ColorAutoMode),
        KeyEntry("ColorClipW", &PanoDatas::ColorClipW),
        KeyEntry("ColorClipB", &PanoDatas::ColorClipB),
        KeyEntry("preview_panoSize", &PanoDatas::preview_panoSize),
        KeyEntry("project_filenameTpl", &PanoDatas::project_filenameTpl),
        KeyEntry("project_folderTpl", &PanoDatas::project_folderTpl),
        KeyEntry("project_UseRelativePath", &PanoDatas::project_UseRelativePath),
        KeyEntry("project_lastFolder", &PanoDatas::project_lastFolder),
        KeyEntry("render_filenameTpl", &PanoDatas::render_filenameTpl),
        KeyEntry("render_folderTpl", &PanoDatas::render_folderTpl),
        KeyEntry("render_overwrite", &PanoDatas::render_overwrite),
        KeyEntry("render_percent", &PanoDatas::render_percent),
        KeyEntry("render_width", &PanoDatas::render_width),
        KeyEntry("render_height", &PanoDatas::render_height),
        KeyEntry("render_interpolation", &PanoDatas::render_interpolation),
        KeyEntry("render_blendAlgo", &PanoDatas::render_blendAlgo),
        KeyEntry("render_fileType", &PanoDatas::render_fileType),
        KeyEntry("render_fileDPI", &PanoDatas::render_fileDPI),
        KeyEntry("render_fileCompression", &PanoDatas::render_fileCompression),
        KeyEntry("render_fileDepth", &PanoDatas::render_fileDepth),
        KeyEntry("render_embedAll", &PanoDatas::render_embedAll),
        KeyEntry("render_removeAlpha", &PanoDatas::render_removeAlpha),
        KeyEntry("render_outputPanorama", &PanoDatas::render_outputPanorama),
        KeyEntry("render_outputLayers", &PanoDatas::render_outputLayers, KeyEntry::OutputLayers),
        KeyEntry("render_outputPictures", &PanoDatas::render_outputPictures),
        KeyEntry("render_skipCameraBorders", &PanoDatas::render_skipCameraBorders),
        KeyEntry("render_multiband_level", &PanoDatas::render_multiband_level),
        KeyEntry("render_alpha_diamond", &PanoDatas::render_alpha_diamond),
        KeyEntry("render_exposure_weights", &PanoDatas::render_exposure_weights),
        KeyEntry("render_cut_mode", &PanoDatas::render_cut_mode),
        KeyEntry("render_graphcut_ghost_focal", &PanoDatas::render_graphcut_ghost_focal),
        KeyEntry("render_graphcut_split_max", &PanoDatas::render_graphcut_split_max),
        KeyEntry("render_bracketed_ghost", &PanoDatas::render_bracketed_ghost),
        KeyEntry("color_initialAnchors", &PanoDatas::color_initialAnchors),
        KeyEntry("color_autoCCUpdate", &PanoDatas::color_autoCCUpdate),
        KeyEntry("color_autoCCAutoLevel", &PanoDatas::color_autoCCAutoLevel),
        KeyEntry("color_crossStayActivated", &PanoDatas::color_crossStayActivated),
        KeyEntry("layer_groupMode", &PanoDatas::layer_groupMode),
        KeyEntry("optim_sift_quality", &PanoDatas::optim_sift_quality),
        KeyEntry("optim_sift_cpnumber", &PanoDatas::optim_sift_cpnumber),
        KeyEntry("optim_advanced_editor", &PanoDatas::optim_advanced_editor),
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

    for (const KeyEntry &e : keyTable()) {
        const QString key = kPrefix + QLatin1String(e.name);
        switch (e.kind) {
        case KeyEntry::Bool: this->*e.b = reader.value(key, this->*e.b); break;
        case KeyEntry::Int: this->*e.i = reader.value(key, static_cast<int>(this->*e.i)); break;
        case KeyEntry::Double: this->*e.d = reader.value(key, this->*e.d); break;
        case KeyEntry::Float:
            this->*e.f = static_cast<float>(reader.value(key, static_cast<double>(this->*e.f)));
            break;
        case KeyEntry::Text: this->*e.s = reader.value(key, this->*e.s); break;
        case KeyEntry::OutputLayers: this->*e.i = reader.value(key, this->*e.i != 0) ? 1 : 0; break;
        }
    }
    optimOptions.LoadSettings(reader, QStringLiteral("pano"));
}

void PanoDatas::WriteSettings(KernelSettingsWriter *writer) const
{
    if (!writer)
        return;
    for (int bit = 0; bit < 6; ++bit)
        writer->setValue(kPrefix + QLatin1String(kAutoKeys[bit]), bool((autoFlags >> bit) & 1u));
    for (const KeyEntry &e : keyTable()) {
        const QString key = kPrefix + QLatin1String(e.name);
        switch (e.kind) {
        case KeyEntry::Bool: writer->setValue(key, this->*e.b); break;
        case KeyEntry::Int:
        case KeyEntry::OutputLayers: writer->setValue(key, static_cast<int>(this->*e.i)); break;
        case KeyEntry::Double: writer->setValue(key, this->*e.d); break;
        case KeyEntry::Float: writer->setValue(key, this->*e.f); break;
        case KeyEntry::Text: writer->setValue(key, this->*e.s); break;
        }
    }
    optimOptions.SaveSettings(*writer, QStringLiteral("pano"));
}
