#pragma once
// PanoDef: one panorama project in memory: its settings (the PanoDatas base),
// its pictures with one camera and one colour record each, the control points
// of every picture pair, the mask points, the crop, the projection, the
// blended layers, levels and exposure weighting, the project path, a
// thumbnail, timings and the change flags that drive re-optimisation and
// preview work.
//
// Locking: no operation of the definition takes `mutex`. Whoever shares a
// definition with other threads holds it (recursive) around every read and
// change; copies (CopyFrom, Clone) run with the source's mutex held, and the
// destination's when it is shared. Inside, the two pair tables take their own
// spin locks, one table access at a time.
//
// Operations report no errors: out-of-range indices are skipped as each
// operation states, absent pairs read as empty.
//
// Coordinates: directions are longitude theta and latitude phi in radians
// (phi up); the projection maps them to the normalised plane (x_n, y_n), 0..1
// over its whole plane, y_n down; the crop x_nMin..x_nMax, y_nMin..y_nMax
// selects the output, whose pixel 0 lies on the crop's minimum edge and pixel
// W - 1 (H - 1) on its maximum edge, W x H = panoWidth x panoHeight. An
// inverse projection that finds no direction gives 100000 for both angles; a
// result is valid when its longitude is below 10.
#include "VistamerKernel/panodef/BlendedLayerDef.h"
#include "VistamerKernel/panodef/CMatch2D.h"
#include "VistamerKernel/panodef/MaskData.h"
#include "VistamerKernel/panodef/MatchTable.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include <QPointF>

#include "ZImage/colour/ColorHistogram.h"
#include "ZImage/colour/ColorTrf.h"
#include "ZImage/colour/ExposureWeighting.h"
#include "ZMath/Camera.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>
#include <vector>

class ImageDef;
class ZImage;
class ZProjection;

// Parameters of the photoreceptor tone mapping (the project's "Filter"
// element). The measured fields are written by the operators before they are
// read.
struct FilterDatas
{
    float RH02ScaleFactor;       // inverse log-average luminance (measured)
    float RH02MaxValue;          // maximum luminance (measured)
    float RH02Key = 0.18f;       // key value
    float RH02White = 1e20f;     // white point; 1e20 and more: the measured maximum
    float RH04MinLum;            // minimum luminance (measured)
    float RH04MaxLum;            // maximum luminance (measured)
    float RH04WorldLum;          // log-average luminance (measured)
    float RH04MinCol;            // smallest mapped value (measured)
    float RH04MaxCol;            // largest mapped value (measured)
    float RH04Saturation = 0.0f; // intensity: the adaptation level is scaled by exp(-value)
    float RH04Brightness = 0.1f; // adaptation: weight of the pixel luminance

    FilterDatas()
        : RH02ScaleFactor(0.0f), RH02MaxValue(0.0f), RH04MinLum(0.0f), RH04MaxLum(0.0f), RH04WorldLum(0.0f),
          RH04MinCol(0.0f), RH04MaxCol(0.0f)
    {
    }
    // Other names of the two settable parameters.
    float &intensity() { return RH04Saturation; }
    float &adaptation() { return RH04Brightness; }
};

// The dense picture-by-picture table of control-point records that panorama
// detection keeps: row i, column k holds the matches of (i, k) before
// verification.
using MatchMatrix = std::vector<std::vector<CMatch2D>>;

class PanoDef : public QObject, public PanoDatas
{
    Q_OBJECT
public:
    // Crop limits of the full-sphere tests, the single-precision 0.01 and
    // 0.99 widened to double.
    static constexpr double kFullLow = static_cast<double>(0.01f);
    static constexpr double kFullHigh = static_cast<double>(0.99f);

    // Settings from the process-wide defaults, every member in its initial
    // state, then Init(groupNumber).
    explicit PanoDef(int groupNumber);
    ~PanoDef() override;

