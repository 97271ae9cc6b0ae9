#pragma once
// Writing side of the metadata blocks: attaching EXIF (the raw entry list),
// IPTC, XMP and ICC to a bitmap, in the raw block forms of
// GFL_BITMAP_METADATA that the writers put into files.
//
// The EXIF block attached is re-encoded from the entry list: entries that
// describe the source file's own layout (sizes, strips, tiles, compression,
// sample format, directory pointers, embedded thumbnail, maker notes and the
// orientation, since output pixels are always stored upright) are left out.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Replace the bitmap's block by one built from (a copy of) the given data;
// null (or length 0) removes it. The caller keeps ownership of its data.
void gflBitmapSetEXIF2(GFL_BITMAP *bitmap, const GFL_EXIF_DATAEX *exif);
void gflBitmapSetIPTC(GFL_BITMAP *bitmap, const GFL_IPTC_DATA *iptc);
void gflBitmapSetXMP(GFL_BITMAP *bitmap, const GFL_XMP_DATA *xmp);
void gflBitmapSetICCProfile(GFL_BITMAP *bitmap, const unsigned char *data, uint32_t length);

typedef struct tiff TIFF;

namespace ZGFLWrite {

// The EXIF and GPS directories of a raw EXIF block written into an open TIFF
// before its main directory: fills the two directory offsets (0 when absent)
// and the IFD0 texts (make, model, date, artist, copyright, description) the
// main directory should carry. False when libtiff fails.
bool writeTiffExifDirectories(TIFF *tif, const uint8_t *exif, uint32_t length, uint64_t &exifOffset,
                              uint64_t &gpsOffset, std::vector<std::pair<uint16_t, std::string>> &mainTexts);

} // namespace ZGFLWrite
