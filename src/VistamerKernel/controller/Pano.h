#pragma once
// Pano: the controller of one open panorama. It owns the shared definition
// that the editor reads and edits, a private working copy of it, the preview
// renderer, the optimiser and the undo history. Its slots are the only way
// the editor changes a panorama: a change either asks for a new preview,
// after which the controller's own thread copies the definition, optimises
// it, renders the preview, copies the results back and records the change in
// the history, or it records the state reached so far (a validation).
//
// Locking: the definition lock (the recursive mutex of `definition`) guards
// the definition, `layers`, the result members, `pendingHistoryName`,
// `savedState` and the history. Widgets take it through Lock/Unlock or
// PanoLocker. The controller thread holds it only while it copies the
// definition in and the results back. NeedRenderingPreview is never emitted
// under it by the controller's own code: a request made while it is held
// goes out when it is released.
//
// Edit slots follow one of these shapes:
//   edit with history   lock; BeginEdit(name); change; unlock; request
//   interactive edit    lock for the whole slot; change; request; no name
//   validation          Validate(name): name, modified, commit at once
//   query               read under the lock
//   optimisation        like an edit, with the optimiser's pending options
//                       (or validator) set before the request
// where a request is StandardRequest(): the renderer's flags record with
// RenderPieces and Blend set (plus the slot's own flags), then
// NeedRenderingPreview(this).
#include "VistamerKernel/controller/History.h"
#include "VistamerKernel/controller/PreviewController.h"
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "VistamerKernel/panodef/BlendedLayerDef.h"
#include "VistamerKernel/panodef/CMatch2D.h"
#include "VistamerKernel/panodef/MaskData.h"
#include "VistamerKernel/preview/LayerDef.h"
#include "VistamerKernel/preview/PreviewRenderFlags.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZMessageProvider.h"

#include <QImage>
#include <QList>
#include "ZTools/ZThreadHandOver.h"

#include <QMutex>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>
#include <vector>

class CRenderPreview;
class ImageDef;
class PanoDef;

// A picture pair of the link lists.
struct LinkAB
{
    int first = 0;
    int second = 0;
};

class Pano : public QThread, public ZMessageProvider, public PreviewController
{
    Q_OBJECT
public:
    // Takes ownership of the definition; `index` is the panorama's position
    // in the open list (its log lines carry the value index + 1000).
    Pano(PanoDef *definition, int index);
    ~Pano() override;

    // Takes the definition lock; stores the definition and the layer list in
    // the non-null out-parameters.
    void Lock(PanoDef **def = nullptr, QVector<LayerDef> **layerList = nullptr);
    // Releases it; the outermost release sends the preview requests made
    // while it was held.
    void Unlock();
    // NeedRenderingPreview(this), at once, or, when the calling thread holds
    // the definition lock through Lock or PanoLocker, as soon as it releases
    // it: the receivers (the scheduler) never run under the lock.
    void requestPreview();

    // The standard request: `flags` with RenderPieces and Blend set handed
    // to the renderer, then NeedRenderingPreview(this).
    void StandardRequest(PreviewRenderFlags flags = PreviewRenderFlags());
    static PreviewRenderFlags StandardFlags();
    // A request with exactly `flags` (the colour slots redo no pieces).
    void Request(const PreviewRenderFlags &flags);
    // Under the definition lock: names the change that the next completed
    // run records (a later name replaces one not recorded yet).
    void BeginEdit(const QString &name);
    // Under the definition lock: names the change, marks the definition
    // modified and records it at once.
    void Validate(const QString &name);
    // Records pendingHistoryName; called with the definition lock held.
    void PushHistory(bool emitUpdated);

    // Project file and exports. Each returns false, with the reason set as
    // the error, when the file cannot be written; nothing else changes then.
    // True when Save may write the panorama's own file as it stands: a file
    // the user chose or opened, in the current form. A panorama without a
    // file, and one opened from an old-format file, is saved under a name
    // the user gives (Save refuses to write then).
    bool CanSaveInPlace();
    bool Save();
    // What SaveInPlaceOrAs did: wrote the file, failed (the reason set as
    // the error), or wrote nothing because no name was given.
    enum class SaveOutcome { Saved, Failed, NoName };
    // Save when the panorama may be saved in place (CanSaveInPlace), else
    // SaveAs in the current form under the name `askName` gives (called in
    // the caller's thread, without the lock; an empty name writes nothing).
    SaveOutcome SaveInPlaceOrAs(const std::function<QString()> &askName);
    // In the current form, the written file becomes the panorama's own. In
    // the old form (legacyFormat) the save is an export: the own file and
    // the modified mark stay, unless the export rewrote the own file, which
    // then holds the state only when the old form lost nothing of it.
    bool SaveAs(const QString &path, bool legacyFormat);
    // By the ending (case-sensitive): ".ptp" PTAssembler script, ".pto"
    // Hugin script, anything else a PTGui project.
    bool ExportPanoTools(const QString &path);
    bool ExportPapywizard(const QString &path);

