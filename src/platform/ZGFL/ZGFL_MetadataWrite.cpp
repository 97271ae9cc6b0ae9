/*
 * Turns metadata into the raw blocks kept in a bitmap's MetaData, and turns those blocks into what
 * the file writers need. The EXIF value setters edit an entry list, and gflBitmapSetEXIF2 encodes
 * that list as it stands at the call, so later edits need another call. The other gflBitmapSet
 * functions replace their block directly. For output, PNG takes text chunks, embedMetadataExiv2
 * adds the blocks to a file on disk, and TIFF gets EXIF and GPS directories through libtiff, whose
 * entries are then corrected in the file where libtiff's type differs from the standard one.
 */
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZGFL/ZGFL_SaveWriters.h"

#include "ZGFL/ZGFL_MetadataExiv.h"
#include <tiffio.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// Exiv2 keys need a group name besides the tag number. Null makes exifFromList skip the entry,
// while the text setter goes on and treats the tag as ASCII.
const char *groupOfIfd(int32_t ifd)
{
    switch (ifd) {
    case GFL_EXIF_MAIN_IFD: return "Image";
    case GFL_EXIF_EXIF_IFD: return "Photo";
    case GFL_EXIF_INTEROP_IFD: return "Iop";
    case GFL_EXIF_GPS_IFD: return "GPSInfo";
    default: return nullptr; // thumbnail IFD and maker notes are not carried
    }
}

// IFD0 tags that describe the layout of the file they came from.
bool isLayoutTag(uint16_t tag)
{
    // Only the tag number is compared, so exifFromList drops these numbers from every IFD it
    // carries, not just from IFD0.
    switch (tag) {
    case 0x00FE:
    case 0x00FF:
    case 0x0100:
    case 0x0101:
    case 0x0102:
    case 0x0103:
    case 0x0106:
    case 0x0111:
    case 0x0115:
    case 0x0116:
    case 0x0117:
    case 0x011A:
    case 0x011B:
    case 0x011C:
    case 0x0128:
    case 0x013D:
    case 0x0140:
    case 0x0142:
    case 0x0143:
    case 0x0144:
    case 0x0145:
    case 0x014A:
    case 0x0152:
    case 0x0153:
    case 0x0201:
    case 0x0202:
    case 0x02BC:
    case 0x83BB:
    case 0x8769:
    case 0x8773:
    case 0x8825:
    case 0xA005:
    case 0x927C: return true;
    default: return false;
    }
}

// Converts the raw list to Exiv2's container, dropping what cannot be carried. The result may be
// empty, which the caller has to check.
Exiv2::ExifData exifFromList(const GFL_EXIF_DATAEX *list)
{
    Exiv2::ExifData exif;
    const Exiv2::ByteOrder order = list->UseMsbf ? Exiv2::bigEndian : Exiv2::littleEndian;
    for (const GFL_EXIF_ENTRYEX *e = list->Root; e; e = e->Next) {
        const char *group = groupOfIfd(e->Ifd);
        // Formats 1 to 12 are the TIFF type codes, and Exiv2's TypeId uses the same numbers, which
        // is what makes the cast below valid.
        if (!group || isLayoutTag(e->Tag) || e->Format < 1 || e->Format > 12 || e->DataLength < 0)
            continue;
        if (e->DataLength > 0 && !e->Data)
            continue;
        // The try block sits inside the loop so that an entry Exiv2 rejects costs only itself and
        // the rest of the list is still converted.
        try {
            Exiv2::Value::AutoPtr value = Exiv2::Value::create(Exiv2::TypeId(e->Format));
            if (e->DataLength > 0)
                value->read(reinterpret_cast<const Exiv2::byte *>(e->Data), long(e->DataLength), order);
            exif.add(Exiv2::ExifKey(e->Tag, group), value.get());
        } catch (const Exiv2::AnyError &) {
        } catch (const std::exception &) {
        }
    }
    return exif;
}

