/*
 * Builds, resets, copies and measures a panorama definition, and answers questions about its crop,
 * pictures and output file type. Construction, Reset and copying all go through Init, which
 * reloads the process-wide defaults and makes a projection object for the type they name. CopyFrom
 * and Clone share copyBody, which resets the target before filling it, so values set earlier would
 * be lost. Links between pictures live in two tables read together: a non-zero count in nbPoints
 * decides whether a pair's records in matches are copied or measured.
 */
#include "VistamerKernel/panodef/PanoDef.h"

#include "ZTools/QtContainerCopy.h"

#include "ZImage/picture/ImageDef.h"
#include "ZMath/projections/ZProjection.h"

namespace {

// The defaults a definition starts from when the kernel has not set any
// (tools and tests that run without the kernel's start-up).
const PanoDatas &currentDefaults()
{
    // Tested on each call, so defaults set later take effect for the next definition. Callers copy
    // the result at once, because the kernel deletes this object at shut-down.
    if (defaultPanoDatas)
        return *defaultPanoDatas;
    static const PanoDatas builtIn;
    return builtIn;
}

// Bytes held by a text beyond its terminator: (capacity - 1) x 2.
int64_t textBytes(const QString &s)
{
    // A capacity of 11 gives 20 bytes. A string without a buffer has capacity 0 and must not yield
    // -2.
    const int capacity = s.capacity();
    return capacity > 0 ? int64_t(capacity - 1) * 2 : 0;
}

// Widened before multiplying, 8 bytes per element: a 100 x 4 matrix gives 3200. A matrix without
// data counts 0 whatever its dimensions.
int64_t matrixBytes(const DenseMatrix &m) { return m.Data() ? int64_t(m.Rows()) * m.Cols() * 8 : 0; }

int64_t recordBytes(const CMatch2D &r)
{
    return int64_t(sizeof(CMatch2D)) + matrixBytes(r.points1) + matrixBytes(r.points2) + matrixBytes(r.scores)
        + matrixBytes(r.allRMS);
}

} // namespace

std::unique_ptr<ZProjection> CreateProjectionForType(int type)
{
    // The factory builds an Azimutal for its id; definitions choosing by id
    // never do (only project files bring one).
    ZProjection *created = nullptr;
    // The factory returns its object through a raw pointer, which the unique_ptr below takes over
    // as sole owner.
    ZProjection::SetType(&created, type == PROJECTION_AZIMUTAL ? PROJECTION_SPHERICAL : type);
    return std::unique_ptr<ZProjection>(created);
}

// Copies the object itself instead of rebuilding it from its id, since the id route would turn an
// Azimutal into a spherical projection. A null copy falls back to spherical.
std::unique_ptr<ZProjection> CloneProjection(const ZProjection &source)
{
    std::unique_ptr<ZProjection> copy(ZProjection::Copy(source));
    return copy ? std::move(copy) : CreateProjectionForType(PROJECTION_SPHERICAL);
}

PanoDef::PanoDef(int groupNumber_) : QObject(nullptr), PanoDatas(currentDefaults()) { Init(groupNumber_); }

PanoDef::~PanoDef() = default;

// Replaces and releases the object held before. Null is accepted, which is why the crop queries
// below test the pointer first.
void PanoDef::SetProjectionObject(std::unique_ptr<ZProjection> object) { projectionObject = std::move(object); }

