#pragma once
// The settings of one panorama that are neither geometry nor picture data:
// automation, projection and crop fitting, colour correction, preview size,
// project and render file-name templates, every final-render option, the
// optimiser options and the control-point detection options.
//
// The same record serves as the process-wide panorama defaults
// (`defaultPanoDatas`), as the settings of every group and import request, as
// working copies in the settings pages and as the second base of every
// panorama definition. Plain values, copied member by member.
//
// Members with a place in the settings store are named after their key
// without the "pano/" prefix (member render_blendAlgo, key
// "pano/render_blendAlgo"); the optimiser options use the keys "pano/oo_*".
#include "VistamerKernel/kernel/OptimOptions.h"

#include <QString>
#include <cstdint>

class KernelSettingsReader;
class KernelSettingsWriter;
class ZSettingsManager;

// The seven blending fields that together form a blending preset.
struct RenderPresetDatas
{
    int32_t render_blendAlgo = 2;            // blending algorithm id of the final render
    int32_t render_multiband_level = -2;     // level setting of the multiband blender
    bool render_alpha_diamond = false;       // diamond alpha weighting while blending
    bool render_exposure_weights = false;    // exposure weighting while blending
    int32_t render_cut_mode = 1;             // seam (cut) mode of the blender
    int32_t render_graphcut_ghost_focal = 0; // anti-ghost setting of the graph-cut seams
    bool render_bracketed_ghost = false;     // anti-ghost handling of bracketed stacks
};

class PanoDatas : public RenderPresetDatas
{
public:
    // Bits of autoFlags and their keys.
    enum AutoFlag : uint32_t {
        AutoCrop = 1u << 0,   // "pano/auto_Crop"
        AutoColor = 1u << 1,  // "pano/auto_Color"
        AutoRender = 1u << 2, // "pano/auto_Render"
        AutoSave = 1u << 3,   // "pano/auto_Save"
        AutoLevel = 1u << 4,  // "pano/auto_Level"
        AutoClose = 1u << 5,  // "pano/auto_Close"
    };

    // The defaults of every member below; the folders are the user's desktop
    // (or, where it is missing, StandardPaths::defaultFolder), the project
    // file-name template is translated.
    PanoDatas();
    // Every member of both records, the optimiser options' lists copied.
    PanoDatas(const PanoDatas &other);
    PanoDatas &operator=(const PanoDatas &other);
    ~PanoDatas();

    // Starts from the process-wide defaults, then reads every "pano/" key
    // (and the optimiser's "pano/oo_" keys) with the current value as fallback.
    void ReadSettings(ZSettingsManager *settings);
    void ReadSettings(const KernelSettingsReader &reader);
    // Stores every key in the same order.
    void WriteSettings(KernelSettingsWriter *writer) const;

