// Metadata of outputs: the render's working definition read by RenderMetadata.
#include "VistamerKernel/render/RenderFinalZic.h"
#include "VistamerKernel/render/RenderMetadata.h"

// Each function builds a temporary RenderMetadata from the render's pano, forwards its arguments
// to the method of the same name and drops the object when the statement ends, so no such object
// lives from one call to the next. Results return by value or through the caller's arguments.
ZImageMetadata RenderFinalZic::GetPatchesMetadata(const QVector<RenderPatch *> &list)
{
    return RenderMetadata(pano).GetPatchesMetadata(list);
}

ZImageMetadata RenderFinalZic::GetPicturesMetadata(const QVector<QSharedPointer<ImageDef>> &pictures)
{
    return RenderMetadata(pano).GetPicturesMetadata(pictures);
}

void RenderFinalZic::UpdateExif(GFL_EXIF_DATAEX *exif) { RenderMetadata(pano).UpdateExif(exif); }

bool RenderFinalZic::GetPoseHeading(QString &heading, QString &reference)
{
    return RenderMetadata(pano).GetPoseHeading(heading, reference);
}

void RenderFinalZic::AddPhotoSphereXmp(ZImageMetadata &metadata) { RenderMetadata(pano).AddPhotoSphereXmp(metadata); }

void RenderFinalZic::WriteGPanoDescription(QXmlStreamWriter &xml) { RenderMetadata(pano).WriteGPanoDescription(xml); }
