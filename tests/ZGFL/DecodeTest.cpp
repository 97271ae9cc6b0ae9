// Decoding through the image-file layer: real photographs from the shared data
// folder, small files written here with libtiff, OpenEXR, Qt and by hand (HDR),
// and a corpus of broken files that must fail cleanly.
#include "ZGFL/ZGFL.h"
#include "common/DamagedFiles.h"
#include "common/TestData.h"

#include <OpenEXR/ImfRgbaFile.h>
#include <png.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <tiffio.h>
#include <vector>

namespace {

// Owns one decoded bitmap and frees it at the end of the scope. A failed load leaves the pointer
// null, so the free function is also called with null. Must not be copied, since both holders
// would free the same bitmap.
struct Bitmap
{
    GFL_BITMAP *b = nullptr;
    ~Bitmap() { gflFreeBitmap(b); }
};

// The result is a temporary, so its constData() may be used only within the same full expression,
// as the calls below do, or after storing the array in a variable.
QByteArray path8(const QString &p) { return p.toUtf8(); }

// Adds the given flags to the library's default ones instead of replacing them. The target's
// pointer is overwritten without being freed, so each load needs a fresh Bitmap.
GFL_ERROR load(const QString &path, Bitmap &out, uint32_t flags = 0, GFL_FILE_INFORMATION *info = nullptr)
{
    GFL_LOAD_PARAMS p;
    gflGetDefaultLoadParams(&p);
    p.Flags |= flags;
    return gflLoadBitmapUTF8(path8(path).constData(), &out.b, &p, info);
}

// T must match the bitmap's depth: uint8_t for 8 bits, uint16_t for 16, float for 32. Rows are
// found through BytesPerLine because they may end in padding, and memcpy reads the sample without
// any demand on alignment.
template <class T> T at(const GFL_BITMAP *b, int x, int y, int c)
{
    T v;
    std::memcpy(&v, b->Data + size_t(y) * b->BytesPerLine + size_t(x) * b->BytesPerPixel + c * sizeof(T), sizeof(T));
    return v;
}

// Writes a TIFF with libtiff: samples given line after line.
template <class T>
void writeTiff(const QString &path, int w, int h, int spp, int bits, int format, bool tiled, const std::vector<T> &px,
               int photometric = -1)
{
    TIFF *t = TIFFOpen(path8(path).constData(), "w");
    // A failed ASSERT leaves only this helper; the calling test goes on and then fails when it
    // loads the file.
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 photometric >= 0 ? photometric
                     : spp >= 3   ? PHOTOMETRIC_RGB
                                  : PHOTOMETRIC_MINISBLACK);
    // A fourth sample is declared as plain alpha only when the caller gave no photometric value.
    // With CMYK the fourth sample is an ink, so the tag must stay out.
    if (spp == 4 && photometric < 0) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const size_t line = size_t(w) * spp;
    if (tiled) {
        // TIFF requires tile sides to be multiples of 16, so this is the smallest tile allowed.
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        std::vector<T> tile(16 * 16 * spp);
        for (int ty = 0; ty < h; ty += 16)
            for (int tx = 0; tx < w; tx += 16) {
                // The same buffer serves every tile. Clearing it keeps samples of the previous
                // tile out of the part of an edge tile that lies beyond the picture: with width 37
                // the third tile has only 5 real columns.
                std::fill(tile.begin(), tile.end(), T(0));
                for (int y = 0; y < 16 && ty + y < h; ++y)
                    for (int x = 0; x < 16 && tx + x < w; ++x)
                        for (int c = 0; c < spp; ++c)
                            tile[(y * 16 + x) * spp + c] = px[(ty + y) * line + (tx + x) * spp + c];
                TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
            }
    } else {
        // Three rows per strip spread even a small picture over several strips: 21 rows make 7.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3);
        // Lines are written strictly in order, as libtiff needs for compressed strips. The cast is
        // there only because the libtiff call takes a non-const pointer.
        for (int y = 0; y < h; ++y)
            TIFFWriteScanline(t, const_cast<T *>(px.data() + y * line), y, 0);
    }
    TIFFClose(t);
}

