#pragma once
// The metadata of the files a final render writes: the ICC profile, IPTC
// block, EXIF block and XMP packet taken from the source pictures, the EXIF
// block rewritten to describe the output (orientation, software, date,
// panorama description, size, 35 mm focal length, compass heading), and the
// photo-sphere (GPano) XMP description of large equirectangular outputs.
//
// Everything reads one panorama definition (the render's working copy): its
// pictures and cameras, the projection setting and object, the crop and the
// output size nCols x nRows. Missing blocks are simply absent from the
// result. Blocks read from a picture's file come only from the file the
// picture was described from: a file changed since (replaced while the
// render runs, say) makes the pictures' metadata throw the picture's
// ZImageFileError, which names it; nothing else here throws.
//
//   RenderMetadata meta(definition);
//   ZImageMetadata blocks = meta.GetPatchesMetadata(patches);
//   meta.AddPhotoSphereXmp(blocks);
//   image->Save(path, type, compression, false, 0, 0, dpi, blocks);
#include "ZImage/blend/RenderPatch.h"
#include "ZImage/writers/ZImageMetadata.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <cstdint>

class ImageDef;
class PanoDef;
class QXmlStreamWriter;

class RenderMetadata
{
public:
    // Source XMP packets larger than this are not parsed: the output gets the
    // new photo-sphere packet alone.
    static constexpr uint32_t kMaxSourceXmpBytes = 16u << 20;

    // Reads `definition` (kept by reference, it must outlive this object);
    // `application` is the software name and version written into the files.
    RenderMetadata(const PanoDef &definition, QString application);
    // The application string the kernel module was started with.
    explicit RenderMetadata(const PanoDef &definition);

    // The blocks of the patches' pictures, one picture per patch in list order.
    ZImageMetadata GetPatchesMetadata(const QVector<RenderPatch *> &patches) const;
    // The first ICC profile, IPTC block, EXIF block (rewritten by UpdateExif)
    // and XMP packet found among the pictures, in list order. Without any
    // EXIF block the first picture's file is read again for one. Throws the
    // picture's ZImageFileError when a file to read is no longer the one
    // the picture was described from.
    ZImageMetadata GetPicturesMetadata(const QVector<QSharedPointer<ImageDef>> &pictures) const;
    // Rewrites the output's tags of the block in place; nothing for null.
    void UpdateExif(GFL_EXIF_DATAEX *exif) const;
    // The compass heading of the output's horizontal centre, from the picture
    // nearest the horizon that has EXIF with a GPS image direction; false
    // (both texts untouched) when there is none.
    bool GetPoseHeading(QString &heading, QString &reference) const;
    // Merges the photo-sphere description into the holder's XMP packet (or
    // makes a new packet) when the output is equirectangular and larger than
    // 1200 pixels both ways; otherwise the holder is left as it is.
    void AddPhotoSphereXmp(ZImageMetadata &holder) const;
    // One empty "rdf:Description" element with the GPano properties.
    void WriteGPanoDescription(QXmlStreamWriter &writer) const;

    // The UserComment text of a panorama description: its character code
    // "ASCII" and three blanks, then the text with every line break as ", ".
    static QString UserComment(const QString &description);

    // The date written as DateTime; the current local time when none is set.
    void SetDateTime(const QDateTime &dateTime) { m_dateTime = dateTime; }

private:
    struct SphereSize
    {
        int32_t fullWidth = 0, fullHeight = 0, left = 0, top = 0;
    };
    // False when the output gets no photo-sphere description.
    bool photoSphereSize(SphereSize &size) const;
    QByteArray mergedXmp(const QByteArray &source) const;
    QByteArray newXmpPacket() const;

    const PanoDef &m_definition;
    QString m_application;
    QDateTime m_dateTime;
};
