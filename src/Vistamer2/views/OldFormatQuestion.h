#pragma once
// The one question before a project is saved in the old tag-text form: what
// that form cannot hold of the panorama (a projection beyond its types, with
// its parameters; values beyond the single precision of its numbers), and
// whether to save all the same.
#include <QString>

class Pano;
class PanoDef;
class QWidget;

// What the old form loses of `def`, in the user's words; empty when it loses
// nothing.
QString oldFormatLosses(const PanoDef &def);

// True when the panorama may be saved in the old form: it loses nothing
// there, or the user, told what it loses, chose to save (a box over
// `parent`). False when the user cancelled: then nothing is to be written.
bool confirmOldFormatSave(QWidget *parent, Pano *pano);
