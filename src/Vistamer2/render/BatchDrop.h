#pragma once
// What the batch render window takes from a drag: project files (".pano"),
// batch files (".vmb") or rows of its own queue, and where a drop lands.
#include <QStringList>

class QMimeData;

namespace BatchDrop {

// The mime format of the queue tree's own row drags.
inline const char *rowsFormat() { return "Text/WTree"; }

enum class Kind {
    Refused,  // nothing droppable, or any other file among the URLs
    Projects, // project files only (the insertion line is shown)
    Batch,    // at least one batch file (no insertion line)
    Rows      // rows of the queue
};

struct Drop
{
    Kind kind = Kind::Refused;
    QStringList projects; // local paths, in URL order
    QStringList batches;
};

// Examines the dragged data. Only existing regular files whose suffix is
// exactly "pano" or "vmb" count; a single other URL refuses the whole drag.
Drop Classify(const QMimeData *data);

// The queue index a drop at `cursorY` lands on, given the row found at or
// above the cursor (`row` -1 when none) with its visual top and height:
// before that row on its upper half, after it on its lower half; at the end
// without a row.
int DropIndex(int row, int rowTop, int rowHeight, int cursorY, int rowCount);

} // namespace BatchDrop
