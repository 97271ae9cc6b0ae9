#pragma once
// PanosManager: owns the controllers (Pano) of the open panoramas, each
// connected to the threading manager's preview scheduling, and reads
// project sources on a worker thread of its own into panorama definitions,
// announced with panoramaLoaded (the receivers own them).
//
// Threads: the public operations run in the GUI thread, `run` in the worker.
// The mutex guards the source queue only and is never held while a source
// is read; the decision that the queue is empty and the thread ends is
// taken under it, and Load restarts an ending thread.
#include "VistamerKernel/managers/WorkerRun.h"
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZThreadHandOver.h"

#include <QDomNode>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <vector>

class FactoryFrom;
class Pano;
class PanoDef;
class PanoDefFactory;
class QXmlStreamWriter;

class PanosManager : public QThread, public ZMessageProvider
{
    Q_OBJECT
public:
    explicit PanosManager(QObject *parent = nullptr);
    // Aborts and waits for a running read, then deletes the factory and
    // every controller.
    ~PanosManager() override;

    // Definitions read from now on are announced ready for a render that no
    // preview comes before (the batch queue's): each is given, on the worker
    // thread, what a card's first preview gives a loaded project before it
    // can render it: the output size, the render scales, the projection
    // object, the fitted crop and the levels range
    // (SettleLoadedProjectForRender). Off by default: a card's own preview
    // does it.
    void SetReadyToRender(bool on) { readyToRender = on; }
    // Queues the sources (owned from now on), in order.
    void Load(const QList<FactoryFrom *> &sources);
    void Load(FactoryFrom *source);
    // Creates, keeps and announces the controller of `pd`, connected to the
    // threading manager's preview scheduling, and asks for its first
    // preview (null while the program has no controller class).
    Pano *CreatePano(PanoDef *pd);
    // Takes the controller out of the open list and deletes it; one whose
    // calculation runs is told to end and deleted once its thread has ended.
    bool RemovePano(Pano *pano);
    // The open controllers, in creation order.
    QList<Pano *> Panos() const;

    // Lists the open panoramas by their project files; a panorama whose
    // project file is not on the disk (never saved, or its save failed) is
    // left out, since reopening could not find it, and its path is added to
    // `notWritten`.
    void SaveWorkspace(QXmlStreamWriter &writer, QStringList *notWritten = nullptr);
    // The project files a workspace lists under "Panos".
    static QStringList LoadWorkspace(const QDomNode &root);

signals:
    void Abort();
    void panoramaLoaded(PanoDef *pd);
    void Created(Pano *pPano);
    void PostRemove();
    void ProgressOpen(QString pour, QString title = QString());
    void ProgressClose();
    void ProgressNextStage(int min, int max, QString title);
    void ProgressStep();

public slots:
    void OnAbort();

protected:
    void run() override;

private:
    struct Open
    {
        Pano *pano;
        QThread *thread;
        PanoDef *definition;
    };
    void readOne(FactoryFrom *source);

    std::vector<Open> panos;
    QList<QPointer<QThread>> ending; // removed controllers whose last run still ends
    QList<FactoryFrom *> sources;
    QMutex mutex;
    std::atomic<bool> abortFlag{false};
    std::atomic<bool> readyToRender{false};
    WorkerRun worker; // the run's on state (mutex)
    PanoDefFactory *factory;
    ZThreadHandOver handOver; // published as each run's last act
};
