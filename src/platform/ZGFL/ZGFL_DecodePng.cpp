// PNG decoder over libpng: grey, grey + alpha (as RGBA), RGB, RGBA and palette
// pictures at 8 or 16 bits (low bit depths expanded to 8, transparency chunks
// to alpha). libpng errors jump back through setjmp: corrupt or truncated
// files end as GFL_ERROR_FILE_READ.
#include "ZGFL_Decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <png.h>
#include <string>
#include <vector>

namespace zgfl {
namespace {

// Largest allocation one chunk may ask of libpng.
constexpr png_alloc_size_t k_maxChunkBytes = png_alloc_size_t(8) << 20;

// A short read is libpng's "Read Error"; any other error is damage, in libpng's words.
void onError(png_structp png, png_const_charp message)
{
    {
        // The text ends before the jump: longjmp runs no destructor.
        const std::string text = message ? message : "";
        refuse(GFL_ERROR_FILE_READ, text == "Read Error" ? std::string("truncated PNG") : "damaged PNG: " + text);
    }
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

struct PngState
{
    FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    GFL_BITMAP *bitmap = nullptr;
    std::vector<png_bytep> rows;
};

GFL_ERROR run(PngState &s, const DecodeRequest &rq, GFL_FILE_INFORMATION &fi, GFL_BITMAP **out)
{
    png_init_io(s.png, s.file);
    png_set_user_limits(s.png, uint32_t(GFL_MAX_DIMENSION), uint32_t(GFL_MAX_DIMENSION));
    // libpng allocates (and clears) a chunk's claimed length before reading
    // it. Only the palette, transparency and resolution chunks are used here,
    // so every other ancillary chunk is skipped unread, and no chunk may ask
    // for more than a few megabytes.
    png_set_chunk_malloc_max(s.png, k_maxChunkBytes);
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte k_used[] = {'p', 'H', 'Y', 's', '\0'};
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_AS_DEFAULT, k_used, 1);
    png_read_info(s.png, s.info);
    const png_uint_32 w = png_get_image_width(s.png, s.info), h = png_get_image_height(s.png, s.info);
    const int depth = png_get_bit_depth(s.png, s.info);
    const int colorType = png_get_color_type(s.png, s.info);
    const int fileChannels = png_get_channels(s.png, s.info);
    setInfo(fi, FormatPng, "PNG", int(w), int(h), depth, colorType == PNG_COLOR_TYPE_PALETTE ? 3 : fileChannels,
            (colorType & PNG_COLOR_MASK_COLOR) ? GFL_CM_RGB : GFL_CM_GREY);
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (png_get_pHYs(s.png, s.info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
        fi.Xdpi = uint16_t(std::min<double>(65535, rx * 0.0254 + 0.5));
        fi.Ydpi = uint16_t(std::min<double>(65535, ry * 0.0254 + 0.5));
    }
    if (w < 1 || h < 1)
        return refuseSize(GFL_ERROR_BAD_BITMAP, w, h);
    // The image stream is deflate data inside the file: a header claiming
    // more rows than it can expand to is damaged (and never readable, so the
    // description refuses it too).
    if (!expansionFits(uint64_t(png_get_rowbytes(s.png, s.info)) * h, fileBytes(fileno(s.file)), k_deflateRatio))
        return refuseSize(GFL_ERROR_FILE_READ, w, h);
    if (!out)
        return GFL_NO_ERROR;

    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(s.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(s.png);
    if (png_get_valid(s.png, s.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(s.png);
    if (depth == 16)
        png_set_swap(s.png);
    // Grey with alpha (from the file or its transparency chunk) becomes RGBA.
    // libpng takes its transformations once: update_info may be called only
    // a single time.
    if (!(colorType & PNG_COLOR_MASK_COLOR)
        && ((colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s.png, s.info, PNG_INFO_tRNS)))
        png_set_gray_to_rgb(s.png);
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    const int channels = png_get_channels(s.png, s.info);
    const int bits = png_get_bit_depth(s.png, s.info) == 16 ? 16 : 8;
    if (channels != 1 && channels != 3 && channels != 4)
        return GFL_ERROR_UNKNOWN_FORMAT;
    s.bitmap = allocDecodeBitmap(typeForChannels(channels), int(w), int(h), bits, rq.linePadding);
    if (!s.bitmap)
        return GFL_ERROR_NO_MEMORY;
    if (png_get_rowbytes(s.png, s.info) > s.bitmap->BytesPerLine)
        return GFL_ERROR_FILE_READ;
    s.rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        s.rows[y] = s.bitmap->Data + size_t(y) * s.bitmap->BytesPerLine;
    png_read_image(s.png, s.rows.data());
    png_read_end(s.png, nullptr);
    *out = s.bitmap;
    s.bitmap = nullptr;
    return GFL_NO_ERROR;
}

} // namespace

GFL_ERROR decodePng(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &fi, GFL_BITMAP **out)
{
    auto holder = std::make_unique<PngState>();
    PngState &s = *holder;
    s.file = std::fopen(path, "rb");
    if (!s.file)
        return GFL_ERROR_FILE_OPEN;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    GFL_ERROR e = GFL_ERROR_NO_MEMORY;
    if (s.info) {
        if (setjmp(png_jmpbuf(s.png)))
            e = GFL_ERROR_FILE_READ;
        else {
            try {
                e = run(s, rq, fi, out);
            } catch (const std::bad_alloc &) {
                e = GFL_ERROR_NO_MEMORY;
            }
        }
    }
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    gflFreeBitmap(s.bitmap);
    std::fclose(s.file);
    return e;
}

} // namespace zgfl
