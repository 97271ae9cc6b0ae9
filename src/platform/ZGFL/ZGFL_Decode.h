#pragma once
// Internal interface between the loading front end (ZGFL_Load.cpp) and the
// decoders. A decoder fills the file information from the header and, when
// `out` is not null, decodes the picture into a new bitmap of its own type
// (grey, RGB or RGBA) and depth (8, 16 or 32 float); depth reduction, forced
// colour models and thumbnail reduction happen in the front end.
#include "ZGFL.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zgfl {

enum FormatIndex {
    FormatJpeg = 0,
    FormatTiff = 1,
    FormatPng = 2,
    FormatRaw = 3,
    FormatHdr = 4,
    FormatExr = 5,
    FormatPsd = 6
};

// The metadata blocks of a file read by its decoder in its own pass over the
// file (JPEG: the APP1, APP2 and APP13 segments saved while the header is
// read), so that the front end need not read them again through Exiv2.
struct MetadataRead
{
    GFL_BITMAP_METADATA *blocks = nullptr; // owned until taken; null: none found
    bool done = false;                     // the decoder read them
    MetadataRead() = default;
    MetadataRead(const MetadataRead &) = delete;
    MetadataRead &operator=(const MetadataRead &) = delete;
    ~MetadataRead() { gflFreeMetadata(blocks); }
    GFL_BITMAP_METADATA *take()
    {
        GFL_BITMAP_METADATA *taken = blocks;
        blocks = nullptr;
        return taken;
    }
};

struct DecodeRequest
{
    const GFL_LOAD_PARAMS *params = nullptr; // never null
    bool keepDepth = false;
    int linePadding = 4;
    // The smallest reduced scale the decoder offers whose result is still at
    // least this large (0: full size): JPEG through DCT scaling (1/8 .. 8/8),
    // camera RAW at half size when that is enough; other decoders ignore it.
    int minWidth = 0;
    int minHeight = 0;
    // Not null: a decoder that can read the metadata blocks in its own pass
    // stores them here and sets `done`.
    MetadataRead *metadata = nullptr;
    // Not null: the scale of the decoded picture to the whole one is stored
    // here (n/8, 1/2; 1 at full size). The bitmap then holds the picture's
    // first width x scale columns and height x scale lines, the last of each
    // possibly in part.
    double *scale = nullptr;
};

GFL_ERROR decodeJpeg(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out);
GFL_ERROR decodeJpegMemory(const uint8_t *data, size_t size, const DecodeRequest &rq, GFL_FILE_INFORMATION &info,
                           GFL_BITMAP **out);
GFL_ERROR decodeTiff(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out);
GFL_ERROR decodePng(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out);
GFL_ERROR decodeRaw(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out);
// The RAW file's embedded preview (null *out and GFL_NO_ERROR when it has none).
GFL_ERROR decodeRawThumbnail(const char *path, const DecodeRequest &rq, GFL_BITMAP **out);
GFL_ERROR decodeHdr(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out);
GFL_ERROR decodeExr(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out);

// The EXIF thumbnail (JPEG-coded) held by a metadata record's EXIF block,
// or an empty string.
std::string exifThumbnail(const GFL_BITMAP_METADATA *metadata);
// Reads the file's EXIF, IPTC, XMP and ICC blocks into a new metadata record
// (null when the file has none or cannot be parsed), through Exiv2.
GFL_BITMAP_METADATA *readMetadataBlocks(const char *path);

// The metadata segments of a JPEG file as its decoder saved them, each null
// with length 0 when absent: the first EXIF segment (after "Exif\0\0"), the
// first XMP packet (after its namespace), the Photoshop resources of the
// APP13 segments in file order, and the ICC profile joined from its chunks.
struct JpegSegments
{
    const uint8_t *exif = nullptr;
    size_t exifLength = 0;
    const uint8_t *xmp = nullptr;
    size_t xmpLength = 0;
    std::string photoshop;
    const uint8_t *icc = nullptr;
    size_t iccLength = 0;
};
// The record of those segments: EXIF, XMP and ICC as they are, the IPTC
// records of the Photoshop resources when Exiv2 can decode them; null when
// none is there.
GFL_BITMAP_METADATA *metadataFromJpegSegments(const JpegSegments &segments);

// Headers are checked against the file's size before anything is allocated
// for them: coded data expands at most `ratio` : 1 (deflate about 1032,
// PackBits 64 ...), so a file of `fileBytes` cannot hold more than
// `ratio` x its size (plus a few kilobytes of headers and padding).
constexpr uint64_t k_slackBytes = 4096;
inline bool expansionFits(uint64_t decoded, uint64_t fileBytes, uint64_t ratio)
{
    return decoded <= ratio * fileBytes + k_slackBytes;
}
// Deflate's largest expansion (258 bytes for 2 bits).
constexpr uint64_t k_deflateRatio = 1033;
// Codecs without a fixed bound (LZMA, Zstandard, fax codes, OpenEXR's
// wavelet and lossy codes): beyond this no honest encoder goes on a picture.
constexpr uint64_t k_unboundedCodecRatio = 32768;
// The size of an open file, or of the file at a path, in bytes (0 when unknown).
uint64_t fileBytes(int fd);
uint64_t fileBytes(const char *path);

// A bitmap as gflAllocBitmap makes it, with its pixel memory not cleared.
GFL_BITMAP *allocDecodeBitmap(uint16_t type, int32_t width, int32_t height, int bits, int linePadding);

// Records why a decoder refuses the file (read back through
// gflGetLastErrorReason) and returns `code`. A refusal without a reason of
// its own gets one from its code and format in the front end.
GFL_ERROR refuse(GFL_ERROR code, const std::string &reason);
// A header declaring a size that no bitmap of the layer, or not the file's
// data, can hold: "declared size W × H is too large" ("... holds no pixels"
// for a zero side).
GFL_ERROR refuseSize(GFL_ERROR code, uint64_t width, uint64_t height);

// Fills the common fields of a file information record.
void setInfo(GFL_FILE_INFORMATION &info, int formatIndex, const char *description, int width, int height, int bits,
             int components, uint16_t colorModel);

// Bitmap type of a decoded picture with this many channels (1 grey, 3 RGB, 4 RGBA; 2 -> RGBA).
inline uint16_t typeForChannels(int channels) { return channels == 1 ? GFL_GREY : channels == 3 ? GFL_RGB : GFL_RGBA; }

} // namespace zgfl
