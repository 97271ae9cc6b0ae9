// Writing through the image-file layer (line callback, partial file, checks)
// against libtiff and libjpeg called directly with the same settings, and a
// streamed 40000 x 20000 RGBA 16-bit BigTIFF whose peak memory is reported.
#include "ZGFL/ZGFL.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// A source of lines like a tiled image cache: a small ring of prepared lines
// with photograph-like content (smooth gradients plus a little noise).
struct LineRing
{
    int width, components, bytes;
    std::vector<std::vector<uint8_t>> lines;
    // The seed is fixed, so rings of the same shape hold the same pixels, and the layer and direct
    // runs encode equal input.
    LineRing(int w, int c, int b) : width(w), components(c), bytes(b)
    {
        uint32_t seed = 12345;
        for (int r = 0; r < 64; ++r) {
            std::vector<uint8_t> line(size_t(w) * c * b);
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < c; ++k) {
                    seed = seed * 1664525u + 1013904223u;
                    // The sum stays between 0.1 and 0.9 + 7/255 = 0.927, so 8-bit samples run from
                    // 25 to 236 and the std::min calls cut nothing. k shifts the wave for each
                    // channel, alpha included.
                    const double v = 0.5 + 0.4 * std::sin(x * 0.002 + k + r * 0.05) + ((seed >> 24) & 7) / 255.0;
                    const size_t i = size_t(x) * c + k;
                    if (b == 1)
                        line[i] = uint8_t(std::min(255.0, v * 255));
                    else
                        reinterpret_cast<uint16_t *>(line.data())[i] = uint16_t(std::min(65535.0, v * 65535));
                }
            lines.push_back(std::move(line));
        }
    }
    const uint8_t *line(int y) const { return lines[size_t(y) % lines.size()].data(); }
    // Hands out a pointer into the ring without copying, so the ring has to outlive the save.
    // Lines are reused, so a write through the pointer would change later rows too.
    static int callback(void **result, int32_t y, int32_t, void *user)
    {
        *result = const_cast<uint8_t *>(static_cast<const LineRing *>(user)->line(y));
        return 0;
    }
};

std::string outputPath(const char *name) { return VoxBench::scratchPath(QString::fromLatin1(name)).toStdString(); }

// High-water mark of the whole process: it does not fall, and it includes what earlier benchmarks
// in the same run used. Linux reports it in kilobytes.
long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void layerSave(benchmark::State &state, const char *format, int width, int height, int components, int bits,
               uint16_t compression, int quality, bool checkBigTiff = false)
{
    const LineRing ring(width, components, bits / 8);
    // Ring and header are set up outside the timed loop. The header carries the image's shape; the
    // pixels reach the save through GetLine.
    GFL_BITMAP *header = gflAllocBitmapHeader(components == 3 ? GFL_RGB : GFL_RGBA, width, height, bits, 1);
    const std::string path = outputPath("bench_zgfl_write.out");
    for (auto _ : state) {
        GFL_SAVE_PARAMS params;
        gflGetDefaultSaveParams(&params);
        params.FormatIndex = gflGetFormatIndexByName(format);
        params.Compression = compression;
        params.Quality = int16_t(quality);
        params.GetLine = &LineRing::callback;
        params.GetLineUserData = const_cast<LineRing *>(&ring);
        if (gflSaveBitmapUTF8(path.c_str(), header, &params) != GFL_NO_ERROR)
            state.SkipWithError("save failed");
    }
    state.counters["MP"] = double(width) * height / 1e6;
    state.counters["peakRSS_MB"] = peakRssKb() / 1024.0;
    if (checkBigTiff) {
        // The file must be a readable BigTIFF of the full size.
        TIFF *tif = TIFFOpen(path.c_str(), "r");
        uint32_t w = 0, h = 0;
        if (tif) {
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        }
        // Gives 1 only if all four tests hold; a null tif stops the chain before TIFFIsBigTIFF.
        // The 6.4 GB of pixels exceed the 4 GB that the 32-bit offsets of classic TIFF can reach.
        state.counters["bigTiff"] = tif && TIFFIsBigTIFF(tif) && int(w) == width && int(h) == height ? 1 : 0;
        if (tif)
            TIFFClose(tif);
    }
    gflFreeBitmap(header);
    std::remove(path.c_str());
}

