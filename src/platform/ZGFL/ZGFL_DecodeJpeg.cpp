// JPEG decoder over libjpeg-turbo: grey and RGB (YCbCr) pictures, 8 bits,
// optional DCT scaling for thumbnails and previews. CMYK/YCCK files are
// reported with the CMYK colour model and not decoded. The metadata segments
// (EXIF, XMP, ICC, Photoshop/IPTC) are saved by libjpeg while it reads the
// header, when asked, so that the file is read once. Library errors jump back
// through setjmp, so a corrupt or truncated file ends as GFL_ERROR_FILE_READ.
#include "ZGFL_Decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <memory>
#include <string>
#include <vector>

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
    GFL_BITMAP_METADATA *metadata = nullptr;
};

// Files up to this size are decoded from memory.
constexpr size_t kWholeFileBytes = size_t(256) << 20;

// The identifiers that open the metadata segments.
const char kExifId[] = "Exif\0\0";                         // APP1, 6 bytes
const char kXmpId[] = "http://ns.adobe.com/xap/1.0/";       // APP1, then a NUL
const char kPhotoshopId[] = "Photoshop 3.0";                // APP13, then a NUL

bool startsWith(const jpeg_saved_marker_ptr m, const char *id, size_t length)
{
    return m->data_length >= length && std::memcmp(m->data, id, length) == 0;
}

// The blocks of the segments libjpeg saved (after jpeg_read_header). Runs
// between libjpeg calls that could jump back, so its own objects are gone
// before any such jump.
GFL_BITMAP_METADATA *savedMetadata(j_decompress_ptr cinfo)
{
    JOCTET *icc = nullptr;
    unsigned int iccLength = 0;
    if (!jpeg_read_icc_profile(cinfo, &icc, &iccLength)) {
        icc = nullptr;
        iccLength = 0;
    }
    JpegSegments segments;
    segments.icc = icc;
    segments.iccLength = iccLength;
    // Segments cut short by the end of the file are no blocks.
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->data_length != m->original_length)
            continue;
        if (m->marker == JPEG_APP0 + 1) {
            if (!segments.exif && startsWith(m, kExifId, 6)) {
                segments.exif = m->data + 6;
                segments.exifLength = m->data_length - 6;
            } else if (!segments.xmp && startsWith(m, kXmpId, sizeof kXmpId)) {
                segments.xmp = m->data + sizeof kXmpId;
                segments.xmpLength = m->data_length - sizeof kXmpId;
            }
        } else if (m->marker == JPEG_APP0 + 13 && startsWith(m, kPhotoshopId, sizeof kPhotoshopId)) {
            segments.photoshop.append(reinterpret_cast<const char *>(m->data) + sizeof kPhotoshopId,
                                      m->data_length - sizeof kPhotoshopId);
        }
    }
    GFL_BITMAP_METADATA *blocks = nullptr;
    try {
        blocks = metadataFromJpegSegments(segments);
    } catch (...) {
        blocks = nullptr;
    }
    std::free(icc);
    return blocks;
}

// The saved blocks go to the request once the read has succeeded.
GFL_ERROR handOver(JpegState &s, const DecodeRequest &rq)
{
    if (rq.metadata) {
        gflFreeMetadata(rq.metadata->blocks);
        rq.metadata->blocks = s.metadata;
        s.metadata = nullptr;
    }
    return GFL_NO_ERROR;
}

GFL_ERROR run(JpegState &s, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out)
{
    if (rq.metadata)
        for (int app : {1, 2, 13})
            jpeg_save_markers(&s.cinfo, JPEG_APP0 + app, 0xFFFF);
    jpeg_read_header(&s.cinfo, TRUE);
    if (rq.metadata) {
        s.metadata = savedMetadata(&s.cinfo);
        rq.metadata->done = true;
    }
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
        return handOver(s, rq);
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
    if (rq.scale)
        *rq.scale = double(s.cinfo.scale_num) / double(s.cinfo.scale_denom);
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
    return handOver(s, rq);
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
        gflFreeMetadata(s.metadata);
        if (rq.metadata)
            rq.metadata->done = false;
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
    gflFreeMetadata(s.metadata);
    if (e != GFL_NO_ERROR && rq.metadata)
        rq.metadata->done = false;
    return e;
}

} // namespace

GFL_ERROR decodeJpeg(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return GFL_ERROR_FILE_OPEN;
    const size_t size = size_t(fileBytes(fileno(f)));
    GFL_ERROR e;
    if (out && size > 0 && size <= kWholeFileBytes) {
        // The coded data in memory: libjpeg-turbo's fast Huffman decoder
        // runs only while a few KB of it are at hand, which its file reader
        // (4 KiB at a time) seldom has.
        std::vector<uint8_t> data(size);
        const size_t got = std::fread(data.data(), 1, size, f);
        std::fclose(f);
        return decode(nullptr, data.data(), got, rq, info, out);
    }
    // The header alone, or a file too large to hold: read as libjpeg goes.
    std::setvbuf(f, nullptr, _IOFBF, size_t(1) << 16);
    e = decode(f, nullptr, size, rq, info, out);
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
