#pragma once
// How the managers reach the live panorama controller (Pano): a QThread
// made from a definition and an index, whose preview requests and preview
// ends the threading manager schedules. These few functions are the
// managers' only contact with its class.
#include <functional>

class Pano;
class QObject;
class PanoDef;
class QThread;
class ThreadingManager;

// The controller as its thread (null for null).
QThread *controllerThread(Pano *pano);
// A new controller of `def` with `index` (it owns the definition).
Pano *createController(PanoDef *def, int index);
// Connects the controller's preview requests and preview ends to the
// scheduler, and readies it for its first preview (editor closed).
void scheduleController(Pano *pano, ThreadingManager *threading);
// Runs `then` in `context`'s thread each time a preview calculation of the
// controller has ended.
void onPreviewEnd(Pano *pano, QObject *context, std::function<void()> then);
// Asks the controller's loop to end at its next check; whether its thread
// still runs (it then ends soon).
bool endController(Pano *pano);
