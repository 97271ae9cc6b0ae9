// OpenEXR reader: the first part's R, G, B (and A) channels, or Y (and A), as
// 32-bit floats (half channels are widened by the library). Data windows are
// size-checked before allocation; any library exception is a read error.
#include "ZGFL_Decode.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <exception>
#include <new>

namespace zgfl {
namespace {

// Reads a name as the library does: up to a zero byte, at most 256 bytes,
// the 256th ending the name whatever it holds (so 255 characters at most);
// false only at the end of the file.
bool readName(FILE *f, std::string &name)
{
    name.clear();
    for (int n = 0; n < 256; ++n) {
        const int c = std::fgetc(f);
        if (c == EOF)
            return false;
        if (c == 0 || n == 255)
            return true;
        name.push_back(char(c));
    }
    return true;
}

// The largest expansion of a compression, in decoded bytes per file byte.
uint64_t compressionRatio(int compression)
{
    switch (compression) {
    case Imf::NO_COMPRESSION: return 1;
    case Imf::RLE_COMPRESSION: return 64;
    case Imf::ZIPS_COMPRESSION:
    case Imf::ZIP_COMPRESSION: return k_deflateRatio;
    default: return k_unboundedCodecRatio;
    }
}

uint32_t le32(const uint8_t *b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The size of a value of the attribute types the library reads by their
// type alone (not by the size the attribute declares); -1 for the others.
int64_t fixedValueBytes(const std::string &type)
{
    static const struct
    {
        const char *name;
        int64_t bytes;
    } types[] = {
        {"box2i", 16}, {"box2f", 16},   {"compression", 1}, {"lineOrder", 1}, {"envmap", 1},   {"deepImageState", 1},
        {"int", 4},    {"float", 4},    {"double", 8},      {"v2i", 8},       {"v2f", 8},      {"v2d", 16},
        {"v3i", 12},   {"v3f", 12},     {"v3d", 24},        {"m33f", 36},     {"m33d", 72},    {"m44f", 64},
        {"m44d", 128}, {"rational", 8}, {"timecode", 8},    {"keycode", 28},  {"tiledesc", 9}, {"chromaticities", 32}};
    for (const auto &t : types)
        if (type == t.name)
            return t.bytes;
    return -1;
}

// What the walk below learns of the first part's header.
struct FirstPart
{
    bool window = false, channels = false;
    int64_t width = 0, height = 0;
    uint64_t bytesPerPixel = 0; // every channel, at its sampling (rounded up)
    int compression = Imf::NO_COMPRESSION;
};

// A channel list, read as the library reads it: channel records up to an
// empty name, whatever size the attribute declares (the library goes on from
// where the list ends). The bytes a pixel of all its channels takes; false at
// the end of the file.
bool readChannelList(FILE *f, uint64_t &perPixel)
{
    perPixel = 0;
    std::string name;
    for (int n = 0; n < 100000; ++n) {
        if (!readName(f, name))
            return false;
        if (name.empty())
            return true;
        uint8_t c[16];
        if (std::fread(c, 1, 16, f) != 16)
            return false;
        const uint32_t type = le32(c), xs = std::max<uint32_t>(le32(c + 8), 1),
                       ys = std::max<uint32_t>(le32(c + 12), 1);
        const uint64_t size = type == 1 ? 2 : 4; // HALF, else UINT or FLOAT
        perPixel += (size + uint64_t(xs) * ys - 1) / (uint64_t(xs) * ys);
    }
    return false;
}

// OpenEXR allocates every attribute's value at the size its header states
// before reading it (up to 2 GiB for one attribute of a damaged file), and
// opening a file allocates line buffers at the data window's width. An
// attribute that runs past the end of the file, or a first part whose pixels
// (all channels, at the smallest size the compression could expand to) the
// file could not hold, is damage: this walks the header(s) and reports it
// before the library is involved. Anything else it does not understand is left
// to the library.
bool headerFits(const char *path)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path, "rb"), std::fclose);
    FILE *f = file.get();
    if (!f || std::fseek(f, 0, SEEK_END) != 0)
        return true;
    const long fileSize = std::ftell(f);
    uint8_t head[8];
    if (fileSize < 8 || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(head, 1, 8, f) != 8)
        return true;
    const bool multiPart = (head[5] & 0x10) != 0; // version flag 0x1000
    FirstPart first;
    std::string name, type;
    for (int part = 0; part < 1024; ++part) {
        for (int n = 0;; ++n) {
            if (n > 100000 || !readName(f, name))
                return true;
            if (name.empty())
                break; // end of this header
            uint8_t size[4];
            if (!readName(f, type) || std::fread(size, 1, 4, f) != 4)
                return true;
            const int64_t bytes = int64_t(int32_t(le32(size)));
            const long at = std::ftell(f);
            if (bytes < 0 || at < 0 || bytes > fileSize - at)
                return false;
            if (type == "chlist") {
                // Read by its content; the walk goes on where the list ends.
                uint64_t perPixel = 0;
                if (!readChannelList(f, perPixel))
                    return true;
                if (part == 0) {
                    first.channels = true;
                    first.bytesPerPixel = perPixel;
                }
                continue;
            }
            if (type == "preview") {
                // The library allocates width x height x 4 bytes before reading them.
                uint8_t wh[8];
                if (std::fread(wh, 1, 8, f) != 8)
                    return true;
                const uint64_t pixelBytes = uint64_t(le32(wh)) * le32(wh + 4) * 4;
                const long from = std::ftell(f);
                if (from < 0 || pixelBytes > uint64_t(fileSize - from))
                    return false;
                if (std::fseek(f, from + long(pixelBytes), SEEK_SET) != 0)
                    return true;
                continue;
            }
            // Values of a fixed size are read by their type, whatever size the
            // attribute declares; the others take the declared size.
            const int64_t fixed = fixedValueBytes(type);
            if (part == 0 && name == "dataWindow" && type == "box2i") {
                uint8_t box[16];
                if (std::fread(box, 1, 16, f) != 16)
                    return true;
                first.window = true;
                first.width = int64_t(int32_t(le32(box + 8))) - int32_t(le32(box)) + 1;
                first.height = int64_t(int32_t(le32(box + 12))) - int32_t(le32(box + 4)) + 1;
            } else if (part == 0 && name == "compression" && type == "compression") {
                first.compression = std::fgetc(f);
            }
            if (std::fseek(f, at + long(fixed >= 0 ? fixed : bytes), SEEK_SET) != 0)
                return true;
        }
        // Multi-part files end their list of headers with an empty one.
        if (!multiPart)
            break;
        const int c = std::fgetc(f);
        if (c == 0 || c == EOF)
            break;
        std::ungetc(c, f);
    }
    if (!first.window || first.width < 1 || first.height < 1)
        return true; // the library says what is wrong
    const uint64_t pixels = uint64_t(first.width) * uint64_t(first.height);
    // A channel list this walk cannot read (the library may still read part
    // of it) counts as one channel of the smallest type.
    const uint64_t perPixel = first.channels && first.bytesPerPixel > 0 ? first.bytesPerPixel : 2;
    if (pixels > (uint64_t(1) << 40) || perPixel > 4096)
        return false;
    return expansionFits(pixels * perPixel, uint64_t(fileSize), compressionRatio(first.compression));
}

