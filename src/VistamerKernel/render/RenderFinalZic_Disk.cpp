// Destination of a final render: the folder is created when missing and
// the volume must hold the estimated outputs.
#include "VistamerKernel/render/RenderFinalZic.h"

#include "ZTools/ZException.h"
#include "ZTools/ZSystemInfo.h"

#include <QDir>
#include <QFileInfo>

uint64_t RenderFinalZic::DiskSpaceNeeded() const
{
    const uint64_t B = uint64_t(pano.render_fileDepth / 2);
    const uint64_t n = uint64_t(pano.layers.size());
    uint64_t need = uint64_t(int64_t(pano.panoWidth)) * uint64_t(int64_t(pano.panoHeight)) * B * n;
    if (pano.render_outputLayers > 0 && n > 0)
        for (const BlendedLayerDef &layer : pano.layers)
            for (const BlendedLayerImage &entry : layer.images) {
                if (entry.output == 0 || entry.index < 0 || entry.index >= pictureLayers.size())
                    continue;
                const RenderPictureRect &rect = pictureLayers[entry.index];
                need += uint64_t(std::max(rect.width, 0)) * B * uint64_t(std::max(rect.height, 0));
            }
    return need + need / 10;
}

bool RenderFinalZic::CheckDiskSpace()
{
    const uint64_t need = DiskSpaceNeeded();
    const QString path = pano.GetRenderFullFilename(-1, -1, true, false, false);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        throw ZException(tr("Can't create folder: \"%1\"\n").arg(folder), QString());
    uint64_t available = 0;
    uint64_t total = 0;
    const bool known = ZSystemInfo::QueryDiskInfo(folder, available, total);
    log(QStringLiteral("ZSystemInfo::DiskInfo(%1, %2, %3)|| Needed %4\n")
            .arg(folder, ZSystemInfo::sizeText(available), ZSystemInfo::sizeText(total))
            .arg(need),
        QVariant());
    CheckSpaceVerdict(folder, available, known, need);
    return true;
}

void RenderFinalZic::CheckSpaceVerdict(const QString &folder, uint64_t available, bool known, uint64_t need)
{
    if (!known) {
        // Removable drives and failed queries cannot tell their space: the
        // render goes on and a full volume shows when writing.
        log(tr("The free space of \"%1\" is unknown; it is not checked.\n").arg(folder), QVariant());
        return;
    }
    if (available != 0 && available >= need)
        return;
    throw ZException(tr("Not enough space on destination folder\nFolder : \"%1\"\n").arg(folder)
                         + tr("Available : %1 (%2 bytes)\n").arg(ZSystemInfo::sizeText(available)).arg(available)
                         + tr("Needed : %1 (%2 bytes)\n").arg(ZSystemInfo::sizeText(need)).arg(need),
                     QString());
}

void RenderFinalZic::CheckOutputTarget(const QString &path, const QString &type)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    const bool ofType = path.endsWith(PanoDef::RenderFileExtension(type), Qt::CaseInsensitive)
        || path.endsWith(QLatin1Char('.') + type, Qt::CaseInsensitive);
    if (info.isSymLink() || !info.isFile() || !ofType)
        throw ZException(tr("The output \"%1\" would replace something that is not an earlier output.\n").arg(path),
                         QStringLiteral("RenderFinalZic::CheckOutputTarget"));
}
