// JPEG and PNG writers over libjpeg-turbo and libpng. Both libraries report
// errors by longjmp, so these functions keep no object with a destructor
// between setjmp and the library calls, and an exception of the line callback
// is caught before it could cross library frames and rethrown by the caller.
#include "ZGFL/ZGFL_SaveWriters.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

namespace ZGFLWrite {

namespace {

struct JpegError
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1); }

void jpegSilent(j_common_ptr) {}

// A line or null; an exception of the callback is kept in `failure`.
const uint8_t *fetchLine(const LineSource &lines, int32_t y, std::exception_ptr &failure) noexcept
{
    try {
        return lines.line(y);
    } catch (...) {
        failure = std::current_exception();
        return nullptr;
    }
}

} // namespace

GFL_ERROR writeJpeg(PartialFile &file, const GFL_BITMAP *b, const GFL_SAVE_PARAMS *params, const LineSource &lines,
                    std::exception_ptr &failure)
{
    const int n = writableComponents(b);
    if (!n)
        return GFL_ERROR_BAD_BITMAP;
    if (b->Width > 65535 || b->Height > 65535)
        return GFL_ERROR_BAD_PARAMETERS;
    const int outComponents = n == 1 ? 1 : 3;
    FILE *out = ::fdopen(file.releaseFd(), "wb");
    if (!out)
        return GFL_ERROR_FILE_CREATE;
    uint8_t *row = static_cast<uint8_t *>(std::malloc(size_t(b->Width) * outComponents));
    if (!row) {
        std::fclose(out);
        return GFL_ERROR_NO_MEMORY;
    }

    jpeg_compress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = jpegErrorExit;
    jerr.pub.output_message = jpegSilent;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(row);
        std::fclose(out);
        return GFL_ERROR_FILE_WRITE;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(b->Width);
    cinfo.image_height = JDIMENSION(b->Height);
    cinfo.input_components = outComponents;
    cinfo.in_color_space = n == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::max(0, std::min(100, int(params->Quality))), TRUE);
    if (params->Progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.optimize_coding = params->OptimizeHuffmanTable ? TRUE : FALSE;
    cinfo.density_unit = 1;
    cinfo.X_density = jpegDpi(b->Xdpi);
    cinfo.Y_density = jpegDpi(b->Ydpi);
    jpeg_start_compress(&cinfo, TRUE);
    const bool direct = b->BitsPerComponent == 8 && n == outComponents;
    GFL_ERROR rc = GFL_NO_ERROR;
    for (int32_t y = 0; y < b->Height; ++y) {
        const uint8_t *line = fetchLine(lines, y, failure);
        if (!line) {
            rc = GFL_ERROR_BAD_BITMAP;
            break;
        }
        JSAMPROW p = const_cast<JSAMPROW>(line);
        if (!direct) {
            zipp::convertLine(line, b->BitsPerComponent, n, row, 8, outComponents, b->Width);
            p = row;
        }
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    if (rc == GFL_NO_ERROR)
        jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(row);
    return closeStream(out, rc);
}

namespace {

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void pngWarning(png_structp, png_const_charp) {}

// The data of an iCCP chunk for `meta`'s profile: the profile's name (the
// format wants 1 to 79 Latin-1 bytes), a terminating zero, the compression
// method 0 and the profile deflated. The profile goes in as it is, as into
// the other formats (a broken sRGB one never comes here: isBrokenSrgb). Null
// (size 0) without a profile or memory.
// Never inlined into the writer: its locals would then share a frame with
// the writer's setjmp.
[[gnu::noinline]] uint8_t *iccChunk(const GFL_BITMAP_METADATA *meta, size_t &size)
{
    size = 0;
    if (!meta || !meta->Icc || !meta->IccLength)
        return nullptr;
    const size_t head = std::strlen(kPngIccName) + 2;
    uLongf packed = compressBound(meta->IccLength);
    auto *data = static_cast<uint8_t *>(std::calloc(head + packed, 1));
    if (!data)
        return nullptr;
    std::memcpy(data, kPngIccName, head - 2);
    if (compress2(data + head, &packed, meta->Icc, meta->IccLength, Z_BEST_COMPRESSION) != Z_OK) {
        std::free(data);
        return nullptr;
    }
    size = head + packed;
    return data;
}

// The PNG_INFO_ bits (iCCP, sRGB) that libpng sets when it is given `icc`
// for a 1 x 1 picture of `colour` type; 0 when it refuses the profile.
// `lenient` lets its benign errors pass as warnings. A scratch struct that
// writes nothing; never inlined, like iccChunk.
[[gnu::noinline]] png_uint_32 libpngTakes(const uint8_t *icc, uint32_t length, int colour, bool lenient)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    if (lenient)
        png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, 1, 1, 8, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_iCCP(png, info, kPngIccName, PNG_COMPRESSION_TYPE_BASE, icc, length);
    const png_uint_32 taken = png_get_valid(png, info, PNG_INFO_iCCP | PNG_INFO_sRGB);
    png_destroy_write_struct(&png, &info);
    return taken;
}

// A profile that libpng refuses on its own checks but takes for sRGB once its
// benign errors are let pass: one of the widespread sRGB profiles it knows to
// be broken ("known incorrect sRGB profile"), which every reader built on it
// would complain of. libpng's advice is an sRGB chunk in its place.
bool isBrokenSrgb(const GFL_BITMAP_METADATA *meta, int colour)
{
    if (!meta || !meta->Icc || !meta->IccLength)
        return false;
    return !libpngTakes(meta->Icc, meta->IccLength, colour, false)
        && (libpngTakes(meta->Icc, meta->IccLength, colour, true) & PNG_INFO_sRGB);
}

// libpng's text records for `meta`'s XMP packet and IPTC block
// (pngTextChunks), in malloc'd memory that freePngTexts releases; null
// (count 0) without them or memory. Never inlined, like iccChunk.
[[gnu::noinline]] png_text *pngTexts(const GFL_BITMAP_METADATA *meta, int &count)
{
    count = 0;
    const std::vector<PngTextChunk> chunks = pngTextChunks(meta);
    if (chunks.empty())
        return nullptr;
    auto *texts = static_cast<png_text *>(std::calloc(chunks.size(), sizeof(png_text)));
    if (!texts)
        return nullptr;
    auto copy = [](const std::string &text) {
        char *p = static_cast<char *>(std::malloc(text.size() + 1));
        if (p)
            std::memcpy(p, text.c_str(), text.size() + 1);
        return p;
    };
    for (const PngTextChunk &c : chunks) {
        png_text &t = texts[count];
        t.key = copy(c.keyword);
        t.text = copy(c.text);
        if (!t.key || !t.text) {
            std::free(t.key);
            std::free(t.text);
            continue;
        }
        t.compression = c.international ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_zTXt;
        ++count;
    }
    return texts;
}

void freePngTexts(png_text *texts, int count)
{
    for (int i = 0; i < count; ++i) {
        std::free(texts[i].key);
        std::free(texts[i].text);
    }
    std::free(texts);
}

// The rendering intent of a profile's header (bytes 64 to 67, big-endian),
// which the sRGB chunk numbers alike; perceptual when out of range.
int renderingIntent(const GFL_BITMAP_METADATA *meta)
{
    if (meta->IccLength < 68)
        return PNG_sRGB_INTENT_PERCEPTUAL;
    const uint8_t *p = meta->Icc + 64;
    const uint32_t intent = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return intent <= PNG_sRGB_INTENT_ABSOLUTE ? int(intent) : PNG_sRGB_INTENT_PERCEPTUAL;
}

} // namespace

