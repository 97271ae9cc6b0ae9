#include "VistamerKernel/render/RenderMetadata.h"

#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"
#include "ZGFL/ZGFL_MetadataBitmap.h"
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Directory codes of the raw EXIF list and the tags this file writes.
constexpr int32_t IfdMain = GFL_EXIF_MAIN_IFD;
constexpr int32_t IfdExif = GFL_EXIF_EXIF_IFD;
constexpr int32_t IfdGps = GFL_EXIF_GPS_IFD;
constexpr uint16_t TagOrientation = 274;
constexpr uint16_t TagSoftware = 305;
constexpr uint16_t TagDateTime = 306;
constexpr uint16_t TagUserComment = 37510;
constexpr uint16_t TagPixelXDimension = 40962;
constexpr uint16_t TagPixelYDimension = 40963;
constexpr uint16_t TagFocalLengthIn35mmFilm = 41989;
constexpr uint16_t TagGpsImgDirectionRef = 16;
constexpr uint16_t TagGpsImgDirection = 17;
constexpr uint16_t TypeShort = 3;
constexpr uint16_t TypeLong = 4;

constexpr int ProjectionEquirectangular = 0;
constexpr int ProjectionPlanar = 2;
constexpr int ProjectionFisheye = 9;
// Outputs up to this many pixels in either direction get no photo-sphere packet.
constexpr int PhotoSphereMinimum = 1200;

const QString RdfNamespace = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString GPanoNamespace = QStringLiteral("http://ns.google.com/photos/1.0/panorama/");

void setText(GFL_EXIF_DATAEX *exif, int32_t ifd, uint16_t tag, const QString &text)
{
    gflBitmapSetEXIFValueString2(exif, ifd, tag, text.toLocal8Bit().constData());
}

// A pixel count as SHORT when it fits 16 bits, else as LONG.
void setDimension(GFL_EXIF_DATAEX *exif, uint16_t tag, int32_t value)
{
    const uint32_t v = uint32_t(std::max(value, 0));
    gflBitmapSetEXIFValueInt2(exif, IfdExif, tag, v <= 0xFFFFu ? TypeShort : TypeLong, v);
}

// A picture description counts as having EXIF when it says so or carries a block.
bool hasExif(const ImageDef &picture)
{
    return picture.hasExif || picture.exifInFile || picture.metadata.EXIF() != nullptr;
}

// The EXIF block of a freshly decoded file (the image core's load parameters
// with metadata), owned by the caller; null when there is none.
GFL_EXIF_DATAEX *reloadExif(const char *path)
{
    GFL_LOAD_PARAMS params;
    ZImageGetLoadParams(&params);
    params.Flags |= GFL_LOAD_METADATA;
    GFL_BITMAP *bitmap = nullptr;
    GFL_FILE_INFORMATION info{};
    if (gflLoadBitmapUTF8(path, &bitmap, &params, &info) != GFL_NO_ERROR)
        bitmap = nullptr;
    gflFreeFileInformation(&info);
    GFL_EXIF_DATAEX *exif = nullptr;
    if (bitmap && gflBitmapHasEXIF(bitmap))
        exif = gflBitmapGetEXIF2(bitmap);
    if (bitmap)
        gflFreeBitmap(bitmap);
    return exif;
}

GFL_EXIF_DATAEX *loadExif(const char *path) { return gflLoadEXIF2UTF8(path, 1); }

// A block read from the file of `picture`, owned by the caller: only from
// the file the picture was described from, which the render read. A file
// changed since (before the read or while it runs) is refused with the
// picture's own error (ImageDef::CheckUnchangedOnDisk).
template <typename Block, typename Load, typename Free>
Block *readBlock(const ImageDef &picture, Load load, Free free)
{
    picture.CheckUnchangedOnDisk();
    Block *read = load(picture.path.toUtf8().constData());
    try {
        picture.CheckUnchangedOnDisk();
    } catch (...) {
        free(read);
        throw;
    }
    return read;
}