    // ---- Whole object ----
    // Settings from the defaults (empty project templates, overwrite on) and
    // every scalar, flag, crop and timing back to its initial value, a new
    // projection object from `projection`. Pictures, tables, masks, cameras,
    // colour records, layers and the thumbnail stay.
    void Init(int groupNumber);
    // Empties both pair tables, drops matchMatrix and the projection, then
    // Init(groupNumber).
    void Reset();
    // Replaces the projection object (the old one is deleted); the type id
    // `projection` is the caller's to keep in step.
    void SetProjectionObject(std::unique_ptr<ZProjection> object);
    // Makes this definition a copy of the source (pictures shared, everything
    // else copied; optimGroupLayers and the mutex are this one's own).
    void CopyFrom(const PanoDef &source);
    // A new definition, owned by the caller, holding a copy of this one.
    PanoDef *Clone() const;
    // Memory estimate in bytes (undo history budget).
    int64_t MemorySize() const;
    // The render file type; "psd" becomes "psb" for outputs too large for it.
    QString GetRenderFileType();
    bool IsFullHorizontal() const;
    bool IsFullVertical() const;
    bool IsNadirIncluded() const;
    bool IsZenithIncluded() const;
    // Every picture has 32-bit float components (true without pictures).
    bool IsHdrInput() const;

    // ---- Links and control points ----
    // Summary of the link between im1 and im2 (either order), read from the
    // reference orientation (lower, higher). With no points, RMS and allRMS
    // keep the caller's values and visualSimilarity is 0. RMS is negative
    // when it predates the pair's last change. allRMS receives a copy of the
    // per-point errors.
    void Link(int im1, int im2, int &NbPts, double &RMS, double &visualSimilarity, std::vector<double> *allRMS);
    // Removes the link of one pair in both orientations.
    void LinkRemoveLinks(int im1, int im2);
    // Copies the reference orientation's record into pts.
    void LinkGetControlPoints(int im1, int im2, CMatch2D &pts);
    // Replaces the pair's points by pts (given in lower-to-higher order) in
    // both orientations.
    void LinkSetControlPoints(int im1, int im2, const CMatch2D &pts);
    // Deletes the listed (first picture, second picture, point index) triples.
    void CtrlPointDelete(std::vector<int> cp_2_delete);
    // Pictures that overlap id_ref and have no link with it, ascending.
    void CtrlPointLocalHardLinkGetList(int id_ref, std::vector<int> &indexes);
    // Hard-links picture index to id_ref with four points in their overlap.
    void CtrlPointLocalHardLinkSet(int id_ref, int index);

    // ---- Summaries and information texts ----
    // Read the first picture's lens type; a definition without pictures
    // shows the standard lens.
    // Summary lines ("\n"-ended) and the benchmark report in a <pre> block.
    QString GetSummaryText() const;
    // One untranslated line for the EXIF user comment of rendered files.
    QString GetImageDescription() const;
    // Seven-row table (icon, value) for the panorama's card.
    QString GetInfoHtml() const;

    // ---- Output and project file names ----
    // Path of an output: the panorama (-1, -1), a blended layer (layer, -1)
    // or a warped picture (-1, picture). Without overwrite the name gets
    // "_####" (pattern) or the first free "_NNNN". With embedAll, a layer or
    // picture and no full path, only its label inside the layered file.
    // Names, layer names and the file type never add folders: separators and
    // ".." are dropped from them, an unknown file type writes ".jpg", and the
    // result always lies inside the output folder.
    QString GetRenderFullFilename(int layer, int picture, bool overwrite, bool pattern, bool fullPath) const;
    // render_filename when set, else the panorama's path with fullPath true.
    QString GetRenderFilename(bool pattern) const;
    // Absolute folder of the panorama output.
    QString GetRenderFolder() const;
    // projectFile, else the expanded project templates, else
    // "Panorama <id>.pano" without folder.
    QString GetProjectFullFilename() const;
    QString GetProjectFilename() const;
    QString GetProjectFolder() const;
    static QString GetRenderTemplateHelp();
    static QString GetRenderFolderTemplateHelp();
    static QString GetProjectTemplateHelp() { return GetRenderFolderTemplateHelp(); }
    // The output types a render writes (any letter case), the extension
    // without its dot.
    static bool IsKnownRenderFileType(const QString &type);
    // The extension, with its dot, that output names get for a file type
    // (".jpg" for an unknown type).
    static QString RenderFileExtension(const QString &type);
    // The bits per component an output of `type` is written with: 32 for
    // the float types (HDR, EXR), which write no other depth, as the render
    // settings give them; `depth` for every other type.
    static int RenderFileDepth(const QString &type, int depth);
    // A render file-name template without the empty, "." and ".." parts
    // between its "\" subfolder separators, so that it stays below the
    // output folder (the project reader's cleaning of a stored template).
    static QString CleanRenderNameTemplate(const QString &tpl);

