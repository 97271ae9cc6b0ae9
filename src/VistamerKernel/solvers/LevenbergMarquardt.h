#pragma once
// The damping loop the camera solvers share: per iteration a linearisation,
// then damped steps until one is accepted or the schedule's tries are spent,
// then the stop rule. What a solver linearises, how it solves and judges a
// step stay its own (the System below); the schedule and the rule are small
// objects the solver sets up.
//
//   struct System {
//       bool AbortRequested() const;
//       void Linearise(int iteration);
//       bool Try(double addedDamping);          // true: the step was accepted
//       void AfterAttempts(int iteration, int attempts);
//       LmStop Judge(LmStopRule &rule, int iteration, bool accepted, double damping);
//       void Stopped(bool accepted);
//   };
#include "VistamerKernel/solvers/RmsWindow.h"

#include <cmath>

// How a run ended; the number is the one the solvers log.
enum class LmStop : int {
    Running = -1,
    BelowFloor = 0,     // the RMS fell below the floor
    Settled = 1,        // the RMS three iterations back exceeds the new one by less than the window tolerance
    SmallStep = 2,      // the iteration gained less than the step tolerance
    IterationLimit = 3, // the iteration limit, with no extension left to earn
    Aborted = 4,
    DampingRunaway = 5, // the damping grew past its ceiling
    NotANumber = 6,     // the cost the steps are judged against is not a finite number
};

// The stop rule, judged after every iteration; a later reason overrides an
// earlier one.
struct LmStopRule
{
    double floor = 0.0;
    double windowTolerance = 0.0;
    double stepTolerance = 0.0;
    int iterationLimit = 0;          // 0: none
    int extension = 0;               // iterations added at the limit while the window still falls (0: none)
    double extensionTolerance = 0.0; // how much it must fall
    double dampingCeiling = 0.0;     // 0: none
    int hardLimit = 0;               // iterations no extension passes (0: none)
    RmsWindow window;

    // floorValue: the RMS compared with the floor; before, after: the judged
    // RMS of the iteration; progress: whether before and after are judged at
    // all (the window and the step); count: compared with the limit.
    LmStop Judge(double floorValue, double before, double after, bool progress, int count, double damping,
                 bool aborted)
    {
        LmStop stop = LmStop::Running;
        if (floorValue < floor)
            stop = LmStop::BelowFloor;
        if (progress) {
            if (window.Push(after, windowTolerance))
                stop = LmStop::Settled;
            if (before - after < stepTolerance)
                stop = LmStop::SmallStep;
        }
        if (dampingCeiling > 0.0 && damping > dampingCeiling)
            stop = LmStop::DampingRunaway;
        if (iterationLimit > 0 && count >= iterationLimit) {
            if (extension > 0 && window.oldest - after > extensionTolerance)
                iterationLimit += extension;
            else
                stop = LmStop::IterationLimit;
        }
        // However the damping is set up (a factor that does not grow it),
        // the run ends.
        if (hardLimit > 0 && count >= hardLimit)
            stop = LmStop::IterationLimit;
        // No step can lower a cost that is not a number: stop at once rather
        // than grow the damping for ever.
        if (!std::isfinite(before))
            stop = LmStop::NotANumber;
        if (aborted)
            stop = LmStop::Aborted;
        return stop;
    }
};

// The damping schedule: its value, how it grows on a refused step and
// shrinks on an accepted one, where it restarts past its ceiling, and how
// many tries one linearisation gets.
struct LmDamping
{
    double start = 1.0;
    double grow = 5.0;
    double shrink = 1.0;           // an accepted step divides by it
    double ceiling = 0.0;          // 0: none
    double restart = 1.0;          // the value past the ceiling
    bool restartEachIteration = true;
    bool squared = true;           // the diagonal receives value^2 (else the value)
    int attempts = 21;             // tries per linearisation
    bool abortEndsAttempts = true; // an abort stops the tries (else the one try is still made)
    double value = 1.0;

    void BeginIteration(int iteration)
    {
        if (restartEachIteration || iteration == 1)
            value = start;
    }
    double Added() const { return squared ? value * value : value; }
    void Accepted() { value /= shrink; }
    void Refused()
    {
        value *= grow;
        if (ceiling > 0.0 && value > ceiling)
            value = restart;
    }
};

// Runs the loop to its stop; `iterations` counts the iterations begun.
template <class System> LmStop RunLevenbergMarquardt(System &system, LmDamping &damping, LmStopRule &rule,
                                                     int &iterations)
{
    for (;;) {
        ++iterations;
        system.Linearise(iterations);
        damping.BeginIteration(iterations);
        bool accepted = false;
        int attempts = 0;
        while (attempts < damping.attempts && !(damping.abortEndsAttempts && system.AbortRequested())) {
            ++attempts;
            accepted = system.Try(damping.Added());
            if (accepted) {
                damping.Accepted();
                break;
            }
            damping.Refused();
        }
        system.AfterAttempts(iterations, attempts);
        const LmStop stop = system.Judge(rule, iterations, accepted, damping.value);
        if (stop != LmStop::Running) {
            system.Stopped(accepted);
            return stop;
        }
    }
}
