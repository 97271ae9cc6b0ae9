#pragma once
// Writing side of the metadata blocks: attaching EXIF (the raw entry list),
// IPTC, XMP and ICC to a bitmap, in the raw block forms of
// GFL_BITMAP_METADATA that the writers put into files.
//
// The EXIF block attached is re-encoded from the entry list: entries that
// describe the source file's own layout (sizes, strips, tiles, compression,
// sample format, directory pointers, embedded thumbnail, maker notes) are
// left out.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Typed setters of a raw EXIF list (the list the metadata reader makes): each
// replaces the entry (ifd, tag) or appends it, the data in the list's byte
// order. A text is stored as ASCII with its terminator, or converted (C locale)
// when the tag is a rational or integer tag (GPSImgDirection "123.5"); for
// UserComment (37510) it is stored as UNDEFINED with the 8-byte character
// code first ("ASCII" and three blanks become "ASCII\0\0\0"). An integer is stored
// with the given EXIF type code: 1 BYTE, 3 SHORT, 4 LONG, 8 SSHORT, 9 SLONG
// (other codes are ignored). Null lists and texts do nothing.
void gflBitmapSetEXIFValueString2(GFL_EXIF_DATAEX *data, int32_t ifd, uint16_t tag, const char *value);
void gflBitmapSetEXIFValueInt2(GFL_EXIF_DATAEX *data, int32_t ifd, uint16_t tag, uint16_t type, uint32_t value);

// Replace the bitmap's block by one built from (a copy of) the given data;
// null (or length 0) removes it. The caller keeps ownership of its data.
void gflBitmapSetEXIF2(GFL_BITMAP *bitmap, const GFL_EXIF_DATAEX *exif);
void gflBitmapSetIPTC(GFL_BITMAP *bitmap, const GFL_IPTC_DATA *iptc);
void gflBitmapSetXMP(GFL_BITMAP *bitmap, const GFL_XMP_DATA *xmp);
void gflBitmapSetICCProfile(GFL_BITMAP *bitmap, const unsigned char *data, uint32_t length);

typedef struct tiff TIFF;

namespace ZGFLWrite {

// A directory entry that libtiff writes in another type than the standard
// gives its tag (libtiff 4.5 has GainControl as RATIONAL where the EXIF
// standard says SHORT, the IPTC block as UNDEFINED where it says LONG):
// libtiff writes it in its own type, then retypeEntries rewrites the entry
// in place, with the value inline when `setValue` (an integer of 1 to 4
// bytes) or else with the bytes libtiff stored.
struct RetypedEntry
{
    uint16_t tag;
    uint16_t type; // TIFF type code
    uint64_t count;
    bool setValue;
    uint32_t value;
};

// Rewrites the entries of `fixes` in the directory libtiff has written at
// `offset` (classic or BigTIFF layout, the file's byte order). A value that
// libtiff stored out of line and an inline one replaces stays behind
// unreferenced. False when the file cannot be read or written.
bool retypeEntries(TIFF *tif, uint64_t offset, const std::vector<RetypedEntry> &fixes);

// The offset of the last main directory in the file's chain (the page
// TIFFWriteDirectory wrote last); 0 when the chain cannot be read.
uint64_t lastDirectoryOffset(TIFF *tif);

// The EXIF and GPS directories of a raw EXIF block written into an open TIFF
// before its main directory: fills the two directory offsets (0 when absent)
// and the IFD0 texts (make, model, software, date, artist, host, copyright,
// description) the main directory should carry. False when libtiff fails.
bool writeTiffExifDirectories(TIFF *tif, const uint8_t *exif, uint32_t length, uint64_t &exifOffset,
                              uint64_t &gpsOffset, std::vector<std::pair<uint16_t, std::string>> &mainTexts);

} // namespace ZGFLWrite