void PanoDef::Init(int groupNumber_)
{
    // Overwrites every inherited setting, so it has to precede the three exceptions below and the
    // projection creation at the end, which reads the projection id loaded here.
    static_cast<PanoDatas &>(*this) = currentDefaults();
    project_filenameTpl = QString();
    project_folderTpl = QString();
    render_overwrite = true;

    groupNumber = groupNumber_;
    panoID = 0;
    dirty = true;
    needsOptimization = true;
    totalRMS = 0.0;
    matchMatrix.reset();

    panoWidth = panoHeight = maxHeight = maxWidth = nRows = nCols = 0;
    // The crop is held as fractions of the projection plane, so 0 to 1 on both axes selects all of
    // it.
    x_nMin = 0.0;
    x_nMax = 1.0;
    y_nMin = 0.0;
    y_nMax = 1.0;
    cropFromAutoCrop = false;
    cropDrawn = false;

    colorConstraintsDirty = true;
    colorEqualizationDirty = true;
    colorEqError = 0.0;
    exifExposuresValid = false;
    colorDtScaler = 1.0f;
    filters = 0;
    projectFile = QString();

    benchDetectionImages = benchSiftExtraction = benchKdtreeMatching = benchValidation = 0;
    // Totals start at -1 while the single steps start at 0, so a total nobody has set differs from
    // one that measured 0.
    benchDetectionTotal = -1;
    benchLocalApproach = benchFirstOptimization = benchFinalOptimization = benchLdcMv = 0;
    benchOptimizationTotal = -1;
    benchComputePosition = benchRenderPieces = benchColorEq = benchPreviewBlending = 0;
    benchPreviewTotal = -1;
    benchInitialization = benchWarping = benchCutting = benchRenderBlending = benchSaving = 0;
    benchTempRead = benchTempWrite = 0;
    benchRenderTotal = -1;

    // The constructor has no object yet and Reset deletes it first; a
    // repeated Init replaces it instead of leaking it.
    SetProjectionObject(CreateProjectionForType(projection));
}

// Drops the links and the projection, then restores the defaults while keeping the group number.
// Pictures, stacks, cameras and layers are not touched here; copyBody assigns those itself.
void PanoDef::Reset()
{
    nbPoints.Clear();
    matches.Clear();
    matchMatrix.reset();
    SetProjectionObject(nullptr);
    Init(groupNumber);
}

void PanoDef::CopyFrom(const PanoDef &source)
{
    // Without this test copyBody would reset the source before reading from it.
    if (&source == this)
        return;
    copyBody(source);
}

PanoDef *PanoDef::Clone() const
{
    // The new object has no QObject parent, so the caller owns it and must delete it.
    auto *copy = new PanoDef(groupNumber);
    copy->copyBody(*this);
    return copy;
}

