// Radiance HDR (RGBE) writer of our own: the "#?RADIANCE" header, then each
// scanline run-length encoded per component (the "new" RLE form) when the
// width allows it (8 to 32767 pixels), else flat RGBE quadruples.
#include "ZGFL/ZGFL_SaveWriters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace ZGFLWrite {

namespace {

// A pixel as RGBE: the shared exponent e is the one of the largest
// component, max = m x 2^e with 0.5 <= m < 1, stored as e + 128; each
// component keeps its 8 bits of c x 2^(8 - e). Negative and not-a-number
// components count as 0; an infinite one, or one beyond the format's
// greatest exponent (stored 255), saturates the pixel. Too small to reach
// the format's least exponent (stored 1), the pixel is black.
void toRgbe(float r, float g, float b, uint8_t *out)
{
    const auto positive = [](float c) { return c > 0.0f ? c : 0.0f; };
    r = positive(r);
    g = positive(g);
    b = positive(b);
    const float largest = std::max(r, std::max(g, b));
    int e = 0;
    std::frexp(largest, &e);
    if (std::isinf(largest) || e + 128 > 255) {
        std::memset(out, 255, 4);
        return;
    }
    if (!(largest > 0.0f) || e + 128 < 1) {
        std::memset(out, 0, 4);
        return;
    }
    const double toByte = std::ldexp(1.0, 8 - e);
    out[0] = uint8_t(r * toByte);
    out[1] = uint8_t(g * toByte);
    out[2] = uint8_t(b * toByte);
    out[3] = uint8_t(e + 128);
}

// One component of a scanline in the new run-length form: a count above 128
// repeats the byte after it (count - 128) times, a count up to 128 is
// followed by that many bytes as they are. Fewer than 4 equal bytes go
// with the literal bytes around them.
void encodeComponent(const uint8_t *data, int width, std::vector<uint8_t> &out)
{
    int pending = 0; // the first byte not written yet
    const auto writeLiterals = [&](int end) {
        while (pending < end) {
            const int count = std::min(128, end - pending);
            out.push_back(uint8_t(count));
            out.insert(out.end(), data + pending, data + pending + count);
            pending += count;
        }
    };
    for (int x = 0; x < width;) {
        int same = 1;
        while (x + same < width && same < 127 && data[x + same] == data[x])
            ++same;
        if (same >= 4) {
            writeLiterals(x);
            out.push_back(uint8_t(128 + same));
            out.push_back(data[x]);
            pending = x + same;
        }
        x += same;
    }
    writeLiterals(width);
}

} // namespace

GFL_ERROR writeHdr(PartialFile &file, const GFL_BITMAP *b, const GFL_SAVE_PARAMS *, const LineSource &lines)
{
    const int n = writableComponents(b);
    if (!n)
        return GFL_ERROR_BAD_BITMAP;
    FILE *out = ::fdopen(file.releaseFd(), "wb");
    if (!out)
        return GFL_ERROR_FILE_CREATE;
    std::fprintf(out, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", int(b->Height), int(b->Width));
    const int w = b->Width;
    std::vector<float> rgb(size_t(w) * 3);
    std::vector<uint8_t> rgbe(size_t(w) * 4), planes(size_t(w) * 4), encoded;
    const bool rle = w >= 8 && w <= 32767;
    GFL_ERROR rc = GFL_NO_ERROR;
    for (int32_t y = 0; y < b->Height && rc == GFL_NO_ERROR; ++y) {
        const uint8_t *line = lines.line(y);
        if (!line) {
            rc = GFL_ERROR_BAD_BITMAP;
            break;
        }
        // Grey is spread to RGB, alpha dropped.
        zipp::convertLine(line, b->BitsPerComponent, n, rgb.data(), 32, 3, w);
        for (int x = 0; x < w; ++x)
            toRgbe(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2], &rgbe[4 * x]);
        if (!rle) {
            if (std::fwrite(rgbe.data(), 1, rgbe.size(), out) != rgbe.size())
                rc = GFL_ERROR_FILE_WRITE;
            continue;
        }
        encoded.clear();
        const uint8_t head[4] = {2, 2, uint8_t(w >> 8), uint8_t(w & 0xFF)};
        encoded.insert(encoded.end(), head, head + 4);
        for (int c = 0; c < 4; ++c) {
            for (int x = 0; x < w; ++x)
                planes[x] = rgbe[4 * x + c];
            encodeComponent(planes.data(), w, encoded);
        }
        if (std::fwrite(encoded.data(), 1, encoded.size(), out) != encoded.size())
            rc = GFL_ERROR_FILE_WRITE;
    }
    return closeStream(out, rc);
}

} // namespace ZGFLWrite
