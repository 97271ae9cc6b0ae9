// JPEG decoder over libjpeg-turbo: grey and RGB (YCbCr) pictures, 8 bits,
// optional DCT scaling for thumbnails. CMYK/YCCK files are reported with the
// CMYK colour model and not decoded. Library errors jump back through setjmp,
// so a corrupt or truncated file ends as GFL_ERROR_FILE_READ.
#include "ZGFL_Decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <memory>
#include <string>

namespace zgfl {
namespace {

struct ErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void onError(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX] = {};
    cinfo->err->format_message(cinfo, text);
    refuse(GFL_ERROR_FILE_READ, std::string("damaged JPEG: ") + text);
    longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

// Warnings stay silent, except a premature end of the file or of the coded
// data before a marker: a truncated or damaged file is an error, not a
// picture whose missing part libjpeg fills with grey.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER)) {
        refuse(GFL_ERROR_FILE_READ, "truncated JPEG");
        longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
    }
}
void onOutput(j_common_ptr) {}

// Everything the decoder touches after setjmp lives here (no destructors run
// on the jump back).
struct JpegState
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    FILE *file = nullptr;
    uint64_t inputBytes = 0; // size of the coded data (file or memory block)
    GFL_BITMAP *bitmap = nullptr;
    uint8_t *row = nullptr;
};

GFL_ERROR run(JpegState &s, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out)
{
    jpeg_read_header(&s.cinfo, TRUE);
    const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
    const int comps = s.cinfo.num_components;
    setInfo(info, FormatJpeg, "JPEG", int(s.cinfo.image_width), int(s.cinfo.image_height), 8, comps,
            cmyk             ? GFL_CM_CMYK
                : comps == 1 ? GFL_CM_GREY
                             : GFL_CM_YCBCR);
    if (s.cinfo.density_unit == 1) {
        info.Xdpi = s.cinfo.X_density;
        info.Ydpi = s.cinfo.Y_density;
    }
    if (!out)
        return GFL_NO_ERROR;
    if (cmyk || (comps != 1 && comps != 3))
        return GFL_ERROR_UNKNOWN_FORMAT;
    if (s.cinfo.image_width < 1 || s.cinfo.image_height < 1 || s.cinfo.image_width > unsigned(GFL_MAX_DIMENSION)
        || s.cinfo.image_height > unsigned(GFL_MAX_DIMENSION))
        return refuseSize(GFL_ERROR_BAD_BITMAP, s.cinfo.image_width, s.cinfo.image_height);

    // Every block costs at least one bit of Huffman-coded data (its DC code),
    // so a header claiming more blocks than the data could hold is a damaged
    // file. Refusing it here, before the bitmap (and, for progressive and
    // multi-scan files, libjpeg's whole-picture coefficient buffers) is
    // allocated, keeps a few bytes from filling gigabytes. Arithmetic coding
    // can spend far less than a bit on a block and its decoder feeds zeros
    // past the end of the data without a warning, so it gets the bound of the
    // codecs without a fixed one, on the 64 samples of every block.
    if (s.inputBytes > 0) {
        uint64_t blocks = 0;
        for (int c = 0; c < s.cinfo.num_components; ++c)
            blocks += uint64_t(s.cinfo.comp_info[c].width_in_blocks) * s.cinfo.comp_info[c].height_in_blocks;
        if (s.cinfo.arith_code ? !expansionFits(blocks * 64, s.inputBytes, k_unboundedCodecRatio)
                               : !expansionFits(blocks, s.inputBytes, 8))
            return refuseSize(GFL_ERROR_FILE_READ, s.cinfo.image_width, s.cinfo.image_height);
    }

    s.cinfo.out_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
    if (rq.minWidth > 0 && rq.minHeight > 0) {
        // Smallest 1/8 .. 8/8 scale that still reaches the wanted size.
        for (int num = 1; num <= 8; ++num) {
            if (int64_t(s.cinfo.image_width) * num / 8 >= rq.minWidth
                && int64_t(s.cinfo.image_height) * num / 8 >= rq.minHeight) {
                s.cinfo.scale_num = unsigned(num);
                s.cinfo.scale_denom = 8;
                break;
            }
        }
    }
    jpeg_start_decompress(&s.cinfo);
    const int w = int(s.cinfo.output_width), h = int(s.cinfo.output_height);
    s.bitmap = allocDecodeBitmap(comps == 1 ? GFL_GREY : GFL_RGB, w, h, 8, rq.linePadding);
    if (!s.bitmap)
        return GFL_ERROR_NO_MEMORY;
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        JSAMPROW line = s.bitmap->Data + size_t(s.cinfo.output_scanline) * s.bitmap->BytesPerLine;
        jpeg_read_scanlines(&s.cinfo, &line, 1);
    }
    jpeg_finish_decompress(&s.cinfo);
    *out = s.bitmap;
    s.bitmap = nullptr;
    return GFL_NO_ERROR;
}

GFL_ERROR decode(FILE *file, const uint8_t *data, size_t size, const DecodeRequest &rq, GFL_FILE_INFORMATION &info,
                 GFL_BITMAP **out)
{
    // Held on the heap through a reference that never changes after setjmp.
    auto holder = std::make_unique<JpegState>();
    JpegState &s = *holder;
    s.file = file;
    s.inputBytes = size;
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = onError;
    s.err.pub.emit_message = onMessage;
    s.err.pub.output_message = onOutput;
    if (setjmp(s.err.jump)) {
        jpeg_destroy_decompress(&s.cinfo);
        gflFreeBitmap(s.bitmap);
        return GFL_ERROR_FILE_READ;
    }
    jpeg_create_decompress(&s.cinfo);
    if (file)
        jpeg_stdio_src(&s.cinfo, file);
    else
        jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
    const GFL_ERROR e = run(s, rq, info, out);
    jpeg_destroy_decompress(&s.cinfo);
    gflFreeBitmap(s.bitmap);
    return e;
}

} // namespace

GFL_ERROR decodeJpeg(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return GFL_ERROR_FILE_OPEN;
    const GFL_ERROR e = decode(f, nullptr, size_t(fileBytes(fileno(f))), rq, info, out);
    std::fclose(f);
    return e;
}

GFL_ERROR decodeJpegMemory(const uint8_t *data, size_t size, const DecodeRequest &rq, GFL_FILE_INFORMATION &info,
                           GFL_BITMAP **out)
{
    if (!data || size < 4)
        return GFL_ERROR_FILE_READ;
    return decode(nullptr, data, size, rq, info, out);
}

} // namespace zgfl