    // ---- Exports to PTGui, Panorama Tools and Papywizard ----
    // Each writes the whole file through a save file (the old file stays on
    // failure) and returns false with the reason in `error` when the file
    // cannot be written or a picture path holds '"', CR or LF (the formats
    // quote paths without escapes).
    bool ExportPtGuiProject(const QString &path, QString *error = nullptr) const;
    // Hugin form (hugin true) or PTAssembler form.
    bool ExportPanoToolsScript(const QString &path, bool hugin, QString *error = nullptr) const;
    bool ExportPanoTools(const QString &path, QString *error = nullptr) const;
    bool ExportPapywizard(const QString &path, QString *error = nullptr) const;
    // By the path's ending, case-sensitive: ".ptp" PTAssembler, ".pto" Hugin,
    // anything else PTGui.
    bool ExportPanoToolsByEnding(const QString &path, QString *error = nullptr) const;

    // ---- Projection, crop and output coordinates ----
    int GetProjection() const;
    void SetProjection(int proj);
    void GetProjectionExtend(int &x_min, int &x_max, int &y_min, int &y_max) const;
    void GetProjectionExtendF(double &x_min, double &x_max, double &y_min, double &y_max) const;
    // Output pixel to angles (the invalid marker passes through).
    void ProjectionMap(double x, double y, double &theta, double &phi) const;
    void PanoXYtoThetaPhi(double x, double y, double &theta, double &phi) const { ProjectionMap(x, y, theta, phi); }
    void PanoThetaPhitoXY(double theta, double phi, double &xp, double &yp) const;
    void PanoXYToXYn(double x_p, double y_p, double &x_n, double &y_n) const;
    void XYnToPanoXY(double x_n, double y_n, double &x_p, double &y_p) const;
    void XYnCropToThetaPhiCrop(double xnMin, double xnMax, double ynMin, double ynMax, double &thetaMin,
                               double &thetaMax, double &phiMin, double &phiMax) const;
    void ThetaPhiCropToXYnCrop(double thetaMin, double thetaMax, double phiMin, double phiMax, double &xnMin,
                               double &xnMax, double &ynMin, double &ynMax) const;
    bool GetThetaLine(double theta, double &X) const;
    bool GetPhiLine(double phi, double &Y) const;
    QVector<int> GetPictureIndexesAtCoordinates(int x, int y) const;
    float ComputeOverlapRatio() const;
    // The stitching-quality advice of the last optimisation: a full HTML
    // report and a one-line-per-finding summary (built by the optimiser's
    // sources). Reads the definition only.
    void GetQualityReport(QString &report, QString &summary) const;
    double GetLineAngle(double x1, double y1, double x2, double y2) const;
    void GetMaxSize(int &width, int &height) const;
    // The 2:1 rule of full-sphere outputs: an odd width becomes twice the
    // height, otherwise the height becomes half the width.
    static void ForceFullSphereAspect(int &width, int &height);
    void ComputePictureValues(QVector<int> &histogram, QVector<double> &values);
    void GetPreviewSize(int width, int &w, int &h) const;
    void PanoramaCrop(double xnMin, double xnMax, double ynMin, double ynMax);
    void GetAutoCrop(const ZImage *preview, bool scaleToOutput, float &xmin, float &xmax, float &ymin,
                     float &ymax) const;
    // Crops to the rectangle GetAutoCrop proposes from `coverage` (centred,
    // no rotation) and marks the crop as automatic (cropFromAutoCrop), so
    // that SetProjection makes it again for the new projection. Nothing
    // happens without a coverage picture.
    void ApplyAutoCrop(const ZImage *coverage, bool scaleToOutput);
    // The automatic crop made from the pictures alone, with no rendered
    // preview: the crop is fitted to the pictures, their coverage sampled
    // over it (CoverageImage) and ApplyAutoCrop applied to that. W and H are
    // kept.
    void AutoCropToPictures();
    // A four-channel float picture of the current crop, `width` pixels wide
    // and as high as the crop's aspect gives (GetPreviewSize): alpha 1 where
    // a visible picture covers the pixel (as GetPictureIndexesAtCoordinates
    // at that size) inside one of its render pieces and the final render's
    // read of that picture holds a pixel the warp samples there
    // (RenderReach), 0 elsewhere; colour 0. Empty without pictures.
    ZImage CoverageImage(int width) const;
    // The same for the crop x_nMin .. x_nMax, y_nMin .. y_nMax of the plane
    // instead of the current one (bounds kept within 0 .. 1).
    ZImage CoverageImage(int width, double xnMin, double xnMax, double ynMin, double ynMax) const;
    // The share (0 .. 1) of that crop, sampled at `width` pixels across, that
    // some shown picture covers: 0 for a crop that would give an output
    // without a picture pixel (also one wholly off the plane); -1 when there
    // is nothing to sample (no picture, or a crop too small for two samples
    // a side).
    float CropCoverage(double xnMin, double xnMax, double ynMin, double ynMax, int width = 200) const;
    // Whether some part of the current crop, sampled at `width` pixels
    // across, is covered by no picture: the output would hold transparent
    // pixels there.
    bool CropReachesOutside(int width = 400) const;
    // Whether picture i is shown: the preview flag of the first layer entry
    // naming it; a picture no layer names is hidden.
    bool IsImageVisible(int i) const;

