// OpenEXR writer: float R, G, B (and A) channels, one scanline at a time.
// The compression field holds an OpenEXR compression code; unknown codes
// become PIZ. Values are held within the finite range of a half float
// (+-65504): many readers take an OpenEXR file through the library's
// half-float RGBA interface, which would turn anything beyond into
// infinities.
#include "ZGFL/ZGFL_SaveWriters.h"

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <unistd.h>

namespace ZGFLWrite {

namespace {

// The largest finite half float.
constexpr float kLargestHalf = 65504.0f;

// Infinities and values beyond the half-float range become the largest
// finite value of their sign; a value that is not a number (what a render
// gives for, say, infinity over infinity) becomes 0, as it has no sign or
// size to keep and 0 is what the HDR writer makes of it too.
void keepFinite(float *values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        float &v = values[i];
        if (std::isnan(v))
            v = 0.0f;
        else
            v = std::min(std::max(v, -kLargestHalf), kLargestHalf);
    }
}

} // namespace

GFL_ERROR writeExr(PartialFile &file, const GFL_BITMAP *b, const GFL_SAVE_PARAMS *params, const LineSource &lines)
{
    const int n = writableComponents(b);
    if (!n)
        return GFL_ERROR_BAD_BITMAP;
    // OpenEXR opens by name; the partial file already exists under it.
    ::close(file.releaseFd());
    const int w = b->Width;
    // An exception of the line callback is the caller's: it passes unchanged,
    // only OpenEXR's own failures become a result code.
    std::exception_ptr callbackFailure;
    try {
        Imf::Header header(w, b->Height);
        const int code = params->Compression;
        header.compression() =
            code >= 0 && code < Imf::NUM_COMPRESSION_METHODS ? Imf::Compression(code) : Imf::PIZ_COMPRESSION;
        const char *names[4] = {"R", "G", "B", "A"};
        const int channels = n == 1 ? 1 : n;
        if (n == 1)
            names[0] = "Y";
        for (int c = 0; c < channels; ++c)
            header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
        Imf::OutputFile out(file.path().c_str(), header);
        std::vector<float> row(size_t(w) * channels);
        for (int32_t y = 0; y < b->Height; ++y) {
            const uint8_t *line = nullptr;
            try {
                line = lines.line(y);
            } catch (...) {
                callbackFailure = std::current_exception();
                break;
            }
            if (!line)
                return GFL_ERROR_BAD_BITMAP;
            zipp::convertLine(line, b->BitsPerComponent, n, row.data(), 32, channels, w);
            keepFinite(row.data(), row.size());
            // The frame buffer is addressed by absolute line number.
            Imf::FrameBuffer fb;
            char *base = reinterpret_cast<char *>(row.data()) - ptrdiff_t(y) * ptrdiff_t(sizeof(float) * channels * w);
            for (int c = 0; c < channels; ++c)
                fb.insert(names[c],
                          Imf::Slice(Imf::FLOAT, base + c * sizeof(float), sizeof(float) * channels,
                                     sizeof(float) * channels * size_t(w)));
            out.setFrameBuffer(fb);
            out.writePixels(1);
        }
    } catch (const std::exception &) {
        return GFL_ERROR_FILE_WRITE;
    }
    if (callbackFailure)
        std::rethrow_exception(callbackFailure);
    return GFL_NO_ERROR;
}

} // namespace ZGFLWrite
