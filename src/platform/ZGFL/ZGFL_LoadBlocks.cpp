// The raw metadata blocks of a file (EXIF as a TIFF-structured block, IPTC-IIM
// records, the XMP packet, the ICC profile) and the EXIF thumbnail, read with
// Exiv2 for every format alike. A file Exiv2 cannot parse simply has no blocks.
#include "ZGFL_Decode.h"

#include <exiv2/exiv2.hpp>
#include <memory>
#include <mutex>

namespace zgfl {
namespace {

void initExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

} // namespace

GFL_BITMAP_METADATA *readMetadataBlocks(const char *path)
{
    initExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(std::string(path));
        if (!image.get())
            return nullptr;
        image->readMetadata();
        // Held until handed out: an Exiv2 exception below must not leak it.
        std::unique_ptr<GFL_BITMAP_METADATA, void (*)(GFL_BITMAP_METADATA *)> held(gflAllocMetadata(), gflFreeMetadata);
        GFL_BITMAP_METADATA *m = held.get();
        if (!m)
            return nullptr;
        bool any = false;
        if (!image->exifData().empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob,
                                      image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian,
                                      image->exifData());
            if (!blob.empty() && blob.size() < 0xFFFFFFFFu)
                any |= gflMetadataSetBlock(m->Exif, m->ExifLength, blob.data(), uint32_t(blob.size())) && m->Exif;
        }
        if (!image->iptcData().empty()) {
            const Exiv2::DataBuf buf = Exiv2::IptcParser::encode(image->iptcData());
            if (buf.size_ > 0)
                any |= gflMetadataSetBlock(m->Iptc, m->IptcLength, buf.pData_, uint32_t(buf.size_)) && m->Iptc;
        }
        const std::string &xmp = image->xmpPacket();
        if (!xmp.empty() && xmp.size() < 0xFFFFFFFFu)
            any |= gflMetadataSetBlock(m->Xmp, m->XmpLength, xmp.data(), uint32_t(xmp.size())) && m->Xmp;
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf *icc = image->iccProfile();
            if (icc && icc->size_ > 0)
                any |= gflMetadataSetBlock(m->Icc, m->IccLength, icc->pData_, uint32_t(icc->size_)) && m->Icc;
        }
        return any ? held.release() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

std::string exifThumbnail(const char *path)
{
    initExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(std::string(path));
        if (!image.get())
            return std::string();
        image->readMetadata();
        Exiv2::ExifThumbC thumb(image->exifData());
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
