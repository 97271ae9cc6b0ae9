/*
 * Reads the history's current index under the pano's lock and calls HistoryUndo with it once the
 * lock is released; a null pano or empty history changes nothing.
 */
#include "Vistamer2/editor/EditorHistory.h"

#include "VistamerKernel/controller/Pano.h"

void RestoreCurrentHistoryEntry(Pano *pano)
{
    if (!pano)
        return;
    int index = 0;
    {
        PanoLocker lock(pano);
        if (pano->history.Count() == 0 && pano->history.SnapshotCount() == 0)
            return;
        index = pano->history.current;
    }
    pano->HistoryUndo(index);
}
