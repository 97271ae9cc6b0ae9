/*
 * Gives the managers a controller as a plain thread and wires its signals, so that they need not
 * include its class.
 */
#include "VistamerKernel/managers/PanoLink.h"

#include <QThread>

#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/managers/ThreadingManager.h"

QThread *controllerThread(Pano *pano) { return pano; }
Pano *createController(PanoDef *def, int index) { return new Pano(def, index); }

void scheduleController(Pano *pano, ThreadingManager *threading)
{
    // Done even without a scheduler, which only leaves out the connections.
    pano->SetEditorOpen(false);
    if (!threading)
        return;
    QObject::connect(pano, &Pano::NeedRenderingPreview, threading, &ThreadingManager::StartPanoPreview);
    // Emitted by the controller thread: the scheduler hears it in its own.
    QObject::connect(pano, &Pano::PreviewRenderDone, threading, &ThreadingManager::PanoPreviewDone);
}

void onPreviewEnd(Pano *pano, QObject *context, std::function<void()> then)
{
    // Qt drops the connection when either the controller or `context` is destroyed.
    QObject::connect(pano, &Pano::PreviewRenderDone, context, std::move(then));
}

bool endController(Pano *pano)
{
    pano->EndCalculation();
    return pano->isRunning();
}