// Writes a PNG with libpng: `channels` samples of `bits` bits per pixel
// (big-endian as stored), line after line, at 150 dpi, with a text chunk;
// `trns` >= 0 adds a grey transparency chunk for that value.
void writePng(const QString &path, int w, int h, int colorType, int bits, const std::vector<uint16_t> &samples,
              int trns = -1)
{
    FILE *f = std::fopen(path8(path).constData(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(w), uint32_t(h), bits, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // libpng takes pixels per metre: 5906 * 0.0254 = 150.01, which the reader is expected to
    // report as 150 dpi.
    png_set_pHYs(png, info, 5906, 5906, PNG_RESOLUTION_METER);
    // Writable arrays, because the fields of png_text are plain char pointers and cannot take
    // string literals.
    char key[] = "Title", text[] = "grey";
    png_text title{};
    title.compression = PNG_TEXT_COMPRESSION_NONE;
    title.key = key;
    title.text = text;
    png_set_text(png, info, &title, 1);
    if (trns >= 0) {
        png_color_16 value{};
        value.gray = uint16_t(trns);
        png_set_tRNS(png, info, nullptr, 0, &value);
    }
    // Writes the header and the chunks set so far, so the resolution, text and transparency calls
    // must all come before it.
    png_write_info(png, info);
    // Taken from libpng, so that it follows the colour type: 1 for grey, 2 for grey with alpha.
    // The samples vector must hold w * h times this number.
    const int channels = png_get_channels(png, info);
    // The division by 8 means that only depths of 8 and 16 bits work here.
    std::vector<uint8_t> line(size_t(w) * channels * (bits / 8));
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w * channels; ++i) {
            const uint16_t v = samples[size_t(y) * w * channels + i];
            if (bits == 16) {
                // PNG stores 16-bit samples with the high byte first: 258 becomes the bytes 1 and
                // 2.
                line[2 * i] = uint8_t(v >> 8);
                line[2 * i + 1] = uint8_t(v);
            } else {
                line[i] = uint8_t(v);
            }
        }
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

} // namespace

TEST(DecodeReal, JpegWithExif)
{
    const QString path = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    GFL_FILE_INFORMATION info;
    // Reads only the description of the file, without producing a bitmap, so the size and format
    // can be checked apart from the decoding below.
    ASSERT_EQ(gflGetFileInformationExUTF8(path8(path).constData(), -1, &info, 4), GFL_NO_ERROR);
    EXPECT_EQ(info.Width, 477);
    EXPECT_EQ(info.Height, 720);
    EXPECT_EQ(info.BitsPerComponent, 8);
    EXPECT_EQ(info.ComponentsPerPixel, 3);
    EXPECT_STREQ(info.Description, "JPEG");
    EXPECT_STREQ(info.FormatName, "jpeg");
    gflFreeFileInformation(&info);

    Bitmap bm;
    ASSERT_EQ(load(path, bm, GFL_LOAD_METADATA), GFL_NO_ERROR);
    EXPECT_EQ(bm.b->Type, GFL_RGB);
    EXPECT_EQ(bm.b->Width, 477);
    // A row of 477 RGB pixels takes 1431 bytes, which is no multiple of 4, so this fails unless
    // the rows are padded.
    EXPECT_EQ(bm.b->BytesPerLine % 4, 0u);
    ASSERT_NE(bm.b->MetaData, nullptr);
    ASSERT_GT(bm.b->MetaData->ExifLength, 8u);
    // The block must start directly with the TIFF byte-order mark, II or MM, with no identifier in
    // front of it.
    EXPECT_TRUE(std::memcmp(bm.b->MetaData->Exif, "II", 2) == 0 || std::memcmp(bm.b->MetaData->Exif, "MM", 2) == 0);

    // Same pixels as Qt's own JPEG reader (both over libjpeg).
    QImage ref(path);
    ASSERT_FALSE(ref.isNull());
    // The strides 97 and 131 scatter twenty sample points over the picture. A difference of 2 is
    // allowed, as two decoding paths may round differently.
    for (int i = 0; i < 20; ++i) {
        const int x = (i * 97) % 477, y = (i * 131) % 720;
        const QRgb q = ref.pixel(x, y);
        EXPECT_NEAR(at<uint8_t>(bm.b, x, y, 0), qRed(q), 2);
        EXPECT_NEAR(at<uint8_t>(bm.b, x, y, 1), qGreen(q), 2);
        EXPECT_NEAR(at<uint8_t>(bm.b, x, y, 2), qBlue(q), 2);
    }

    // Forced RGBA with the default alpha.
    Bitmap rgba;
    GFL_LOAD_PARAMS p;
    gflGetDefaultLoadParams(&p);
    p.Flags |= GFL_LOAD_FORCE_COLOR_MODEL | 0x80000000u; // unknown bits are ignored
    p.ColorModel = GFL_RGBA;
    // A JPEG has no alpha of its own, so the 200 read back below can only come from this default.
    // The colour must stay the same as in the plain load.
    p.DefaultAlpha = 200;
    ASSERT_EQ(gflLoadBitmapUTF8(path8(path).constData(), &rgba.b, &p, nullptr), GFL_NO_ERROR);
    EXPECT_EQ(rgba.b->Type, GFL_RGBA);
    EXPECT_EQ(at<uint8_t>(rgba.b, 5, 5, 3), 200);
    EXPECT_EQ(at<uint8_t>(rgba.b, 5, 5, 0), at<uint8_t>(bm.b, 5, 5, 0));
}

TEST(DecodeReal, DngAtOriginalDepth)
{
    // Needs a file from the shared data folder, so the check applies only where that file is
    // present.
    VOX_SHARED_OR_SKIP(dng, "raw-dng/colorchart.dng");
    GFL_FILE_INFORMATION info;
    ASSERT_EQ(gflGetFileInformationExUTF8(path8(dng).constData(), -1, &info, 4), GFL_NO_ERROR);
    EXPECT_STREQ(info.FormatName, "raw");
    EXPECT_GT(info.Width, 1000);
    Bitmap deep;
    // With this flag the samples keep 16 bits; the next test loads a camera RAW without it and
    // gets 8.
    ASSERT_EQ(load(dng, deep, GFL_LOAD_ORIGINAL_DEPTH), GFL_NO_ERROR);
    EXPECT_EQ(deep.b->Type, GFL_RGB);
    EXPECT_EQ(deep.b->BitsPerComponent, 16);
    EXPECT_EQ(deep.b->Width, info.Width);
    EXPECT_EQ(deep.b->Height, info.Height);
}

TEST(DecodeReal, CameraRawThroughLibRaw)
{
    const QString cr2 = VoxTest::canonCr2();
    GFL_FILE_INFORMATION info;
    Bitmap full;
    GFL_FILE_INFORMATION cr2Info;
    ASSERT_EQ(load(cr2, full, 0, &cr2Info), GFL_NO_ERROR);
    EXPECT_EQ(full.b->Type, GFL_RGB);
    EXPECT_EQ(full.b->BitsPerComponent, 8);
    EXPECT_EQ(full.b->Width, cr2Info.Width);
    EXPECT_EQ(full.b->Height, cr2Info.Height);
    // The information gives the depth of the file, 16 bits, although the bitmap handed out has
    // been reduced to 8.
    EXPECT_EQ(cr2Info.BitsPerComponent, 16);
    // A real scene: not black, not saturated.
    int64_t sum = 0;
    for (int y = 0; y < full.b->Height; y += 97)
        for (int x = 0; x < full.b->Width; x += 89)
            sum += at<uint8_t>(full.b, x, y, 1);
    // Counts the points visited by the loops, rounding up because both start at 0. For 3522 x 2348
    // that is 25 rows of 40 points, 1000 samples.
    const int64_t samples = int64_t((full.b->Height + 96) / 97) * ((full.b->Width + 88) / 89);
    EXPECT_GT(sum / samples, 10);
    EXPECT_LT(sum / samples, 245);
    Bitmap thumb;
    GFL_LOAD_PARAMS p;
    gflGetDefaultLoadParams(&p);
    p.Flags |= GFL_LOAD_EMBEDDED_THUMBNAIL;
    ASSERT_EQ(gflLoadThumbnailUTF8(path8(cr2).constData(), 128, 128, &thumb.b, &p, &info), GFL_NO_ERROR);
    EXPECT_LE(thumb.b->Width, 128);
    EXPECT_LE(thumb.b->Height, 128);
    // The longer side must fill the box exactly, so a thumbnail that is merely small enough does
    // not pass.
    EXPECT_EQ(std::max(thumb.b->Width, thumb.b->Height), 128);
    EXPECT_EQ(thumb.b->BitsPerComponent, 8);
    EXPECT_STREQ(info.Description, "Camera RAW");
    // The information still describes the RAW picture and not the small preview.
    EXPECT_GT(info.Width, 1000);
}

TEST(DecodeReal, ThumbnailsAlwaysFit)
{
    const QString path = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    for (uint32_t flags : {0u, uint32_t(GFL_LOAD_EMBEDDED_THUMBNAIL)}) {
        // A square box, a narrow one where the width decides (50 wide gives about 75 high), and
        // one larger than the 477 x 720 picture.
        for (auto size : {std::pair<int, int>{128, 128}, {50, 300}, {1000, 1000}}) {
            Bitmap t;
            GFL_LOAD_PARAMS p;
            gflGetDefaultLoadParams(&p);
            p.Flags |= flags;
            GFL_FILE_INFORMATION info;
            ASSERT_EQ(gflLoadThumbnailUTF8(path8(path).constData(), size.first, size.second, &t.b, &p, &info),
                      GFL_NO_ERROR);
            EXPECT_LE(t.b->Width, size.first);
            EXPECT_LE(t.b->Height, size.second);
            EXPECT_EQ(info.Width, 477); // the information describes the whole file
            // The exact size is checked only when decoding the picture itself, since an embedded
            // preview has a size of its own.
            if (flags == 0 && size.first == 1000) {
                EXPECT_EQ(t.b->Width, 477); // never enlarged
                EXPECT_EQ(t.b->Height, 720);
            }
        }
    }
}

// The smallest scale n/8 whose size reaches the one asked; a camera RAW at
// half size when half size reaches it; anything else, and whatever is asked
// beyond the picture, at full size.
TEST(DecodeReal, ReducedScaleThatReachesTheAskedSize)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("plain.png"));
    // The same Leuven picture stored as PNG, so that the only difference from the JPEG cases is
    // the format, which has no reduced decoding.
    ASSERT_TRUE(QImage(VoxTest::fixture(QStringLiteral("data/leuven/leuvenA.jpg"))).save(png, "PNG"));
    const QString arches = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    const QString leuven = VoxTest::fixture(QStringLiteral("data/leuven/leuvenA.jpg"));
    const QString cr2 = VoxTest::canonCr2();
    // Reduced sizes round up. For the 477 x 720 picture, 2/8 gives 119.25, so 120 x 180. Asking
    // for 200 columns rules out 3/8, which gives 179, so 4/8 is used and gives 239 x 360. For the
    // RAW, 1761 columns are met by half size, while 1762 need the full picture.
    struct Case
    {
        QString path;
        int minWidth, minHeight;
        int width, height; // decoded
        double scale;      // of the decoded picture to the whole
    } cases[] = {
        {arches, 119, 180, 120, 180, 0.25},  // 2/8 (the preview's own 1/4)
        {arches, 59, 90, 60, 90, 0.125},     // 1/8
        {arches, 200, 100, 239, 360, 0.5},   // the width needs 4/8
        {arches, 477, 720, 477, 720, 1.0},   // full size
        {arches, 1000, 50, 477, 720, 1.0},   // never more than the picture
        {leuven, 187, 140, 188, 141, 0.25},  // 2/8, rounded up
        {leuven, 1, 1, 94, 71, 0.125},       // 1/8 at least
        {png, 100, 100, 751, 563, 1.0},      // other formats at full size
        {cr2, 1761, 1174, 1761, 1174, 0.5},  // half size of 3522 x 2348
        {cr2, 1762, 584, 3522, 2348, 1.0},   // half size is not enough
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at least %2 x %3").arg(c.path).arg(c.minWidth).arg(c.minHeight).toStdString());
        GFL_LOAD_PARAMS p;
        gflGetDefaultLoadParams(&p);
        Bitmap bm;
        GFL_FILE_INFORMATION info{};
        double scale = 0;
        ASSERT_EQ(gflLoadBitmapReducedUTF8(path8(c.path).constData(), c.minWidth, c.minHeight, &bm.b, &p, &info,
                                           &scale),
                  GFL_NO_ERROR);
        // An exact comparison works because n/8 has an exact double value. The scale is the
        // nominal fraction, 0.25, and not the quotient of the rounded sizes, 120/477 = 0.2516.
        EXPECT_EQ(scale, c.scale);
        EXPECT_EQ(bm.b->Width, c.width);
        EXPECT_EQ(bm.b->Height, c.height);
        EXPECT_EQ(bm.b->BitsPerComponent, 8);
        // The information describes the whole file.
        GFL_FILE_INFORMATION whole{};
        ASSERT_EQ(gflGetFileInformationExUTF8(path8(c.path).constData(), -1, &whole, 4), GFL_NO_ERROR);
        EXPECT_EQ(info.Width, whole.Width);
        EXPECT_EQ(info.Height, whole.Height);
    }
    GFL_LOAD_PARAMS deep;
    gflGetDefaultLoadParams(&deep);
    deep.Flags |= GFL_LOAD_ORIGINAL_DEPTH;
    Bitmap halved;
    // Asking for only 100 x 100 still gives 1761 columns, because half size is the smallest step
    // for a RAW. The original depth is kept at reduced scale too.
    ASSERT_EQ(gflLoadBitmapReducedUTF8(path8(cr2).constData(), 100, 100, &halved.b, &deep, nullptr), GFL_NO_ERROR);
    EXPECT_EQ(halved.b->BitsPerComponent, 16);
    EXPECT_EQ(halved.b->Width, 1761);
    Bitmap none;
    // A minimum of zero is refused as a bad parameter before any bitmap is handed out.
    EXPECT_EQ(gflLoadBitmapReducedUTF8(path8(arches).constData(), 0, 10, &none.b, &deep, nullptr),
              GFL_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(none.b, nullptr);
}

