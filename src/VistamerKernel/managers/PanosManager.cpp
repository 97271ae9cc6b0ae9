/*
 * Loads panorama projects one after another on a worker thread and keeps the controllers made for
 * them. Load queues sources and sees that the worker runs; run takes them off, readOne turns a
 * project source into a definition and announces it with panoramaLoaded, and CreatePano builds a
 * controller from a definition. The mutex guards the source queue and the worker's on state, while
 * the lists of open and ending controllers have no lock and belong to the manager's own thread. A
 * removed controller that still calculates waits in the ending list until its preview reports its
 * end.
 */
#include "VistamerKernel/managers/PanosManager.h"

#include "VistamerKernel/managers/KernelHost.h"
#include "VistamerKernel/managers/PanoLink.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/SettleGeometry.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QFileInfo>
#include <QMutexLocker>
#include <QXmlStreamWriter>
#include <algorithm>

PanosManager::PanosManager(QObject *parent) : QThread(parent), factory(new PanoDefFactory(nullptr))
{
    setObjectName(QStringLiteral("PanosManager"));
    qRegisterMetaType<PanoDef *>("PanoDef*");
    connect(factory, &PanoDefFactory::ProgressNextStage, this, &PanosManager::ProgressNextStage);
    connect(factory, &PanoDefFactory::ProgressStep, this, &PanosManager::ProgressStep);
    connect(this, &PanosManager::Abort, factory, &PanoDefFactory::OnAbort);
    // Why a project could not be read reaches the error display.
    factory->forwardError(this);
}

PanosManager::~PanosManager()
{
    OnAbort();
    // The worker uses the factory and the queue, so it has to be over before either is deleted.
    wait();
    handOver.takeOver();
    delete factory;
    for (const Open &open : panos)
        delete open.thread;
    panos.clear();
    // Controllers still ending their last calculation.
    for (const QPointer<QThread> &thread : qAsConst(ending))
        delete thread.data();
    ending.clear();
    qDeleteAll(sources);
}

// ---- Sources ----

void PanosManager::Load(const QList<FactoryFrom *> &list)
{
    QList<FactoryFrom *> given;
    for (FactoryFrom *source : list)
        if (source)
            given.append(source);
    QMutexLocker lock(&mutex);
    if (given.isEmpty())
        return;
    sources.append(given);
    emit ProgressOpen(QStringLiteral("%1x").arg(sources.size()), tr("Loading..."));
    // Called with the mutex still held: run decides under the same mutex that the queue is empty,
    // so a new source is either seen by the running worker or starts a new run.
    worker.ensure(*this, QThread::LowPriority, handOver);
}

void PanosManager::Load(FactoryFrom *source) { Load(QList<FactoryFrom *>{source}); }

void PanosManager::OnAbort()
{
    // The flag makes run drop the sources still queued; the signal reaches the factory in the
    // middle of a read.
    abortFlag = true;
    emit Abort();
}

void PanosManager::readOne(FactoryFrom *source)
{
    try {
        if (source->GetType() == FactoryFrom::AppFile) {
            PanoDef *pd = nullptr;
            if (factory->CreatePanoDef(static_cast<FactoryFromAppFile *>(source), pd) && pd) {
                if (readyToRender)
                    SettleLoadedProjectForRender(*pd);
                // Used from now on in the GUI thread; this thread may end.
                if (QCoreApplication *app = QCoreApplication::instance())
                    if (pd->thread() == QThread::currentThread())
                        pd->moveToThread(app->thread());
                // Emitted after the move, because only the thread an object lives in may push it
                // to another, and a receiver may start using it at once.
                emit panoramaLoaded(pd);
            } else {
                // Covers a definition set by a call that still returned false; deleting null does
                // nothing.
                delete pd;
            }
        }
    } catch (const ZException &e) {
        setError(e.message());
    } catch (const QString &text) {
        setError(text);
    }
}