    History history;
    // The snapshot matching the project file; null when no recorded state
    // does. Undo and redo leave it and the project path alone: they restore
    // the panorama, not which file it was saved to.
    QPointer<PanoDef> savedState;
    int panoIndex = 0;
    PanoDef *definition = nullptr;
    PanoDef *workingCopy = nullptr;
    QString qualityText;
    QString generalText;
    QString timingText;
    int gpuPreview = 0;
    QVector<LayerDef> layers;
    QImage previewImage;
    ZImage previewBitmap;
    OptimizePanorama *optimizer = nullptr;
    CRenderPreview *renderer = nullptr;
    QString pendingHistoryName;

signals:
    void ProgressOpen(QString pr, QString str);
    void ProgressOpen(QString pr);
    void ProgressNextStage(int mini, int maxi, QString str);
    void ProgressNextStage(int mini, int maxi);
    void ProgressStep();
    void ProgressClose();
    void NeedRenderingPreview(Pano *pano);
    void PreviewRenderStart();
    void PreviewRenderDone();
    void UpdatedCtrlPoints();
    void Updated();
    void NameChanged(QString name);
    void DeleteReindexing(QVector<int> reindexer);

public slots:
    // Starts the controller thread when idle; otherwise the running loop
    // starts over from a fresh copy.
    void StartCalculation() override;
    // Both abort flags: the running loop starts over (it does not end).
    void Abort() override;
    // The running loop ends at its next check, its results dropped (the
    // controller is about to go); its thread then ends soon.
    void EndCalculation();
    void PreRun();
    void PostRun();
    // Rebuilds the control points from the geometry and optimises again:
    // three passes of the loop in the calling thread, one at a time with the
    // controller thread.
    void StitchAs();

    QVector<QString> GetHistoryList();
    // Restores entry `index` (-1 - k: pinned snapshot k).
    void HistoryUndo(int index);
    bool HistoryCanUndo();
    void HistoryUndo();
    bool HistoryCanRedo();
    void HistoryRedo();
    void SetEditorOpen(bool state);
    bool IsEditorOpen();
    void SetDirty(bool dirty);
    void SetDirty();
    // The definition was changed in place under the lock, outside the edit
    // slots (the render settings, a layer's name): the panorama is marked
    // modified and the change recorded in the history at once under `name`
    // (with an edit pending, by that edit's record, which its run makes
    // from the changed definition), so that an undo comes back to it, never
    // to an older state that would count as saved without it.
    void RecordInPlaceChange(const QString &name);
    void RefreshAdvisor();
    // Reads the project file again; false when it does not give exactly
    // one panorama (the definition is then unchanged).
    bool Reload();

