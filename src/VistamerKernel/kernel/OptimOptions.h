#pragma once
// OptimOptions: the option set that steers the camera optimisation of one
// panorama: which passes run, which lens and position parameters are
// optimised and how pictures share them, how bad points and links are
// cleaned, the solver constants, and the request members that the live
// panorama controller fills for editor operations.
//
// A plain value record embedded in every PanoDatas (so in the panorama
// defaults, each group, each import request and each panorama definition)
// and in the application settings record. Persistence: the XML children of a
// project's "optim" element, settings keys "<prefix>/oo_<name>", and, read
// only, the "Options" element of tag-text projects with its Base64 data
// stream (OptimOptions_Persistence.cpp).
#include <QPair>
#include <QRectF>
#include <QSharedPointer>
#include <QString>
#include <QVector>

class ImageDef;
class KernelSettingsReader;
class KernelSettingsWriter;
class QDomElement;
class QXmlStreamWriter;
class StackDef;
class ZSettingsManager;

class OptimOptions
{
public:
    // Handling codes shared by focalHandling, distoHandling, offsetsHandling.
    enum Handling { KeepCurrent = -2, Automatic = -1, NotOptimised = 0 };
    // Scope codes of yprScope, focalScope, distoScope, offsetScope, hScope.
    enum Scope { PerPicture = 0, PerGroup = 1, WholePanorama = 2 };
    // Presets; every number not listed behaves as Quick.
    enum Preset {
        PresetQuick = 0,
        PresetStrong = 1,
        PresetGigapixel = 2,
        PresetQuick3 = 3,
        PresetImportUnknownPositions = 4,
        PresetImportGridHead = 5,
        PresetNoCamera = 6,
        PresetCalibratedRig = 7,
        PresetCustom = 10, // changes nothing
    };

    // Empty lists, zero rectangles, every option at its reset value.
    OptimOptions() = default;
    // Member-wise copies; the lists are copied, not shared between records.
    OptimOptions(const OptimOptions &other);
    OptimOptions &operator=(const OptimOptions &other);
    OptimOptions(OptimOptions &&other) noexcept;
    OptimOptions &operator=(OptimOptions &&other) noexcept;
    ~OptimOptions();

    // Every member back to its default, except cam_positions, matLGLink,
    // hardlinkGroups, rectA and rectB, which keep their contents; indexes and
    // indexesToCompare are emptied and cam_focal holds the single value 0.
    void Reset();
    // Reset, then the preset's steps (distoHandling and offsetsHandling are
    // kept unless the preset sets them); `doubleCbpThreshold` doubles the
    // cleaning threshold afterwards. Preset 10 changes nothing.
    void ApplyPreset(int preset, bool doubleCbpThreshold);
    // Chooses the grouping criterion and the scopes from the EXIF data and
    // lens types of `pictures` (every picture of the detection run) and from
    // the group's stacks; `hardLinked` is the record's hardlink flag.
    void ApplyAutomaticSettings(const QList<ImageDef *> &pictures, const QList<StackDef *> &stacks, bool hardLinked);
    void ApplyAutomaticSettings(const QVector<QSharedPointer<ImageDef>> &pictures, const QList<StackDef *> &stacks,
                                bool hardLinked);

    // Number of switched-on steps among the 13 step flags.
    int EnabledStepCount() const;
    // True when a pass changes cameras (LG, matrix, grid, finals, lenses, GA).
    bool HasOptimisationPass() const;
    bool HasCameraStep() const { return HasOptimisationPass(); }
    // One-line summary of the run, written into the optimiser's log.
    QString ParametersText() const;

