// Destination of a final render: the folder is created when missing and
// the volume must hold the estimated outputs.
#include "VistamerKernel/render/RenderFinalZic.h"

#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZSave.h"
#include "ZTools/ZSystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>

ZSystemInfo::ByteCount RenderFinalZic::DiskSpaceNeeded() const
{
    // In 128 bits every term is exact: a side below 2^31, at most 16 bytes a
    // pixel and fewer than 2^31 layers or entries keep the sum below 2^128.
    using Count = ZSystemInfo::ByteCount;
    const Count B = Count(std::max(pano.render_fileDepth / 2, 0));
    const Count n = Count(pano.layers.size());
    Count need = Count(std::max(pano.panoWidth, 0)) * Count(std::max(pano.panoHeight, 0)) * B * n;
    if (pano.render_outputLayers > 0 && n > 0)
        for (const BlendedLayerDef &layer : pano.layers)
            for (const BlendedLayerImage &entry : layer.images) {
                if (entry.output == 0 || entry.index < 0 || entry.index >= pictureLayers.size())
                    continue;
                const RenderPictureRect &rect = pictureLayers[entry.index];
                need += Count(std::max(rect.width, 0)) * B * Count(std::max(rect.height, 0));
            }
    return need + need / 10;
}

bool RenderFinalZic::CheckDiskSpace()
{
    const ZSystemInfo::ByteCount need = DiskSpaceNeeded();
    const QString path = pano.GetRenderFullFilename(-1, -1, true, false, false);
    const QString folder = QFileInfo(path).absolutePath();
    QString why;
    if (!QDir(folder).exists() && !ZSave::makeFolders(folder, &why))
        throw ZException(tr("Can't create folder: \"%1\"\n").arg(folder), QString()).withReason(why);
    // A folder that takes no file fails here, before any picture is read,
    // and is not mistaken for a full volume.
    QTemporaryFile probe(folder + QStringLiteral("/.write-check-XXXXXX"));
    if (!probe.open())
        throw ZException(tr("The destination folder \"%1\" cannot be written to.\n").arg(folder),
                         ZLOC("RenderFinalZic", 120));
    probe.close();
    uint64_t available = 0;
    uint64_t total = 0;
    const bool known = ZSystemInfo::QueryDiskInfo(folder, available, total);
    log(QStringLiteral("ZSystemInfo::DiskInfo(%1, %2, %3)|| Needed %4\n")
            .arg(folder, ZSystemInfo::sizeText(available), ZSystemInfo::sizeText(total))
            .arg(ZSystemInfo::decimalText(need)),
        QVariant());
    CheckSpaceVerdict(folder, available, known, need);
    return true;
}

void RenderFinalZic::CheckSpaceVerdict(const QString &folder, uint64_t available, bool known,
                                       ZSystemInfo::ByteCount need)
{
    if (!known) {
        // Removable drives and failed queries cannot tell their space: the
        // render goes on and a full volume shows when writing.
        log(tr("The free space of \"%1\" is unknown; it is not checked.\n").arg(folder), QVariant());
        return;
    }
    if (available != 0 && available >= need)
        return;
    throw ZException(
        tr("Not enough space on destination folder\nFolder : \"%1\"\n").arg(folder)
            + tr("Available : %1 (%2 bytes)\n").arg(ZSystemInfo::sizeText(available)).arg(available)
            + tr("Needed : %1 (%2 bytes)\n").arg(ZSystemInfo::sizeText(need), ZSystemInfo::decimalText(need)),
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

void RenderFinalZic::CheckDestination()
{
    const QString type = pano.GetRenderFileType();
    if (!PanoDef::IsKnownRenderFileType(type))
        throw ZException(tr("The output type \"%1\" is not one the render can write.\n").arg(type),
                         ZLOC("RenderFinalZic", 121));
    // The files of the panorama and of the layers; the pictures' outputs are
    // checked as each is written.
    if (pano.render_outputPanorama || pano.render_embedAll)
        CheckOutputTarget(pano.GetRenderFilename(false), type);
    if (pano.render_embedAll || pano.render_outputLayers == 0)
        return;
    for (int layer = 0; layer < pano.layers.size(); ++layer)
        if (pano.layers[layer].output != 0 && !pano.layers[layer].images.isEmpty())
            CheckOutputTarget(pano.GetRenderFullFilename(layer, -1, pano.render_overwrite, false, false), type);
}