    // ---- Picture placement and panorama rotation ----
    // Angles and fields of view in radians. Rotating a camera by M makes its
    // rotation C x M. The setters and mouse edits leave the cameras' derived
    // matrices alone; the rotations below rebuild them (Update(0)).
    // One picture's orientation and field of view (fisheye: f = fov, else
    // f = cx / tan(fov / 2)); an index outside the pictures changes nothing.
    void SetImageLocation(int index, double yaw, double pitch, double roll, double fov);
    // The focal length picture `index` gets for the field of view `fov`
    // (radians) by its lens; NaN for an index without a camera and for a
    // field of view its lens cannot have (not above 0, from 180 degrees on
    // for a flat lens, above 360 for a fisheye).
    double FocalForFov(int index, double fov) const;
    void SetImageLocationLens(int index, double yaw, double pitch, double roll, double fov, double k1, double k2,
                              double k3, double offx, double offy);
    // H: the nine homography values in storage order (column by column).
    void SetImageLocationFull(int index, double yaw, double pitch, double roll, double fov, double k1, double k2,
                              double k3, double offx, double offy, bool doH, const double H[9]);
    // focal: the 35-mm-equivalent focal length in mm. Outputs keep their
    // values for an index outside the pictures.
    void GetImageLocation(int index, double &yaw, double &pitch, double &roll, double &focal, double &fov, double &k1,
                          double &k2, double &k3, double &offx, double &offy) const;
    void GetImageLocationFull(int index, double &yaw, double &pitch, double &roll, double &focal, double &fov,
                              double &k1, double &k2, double &k3, double &offx, double &offy, bool &doH,
                              double H[9]) const;
    // Mouse edits of a selection: the first listed picture is the reference,
    // the others keep their orientation relative to it. Mode 0 puts the
    // reference's centre on the direction under output pixel (xc, yc) (a
    // pixel outside the projection is ignored); mode 1 rolls it by dRoll;
    // mode 2 gives every listed picture with a non-zero entry of fov that
    // field of view (lists of different lengths change nothing).
    void MouseEdit(int mode, const QVector<int> &indexes, double xc, double yc, double dRoll,
                   const QVector<double> &fov);
    void SetMouseTranslation(QVector<int> indexes, double xc, double yc);
    void SetMouseRotation(QVector<int> indexes, double dRoll);
    void SetMouseZoom(QVector<int> indexes, QVector<double> fov);
    // Rotates the listed cameras (one listed twice turns twice; indices
    // outside the cameras are skipped).
    void CamerasRotate(DenseMatrix rotation, QVector<int> cameraIndexes);
    // Rotates every camera.
    void ApplyRotation(DenseMatrix rotation);
    // Turns the panorama so that the direction under output pixel (x, y)
    // comes to longitude 0, latitude 0 (nothing outside the projection).
    void PanoramaCenter(double x, double y);
    // Real-time drag: the direction under the start pixel moves to the
    // current pixel.
    void RTPPanoMove(double xs, double ys, double current_x, double current_y);
    // Real-time roll by dangle about the direction under the pixel.
    void RTPPanoRotate(double xs, double ys, double dangle);
    // Rolls the panorama by -rotation, then crops to the rectangle of centre
    // (xc, yc) and half sizes (vx, vy) in output pixels.
    void PanoramaCropCentered(double xc, double yc, double vx, double vy, double rotation);

