// One picture reader (the format is chosen when the target is built): file
// information, a full load at the file's own depth or at 8 bits, a load at a
// reduced scale with the metadata blocks, and a thumbnail with the embedded
// one preferred.
#include "FuzzSupport.h"
#include "ZGFL/ZGFL.h"

#ifndef VOX_FUZZ_FORMAT
#error "VOX_FUZZ_FORMAT names the format of this target"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = VoxFuzz::writeInput(data, size, VOX_FUZZ_SUFFIX);
    if (path.empty())
        return 0;
    const int32_t format = gflGetFormatIndexByName(VOX_FUZZ_FORMAT);
    GFL_FILE_INFORMATION info;
    gflGetFileInformationExUTF8(path.c_str(), format, &info, 4);
    gflFreeFileInformation(&info);

    GFL_LOAD_PARAMS p;
    gflGetDefaultLoadParams(&p);
    p.FormatIndex = format;
    // Odd and even inputs take the two depth paths.
    p.Flags = (size & 1) ? GFL_LOAD_ORIGINAL_DEPTH | GFL_LOAD_METADATA : 0;
    GFL_BITMAP *b = nullptr;
    if (gflLoadBitmapUTF8(path.c_str(), &b, &p, nullptr) == GFL_NO_ERROR && !b)
        __builtin_trap(); // success without a bitmap
    gflFreeBitmap(b);

    b = nullptr;
    p.Flags = GFL_LOAD_METADATA;
    double scale = 0.0;
    if (gflLoadBitmapReducedUTF8(path.c_str(), 24, 16, &b, &p, nullptr, &scale) == GFL_NO_ERROR
        && (!b || !(scale > 0.0 && scale <= 1.0)))
        __builtin_trap(); // success without a bitmap, or with a scale that is none
    gflFreeBitmap(b);

    b = nullptr;
    p.Flags = GFL_LOAD_EMBEDDED_THUMBNAIL;
    if (gflLoadThumbnailUTF8(path.c_str(), 48, 32, &b, &p, nullptr) == GFL_NO_ERROR
        && (!b || b->Width > 48 || b->Height > 32))
        __builtin_trap(); // a thumbnail must fit the box
    gflFreeBitmap(b);
    return 0;
}