    uint32_t autoFlags = AutoColor;                    // automation switches (bits above)
    int32_t projection = -1;                           // projection type id of new panoramas; -1: chosen by the system
    int32_t geo_fitMode = 1;                           // crop fitting: 0 user's crop, 1 automatic fit, 2 full plane
    int32_t geo_forceHorizontal = 0;                   // option of the automatic viewpoint
    int32_t geo_pitch90 = 0;                           // option of the automatic viewpoint
    int32_t geo_fitHorizontalPlan = 0;                 // option of the automatic viewpoint
    int32_t colorEqMode = 0;                           // colour correction: 0 none, 1 LDR, 2 HDR, 3 GPU LDR
    int32_t colorEqPerLayer = 1;                       // colour-correction layer mode
    int32_t ColorAutoMode = 0;                         // automatic colour-levels mode
    double ColorClipW = 0.001;                         // white clipping fraction of automatic levels
    double ColorClipB = 0.001;                         // black clipping fraction of automatic levels
    int32_t preview_panoSize = 800;                    // preview width, pixels
    int32_t project_UseRelativePath = 0;               // non-zero: picture paths relative to the project's folder
    QString project_filenameTpl;                       // project file-name template
    QString project_folderTpl;                         // project folder template
    QString project_lastFolder;                        // folder of the last project saved or opened
    QString render_filename;                           // fixed output path of the render; empty: built from templates
    QString render_filenameTpl = QStringLiteral("%a"); // render file-name template
    QString render_folderTpl = QStringLiteral("%p");   // render folder template
    bool render_overwrite = true;                      // existing output files may be overwritten
    float render_percent = 100.0f;                     // output size, percent of the full size
    int32_t render_width = 0;                          // requested output width, pixels (0: none)
    int32_t render_height = 0;                         // requested output height, pixels (0: none)
    int32_t render_interpolation = 2;                  // interpolation kernel id of the warp
    QString render_fileType = QStringLiteral("jpg");   // output file type as its extension
    float render_fileDPI = 72.0f;                      // resolution written into the output file
    int32_t render_fileCompression = 11;               // compression setting of the output file
    int32_t render_fileDepth = 8;                      // bits per colour component of the output
    bool render_embedAll = false;                      // layers and pictures go into the one layered file
    bool render_removeAlpha = false;                   // write the output without alpha channel
    bool render_outputPanorama = true;                 // write the blended panorama
    int32_t render_outputLayers = 0;                   // non-zero: one output per blended layer
    bool render_outputPictures = false;                // write each warped picture
    int32_t render_skipCameraBorders = 0;              // picture border skipped by the warp, pixels
    bool render_keepCenters = true;                    // picture centres count as keep mask points (cut mode not 3)
    int32_t color_initialAnchors = 3;                  // anchor type given to colour records when reset
    int32_t color_autoCCUpdate = 1;                    // colour correction follows every change
    int32_t color_autoCCAutoLevel = 1;                 // automatic levels after colour correction
    int32_t color_crossStayActivated = 1;              // option of the editor's colour tools
    bool optim_advanced_editor = false;                // advanced optimisation controls are shown
    int32_t layer_groupMode = 5;                       // grouping criterion of new blended layers
    bool color_showOverExposed = false;                // the preview marks over-exposed areas
    OptimOptions optimOptions;                         // optimiser options ("pano/oo_*")
    int32_t optim_sift_quality = 1;                    // keypoint quality when points are searched again
    int32_t optim_sift_cpnumber = 50;                  // control points kept per picture pair
    int32_t ransacModel = -1;                          // geometric model of the pair verification
    bool ransacModelAuto = false;                      // the tools page was left on its automatic model
    int32_t render_graphcut_split_max = 1;             // most pieces the graph-cut seam search splits into

    // Other names of the same members.
    uint32_t &automationFlags() { return autoFlags; }
    bool &ransacFromOptimisation() { return ransacModelAuto; }
    int32_t &fitMode() { return geo_fitMode; }
    int32_t &forceHorizontal() { return geo_forceHorizontal; }
    int32_t &pitch90() { return geo_pitch90; }
    int32_t &fitHorizontalPlan() { return geo_fitHorizontalPlan; }
    int32_t &eqMode() { return colorEqMode; }
    int32_t &eqPerLayer() { return colorEqPerLayer; }
    int32_t &initialAnchors() { return color_initialAnchors; }
    int32_t &siftQuality() { return optim_sift_quality; }
    int32_t &siftCpNumber() { return optim_sift_cpnumber; }
    int32_t &previewPanoSize() { return preview_panoSize; }
    bool &showOverExposed() { return color_showOverExposed; }
    int32_t &crossStayActivated() { return color_crossStayActivated; }
    int32_t &autoCCUpdate() { return color_autoCCUpdate; }
    int32_t &autoCCAutoLevel() { return color_autoCCAutoLevel; }
};

// The process-wide panorama defaults: created by the kernel's start-up,
// deleted by its shut-down, read by every new definition and settings load.
extern PanoDatas *defaultPanoDatas;