    // ---- Cameras from the pictures and EXIF changes ----
    // Every camera made from its picture (a camera list that is not empty
    // keeps its size and the members the initialisation does not name).
    void InitCameras();
    // Rebuilds the derived state of every camera whose fields changed since
    // it was last built (a camera read from a project, one whose setters
    // ran), at the level it is at; how many it rebuilt. The crop and
    // projection changes call it first, so that they see the cameras as
    // their fields give them.
    int UpdateCameras();
    // Applies changed focal lengths (focalChanged) and lens types of the
    // pictures to their cameras.
    void ValidateExifChange(bool focalChanged);
    // InitCameras, then the given focal lengths (35-mm mm for standard
    // lenses; one value for all or one per picture), distortion and
    // orientations (3 angles per picture, radians).
    void ResetPositions(bool setFocals, std::vector<float> focals, bool setDistortion, double k1, double k2, double k3,
                        bool setOrientations, std::vector<float> angles);
    // Orientations of the pictures without a link, extrapolated from their
    // neighbours in picture order; pictures with no two neighbours to
    // extrapolate from keep their orientation.
    void GuessUnlinkedPictureCamera();
    // True when the first distortion coefficient of every picture's camera lies
    // within [-0.1, 0.2] (single-precision bounds widened, so both edges are
    // in range); true without pictures. Not a number counts as in range.
    bool IsDistortionInRange() const;
    // Relative EXIF exposures of the pictures (geometric mean of the smallest
    // and the largest 1), handed to the colour records in HDR mode.
    void UpdateExifExposures();
    // Every colour record back to the type word color_initialAnchors.
    void ResetColorTransforms(int unused = 0);
    // The definition's own texts of the stitching-quality report (empty).
    void ClearQualityReport(QString &first, QString &second) const;

    // ---- Colour-correction records ----
    // Mode 0 none, 1 LDR, 2 HDR, 3 GPU LDR; perLayer -1 keeps the per-layer
    // setting, 1 also re-types every record with color_initialAnchors.
    void SetColorCorrectionMode(int mode, int perLayer = -1);
    // Every record takes the type; while some record is not a reference,
    // the references take only the bits from 8 up.
    void ColorCorrectionSetAllAnchorsType(int type);
    void ColorCorrectionSetAnchorType(int index, int type);
    void ColorCorrectionSetAnchorTypes(std::vector<int> indexes, int type);
    // The type common to the listed records (empty: all); 65535 when no
    // listed index is valid.
    int ColorCorrectionGetAnchorType(std::vector<int> indexes) const;
    void FilterSetEnable(int filterBits, bool enabled);
    bool IsFilterEnabled(int filterBits) const;
    // Mean colour of the opaque pixels of the 3 x 3 block around (x, y) of a
    // float RGBA image; false near the border, on a transparent centre, for
    // any other image and when no pixel of the block is opaque.
    static bool GetColorAtPoint(const ZImage &image, int x, int y, float &red, float &green, float &blue);
    // Active flag, gammas, exposure multiplier and tables of every record
    // for rendering.
    void UpdateColorTransforms();