TEST(DecodeWritten, TiffDepthsStripsAndTiles)
{
    QTemporaryDir dir;
    // Neither side is a multiple of 16, so the tiled files have partly filled tiles at the right
    // and bottom edges.
    const int w = 37, h = 21;
    std::vector<uint8_t> rgb8(size_t(w) * h * 3);
    std::vector<uint16_t> grey16(size_t(w) * h);
    std::vector<float> rgbaF(size_t(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        // The 8-bit values wrap modulo 256. The grey ramp does not wrap: the last of the 777
        // pixels holds 776 * 61 = 47336, still within 16 bits.
        rgb8[3 * i] = uint8_t(i);
        rgb8[3 * i + 1] = uint8_t(i * 3);
        rgb8[3 * i + 2] = uint8_t(255 - i);
        grey16[i] = uint16_t(i * 61);
        for (int c = 0; c < 4; ++c)
            rgbaF[4 * i + c] = float(i) / 100.0f + c;
    }
    // These three values pin down the rounding from 16 to 8 bits. Adding 128 and dividing by 256
    // gives 128, 1 and 0, as expected below; dropping the low byte would give 127, 0 and 0.
    grey16[0] = 32767;
    grey16[1] = 128;
    grey16[2] = 127;
    struct Case
    {
        const char *name;
        bool tiled;
    };
    for (bool tiled : {false, true}) {
        const QString p8 = dir.filePath(tiled ? "rgb8t.tif" : "rgb8.tif");
        const QString p16 = dir.filePath(tiled ? "g16t.tif" : "g16.tif");
        const QString pf = dir.filePath(tiled ? "ft.tif" : "f.tif");
        writeTiff(p8, w, h, 3, 8, SAMPLEFORMAT_UINT, tiled, rgb8);
        writeTiff(p16, w, h, 1, 16, SAMPLEFORMAT_UINT, tiled, grey16);
        writeTiff(pf, w, h, 4, 32, SAMPLEFORMAT_IEEEFP, tiled, rgbaF);

        GFL_FILE_INFORMATION info;
        ASSERT_EQ(gflGetFileInformationExUTF8(path8(p16).constData(), -1, &info, 4), GFL_NO_ERROR);
        EXPECT_STREQ(info.Description, tiled ? "TIFF tiled" : "TIFF");
        EXPECT_EQ(info.BitsPerComponent, 16);
        EXPECT_EQ(info.ComponentsPerPixel, 1);
        EXPECT_EQ(info.ColorModel, GFL_CM_GREY);

        Bitmap a, b, b8, c, c8;
        ASSERT_EQ(load(p8, a), GFL_NO_ERROR);
        EXPECT_EQ(a.b->Type, GFL_RGB);
        // Pixel (36, 20) is the last of the picture and lies in the partly filled corner tile, so
        // a wrong tile offset or row length would show here.
        EXPECT_EQ(at<uint8_t>(a.b, 36, 20, 1), rgb8[(20 * w + 36) * 3 + 1]);
        ASSERT_EQ(load(p16, b, GFL_LOAD_ORIGINAL_DEPTH), GFL_NO_ERROR);
        EXPECT_EQ(b.b->BitsPerComponent, 16);
        EXPECT_EQ(at<uint16_t>(b.b, 36, 20, 0), grey16[20 * w + 36]);
        ASSERT_EQ(load(p16, b8), GFL_NO_ERROR); // reduced by the 16 -> 8 rule
        EXPECT_EQ(b8.b->BitsPerComponent, 8);
        EXPECT_EQ(at<uint8_t>(b8.b, 0, 0, 0), 128);
        EXPECT_EQ(at<uint8_t>(b8.b, 1, 0, 0), 1);
        EXPECT_EQ(at<uint8_t>(b8.b, 2, 0, 0), 0);
        ASSERT_EQ(load(pf, c, GFL_LOAD_ORIGINAL_DEPTH), GFL_NO_ERROR);
        EXPECT_EQ(c.b->Type, GFL_RGBA);
        EXPECT_EQ(c.b->BitsPerComponent, 32);
        // Float samples come back unscaled and unclamped: pixel 17*37 + 30 = 659 holds 6.59 + 2 =
        // 8.59 in its third channel.
        EXPECT_EQ(at<float>(c.b, 30, 17, 2), rgbaF[(17 * w + 30) * 4 + 2]);
        ASSERT_EQ(load(pf, c8), GFL_NO_ERROR); // float -> 8: clamped
        // The stored alpha is 6.59 + 3 = 9.59, far above 1, and must stop at 255 instead of
        // wrapping.
        EXPECT_EQ(at<uint8_t>(c8.b, 30, 17, 3), 255);
        EXPECT_EQ(at<uint8_t>(c8.b, 0, 0, 0), 0);
    }

    // Pages of a multi-page file.
    const QString pages = dir.filePath("pages.tif");
    {
        TIFF *t = TIFFOpen(path8(pages).constData(), "w");
        for (int page = 0; page < 2; ++page) {
            // The pages differ in width, 3 and 4, and in grey value, 10 and 20, so loading the
            // wrong page cannot go unnoticed.
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3 + page);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            // Four bytes are enough for the wider page; the first page uses only three of them.
            std::vector<uint8_t> line(4, uint8_t(10 * (page + 1)));
            for (int y = 0; y < 2; ++y)
                TIFFWriteScanline(t, line.data(), y, 0);
            // Finishes the current page and starts the next one; the tags must be set again for
            // each page.
            TIFFWriteDirectory(t);
        }
        TIFFClose(t);
    }
    for (int page : {0, 1, 2}) {
        Bitmap pb;
        GFL_LOAD_PARAMS p;
        gflGetDefaultLoadParams(&p);
        // Pages count from zero, so with two pages the index 2 is the first one out of range and
        // must give a parameter error.
        p.ImageWanted = page;
        GFL_FILE_INFORMATION pi;
        const GFL_ERROR e = gflLoadBitmapUTF8(path8(pages).constData(), &pb.b, &p, &pi);
        if (page == 2) {
            EXPECT_EQ(e, GFL_ERROR_BAD_PARAMETERS);
            continue;
        }
        ASSERT_EQ(e, GFL_NO_ERROR);
        EXPECT_EQ(pi.NumberOfImages, 2);
        EXPECT_EQ(pb.b->Width, 3 + page);
        EXPECT_EQ(at<uint8_t>(pb.b, 0, 1, 0), 10 * (page + 1));
    }

    // CMYK is described (colour model 3) but not decoded.
    const QString cmyk = dir.filePath("cmyk.tif");
    // 4 x 4 pixels of 4 inks make the 64 samples. The explicit photometric value keeps the helper
    // from declaring the fourth as alpha.
    writeTiff(cmyk, 4, 4, 4, 8, SAMPLEFORMAT_UINT, false, std::vector<uint8_t>(64, 9), PHOTOMETRIC_SEPARATED);
    GFL_FILE_INFORMATION info;
    ASSERT_EQ(gflGetFileInformationExUTF8(path8(cmyk).constData(), -1, &info, 4), GFL_NO_ERROR);
    EXPECT_EQ(info.ColorModel, GFL_CM_CMYK);
    Bitmap none;
    EXPECT_EQ(load(cmyk, none), GFL_ERROR_UNKNOWN_FORMAT);
    EXPECT_EQ(none.b, nullptr);
}

