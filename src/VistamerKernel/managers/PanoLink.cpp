#include "VistamerKernel/managers/PanoLink.h"

#include <QThread>

#if __has_include("VistamerKernel/controller/Pano.h")
#include "VistamerKernel/controller/Pano.h"

QThread *controllerThread(Pano *pano) { return pano; }
Pano *createController(PanoDef *def, int index) { return new Pano(def, index); }
#else
// No controller class is built in: no controller exists to convert or make.
QThread *controllerThread(Pano *) { return nullptr; }
Pano *createController(PanoDef *, int) { return nullptr; }
#endif
