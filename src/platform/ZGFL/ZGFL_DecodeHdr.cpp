// Radiance HDR (RGBE) reader of our own: "#?RADIANCE" / "#?RGBE" headers with
// FORMAT=32-bit_rle_rgbe, resolution "-Y h +X w" (or "+Y h +X w", stored
// bottom-up), flat, old run-length and new run-length scanlines. Decodes to
// float RGB: component = mantissa x 2^(exponent - 136), 0 for exponent 0.
// XYZE files, other orientations and damaged scanlines are refused.
#include "ZGFL_Decode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zgfl {
namespace {

// Most pixels one byte of scanline data may decode to (see decodeHdr).
constexpr uint64_t k_maxPixelsPerByte = 128;

struct FileCloser
{
    void operator()(FILE *f) const { std::fclose(f); }
};

bool readLine(FILE *f, std::string &line)
{
    line.clear();
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n')
            return true;
        if (line.size() > 4096)
            return false;
        line.push_back(char(c));
    }
    return !line.empty();
}

// Reads one scanline of `width` RGBE pixels into rgbe (4 x width bytes).
bool readScanline(FILE *f, int width, uint8_t *rgbe, std::vector<uint8_t> &planar)
{
    uint8_t head[4];
    if (std::fread(head, 1, 4, f) != 4)
        return false;
    const bool newRle = head[0] == 2 && head[1] == 2 && (head[2] & 0x80) == 0 && width >= 8 && width < 32768
        && ((head[2] << 8) | head[3]) == width;
    if (newRle) {
        planar.resize(size_t(width) * 4);
        for (int c = 0; c < 4; ++c) {
            uint8_t *p = planar.data() + size_t(c) * width;
            int x = 0;
            while (x < width) {
                const int count = std::fgetc(f);
                if (count == EOF || count == 0)
                    return false;
                if (count > 128) {
                    const int n = count - 128;
                    const int v = std::fgetc(f);
                    if (v == EOF || n > width - x)
                        return false;
                    std::memset(p + x, v, size_t(n));
                    x += n;
                } else {
                    if (count > width - x || std::fread(p + x, 1, size_t(count), f) != size_t(count))
                        return false;
                    x += count;
                }
            }
        }
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                rgbe[4 * x + c] = planar[size_t(c) * width + x];
        return true;
    }
    // Flat pixels, possibly with old-style runs (1, 1, 1, n repeats the previous pixel).
    int x = 0, shift = 0;
    uint8_t pix[4] = {head[0], head[1], head[2], head[3]};
    bool have = true;
    while (x < width) {
        if (!have) {
            if (std::fread(pix, 1, 4, f) != 4)
                return false;
        }
        have = false;
        if (pix[0] == 1 && pix[1] == 1 && pix[2] == 1) {
            if (x == 0 || shift > 24)
                return false;
            const int64_t n = int64_t(pix[3]) << shift;
            if (n > width - x)
                return false;
            for (int64_t i = 0; i < n; ++i, ++x)
                std::memcpy(rgbe + 4 * x, rgbe + 4 * (x - 1), 4);
            shift += 8;
        } else {
            std::memcpy(rgbe + 4 * x, pix, 4);
            ++x;
            shift = 0;
        }
    }
    return true;
}

} // namespace

GFL_ERROR decodeHdr(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return GFL_ERROR_FILE_OPEN;
    FILE *f = file.get();
    std::string line;
    if (!readLine(f, line) || line.compare(0, 2, "#?") != 0)
        return GFL_ERROR_UNKNOWN_FORMAT;
    bool xyze = false;
    for (int n = 0;; ++n) {
        if (n > 1024 || !readLine(f, line))
            return GFL_ERROR_FILE_READ;
        if (line.empty())
            break;
        if (line.compare(0, 7, "FORMAT=") == 0)
            xyze = line.find("xyze") != std::string::npos;
    }
    if (!readLine(f, line))
        return GFL_ERROR_FILE_READ;
    char ya[3] = {}, xa[3] = {};
    long h = 0, w = 0;
    if (std::sscanf(line.c_str(), "%2s %ld %2s %ld", ya, &h, xa, &w) != 4)
        return GFL_ERROR_FILE_READ;
    const bool topDown = std::strcmp(ya, "-Y") == 0, bottomUp = std::strcmp(ya, "+Y") == 0;
    setInfo(info, FormatHdr, "Radiance HDR", int(std::min<long>(std::max<long>(w, 0), INT32_MAX)),
            int(std::min<long>(std::max<long>(h, 0), INT32_MAX)), 32, 3, GFL_CM_RGB);
    const bool layoutRead = !xyze && (topDown || bottomUp) && std::strcmp(xa, "+X") == 0;
    if (!out && !layoutRead)
        return GFL_NO_ERROR;
    if (!layoutRead)
        return GFL_ERROR_UNKNOWN_FORMAT;
    // The size checks below need the header alone: a file they refuse can
    // never be read, and its description says so already.
    if (w < 1 || h < 1 || w > GFL_MAX_DIMENSION || h > GFL_MAX_DIMENSION)
        return refuseSize(GFL_ERROR_BAD_BITMAP, uint64_t(std::max<long>(w, 0)), uint64_t(std::max<long>(h, 0)));
    const int width = int(w), height = int(h);
    // The pixels the rest of the file can decode to. An honest encoder's
    // densest form is the new run length (127 pixels for 2 bytes of each of
    // the four components, about 16 pixels a byte); old-style runs of short
    // lines stay near it. Eight times that is a damaged file or a bomb (old
    // runs can repeat a pixel millions of times for 4 bytes), refused before
    // the bitmap is allocated.
    const long start = std::ftell(f);
    const uint64_t size = fileBytes(fileno(f));
    if (start < 0
        || !expansionFits(uint64_t(width) * uint64_t(height), size - std::min(size, uint64_t(start)),
                          k_maxPixelsPerByte))
        return refuseSize(GFL_ERROR_FILE_READ, uint64_t(width), uint64_t(height));
    if (!out)
        return GFL_NO_ERROR;
    GFL_BITMAP *b = allocDecodeBitmap(GFL_RGB, width, height, 32, rq.linePadding);
    if (!b)
        return GFL_ERROR_NO_MEMORY;
    try {
        std::vector<uint8_t> rgbe(size_t(width) * 4), planar;
        for (int y = 0; y < height; ++y) {
            if (!readScanline(f, width, rgbe.data(), planar)) {
                gflFreeBitmap(b);
                return GFL_ERROR_FILE_READ;
            }
            float *d = reinterpret_cast<float *>(b->Data + size_t(topDown ? y : height - 1 - y) * b->BytesPerLine);
            for (int x = 0; x < width; ++x) {
                const uint8_t *p = &rgbe[4 * size_t(x)];
                if (p[3] == 0) {
                    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = 0.0f;
                } else {
                    const double scale = std::ldexp(1.0, int(p[3]) - 136);
                    d[3 * x] = float(p[0] * scale);
                    d[3 * x + 1] = float(p[1] * scale);
                    d[3 * x + 2] = float(p[2] * scale);
                }
            }
        }
    } catch (...) {
        gflFreeBitmap(b);
        throw;
    }
    *out = b;
    return GFL_NO_ERROR;
}

} // namespace zgfl