TEST(DecodeWritten, OpenExrAndRadianceHdr)
{
    QTemporaryDir dir;
    const QString exr = dir.filePath("a.exr");
    {
        std::vector<Imf::Rgba> px(6 * 3);
        // All values have an exact half-float form, so the floats read back can be compared with
        // EXPECT_EQ. The last pixel, index 17, has blue 17/8 = 2.125.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = Imf::Rgba(0.5f, 2.0f, float(i) / 8.0f, 0.25f);
        // The output file is closed by its destructor at the end of this block, which has to
        // happen before the file is loaded.
        Imf::RgbaOutputFile out(path8(exr).constData(), 6, 3, Imf::WRITE_RGBA);
        out.setFrameBuffer(px.data(), 1, 6);
        out.writePixels(3);
    }
    Bitmap f, e8;
    ASSERT_EQ(load(exr, f, GFL_LOAD_ORIGINAL_DEPTH), GFL_NO_ERROR);
    EXPECT_EQ(f.b->Type, GFL_RGBA);
    EXPECT_EQ(f.b->BitsPerComponent, 32);
    EXPECT_EQ(at<float>(f.b, 5, 2, 0), 0.5f);
    EXPECT_EQ(at<float>(f.b, 5, 2, 1), 2.0f);
    EXPECT_EQ(at<float>(f.b, 5, 2, 2), 17.0f / 8.0f);
    EXPECT_EQ(at<float>(f.b, 5, 2, 3), 0.25f);
    ASSERT_EQ(load(exr, e8), GFL_NO_ERROR);
    // 0.5 * 255 = 127.5 is rounded up to 128, while the 2.0 in green is clamped to 255.
    EXPECT_EQ(at<uint8_t>(e8.b, 0, 0, 0), 128);
    EXPECT_EQ(at<uint8_t>(e8.b, 0, 0, 1), 255);

    // Radiance: one flat scanline and one new-RLE scanline (width 8).
    QByteArray hdr("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y 2 +X 8\n");
    // Exponent byte 129 scales by 2^-7 = 1/128, so the three colour bytes decode to 1.0, 0.5 and
    // 0.25.
    for (int x = 0; x < 8; ++x)
        hdr.append(QByteArray::fromRawData("\x80\x40\x20\x81", 4)); // 128, 64, 32 at 2^(129-136)
    // Marks a run-length coded line: two bytes of 2, then the width with its high byte first, 0
    // and 8. The length is passed explicitly because the third byte is zero and would end a C
    // string.
    hdr.append(QByteArray::fromRawData("\x02\x02\x00\x08", 4));
    for (int c = 0; c < 4; ++c) {
        // Each component is stored as a line of its own. A count above 128 means a run, so 136
        // repeats the next byte 8 times: 16, 32 and 48 for the colours, then the exponent 0x88.
        const char run[2] = {char(128 + 8), char(c == 3 ? 0x88 : 0x10 * (c + 1))};
        hdr.append(run, 2);
    }
    const QString hdrPath = dir.filePath("a.hdr");
    QFile file(hdrPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hdr);
    file.close();
    Bitmap r;
    GFL_FILE_INFORMATION info;
    ASSERT_EQ(load(hdrPath, r, GFL_LOAD_ORIGINAL_DEPTH, &info), GFL_NO_ERROR);
    EXPECT_STREQ(info.Description, "Radiance HDR");
    EXPECT_EQ(r.b->Type, GFL_RGB);
    EXPECT_EQ(at<float>(r.b, 7, 0, 0), 1.0f);
    EXPECT_EQ(at<float>(r.b, 7, 0, 1), 0.5f);
    EXPECT_EQ(at<float>(r.b, 7, 0, 2), 0.25f);
    EXPECT_EQ(at<float>(r.b, 3, 1, 0), 16.0f); // 0x10 at 2^(0x88 - 136) = 16
    // Blue was written as 0x30 with a scale of 1, hence 48. Values above 1 must survive when the
    // original depth is asked for.
    EXPECT_EQ(at<float>(r.b, 3, 1, 2), 48.0f);
}

