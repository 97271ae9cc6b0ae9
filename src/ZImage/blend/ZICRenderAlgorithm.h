#pragma once
// Base of the seam finders, the anti-ghost step and the blenders of the final
// render. A derived class takes its own arguments first and the render's abort
// flag and pause mutex last; the caller connects progressStep, opens a
// progress stage of steps() steps, calls run() and then tests the abort flag.
//
//   MyBlender blender(patches, output, &abort, &pauseMutex);
//   connect(&blender, &ZICRenderAlgorithm::progressStep, ...);
//   progress.Begin(blender.steps());
//   blender.run();              // throws ZException on failure
//
// The base owns nothing; patches and images stay with the caller.
#include "ZImage/blend/RenderPatch.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>

class ZICRenderAlgorithm : public QObject
{
    Q_OBJECT
public:
    ZICRenderAlgorithm(std::atomic<bool> *abortFlag, QMutex *pauseMutex);
    ~ZICRenderAlgorithm() override;

    // Number of progressStep signals run() emits.
    virtual int steps() = 0;
    // The whole work, on the calling thread plus an OpenMP team.
    virtual void run() = 0;

    // Emits progressStep; true while the abort flag is clear.
    bool StepProgress();
    // Whether the render asked to stop (false without a flag).
    bool IsAborted() const { return abortFlag && abortFlag->load(); }

    std::atomic<bool> *abortFlag; // borrowed; only ever goes from false to true
    QMutex *pauseMutex;           // borrowed; held by the render while paused
    QMutex *&pauseLock() { return pauseMutex; }

signals:
    void progressStep();

protected:
    // Work of one output line: the line, the patches on it (never empty) and
    // this thread's scratch buffer of `scratchWidth` floats.
    using LineKernel = std::function<void(int line, const QVector<RenderPatch *> &pieces, float *scratch)>;

    // The shared line loop. Lines 0 .. height - 1 go to ZTools::threadCount
    // threads one at a time (dynamic schedule); a line is skipped once the
    // abort flag is set; a line with patches runs `kernel`. Every finished
    // line counts towards progress: the n-th one emits progressStep when n
    // exceeds (signals so far) x linesPerStep. A failing line is abandoned,
    // counts no progress, and the first failure is thrown after the loop as
    // ZException (standard exceptions and others located at `where`). An
    // output depth other than 8, 16 and 32 does nothing.
    void RunLines(const char *where, const QVector<RenderPatch *> &patches, int height, int depth, float linesPerStep,
                  int scratchWidth, const LineKernel &kernel);
    // Progress of a line loop over `height` lines: min(height, 100) steps
    // (none for no line), `linesPerStep` lines to a step.
    static int LineSteps(int height, float &linesPerStep);
};
