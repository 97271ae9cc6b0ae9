// Metadata of outputs, reduced for now to empty blocks.
#include "VistamerKernel/render/RenderFinalZic.h"

// No function here reads its arguments: the metadata getters return default-constructed blocks,
// GetPoseHeading answers false without setting its strings, and the others leave what they are
// given untouched.
ZImageMetadata RenderFinalZic::GetPatchesMetadata(const QVector<RenderPatch *> &) { return ZImageMetadata(); }

ZImageMetadata RenderFinalZic::GetPicturesMetadata(const QVector<QSharedPointer<ImageDef>> &)
{
    return ZImageMetadata();
}

void RenderFinalZic::UpdateExif(GFL_EXIF_DATAEX *) {}

bool RenderFinalZic::GetPoseHeading(QString &, QString &) { return false; }

void RenderFinalZic::AddPhotoSphereXmp(ZImageMetadata &) {}

void RenderFinalZic::WriteGPanoDescription(QXmlStreamWriter &) {}