TEST(DecodeWritten, PngDepthsAndPalette)
{
    QTemporaryDir dir;
    // This format stores colour not multiplied by alpha, so 1000 and 40000 come back exactly,
    // without a rounding from premultiplication.
    QImage deep(5, 4, QImage::Format_RGBA64);
    deep.fill(QColor::fromRgba64(1000, 2000, 65535, 40000));
    const QString p16 = dir.filePath("deep.png");
    ASSERT_TRUE(deep.save(p16));
    Bitmap d, d8;
    ASSERT_EQ(load(p16, d, GFL_LOAD_ORIGINAL_DEPTH), GFL_NO_ERROR);
    EXPECT_EQ(d.b->Type, GFL_RGBA);
    EXPECT_EQ(d.b->BitsPerComponent, 16);
    EXPECT_EQ(at<uint16_t>(d.b, 4, 3, 0), 1000);
    EXPECT_EQ(at<uint16_t>(d.b, 4, 3, 3), 40000);
    ASSERT_EQ(load(p16, d8), GFL_NO_ERROR);
    EXPECT_EQ(at<uint8_t>(d8.b, 4, 3, 2), 255);

    QImage indexed(3, 3, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 0)});
    // Every pixel is palette entry 1, so the loaded RGB must hold 200 in red; a reader that
    // returned the index would give 1.
    indexed.fill(1);
    const QString pi = dir.filePath("pal.png");
    ASSERT_TRUE(indexed.save(pi));
    Bitmap i;
    ASSERT_EQ(load(pi, i), GFL_NO_ERROR);
    EXPECT_EQ(i.b->Type, GFL_RGB);
    EXPECT_EQ(at<uint8_t>(i.b, 2, 2, 0), 200);
}