// Copies source into this object, which must not be the source. Reset comes first so that no pair
// of the old contents survives, and the settings follow it because Init would otherwise replace
// them with defaults. The pictures are shared pointers, so both definitions refer to the same
// ImageDef objects. The tables lock per call only, so the source must not be edited meanwhile.
VOX_QT_CONTAINER_COPY_BEGIN
void PanoDef::copyBody(const PanoDef &source)
{
    Reset();
    static_cast<PanoDatas &>(*this) = static_cast<const PanoDatas &>(source);
    panoID = source.panoID;
    groupNumber = source.groupNumber;
    dirty = source.dirty;
    images = source.images;
    stacks = source.stacks;
    needsOptimization = source.needsOptimization;
    totalRMS = source.totalRMS;

    const int n = source.images.size();
    if (source.matchMatrix) {
        const MatchMatrix &from = *source.matchMatrix;
        // The new matrix is always n x n for the n pictures; where the source matrix is smaller,
        // the remaining cells stay default-constructed.
        matchMatrix.reset(new MatchMatrix(n, std::vector<CMatch2D>(n)));
        for (int i = 0; i < n && i < int(from.size()); ++i)
            for (int k = 0; k < n && k < int(from[i].size()); ++k)
                (*matchMatrix)[i][k] = from[i][k];
    }

    // Only linked pairs between pictures of the definition are carried over,
    // in increasing (i, k) order: the stored pairs, not every index pair.
    for (const auto &pair : source.nbPoints.Pairs()) {
        const int i = pair.first, k = pair.second;
        // With 3 pictures the valid indices are 0 to 2, so a stored pair (1, 3) is left behind.
        if (i < 0 || i >= n || k < 0 || k >= n)
            continue;
        // Insert can store a count of 0, so a listed pair is not necessarily linked. Records of a
        // pair without a count are not copied either.
        const int count = source.nbPoints.Value(i, k);
        if (count == 0)
            continue;
        nbPoints.Set(i, k, count);
        // A linked pair without stored records gets an entry holding the empty record, so each
        // copied count has a matching entry.
        matches.Insert(i, k, source.matches.GetCopy(i, k));
    }

    mask = source.mask;
    cameras = source.cameras;
    panoWidth = source.panoWidth;
    panoHeight = source.panoHeight;
    x_nMin = source.x_nMin;
    x_nMax = source.x_nMax;
    y_nMin = source.y_nMin;
    y_nMax = source.y_nMax;
    cropFromAutoCrop = source.cropFromAutoCrop;
    cropDrawn = source.cropDrawn;

    // The fallback uses the projection id already copied with the settings above.
    SetProjectionObject(source.projectionObject ? CloneProjection(*source.projectionObject)
                                                : CreateProjectionForType(projection));

    colorConstraintsDirty = source.colorConstraintsDirty;
    colorEqualizationDirty = source.colorEqualizationDirty;
    colorEqError = source.colorEqError;
    colorTrfs = source.colorTrfs;
    exifExposures = source.exifExposures;
    exposureWeighting = source.exposureWeighting;
    exifExposuresValid = source.exifExposuresValid;
    colorHisto = source.colorHisto;
    colorDtScaler = source.colorDtScaler;
    filters = source.filters;
    toneMapping = source.toneMapping;
    layers = source.layers;
    projectFile = source.projectFile;
    maxHeight = source.maxHeight;
    maxWidth = source.maxWidth;
    nRows = source.nRows;
    nCols = source.nCols;
    resolutionHistogram = source.resolutionHistogram;
    // A deep copy of the pixels, where plain assignment of a Qt image would share them until one
    // side is modified.
    thumbnail = source.thumbnail.copy();
    checkWithCameras = source.checkWithCameras;

    benchDetectionImages = source.benchDetectionImages;
    benchSiftExtraction = source.benchSiftExtraction;
    benchKdtreeMatching = source.benchKdtreeMatching;
    benchValidation = source.benchValidation;
    benchDetectionTotal = source.benchDetectionTotal;
    benchLocalApproach = source.benchLocalApproach;
    benchFirstOptimization = source.benchFirstOptimization;
    benchFinalOptimization = source.benchFinalOptimization;
    benchLdcMv = source.benchLdcMv;
    benchOptimizationTotal = source.benchOptimizationTotal;
    benchComputePosition = source.benchComputePosition;
    benchRenderPieces = source.benchRenderPieces;
    benchColorEq = source.benchColorEq;
    benchPreviewBlending = source.benchPreviewBlending;
    benchPreviewTotal = source.benchPreviewTotal;
    benchInitialization = source.benchInitialization;
    benchWarping = source.benchWarping;
    benchCutting = source.benchCutting;
    benchRenderBlending = source.benchRenderBlending;
    benchSaving = source.benchSaving;
    benchTempRead = source.benchTempRead;
    benchTempWrite = source.benchTempWrite;
    benchRenderTotal = source.benchRenderTotal;
}
VOX_QT_CONTAINER_COPY_END

