// The raw metadata blocks of a file (EXIF as a TIFF-structured block, IPTC-IIM
// records, the XMP packet, the ICC profile) and the EXIF thumbnail. JPEG files
// give theirs from the segments their decoder saved; other formats are read
// with Exiv2, once per file (ZGFLExiv::openImage). A file Exiv2 cannot parse
// simply has no blocks. A JPEG's XMP packet is kept as it is and never parsed
// (Exiv2's XMP toolkit parses behind one lock of the whole process, which the
// reading threads of an import would queue for); Exiv2's readers of the other
// formats parse theirs.
#include "ZGFL_Decode.h"
#include "ZGFL_MetadataExiv.h"

#include <memory>

namespace zgfl {

namespace {

using HeldMetadata = std::unique_ptr<GFL_BITMAP_METADATA, void (*)(GFL_BITMAP_METADATA *)>;

// The record when it holds a block; freed and null otherwise.
GFL_BITMAP_METADATA *unlessEmpty(HeldMetadata &held)
{
    const GFL_BITMAP_METADATA *m = held.get();
    return m && (m->Exif || m->Iptc || m->Xmp || m->Icc) ? held.release() : nullptr;
}

bool fitsBlock(size_t length) { return length > 0 && length < 0xFFFFFFFFu; }

} // namespace

GFL_BITMAP_METADATA *readMetadataBlocks(const char *path)
{
    try {
        Exiv2::Image *image = ZGFLExiv::openImage(path);
        if (!image)
            return nullptr;
        // Held until handed out: an Exiv2 exception below must not leak it.
        HeldMetadata held(gflAllocMetadata(), gflFreeMetadata);
        GFL_BITMAP_METADATA *m = held.get();
        if (!m)
            return nullptr;
        if (!image->exifData().empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob,
                                      image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian,
                                      image->exifData());
            if (fitsBlock(blob.size()))
                gflMetadataSetBlock(m->Exif, m->ExifLength, blob.data(), uint32_t(blob.size()));
        }
        if (!image->iptcData().empty()) {
            const Exiv2::DataBuf buf = Exiv2::IptcParser::encode(image->iptcData());
            if (buf.size_ > 0)
                gflMetadataSetBlock(m->Iptc, m->IptcLength, buf.pData_, uint32_t(buf.size_));
        }
        const std::string &xmp = image->xmpPacket();
        if (fitsBlock(xmp.size()))
            gflMetadataSetBlock(m->Xmp, m->XmpLength, xmp.data(), uint32_t(xmp.size()));
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf *icc = image->iccProfile();
            if (icc && icc->size_ > 0)
                gflMetadataSetBlock(m->Icc, m->IccLength, icc->pData_, uint32_t(icc->size_));
        }
        return unlessEmpty(held);
    } catch (...) {
        return nullptr;
    }
}

GFL_BITMAP_METADATA *metadataFromJpegSegments(const JpegSegments &segments)
{
    HeldMetadata held(gflAllocMetadata(), gflFreeMetadata);
    GFL_BITMAP_METADATA *m = held.get();
    if (!m)
        return nullptr;
    if (fitsBlock(segments.exifLength))
        gflMetadataSetBlock(m->Exif, m->ExifLength, segments.exif, uint32_t(segments.exifLength));
    if (fitsBlock(segments.xmpLength))
        gflMetadataSetBlock(m->Xmp, m->XmpLength, segments.xmp, uint32_t(segments.xmpLength));
    if (fitsBlock(segments.iccLength))
        gflMetadataSetBlock(m->Icc, m->IccLength, segments.icc, uint32_t(segments.iccLength));
    if (!segments.photoshop.empty()) {
        // The IPTC records of every IPTC resource, joined; kept only when
        // they decode, as Exiv2's own reader keeps them.
        ZGFLExiv::initExiv2();
        const auto *data = reinterpret_cast<const Exiv2::byte *>(segments.photoshop.data());
        const Exiv2::byte *at = data;
        const Exiv2::byte *const end = data + segments.photoshop.size();
        std::string records;
        const Exiv2::byte *record = nullptr;
        uint32_t header = 0, length = 0;
        while (at < end && Exiv2::Photoshop::locateIptcIrb(at, long(end - at), &record, &header, &length) == 0) {
            const uint64_t room = uint64_t(end - record);
            if (header > room || length > room - header)
                break;
            records.append(reinterpret_cast<const char *>(record) + header, length);
            at = record + header + length + (length & 1);
        }
        Exiv2::IptcData iptc;
        if (fitsBlock(records.size())
            && Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte *>(records.data()),
                                         uint32_t(records.size()))
                == 0
            && !iptc.empty())
            gflMetadataSetBlock(m->Iptc, m->IptcLength, records.data(), uint32_t(records.size()));
    }
    return unlessEmpty(held);
}

std::string exifThumbnail(const GFL_BITMAP_METADATA *metadata)
{
    if (!metadata || !metadata->Exif || metadata->ExifLength == 0)
        return std::string();
    ZGFLExiv::initExiv2();
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, metadata->Exif, metadata->ExifLength);
        Exiv2::ExifThumbC thumb(exif);
        if (std::string(thumb.mimeType()) != "image/jpeg")
            return std::string();
        const Exiv2::DataBuf buf = thumb.copy();
        if (buf.size_ <= 0)
            return std::string();
        return std::string(reinterpret_cast<const char *>(buf.pData_), size_t(buf.size_));
    } catch (...) {
        return std::string();
    }
}

} // namespace zgfl
