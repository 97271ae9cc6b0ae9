// Decoding through the image-file layer against the codec called directly
// (24 MP JPEG, 24 MP 16-bit RGB TIFF), and the hot depth/channel conversions
// in pixels per second on one thread.
#include "ZGFL/ZGFL.h"
#include "zipp/ZippDepth.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace {

// Both test files hold 6000 * 4000 = 24,000,000 pixels. The writers, the buffer in BM_Tiff16Direct
// and the pixel counts share these values, so they change together.
constexpr int W = 6000, H = 4000;

std::string tempPath(const char *name)
{
    return VoxBench::scratchPath(QString::fromLatin1(name).prepend(QStringLiteral("bench_zgfl"))).toStdString();
}

// Writes both inputs on construction and deletes them on destruction. The paths are member
// initialisers, so they are set before the constructor body opens them.
struct Files
{
    std::string jpeg = tempPath(".jpg"), tiff = tempPath(".tif");
    Files()
    {
        std::vector<uint8_t> rgb(size_t(W) * 3);
        // JPEG quality 90 of a smooth synthetic scene with some texture.
        FILE *f = std::fopen(jpeg.c_str(), "wb");
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = W;
        c.image_height = H;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space and also set a quality, so this call comes after
        // the colour space and before jpeg_set_quality.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // Integer ramps: x = 5999 gives 5999 * 255 / 6000 = 254, so 255 is not reached.
                // The blue texture runs from 0 to 63.
                rgb[3 * x] = uint8_t(x * 255 / W);
                rgb[3 * x + 1] = uint8_t(y * 255 / H);
                rgb[3 * x + 2] = uint8_t((x ^ y) & 0x3F);
            }
            JSAMPROW row = rgb.data();
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(f);

        TIFF *t = TIFFOpen(tiff.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        // 16 rows of 36,000 bytes make a strip of 576,000 bytes, 250 strips in all.
        // BM_Tiff16Direct has the same 16 in its offsets; changing one alone would put strips at
        // the wrong place.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<uint16_t> line(size_t(W) * 3);
        for (int y = 0; y < H; ++y) {
            // x counts samples, not pixels. The value wraps at 65536: x = 17999, y = 3999 gives
            // 129992, stored as 64456.
            for (int x = 0; x < W * 3; ++x)
                line[x] = uint16_t(x * 7 + y);
            TIFFWriteScanline(t, line.data(), y, 0);
        }
        TIFFClose(t);
    }
    ~Files()
    {
        std::remove(jpeg.c_str());
        std::remove(tiff.c_str());
    }
};

Files &files()
{
    // Built on the first call and kept until normal process exit, so the file benchmarks all read
    // the same two files.
    static Files f;
    return f;
}

void BM_JpegDirect(benchmark::State &state)
{
    // Fetched before the loop, so that writing the files on first use stays out of the timing.
    const std::string &path = files().jpeg;
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_decompress(&c);
        jpeg_stdio_src(&c, f);
        jpeg_read_header(&c, TRUE);
        jpeg_start_decompress(&c);
        // output_width is valid once jpeg_start_decompress has run. Rows are padded to a multiple
        // of 4: 18000 stays 18000, while 15 would become 16.
        const size_t stride = (size_t(c.output_width) * 3 + 3) / 4 * 4;
        uint8_t *buf = static_cast<uint8_t *>(std::malloc(stride * c.output_height));
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the
        // next row's address.
        while (c.output_scanline < c.output_height) {
            JSAMPROW row = buf + stride * c.output_scanline;
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        jpeg_destroy_decompress(&c);
        std::fclose(f);
        benchmark::DoNotOptimize(buf);
        std::free(buf);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(W) * H);
}

// A full load through the layer: the JPEG at 8 bits, the TIFF at its own depth.
void BM_Layer(benchmark::State &state, bool tiff)
{
    const std::string &path = tiff ? files().tiff : files().jpeg;
    GFL_LOAD_PARAMS p;
    gflGetDefaultLoadParams(&p);
    if (tiff)
        p.Flags |= GFL_LOAD_ORIGINAL_DEPTH;
    for (auto _ : state) {
        GFL_BITMAP *b = nullptr;
        if (gflLoadBitmapUTF8(path.c_str(), &b, &p, nullptr) != GFL_NO_ERROR)
            state.SkipWithError("load failed");
        gflFreeBitmap(b);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(W) * H);
}

void BM_Tiff16Direct(benchmark::State &state)
{
    const std::string &path = files().tiff;
    for (auto _ : state) {
        TIFF *t = TIFFOpen(path.c_str(), "r");
        const size_t stride = size_t(W) * 6;
        uint8_t *buf = static_cast<uint8_t *>(std::malloc(stride * H));
        const tstrip_t strips = TIFFNumberOfStrips(t);
        // Strip s starts at row s * 16. The last one, 249, starts at row 3984 and ends exactly at
        // the buffer's 144,000,000 bytes. A size of -1 asks for the whole strip.
        for (tstrip_t s = 0; s < strips; ++s)
            TIFFReadEncodedStrip(t, s, buf + size_t(s) * 16 * stride, tmsize_t(-1));
        TIFFClose(t);
        benchmark::DoNotOptimize(buf);
        std::free(buf);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(W) * H);
}

// Conversions over a 4000 x 3000 picture, one thread.
void BM_Convert(benchmark::State &state, int sb, int sc, int db, int dc)
{
    const int w = 4000, h = 3000;
    // Bits per sample and channel count give the bytes of a row, rounded up to a multiple of 4:
    // 12000 for 8-bit RGB, 48000 for float RGB.
    const size_t ss = (size_t(w) * sc * sb / 8 + 3) / 4 * 4, ds = (size_t(w) * dc * db / 8 + 3) / 4 * 4;
    std::vector<uint8_t> src(ss * h, 77), dst(ds * h);
    // The byte fill of 77 reads as 19789 in 16-bit samples, but as a float it would be one huge
    // repeated value. Float sources get a ramp of 1000 steps from 0.0 to 1.0 instead.
    if (sb == 32) {
        float *f = reinterpret_cast<float *>(src.data());
        for (size_t i = 0; i < src.size() / 4; ++i)
            f[i] = float(i % 1000) / 999.0f;
    }
    for (auto _ : state) {
        zipp::convertRect(src.data(), ptrdiff_t(ss), sb, sc, dst.data(), ptrdiff_t(ds), db, dc, w, h);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
    // Counts bytes read plus bytes written: RGB from 8 to 16 bits is (12000 + 24000) * 3000 =
    // 108,000,000 per pass.
    state.SetBytesProcessed(state.iterations() * int64_t(ss + ds) * h);
}

} // namespace

BENCHMARK(BM_JpegDirect)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Layer, jpeg, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tiff16Direct)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Layer, tiff16, true)->Unit(benchmark::kMillisecond);
// The numbers are source bits, source channels, destination bits and destination channels.
BENCHMARK_CAPTURE(BM_Convert, rgb8_to_rgb16, 8, 3, 16, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, rgb16_to_rgb8, 16, 3, 8, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, rgb8_to_rgbF, 8, 3, 32, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, rgbF_to_rgb8, 32, 3, 8, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, rgbF_to_rgb16, 32, 3, 16, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, rgb16_to_rgbF, 16, 3, 32, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, rgb8_to_rgba8, 8, 3, 8, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, rgba8_to_rgb8, 8, 4, 8, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, rgb8_luma8, 8, 3, 8, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, rgb16_luma16, 16, 3, 16, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, rgbF_lumaF, 32, 3, 32, 1)->Unit(benchmark::kMillisecond);
VOX_BENCHMARK_MAIN()