    // ---- Projection, orientation, fit and crop ----
    void SetProjection(int proj);
    int GetProjection();
    void GetMaxSize(int &width, int &height);
    void GetProjectionExtend(int &x_min, int &x_max, int &y_min, int &y_max);
    void GetProjectionExtendThetaPhi(double &theta_min, double &theta_max, double &phi_min, double &phi_max);
    bool isThetaPhiRangeValid();
    void PanoXYtoThetaPhi(double x, double y, double &theta, double &phi);
    void PanoThetaPhitoXY(double theta, double phi, double &xp, double &yp);
    void PanoXYToXYn(double x_p, double y_p, double &x_n, double &y_n);
    void XYnToPanoXY(double x_n, double y_n, double &x_p, double &y_p);
    void XYnCropToThetaPhiCrop(double x_nMin, double x_nMax, double y_nMin, double y_nMax, double &thetaMin,
                               double &thetaMax, double &phiMin, double &phiMax);
    void ThetaPhiCropToXYnCrop(double thetaMin, double thetaMax, double phiMin, double phiMax, double &x_nMin,
                               double &x_nMax, double &y_nMin, double &y_nMax);
    bool GetThetaLine(double theta, double &X);
    bool GetPhiLine(double phi, double &Y);
    QVector<int> GetPictureIndexesAtCoordinates(int x, int y);
    void SetProjectionParameter(int idx, double value);
    void SetProjectionParameters(QVector<double> values);
    QVector<double> GetProjectionParameters();
    void ProjectionSettingsValidation();
    // Degrees; the whole panorama, or the listed pictures.
    void PanoramaRotate(float yaw_degre, float pitch_degre, float roll_degre);
    void CamerasRotate(float yaw_degre, float pitch_degre, float roll_degre, QVector<int> cameras);
    void PanoramaCenter(float x, float y);
    void GetAutoCrop(float &xmin, float &xmax, float &ymin, float &ymax);
    // Crops to the automatic crop of the current preview (the rectangle
    // GetAutoCrop gives) as one history step named "Auto crop"; the crop then
    // follows later changes of projection. Nothing without a preview.
    void PanoramaAutoCrop();
    // Whether the current crop reaches past the pictures, so that the output
    // would hold transparent parts.
    bool CropReachesOutside();
    // The same for a crop the user set (PanoramaCrop): a crop the program
    // made (the first one, a fit or the automatic one) is never the user's fault.
    bool DrawnCropReachesOutside();
    // The share of the crop x_nMin .. x_nMax, y_nMin .. y_nMax that the shown
    // pictures cover (PanoDef::CropCoverage): 0 when it holds no picture pixel.
    float CropCoverage(double x_nMin, double x_nMax, double y_nMin, double y_nMax);
    int PanoramaFit();
    void PanoramaFitOff();
    void PanoramaLeveling();
    void PanoramaSetVertical(std::vector<float> vertVertexes, std::vector<float> horiVertexes);
    // A crop that would be empty changes nothing and requests nothing.
    void PanoramaCrop(float xc, float yc, float vx, float vy, float rotation);
    void PanoramaCrop(double x_nMin, double x_nMax, double y_nMin, double y_nMax);

    // ---- Picture placement and the interactive preview ----
    void GetImageLocation(int index, double &yaw, double &pitch, double &roll, double &focal, double &fov, double &k1,
                          double &k2, double &k3, double &offx, double &offy);
    void SetImageLocation(int index, double yaw, double pitch, double roll, double fov);
    void SetImageLocation(int index, double yaw, double pitch, double roll, double fov, double k1, double k2,
                          double k3, double offx, double offy);
    void GetImageLocation(int index, double &yaw, double &pitch, double &roll, double &focal, double &fov, double &k1,
                          double &k2, double &k3, double &offx, double &offy, bool &doH, double H[9]);
    void SetImageLocation(int index, double yaw, double pitch, double roll, double fov, double k1, double k2,
                          double k3, double offx, double offy, bool doH, const double H[9]);
    // The last step of an interactive edit; the caller holds the lock.
    void RtpPreviewUpdate(PanoDef *pPanoDef, QVector<int> &indexes);
    void SetMouseTranslation(QVector<int> indexes, float xc, float yc);
    void SetMouseRotation(QVector<int> indexes, float dRoll);
    void SetMouseZoom(QVector<int> indexes, QVector<double> fov);
    void SetImageLocationValidate();
    void GuessUnlinkedPictureCamera();

    // ---- Colour correction, levels, filters and blending ----
    int ColorCorrectionGetMode();
    int ColorCorrectionGetLayerMode();
    void ColorCorrectionSetMode(int newmode, int layermode);
    void ColorCorrectionSetMode(int newmode);
    void ColorCorrectionSetAllAnchorsType(int new_type);
    void ColorCorrectionSetAnchorType(int i, int new_type);
    int ColorCorrectionGetAnchorType(std::vector<int> indexes);
    void ColorCorrectionSetAnchorType(std::vector<int> indexes, int new_type);
    void ColorCorrectionUpdate();
    void ColorCorrectionFlags(int autoCCAutoLevel, int autoCCUpdate);
    void ColorCorrectionFlags(int autoCCAutoLevel);
    void ColorCorrectionFlags();
    void ColorCorrectionSetExpoScaler(double expoScalerValue);
    void ColorCorrectionSetShowOverExposed(bool overExpo);
    void FilterSetEnable(int filter, bool enabled);
    bool IsFilterEnabled(int filter);
    void FilterUpdate();
    void FilterValidation();
    void ColorLevelUpdate();
    void ColorLevelAuto(int type, float clipW, float clipB);
    void ColorLevelAuto(int type, float clipW);
    void ColorLevelAuto(int type);
    // Points in output pixels; no pick without a preview bitmap.
    void SetDarkPointColor(int x, int y);
    void SetWhitePointColor(int x, int y);
    bool IsHDRIAvailable();
    void ColorlevelValidation();
    bool GetColorAtPoint(int x, int y, float &R, float &G, float &B);
    void ExposureWeightsValidation();
    void BlendSettingsUpdate();
    void BlendSettingsValidation();

