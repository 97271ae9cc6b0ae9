#pragma once
// gloh::Gloh: detector type 1. Keypoints are maxima over position and scale of
// the Hessian determinant ("cornerness", negative values cut to 0) on the 2/3
// pyramid; each gets one point per dominant gradient direction with a
// log-polar descriptor: a centre disc and two rings of four sectors, 16
// direction bins each (144 values), normalised, clipped at 0.2 and, for a
// reduced length (32, 64, 72 or 128), projected on the leading eigenvectors of
// the built-in PCA matrices ":/ZFeatures/GLOH_PCA_144to<L>.xml", normalised
// again and quantised to bytes. Without readable matrices the descriptor
// keeps its 144 values.
#include "ZFeatures/detectors/OrientedSampling.h"
#include "ZFeatures/detectors/ScaleSpace.h"
#include "ZFeatures/detectors/ZFeatureDetector.h"

#include <functional>
#include <memory>

namespace gloh {

struct PcaMatrices;

class Gloh : public GLOH
{
public:
    static constexpr int FullLength = 144;

    // `requestedLength` 32, 64, 72 or 128 loads the PCA matrices of that
    // length (144 when they cannot be read); any other value gives 144.
    explicit Gloh(int requestedLength);
    ~Gloh() override;

    static QSharedPointer<ZFeatureDetector> Create(int requestedLength, int levelMode);

    FeaturePoint *DetectRows(const RowImage &image, int count) override;
    FeaturePoint *Detect(const ZImage &picture, int count) override;
    int DescriptorLength() const override { return descriptorLength; }
    int FixedValue() const override { return 2; }

    // The core detection: mode below 2 doubles the picture first; the count,
    // the scale and the name are not read. The image is not changed.
    virtual FeaturePoint *GetKeypoints(const RowImage &image, int mode, int maxCount, float scale, QString label);

    // One point per dominant direction, each with its descriptor, for an
    // extremum at (r, c) of a level of scale sigma with `levelFactor` picture
    // pixels per pixel, put in front of `head`.
    FeaturePoint *AssignOrientations(const RowImage &magnitude, const RowImage &direction, float sigma,
                                     float levelFactor, float r, float c, float response, FeaturePoint *head);
    // Fills the descriptor of a point whose orientation is set. A window
    // without any gradient gives a descriptor of zero bytes.
    void ComputeDescriptor(FeaturePoint &point, const RowImage &magnitude, const RowImage &direction, float sigma,
                           float r, float c);
    // Adds the weighted samples of the point's disc to the histogram.
    void AccumulateRegion(const FeaturePoint &point, const RowImage &magnitude, const RowImage &direction, float sigma,
                          float r, float c);
    // Spreads one sample over the histogram: orientation coordinate in
    // [0, 16), radial coordinate in (0, 3), sector coordinate in [0, 4).
    void AddSample(float weight, float orientation, float radial, float sector);
    // The DescriptorLength() components of the histogram's projection.
    void ProjectPCA(float *out) const;

    // Reads the PCA file of the descriptor length; 0 on success.
    int LoadPCA();
    // Reads one PCA file and, when it holds a 1 x 144 mean and a
    // DescriptorLength() x 144 eigenvector matrix, takes its matrices; 0 on
    // success, 1 on failure (the matrices held before stay).
    int ReadPCAFile(const QString &path);
    static QString PcaResource(int length);

    enum PcaMatrix { PcaMean, PcaEigenvalues, PcaEigenvectors };
    int PcaRows(PcaMatrix which) const;
    int PcaColumns(PcaMatrix which) const;
    float PcaValue(PcaMatrix which, int row, int column) const;

    // Called with the clipped 144-value histogram of every described point
    // (before any projection); the tool that builds the PCA matrices collects
    // them this way. Empty by default.
    void SetHistogramObserver(std::function<void(const float *)> observer) { histogramObserver = std::move(observer); }

    // Gradient direction of (dx, dy) from the arctangent table, in [-pi, pi].
    float Direction(float dx, float dy) const { return tables.Direction(dx, dy); }
    // The Hessian cornerness of `level` into `out` (rows and columns 1 .. n - 2).
    static void Cornerness(const RowImage &level, RowImage &out);

    int LevelMode() const { return space.levelMode; }
    const PoolMemoryManager &Pool() const { return *pool; }
    ScaleSpace &Space() { return space; }
    const float *Histogram() const { return histogram; }
    float *Histogram() { return histogram; }
    float ExpTable(int i) const { return tables.expTable[i]; }
    float AtanTable(int i) const { return tables.atanTable[i]; }

private:
    QSharedPointer<PoolMemoryManager> pool;
    ScaleSpace space;
    DetectorTables tables{double(3.1415927f), double(1.5707964f)};
    double orientationSigmaFactor = 2.0;
    double orientationPeakRatio = 0.8;
    double descriptorSigmaFactor = 0.8;
    double quantisationScale = 512.0;
    double clipThreshold = 0.2;
    int descriptorLength = FullLength;
    float histogram[FullLength];
    std::unique_ptr<PcaMatrices> pca;
    std::function<void(const float *)> histogramObserver;
};

} // namespace gloh