    // ---- Picture set ----
    // Appends one picture with a fresh camera, colour record, stack and an
    // entry in blended layer `layer` (layer 0 when out of range; a first
    // layer is made when there is none). A null picture is refused.
    void LinkAddPicture(const QSharedPointer<ImageDef> &picture, int layer);
    // Removes the listed pictures (duplicates and indices outside the
    // pictures are ignored) and returns, for every picture held before, its
    // new index or -1.
    QVector<int> RemovePictures(QList<int> indexes);
    // A new definition (owned by the caller) holding only the listed pictures.
    void ExtractToNewPanorama(QList<int> indexes, PanoDef *&extracted) const;
    // Merges the other definition into this one; pictures of the same file
    // name are held once, the added ones are turned into this definition's
    // frame by the rotation that best carries the shared pictures' cameras.
    void MergePanoramas(const PanoDef *other);
    // Pictures without any link, ascending.
    QList<int> GetOrphanPictures() const;

    // ---- Blended layers and visibility ----
    // Regroups the layer entries by mode: 0 one layer, 1 focal length,
    // 2 exposure time, 3 aperture, 4 exposure bias, 5 stack position (new
    // entries from the stacks), 6 optimisation group and 7 rank (both into
    // optimGroupLayers). Layers come in the order their key first appears;
    // other modes change nothing.
    void RegroupLayersBy(int mode);
    bool SetLayers(const QVector<BlendedLayerDef> &newLayers);
    // Sets the preview flag of every entry of the listed pictures; true when
    // a flag changed.
    bool SetImagesVisible(std::vector<int> indexes, bool visible);
    // Makes every picture visible when none is.
    void ShowAllImages();
    // One byte per picture: 1 when any of its entries is visible.
    void GetImagesVisibleFlags(std::vector<uint8_t> &flags) const;

    // ---- Mask points ----
    // Positions are output pixels unless said. Picture indices outside the
    // cameras are refused (nothing changes, false or empty results).
    void AddMaskPoint(QPointF position, int index, MaskData::Type type);
    // Every point at its output position, types unchanged.
    QVector<MaskData> GetMaskPoints() const;
    // Every point per concerned picture in output pixels: stack points once
    // for every picture of the first stack holding their picture, as type 0
    // or 1.
    QVector<MaskData> GetMaskPointsInOutput() const;
    // Picture imageIndex's keeping and removing points in its own pixels
    // (its lens centre first among the keeping ones unless cut mode 3 or
    // render_keepCenters is off).
    void GetImageMaskPoints(int imageIndex, std::vector<QPointF> &keep, std::vector<QPointF> &remove) const;
    void RemoveMaskPoint(int pointIndex);
    // -1: every picture.
    void RemoveAllMaskPoints(int imageIndex);
    void RemoveAllKeepMaskPoints(int imageIndex);
    void RemoveAllRemoveMaskPoints(int imageIndex);
    void MoveMaskPoint(int pointIndex, QPointF newPosition);
    // The point of picture layerIndex nearest to position (picture pixels);
    // on success position becomes its output position.
    bool FoundClosestMaskPoint(QPointF &position, int &pointIndex, int &layerIndex) const;
    // Renumbers the points by an old-to-new picture map (-1 drops); a map
    // without an entry for some point's picture is refused.
    void RemapMaskPoints(const QVector<int> &map);