int64_t PanoDef::MemorySize() const
{
    // 64-bit, so that n * n below cannot overflow an int.
    const int64_t n = images.size();
    int64_t total = sizeof(PanoDef);
    total += textBytes(project_filenameTpl) + textBytes(project_folderTpl) + textBytes(project_lastFolder)
        + textBytes(render_filename) + textBytes(render_filenameTpl) + textBytes(render_folderTpl)
        + textBytes(render_fileType) + textBytes(projectFile);
    total += int64_t(images.capacity()) * int64_t(sizeof(QSharedPointer<ImageDef>));
    total += int64_t(stacks.capacity()) * int64_t(sizeof(QVector<int>));
    for (const QVector<int> &stack : stacks)
        total += int64_t(stack.capacity()) * 4;
    // Counts are charged as a full n x n grid of 4-byte values, however few are stored: 100
    // pictures add 40000 bytes.
    total += n * n * 4;
    for (const auto &pair : nbPoints.Pairs()) {
        // The same filter as in copyBody: pairs outside the picture list or with a count of 0 add
        // nothing.
        if (pair.first < 0 || pair.first >= n || pair.second < 0 || pair.second >= n)
            continue;
        if (nbPoints.Value(pair.first, pair.second) == 0)
            continue;
        // When the pair has no records this measures the shared empty record, so at least
        // sizeof(CMatch2D) is added.
        total += recordBytes(matches.Value(pair.first, pair.second));
    }
    if (matchMatrix)
        for (const auto &row : *matchMatrix)
            for (const CMatch2D &r : row)
                total += recordBytes(r);
    total += int64_t(mask.capacity()) * int64_t(sizeof(MaskData));
    total += int64_t(cameras.capacity() - cameras.size()) * int64_t(sizeof(Camera)) + n * Camera::MemoryUsage();
    total += int64_t(resolutionHistogram.capacity()) * 4 + int64_t(exifExposures.capacity()) * 4;
    // Only unused slots are charged here; the elements in use add their own size in the loop
    // below.
    total += int64_t(colorTrfs.capacity() - colorTrfs.size()) * int64_t(sizeof(ColorTrf));
    for (const ColorTrf &trf : colorTrfs)
        total += trf.MemorySize();
    total += colorHisto.MemorySize();
    total += thumbnail.sizeInBytes();
    total += int64_t(layers.capacity() - layers.size()) * int64_t(sizeof(BlendedLayerDef));
    total += int64_t(optimGroupLayers.capacity() - optimGroupLayers.size()) * int64_t(sizeof(BlendedLayerDef));
    return total;
}

// Chooses between psd and psb by output size and stores the choice in render_fileType, so the call
// changes the definition. Other types are returned as they are.
QString PanoDef::GetRenderFileType()
{
    if (render_fileType != QLatin1String("psd") && render_fileType != QLatin1String("psb"))
        return render_fileType;
    // Starting again from psd lets an earlier psb go back once the output has become small enough.
    render_fileType = QStringLiteral("psd");
    if (nRows > 29999 || nCols > 29999)
        render_fileType = QStringLiteral("psb");

    // Four components per pixel: 10000 rows by 20000 columns at 8 bits give 800001024 bytes. The
    // panorama plus two layers make 2400003072, above the 2147483648 limit below, so the type
    // becomes psb.
    const int64_t one = int64_t(nRows) * 4 * (int64_t(nCols) * (render_fileDepth / 8)) + 1024;
    int64_t estimate = render_outputPanorama ? one : 0;
    if (render_outputLayers != 0)
        estimate += one * layers.size();
    if (render_outputPictures) {
        int64_t pictures = 0;
        for (const BlendedLayerDef &layer : layers)
            pictures += layer.OutputCount();
        estimate += one * pictures;
    }
    if (estimate > (int64_t(1) << 31))
        render_fileType = QStringLiteral("psb");
    return render_fileType;
}

bool PanoDef::IsFullHorizontal() const
{
    return projectionObject && projectionObject->IsHorizontallyComplete() && x_nMin < kFullLow && x_nMax > kFullHigh;
}

bool PanoDef::IsFullVertical() const
{
    return projectionObject && projectionObject->IsVerticallyComplete() && y_nMin < kFullLow && y_nMax > kFullHigh;
}

bool PanoDef::IsNadirIncluded() const
{
    return projectionObject && projectionObject->Type() == PROJECTION_SPHERICAL && y_nMax == 1.0;
}

bool PanoDef::IsZenithIncluded() const
{
    return projectionObject && projectionObject->Type() == PROJECTION_SPHERICAL && y_nMin == 0.0;
}

bool PanoDef::IsHdrInput() const
{
    // One null picture or one of another depth makes the answer false; an empty list gives true.
    for (const QSharedPointer<ImageDef> &image : images)
        if (!image || image->GetBitsPerComponent() != 32)
            return false;
    return true;
}

bool PanoDef::IsImageVisible(int i) const
{
    for (const BlendedLayerDef &layer : layers)
        for (const BlendedLayerImage &entry : layer.images)
            if (entry.index == i)
                return entry.preview != 0;
    return false;
}
