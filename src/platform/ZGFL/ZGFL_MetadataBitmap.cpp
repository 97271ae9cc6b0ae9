/*
 * Reports which metadata blocks a bitmap carries in memory and decodes them on request, without
 * opening the picture file. Every getter depends on the matching presence test, so a null bitmap,
 * a missing block or a zero length gives null. EXIF and IPTC bytes are parsed by Exiv2 first and
 * then turned into lists, while XMP and ICC bytes go directly to their block builders.
 */
#include "ZGFL_MetadataBitmap.h"
#include "ZGFL_MetadataExiv.h"

using namespace ZGFLExiv;

static const GFL_BITMAP_METADATA *metaOf(const GFL_BITMAP *bitmap) { return bitmap ? bitmap->MetaData : nullptr; }

int gflBitmapHasEXIF(const GFL_BITMAP *bitmap)
{
    const GFL_BITMAP_METADATA *m = metaOf(bitmap);
    // Pointer and length must both be set: a non-null pointer with length 0 counts as absent.
    return m && m->Exif && m->ExifLength > 0 ? 1 : 0;
}

int gflBitmapHasIPTC(const GFL_BITMAP *bitmap)
{
    const GFL_BITMAP_METADATA *m = metaOf(bitmap);
    return m && m->Iptc && m->IptcLength > 0 ? 1 : 0;
}

int gflBitmapHasXMP(const GFL_BITMAP *bitmap)
{
    const GFL_BITMAP_METADATA *m = metaOf(bitmap);
    return m && m->Xmp && m->XmpLength > 0 ? 1 : 0;
}

int gflBitmapHasICCProfile(const GFL_BITMAP *bitmap)
{
    const GFL_BITMAP_METADATA *m = metaOf(bitmap);
    return m && m->Icc && m->IccLength > 0 ? 1 : 0;
}

// The EXIF block of the bitmap decoded by Exiv2 (TIFF structure, no "Exif\0\0").
static bool decodeExif(const GFL_BITMAP *bitmap, Exiv2::ExifData &exif, Exiv2::ByteOrder &order)
{
    if (!gflBitmapHasEXIF(bitmap))
        return false;
    initExiv2();
    const GFL_BITMAP_METADATA *m = metaOf(bitmap);
    try {
        // The order comes from the TIFF header ("II" little-endian, "MM" big-endian); rawList
        // needs it because its entries keep file-order bytes.
        order = Exiv2::ExifParser::decode(exif, m->Exif, m->ExifLength);
        return !exif.empty();
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    // Exceptions end here too; exif may then be partly filled, so callers use it only after true.
    return false;
}

GFL_EXIF_DATA *gflBitmapGetEXIF(const GFL_BITMAP *bitmap, int)
{
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    return decodeExif(bitmap, exif, order) ? textList(exif) : nullptr;
}

GFL_EXIF_DATAEX *gflBitmapGetEXIF2(const GFL_BITMAP *bitmap)
{
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    return decodeExif(bitmap, exif, order) ? rawList(exif, order) : nullptr;
}

// Parses once for both lists. Both output pointers are written unconditionally, so neither may be
// null.
void gflBitmapGetEXIFLists(const GFL_BITMAP *bitmap, GFL_EXIF_DATA **list, GFL_EXIF_DATAEX **raw)
{
    *list = nullptr;
    *raw = nullptr;
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    if (!decodeExif(bitmap, exif, order))
        return;
    *list = textList(exif);
    *raw = rawList(exif, order);
}

GFL_IPTC_DATA *gflBitmapGetIPTC(const GFL_BITMAP *bitmap)
{
    if (!gflBitmapHasIPTC(bitmap))
        return nullptr;
    initExiv2();
    const GFL_BITMAP_METADATA *m = metaOf(bitmap);
    try {
        Exiv2::IptcData iptc;
        // Exiv2 reports malformed IPTC by a non-zero result as well as by exceptions.
        if (Exiv2::IptcParser::decode(iptc, m->Iptc, m->IptcLength) != 0)
            return nullptr;
        return iptcBlock(iptc);
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    return nullptr;
}

GFL_XMP_DATA *gflBitmapGetXMPEx(const GFL_BITMAP *bitmap)
{
    const GFL_BITMAP_METADATA *m = metaOf(bitmap);
    // m may be null; it is dereferenced only after the presence test succeeds.
    return gflBitmapHasXMP(bitmap) ? xmpBlockOf(m->Xmp, m->XmpLength) : nullptr;
}

GFL_ICC_DATA *gflBitmapGetICCProfileEx(const GFL_BITMAP *bitmap)
{
    const GFL_BITMAP_METADATA *m = metaOf(bitmap);
    return gflBitmapHasICCProfile(bitmap) ? iccBlockOf(m->Icc, m->IccLength) : nullptr;
}
