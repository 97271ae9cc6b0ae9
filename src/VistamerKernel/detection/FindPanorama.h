#pragma once
// FindPanorama: the panorama detector of one picture group. Run() puts the
// group's pictures in a fixed order, chooses the candidate picture sets,
// extracts keypoints at a reduced size, matches them through a kd-tree inside
// each set, groups fisheye pictures into cameras, verifies every remaining
// pair, merges both directions of each pair and splits the pictures into
// independent panoramas; each becomes a PanoDef announced by
// PanoramaDetected, whose receiver owns it.
//
// The stages are methods working on the members below; the run frees its
// working data at its end. Threads: Run executes on the group's detection
// thread; the keypoint, matching and validation loops are OpenMP regions.
// The abort flag may be set from any thread and is tested between steps.
#include "VistamerKernel/detection/DetectionSteps.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/verification/CleanMatches.h"
#include "ZFeatures/detectors/FeaturePoint.h"
#include "ZImage/ZImageModule.h"
#include "ZTools/ZMessageProvider.h"

#include <QList>
#include <QMutex>
#include <QVector>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class GroupDef;
class ImageDef;
struct PanoToolsParams;

// The keypoints of one picture: records and their descriptors in two blocks.
struct PictureKeypoints
{
    std::vector<FeaturePoint> records;
    std::vector<uint8_t> descriptors;
};

class ZImage;

// The three cameras of the warp onto the detection canvas: the picture's
// own (source) and the two equirectangular canvas cameras.
struct WarpCameras
{
    Camera source;
    Camera a;
    Camera b;
};

// The detection canvas of a grey picture (C x 700 pixels, C = 700, 1400 or
// 2800 by the group's lenses and the warp mode) and the way back from it.
void WarpForDetection(const ZImage &grey, ZImage &canvas, const ImageDef &picture, const Camera *templ,
                      bool groupHasFisheye, bool groupHasEquirect, double s, int warpMode, WarpCameras &cams);
void UnwarpKeypoints(bool groupHasFisheye, bool groupHasEquirect, const WarpCameras &cams, FeaturePoint *chain,
                     int warpMode);

class FindPanorama : public QObject, public FindAlgorithms, public ZMessageProvider
{
    Q_OBJECT
public:
    // Result codes of the keypoint stage.
    enum Code { Success = 0, NotEnoughImages = 1, ReadError = 2, NoMemory = 3, Aborted = 99 };
    static constexpr int PixelLimit = 520000;

    explicit FindPanorama(GroupDef *gd, QObject *parent = nullptr);
    ~FindPanorama() override;

    // One detection; returns the definitions announced, which belong to the
    // receivers of PanoramaDetected.
    QList<PanoDef *> Run();
    // A group made from a Panorama Tools project: one panorama with the
    // project's cameras and its own, newly detected or both control points
    // (by the group's import mode); none when aborted or the project does
    // not describe the group's pictures.
    QList<PanoDef *> RunPanoToolsImport();
    // The import mode's remainder of the division by 4, with its sign.
    static int importModeRemainder(int importMode);
    // The lens type and crop circle of a project image line on its picture.
    static void applyProjectLens(ImageDef &picture, const PanoToolsParams &record);
    // The orientation, first distortion coefficient and focal value of a
    // project image line on its camera.
    static void applyProjectCamera(Camera &camera, const PanoToolsParams &record, int width);
    void ReleaseWorkData();
    // Throws the ZException of a result code (1, 2, 3, 99); others return.
    void RaiseError(int code);

    // ---- Stages ----
    void BuildPictureSets();
    // Decodes every picture at full, half and quarter size before the other
    // stages ask for pixels; a picture that cannot be read is left out by
    // name. False on abort: the run ends; true when it may go on.
    bool RawDecoding();
    bool DecodePicture(ImageDef *picture, const QString &label);
    // One thread per whole 512 MiB of available memory, at most the core
    // budget, at least one.
    static int rawDecodingThreads(uint64_t availableBytes, int coreBudget);
    int SiftDo();
    // Keypoints of one picture into `out`; 0 or a result code.
    int SiftImage(int index, const DetectionSize &size, bool groupHasFisheye, PictureKeypoints &out,
                  bool groupHasEquirect = false);
    // Matches one set with `threads` search threads (1: the calling thread).
    void KdTreeMatchSet(const std::vector<PictureKeypoints> &lists, const PictureSet &set, int threads);
    void PointValidationDo();
    bool ValidatePair(int i, int j, int minPoints, int keys, bool anyFisheye);
    void FindIndependentPanoramas();
    PanoDef *buildPanoDefFromComponent(QList<int> list);

    bool IsAborted() const { return abortFlag.load(); }
    // The pictures the last run could not read, each once with its reason
    // in the reader's words ("truncated JPEG"), in the order they failed;
    // the list is emptied.
    QVector<ImageReadFailure> TakeLeftOutPictures();
    // Records a picture the run cannot read (any thread).
    void leaveOut(const ImageDef *picture, const QString &reason);
    // A picture that cannot be read: "Error reading" with `why` as an error,
    // or only in the log where the owner names the pictures left out itself
    // (leftOutNamedByOwner); left out with `reason` unless that is empty.
    void readFailed(const ImageDef *picture, const QString &why, const QString &reason);
    // Why `picture` was left out by this run; empty when it was not.
    QString leftOutReason(const ImageDef *picture);

    // ---- Members ----
    GroupDef *group;
    std::atomic<bool> abortFlag{false};
    QList<ImageDef *> pictures;
    QList<QList<int>> stackPictureIndices;
    std::vector<int32_t> reductionExponents;
    PairCounts pairMatchCounts;
    MatchTable<CMatch2D> pairMatches;
    std::unique_ptr<MatchMatrix> initialMatches;
    QList<PictureSet> pictureSets;
    QList<QList<int>> independentPanoramas;
    int64_t extractionPictureCount = 0;
    int64_t extractionTicks = 0;
    int64_t matchingTicks = 0;
    int64_t validationTicks = 0;
    int64_t detectionTicks = -1;
    // True where the owner names the pictures left out (a group's card and
    // the status bar): their read errors then go to the log only, so they
    // are said once. False: each is also an error, as a run without a
    // window reports it.
    bool leftOutNamedByOwner = false;
    QMutex leftOutMutex;               // guards leftOut
    QVector<ImageReadFailure> leftOut; // pictures this run could not read

public slots:
    void Abort(bool abort) { abortFlag.store(abort); }
    void Abort() { abortFlag.store(true); }

signals:
    void ProgressOpen(QString pr, QString str);
    void ProgressOpen(QString pr);
    void ProgressNextStage(int mini, int maxi, QString str);
    void ProgressNextStage(int mini, int maxi);
    void ProgressStep();
    void ProgressClose();
    void PanoramaDetected(PanoDef *pano);
};