// A GPS directory without GPSVersionID (one that only the output's heading
// opened) gets the version of the EXIF 2.3 standard, which makes it
// mandatory there.
void addGpsVersion(Exiv2::ExifData &exif)
{
    const Exiv2::ExifKey version("Exif.GPSInfo.GPSVersionID");
    if (exif.findKey(version) != exif.end())
        return;
    for (const Exiv2::Exifdatum &d : exif) {
        if (d.groupName() == "GPSInfo") {
            // The text is parsed into four BYTE components: 2, 3, 0 and 0.
            Exiv2::DataValue bytes(Exiv2::unsignedByte);
            bytes.read("2 3 0 0");
            exif.add(version, &bytes);
            return;
        }
    }
}

// Replaces the data of entry (ifd, tag) or appends a new entry, in the
// library's memory like the reader's entries, so that gflFreeEXIF2 releases
// both.
void setRawEntry(GFL_EXIF_DATAEX *data, int32_t ifd, uint16_t tag, uint16_t format, int32_t count, const void *bytes,
                 size_t length)
{
    // The limit is 64 MiB (67,108,864 bytes), which also keeps the length within the int32_t
    // DataLength. A longer value leaves the list unchanged.
    if (length > size_t(64) << 20)
        return;
    // The copy is made before the list is touched, so a failed allocation leaves the old entry and
    // its data in place.
    char *copy = nullptr;
    if (length > 0) {
        copy = static_cast<char *>(gflMemoryAlloc(length));
        if (!copy)
            return;
        std::memcpy(copy, bytes, length);
    }
    // `tail` is the link that a new entry will fill: the Root pointer for an empty list, otherwise
    // the Next of the last entry. This spares a special case for the first entry.
    GFL_EXIF_ENTRYEX **tail = &data->Root;
    GFL_EXIF_ENTRYEX *entry = nullptr;
    for (GFL_EXIF_ENTRYEX *e = data->Root; e; e = e->Next) {
        if (e->Ifd == ifd && e->Tag == tag) {
            entry = e;
            break;
        }
        tail = &e->Next;
    }
    if (!entry) {
        entry = static_cast<GFL_EXIF_ENTRYEX *>(gflMemoryAlloc(sizeof(GFL_EXIF_ENTRYEX)));
        if (!entry) {
            gflMemoryFree(copy);
            return;
        }
        // Zeroing makes Next null, which ends the list at this entry, and Data null until the copy
        // is stored below.
        std::memset(entry, 0, sizeof(GFL_EXIF_ENTRYEX));
        entry->Tag = tag;
        entry->Ifd = ifd;
        *tail = entry;
    }
    gflMemoryFree(entry->Data);
    entry->Data = copy;
    entry->DataLength = int32_t(length);
    entry->Format = format;
    entry->NumberOfComponents = count;
    // Data of up to 4 bytes is mirrored in Value byte for byte, in the list's order and not the
    // machine's: SHORT 6 in an MSBF list gives the bytes 00 06 00 00. Longer data leaves Value at
    // 0.
    entry->Value = 0;
    if (length > 0 && length <= 4)
        std::memcpy(&entry->Value, bytes, length);
}

// `size` bytes of `value` in the list's byte order.
void putValue(unsigned char *out, uint32_t value, int size, bool msbf)
{
    // With size 2, the value 0x0102 becomes 01 02 when msbf is set and 02 01 when it is not. Bytes
    // of the value above `size` are dropped.
    for (int b = 0; b < size; ++b)
        out[b] = msbf ? static_cast<unsigned char>(value >> (8 * (size - 1 - b)))
                      : static_cast<unsigned char>(value >> (8 * b));
}

// Creates the metadata structure on first use. It can still return null when the allocation fails,
// so each setter tests the result.
GFL_BITMAP_METADATA *metadataOf(GFL_BITMAP *b)
{
    if (!b->MetaData)
        b->MetaData = gflAllocMetadata();
    return b->MetaData;
}

} // namespace