    // ---- Members, in declaration order ----
    int32_t panoID = 0;                        // panorama id; -1 for generated definitions
    int32_t groupNumber = 0;                   // group the panorama came from
    bool dirty = true;                         // modified since the project was saved
    QVector<QSharedPointer<ImageDef>> images;  // the pictures; the index here is the picture index
    QVector<QVector<int>> stacks;              // picture indices of each stack
    bool needsOptimization = true;             // control points changed since the last optimisation
    double totalRMS = 0.0;                     // RMS of the control points after the last optimisation
    MatchTable<CMatch2D> matches;              // control points of every ordered picture pair
    PairCountTable nbPoints;                   // point count of every ordered pair; absent reads 0
    std::unique_ptr<MatchMatrix> matchMatrix;  // detection's dense table, n x n; null when absent
    QVector<MaskData> mask;                    // mask points
    QVector<Camera> cameras;                   // one camera per picture
    double x_nMin = 0.0;                       // crop, left edge (normalised plane)
    double x_nMax = 1.0;                       // crop, right edge
    double y_nMin = 0.0;                       // crop, top edge (y grows downward)
    double y_nMax = 1.0;                       // crop, bottom edge
    bool cropFromAutoCrop = false;             // the crop is the automatic one (ApplyAutoCrop), remade when the
                                               // projection changes; a crop set any other way clears it
    bool cropDrawn = false;                    // the crop is one the user set (drawn with the crop tool or typed):
                                               // only such a crop is the user's to mend when it no longer fits
    std::unique_ptr<ZProjection> projectionObject; // never null outside destruction and reset
    int32_t panoWidth = 0;                     // width of the panorama pixel space
    int32_t panoHeight = 0;                    // height of that pixel space
    int32_t maxHeight = 0;                     // largest useful output height
    int32_t maxWidth = 0;                      // largest useful output width
    int32_t nRows = 0;                         // height of the final render
    int32_t nCols = 0;                         // width of the final render
    QVector<int> resolutionHistogram;          // 101 counts by output percentage
    bool colorConstraintsDirty = true;         // the preview must recompute its colour constraints
    bool colorEqualizationDirty = true;        // the preview must equalise colours again
    double colorEqError = 0.0;                 // result of the last colour equalisation; -1: none
    QVector<ColorTrf> colorTrfs;               // one colour record per picture
    QVector<float> exifExposures;              // relative EXIF exposure of each picture
    ExposureWeighting exposureWeighting;       // exposure-weighting curve of the render
    bool exifExposuresValid = false;           // every picture had the EXIF data for exifExposures
    ColorHistogram colorHisto;                 // levels and histogram
    float colorDtScaler = 1.0f;                // exposure scaler of the colour correction
    uint32_t filters = 0;                      // enabled filters; tone mapping when 1 or 2 ("Mode")
    FilterDatas toneMapping;                   // photoreceptor tone-mapping parameters
    QVector<BlendedLayerDef> layers;           // blended layers of the render
    QVector<BlendedLayerDef> optimGroupLayers; // optimisation groups shown as layers
    QString projectFile;                       // project file path; "Generated" for generated ones
    QImage thumbnail;                          // thumbnail of the panorama
    mutable QMutex mutex{QMutex::Recursive};   // guards every read and change of a shared definition

    // Timings, in performance-counter ticks. A total of -1: not measured.
    int64_t benchDetectionImages = 0;
    int64_t benchSiftExtraction = 0;
    int64_t benchKdtreeMatching = 0;
    int64_t benchValidation = 0;
    int64_t benchDetectionTotal = -1;
    int64_t benchLocalApproach = 0;
    int64_t benchFirstOptimization = 0;
    int64_t benchFinalOptimization = 0;
    int64_t benchLdcMv = 0;
    int64_t benchOptimizationTotal = -1;
    int64_t benchComputePosition = 0;
    int64_t benchRenderPieces = 0;
    int64_t benchColorEq = 0;
    int64_t benchPreviewBlending = 0;
    int64_t benchPreviewTotal = -1;
    int64_t benchInitialization = 0;
    int64_t benchWarping = 0;
    int64_t benchCutting = 0;
    int64_t benchRenderBlending = 0;
    int64_t benchSaving = 0;
    int64_t benchTempRead = 0;
    int64_t benchTempWrite = 0;
    int64_t benchRenderTotal = -1;

