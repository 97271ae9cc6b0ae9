#pragma once
// RendersManager: the render queue. It keeps its own copy of every queued
// panorama definition with an entry state, and renders the waiting entries
// one at a time, in queue order, on a worker thread of its own through the
// one RenderFinalZic it owns. The thread can be started, paused, resumed,
// aborted and told to stop after the current render. It also writes and
// reads the batch file (".vmb"), the list of the queue's project files.
//
// Threads: the slots and operations run in the GUI thread, `run` in the
// render thread. The mutex guards the queue, the state table, the current
// entry and the decision that the run ends; it is never held during a
// render, so the queue can change while a render runs or is paused. The
// entry being rendered is never removed. A render queued at any moment,
// also while the thread is finishing, is rendered.
#include "VistamerKernel/managers/WorkerRun.h"
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZThreadHandOver.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>

#include <functional>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <cstdint>

class PanoDef;
class RenderFinalZic;

struct RenderEntry
{
    int32_t state = 0; // see RendersManager::EntryState
    QString message;
};

class RendersManager : public QThread, public ZMessageProvider
{
    Q_OBJECT
public:
    enum EntryState { Waiting = 0, Rendering = 1, Done = 2, Paused = 3, Failed = 4, Stopped = 5 };
    enum RunState { Idle = 0, Running = 1, RunPaused = 2, StopRequested = 3 };

    explicit RendersManager(QObject *parent = nullptr);
    // Aborts a running render and waits for the thread, then removes every
    // entry and deletes the renderer.
    ~RendersManager() override;

    // Moves `panodefs` to rows index, index + 1, ... counted as before the move.
    void Move(int index, const QList<PanoDef *> &panodefs);
    void RemoveAll();
    // The queue's project files; false (and an error message) when the file
    // cannot be written, the old file then stays as it was.
    bool SaveBatch(const QString &fileName);
    // The project files a batch file lists; throws when it cannot be opened.
    // The queue is emptied (but for the entry being rendered).
    void LoadBatch(const QString &fileName, QStringList &fileNames);
    // Why an item of a batch file is not queued as a project: a batch file
    // (`batch` itself among them, whatever its name) or a workspace; empty
    // for any other file, which the project reader then judges.
    static QString ItemRefusal(const QString &item, const QString &batch = QString());

    // Snapshots for the batch window (under the mutex).
    QList<PanoDef *> Queue() const;
    // Runs `use` on the definition under the mutex when it is still queued
    // (the batch window's rows keep bare pointers that the queue may have
    // freed meanwhile); false, and nothing run, when it is not.
    bool WithQueued(PanoDef *p, const std::function<void(PanoDef &)> &use) const;
    int GetRunState() const { return runState.load(); }
    RenderFinalZic *Renderer() const { return renderer; }

signals:
    void ProgressOpen(QString pr, QString str);
    void ProgressOpen(QString pr);
    void ProgressAddStage(float pourcentage);
    void ProgressNextStage(int mini, int maxi, QString str);
    void ProgressNextStage(int mini, int maxi);
    void ProgressStep();
    void ProgressClose();
    void Log(int id, QString text);
    void Updated();
    void CanBePausedAborted(bool b);
    void NewRenderQueued();
    void FinalRenderUpdatedPreview();
    void FinalRenderStart(QString fullFilename);
    // The folder the render about to start writes its outputs into.
    void RenderOutputFolder(QString folder);
    void FinalRenderDone(QString fullFilename);
    void FinalRenderDone(PanoDef *panoDef);
    void FinalRenderPaused();

public slots:
    void Start();
    void Stop();
    void Abort();
    void Pause(bool enable);
    // For the program's end: Stop(), and the render in progress ends at its
    // next check, its output being written included (RenderFinalZic::AbortAll);
    // no waiting entry starts.
    void AbortQueue();
    void Render(PanoDef *p);
    void Add(PanoDef *p);
    void Add(QList<PanoDef *> panodefs);
    void Insert(int index, PanoDef *p);
    void Remove(PanoDef *p);
    void Remove(QList<PanoDef *> panodefs);
    QImage GetPreview();
    int GetState(PanoDef *p);
    void SetState(PanoDef *p, int state);
    QString GetMessage(PanoDef *p);

protected:
    void run() override;

private slots:
    void _Log(QString text, QVariant);

private:
    void removeLocked(PanoDef *p);
    // Abort(), or with `writesToo` also the output being written.
    void abortRender(bool writesToo);
    // The next waiting entry, made current (under the mutex); null, and no
    // entry current, when none.
    PanoDef *takeWaiting();
    // Under the mutex: when no entry waits, clears current and ends the run
    // (true); false when one waits.
    bool endUnlessWaiting();
    // The body of run: renders the waiting entries until none is left or a
    // stop was asked for; the run has ended (under the mutex) when it returns.
    void renderQueue();

    mutable QMutex mutex;
    WorkerRun worker;        // the run's on state (mutex)
    QPointer<PanoDef> current; // the entry being rendered (mutex)
    RenderFinalZic *renderer;
    QList<PanoDef *> queue;
    QHash<PanoDef *, RenderEntry> states;
    std::atomic<int32_t> runState{Idle};
    std::atomic<bool> aborted{false}; // the render in progress was aborted
    std::atomic<bool> closing{false}; // the manager is being destroyed
    std::atomic<bool> ending{false};  // the program ends (AbortQueue): no render writes any more
    ZThreadHandOver handOver;         // published as each run's last act
};
