#pragma once
// The content of a ".pano" project in its tag-text form, as read from the
// file before it becomes a panorama definition: one group of members per
// top-level section, and one entry per "Image", "Camera", "Color" and
// "Match" section.
#include "VistamerKernel/kernel/OptimOptions.h"
#include "VistamerKernel/panodef/BlendedLayerDef.h"
#include "VistamerKernel/panodef/CMatch2D.h"
#include "VistamerKernel/panodef/MaskData.h"
#include "ZImage/colour/ExposureWeighting.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

class QDomDocument;
class QDomElement;
class QIODevice;

struct LegacyImageEntry
{
    QString FullFilename;
    double Focal35mm = 0.0;
    int LensModel = 0; // 0 standard, 1 fisheye
    double FisheyeRadius = 0.0, FisheyeCoffX = 0.0, FisheyeCoffY = 0.0;
    double Speed = 0.0, Aperture = 0.0;
};

struct LegacyCameraEntry
{
    int Model = 0;
    double Yaw = 0.0, Pitch = 0.0, Roll = 0.0;
    float F = 0.0f, K1 = 0.0f, K2 = 0.0f, K3 = 0.0f, OFFSET_X = 0.0f, OFFSET_Y = 0.0f;
    bool hasHomography = false;
    float H[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    int optimizationGroup = 0;
};

struct LegacyColorEntry
{
    LegacyColorEntry();
    LegacyColorEntry(const LegacyColorEntry &other);
    LegacyColorEntry &operator=(const LegacyColorEntry &other);
    ~LegacyColorEntry();
    int Model = 0;
    int Type = 0;
    QVector<float> RedCoef, GreenCoef, BlueCoef, Values;
};

struct LegacyMatchEntry
{
    explicit LegacyMatchEntry(int pairs = 0);
    LegacyMatchEntry(const LegacyMatchEntry &other);
    LegacyMatchEntry &operator=(const LegacyMatchEntry &other);
    ~LegacyMatchEntry();
    int Image1 = 0;
    int Image2 = 0;
    int InitialNbPoints = 0;
    double RMS = 0.0;
    CMatch2D points;
};

struct LegacyProject
{
    LegacyProject();
    LegacyProject(const LegacyProject &other);
    LegacyProject &operator=(const LegacyProject &other);
    ~LegacyProject();

    // The single sections (every one but "Image", "Camera", "Color" and
    // "Match") the file holds; a missing one gives its members the values
    // of missing tags.
    QStringList sections;
    bool has(const char *section) const { return sections.contains(QLatin1String(section)); }

    // Version
    int PanoID = 0;
    QString FileModel;           // as stored
    QStringList FileModelFields; // FileModel split at runs of non-word characters
    QString APPVersion;
    // EditorOptions
    int EditorInitialAnchors = 0, EditorAutoCCUpdate = 0, EditorAutoCCAutoLevel = 0;
    int EditorCrossStayActivated = 0, ProjectUseRelativePath = 0, ExtSaveAction = 0;
    QString ExtSavePictureFolderTpl;
    // FinalRender
    QString RenderBasenameTpl, RenderPath, FileType;
    bool HasRenderBasenameTpl = false, HasRenderPath = false; // the file holds the tag
    int FileCompression = 0, FileDepth = 0, NCols = 0, NRows = 0, InterpolationMode = 0, BlendMode = 0;
    float OutputPercent = 0.0f, DPI = 72.0f;
    bool Overwrite = true, FileEmbedAll = false, RemoveAlpha = false, FileOutputPanorama = false;
    int FileOutputLayers = 0;
    bool FileOutputPictures = false;
    int MultibandLevel = -2;
    bool AlphaDiamond = false, ExposureWeights = false;
    int Graphcut = 1, GraphcutGhostFocal = 0;
    bool BracketedGhost = false;
    // BlendedLayers
    QVector<BlendedLayerDef> layers;
    // ColorHisto
    float HMin = 0.0f, HMax = 0.0f;
    float HUserMin = 0.0f, HUserMax = 0.0f, HGamma = 1.0f, RUserMin = 0.0f, RUserMax = 0.0f, RGamma = 1.0f;
    float GUserMin = 0.0f, GUserMax = 0.0f, GGamma = 1.0f, BUserMin = 0.0f, BUserMax = 0.0f, BGamma = 1.0f;
    float HDRIExposure = 128.0f;
    // Projection
    int ProjectionType = 0;
    QVector<double> ProjectionParams;
    float XnMin = 0.0f, XnMax = 1.0f, YnMin = 0.0f, YnMax = 1.0f;
    int FitMode = 0; // "pano/geo_fitMode"; 0 (the crop is the user's) without the tag
    // Filter
    int FilterMode = 0;
    float RH02ScaleFactor = 0.0f, RH02MaxValue = 0.0f, RH02Key = 0.18f, RH02White = 1e20f;
    float RH04MinLum = 0.0f, RH04MaxLum = 0.0f, RH04WorldLum = 0.0f, RH04MinCol = 0.0f, RH04MaxCol = 0.0f;
    float RH04Saturation = 0.1f, RH04Brightness = 0.0f;
    // ColorCorrection
    int ColorEqMode = 0, colorEqPerLayer = 0;
    // ExposureWeighting
    ExposureWeighting exposureWeighting;
    // Image, Camera, Color, Match
    std::vector<LegacyImageEntry> images;
    std::vector<LegacyCameraEntry> cameras;
    std::vector<LegacyColorEntry> colors;
    std::vector<LegacyMatchEntry> matches;
    // Optim
    float totalRMS = 0.0f;
    QVector<float> OptimPos;
    OptimOptions Options;
    QVector<QVector<int>> StackHardLink;
    QVector<QPair<int, QVector<int>>> MatLGLink;
    int SiftQuality = 0, SiftCpNumber = 0, RansacModel = 0;
    // Smartblend
    int MinimalPyramidal = 4, TransitionSmooth = 0;
    // Stacks, Mask
    QVector<QVector<int>> stacks;
    QVector<MaskData> mask;
};

// Reads the whole tag-text project behind the open `device` into `project`
// and closes the device. A text that does not parse reads as a file whose
// sections are all missing. Throws ZException for a "Match" section without
// a valid pair or count.
bool readLegacyProject(LegacyProject &project, QIODevice &device);

// `to` becomes a copy of `from` (kept out of line, see QtContainerCopy.h).
void copyIndexLists(const QVector<QVector<int>> &from, QVector<QVector<int>> &to);

// The tag-text file behind `device` wrapped in a root element "Pano" and
// parsed (an empty document when it does not parse); closes the device.
QDomDocument readLegacyDocument(QIODevice &device);

// Section readers, also used by the quick readers of a project.
void readLegacyImage(const QDomElement &e, std::vector<LegacyImageEntry> &list);
void readLegacyMatch(const QDomElement &e, std::vector<LegacyMatchEntry> &list);
void readLegacyStacks(const QDomElement &e, QVector<QVector<int>> &stacks);