// Grey with alpha, from the file's own channel or its transparency chunk,
// loads as RGBA at the file's depth: grey spread over R, G and B. The
// chunks the reader uses are still read among those it skips.
TEST(DecodeWritten, PngGreyWithAlphaIsRgba)
{
    QTemporaryDir dir;
    // The samples are what the file stores and rgba what the bitmap must hold, as pairs of grey
    // and alpha. In the last case grey 10 is the transparent value: its pixels get alpha 0 but
    // keep their grey, and the neighbouring value 11 stays opaque.
    const struct
    {
        const char *name;
        int colorType, bits, trns;
        std::vector<uint16_t> samples; // 3 x 2 pixels
        std::vector<uint16_t> rgba;    // expected R(=G=B) and A per pixel
    } cases[] = {
        {"ga8.png",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         -1,
         {0, 255, 10, 128, 200, 0, 255, 7, 1, 1, 99, 254},
         {0, 255, 10, 128, 200, 0, 255, 7, 1, 1, 99, 254}},
        {"ga16.png",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         16,
         -1,
         {0, 65535, 1000, 40000, 65535, 0, 258, 7, 32768, 1, 99, 65534},
         {0, 65535, 1000, 40000, 65535, 0, 258, 7, 32768, 1, 99, 65534}},
        {"trns8.png",
         PNG_COLOR_TYPE_GRAY,
         8,
         10,
         {0, 10, 200, 255, 10, 11},
         {0, 255, 10, 0, 200, 255, 255, 255, 10, 0, 11, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        writePng(path, 3, 2, c.colorType, c.bits, c.samples, c.trns);
        GFL_FILE_INFORMATION info;
        ASSERT_EQ(gflGetFileInformationExUTF8(path8(path).constData(), -1, &info, 4), GFL_NO_ERROR);
        // The information tells what channels the file stores, so a grey file with a transparency
        // chunk is reported as grey although it loads as RGBA.
        EXPECT_EQ(info.Type, c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? GFL_RGBA : GFL_GREY);
        EXPECT_EQ(info.Xdpi, 150); // the resolution chunk is read, the text chunk skipped
        Bitmap b;
        ASSERT_EQ(load(path, b, GFL_LOAD_ORIGINAL_DEPTH), GFL_NO_ERROR);
        EXPECT_EQ(b.b->Type, GFL_RGBA);
        EXPECT_EQ(b.b->BitsPerComponent, c.bits);
        for (int i = 0; i < 6; ++i) {
            const int x = i % 3, y = i / 3;
            for (int ch = 0; ch < 4; ++ch) {
                // Channels 0 to 2 all expect the pixel's grey; only channel 3 takes the second
                // value of the pair.
                const uint16_t want = c.rgba[2 * i + (ch == 3 ? 1 : 0)];
                const uint16_t got = c.bits == 16 ? at<uint16_t>(b.b, x, y, ch) : at<uint8_t>(b.b, x, y, ch);
                EXPECT_EQ(got, want) << x << "," << y << " channel " << ch;
            }
        }
    }
}

// A data window far from the origin: the pixels land in the bitmap from its
// first byte. A wide window a billion lines down puts the address of pixel
// (0, 0) some 2^48 bytes before the bitmap, beyond the start of the address
// space, so the decoder must not form it by pointer arithmetic.
TEST(DecodeWritten, OpenExrWindowFarFromOrigin)
{
    QTemporaryDir dir;
    const int w = 16384, h = 2;
    // The two origins have opposite signs, so the offset to pixel (0, 0) is tested in both
    // directions.
    for (const Imath::V2i &origin : {Imath::V2i(-1000000000, 1000000000), Imath::V2i(1000000000, -1000000000)}) {
        const QString path = dir.filePath(QStringLiteral("far.exr"));
        // The display window stays at the origin and does not touch the data window, so the
        // bitmap's size must come from the data window.
        const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(15, 15));
        const Imath::Box2i window(origin, origin + Imath::V2i(w - 1, h - 1));
        std::vector<Imf::Rgba> px(size_t(w) * h);
        // Half floats hold whole numbers exactly up to 2048, so the ramp restarts there and can be
        // compared without a tolerance.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = Imf::Rgba(float(i % 2048), 0.5f, 0.25f, 1.0f);
        {
            Imf::RgbaOutputFile out(path8(path).constData(), display, window, Imf::WRITE_RGBA);
            // The address pixel (0, 0) would have, on the unsigned address.
            const uintptr_t shift = uintptr_t((int64_t(origin.x) + int64_t(origin.y) * w) * int64_t(sizeof(Imf::Rgba)));
            // OpenEXR adds x and y times the strides to this base, which leads back into px for
            // the window's own coordinates. The subtraction is done on integers, where wrapping is
            // defined.
            out.setFrameBuffer(reinterpret_cast<Imf::Rgba *>(reinterpret_cast<uintptr_t>(px.data()) - shift), 1, w);
            out.writePixels(h);
        }
        Bitmap b;
        ASSERT_EQ(load(path, b, GFL_LOAD_ORIGINAL_DEPTH), GFL_NO_ERROR);
        ASSERT_EQ(b.b->Width, w);
        ASSERT_EQ(b.b->Height, h);
        EXPECT_EQ(at<float>(b.b, 0, 0, 0), 0.0f);
        // Row 1 starts at index 16384 = 8 * 2048, so the ramp begins again at 0 there and column
        // 2047 holds 2047.
        EXPECT_EQ(at<float>(b.b, 2047, 1, 0), 2047.0f);
        EXPECT_EQ(at<float>(b.b, w - 1, 1, 1), 0.5f);
        EXPECT_EQ(at<float>(b.b, 1, 0, 3), 1.0f);
    }
}

// Broken files: the library error, never a crash or a bitmap.
TEST(DecodeCorrupt, BrokenFilesFailCleanly)
{
    const QDir corpus(VoxTest::sourceDir() + QStringLiteral("/tests/ZGFL/corrupt"));
    const QStringList files = corpus.entryList(QDir::Files);
    // Without a minimum count, a missing or empty folder would let the test pass without having
    // loaded anything.
    ASSERT_GE(files.size(), 10);
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray path = path8(corpus.filePath(name));
        for (uint32_t flags : {0u, uint32_t(GFL_LOAD_ORIGINAL_DEPTH | GFL_LOAD_METADATA)}) {
            Bitmap b;
            GFL_LOAD_PARAMS p;
            gflGetDefaultLoadParams(&p);
            // Sets the flags outright, unlike the load helper, so the first round runs with no
            // flags at all, not even default ones.
            p.Flags = flags;
            const GFL_ERROR e = gflLoadBitmapUTF8(path.constData(), &b.b, &p, nullptr);
            EXPECT_NE(e, GFL_NO_ERROR);
            EXPECT_EQ(b.b, nullptr);
            Bitmap t;
            // The thumbnail goes through its own entry point, which must refuse the same files and
            // leave its pointer null.
            EXPECT_NE(gflLoadThumbnailUTF8(path.constData(), 64, 64, &t.b, &p, nullptr), GFL_NO_ERROR);
            EXPECT_EQ(t.b, nullptr);
        }
    }
    Bitmap missing;
    // A file that cannot be opened has its own error code, distinct from that of a file which
    // opens but cannot be read.
    EXPECT_EQ(load(QStringLiteral("/nonexistent/x.jpg"), missing), GFL_ERROR_FILE_OPEN);
}