    // ---- Pictures, links, layers and panorama splits ----
    void LinkAddPicture(QVector<ImageDef *> pIDs, int layer);
    void LinkAddPicture(QVector<ImageDef *> pIDs);
    // Holders of picture indexes renumber from DeleteReindexing.
    void LinkRemovePictures(QList<int> indexes);
    void LinkRemoveOrphanPictures();
    void LinkGetControlPoints(int im1, int im2, CMatch2D &pts);
    void LinkSetControlPoints(int im1, int im2, CMatch2D pts);
    // allRMS receives a copy of the pair's per-point errors.
    void Link(int im1, int im2, int &NbPts, double &RMS, double &visualSimilarity, std::vector<double> &allRMS);
    void LinkRemovePicturesLayers(QList<int> indexes, QVector<BlendedLayerDef> newLayers);

    // ---- Control points, optimisation requests and viewpoints ----
    void PanoramaFitOn();
    void LinkRemoveLinks(QList<LinkAB> links);
    void OptimizeViewpointPictures(QList<int> indexes, bool optimize);
    void OptimizeViewpointAll(bool optimize);
    bool GetOptimizeViewpointPictures(QList<int> pictures);
    double RMS();
    void CtrlPointCreate(int pictA, QRectF rectA, int pictB, QRectF rectB);
    void CtrlPointDelete(std::vector<int> cp_2_delete);
    void CtrlPointGeometryAnalysis(int gaMode, float Threshold);
    // Mode 2 cleans bad links with LinkThreshold.
    void CtrlPointCleanBadPoint(int mode, float Threshold, int Limit, float LinkThreshold);
    void CtrlPointOptimize();
    void CtrlPointQuickOptimize();
    void CtrlPointLocalGeometryAnalysis(QVector<int> indexes, QVector<int> indexesToCompare);
    void CtrlPointLocalGeometryAnalysis(QVector<int> indexes);
    void CtrlPointLocalOptimize(QVector<int> indexes, int neightboorhood);
    void CtrlPointLocalHardLinkGetList(int id_ref, std::vector<int> &indexes);
    void CtrlPointLocalHardLinkSet(int id_ref, int index);
    void ValidateExifChange(bool focaleChanged, bool lensmodelChanged);

    void OptimizationSetValidator(OptimizePanorama::RunAndValidateOptimizerFct fct);

    // ---- Mask points (positions in preview pixels) ----
    void AddMaskPoint(QPointF position, int index, MaskData::Type type);
    QVector<MaskData> GetMaskPoints();
    void RemoveMaskPoint(int pointIndex);
    void RemoveAllMaskPoints(int imageIndex);
    void RemoveAllMaskPoints();
    void RemoveAllKeepMaskPoints(int imageIndex);
    void RemoveAllKeepMaskPoints();
    void RemoveAllRemoveMaskPoints(int imageIndex);
    void RemoveAllRemoveMaskPoints();
    void MoveMaskPoint(int pointIndex, QPointF newPosition);
    bool FoundClosestMaskPoint(QPointF &position, int &pointIndex, int &layerIndex);
    void MaskValidation();

    // The other definitions are read under their own locks.
    void MergePanoramas(QVector<PanoDef *> pano2merge);
    // An empty list does nothing and leaves newPano null.
    void MoveToNewPanorama(QList<int> indexes, PanoDef *&newPano);
    void CopyToNewPanorama(QList<int> indexes, PanoDef *&newPano);
    void RefreshImageDef();
    bool IsImageVisible(int index);
    void SetImagesVisible(std::vector<int> indexes, bool visible);
    void SetLayersValidate(QVector<BlendedLayerDef> newLayers);
    void RegroupLayersBy(int layerMode);

    // ---- Interactive preview ----
    void RTPPanoMove(float xs, float ys, float current_x, float current_y);
    void RTPPanoRotate(float xs, float ys, float dangle);
    void RTPSetViewport(int windows_width, int w_xmin, int w_xmax, int w_ymin, int w_ymax, QVector<LayerDef> *layerList);
    void RTPSetViewport(int windows_width, int w_xmin, int w_xmax, int w_ymin, int w_ymax);

