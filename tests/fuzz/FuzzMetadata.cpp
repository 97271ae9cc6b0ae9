// The metadata readers: every block of a file read by path, and the same
// bytes taken as the raw EXIF and IPTC blocks of a bitmap.
#include "FuzzSupport.h"
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"
#include "ZGFL/ZGFL_MetadataBitmap.h"

#include <cstring>

namespace {

// Passes what each loader returns straight to its matching free function with no test between, so
// a file without that block takes the same path as one that has it.
void readAll(const char *path)
{
    gflHasEXIFUTF8(path);
    gflHasIPTCUTF8(path);
    gflHasXMPUTF8(path);
    gflHasICCProfileUTF8(path);
    gflFreeEXIF(gflLoadEXIFUTF8(path, GFL_EXIF_WANT_MAKERNOTES));
    gflFreeEXIF2(gflLoadEXIF2UTF8(path, GFL_EXIF_WANT_MAKERNOTES));
    gflFreeIPTC(gflLoadIPTCUTF8(path));
    gflFreeXMP(gflLoadXMPUTF8(path));
    gflFreeICCProfile(gflLoadICCProfileUTF8(path));
}

// The same bytes fill all four block slots of a 1 x 1 grey bitmap, so each block parser meets them
// with no file container around them. The bitmap only carries the blocks; its pixel is not used.
void readBlocks(const uint8_t *data, size_t size)
{
    GFL_BITMAP *b = gflAllocBitmapHeader(GFL_GREY, 1, 1, 8, 1);
    if (!b)
        return;
    b->MetaData = gflAllocMetadata();
    // The upper bound keeps the casts to uint32_t exact. Empty input skips the parsers but still
    // reaches gflFreeBitmap.
    if (b->MetaData && size > 0 && size < 0xFFFFFFFFu) {
        GFL_BITMAP_METADATA *m = b->MetaData;
        gflMetadataSetBlock(m->Exif, m->ExifLength, data, uint32_t(size));
        gflMetadataSetBlock(m->Iptc, m->IptcLength, data, uint32_t(size));
        gflMetadataSetBlock(m->Xmp, m->XmpLength, data, uint32_t(size));
        gflMetadataSetBlock(m->Icc, m->IccLength, data, uint32_t(size));
        gflBitmapHasEXIF(b);
        gflFreeEXIF(gflBitmapGetEXIF(b, GFL_EXIF_WANT_MAKERNOTES));
        gflFreeEXIF2(gflBitmapGetEXIF2(b));
        gflFreeIPTC(gflBitmapGetIPTC(b));
        gflFreeXMP(gflBitmapGetXMPEx(b));
        gflFreeICCProfile(gflBitmapGetICCProfileEx(b));
    }
    gflFreeBitmap(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = VoxFuzz::writeInput(data, size, VoxFuzz::suffixOf(data, size));
    if (!path.empty())
        readAll(path.c_str());
    // Runs even when the scratch file could not be written, since it works from memory alone.
    readBlocks(data, size);
    return 0;
}