void gflBitmapSetEXIFValueString2(GFL_EXIF_DATAEX *data, int32_t ifd, uint16_t tag, const char *value)
{
    if (!data || !value)
        return;
    std::string text(value);
    // The tag's own type decides how the text is stored: numbers given as
    // text (such as GPSImgDirection) are converted, C locale.
    Exiv2::TypeId type = Exiv2::asciiString;
    // When the IFD has no group, or Exiv2 does not accept the tag, the type stays ASCII and the
    // text is stored as given.
    if (const char *group = groupOfIfd(ifd)) {
        try {
            type = Exiv2::ExifKey(tag, group).defaultTypeId();
        } catch (const Exiv2::AnyError &) {
        }
    }
    if (tag == 0x9286 || type == Exiv2::comment) { // UserComment: character code, then the text
        // "ASCII" with three blanks has its code rewritten, and a text with no code gets one in
        // front, so "Hi" becomes 10 bytes. A text of 8 bytes or more that starts with "ASCII" in
        // another form is kept. The explicit length 8 is needed because the literal contains NUL
        // bytes.
        if (text.compare(0, 8, "ASCII   ") == 0)
            text.replace(0, 8, std::string("ASCII\0\0\0", 8));
        else if (text.size() < 8 || text.compare(0, 5, "ASCII") != 0)
            text.insert(0, std::string("ASCII\0\0\0", 8));
        // Type 7 is UNDEFINED: the count is the byte count, code included, and no terminator is
        // added.
        setRawEntry(data, ifd, tag, 7, int32_t(text.size()), text.data(), text.size());
        return;
    }
    double number = 0;
    const char *end = text.data() + text.size();
    // The whole text must be a number: "123.5" is one, but "123.5 m" stops early and is stored as
    // ASCII. The empty text needs its own test, because there the parser also stops at the end.
    const bool isNumber = std::from_chars(text.data(), end, number).ptr == end && !text.empty();
    if (isNumber && (type == Exiv2::unsignedRational || type == Exiv2::signedRational)) {
        // The number is approximated by a fraction: 123.5 can be held as 247/2, numerator in the
        // first four bytes and denominator in the last four. The casts below keep the bits of a
        // negative numerator.
        const Exiv2::Rational r = Exiv2::floatToRationalCast(float(number));
        unsigned char bytes[8];
        putValue(bytes, uint32_t(r.first), 4, data->UseMsbf);
        putValue(bytes + 4, uint32_t(r.second), 4, data->UseMsbf);
        setRawEntry(data, ifd, tag, uint16_t(type), 1, bytes, 8);
        return;
    }
    if (isNumber && (type == Exiv2::unsignedShort || type == Exiv2::unsignedLong)) {
        // The conversion to an integer drops any fraction, so "6.7" is stored as 6.
        gflBitmapSetEXIFValueInt2(data, ifd, tag, uint16_t(type), uint32_t(number));
        return;
    }
    // Type 2 is ASCII, and its count includes the terminator: "abc" is stored as 4 bytes. Numeric
    // texts for tags of the remaining types also end up here.
    setRawEntry(data, ifd, tag, 2, int32_t(text.size() + 1), text.c_str(), text.size() + 1);
}

void gflBitmapSetEXIFValueInt2(GFL_EXIF_DATAEX *data, int32_t ifd, uint16_t tag, uint16_t type, uint32_t value)
{
    if (!data)
        return;
    int size;
    // The type code fixes the number of bytes stored. Signed values arrive as their two's
    // complement bits in `value`, and a value too wide for its type loses its high bytes: 70000 as
    // SHORT becomes 4464.
    switch (type) {
    case 1: size = 1; break;
    case 3:
    case 8: size = 2; break;
    case 4:
    case 9: size = 4; break;
    default: return;
    }
    unsigned char bytes[4];
    putValue(bytes, value, size, data->UseMsbf);
    setRawEntry(data, ifd, tag, type, 1, bytes, size_t(size));
}