// Damage the decoders used to pass over: the library error, quickly.
//  - progressive-huge-header.jpg: a 16 x 16 progressive JPEG whose frame header
//    claims 60000 x 60000; libjpeg would clear its whole-picture coefficient
//    buffers (gigabytes) before finding that the scans are missing.
//  - damaged-strip-miniswhite.tif: 16 x 16 min-is-white grey (decoded through
//    libtiff's RGBA reader) whose third deflate strip is overwritten; it used
//    to load with four rows of unset memory.
//  - attribute-past-end.exr: a 4 x 4 header with an attribute claiming 1.75 GiB
//    that OpenEXR would allocate before finding the file's end.
//  - scan-cut-before-end-marker.jpg: a 16 x 16 baseline grey JPEG whose coded
//    data stops after two bytes, followed by the end marker; libjpeg fills the
//    rest with grey and only warns.
TEST(DecodeCorrupt, DamagedDataIsAReadError)
{
    const QDir corpus(VoxTest::sourceDir() + QStringLiteral("/tests/ZGFL/corrupt"));
    for (const char *name : {"progressive-huge-header.jpg", "damaged-strip-miniswhite.tif", "attribute-past-end.exr",
                             "scan-cut-before-end-marker.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = corpus.filePath(QString::fromLatin1(name));
        for (uint32_t flags : {0u, uint32_t(GFL_LOAD_ORIGINAL_DEPTH)}) {
            Bitmap b;
            // Here the exact code is required, while the corpus test above accepts any error. Both
            // depths are tried because they may take different decoding paths.
            EXPECT_EQ(load(path, b, flags), GFL_ERROR_FILE_READ);
            EXPECT_EQ(b.b, nullptr);
        }
    }
}

// A sound progressive JPEG still decodes (the coded-size check above counts
// at least one bit per block, which every real file has).
TEST(DecodeWritten, ProgressiveJpeg)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    QImage img(64, 40, QImage::Format_RGB32);
    img.fill(qRgb(200, 40, 90));
    QImageWriter writer(path, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(95);
    ASSERT_TRUE(writer.write(img));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Makes sure the writer really produced a progressive file; with a baseline one the rest of
    // the test would prove nothing.
    ASSERT_TRUE(file.readAll().contains("\xff\xc2")); // SOF2: progressive
    file.close();
    Bitmap b;
    ASSERT_EQ(load(path, b), GFL_NO_ERROR);
    EXPECT_EQ(b.b->Width, 64);
    EXPECT_EQ(b.b->Height, 40);
    // JPEG is lossy even on a flat colour, so a difference of 3 is allowed. Opposite corners are
    // read to show that the whole picture was decoded.
    EXPECT_NEAR(at<uint8_t>(b.b, 63, 39, 0), 200, 3);
    EXPECT_NEAR(at<uint8_t>(b.b, 63, 39, 1), 40, 3);
    EXPECT_NEAR(at<uint8_t>(b.b, 0, 0, 2), 90, 3);
}

TEST(DecodeLibrary, FormatsErrorsAndBitmaps)
{
    EXPECT_EQ(gflGetFormatIndexByName("tiff"), 1);
    // The upper-case name finds the same entry that files report as "jpeg", so the lookup ignores
    // case. An unknown name gives -1.
    EXPECT_EQ(gflGetFormatIndexByName("JPEG"), 0);
    for (const char *n : {"png", "hdri", "exr", "psd", "raw"})
        EXPECT_GE(gflGetFormatIndexByName(n), 0) << n;
    EXPECT_EQ(gflGetFormatIndexByName("bmpx"), -1);
    // Extensions are accepted in either case and with or without the leading dot; an empty one is
    // refused.
    EXPECT_TRUE(gflHasGoodExtension(".JPG"));
    EXPECT_TRUE(gflHasGoodExtension(".cr2"));
    EXPECT_TRUE(gflHasGoodExtension("exr"));
    EXPECT_FALSE(gflHasGoodExtension(".thm"));
    EXPECT_FALSE(gflHasGoodExtension(".psd")); // written, not read
    EXPECT_FALSE(gflHasGoodExtension(""));
    EXPECT_STREQ(gflGetErrorString(GFL_ERROR_FILE_OPEN), "GFL_ERROR_FILE_OPEN");
    // A code without a name yields a fixed text, so the result can still be printed.
    EXPECT_STREQ(gflGetErrorString(9), "GFL_UNKNOWN_ERROR");

    EXPECT_EQ(gflComponentsOfType(GFL_GREY), 1);
    EXPECT_EQ(gflComponentsOfType(GFL_BGR), 3);
    EXPECT_EQ(gflComponentsOfType(GFL_ARGB), 4);
    EXPECT_EQ(gflComponentsOfType(0x0008), 0);
    EXPECT_EQ(gflAllocBitmap(GFL_RGBA, GFL_MAX_DIMENSION + 1, 1, 8, 4), nullptr);
    EXPECT_EQ(gflAllocBitmap(GFL_RGBA, 1 << 20, 1 << 20, 32, 4), nullptr); // 16 TiB: refused
    // Three pixels of three 16-bit samples take 18 bytes, padded to 20 by the alignment of 4 in
    // the last argument. Byte 19 is the last padding byte of the first row and must be zero.
    GFL_BITMAP *b = gflAllocBitmap(GFL_RGB, 3, 2, 16, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BytesPerLine, 20u);
    EXPECT_EQ(b->Data[19], 0);
    gflBitmapSetName(b, "page");
    EXPECT_STREQ(b->Name, "page");
    // The metadata becomes part of the bitmap: the test frees only the bitmap and the separate
    // copy, not this block on its own.
    b->MetaData = gflAllocMetadata();
    ASSERT_TRUE(gflMetadataSetBlock(b->MetaData->Xmp, b->MetaData->XmpLength, "<x/>", 4));
    GFL_BITMAP_METADATA *copy = gflCopyMetadata(b->MetaData);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->XmpLength, 4u);
    // The copy needs its own storage, since it is freed before the bitmap whose block it was taken
    // from.
    EXPECT_NE(copy->Xmp, b->MetaData->Xmp);
    gflFreeMetadata(copy);
    gflFreeBitmap(b);
    // A header describes a bitmap without pixel memory. With alignment 1 the row length is the
    // bare 10 bytes, and freeing it must cope with the null data pointer.
    GFL_BITMAP *header = gflAllocBitmapHeader(GFL_GREY, 10, 10, 8, 1);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->Data, nullptr);
    EXPECT_EQ(header->BytesPerLine, 10u);
    gflFreeBitmap(header);
}