GFL_ERROR writePng(PartialFile &file, const GFL_BITMAP *b, const GFL_SAVE_PARAMS *params, const LineSource &lines,
                   std::exception_ptr &failure)
{
    const int n = writableComponents(b);
    if (!n)
        return GFL_ERROR_BAD_BITMAP;
    const int bits = b->BitsPerComponent == 8 ? 8 : 16;
    FILE *out = ::fdopen(file.releaseFd(), "wb");
    if (!out)
        return GFL_ERROR_FILE_CREATE;
    uint8_t *row = static_cast<uint8_t *>(std::malloc(size_t(b->Width) * n * (bits / 8)));
    const int colour = n == 1 ? PNG_COLOR_TYPE_GRAY : n == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
    const bool withProfile = (params->Flags & GFL_SAVE_ICC_PROFILE) && b->MetaData && b->MetaData->IccLength;
    const int srgbIntent = withProfile && isBrokenSrgb(b->MetaData, colour) ? renderingIntent(b->MetaData) : -1;
    const bool iccWanted = withProfile && srgbIntent < 0;
    size_t iccSize = 0;
    uint8_t *icc = iccWanted ? iccChunk(b->MetaData, iccSize) : nullptr;
    const GFL_BITMAP_METADATA *meta = (params->Flags & GFL_SAVE_ICC_PROFILE) ? b->MetaData : nullptr;
    int textCount = 0;
    png_text *texts = pngTexts(meta, textCount);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!row || !png || !info || (iccWanted && !icc)) {
        png_destroy_write_struct(&png, &info);
        std::free(row);
        std::free(icc);
        freePngTexts(texts, textCount);
        std::fclose(out);
        return GFL_ERROR_NO_MEMORY;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::free(row);
        std::free(icc);
        freePngTexts(texts, textCount);
        std::fclose(out);
        return GFL_ERROR_FILE_WRITE;
    }
    png_init_io(png, out);
    png_set_compression_level(png, std::max(0, std::min(9, int(params->Compression))));
    png_set_IHDR(png, info, png_uint_32(b->Width), png_uint_32(b->Height), bits, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (b->Xdpi && b->Ydpi)
        png_set_pHYs(png, info, png_uint_32(b->Xdpi / 0.0254 + 0.5), png_uint_32(b->Ydpi / 0.0254 + 0.5),
                     PNG_RESOLUTION_METER);
    if (srgbIntent >= 0)
        png_set_sRGB_gAMA_and_cHRM(png, info, srgbIntent);
    // The EXIF block (a TIFF header and its directories) in the format's own
    // eXIf chunk; libpng copies it, and the texts.
    if (meta && meta->Exif && meta->ExifLength)
        png_set_eXIf_1(png, info, meta->ExifLength, meta->Exif);
    if (textCount)
        png_set_text(png, info, texts, textCount);
    png_write_info_before_PLTE(png, info);
    if (icc) // before any PLTE and IDAT, as the format wants
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("iCCP"), icc, iccSize);
    png_write_info(png, info);
    if (bits == 16)
        png_set_swap(png); // PNG samples are big-endian
    GFL_ERROR rc = GFL_NO_ERROR;
    for (int32_t y = 0; y < b->Height; ++y) {
        const uint8_t *line = fetchLine(lines, y, failure);
        if (!line) {
            rc = GFL_ERROR_BAD_BITMAP;
            break;
        }
        if (bits == 8)
            std::memcpy(row, line, size_t(b->Width) * n);
        else
            zipp::convertLine(line, b->BitsPerComponent, n, row, 16, n, b->Width);
        png_write_row(png, row);
    }
    if (rc == GFL_NO_ERROR)
        png_write_end(png, nullptr); // every chunk went before the pixels
    png_destroy_write_struct(&png, &info);
    std::free(row);
    std::free(icc);
    freePngTexts(texts, textCount);
    return closeStream(out, rc);
}

} // namespace ZGFLWrite
