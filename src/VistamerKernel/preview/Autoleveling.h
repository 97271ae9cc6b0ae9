#pragma once
// Levelling of a whole panorama: one correcting rotation C = R(0, pitch,
// roll), applied on the right of every camera rotation, found by a robust
// least-squares solve over the rolls of a set of rotations.
//
//   LevelingData data{n, rotations, &pano};
//   double p[2] = {0, 0};
//   DifLevelFloatError f(&data);
//   LevelingSolve s = SolveLevelingProblem(f, 2, n, 0.01, p);
//   pano.ApplyRotation(RotationFromYawPitchRoll(0, p[0], p[1]));
//
// The residual functors only read their record; the record must outlive the
// solve.
#include "ZMath/DenseMatrix.h"

#include <functional>
#include <vector>

class PanoDef;

// What the levelling residuals read: one rotation per picture (or per drawn
// line when straightening).
struct LevelingData
{
    int count = 0;
    std::vector<DenseMatrix> rotations;
    PanoDef *definition = nullptr;
};

// Roll (third angle of RotationToYawPitchRoll) of rotation x R(0, pitch, roll).
double CorrectedRoll(const DenseMatrix &rotation, double pitch, double roll);
// A roll folded onto a half turn and measured from the nearest multiple of
// 90 degrees (in single precision).
double FoldedRollError(double roll);

// The residual of picture i is its corrected roll minus a target: 0, -90 or
// +90 degrees; or, for the vertical form, its distance to the nearest
// quarter turn.
// Holds the record every levelling residual reads.
class LevelingResidual
{
public:
    explicit LevelingResidual(const LevelingData *d) : data(d) {}

protected:
    const LevelingData *data;
};

class DifLevelFloatError : public LevelingResidual
{
public:
    using LevelingResidual::LevelingResidual;
    bool operator()(double const *const *parameters, double *residuals) const;
};

class DifLevelFloat90Error : public LevelingResidual
{
public:
    using LevelingResidual::LevelingResidual;
    bool operator()(double const *const *parameters, double *residuals) const;
};

class DifLevelFloat270Error : public LevelingResidual
{
public:
    using LevelingResidual::LevelingResidual;
    bool operator()(double const *const *parameters, double *residuals) const;
};

class DifLevelVerticalError : public LevelingResidual
{
public:
    using LevelingResidual::LevelingResidual;
    bool operator()(double const *const *parameters, double *residuals) const;
};

// Costs before and after a solve.
struct LevelingSolve
{
    double initialCost = 0.0;
    double finalCost = 0.0;
};

// sqrt(cost) / count in single precision (0 without residuals).
float LevelingRms(double cost, int count);

using LevelingResiduals = std::function<bool(double const *const *, double *)>;

// One robust solve (Huber loss of scale lossScale, central differences with
// a relative step of 1e-6) of parameterCount parameters, started from and
// written back to `parameters`. Whatever the solver ends with is returned;
// nothing is solved without residuals.
LevelingSolve SolveLevelingProblem(const LevelingResiduals &residuals, int parameterCount, int residualCount,
                                   double lossScale, double *parameters);
