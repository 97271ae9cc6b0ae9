/*
 * Runs a kernel over the output lines on an OpenMP team and turns finished lines into progress
 * signals. LineSteps comes first, as its ratio paces the signals of RunLines; each thread works in
 * its own scratch row.
 */
#include "ZImage/blend/ZICRenderAlgorithm.h"

#include "ZImage/blend/BlendPixels.h"

#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>

ZICRenderAlgorithm::ZICRenderAlgorithm(std::atomic<bool> *abort, QMutex *pause)
    : QObject(nullptr), abortFlag(abort), pauseMutex(pause)
{
}

ZICRenderAlgorithm::~ZICRenderAlgorithm() = default;

bool ZICRenderAlgorithm::StepProgress()
{
    emit progressStep();
    return !IsAborted();
}

int ZICRenderAlgorithm::LineSteps(int height, float &linesPerStep)
{
    // Height 250 gives 100 steps of 2.5 lines, height 40 gives 40 steps of 1. Without lines the
    // ratio keeps its old value.
    const int n = std::max(0, std::min(height, 100));
    if (n > 0)
        linesPerStep = float(height) / float(n);
    return n;
}

void ZICRenderAlgorithm::RunLines(const char *where, const QVector<RenderPatch *> &patches, int height, int depth,
                                  float linesPerStep, int scratchWidth, const LineKernel &kernel)
{
    if (depth != 8 && depth != 16 && depth != 32)
        return;
    const int threads = std::max(1, ZTools::threadCount());
    ZOmpThreadBuffers scratch;
    scratch.count = threads;
    scratch.width = std::max(1, scratchWidth);
    scratch.Allocate();
    struct Releaser
    {
        ZOmpThreadBuffers &b;
        ~Releaser() { b.Release(); }
    } releaser{scratch};

    ZOmpExceptionTrap trap(where);
    std::atomic<int> processed{0};
    std::atomic<int> emitted{0};
    const int chunk = ZICBlendPixels::lineChunk(height, threads);
#pragma omp parallel for num_threads(threads) schedule(dynamic, chunk)
    for (int line = 0; line < height; ++line) {
        // An OpenMP loop cannot be left by break, so the remaining lines are run through empty.
        if (IsAborted())
            continue;
        trap.run([&] {
            const QVector<RenderPatch *> pieces = ZICRenderAlgorithms::GetPiecesOnLine(patches, line);
            if (!pieces.isEmpty())
                kernel(line, pieces, scratch.buffers[omp_get_thread_num()]);
            const int n = ++processed;
            const int e = emitted.load();
            if (float(n) > float(e) * linesPerStep) {
                ++emitted;
                emit progressStep();
            }
        });
    }
    trap.rethrow();
}
