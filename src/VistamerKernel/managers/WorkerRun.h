#pragma once
// WorkerRun: whether a manager's worker thread is on, decided under the
// manager's queue mutex. The worker ends its run under that mutex at the
// moment it finds nothing left (`end`), and a caller that queues work under
// the same mutex then starts it (`ensure`): work queued at any moment is
// either seen by the running loop or starts a new run, never left waiting.
//
// `ensure` waits for a run that has already ended its loop and is only
// finishing (a short tail that never waits for anything), takes over what
// that run published as its last act, then starts the thread again.
#include "ZTools/ZThreadHandOver.h"

#include <QThread>

class WorkerRun
{
public:
    // Under the queue mutex: starts `worker` at `priority` unless a run is on.
    void ensure(QThread &worker, QThread::Priority priority, const ZThreadHandOver &lastRun)
    {
        if (on)
            return;
        on = true;
        worker.wait();
        lastRun.takeOver();
        worker.start(priority);
    }
    // Under the queue mutex, in the worker: the run ends now; only its short
    // tail follows.
    void end() { on = false; }
    // Under the queue mutex.
    bool isOn() const { return on; }

private:
    bool on = false;
};