void gflBitmapSetEXIF2(GFL_BITMAP *bitmap, const GFL_EXIF_DATAEX *list)
{
    if (!bitmap)
        return;
    GFL_BITMAP_METADATA *m = metadataOf(bitmap);
    if (!m)
        return;
    // The old block goes first, so an empty list, an encoding error or an oversized result leaves
    // the bitmap without EXIF and not with outdated data.
    gflMetadataSetBlock(m->Exif, m->ExifLength, nullptr, 0);
    if (!list || !list->Root)
        return;
    try {
        Exiv2::ExifData exif = exifFromList(list);
        // This happens when every entry was filtered out, for instance in a list holding nothing
        // but layout tags.
        if (exif.empty())
            return;
        addGpsVersion(exif);
        Exiv2::Blob blob;
        // The block is encoded in the list's own byte order.
        Exiv2::ExifParser::encode(blob, list->UseMsbf ? Exiv2::bigEndian : Exiv2::littleEndian, exif);
        if (!blob.empty() && blob.size() < (size_t(64) << 20))
            gflMetadataSetBlock(m->Exif, m->ExifLength, blob.data(), uint32_t(blob.size()));
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
}

void gflBitmapSetIPTC(GFL_BITMAP *bitmap, const GFL_IPTC_DATA *iptc)
{
    if (!bitmap)
        return;
    GFL_BITMAP_METADATA *m = metadataOf(bitmap);
    if (!m)
        return;
    // As with EXIF, the old block is removed before the new one is built, so a failure below
    // leaves none.
    gflMetadataSetBlock(m->Iptc, m->IptcLength, nullptr, 0);
    if (!iptc || !iptc->NumberOfItems || !iptc->ItemsList)
        return;
    try {
        Exiv2::IptcData data;
        for (uint32_t i = 0; i < iptc->NumberOfItems; ++i) {
            const GFL_IPTC_ENTRY &e = iptc->ItemsList[i];
            // Id packs the record number in its second byte and the data set in its lowest: 0x0219
            // is record 2, data set 25. Exiv2's functions take the data set first.
            const uint16_t record = uint16_t((e.Id >> 8) & 0xFF), set = uint16_t(e.Id & 0xFF);
            Exiv2::Value::AutoPtr value = Exiv2::Value::create(Exiv2::IptcDataSets::dataSetType(set, record));
            // The text is parsed according to the data set's type, so a malformed date, for
            // example, drops that item only. A null text counts as empty.
            if (value->read(e.Value ? std::string(e.Value) : std::string()) != 0)
                continue;
            data.add(Exiv2::IptcKey(set, record), value.get());
        }
        const Exiv2::DataBuf buf = Exiv2::IptcParser::encode(data);
        if (buf.size_ > 0)
            gflMetadataSetBlock(m->Iptc, m->IptcLength, buf.pData_, uint32_t(buf.size_));
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
}

// The packet is stored as given; the xpacket wrapper is added by wrappedXmp when a file is
// written.
void gflBitmapSetXMP(GFL_BITMAP *bitmap, const GFL_XMP_DATA *xmp)
{
    if (!bitmap)
        return;
    if (GFL_BITMAP_METADATA *m = metadataOf(bitmap))
        gflMetadataSetBlock(m->Xmp, m->XmpLength, xmp ? xmp->Data : nullptr, xmp ? xmp->Length : 0);
}

void gflBitmapSetICCProfile(GFL_BITMAP *bitmap, const unsigned char *data, uint32_t length)
{
    if (!bitmap)
        return;
    if (GFL_BITMAP_METADATA *m = metadataOf(bitmap))
        gflMetadataSetBlock(m->Icc, m->IccLength, data, data ? length : 0);
}

namespace ZGFLWrite {

// Returns the packet with an xpacket wrapper, adding one only if there is none. The length is
// needed because the block is not taken to be NUL-terminated.
std::string wrappedXmp(const uint8_t *packet, uint32_t length)
{
    std::string xmp(reinterpret_cast<const char *>(packet), length);
    // Readers look for the wrapper at the packet's first byte: blanks before
    // it (a rewritten packet's line break) are not the packet's.
    const size_t start = xmp.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && xmp.compare(start, 9, "<?xpacket") == 0)
        return xmp.substr(start);
    if (xmp.find("<?xpacket") != std::string::npos)
        return xmp; // a wrapper elsewhere: not wrapped twice
    // The begin attribute holds the UTF-8 byte order mark, and end="w" marks the packet as
    // writable in place.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + xmp + "\n<?xpacket end=\"w\"?>";
}

std::vector<PngTextChunk> pngTextChunks(const GFL_BITMAP_METADATA *meta)
{
    std::vector<PngTextChunk> chunks;
    if (!meta)
        return chunks;
    if (meta->Xmp && meta->XmpLength)
        chunks.push_back({"XML:com.adobe.xmp", wrappedXmp(meta->Xmp, meta->XmpLength), true});
    if (meta->Iptc && meta->IptcLength) {
        ZGFLExiv::initExiv2();
        // A failure here loses only the IPTC chunk, since the XMP chunk is already in the list.
        try {
            Exiv2::IptcData iptc;
            if (Exiv2::IptcParser::decode(iptc, meta->Iptc, meta->IptcLength) == 0 && !iptc.empty()) {
                // The null pointer and zero length mean there is no earlier resource block to
                // merge with: a new Photoshop block is built around the IPTC data.
                const Exiv2::DataBuf block = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
                static const char digits[] = "0123456789abcdef";
                char head[32];
                // The header gives the size in bytes, not in hex digits, right-aligned in 8
                // columns. Even the longest possible size fits in the 32 bytes of `head`.
                std::snprintf(head, sizeof head, "\niptc\n%8ld\n", block.size_);
                std::string text = head;
                for (long i = 0; i < block.size_; ++i) {
                    text += digits[block.pData_[i] >> 4];
                    text += digits[block.pData_[i] & 15];
                    // Each line holds 36 bytes as 72 hex digits. The single condition ends the
                    // last line too, without a second line break when the size is a multiple of
                    // 36.
                    if (i % 36 == 35 || i + 1 == block.size_)
                        text += '\n';
                }
                chunks.push_back({"Raw profile type iptc", text, false});
            }
        } catch (const Exiv2::AnyError &) {
        }
    }
    return chunks;
}

// Adds the blocks to an image file that already exists at `path`. Having no metadata counts as
// success; an Exiv2 exception becomes GFL_ERROR_FILE_WRITE.
GFL_ERROR embedMetadataExiv2(const std::string &path, const GFL_BITMAP_METADATA *meta, uint16_t xdpi, uint16_t ydpi)
{
    if (!meta)
        return GFL_NO_ERROR;
    ZGFLExiv::initExiv2();
    try {
        // The file's present metadata is not read, so the image object holds just the blocks set
        // below.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return GFL_ERROR_FILE_WRITE;
        if (meta->Exif && meta->ExifLength) {
            Exiv2::ExifData data;
            Exiv2::ExifParser::decode(data, meta->Exif, meta->ExifLength);
            // exifFromList leaves the resolution tags out of the block as layout tags, so they are
            // set here from the output's own resolution. Unit 2 is the inch, and the uint16_t cast
            // makes Exiv2 store it as a SHORT.
            data["Exif.Image.XResolution"] = Exiv2::URational(xdpi, 1);
            data["Exif.Image.YResolution"] = Exiv2::URational(ydpi, 1);
            data["Exif.Image.ResolutionUnit"] = uint16_t(2);
            image->setExifData(data);
        }
        if (meta->Iptc && meta->IptcLength) {
            Exiv2::IptcData iptc;
            if (Exiv2::IptcParser::decode(iptc, meta->Iptc, meta->IptcLength) == 0)
                image->setIptcData(iptc);
        }
        if (meta->Xmp && meta->XmpLength) {
            image->setXmpPacket(wrappedXmp(meta->Xmp, meta->XmpLength));
            // Makes Exiv2 write the packet text itself and not a new serialisation of its parsed
            // properties.
            image->writeXmpFromPacket(true);
        }
        if (meta->Icc && meta->IccLength) {
            Exiv2::DataBuf icc(meta->Icc, long(meta->IccLength));
            // The false turns off Exiv2's validity test of the profile, so the bytes are passed on
            // as they are.
            image->setIccProfile(icc, false);
        }
        // Nothing reaches the file before this call.
        image->writeMetadata();
    } catch (const Exiv2::AnyError &) {
        return GFL_ERROR_FILE_WRITE;
    } catch (const std::exception &) {
        return GFL_ERROR_FILE_WRITE;
    }
    return GFL_NO_ERROR;
}

namespace {

// The standard type of a tag of `d`'s group (Exiv2's table).
Exiv2::TypeId standardType(const Exiv2::Exifdatum &d)
{
    // An unknown tag gives invalidTypeId, which matches neither integer type in setTiffField, so
    // libtiff's type is then used unchanged.
    try {
        return Exiv2::ExifKey(d.tag(), d.groupName()).defaultTypeId();
    } catch (const Exiv2::AnyError &) {
        return Exiv2::invalidTypeId;
    }
}

// Reads an integer of up to 8 bytes in the file's byte order: the bytes 01 02 are 258 with msb set
// and 513 without. putFileUint is the inverse.
uint64_t fileUint(const uint8_t *p, int size, bool msb)
{
    uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v |= uint64_t(p[i]) << (8 * (msb ? size - 1 - i : i));
    return v;
}

void putFileUint(uint8_t *p, uint64_t v, int size, bool msb)
{
    for (int i = 0; i < size; ++i)
        p[i] = uint8_t(v >> (8 * (msb ? size - 1 - i : i)));
}

// Sets one EXIF or GPS field of the current custom directory from an Exiv2
// value, following libtiff's own description of the field; a field whose
// description disagrees with the standard type is noted in `retyped`.
void setTiffField(TIFF *tif, const Exiv2::Exifdatum &d, std::vector<RetypedEntry> &retyped)
{
    // The lookup works on the current directory's field table, so the EXIF or GPS directory must
    // have been created first. Tags libtiff does not know there are left out.
    const TIFFField *fip = TIFFFindField(tif, d.tag(), TIFF_ANY);
    if (!fip)
        return;
    const TIFFDataType type = TIFFFieldDataType(fip);
    const uint32_t tag = d.tag();
    const long count = d.count();
    if (count <= 0)
        return;
    if (type == TIFF_ASCII) {
        const std::string s = d.toString();
        TIFFSetField(tif, tag, s.c_str());
        return;
    }
    // This is the size of one element in memory as libtiff expects it from the caller, not its
    // size in the file.
    const int size = TIFFFieldSetGetSize(fip);
    const int passCount = TIFFFieldPassCount(fip);
    const int writeCount = TIFFFieldWriteCount(fip);
    if (!passCount && writeCount == 1) {
        const Exiv2::TypeId standard = standardType(d);
        // libtiff would write a rational where the standard wants an integer. A value of 2 is
        // handed over as 2.0, and the note in `retyped` later turns the entry into an integer 2.
        if ((type == TIFF_RATIONAL || type == TIFF_SRATIONAL)
            && (standard == Exiv2::unsignedShort || standard == Exiv2::unsignedLong)) {
            const int64_t v = d.toLong(0);
            // A value that the standard type cannot hold is skipped before anything is set, so no
            // entry is written and none is noted.
            if (v < 0 || (standard == Exiv2::unsignedShort && v > 0xFFFF) || v > 0xFFFFFFFFll)
                return;
            TIFFSetField(tif, tag, double(v));
            retyped.push_back({uint16_t(tag), uint16_t(standard), 1, true, uint32_t(v)});
            return;
        }
        // TIFFSetField takes variadic arguments, so nothing converts them: each case must pass
        // exactly the C type libtiff will fetch.
        switch (type) {
        case TIFF_RATIONAL:
        case TIFF_SRATIONAL:
        case TIFF_FLOAT:
        case TIFF_DOUBLE: TIFFSetField(tif, tag, double(d.toFloat(0))); break;
        case TIFF_LONG:
        case TIFF_IFD: TIFFSetField(tif, tag, uint32_t(d.toLong(0))); break;
        default: TIFFSetField(tif, tag, int(d.toLong(0))); break;
        }
        return;
    }
    // For an array of fixed length libtiff takes no count and reads as many elements as its table
    // says, so a different count is refused here.
    if (size <= 0 || (!passCount && writeCount > 0 && writeCount != count))
        return;
    // Elements lie one after another in libtiff's in-memory form: three rationals of size 8 make
    // 24 bytes, at offsets 0, 8 and 16.
    std::vector<uint8_t> buf(size_t(count) * size_t(size));
    for (long i = 0; i < count; ++i) {
        uint8_t *p = buf.data() + size_t(i) * size;
        switch (type) {
        case TIFF_RATIONAL:
        case TIFF_SRATIONAL:
        case TIFF_FLOAT:
        case TIFF_DOUBLE:
            if (size == 4) {
                const float v = d.toFloat(i);
                std::memcpy(p, &v, 4);
            } else {
                const double v = d.toFloat(i);
                std::memcpy(p, &v, 8);
            }
            break;
        default: {
            // The value goes through a variable of the exact width, so the bytes copied are right
            // on machines of either byte order.
            const int64_t v = d.toLong(i);
            if (size == 1) {
                const uint8_t x = uint8_t(v);
                std::memcpy(p, &x, 1);
            } else if (size == 2) {
                const uint16_t x = uint16_t(v);
                std::memcpy(p, &x, 2);
            } else if (size == 4) {
                const uint32_t x = uint32_t(v);
                std::memcpy(p, &x, 4);
            } else {
                std::memcpy(p, &v, 8);
            }
        }
        }
    }
    if (passCount) {
        // The count is variadic too, and its width depends on the field. Fields with a 16-bit
        // count take at most 65535 elements.
        if (TIFFFieldSetGetCountSize(fip) == 4)
            TIFFSetField(tif, tag, uint32_t(count), buf.data());
        else
            TIFFSetField(tif, tag, int(std::min<long>(count, 65535)), buf.data());
    } else {
        TIFFSetField(tif, tag, buf.data());
    }
}

} // namespace

// Must run after libtiff has written the directory, since it edits the bytes in the file. pread
// and pwrite leave the file position alone, so libtiff's own reading and writing is not disturbed.
bool retypeEntries(TIFF *tif, uint64_t offset, const std::vector<RetypedEntry> &fixes)
{
    if (fixes.empty())
        return true;
    const int fd = TIFFFileno(tif);
    const bool big = TIFFIsBigTIFF(tif), msb = TIFFIsBigEndian(tif);
    const int countSize = big ? 8 : 2, entrySize = big ? 20 : 12, valueSize = big ? 8 : 4;
    uint8_t head[8];
    if (::pread(fd, head, size_t(countSize), off_t(offset)) != countSize)
        return false;
    const uint64_t count = fileUint(head, countSize, msb);
    // The limit bounds the buffer below to 65535 entries, about 1.3 MB in a BigTIFF.
    if (count > 0xFFFF)
        return false;
    std::vector<uint8_t> entries(size_t(count) * entrySize);
    const off_t first = off_t(offset + countSize);
    if (::pread(fd, entries.data(), entries.size(), first) != ssize_t(entries.size()))
        return false;
    for (size_t i = 0; i < count; ++i) {
        uint8_t *e = entries.data() + i * entrySize;
        for (const RetypedEntry &f : fixes) {
            if (fileUint(e, 2, msb) != f.tag)
                continue;
            // An entry is the tag, the type at byte 2, the count at byte 4, then the value field
            // at byte 8 (classic) or 12 (BigTIFF). Without setValue that field stays, so the count
            // must describe the same bytes in the new type: 40 UNDEFINED bytes are 10 LONGs.
            putFileUint(e + 2, f.type, 2, msb);
            putFileUint(e + 4, f.count, big ? 8 : 4, msb);
            if (f.setValue) {
                uint8_t *value = e + 4 + (big ? 8 : 4);
                // A short value sits at the start of its field: SHORT 2 in a big-endian classic
                // file is 00 02 00 00. Clearing first removes the rest of the old offset or value.
                std::memset(value, 0, size_t(valueSize));
                putFileUint(value, f.value, f.type == TIFF_SHORT ? 2 : 4, msb);
            }
            if (::pwrite(fd, e, size_t(entrySize), first + off_t(i * entrySize)) != entrySize)
                return false;
        }
    }
    return true;
}

uint64_t lastDirectoryOffset(TIFF *tif)
{
    const int fd = TIFFFileno(tif);
    const bool big = TIFFIsBigTIFF(tif), msb = TIFFIsBigEndian(tif);
    const int countSize = big ? 8 : 2, entrySize = big ? 20 : 12, linkSize = big ? 8 : 4;
    uint8_t b[8];
    // The link to the first directory is at byte 4 of a classic header and at byte 8 of a BigTIFF
    // header.
    if (::pread(fd, b, size_t(linkSize), big ? 8 : 4) != linkSize)
        return 0;
    uint64_t offset = fileUint(b, linkSize, msb);
    // Each page adds one directory; a loop in a broken chain ends here.
    for (int hops = 0; offset && hops < (1 << 20); ++hops) {
        if (::pread(fd, b, size_t(countSize), off_t(offset)) != countSize)
            return 0;
        const uint64_t count = fileUint(b, countSize, msb);
        // The link to the next directory follows the entries: a classic directory at offset 8 with
        // 10 entries has it at 8 + 2 + 120 = 130.
        if (count > 0xFFFF
            || ::pread(fd, b, size_t(linkSize), off_t(offset + countSize + count * entrySize)) != linkSize)
            return 0;
        const uint64_t next = fileUint(b, linkSize, msb);
        // A zero link marks the end of the chain, so the directory just read is the last.
        if (!next)
            return offset;
        offset = next;
    }
    return 0;
}

bool writeTiffExifDirectories(TIFF *tif, const uint8_t *data, uint32_t length, uint64_t &exifOffset,
                              uint64_t &gpsOffset, std::vector<std::pair<uint16_t, std::string>> &mainTexts)
{
    // Set before anything can return, so the caller finds 0 for a directory that was not written.
    exifOffset = gpsOffset = 0;
    Exiv2::ExifData exif;
    try {
        Exiv2::ExifParser::decode(exif, data, length);
    } catch (const Exiv2::AnyError &) {
        return true; // an unreadable block is simply not written
    }
    // A first pass finds which directories are needed, so none is created empty, and collects the
    // main directory's texts on the way.
    bool anyExif = false, anyGps = false;
    for (const Exiv2::Exifdatum &d : exif) {
        const std::string g = d.groupName();
        if (g == "Photo")
            anyExif = true;
        else if (g == "GPSInfo")
            anyGps = true;
        else if (g == "Image") {
            switch (d.tag()) {
            case 0x010E:
            case 0x010F:
            case 0x0110:
            case 0x0131:
            case 0x0132:
            case 0x013B:
            case 0x013C:
            case 0x8298: mainTexts.emplace_back(d.tag(), d.toString()); break;
            default: break;
            }
        }
    }
    try {
        if (anyExif) {
            if (TIFFCreateEXIFDirectory(tif) != 0)
                return false;
            std::vector<RetypedEntry> retyped;
            for (const Exiv2::Exifdatum &d : exif)
                if (d.groupName() == "Photo")
                    setTiffField(tif, d, retyped);
            // The order matters: writing the directory yields its offset, and retypeEntries needs
            // that offset to find the entries.
            if (!TIFFWriteCustomDirectory(tif, &exifOffset) || !retypeEntries(tif, exifOffset, retyped))
                return false;
            TIFFFreeDirectory(tif); // creating the next directory does not free these values
        }
        if (anyGps) {
            // Switching directories does not release the values of the one
            // left (libtiff 4.5): each switch releases them first, or every
            // file written would leak its EXIF directory.
            TIFFFreeDirectory(tif);
            if (TIFFCreateGPSDirectory(tif) != 0)
                return false;
            std::vector<RetypedEntry> retyped;
            for (const Exiv2::Exifdatum &d : exif)
                if (d.groupName() == "GPSInfo")
                    setTiffField(tif, d, retyped);
            if (!TIFFWriteCustomDirectory(tif, &gpsOffset) || !retypeEntries(tif, gpsOffset, retyped))
                return false;
            TIFFFreeDirectory(tif);
        }
    } catch (const Exiv2::AnyError &) {
        return false;
    }
    // Back to a main directory, releasing the custom one's values first.
    if (anyExif || anyGps) {
        // The new directory starts empty, so the caller must set the main directory's fields after
        // this function and not before. When neither group occurs, the current directory is left
        // as it was.
        TIFFFreeDirectory(tif);
        TIFFCreateDirectory(tif);
    }
    return true;
}

} // namespace ZGFLWrite
