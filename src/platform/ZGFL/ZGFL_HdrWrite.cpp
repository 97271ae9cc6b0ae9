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

void toRgbe(float r, float g, float b, uint8_t *out)
{
    if (!(r > 0.0f))
        r = 0.0f;
    if (!(g > 0.0f))
        g = 0.0f;
    if (!(b > 0.0f))
        b = 0.0f;
    const float v = std::max(r, std::max(g, b));
    if (v < 1e-32f || std::isinf(v)) {
        out[0] = out[1] = out[2] = out[3] = 0;
        if (std::isinf(v))
            out[0] = out[1] = out[2] = 255, out[3] = 255;
        return;
    }
    int e;
    const float scale = std::frexp(v, &e) * 256.0f / v;
    out[0] = uint8_t(r * scale);
    out[1] = uint8_t(g * scale);
    out[2] = uint8_t(b * scale);
    out[3] = uint8_t(e + 128);
}

// One component of a scanline in runs (count > 128: repeated byte) and dumps.
void encodeComponent(const uint8_t *data, int width, std::vector<uint8_t> &out)
{
    int x = 0;
    while (x < width) {
        // Find the next run of at least 4 equal bytes.
        int runStart = x, runLength = 0;
        while (runStart < width) {
            runLength = 1;
            while (runStart + runLength < width && runLength < 127 && data[runStart + runLength] == data[runStart])
                ++runLength;
            if (runLength >= 4)
                break;
            runStart += runLength;
        }
        if (runLength < 4)
            runStart = width;
        // Literal bytes before the run.
        while (x < runStart) {
            const int count = std::min(128, runStart - x);
            out.push_back(uint8_t(count));
            out.insert(out.end(), data + x, data + x + count);
            x += count;
        }
        if (runStart < width) {
            out.push_back(uint8_t(128 + runLength));
            out.push_back(data[runStart]);
            x = runStart + runLength;
        }
    }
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
