#include "Vistamer2/editor/EditorHistory.h"

#include "VistamerKernel/controller/Pano.h"

bool RestoreCurrentHistoryEntry(Pano *pano)
{
    if (!pano)
        return false;
    int index = 0;
    {
        PanoLocker lock(pano);
        if (pano->history.Count() == 0 && pano->history.SnapshotCount() == 0)
            return false;
        index = pano->history.current;
    }
    pano->HistoryUndo(index);
    return true;
}
