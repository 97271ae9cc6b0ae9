#pragma once
// What one run of a camera solver is asked for. The analytic solvers read
// the first part; the general solver reads the moved and fixed pictures,
// the progress switch and its own part.
#include <QList>

struct LmOptions
{
    QList<int> moved;            // pictures whose cameras the run changes
    QList<int> fixed;            // pictures whose points count but whose cameras stay
    int robustMode = 0;          // 0 no weighting, 2 Huber, any other value truncation
    float robustDistance = 0.0f; // pixels, or times the RMS with relativeDistance
    bool relativeDistance = false;
    bool holdFocals = false;
    bool quick = false;
    bool reportProgress = false;

    // The general solver's own.
    double dampingParameter = 0.0; // starting damping
    double dampingFactor = 0.0;    // its growth on a refused step, its shrink on an accepted one
    double robustThreshold = 0.0;  // Huber distance (squared residual) when robustMode is 2
    bool rotationScaling = false;
    bool strict = false;
};