// A picture's block into `holder`: the one its description holds, else the
// one of its file (descriptions read from files leave their blocks there).
template <typename Block, typename Load, typename Free>
void takeBlock(ZImageMetadata &holder, void (ZImageMetadata::*set)(const Block *), const Block *kept,
               const ImageDef &picture, Load load, Free free)
{
    if (kept) {
        (holder.*set)(kept);
        return;
    }
    Block *read = readBlock<Block>(picture, load, free);
    (holder.*set)(read);
    free(read);
}

// The EXIF block the image library gives a blank bitmap, owned by the caller.
GFL_EXIF_DATAEX *blankBitmapExif()
{
    ZImage blank;
    blank.Create(10, 10, GFL_RGB, 8, true);
    GFL_EXIF_DATAEX *exif = blank.bitmap ? gflBitmapGetEXIF2(blank.bitmap) : nullptr;
    blank.Free();
    return exif;
}

// An integer part of a double that fits a signed 32-bit value, or false.
bool truncated(double value, int32_t &out)
{
    if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0)
        return false;
    out = int32_t(value);
    return true;
}

// Whether a namespace-aware reader takes the packet without error.
bool namespaceWellFormed(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

} // namespace

RenderMetadata::RenderMetadata(const PanoDef &definition, QString application)
    : m_definition(definition), m_application(std::move(application))
{
}

RenderMetadata::RenderMetadata(const PanoDef &definition) : RenderMetadata(definition, kernelApplicationName) {}

// ---- EXIF ---------------------------------------------------------------------------

ZImageMetadata RenderMetadata::GetPatchesMetadata(const QVector<RenderPatch *> &patches) const
{
    QVector<QSharedPointer<ImageDef>> pictures;
    pictures.reserve(patches.size());
    for (const RenderPatch *patch : patches)
        if (patch && patch->picture >= 0 && patch->picture < m_definition.images.size())
            pictures.append(m_definition.images.at(patch->picture));
    return GetPicturesMetadata(pictures);
}

ZImageMetadata RenderMetadata::GetPicturesMetadata(const QVector<QSharedPointer<ImageDef>> &pictures) const
{
    ZImageMetadata holder;
    for (const QSharedPointer<ImageDef> &picture : pictures) {
        if (!picture)
            continue;
        const ZImageMetadata &own = picture->metadata;
        if (!holder.ICC() && picture->hasIccProfile)
            takeBlock(holder, &ZImageMetadata::SetICC, own.ICC(), *picture, gflLoadICCProfileUTF8, gflFreeICCProfile);
        if (!holder.IPTC() && picture->hasIptc)
            takeBlock(holder, &ZImageMetadata::SetIPTC, own.IPTC(), *picture, gflLoadIPTCUTF8, gflFreeIPTC);
        if (!holder.EXIF() && (own.EXIF() || picture->exifInFile)) {
            takeBlock(holder, &ZImageMetadata::SetEXIF, own.EXIF(), *picture, loadExif, gflFreeEXIF2);
            // The holder's copy is its own to rewrite.
            if (holder.EXIF())
                UpdateExif(const_cast<GFL_EXIF_DATAEX *>(holder.EXIF()));
        }
        if (!holder.XMP() && picture->hasXmp)
            takeBlock(holder, &ZImageMetadata::SetXMP, own.XMP(), *picture, gflLoadXMPUTF8, gflFreeXMP);
        if (holder.EXIF() && holder.IPTC() && holder.ICC())
            break;
    }
    if (holder.EXIF())
        return holder;

    GFL_EXIF_DATAEX *exif = nullptr;
    if (!pictures.isEmpty() && pictures.first())
        exif = readBlock<GFL_EXIF_DATAEX>(*pictures.first(), reloadExif, gflFreeEXIF2);
    if (!exif)
        exif = blankBitmapExif();
    if (exif) {
        UpdateExif(exif);
        holder.SetEXIF(exif);
        gflFreeEXIF2(exif);
    }
    return holder;
}

