#pragma once
// How the managers reach the live panorama controller (Pano): a QThread
// with the slots StartCalculation() and Abort() and the signal
// NeedRenderingPreview(Pano*), made from a definition and an index. These
// few functions are the managers' only contact with its class.
class Pano;
class PanoDef;
class QThread;

// The controller as its thread (null for null).
QThread *controllerThread(Pano *pano);
// A new controller of `def` with `index` (it owns the definition).
Pano *createController(PanoDef *def, int index);