    // ---- Stored forms ----
    // Writes "positions", "hardlink", "matLGLink" (each only when it has
    // content) and "options" into the element the caller has opened.
    void WriteXml(QXmlStreamWriter &xml) const;
    // Reads the children written by WriteXml; always true.
    bool ReadXml(const QDomElement &element);
    // Reads the "Options" element text of a tag-text project: one child
    // element per option, or a Base64 data stream; always true.
    bool ReadLegacyText(const QString &text);
    // Reads the legacy data stream (versions 15 to 17) over the members it
    // carries; the record is not reset first.
    void ReadLegacyBlob(const QByteArray &blob);
    // Settings keys prefix + "/oo_" + name; a missing key keeps the member.
    void LoadSettings(const KernelSettingsReader &reader, const QString &prefix);
    void LoadSettings(ZSettingsManager *settings, const QString &prefix);
    void SaveSettings(KernelSettingsWriter &writer, const QString &prefix) const;
    // Every option with a settings key brought into the values a read of the
    // store lets in (those the XML form's readers take), the given positions
    // too; a real that is not a number takes its reset value (0 in a list).
    void BringIntoRange();

    // ---- Request members (filled per run by the controller) ----
    QVector<int> indexes;          // pictures to optimise; empty: all
    QVector<int> indexesToCompare; // pictures a local geometry analysis compares with
    int neighbourhood = 2;         // rings of linked pictures added to `indexes`

    // ---- Given camera values ----
    bool cam_focalProvided = false;      // focal lengths are given in cam_focal
    QVector<float> cam_focal{0.0f};      // given focal lengths (35 mm equivalent)
    bool cam_distortionProvided = false; // cam_k1..cam_k3 are given
    float cam_k1 = 0.0f, cam_k2 = 0.0f, cam_k3 = 0.0f;
    bool cam_positionProvided = false; // camera orientations are given in cam_positions
    QVector<float> cam_positions;      // yaw, pitch, roll per picture (kept by Reset)

    // ---- Flags ----
    bool optFocal = false;         // summary " Focal"; carried by the legacy stream
    bool optPos = false;           // summary " Pos"; carried by the legacy stream
    bool flagSO = false;           // refresh run (summary " SO")
    bool flagSOH = false;          // placement-only run (summary " SOH"): the run ends
                                   // after its placement pass with the RMS step
    bool panoramaMode = false;     // saved by a box over an open panorama (not stored)
    bool perPictureGroups = false; // the automatic settings chose one group per picture (not stored)
    bool keepStartCameras = false; // the optimiser copies the cameras at the start
    // The run starts from the current cameras: no position reset, grouping,
    // placement stage or progress dialog; the later enabled steps still run.
    // Counted as a step; neither saved nor a setting.
    bool keepPositions = false;
                                   // and turns the result back towards them
    bool resetPositions = true;    // the cameras start from their pictures (and the given values)
    bool mergeUnknowns = false;    // groups whose focals agree are merged after the passes

    // ---- Solver constants ----
    double levenbergDampingParameter = 0.01;
    double levenbergDampingFactor = 10.0;
    double huberThreshold = 1.0;
    int temporaryLinksForce = 1;     // force of the matrix pass's temporary links
    bool cleanTemporaryLinks = true; // the temporary links are cleaned after the matrix pass

    // ---- Automation, grouping and scopes ----
    bool automaticSettings = true; // grouping and scopes chosen at detection
    bool automaticSteps = true;    // steps chosen automatically (false after any preset)
    int groupingCriteria = -1;     // -1 auto, 0 one group, 1 model, 2 focal, 3 lens type,
                                   // 5 stacks, 6 manual, 7 each alone, 8 EXIF presence
    int focalHandling = -1;        // Handling codes; 1 optimises the focal length
    int distoHandling = -1;        // bit mask of orders: 1, 3, 7
    int offsetsHandling = -1;      // 8 optimises the centre offsets
    int multipleVPHandling = 0;    // viewpoints: 0 none, 1 all, -1 some pictures
    int yprScope = 0;              // Scope codes
    int focalScope = 2;
    int distoScope = 2;
    int offsetScope = 2;
    int hScope = 0;