QString RenderMetadata::UserComment(const QString &description)
{
    QString text = description;
    text.replace(QLatin1String("\r\n"), QLatin1String(", "));
    text.replace(QLatin1Char('\n'), QLatin1String(", "));
    text.replace(QLatin1Char('\r'), QLatin1String(", "));
    return QStringLiteral("ASCII   ") + text;
}

void RenderMetadata::UpdateExif(GFL_EXIF_DATAEX *exif) const
{
    if (!exif)
        return;
    const PanoDef &def = m_definition;
    const int32_t width = def.nCols, height = def.nRows;

    gflBitmapSetEXIFValueInt2(exif, IfdMain, TagOrientation, TypeShort, 1);
    setText(exif, IfdMain, TagSoftware, m_application);
    const QDateTime now = m_dateTime.isValid() ? m_dateTime : QDateTime::currentDateTime();
    setText(exif, IfdMain, TagDateTime, now.toString(QStringLiteral("yyyy:MM:dd hh:mm:ss")));
    // The text setter stores the character code as the 8 bytes "ASCII\0\0\0".
    setText(exif, IfdExif, TagUserComment, UserComment(def.GetImageDescription()));
    setDimension(exif, TagPixelXDimension, width);
    setDimension(exif, TagPixelYDimension, height);

    // The 35 mm focal length whose diagonal angle is the output's.
    double focal = std::numeric_limits<double>::quiet_NaN();
    if (def.projectionObject && def.projection == ProjectionPlanar) {
        double lonMin, lonMax, latMin, latMax;
        def.XYnCropToThetaPhiCrop(def.x_nMin, def.x_nMax, def.y_nMin, def.y_nMax, lonMin, lonMax, latMin, latMax);
        const double diagonal = std::sqrt(double(width) * width + double(height) * height);
        focal = 43.2666 * width / (2.0 * diagonal * std::tan((lonMax - lonMin) / 2.0)) + 0.5;
    } else if (def.projectionObject && def.projection == ProjectionFisheye) {
        const QVector<double> parameters = def.projectionObject->Parameters();
        if (!parameters.isEmpty())
            focal =
                24.0 / (M_PI * parameters.first() * std::min(def.x_nMax - def.x_nMin, def.y_nMax - def.y_nMin)) + 0.5;
    }
    if (std::isfinite(focal)) {
        const double clamped = std::min(std::max(std::trunc(focal), 1.0), 65535.0);
        gflBitmapSetEXIFValueInt2(exif, IfdExif, TagFocalLengthIn35mmFilm, TypeShort, uint32_t(clamped));
    }

    QString heading, reference;
    if (GetPoseHeading(heading, reference)) {
        setText(exif, IfdGps, TagGpsImgDirectionRef, reference);
        setText(exif, IfdGps, TagGpsImgDirection, heading);
    }
}

bool RenderMetadata::GetPoseHeading(QString &heading, QString &reference) const
{
    const PanoDef &def = m_definition;
    if (!def.projectionObject || !def.projectionObject->HasAngularExtent() || def.cameras.isEmpty())
        return false;
    const int count = std::min<int>(def.images.size(), def.cameras.size());
    int chosen = -1;
    double chosenYaw = 0.0, chosenPitch = 0.0;
    for (int i = 0; i < count; ++i) {
        const ImageDef *picture = def.images.at(i).data();
        if (!picture || !hasExif(*picture))
            continue;
        double yaw, pitch, roll;
        RotationToYawPitchRoll(def.cameras.at(i).rotation, yaw, pitch, roll);
        if (chosen < 0 || std::fabs(pitch) < std::fabs(chosenPitch)) {
            chosen = i;
            chosenYaw = yaw;
            chosenPitch = pitch;
        }
    }
    if (chosen < 0)
        return false;
    const ImageExifDatas &exif = def.images.at(chosen)->exif;
    // An unset direction reads -9999: only a compass direction counts, 360
    // (north, as some cameras write it) included.
    const double direction = exif.gpsImgDirection;
    if (exif.gpsImgDirectionRef.isEmpty() || !(direction >= 0.0 && direction <= 360.0))
        return false;
    double lonMin, lonMax, latMin, latMax;
    def.XYnCropToThetaPhiCrop(def.x_nMin, def.x_nMax, def.y_nMin, def.y_nMax, lonMin, lonMax, latMin, latMax);
    float value = float(direction - (chosenYaw - (lonMin + lonMax) / 2.0) * 180.0 / M_PI);
    if (!std::isfinite(value))
        return false;
    value = std::fmod(value, 360.0f); // the loops below then turn at most once
    while (value < 0.0f)
        value += 360.0f;
    while (value >= 360.0f)
        value -= 360.0f;
    heading = QString::number(double(value), 'g', 6);
    reference = exif.gpsImgDirectionRef;
    return true;
}