void BM_TiffLayer(benchmark::State &state)
{
    layerSave(state, "tiff", 10000, 10000, 3, 8, uint16_t(state.range(0)), 90);
}

void BM_TiffDirect(benchmark::State &state)
{
    const int width = 10000, height = 10000;
    const LineRing ring(width, 3, 1);
    const std::string path = outputPath("bench_zgfl_write_direct.tif");
    // Any value other than GFL_LZW becomes Deflate; the registered arguments are GFL_LZW and
    // GFL_ZIP.
    const uint16_t compression = state.range(0) == GFL_LZW ? COMPRESSION_LZW : COMPRESSION_ADOBE_DEFLATE;
    std::vector<uint8_t> scratch(size_t(width) * 3);
    for (auto _ : state) {
        TIFF *tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        // The predictor tag belongs to the codec, so it is set after the compression.
        TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
        // 1048576 / 30000 gives 34 rows a strip, which leaves a last strip of 4 rows.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t((1u << 20) / (width * 3)));
        for (int y = 0; y < height; ++y) {
            // libtiff's predictor may difference a row in place. Without the copy that would alter
            // the ring's lines, which come round again 64 rows later.
            std::copy(ring.line(y), ring.line(y) + scratch.size(), scratch.begin());
            TIFFWriteScanline(tif, scratch.data(), uint32_t(y), 0);
        }
        TIFFClose(tif);
    }
    state.counters["MP"] = double(width) * height / 1e6;
    std::remove(path.c_str());
}

// Size and quality have to match BM_JpegDirect for the two results to compare.
void BM_JpegLayer(benchmark::State &state) { layerSave(state, "jpeg", 10000, 5000, 3, 8, 0, 90); }

void BM_JpegDirect(benchmark::State &state)
{
    const int width = 10000, height = 5000;
    const LineRing ring(width, 3, 1);
    const std::string path = outputPath("bench_zgfl_write_direct.jpg");
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "wb");
        jpeg_compress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, f);
        cinfo.image_width = width;
        cinfo.image_height = height;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        for (int y = 0; y < height; ++y) {
            // libjpeg's row type is not const, hence the cast. The encoder just reads the row, so
            // no copy is made here, unlike in BM_TiffDirect.
            JSAMPROW row = const_cast<JSAMPROW>(ring.line(y));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(f);
    }
    state.counters["MP"] = double(width) * height / 1e6;
    std::remove(path.c_str());
}

// 40000 x 20000 RGBA 16-bit (6.4 GB of pixels) pulled line by line: the peak
// resident size stays that of a few lines and strips.
void BM_StreamedBigTiff(benchmark::State &state)
{
    // Taken before the save because the peak does not fall afterwards. The growth counts what goes
    // above the earlier peak, so it is 0 if a previous benchmark already used more.
    const long before = peakRssKb();
    layerSave(state, "tiff", 40000, 20000, 4, 16, GFL_NO_COMPRESSION, 90, true);
    state.counters["peakRSS_growth_MB"] = (peakRssKb() - before) / 1024.0;
}

} // namespace

// The Arg value arrives as state.range(0). Iterations fixes the number of passes instead of
// letting the library choose it.
BENCHMARK(BM_TiffLayer)->Arg(GFL_LZW)->Arg(GFL_ZIP)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TiffDirect)->Arg(GFL_LZW)->Arg(GFL_ZIP)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_JpegLayer)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_JpegDirect)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StreamedBigTiff)->Unit(benchmark::kMillisecond)->Iterations(1);

VOX_BENCHMARK_MAIN()