    // ---- Steps ----
    bool useGO = false;             // option of the local/global pass
    bool optLG = false;             // local/global pass
    bool gridLG = false;            // grid-position pass
    bool matrixLG = false;          // row/column matrix pass
    bool cleanPoints = false;       // bad-point cleaning
    int cbpMode = 0;                // cleaning mode (2 with cleanLinks)
    float cbpThreshold = 5.0f;      // cleaning threshold
    int cbpLimit = 50;              // cleaning limit
    float cbpLinkThreshold = 40.0f; // link cleaning threshold
    bool cleanLinks = false;        // bad-link cleaning
    float cblThreshold = 40.0f;     // threshold shown in " CBL(%1)"
    float stepGeomAnalysis_threshold = 0.1f;
    bool optFinal1 = false;        // first final pass
    bool optLens1 = false;         // first lens-distortion pass
    bool optFinal2 = false;        // second final pass
    bool optLens2 = false;         // second lens-distortion pass
    bool stepGeomAnalysis = false; // automatic geometry analysis
    bool calibratedRig = false;    // pictures from a calibrated rig
    bool noExif = false;           // no picture has EXIF data
    bool optCam = true;            // cameras are optimised at all

    // ---- Matrix pass ----
    int matLGMode = 1;
    int matLGRow = 1;
    int matLGStack = 1;
    bool matLG360 = false;                       // wraps over 360 degrees
    QVector<QPair<int, QVector<int>>> matLGLink; // picture -> linked pictures (kept by Reset)
    float matLGOverlapping = 25.0f;              // overlap, percent

    // ---- Editor requests ----
    bool geomAnalysisRequested = false; // geometry analysis asked for by the editor
    int gaMode = 0;                     // geometry-analysis mode
    bool detectPair = false;            // detect points between detectPairA and detectPairB
    int detectPairA = -1, detectPairB = -1;
    QRectF rectA, rectB;                  // zones of the two pictures (kept by Reset)
    bool hardlink = false;                // hard links are used
    QVector<QVector<int>> hardlinkGroups; // groups of hard-linked pictures (kept by Reset)

    // The names other parts of the program use for the same members.
    bool &rmsOnly() { return flagSO; }
    bool &lgOnly() { return flagSOH; }
    bool &keepOrientation() { return keepStartCameras; }
    bool keepOrientation() const { return keepStartCameras; }
    bool &optSO() { return flagSO; }
    bool &optSOH() { return flagSOH; }
    bool &geometryAnalysis() { return geomAnalysisRequested; }
    bool &detectPairPoints() { return detectPair; }
    bool &hasPositions() { return cam_positionProvided; }
    bool &hardLinksEnabled() { return hardlink; }
    int &neighborhood() { return neighbourhood; }
    float &cleanLinksThreshold() { return cblThreshold; }
    QVector<float> &positions() { return cam_positions; }
    QVector<QVector<int>> &hardLinks() { return hardlinkGroups; }
    bool rmsOnly() const { return flagSO; }
    bool lgOnly() const { return flagSOH; }
    bool geometryAnalysis() const { return geomAnalysisRequested; }
    bool detectPairPoints() const { return detectPair; }
    bool hasPositions() const { return cam_positionProvided; }
    bool hardLinksEnabled() const { return hardlink; }
    int neighborhood() const { return neighbourhood; }
    float cleanLinksThreshold() const { return cblThreshold; }
    const QVector<float> &positions() const { return cam_positions; }
    const QVector<QVector<int>> &hardLinks() const { return hardlinkGroups; }
};

// The integers among the pieces of `text` split at every single space, in
// order (the picture lists of project files); other pieces are skipped.
QVector<int> IntegersOfText(const QString &text);

// The text of a whole XML document: the declaration (version 1.0, UTF-8),
// then <tag>, `text` up to its first zero character, and </tag>.
QString WrapXmlDocument(const QString &tag, const QString &text);