// ---- Photo-sphere XMP ----------------------------------------------------------------

bool RenderMetadata::photoSphereSize(SphereSize &size) const
{
    const PanoDef &def = m_definition;
    const double spanX = def.x_nMax - def.x_nMin, spanY = def.y_nMax - def.y_nMin;
    // An empty or inverted crop has no full size.
    if (!(spanX > 0.0) || !(spanY > 0.0))
        return false;
    SphereSize s;
    if (!truncated(def.nCols / spanX, s.fullWidth) || !truncated(def.nRows / spanY, s.fullHeight)
        || !truncated(s.fullWidth * def.x_nMin, s.left) || !truncated(s.fullHeight * def.y_nMin, s.top))
        return false;
    size = s;
    return true;
}

void RenderMetadata::WriteGPanoDescription(QXmlStreamWriter &writer) const
{
    const PanoDef &def = m_definition;
    SphereSize size;
    photoSphereSize(size);
    writer.writeStartElement(QStringLiteral("rdf:Description"));
    writer.writeAttribute(QStringLiteral("rdf:about"), QString());
    writer.writeAttribute(QStringLiteral("xmlns:GPano"), GPanoNamespace);
    writer.writeAttribute(QStringLiteral("GPano:StitchingSoftware"), m_application);
    writer.writeAttribute(QStringLiteral("GPano:UsePanoramaViewer"), QStringLiteral("True"));
    writer.writeAttribute(QStringLiteral("GPano:ProjectionType"), QStringLiteral("equirectangular"));
    writer.writeAttribute(QStringLiteral("GPano:CroppedAreaImageHeightPixels"), QString::number(def.nRows));
    writer.writeAttribute(QStringLiteral("GPano:CroppedAreaImageWidthPixels"), QString::number(def.nCols));
    writer.writeAttribute(QStringLiteral("GPano:FullPanoHeightPixels"), QString::number(size.fullHeight));
    writer.writeAttribute(QStringLiteral("GPano:FullPanoWidthPixels"), QString::number(size.fullWidth));
    writer.writeAttribute(QStringLiteral("GPano:CroppedAreaLeftPixels"), QString::number(size.left));
    writer.writeAttribute(QStringLiteral("GPano:CroppedAreaTopPixels"), QString::number(size.top));
    QString heading, reference;
    if (GetPoseHeading(heading, reference))
        writer.writeAttribute(QStringLiteral("GPano:PoseHeadingDegrees"), heading);
    writer.writeAttribute(QStringLiteral("GPano:SourcePhotosCount"), QString::number(def.images.size()));
    writer.writeEndElement();
}

QByteArray RenderMetadata::newXmpPacket() const
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    writer.writeStartElement(QStringLiteral("x:xmpmeta"));
    writer.writeAttribute(QStringLiteral("xmlns:x"), QStringLiteral("adobe:ns:meta/"));
    writer.writeAttribute(QStringLiteral("x:xmptk"), QStringLiteral("Adobe XMP Core 5.1.0-jc003"));
    writer.writeStartElement(QStringLiteral("rdf:RDF"));
    writer.writeAttribute(QStringLiteral("xmlns:rdf"), RdfNamespace);
    WriteGPanoDescription(writer);
    writer.writeEndElement();
    writer.writeEndElement();
    return out;
}

