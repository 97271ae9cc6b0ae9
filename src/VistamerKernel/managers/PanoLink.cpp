#include "VistamerKernel/managers/PanoLink.h"

#include <QThread>

#include "VistamerKernel/controller/Pano.h"

QThread *controllerThread(Pano *pano) { return pano; }
Pano *createController(PanoDef *def, int index) { return new Pano(def, index); }