    // Pair verification checks matches against the current cameras.
    bool checkWithCameras = false;

    // ---- Project file ----
    // Saves the definition as a project at `path` (".pano" appended when
    // missing), in the tag-text form when `tagText` is set, else in the XML
    // form; missing folders are created. The file is written to a temporary
    // name and renamed into place, so a failed save leaves the old file
    // intact. On success the project path and the panorama defaults' last
    // project folder are set and the modified flag is cleared; on failure
    // nothing changes and `error` (when given) says why.
    bool SaveProject(const QString &path, bool tagText = false, QString *error = nullptr);
    // Cameras and control points of the pictures with a quarter-turn EXIF
    // orientation (6 or 8, focal length known) turned into the rotated frame.
    void ApplyExifOrientation();
    // "&", "<", ">", '"' and "'" as XML entities, in that order.
    static QString EscapeXml(const QString &text);

    // ---- Other names of the same members ----
    int32_t &PanoID() { return panoID; }
    QVector<MaskData> &maskPoints() { return mask; }
    double &xnMin() { return x_nMin; }
    double &xnMax() { return x_nMax; }
    double &ynMin() { return y_nMin; }
    double &ynMax() { return y_nMax; }
    int32_t &outputWidth() { return panoWidth; }
    int32_t &outputHeight() { return panoHeight; }
    double &rms() { return totalRMS; }
    double &colorRms() { return colorEqError; }
    bool &hdriAvailable() { return exifExposuresValid; }
    uint32_t &filterMask() { return filters; }
    FilterDatas &filterDatas() { return toneMapping; }
    bool &modified() { return dirty; }
    bool &geometryChanged() { return colorConstraintsDirty; }
    bool &colorChanged() { return colorEqualizationDirty; }
    std::unique_ptr<MatchMatrix> &initialMatches() { return matchMatrix; }

private:
    // The body of CopyFrom without the self test.
    void copyBody(const PanoDef &source);
    // Crop fitted to the pictures' coverage of the plane.
    void FitCropToPictures();
    // GetPreviewSize for a crop of the given normalised width and height.
    void previewSizeOf(double cropWidth, double cropHeight, int width, int &w, int &h) const;
    // Whether a visible picture covers the direction; with `out`, every such
    // picture is appended to it, ascending. An invalid direction (theta not
    // below 10) is covered by none.
    bool picturesInDirection(double theta, double phi, QVector<int> *out) const;
    // Narrows a rectangle of `coverage` pixels (sides along x only with
    // narrowX, along y only with narrowY) until every pixel it touches is
    // covered (alpha not 0); left as it was when no such rectangle remains.
    static void shrinkToCovered(const ZImage &coverage, bool narrowX, bool narrowY, float &xmin, float &xmax,
                                float &ymin, float &ymax);
};

// A new projection object for a type id: 1..9 and 65535 their class, every
// other id (10 included) an Equirect, each with its default parameters.
std::unique_ptr<ZProjection> CreateProjectionForType(int type);
// A new object of the source's class with its parameters and limits.
std::unique_ptr<ZProjection> CloneProjection(const ZProjection &source);

// Whether pictures A and B overlap under their cameras, and the bounding
// rectangle of the overlap in each (pixels). Written rectangles follow the
// samples of each direction; see the implementation for the snapping rules.
bool ComputePairOverlap(const ImageDef &imageA, const Camera &cameraA, const ImageDef &imageB, const Camera &cameraB,
                        QRectF &overlapA, QRectF &overlapB);

// A camera made from its picture: size, lens type, centre, lens circle,
// distortion and focal length (EXIF or the import default); identity
// rotation and homography. Members not named keep their values.
void InitCameraFromImage(Camera &camera, const ImageDef *picture);
