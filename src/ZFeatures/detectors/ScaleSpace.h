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

// The heavy loops of the detectors are compiled twice, for AVX2 and for the
// baseline; floating point contraction is off, so both give the same bits.
#if defined(__SANITIZE_THREAD__)
// The clones' resolver runs before the thread sanitizer has started, which
// it cannot survive: that build keeps the baseline version only.
#define VOX_WIDE_CLONES
#else
#define VOX_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace ScaleSpaceKernels {
// Tap count of the kernel of a selector: 0 -> 5, 1 -> 7, any other -> 9.
int Taps(int selector);
// The weights of that kernel (the 9-tap weights sum to 1.0001, used as they are).
const float *Weights(int selector);
} // namespace ScaleSpaceKernels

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
    virtual FeaturePoint *Accept(int level, float baseSigma, float levelFactor, float row, float column, float response,
                                 FeaturePoint *head) = 0;
};

// A keypoint record from sub-pool 4 for an extremum at (r, c) of a level of
// scale sigma with `levelFactor` picture pixels per pixel, put in front of
// `head`; its descriptor fields are the caller's.
inline FeaturePoint *NewKeypoint(PoolMemoryManager &pool, float r, float c, float levelFactor, float sigma, float angle,
                                 float response, FeaturePoint *head)
{
    FeaturePoint *p = static_cast<FeaturePoint *>(pool.MallocPool(sizeof(FeaturePoint), 4));
    p->row = (double(r) + 0.5) * double(levelFactor) - 0.5;
    p->column = (double(c) + 0.5) * double(levelFactor) - 0.5;
    p->scale = double(levelFactor * sigma);
    p->orientation = double(angle);
    p->response = double(response);
    p->next = head;
    return p;
}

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

    // The first level a detection with `mode` searches around: the mode below
    // 2, else mode - 2 (a negative mode starts at level 0 like mode 0).
    static int FirstLevel(int mode) { return mode < 0 ? 0 : mode < 2 ? mode : mode - 2; }

    // The pyramid of one detection, all from sub-pool 1: level 0 is the
    // picture doubled (mode below 2) or copied, smoothed with the base kernel
    // (9 taps, or 7 with `smallKernels`); each level q gets a copy S smoothed
    // with the level kernel (7 taps, or 5), work(L, q, S) runs for the levels
    // L >= FirstLevel(mode), and the next level is S reduced. Levels are built
    // while both sides exceed 2 border + 2, at most MaxLevels. Stores `mode`
    // in levelMode and returns the level count.
    template <class Work> int BuildLevels(const RowImage &image, int mode, int smallKernels, Work &&work)
    {
        levelMode = mode;
        RowImage *q = mode < 2 ? DoubleImage(image) : CopyImage(image);
        const int first = FirstLevel(mode);
        Smooth(*q, smallKernels == 0 ? 2 : 1);
        const int levelKernel = smallKernels == 0 ? 1 : 0;
        const int minimum = 2 * border + 2;
        int L = 0;
        while (q->height > minimum && q->width > minimum && L < MaxLevels) {
            RowImage *S = CopyImage(*q);
            Smooth(*S, levelKernel);
            if (L >= first)
                work(L, *q, *S);
            q = ReduceImage(*S);
            ++L;
        }
        return L;
    }

    int ColumnScratchLength() const { return m_columnScratchLength; }
    PoolMemoryManager *Pool() const { return m_pool; }

private:
    PoolMemoryManager *m_pool;
    float **m_columnScratch = nullptr;
    int m_columnScratchLength = 0;
    float **m_refineMatrix = nullptr;
};
