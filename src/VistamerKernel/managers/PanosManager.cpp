#include "VistamerKernel/managers/PanosManager.h"

#include "VistamerKernel/managers/KernelHost.h"
#include "VistamerKernel/managers/PanoLink.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QMutexLocker>
#include <QXmlStreamWriter>
#include <algorithm>

PanosManager::PanosManager(QObject *parent) : QThread(parent), factory(new PanoDefFactory(nullptr))
{
    setObjectName(QStringLiteral("PanosManager"));
    qRegisterMetaType<PanoDef *>("PanoDef*");
    connect(factory, SIGNAL(ProgressNextStage(int, int, QString)), this, SIGNAL(ProgressNextStage(int, int, QString)));
    connect(factory, SIGNAL(ProgressStep()), this, SIGNAL(ProgressStep()));
    connect(this, SIGNAL(Abort()), factory, SLOT(OnAbort()));
    // Why a project could not be read reaches the error display.
    factory->forwardError(this);
}

PanosManager::~PanosManager()
{
    OnAbort();
    wait();
    handOver.takeOver();
    delete factory;
    for (const Open &open : panos)
        delete open.thread;
    panos.clear();
    qDeleteAll(sources);
}

// ---- Sources ----

void PanosManager::ensureRunning()
{
    if (working)
        return;
    working = true;
    wait(); // a run that has found the queue empty is ending
    handOver.takeOver();
    start(QThread::LowPriority);
}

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
    ensureRunning();
}

void PanosManager::Load(FactoryFrom *source) { Load(QList<FactoryFrom *>{source}); }

void PanosManager::OnAbort()
{
    abortFlag = true;
    emit Abort();
}

void PanosManager::readOne(FactoryFrom *source)
{
    try {
        if (source->GetType() == FactoryFrom::AppFile) {
            PanoDef *pd = nullptr;
            if (factory->CreatePanoDef(static_cast<FactoryFromAppFile *>(source), pd) && pd) {
                // Used from now on in the GUI thread; this thread may end.
                if (QCoreApplication *app = QCoreApplication::instance())
                    if (pd->thread() == QThread::currentThread())
                        pd->moveToThread(app->thread());
                emit panoramaLoaded(pd);
            } else {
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
                    working = false;
                    break;
                }
                source = sources.takeFirst();
            }
            std::unique_ptr<FactoryFrom> owned(source);
            readOne(source);
            owned.reset();
            emit ProgressClose();
        }
    } catch (...) {
        setError(currentExceptionText(ZLOC("PanosManager", 1)));
        QMutexLocker lock(&mutex);
        working = false;
    }
    handOver.publish();
}

// ---- Controllers ----

Pano *PanosManager::CreatePano(PanoDef *pd)
{
    Pano *pano = createController(pd, static_cast<int>(panos.size()));
    QThread *thread = controllerThread(pano);
    if (!pano || !thread)
        return nullptr;
    panos.push_back({pano, thread, pd});
    KernelHost *host = KernelHost::instance();
    if (ThreadingManager *threading = host ? host->threading.data() : nullptr)
        connect(thread, SIGNAL(NeedRenderingPreview(Pano *)), threading, SLOT(StartPanoPreview(Pano *)));
    emit Created(pano);
    return pano;
}

bool PanosManager::RemovePano(Pano *pano)
{
    auto it = std::find_if(panos.begin(), panos.end(), [pano](const Open &o) { return pano && o.pano == pano; });
    if (it == panos.end())
        return false;
    QThread *thread = it->thread;
    panos.erase(it);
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

void PanosManager::SaveWorkspace(QXmlStreamWriter &writer)
{
    writer.writeStartElement(QStringLiteral("Panos"));
    for (const Open &open : panos) {
        QString path;
        {
            QMutexLocker lock(&open.definition->mutex);
            path = open.definition->GetProjectFullFilename();
        }
        writer.writeStartElement(QStringLiteral("Pano"));
        writer.writeAttribute(QStringLiteral("Filename"), path);
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

QStringList PanosManager::LoadWorkspace(const QDomNode &root)
{
    return WorkspaceFile::ChildAttributes(root.firstChildElement(QStringLiteral("Panos")), QStringLiteral("Pano"),
                                          QStringLiteral("Filename"));
}
