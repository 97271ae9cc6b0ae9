// OpenEXR reader: the first part's R, G, B (and A) channels, or Y (and A), as
// 32-bit floats (half channels are widened by the library). Data windows are
// size-checked before allocation; any library exception is a read error.
#include "ZGFL_Decode.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <algorithm>
#include <exception>
#include <new>

namespace zgfl {

GFL_ERROR decodeExr(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out)
{
    GFL_BITMAP *b = nullptr;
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
                int(std::min<int64_t>(std::max<int64_t>(h64, 0), INT32_MAX)), 32, rgb ? (alpha ? 4 : 3) : (alpha ? 2 : 1),
                rgb ? GFL_CM_RGB : GFL_CM_GREY);
        if (!out)
            return GFL_NO_ERROR;
        if (!rgb && !y)
            return GFL_ERROR_UNKNOWN_FORMAT;
        if (w64 < 1 || h64 < 1 || w64 > GFL_MAX_DIMENSION || h64 > GFL_MAX_DIMENSION)
            return GFL_ERROR_BAD_BITMAP;
        const int width = int(w64), height = int(h64);
        b = allocDecodeBitmap(typeForChannels(channels), width, height, 32, rq.linePadding);
        if (!b)
            return GFL_ERROR_NO_MEMORY;
        const size_t xs = size_t(channels) * sizeof(float), ys = b->BytesPerLine;
        // Slice base for pixel (min.x, min.y) at the bitmap's start.
        char *base = reinterpret_cast<char *>(b->Data) - ptrdiff_t(dw.min.x) * ptrdiff_t(xs)
                     - ptrdiff_t(dw.min.y) * ptrdiff_t(ys);
        Imf::FrameBuffer fb;
        if (rgb) {
            fb.insert("R", Imf::Slice(Imf::FLOAT, base, xs, ys));
            fb.insert("G", Imf::Slice(Imf::FLOAT, base + 4, xs, ys));
            fb.insert("B", Imf::Slice(Imf::FLOAT, base + 8, xs, ys));
        } else {
            fb.insert("Y", Imf::Slice(Imf::FLOAT, base, xs, ys));
        }
        if (alpha)
            fb.insert("A", Imf::Slice(Imf::FLOAT, base + 12, xs, ys, 1, 1, 1.0));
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
