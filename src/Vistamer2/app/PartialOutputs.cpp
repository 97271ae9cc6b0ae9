/*
 * Keeps a short list of render folders in the settings and clears them of the partial files that
 * ended runs left. noteFolder writes the list; folders reads it back, adds the last render folder
 * and gives the list that removeLeftOvers can walk.
 */
#include "Vistamer2/app/PartialOutputs.h"

#include "VistamerKernel/managers/SettingsManager.h"
#include "ZGFL/ZGFL_PartialFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kKey = QStringLiteral("application/renderOutputFolders");

} // namespace

void PartialOutputs::noteFolder(SettingsManager &settings, const QString &folder)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return;
    const QString clean = QDir::cleanPath(folder);
    QStringList noted = settings.value(kKey, QStringList());
    // Taking the folder out before putting it first keeps it in the list once: with A, B, C noted,
    // C again gives C, A, B. An eleventh folder pushes out the one noted longest ago.
    noted.removeAll(clean);
    noted.prepend(clean);
    settings.setValue(kKey, QVariant(noted.mid(0, kMaxFolders)));
    settings.sync();
}

QStringList PartialOutputs::folders(const SettingsManager &settings)
{
    QStringList found;
    // Read as untrusted: at most the list's length, absolute folders only.
    QStringList candidates = settings.value(kKey, QStringList()).mid(0, kMaxFolders);
    candidates << settings.render_lastFolder; // a template holds "%" and names no folder
    for (const QString &folder : qAsConst(candidates)) {
        if (folder.isEmpty() || folder.contains(QLatin1Char('%')) || !QDir::isAbsolutePath(folder))
            continue;
        const QString clean = QDir::cleanPath(folder);
        if (!found.contains(clean))
            found << clean;
    }
    return found;
}

int PartialOutputs::removeLeftOvers(const QStringList &folders)
{
    int removed = 0;
    for (const QString &folder : folders)
        if (QFileInfo(folder).isDir())
            removed += gflRemovePartialFiles(folder, false, kQuietSeconds);
    return removed;
}
