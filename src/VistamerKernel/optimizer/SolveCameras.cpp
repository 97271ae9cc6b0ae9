// The camera-estimation driver of a run and its four passes.
#include "VistamerKernel/optimizer/OptimizePanorama.h"

#include <cmath>

// Runs one estimation pass. It scans the moved cameras, chooses between the analytic and the
// numeric solvers and returns the float RMS of the chosen one, widened to double. The four passes
// below differ only in the arguments they hand over.
double OptimizePanorama::SolveCameras(int allRectilinear, QList<int> moved, QList<int> fixed,
                                      OptimizationGroups &groups, double dampingParameter, double dampingFactor,
                                      bool robust, double huberThreshold, bool saveCameras, bool quick,
                                      int distortionTerms, bool focalAllowed, bool homographyAllowed, bool fovRelative,
                                      bool strict)
{
    // This copy comes before the loop and the solver, because both change the cameras.
    if (saveCameras)
        CopyCameras(savedCameras, cameras);
    // These switches are written into the caller's groups and stay there after the return. All
    // three are set on each call, so nothing carries over from an earlier pass.
    groups.distortionTerms = distortionTerms;
    groups.focalAllowed = focalAllowed;
    groups.homographyAllowed = homographyAllowed;
    const int huberMode = robust ? 2 : 0;
    const float huberThresholdF = robust ? float(huberThreshold) : 0.0f;

    bool distorted = false;
    bool viewpoint = false;
    // A picture number outside the camera list is skipped here and in the update after the
    // analytic solve, but it still counts in moved.size().
    for (int p : moved) {
        if (p < 0 || p >= cameras.size())
            continue;
        Camera &c = cameras[p];
        // With no distortion terms to estimate, a camera with three zero coefficients gets doKX
        // cleared. A single one with, say, k1 = 0.01 keeps its flag and sends the whole run to the
        // numeric solver.
        if (distortionTerms == 0) {
            // A coefficient that is not a number counts as a distortion.
            if (c.k1 == 0.0 && c.k2 == 0.0 && c.k3 == 0.0)
                c.doKX = false;
            else
                distorted = true;
        }
        viewpoint = viewpoint || c.hasHomography;
    }
    // One moved camera with a homography is enough to rule out the analytic path, but only if
    // homographies are allowed in this pass.
    const bool analytic =
        allRectilinear != 0 && distortionTerms == 0 && !distorted && (!homographyAllowed || !viewpoint);
    LmOptions run;
    run.moved = moved;
    run.fixed = fixed;
    run.robustMode = huberMode;
    run.reportProgress = !quick;
    float rms;
    if (analytic) {
        run.robustDistance = huberThresholdF;
        // The analytic solvers do not receive groups, so the focal hold has to travel in the
        // options.
        run.holdFocals = groups.globalProperties.focalFixed;
        run.quick = quick;
        // Up to five moved entries go to the dense solver, six or more to the sparse one.
        rms = moved.size() <= 5 ? DenseBundleAdjustLM(run) : LM_Analytic_Sparse(run);
        for (int p : moved)
            if (p >= 0 && p < cameras.size())
                cameras[p].Update(0);
    } else {
        run.rotationScaling = fovRelative;
        run.dampingParameter = dampingParameter;
        run.dampingFactor = dampingFactor;
        run.robustThreshold = huberThreshold;
        run.strict = strict;
        rms = LM_fisheye_Diff_Sparse(run, groups);
    }
    return double(rms);
}

double OptimizePanorama::OptimizeLocal(int allRectilinear, int a, int b, OptimizationGroups &groups,
                                       double dampingParameter, double dampingFactor, double huberThreshold)
{
    log(QStringLiteral("    OptimizeLocal\n"));
    // Picture b moves against the held picture a. Focal value, distortion and homography all stay
    // out of the solve.
    return SolveCameras(allRectilinear, {b}, {a}, groups, dampingParameter, dampingFactor, false, huberThreshold, true,
                        true, 0, false, false, false, false);
}

double OptimizePanorama::OptimizeGlobal(int allRectilinear, const QList<int> &moved, const QList<int> &fixed,
                                        OptimizationGroups &groups, double dampingParameter, double dampingFactor,
                                        bool saveCameras, double huberThreshold)
{
    log(QStringLiteral("    OptimizeGlobal\n"));
    // The focal value is released only if no moved picture has another lens. An index out of range
    // counts as another lens, and an empty list leaves the flag true.
    bool allFisheye = true;
    for (int p : moved)
        if (p < 0 || p >= cameras.size() || cameras[p].lens != LensModel_fisheye) {
            allFisheye = false;
            break;
        }
    return SolveCameras(allRectilinear, moved, fixed, groups, dampingParameter, dampingFactor, false, huberThreshold,
                        saveCameras, true, 0, allFisheye, false, false, false);
}

double OptimizePanorama::OptimizeFinal(int allRectilinear, const QList<int> &moved, const QList<int> &fixed,
                                       OptimizationGroups &groups, double dampingParameter, double dampingFactor,
                                       bool robust, double huberThreshold, bool homographyAllowed)
{
    log(QStringLiteral("    OptimizeFinal\n"));
    return SolveCameras(allRectilinear, moved, fixed, groups, dampingParameter, dampingFactor, robust, huberThreshold,
                        false, false, 0, true, homographyAllowed, false, true);
}

double OptimizePanorama::OptimizeLensDistortion(int allRectilinear, const QList<int> &moved, const QList<int> &fixed,
                                                OptimizationGroups &groups, double dampingParameter,
                                                double dampingFactor, bool robust, double huberThreshold)
{
    log(QStringLiteral("    OptimizeLensDistortion\n"));
    // Three distortion terms make the analytic test fail, so this pass takes the numeric solver
    // whatever the lenses are.
    return SolveCameras(allRectilinear, moved, fixed, groups, dampingParameter, dampingFactor, robust, huberThreshold,
                        false, false, 3, true, true, true, true);
}
