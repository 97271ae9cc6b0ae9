#pragma once
// Metadata reading of the image-file layer: EXIF, IPTC, XMP and ICC blocks of
// picture files, read with Exiv2.
//
// EXIF comes in two forms:
//  - the EXIF "text list" (GFL_EXIF_DATA): one entry per tag with its IFD flag,
//    tag number, tag name and a value text formatted by this layer (not Exiv2's
//    printed forms, which change between versions). The formats are fixed:
//      Orientation               "Top-left (1)"          a word, a blank, "(n)"
//      FNumber                   "3.5"                   a bare number
//      ExposureTime              "1/250", "2", "0.3"     fraction of a second when below 1
//      ShutterSpeedValue         as ExposureTime, the APEX value turned into seconds
//      FocalLength, FocalLengthIn35mmFilm  "18 mm"       leading number
//      FocalPlaneResolutionUnit  "Inch", "cm", "mm", "um", "None"
//      DateTimeOriginal          "YYYY:MM:DD hh:mm:ss"   as stored
//      GPSLatitude/GPSLongitude  48° 51' 24.5"           integer degrees
//      GPSLatitudeRef            "North", "South"; GPSLongitudeRef "East", "West"
//      GPSImgDirection           "123.5"                 decimal degrees
//      other rationals           shortest decimal text of the quotient
//      texts                     trailing NULs and blanks removed
//    The sub-directory pointers (ExifTag, GPSTag, InteropTag) and the IFD1
//    (thumbnail) tags are left out.
//    Maker-note values appear as entries with IFD flag 0x20; the one the
//    stitcher reads is "LensID", built in the key format of the lens table:
//      Nikon  "minF maxF id minA maxA"   (focal range in mm, lens id number,
//                                         largest aperture at both ends)
//      Canon  "minF maxF lensType"
//  - the "raw list" (GFL_EXIF_DATAEX): the tags of IFD0, the EXIF IFD, the
//    interoperability IFD, IFD1 and the GPS IFD with their raw bytes in the
//    file's byte order, in file order (the maker note as its MakerNote tag of
//    the EXIF IFD). The directory pointers (ExifTag, GPSTag, InteropTag) are
//    left out: writers rebuild them. Readers also accept an entry of tag
//    0xFFFF in IFD 0x20 (a vendor maker block); this layer makes none, because
//    it decodes no maker-note format that carries one.
//
// Limits: EXIF larger than 64 MiB, IPTC data sets of more than 1,000,000 items
// and ICC/XMP blocks of 2 GiB or more are refused (null). ICC comes from the
// JPEG APP2 markers, the TIFF ICC tag and the PNG iCCP chunk (Exiv2's readers).
// Every block is allocated with malloc and released by its gflFree… function.
// A file that Exiv2 cannot parse simply has no block; nothing throws.
#include <cstdint>

// IFD flags of the EXIF text list and directory codes of the raw list.
enum : uint32_t {
    GFL_EXIF_MAIN_IFD = 0x0001, // IFD0
    GFL_EXIF_IFD_0 = GFL_EXIF_MAIN_IFD,
    GFL_EXIF_EXIF_IFD = 0x0002,      // the EXIF sub-IFD
    GFL_EXIF_INTEROP_IFD = 0x0004,   // interoperability IFD
    GFL_EXIF_IFD_THUMBNAIL = 0x0008, // IFD1
    GFL_EXIF_GPS_IFD = 0x0010,
    GFL_EXIF_MAKERNOTE_IFD = 0x0020,
};

// Tag of a raw-list entry that carries a vendor maker block (IFD 0x20).
constexpr uint16_t GFL_EXIF_MAKERNOTE_BLOCK_TAG = 0xFFFF;

// Flag for the load calls: reserved, any value is accepted.
constexpr int GFL_EXIF_WANT_MAKERNOTES = 1;

struct GFL_EXIF_ENTRY
{
    uint32_t Flag; // IFD flag (GFL_EXIF_…_IFD)
    uint32_t Tag;
    char *Name;  // UTF-8, zero-terminated
    char *Value; // UTF-8, zero-terminated, in the formats above
};

struct GFL_EXIF_DATA
{
    uint32_t NumberOfItems;
    GFL_EXIF_ENTRY *ItemsList;
};

struct GFL_EXIF_ENTRYEX
{
    uint16_t Tag;
    uint16_t Format; // EXIF type code (1 BYTE … 12 DOUBLE)
    int32_t Ifd;     // directory code (GFL_EXIF_…_IFD)
    int32_t NumberOfComponents;
    uint32_t Value; // the value when it fits 4 bytes (file byte order), else 0
    int32_t DataLength;
    char *Data; // DataLength bytes, or null
    GFL_EXIF_ENTRYEX *Next;
};

struct GFL_EXIF_DATAEX
{
    GFL_EXIF_ENTRYEX *Root;
    int32_t UseMsbf; // 1: big-endian (Motorola) data, 0: little-endian
};

struct GFL_IPTC_ENTRY
{
    uint32_t Id; // record number × 256 + data set number
    char *Name;  // data-set name
    char *Value; // value text (UTF-8)
};

struct GFL_IPTC_DATA
{
    uint32_t NumberOfItems;
    GFL_IPTC_ENTRY *ItemsList;
};

struct GFL_ICC_DATA
{
    unsigned char *Data;
    uint32_t Length;
};

struct GFL_XMP_DATA
{
    unsigned char *Data;
    uint32_t Length;
};

// Presence tests by path (UTF-8): non-zero when the block is present.
int gflHasEXIFUTF8(const char *path);
int gflHasIPTCUTF8(const char *path);
int gflHasXMPUTF8(const char *path);
int gflHasICCProfileUTF8(const char *path);

// Loading by path: the block, or null when absent or unreadable.
GFL_EXIF_DATA *gflLoadEXIFUTF8(const char *path, int flags);
GFL_EXIF_DATAEX *gflLoadEXIF2UTF8(const char *path, int flags);
GFL_IPTC_DATA *gflLoadIPTCUTF8(const char *path);
GFL_XMP_DATA *gflLoadXMPUTF8(const char *path);
GFL_ICC_DATA *gflLoadICCProfileUTF8(const char *path);

// Releasing (null is allowed).
void gflFreeEXIF(GFL_EXIF_DATA *data);
void gflFreeEXIF2(GFL_EXIF_DATAEX *data);
void gflFreeIPTC(GFL_IPTC_DATA *data);
void gflFreeXMP(GFL_XMP_DATA *data);
void gflFreeICCProfile(GFL_ICC_DATA *data);

// Sets (replacing or appending) the RATIONAL entry (ifd, tag) = num/den of a raw
// list; the entry data is written in the list's byte order. Null does nothing.
void gflBitmapSetEXIFValueRational2(GFL_EXIF_DATAEX *data, int32_t ifd, uint16_t tag, uint32_t num, uint32_t den);

// The entry of a raw list with this directory and tag, or null.
const GFL_EXIF_ENTRYEX *gflFindEXIF2Entry(const GFL_EXIF_DATAEX *data, int32_t ifd, uint16_t tag);