// Whether the file can hold the full-resolution channels read here (at two
// bytes a sample, the smallest type) of `pixels` pixels, with the expansion
// its compression reaches: a header claiming more is damaged, refused before
// the bitmap is allocated.
bool samplesFit(const Imf::Header &header, const char *path, uint64_t pixels)
{
    uint64_t channels = 0;
    for (const char *name : {"R", "G", "B", "A", "Y"}) {
        const Imf::Channel *c = header.channels().findChannel(name);
        if (c && c->xSampling == 1 && c->ySampling == 1)
            ++channels;
    }
    return expansionFits(pixels * channels * 2, fileBytes(path), compressionRatio(header.compression()));
}

} // namespace

GFL_ERROR decodeExr(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out)
{
    GFL_BITMAP *b = nullptr;
    if (!headerFits(path))
        return GFL_ERROR_FILE_READ;
    try {
        Imf::InputFile file(path);
        const Imf::Header &header = file.header();
        const Imath::Box2i dw = header.dataWindow();
        const int64_t w64 = int64_t(dw.max.x) - dw.min.x + 1, h64 = int64_t(dw.max.y) - dw.min.y + 1;
        const Imf::ChannelList &ch = header.channels();
        const bool rgb = ch.findChannel("R") && ch.findChannel("G") && ch.findChannel("B");
        const bool y = !rgb && ch.findChannel("Y");
        const bool alpha = ch.findChannel("A") != nullptr;
        const int channels = (alpha ? 4 : (rgb ? 3 : 1));
        setInfo(info, FormatExr, "OpenEXR", int(std::min<int64_t>(std::max<int64_t>(w64, 0), INT32_MAX)),
                int(std::min<int64_t>(std::max<int64_t>(h64, 0), INT32_MAX)), 32,
                rgb ? (alpha ? 4 : 3) : (alpha ? 2 : 1), rgb ? GFL_CM_RGB : GFL_CM_GREY);
        if (!out)
            return GFL_NO_ERROR;
        if (!rgb && !y)
            return GFL_ERROR_UNKNOWN_FORMAT;
        if (w64 < 1 || h64 < 1 || w64 > GFL_MAX_DIMENSION || h64 > GFL_MAX_DIMENSION)
            return refuseSize(GFL_ERROR_BAD_BITMAP, uint64_t(std::max<int64_t>(w64, 0)),
                              uint64_t(std::max<int64_t>(h64, 0)));
        const int width = int(w64), height = int(h64);
        if (!samplesFit(header, path, uint64_t(w64) * uint64_t(h64)))
            return refuseSize(GFL_ERROR_FILE_READ, uint64_t(w64), uint64_t(h64));
        b = allocDecodeBitmap(typeForChannels(channels), width, height, 32, rq.linePadding);
        if (!b)
            return GFL_ERROR_NO_MEMORY;
        const size_t xs = size_t(channels) * sizeof(float), ys = b->BytesPerLine;
        // Slice base: the address pixel (0, 0) would have so that pixel
        // (min.x, min.y) lands at the bitmap's start. For a window far from
        // the origin it lies outside any object, so it is computed on the
        // address as an unsigned integer (wrapping is defined there); the
        // library only ever adds back offsets inside the window.
        const uintptr_t offset = uintptr_t(int64_t(dw.min.x) * int64_t(xs) + int64_t(dw.min.y) * int64_t(ys));
        const uintptr_t origin = reinterpret_cast<uintptr_t>(b->Data) - offset;
        auto base = [origin](uintptr_t component) {
            return reinterpret_cast<char *>(origin + component * sizeof(float));
        };
        Imf::FrameBuffer fb;
        if (rgb) {
            fb.insert("R", Imf::Slice(Imf::FLOAT, base(0), xs, ys));
            fb.insert("G", Imf::Slice(Imf::FLOAT, base(1), xs, ys));
            fb.insert("B", Imf::Slice(Imf::FLOAT, base(2), xs, ys));
        } else {
            fb.insert("Y", Imf::Slice(Imf::FLOAT, base(0), xs, ys));
        }
        if (alpha)
            fb.insert("A", Imf::Slice(Imf::FLOAT, base(3), xs, ys, 1, 1, 1.0));
        file.setFrameBuffer(fb);
        file.readPixels(dw.min.y, dw.max.y);
        if (y && alpha) {
            // Luminance with alpha: spread Y over R, G and B.
            for (int r = 0; r < height; ++r) {
                float *p = reinterpret_cast<float *>(b->Data + size_t(r) * ys);
                for (int x = 0; x < width; ++x)
                    p[4 * x + 1] = p[4 * x + 2] = p[4 * x];
            }
        }
    } catch (const std::bad_alloc &) {
        gflFreeBitmap(b);
        return GFL_ERROR_NO_MEMORY;
    } catch (...) {
        gflFreeBitmap(b);
        return GFL_ERROR_FILE_READ;
    }
    *out = b;
    return GFL_NO_ERROR;
}

} // namespace zgfl
