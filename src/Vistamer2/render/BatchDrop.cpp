/*
 * Sorts a drag by its mime data alone and turns a cursor height into a queue index. Both functions
 * keep no state, so each drag move and the final drop can ask afresh.
 */
#include "Vistamer2/render/BatchDrop.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace BatchDrop {

Drop Classify(const QMimeData *data)
{
    Drop drop;
    if (!data)
        return drop;
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : QString());
            const bool file = url.isLocalFile() && info.exists() && info.isFile();
            if (file && info.suffix() == QLatin1String("pano"))
                drop.projects << info.absoluteFilePath();
            else if (file && info.suffix() == QLatin1String("vmb"))
                drop.batches << info.absoluteFilePath();
            else
                return Drop();
        }
        // One batch file makes a mixed drag a Batch, but the projects found beside it stay in the
        // result.
        if (!drop.batches.isEmpty())
            drop.kind = Kind::Batch;
        else if (!drop.projects.isEmpty())
            drop.kind = Kind::Projects;
        return drop;
    }
    if (data->hasFormat(QLatin1String(rowsFormat())))
        drop.kind = Kind::Rows;
    return drop;
}

int DropIndex(int row, int rowTop, int rowHeight, int cursorY, int rowCount)
{
    if (row < 0)
        return rowCount;
    // With top 40 and height 20, y 50 gives row and y 51 gives row + 1.
    return rowTop + rowHeight / 2 < cursorY ? row + 1 : row;
}

} // namespace BatchDrop
