#pragma once
// Colour and exposure equalisation: fits every picture's exposure, white
// balance, tone-curve shape, vignetting and light gradient so that the colour
// constraints between overlapping pictures agree (a robust least-squares
// solve). Pictures of one camera (same lens type, maker, model and size)
// share one tone-curve and one vignetting block; one gauge per layer keeps
// the mean exposure and the mean white balance where they started.
//
// Without a window (the end-to-end program, scripts):
//
//   PanoDef def = ...;                 // optimised, cameras placed
//   float rms = EqualizePanoramaColors(def);
//
// which gathers the constraints and solves in the calling thread, writing the
// coefficients into def.colorTrfs and the error into def.colorRms().
#include "VistamerKernel/preview/ColorConstraints.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ColorTrf;
class PanoDef;
class ZMessageProvider;

namespace ceres {
class LossFunction;
class Problem;
} // namespace ceres

struct ColorSolveInput
{
    int pictureCount = 0;
    PanoDef *definition = nullptr;
    QVector<ColorConstraint> *constraints = nullptr;
};

// Layer of each picture: the last blended layer whose list names it, else 0.
QVector<int> ColorLayerOfPictures(const PanoDef &definition);
// Enables exactly the constraints whose two pictures share a layer.
void DisableCrossLayerConstraints(const ColorSolveInput &input);
// "<lens type>-<maker>-<model>-<width x height>" of picture i.
QString ColorCameraKey(const PanoDef &definition, int i);

// The parameter blocks of one solve. Blocks live in one array of doubles:
// the groups' gamma blocks, then their vignetting blocks, then per picture
// its exposure and gradient blocks.
class ColorProblem
{
public:
    enum Block { Exposure = 0, Gamma = 1, Vignetting = 2, Gradient = 3 };

    ColorProblem(PanoDef &definition, const ColorSolveInput &input);
    ~ColorProblem();
    ColorProblem(const ColorProblem &) = delete;
    ColorProblem &operator=(const ColorProblem &) = delete;

    // e0 = ln dT, and with white balance (type flag 4) e1 = wbR, e2 = wbB.
    static void InitExposureBlock(const ColorTrf &transform, double *block);
    // Carves and fills every block and builds the gauges (no solver needed).
    void CarveBlocks();
    // CarveBlocks, then the gauges, one pair residual per enabled constraint
    // and the bounds of every block in use.
    void AddResiduals(ceres::Problem &problem);

    // The parameter list of one pair residual and each picture's positions in
    // it (-1 for a block it lacks); a block shared by A and B is listed once.
    struct PairParameters
    {
        std::vector<double *> blocks;
        std::vector<int> sizes;
        std::array<int, 4> positionsA{{-1, -1, -1, -1}};
        std::array<int, 4> positionsB{{-1, -1, -1, -1}};
    };
    PairParameters PairParametersOf(const ColorConstraint &constraint) const;

    // A block with its bounds (no bounds: null tables).
    struct BlockRecord
    {
        double *data = nullptr;
        int size = 0;
        const float *lower = nullptr;
        const float *upper = nullptr;
    };
    struct Gauge
    {
        std::vector<double *> blocks;
        std::vector<int> sizes;
        double product = 1.0;
    };

    PanoDef &definition;
    ColorSolveInput input;
    int pictureCount = 0;
    QVector<int> gammaCount;                     // per camera group
    QVector<int> vignettingCount;                // per camera group
    QVector<int> cameraGroup;                    // per picture
    QVector<int> gaugeGroup;                     // per picture
    QVector<int> gaugeExpectedSize;              // per gauge group
    std::vector<std::array<double *, 4>> blocks; // per picture, by Block
    std::vector<double> storage;
    std::vector<BlockRecord> registered;
    std::vector<Gauge> gauges; // per gauge group
    std::unique_ptr<ceres::LossFunction> huber;
};

// Solves the colour problem of `input` with at most maxIterations steps on
// `threads` threads (0: the process's thread count), calling onIteration
// after every step, and writes the coefficients into the definition's colour
// transforms. Returns the RMS colour error on a 0..255 scale; the solver's
// report goes to `report` when given.
float SolveColorProblem(const ColorSolveInput &input, int maxIterations, int threads,
                        const std::function<void()> &onIteration, QString *report);

// One log line per picture: index, type word, EXIF exposure, coefficients
// and gammas.
QStringList ColorTransformLogLines(const QVector<ColorTrf> &transforms, const QVector<float> &exifExposures);

// The equalisation of the definition's colour transforms from `constraints`
// (steps after the early return): EXIF start exposures in HDR mode, reset,
// layer masking, solve, log. Writes colorRms and clears
// colorEqualizationDirty; nothing changes when `constraints` is empty.
void EqualizeColorTransforms(PanoDef &definition, QVector<ColorConstraint> &constraints, ZMessageProvider *reporter,
                             const std::function<void()> &onIteration, int threads = 0);

// Constraints and equalisation of an optimised definition in the calling
// thread; returns the definition's colorRms (0 when nothing overlaps).
float EqualizePanoramaColors(PanoDef &definition, ZMessageProvider *reporter = nullptr);