    // ---- Optimisation groups ----
    void createNewOptimizationGroup(QList<int> selection);
    void optimizationGroupsChanged();
    // Group numbers in use become 0..m-1 in their order (negative ones 0).
    void MinimizeNumberOfOptimizationGroups();
    // Each picture's rank: the pictures before it in the same group.
    void UpdateRankInOptimizationGroup();

private slots:
    void _Log(QString text, QVariant variant);
    void _Log(QString text);

protected:
    void run() override;

private:
    // The body of run; the caller holds runGuard.
    void runPass();
    // An optimiser request: the name, the options, the request (standard,
    // or the analysis request with only Blend, SkipAll without the GPU).
    void optimisationRequest(const QString &name, const OptimOptions &options, bool analysis);
    // A reset record with the definition's grouping and scope settings.
    OptimOptions freshOptions() const;
    // A direct control-point edit recorded at once.
    template <typename Edit> void controlPointEdit(const QString &name, bool refreshAdvisor, Edit &&edit);
    // Mask edits: the change under the lock, then Updated().
    template <typename Edit> void maskEdit(Edit &&edit);
    // The loop's passes until one completes; false when the run ends early.
    bool calculate();
    // Whether a new request may leave the running render to its end: the
    // running pass and the newest request are both interactive moves, so the
    // pass is shown and the moves made meanwhile go into the next one.
    bool keepsInteractivePass() const;
    // Hands the outputs of an interactive pass to the views (image, bitmap,
    // layers; the definition keeps the newer moves) and emits Updated().
    void showInteractivePass();
    bool exportWith(bool (PanoDef::*writer)(const QString &, QString *) const, const QString &path);
    // An edit with history whose change the GPU preview's views show at
    // once (modified, Updated()), then the standard request.
    void editWithRedraw(const QString &name, const std::function<void()> &change);
    // Tail of Save and SaveAs after a successful write.
    void saved(const QString &previousPath);
    // Why Save does not write `path` as it stands; empty when it may.
    QString inPlaceRefusal(const QString &path);
    // Camera refresh of picture i of `def`: derived matrices, and with the
    // processor preview the centre mark of layers[i].
    void refreshCamera(PanoDef &def, int i);
    // Rotation edits: the name, the turn, the GPU preview's early redraw.
    void rotate(float yaw, float pitch, float roll, const QVector<int> *cameras);
    // After a removal under the lock: the layer entries the map drops, the
    // request, the colour constraints forgotten.
    void removed(const QVector<int> &map);
    // Placeholder layers until there is one per picture.
    void padLayers();
    // A point pick in bitmap pixels; false without a preview bitmap.
    bool pickPoint(int x, int y, int &px, int &py);
    // The dark- or white-point request at an output point.
    void pickRequest(int x, int y, bool dark);

    // Set by every request and by Abort; cleared when a pass copies the
    // definition, checked before the copy-back: a change that arrives at any
    // point of a pass makes the loop copy again instead of being overwritten.
    std::atomic<bool> restartRequested{false};
    // Set when the picture list changed: the loop forgets the renderer's
    // colour constraints before its next render (a render may be using
    // them while the slot runs).
    std::atomic<bool> constraintsStale{false};
    // One pass of the loop at a time: the controller thread's and those of
    // StitchAs in the calling thread.
    QMutex runGuard;
    // The end of each run, published for the thread that waits for it.
    ZThreadHandOver handOver;
    // Set by the destructor: the loop ends at its next check.
    std::atomic<bool> stopRequested{false};
    // True while the loop renders a copy made for an interactive request.
    std::atomic<bool> interactivePass{false};
    // The thread holding the definition lock through Lock, how deeply, and
    // the preview requests it made meanwhile (the last two: definition lock).
    std::atomic<Qt::HANDLE> lockOwner{nullptr};
    int lockDepth = 0;
    int deferredRequests = 0;
};

// Scoped guard over Pano::Lock and Pano::Unlock.
Q_DECLARE_METATYPE(LinkAB)

class PanoLocker
{
public:
    explicit PanoLocker(Pano *pano, PanoDef **def = nullptr, QVector<LayerDef> **layerList = nullptr);
    ~PanoLocker();
    PanoLocker(const PanoLocker &) = delete;
    PanoLocker &operator=(const PanoLocker &) = delete;

private:
    Pano *pano;
};
