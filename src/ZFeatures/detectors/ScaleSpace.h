#pragma once
// The scale-space work that every detector of the module shares: pyramid
// images from the detector's pool, the separable smoothing with the three
// kernels, the 2/3 resampling between levels, and the keypoint search over a
// stack of response images (candidates, the 3 x 3 x 3 extremum test across
// levels of different size, the curvature test and the quadratic refinement).
//
// Level L + 1 has (2 h) div 3 rows and (2 w) div 3 columns of level L; a level-L
// position p sits at 1.5 p + 0.25 on level L - 1 and at (4 p - 1) / 6 on level
// L + 1, and at levelFactor * (p + 0.5) - 0.5 in the picture.
//
// Each detector owns one ScaleSpace (its scratch rows and refinement matrix
// live in sub-pool 0 of the detector's pool); what happens to an accepted
// extremum is the detector's own ExtremumSink.
#include "ZFeatures/PoolMemoryManager.h"
#include "ZFeatures/detectors/FeaturePoint.h"
#include "ZImage/bitmap/ZImage.h"

namespace ScaleSpaceKernels {
// Tap count of the kernel of a selector: 0 -> 5, 1 -> 7, any other -> 9.
int Taps(int selector);
// The weights of that kernel (the 9-tap weights sum to 1.0001, used as they are).
const float *Weights(int selector);
}

// 1.5^L in single precision by repeated squaring (the reciprocal for L < 0).
float PowerOfOneAndHalf(int level);
// Picture pixels per level-L pixel: 1.5^L, halved when the picture was doubled
// (levelMode below 2).
float LevelFactor(int level, int levelMode);
// Scale of a refined extremum in level pixels: 1.7 * 1.5^ds.
float BaseSigma(float levelOffset);

// What a detector does with one accepted extremum: returns the new list head.
class ExtremumSink
{
public:
    virtual ~ExtremumSink() = default;
    virtual FeaturePoint *Accept(int level, float baseSigma, float levelFactor, float row, float column,
                                 float response, FeaturePoint *head) = 0;
};

class ScaleSpace
{
public:
    static constexpr int MaxLevels = 20;
    static constexpr uint32_t ScratchPool = 0;
    static constexpr uint32_t ImagePool = 1;

    explicit ScaleSpace(PoolMemoryManager *pool) : m_pool(pool) {}

    // Search parameters (the same in every detector but noRefinement).
    double contrastThreshold = 0.02;
    double curvatureThreshold = 0.0005;
    int border = 12;
    int noRefinement = 0;
    int levelMode = 2;

    // A rows x columns image from sub-pool 1 (record and contiguous lines), not cleared.
    RowImage *NewImage(int rows, int columns);
    RowImage *CopyImage(const RowImage &source);
    // (2R - 2) x (2C - 2) bilinear doubling.
    RowImage *DoubleImage(const RowImage &source);
    // The next level: floor(2 rows / 3) x floor(2 columns / 3).
    RowImage *ReduceImage(const RowImage &source);

    // Row pass of the smoothing with the kernel of `selector`, in place; each
    // row is extended by repeats of its end values. The scratch row is sized to
    // the row, so any width works.
    void SmoothRows(RowImage &image, int selector);
    // Column pass: columns in strips of 8 through the column scratch; `taps`
    // is the selector's tap count (another value is replaced by it).
    void SmoothColumns(RowImage &image, int selector, int taps);
    // Both passes.
    void Smooth(RowImage &image, int selector);

    // Quadratic refinement of the candidate (row, column) of levels[level]
    // against levels[level - 1] and levels[level + 1]; writes the offsets (ds,
    // dr, dc) and returns the refined value.
    float RefineExtremum(float offsets[3], RowImage *const *levels, int level, int row, int column);
    // Searches levels first + 1 .. count - 2 of `response` and hands every
    // accepted extremum to `sink`; returns the list head.
    FeaturePoint *FindExtrema(RowImage *const *response, int count, int first, ExtremumSink &sink);

    int ColumnScratchLength() const { return m_columnScratchLength; }
    PoolMemoryManager *Pool() const { return m_pool; }

private:
    PoolMemoryManager *m_pool;
    float **m_columnScratch = nullptr;
    int m_columnScratchLength = 0;
    float **m_refineMatrix = nullptr;
};
