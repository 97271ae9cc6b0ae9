#pragma once
// What the editor's panels do on Cancel: put back the state the edit started
// from, the history's current entry (also a pinned snapshot), not its last
// entry, which after an undo would redo the undone steps.
class Pano;

void RestoreCurrentHistoryEntry(Pano *pano);
