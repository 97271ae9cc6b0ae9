/*
 * Packs a preview bitmap into a block of bytes and rebuilds it from them. pack writes a Header and
 * then the pixels, as lossy JPEG where jpegCarries allows it and as lossless LZO otherwise. unpack
 * creates the bitmap from the Header first and decodes straight into its lines, so the sizes are
 * compared before pixels are written. Failures come back as false or null, with libjpeg's errors
 * brought there by longjmp.
 */
#include "ZImage/picture/PreviewCodec.h"

#include "ZImage/bitmap/ZImage.h"
#include "zipp/ZippLzo.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace PreviewCodec {

namespace {

// Can change without making packed previews unreadable, since a JPEG stream carries its own
// quantisation tables.
constexpr int kQuality = 86;

// Stored in the header. Its default of 0 names no coding, so unpack refuses it.
enum Coding : uint8_t { Jpeg = 1, Lzo = 2 };

// What a packed preview starts with; every field is checked by unpack.
struct Header
{
    char magic[2] = {'V', 'P'};
    uint8_t coding = 0;
    uint8_t bits = 0;
    uint16_t type = 0;
    uint16_t unused = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
};

// Lines go to libjpeg as they lie in memory, so the pixels must be 8 bit with no filler bytes: RGB
// held in 4 bytes a pixel goes to LZO. unpack asks the same question of the bitmap it created.
bool jpegCarries(const ZImage &image)
{
    return image.BitsPerComponent() == 8
        && ((image.Type() == ZImage::RGB && image.BytesPerPixel() == 3)
            || (image.Type() == ZImage::Grey && image.BytesPerPixel() == 1));
}

// libjpeg reports its errors by longjmp: what it touches after setjmp lives
// in these records, and no object with a destructor is made between setjmp
// and the library's calls.
struct JpegError
{
    // Has to stay the first member: jumpBack casts the library's pointer to this record back to
    // the whole JpegError.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void jumpBack(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1); }

void quiet(j_common_ptr) {}

// The library's errors jump back to `err.jump`, its messages go nowhere.
jpeg_error_mgr *jumpingErrors(JpegError &err)
{
    // Fills in all the handlers, so the two replacements must follow it. The standard emit_message
    // stays and goes on counting warnings, which decodeJpeg relies on.
    jpeg_std_error(&err.pub);
    err.pub.error_exit = jumpBack;
    err.pub.output_message = quiet;
    return &err.pub;
}

struct Encoder
{
    jpeg_compress_struct cinfo;
    JpegError err;
    unsigned char *coded = nullptr; // malloc'ed by libjpeg
    unsigned long codedSize = 0;
};

bool encodeJpeg(Encoder &e, const ZImage &image)
{
    e.cinfo.err = jumpingErrors(e.err);
    // Returns 0 when called directly and 1 when jumpBack lands here, so this branch runs only
    // after a library error.
    if (setjmp(e.err.jump)) {
        jpeg_destroy_compress(&e.cinfo);
        return false;
    }
    jpeg_create_compress(&e.cinfo);
    jpeg_mem_dest(&e.cinfo, &e.coded, &e.codedSize);
    e.cinfo.image_width = JDIMENSION(image.Width());
    e.cinfo.image_height = JDIMENSION(image.Height());
    const bool grey = image.Type() == ZImage::Grey;
    e.cinfo.input_components = grey ? 1 : 3;
    e.cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Picks the stream's colour space from in_color_space, so that is set before, and the settings
    // below would be overwritten if they came earlier.
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, kQuality, TRUE);
    // Colours as sharp as the brightness: a preview's pixels are sampled
    // one by one (the colour tools read them), not only looked at.
    for (int c = 0; c < e.cinfo.num_components; ++c) {
        // The defaults for RGB input give brightness 2 by 2 samples against 1 by 1 for the
        // colours, which halves the colours both ways. With 1 everywhere nothing is halved.
        e.cinfo.comp_info[c].h_samp_factor = 1;
        e.cinfo.comp_info[c].v_samp_factor = 1;
    }
    // The standard tables: tables of its own would save 4 % of the bytes for
    // two and a half times the time of a picture's packing.
    e.cinfo.optimize_coding = FALSE;
    jpeg_start_compress(&e.cinfo, TRUE);
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        // Steps by the bitmap's own line length, which may include padding; jpeg_write_scanlines
        // advances next_scanline.
        JSAMPROW row = image.Data() + size_t(e.cinfo.next_scanline) * size_t(image.BytesPerLine());
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    jpeg_destroy_compress(&e.cinfo);
    return true;
}

struct Decoder
{
    jpeg_decompress_struct cinfo;
    JpegError err;
};

bool decodeJpeg(Decoder &d, const uint8_t *data, size_t size, ZImage &image)
{
    d.cinfo.err = jumpingErrors(d.err);
    if (setjmp(d.err.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    const bool grey = image.Type() == ZImage::Grey;
    d.cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d.cinfo);
    // The bitmap was sized from the Header, not from the stream. A stream with wider lines or more
    // components would write past the bitmap's lines, so it is refused before the first one is
    // read.
    if (int(d.cinfo.output_width) != image.Width() || int(d.cinfo.output_height) != image.Height()
        || d.cinfo.output_components != (grey ? 1 : 3)) {
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = image.Data() + size_t(d.cinfo.output_scanline) * size_t(image.BytesPerLine());
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    // A stream that ended early leaves its last lines grey, with a warning.
    const bool whole = d.err.pub.num_warnings == 0;
    // Called only after every line has been read, as the library demands. Any warning counted up
    // to here, not just an early end, makes the result false, and unpack then drops the bitmap.
    jpeg_finish_decompress(&d.cinfo);
    jpeg_destroy_decompress(&d.cinfo);
    return whole;
}

} // namespace

bool pack(const ZImage &image, std::vector<uint8_t> &out)
{
    out.clear();
    if (image.IsEmpty())
        return false;
    Header header;
    header.bits = uint8_t(image.BitsPerComponent());
    header.type = image.Type();
    header.width = image.Width();
    header.height = image.Height();
    header.bytesPerLine = image.BytesPerLine();
    if (jpegCarries(image)) {
        header.coding = Jpeg;
        auto encoder = std::make_unique<Encoder>();
        const bool coded = encodeJpeg(*encoder, image);
        if (coded && encoder->coded) {
            out.resize(sizeof header + encoder->codedSize);
            std::memcpy(out.data() + sizeof header, encoder->coded, encoder->codedSize);
        }
        std::free(encoder->coded);
        // `out` is still empty here. A picture libjpeg refuses, such as one wider than 65500
        // pixels, is not tried again with LZO.
        if (!coded)
            return false;
    } else {
        header.coding = Lzo;
        const size_t n = size_t(image.BytesPerLine()) * size_t(image.Height());
        // Data that does not compress can grow, so room is made for the worst case and cut to the
        // real length afterwards.
        out.resize(sizeof header + zipp::lzoCompressBound(n));
        const size_t length = zipp::lzo1x1Compress(image.Data(), n, out.data() + sizeof header, out.size() - sizeof header);
        if (length == 0) {
            out.clear();
            return false;
        }
        out.resize(sizeof header + length);
    }
    std::memcpy(out.data(), &header, sizeof header);
    return true;
}

std::unique_ptr<ZImage> unpack(const uint8_t *data, size_t size)
{
    Header header;
    if (!data || size <= sizeof header)
        return nullptr;
    // Copied out rather than cast, since `data` need not be aligned for the int32_t fields.
    std::memcpy(&header, data, sizeof header);
    if (header.magic[0] != 'V' || header.magic[1] != 'P' || header.width < 1 || header.height < 1)
        return nullptr;
    std::unique_ptr<ZImage> image(new ZImage);
    try {
        image->Create(header.width, header.height, header.type, header.bits);
    } catch (...) {
        return nullptr;
    }
    // LZO holds whole lines with their padding, so another line length would shift each line
    // against the one before.
    if (image->BytesPerLine() != header.bytesPerLine)
        return nullptr;
    const uint8_t *payload = data + sizeof header;
    const size_t length = size - sizeof header;
    if (header.coding == Jpeg && jpegCarries(*image)) {
        auto decoder = std::make_unique<Decoder>();
        return decodeJpeg(*decoder, payload, length, *image) ? std::move(image) : nullptr;
    }
    if (header.coding == Lzo) {
        const size_t n = size_t(image->BytesPerLine()) * size_t(image->Height());
        // Only an exact fill counts: with lines of 600 bytes and 50 of them, anything but 30000
        // gives null.
        return zipp::lzo1xDecompress(payload, length, image->Data(), n) == int64_t(n) ? std::move(image) : nullptr;
    }
    return nullptr;
}

} // namespace PreviewCodec