// Every failed load says why in words for the user, and a success clears it.
TEST(DecodeCorrupt, FailuresSayWhy)
{
    const QDir corpus(VoxTest::sourceDir() + QStringLiteral("/tests/ZGFL/corrupt"));
    // The texts are compared as whole strings, so rewording a message in the library means
    // changing it here as well. Declared sizes and sample counts are quoted in the message as the
    // file's header gives them.
    const struct
    {
        const char *name, *reason;
    } cases[] = {
        {"truncated.jpg", "truncated JPEG"},
        {"truncated.png", "truncated PNG"},
        {"garbage.jpg", "truncated JPEG"},
        {"baseline-huge-header.jpg", "declared size 65500 \u00d7 65500 is too large"},
        {"huge-header-tiny-data.png", "declared size 48000 \u00d7 48000 is too large"},
        {"uncompressed-strip-past-end.tif", "declared size 60000 \u00d7 60000 is too large"},
        {"old-rle-expansion.hdr", "declared size 1000000 \u00d7 190 is too large"},
        {"samples-per-pixel-65535.tif", "65535 samples per pixel are not supported"},
        {"unknown-codec-huge-header.tif", "TIFF compression 150 is not supported"},
        {"window-wider-than-the-file.exr", "damaged or truncated OpenEXR file"},
        {"empty.png", "empty file"},
        {"truncated.tif", "damaged or truncated TIFF"},
        {"hostile.png", "damaged PNG: Invalid IHDR data"},
        {"hostile.tif", "declared size 200000 \u00d7 200000 is too large"},
        {"hostile.jpg", "damaged JPEG: Invalid JPEG file structure: missing SOS marker"},
        {"truncated.hdr", "damaged or truncated Radiance HDR file"},
        {"garbage.exr", "damaged or truncated OpenEXR file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = corpus.filePath(QString::fromLatin1(c.name));
        Bitmap b;
        EXPECT_NE(load(path, b), GFL_NO_ERROR);
        EXPECT_STREQ(gflGetLastErrorReason(), c.reason);
        // The thumbnail of the import says the same.
        Bitmap t;
        GFL_LOAD_PARAMS p;
        gflGetDefaultLoadParams(&p);
        // The reason belongs to the last call, so the thumbnail call must set it anew; it must
        // match the full load word for word.
        EXPECT_NE(gflLoadThumbnailUTF8(path8(path).constData(), 64, 64, &t.b, &p, nullptr), GFL_NO_ERROR);
        EXPECT_STREQ(gflGetLastErrorReason(), c.reason);
    }
    QTemporaryDir dir;
    QFile words(dir.filePath(QStringLiteral("words.jpg")));
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    // The name promises a JPEG but the content is text, so recognition has to go by the content.
    words.write("words, not a picture");
    words.close();
    GFL_FILE_INFORMATION info;
    EXPECT_EQ(gflGetFileInformationExUTF8(path8(words.fileName()).constData(), -1, &info, 4),
              GFL_ERROR_UNKNOWN_FORMAT);
    EXPECT_STREQ(gflGetLastErrorReason(), "not a picture");
    Bitmap good;
    // The reason still holds the text of the failure just above, so the empty string below shows
    // that a successful load clears it.
    ASSERT_EQ(load(VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")), good), GFL_NO_ERROR);
    EXPECT_STREQ(gflGetLastErrorReason(), "");
}

// A camera RAW file cut short (a copy that stopped, a card pulled out) is
// refused by name from its header on: its information, its thumbnail (the
// embedded preview may still be whole) and its picture all fail with the
// reason, never as a picture of what the missing data left in LibRaw's
// buffers.
TEST(DecodeCorrupt, CutCameraRawFilesAreRefusedAsTruncated)
{
    QTemporaryDir dir;
    const QString dng = VoxTest::sharedData(QStringLiteral("raw-dng/colorchart.dng"));
    const QStringList cut = VoxTest::writeCutRawFiles(dir.path(), {VoxTest::canonCr2(), dng});
    // Three cut files are made from each source. The path of the shared DNG is empty where that
    // file is not present, which leaves the three from the CR2.
    ASSERT_EQ(cut.size(), dng.isEmpty() ? 3 : 6);
    for (const QString &name : cut) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray path = path8(dir.filePath(name));
        GFL_FILE_INFORMATION info;
        // Already the information call has to fail, so a cut file is turned away before anybody
        // asks for its picture.
        EXPECT_EQ(gflGetFileInformationExUTF8(path.constData(), -1, &info, 4), GFL_ERROR_FILE_READ);
        EXPECT_STREQ(gflGetLastErrorReason(), "truncated camera RAW file");
        for (uint32_t flags : {0u, uint32_t(GFL_LOAD_ORIGINAL_DEPTH)}) {
            Bitmap b;
            EXPECT_EQ(load(dir.filePath(name), b, flags), GFL_ERROR_FILE_READ);
            EXPECT_STREQ(gflGetLastErrorReason(), "truncated camera RAW file");
            EXPECT_EQ(b.b, nullptr);
        }
        Bitmap t;
        GFL_LOAD_PARAMS p;
        gflGetDefaultLoadParams(&p);
        // Asks for the embedded preview on purpose, since it is the one part of a cut file that
        // could still decode.
        p.Flags |= GFL_LOAD_EMBEDDED_THUMBNAIL;
        EXPECT_EQ(gflLoadThumbnailUTF8(path.constData(), 128, 128, &t.b, &p, &info), GFL_ERROR_FILE_READ);
        EXPECT_STREQ(gflGetLastErrorReason(), "truncated camera RAW file");
        EXPECT_EQ(t.b, nullptr);
    }
    // Comes last so that the CR2 files are checked in every case; only then does a missing DNG
    // mark the test as skipped.
    VOX_SHARED_OR_SKIP(present, "raw-dng/colorchart.dng");
}

// Picture data damaged in the middle of a whole file: the header reads, so
// the import takes the file, but LibRaw's decoder meets data it cannot
// decode and goes on; the picture is refused with the reason instead of
// being handed out with a band of noise.
TEST(DecodeCorrupt, DamagedCameraRawDataIsARefusal)
{
    QFile in(VoxTest::canonCr2());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // The overwritten block keeps its length, so the file size and all offsets stay as they were
    // and the file cannot be taken for a truncated one.
    bytes.replace(bytes.size() / 2, 65536, QByteArray(65536, '\xFF'));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.CR2"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    GFL_FILE_INFORMATION info;
    // The information succeeds because the damage lies in the middle of the file, away from what
    // the header needs. Only the full load below meets it and must fail at both depths.
    EXPECT_EQ(gflGetFileInformationExUTF8(path8(path).constData(), -1, &info, 4), GFL_NO_ERROR);
    for (uint32_t flags : {0u, uint32_t(GFL_LOAD_ORIGINAL_DEPTH)}) {
        Bitmap b;
        EXPECT_EQ(load(path, b, flags), GFL_ERROR_FILE_READ);
        EXPECT_STREQ(gflGetLastErrorReason(), "damaged camera RAW file");
        EXPECT_EQ(b.b, nullptr);
    }
}