// The source packet copied element by element with the description put in
// before the end of its "rdf:RDF" (or of "x:xmpmeta"); earlier GPano
// properties are dropped. Empty when the source gives no place for the
// description or does not parse: a document type, an error, a prefix without
// its namespace, or a packet that has no description after the copy.
QByteArray RenderMetadata::mergedXmp(const QByteArray &source) const
{
    if (source.isEmpty() || uint64_t(source.size()) > kMaxSourceXmpBytes)
        return QByteArray();
    QXmlStreamReader reader(source);
    reader.setNamespaceProcessing(false);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    bool written = false, sawRdf = false, inDescription = false;
    int descriptionDepth = 0, depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument: break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // No document types: their entities could expand without bound.
            return QByteArray();
        case QXmlStreamReader::StartElement: {
            const QString name = reader.qualifiedName().toString();
            if (inDescription && name.startsWith(QLatin1String("GPano:"))) {
                // A GPano property written as an element: the new description replaces it.
                reader.skipCurrentElement();
                if (reader.hasError())
                    return QByteArray();
                break;
            }
            ++depth;
            const bool description = name == QLatin1String("rdf:Description");
            if (name == QLatin1String("rdf:RDF"))
                sawRdf = true;
            if (description && !inDescription) {
                inDescription = true;
                descriptionDepth = depth;
            }
            writer.writeStartElement(name);
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                const QString attributeName = attribute.qualifiedName().toString();
                if (description && attributeName.contains(QLatin1String("GPano")))
                    continue;
                writer.writeAttribute(attributeName, attribute.value().toString());
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QStringRef name = reader.qualifiedName();
            if (!written && name == QLatin1String("rdf:RDF")) {
                WriteGPanoDescription(writer);
                written = true;
            } else if (!written && name == QLatin1String("x:xmpmeta")) {
                if (!sawRdf) {
                    writer.writeStartElement(QStringLiteral("rdf:RDF"));
                    writer.writeAttribute(QStringLiteral("xmlns:rdf"), RdfNamespace);
                    WriteGPanoDescription(writer);
                    writer.writeEndElement();
                } else {
                    WriteGPanoDescription(writer);
                }
                written = true;
            }
            if (inDescription && depth == descriptionDepth)
                inDescription = false;
            --depth;
            writer.writeEndElement();
            break;
        }
        case QXmlStreamReader::Characters:
            // Text of the properties (titles, creators, rights) is kept; the
            // layout whitespace is the writer's own.
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else if (!reader.isWhitespace())
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::Comment: writer.writeComment(reader.text().toString()); break;
        case QXmlStreamReader::ProcessingInstruction:
            writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                                              reader.processingInstructionData().toString());
            break;
        case QXmlStreamReader::EndDocument: writer.writeEndDocument(); break;
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::NoToken: break;
        }
    }
    // The copy reads names as plain text; readers of the file resolve
    // prefixes, so a packet with an undeclared prefix is not kept.
    if (reader.hasError() || !written || !namespaceWellFormed(out))
        return QByteArray();
    return out;
}

void RenderMetadata::AddPhotoSphereXmp(ZImageMetadata &holder) const
{
    const PanoDef &def = m_definition;
    SphereSize size;
    if (def.projection != ProjectionEquirectangular || def.nCols <= PhotoSphereMinimum
        || def.nRows <= PhotoSphereMinimum || !photoSphereSize(size))
        return;
    QByteArray source;
    if (const GFL_XMP_DATA *xmp = holder.XMP())
        if (xmp->Data && xmp->Length > 0)
            source = QByteArray(reinterpret_cast<const char *>(xmp->Data),
                                int(std::min<uint32_t>(xmp->Length, kMaxSourceXmpBytes + 1)));
    QByteArray packet = mergedXmp(source);
    if (packet.isEmpty())
        packet = newXmpPacket();
    GFL_XMP_DATA block;
    block.Data = reinterpret_cast<unsigned char *>(packet.data());
    block.Length = uint32_t(packet.size());
    holder.SetXMP(&block);
}