void PanosManager::run()
{
    abortFlag = false;
    try {
        for (;;) {
            FactoryFrom *source = nullptr;
            {
                QMutexLocker lock(&mutex);
                if (abortFlag) {
                    qDeleteAll(sources);
                    sources.clear();
                }
                if (sources.isEmpty()) {
                    worker.end();
                    break;
                }
                source = sources.takeFirst();
            }
            // Frees the source even when readOne lets an exception through to the handler below.
            std::unique_ptr<FactoryFrom> owned(source);
            readOne(source);
            owned.reset();
            emit ProgressClose();
        }
    } catch (...) {
        setCaughtError(ZLOC("PanosManager", 1));
        // The lock taken in the loop was released as the exception left its block, so taking it
        // again here cannot deadlock.
        QMutexLocker lock(&mutex);
        worker.end();
    }
    handOver.publish();
}

// ---- Controllers ----

Pano *PanosManager::CreatePano(PanoDef *pd)
{
    // The index is the number open at this moment: with two open, the third gets 2.
    Pano *pano = createController(pd, static_cast<int>(panos.size()));
    QThread *thread = controllerThread(pano);
    if (!pano || !thread)
        return nullptr;
    panos.push_back({pano, thread, pd});
    KernelHost *host = KernelHost::instance();
    ThreadingManager *threading = host ? host->threading.data() : nullptr;
    scheduleController(pano, threading);
    // A controller removed while it calculated is deleted when the
    // calculation reports its end; its destructor joins the rest of its
    // thread. Connected now, before its thread ever runs.
    QPointer<QThread> ended(thread);
    // Runs after every preview, but deletes only a controller that RemovePano has put in the
    // ending list; removeAll returns 0 for the others.
    onPreviewEnd(pano, this, [this, ended] {
        if (ended && ending.removeAll(ended) > 0)
            delete ended.data();
    });
    emit Created(pano);
    // Its first preview, once the views have seen it.
    if (threading)
        threading->StartPanoPreview(pano);
    return pano;
}

bool PanosManager::RemovePano(Pano *pano)
{
    auto it = std::find_if(panos.begin(), panos.end(), [pano](const Open &o) { return pano && o.pano == pano; });
    if (it == panos.end())
        return false;
    QThread *thread = it->thread;
    panos.erase(it);
    // A calculation that runs is asked to end and the controller goes when
    // its thread has: the GUI thread does not wait for it.
    if (endController(pano)) {
        // Deleted when its calculation reports its end (see CreatePano).
        if (thread->isRunning()) {
            ending.removeAll(QPointer<QThread>());
            ending.append(thread);
            emit PostRemove();
            return true;
        }
    }
    // Reached when the thread never ran, had ended, or ended between the two checks, so there is
    // no end report to wait for.
    delete thread;
    emit PostRemove();
    return true;
}

QList<Pano *> PanosManager::Panos() const
{
    QList<Pano *> out;
    for (const Open &open : panos)
        out.append(open.pano);
    return out;
}

// ---- Workspace ----

void PanosManager::SaveWorkspace(QXmlStreamWriter &writer, QStringList *notWritten)
{
    writer.writeStartElement(QStringLiteral("Panos"));
    for (const Open &open : panos) {
        QString path;
        {
            // Held only to copy the path, so the disk is not touched under the definition's lock.
            QMutexLocker lock(&open.definition->mutex);
            path = open.definition->GetProjectFullFilename();
        }
        if (!QFileInfo(path).isFile()) {
            if (notWritten)
                notWritten->append(path);
            continue;
        }
        writer.writeStartElement(QStringLiteral("Pano"));
        writer.writeAttribute(QStringLiteral("Filename"), path);
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

QStringList PanosManager::LoadWorkspace(const QDomNode &root)
{
    // Only the paths are returned; nothing is loaded here.
    return WorkspaceFile::ChildAttributes(root.firstChildElement(QStringLiteral("Panos")), QStringLiteral("Pano"),
                                          QStringLiteral("Filename"));
}
