#include "VistamerKernel/panodef/PanoDatas.h"

#include "ZTools/KernelSettings.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/ZSettingsManager.h"

#include <QCoreApplication>

PanoDatas *defaultPanoDatas = nullptr;

namespace {

const QString kPrefix = QStringLiteral("pano/");

// One settings key after the automation keys, with the member it holds.
struct KeyEntry {
    enum Kind { Bool, Int, Double, Float, Text, OutputLayers };
    const char *name;
    Kind kind;
    bool PanoDatas::*b = nullptr;
    int32_t PanoDatas::*i = nullptr;
    double PanoDatas::*d = nullptr;
    float PanoDatas::*f = nullptr;
    QString PanoDatas::*s = nullptr;
};

KeyEntry boolKey(const char *n, bool PanoDatas::*m)
{
    KeyEntry e{n, KeyEntry::Bool};
    e.b = m;
    return e;
}
KeyEntry intKey(const char *n, int32_t PanoDatas::*m, KeyEntry::Kind kind = KeyEntry::Int)
{
    KeyEntry e{n, kind};
    e.i = m;
    return e;
}
KeyEntry doubleKey(const char *n, double PanoDatas::*m)
{
    KeyEntry e{n, KeyEntry::Double};
    e.d = m;
    return e;
}
KeyEntry floatKey(const char *n, float PanoDatas::*m)
{
    KeyEntry e{n, KeyEntry::Float};
    e.f = m;
    return e;
}
KeyEntry textKey(const char *n, QString PanoDatas::*m)
{
    KeyEntry e{n, KeyEntry::Text};
    e.s = m;
    return e;
}

// The automation keys, bit k for entry k.
const char *const kAutoKeys[] = {"auto_Crop", "auto_Color", "auto_Render", "auto_Save", "auto_Level", "auto_Close"};

// Every other key, in store order.
const std::vector<KeyEntry> &keyTable()
{
    static const std::vector<KeyEntry> table = {
        intKey("projection", &PanoDatas::projection),
        intKey("geo_fitMode", &PanoDatas::geo_fitMode),
        intKey("geo_forceHorizontal", &PanoDatas::geo_forceHorizontal),
        intKey("geo_pitch90", &PanoDatas::geo_pitch90),
        intKey("geo_fitHorizontalPlan", &PanoDatas::geo_fitHorizontalPlan),
        intKey("colorEqMode", &PanoDatas::colorEqMode),
        intKey("colorEqPerLayer", &PanoDatas::colorEqPerLayer),
        intKey("ColorAutoMode", &PanoDatas::ColorAutoMode),
        doubleKey("ColorClipW", &PanoDatas::ColorClipW),
        doubleKey("ColorClipB", &PanoDatas::ColorClipB),
        intKey("preview_panoSize", &PanoDatas::preview_panoSize),
        textKey("project_filenameTpl", &PanoDatas::project_filenameTpl),
        textKey("project_folderTpl", &PanoDatas::project_folderTpl),
        intKey("project_UseRelativePath", &PanoDatas::project_UseRelativePath),
        textKey("project_lastFolder", &PanoDatas::project_lastFolder),
        textKey("render_filenameTpl", &PanoDatas::render_filenameTpl),
        textKey("render_folderTpl", &PanoDatas::render_folderTpl),
        boolKey("render_overwrite", &PanoDatas::render_overwrite),
        floatKey("render_percent", &PanoDatas::render_percent),
        intKey("render_width", &PanoDatas::render_width),
        intKey("render_height", &PanoDatas::render_height),
        intKey("render_interpolation", &PanoDatas::render_interpolation),
        intKey("render_blendAlgo", &PanoDatas::render_blendAlgo),
        textKey("render_fileType", &PanoDatas::render_fileType),
        floatKey("render_fileDPI", &PanoDatas::render_fileDPI),
        intKey("render_fileCompression", &PanoDatas::render_fileCompression),
        intKey("render_fileDepth", &PanoDatas::render_fileDepth),
        boolKey("render_embedAll", &PanoDatas::render_embedAll),
        boolKey("render_removeAlpha", &PanoDatas::render_removeAlpha),
        boolKey("render_outputPanorama", &PanoDatas::render_outputPanorama),
        intKey("render_outputLayers", &PanoDatas::render_outputLayers, KeyEntry::OutputLayers),
        boolKey("render_outputPictures", &PanoDatas::render_outputPictures),
        intKey("render_skipCameraBorders", &PanoDatas::render_skipCameraBorders),
        intKey("render_multiband_level", &PanoDatas::render_multiband_level),
        boolKey("render_alpha_diamond", &PanoDatas::render_alpha_diamond),
        boolKey("render_exposure_weights", &PanoDatas::render_exposure_weights),
        intKey("render_cut_mode", &PanoDatas::render_cut_mode),
        intKey("render_graphcut_ghost_focal", &PanoDatas::render_graphcut_ghost_focal),
        intKey("render_graphcut_split_max", &PanoDatas::render_graphcut_split_max),
        boolKey("render_bracketed_ghost", &PanoDatas::render_bracketed_ghost),
        intKey("color_initialAnchors", &PanoDatas::color_initialAnchors),
        intKey("color_autoCCUpdate", &PanoDatas::color_autoCCUpdate),
        intKey("color_autoCCAutoLevel", &PanoDatas::color_autoCCAutoLevel),
        intKey("color_crossStayActivated", &PanoDatas::color_crossStayActivated),
        intKey("layer_groupMode", &PanoDatas::layer_groupMode),
        intKey("optim_sift_quality", &PanoDatas::optim_sift_quality),
        intKey("optim_sift_cpnumber", &PanoDatas::optim_sift_cpnumber),
        boolKey("optim_advanced_editor", &PanoDatas::optim_advanced_editor),
    };
    return table;
}

} // namespace

PanoDatas::PanoDatas()
    : project_filenameTpl(QCoreApplication::translate("PanoDatas", "[Group %b]-%i_%j-%n images.pano")),
      project_folderTpl(StandardPaths::desktop()), project_lastFolder(project_folderTpl)
{
    optimOptions.ApplyPreset(1, false);
    optimOptions.automaticSteps = true;
}

// Qt's inline container copy has a branch on an allocation result that GCC
// cannot prove non-null; these are plain member-wise copies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
PanoDatas::PanoDatas(const PanoDatas &other) = default;
PanoDatas &PanoDatas::operator=(const PanoDatas &other) = default;
#pragma GCC diagnostic pop

PanoDatas::~PanoDatas() = default;

void PanoDatas::ReadSettings(ZSettingsManager *settings)
{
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
