// Writers at the library level: bitmaps with their own pixels, the float
// formats read back, refusals, the BigTIFF and PSB choices, and failures that
// must leave nothing under the final name.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZGFL/ZGFL_MultiPage.h"
#include "ZGFL/ZGFL_PartialFiles.h"
#include "ZGFL/ZGFL_SaveWriters.h"

#include "common/FileSizeLimit.h"

#include <OpenEXR/ImfRgbaFile.h>

#include <algorithm>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <iterator>
#include <malloc.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

GFL_SAVE_PARAMS paramsFor(const char *format, uint16_t compression = GFL_NO_COMPRESSION)
{
    GFL_SAVE_PARAMS p;
    gflGetDefaultSaveParams(&p);
    p.FormatIndex = gflGetFormatIndexByName(format);
    p.Compression = compression;
    return p;
}

// A float RGB bitmap with padded lines and values well above 1.
GFL_BITMAP *floatPicture(int w, int h)
{
    GFL_BITMAP *b = gflAllocBitmap(GFL_RGB, w, h, 32, 4);
    for (int y = 0; y < h; ++y) {
        float *p = reinterpret_cast<float *>(b->Data + size_t(y) * b->BytesPerLine);
        for (int x = 0; x < w * 3; ++x)
            p[x] = float(0.001 + 0.37 * x + 2.5 * y) / 7.0f;
    }
    return b;
}

GFL_BITMAP *loadDeep(const QString &path)
{
    GFL_LOAD_PARAMS lp;
    gflGetDefaultLoadParams(&lp);
    lp.Flags |= GFL_LOAD_ORIGINAL_DEPTH;
    GFL_BITMAP *b = nullptr;
    EXPECT_EQ(gflLoadBitmapUTF8(path.toUtf8().constData(), &b, &lp, nullptr), GFL_NO_ERROR) << qPrintable(path);
    return b;
}

QStringList filesIn(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(SaveFloat, ExrExactAndHdrWithinRgbe)
{
    QTemporaryDir dir;
    GFL_BITMAP *src = floatPicture(33, 9);
    struct Case
    {
        const char *format;
        const char *name;
        uint16_t compression;
        double relative;
    };
    const Case cases[] = {{"exr", "a.exr", 4, 0.0}, {"exr", "b.exr", 3, 0.0}, {"hdri", "c.hdr", 1, 1.0 / 128}};
    for (const Case &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        const GFL_SAVE_PARAMS p = paramsFor(c.format, c.compression);
        ASSERT_EQ(gflSaveBitmapUTF8(path.toUtf8().constData(), src, &p), GFL_NO_ERROR);
        GFL_BITMAP *back = loadDeep(path);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->BitsPerComponent, 32) << c.format;
        ASSERT_GE(back->ComponentsPerPixel, 3);
        double worst = 0;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 33; ++x)
                for (int k = 0; k < 3; ++k) {
                    const float a = reinterpret_cast<const float *>(src->Data + y * src->BytesPerLine)[x * 3 + k];
                    const float b = reinterpret_cast<const float *>(back->Data + y * back->BytesPerLine
                                                                    + x * back->BytesPerPixel)[k];
                    // RGBE keeps 8 bits of mantissa of the largest component.
                    const float m = *std::max_element(
                        reinterpret_cast<const float *>(src->Data + y * src->BytesPerLine) + x * 3,
                        reinterpret_cast<const float *>(src->Data + y * src->BytesPerLine) + x * 3 + 3);
                    worst = std::max(worst, std::fabs(double(a) - b) / m);
                }
        EXPECT_LE(worst, c.relative) << c.format;
        gflFreeBitmap(back);
    }
    gflFreeBitmap(src);
}

// The extremes of RGBE: a component beyond its greatest exponent (2^127 and
// up) saturates instead of wrapping to black, an infinite one too, and one
// below its least exponent is black.
TEST(SaveFloat, HdrExtremesSaturateOrGoBlack)
{
    QTemporaryDir dir;
    const float values[] = {3.0e38f, 2.0e38f, 1.8e38f, INFINITY, 1.0f, 1.0e-39f, 0.0f, 2.0f};
    GFL_BITMAP *src = gflAllocBitmap(GFL_RGB, 8, 1, 32, 4);
    float *line = reinterpret_cast<float *>(src->Data);
    for (int x = 0; x < 8; ++x)
        line[x * 3] = line[x * 3 + 1] = line[x * 3 + 2] = values[x];
    const QString path = dir.filePath(QStringLiteral("x.hdr"));
    const GFL_SAVE_PARAMS p = paramsFor("hdri", 1);
    ASSERT_EQ(gflSaveBitmapUTF8(path.toUtf8().constData(), src, &p), GFL_NO_ERROR);
    GFL_BITMAP *back = loadDeep(path);
    ASSERT_NE(back, nullptr);
    const auto at = [back](int x) { return reinterpret_cast<const float *>(back->Data + x * back->BytesPerPixel)[0]; };
    for (int x = 0; x < 4; ++x)
        EXPECT_GE(at(x), 1.0e38f) << "pixel " << x;
    EXPECT_FLOAT_EQ(at(4), 1.0f);
    EXPECT_EQ(at(5), 0.0f);
    EXPECT_EQ(at(6), 0.0f);
    EXPECT_FLOAT_EQ(at(7), 2.0f);
    gflFreeBitmap(back);
    gflFreeBitmap(src);
}

// The extremes written to OpenEXR, with and without alpha, read back through
// the library's float and half-float interfaces: infinities and values
// beyond the half-float range come back as +-65504, not-a-number as 0, every
// value finite; values within the range are kept exactly.
TEST(SaveFloat, ExrExtremesStayWithinTheHalfFloatRange)
{
    QTemporaryDir dir;
    const float values[] = {3.0e38f, 1.7e38f, INFINITY, -INFINITY, NAN, 70000.0f, -65505.0f, 65504.0f, 1.0f, -2.5f};
    const float wanted[] = {65504.0f, 65504.0f, 65504.0f, -65504.0f, 0.0f, 65504.0f, -65504.0f, 65504.0f, 1.0f, -2.5f};
    const int n = int(std::size(values));
    for (const int type : {GFL_RGB, GFL_RGBA}) {
        SCOPED_TRACE(type);
        const int components = type == GFL_RGB ? 3 : 4;
        GFL_BITMAP *src = gflAllocBitmap(uint16_t(type), n, 1, 32, 4);
        float *line = reinterpret_cast<float *>(src->Data);
        for (int x = 0; x < n; ++x)
            for (int k = 0; k < components; ++k)
                line[x * components + k] = k == 3 ? 1.0f : values[x];
        const QString path = dir.filePath(QStringLiteral("x%1.exr").arg(components));
        const GFL_SAVE_PARAMS p = paramsFor("exr", 3);
        ASSERT_EQ(gflSaveBitmapUTF8(path.toUtf8().constData(), src, &p), GFL_NO_ERROR);
        gflFreeBitmap(src);
        GFL_BITMAP *back = loadDeep(path);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->BitsPerComponent, 32);
        for (int x = 0; x < n; ++x) {
            const float *pixel = reinterpret_cast<const float *>(back->Data + x * back->BytesPerPixel);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(pixel[k], wanted[x]) << "pixel " << x;
        }
        gflFreeBitmap(back);
        // The half-float interface sees the same, all finite.
        Imf::RgbaInputFile in(path.toUtf8().constData());
        const Imath::Box2i window = in.dataWindow();
        ASSERT_EQ(window.max.x - window.min.x + 1, n);
        std::vector<Imf::Rgba> pixels(static_cast<size_t>(n));
        in.setFrameBuffer(pixels.data() - window.min.x - window.min.y * n, 1, size_t(n));
        in.readPixels(window.min.y, window.max.y);
        for (int x = 0; x < n; ++x) {
            EXPECT_TRUE(pixels[size_t(x)].r.isFinite()) << "pixel " << x;
            EXPECT_EQ(float(pixels[size_t(x)].g), wanted[x]) << "pixel " << x;
        }
    }
}

TEST(SaveRefusals, ResultCodes)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("x.tif")).toUtf8();
    GFL_BITMAP *b = gflAllocBitmap(GFL_RGB, 4, 4, 8, 1);
    GFL_SAVE_PARAMS p = paramsFor("tiff");
    EXPECT_EQ(gflSaveBitmapUTF8(nullptr, b, &p), GFL_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(gflSaveBitmapUTF8("", b, &p), GFL_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(gflSaveBitmapUTF8(path.constData(), nullptr, &p), GFL_ERROR_BAD_BITMAP);
    GFL_SAVE_PARAMS bad = paramsFor("bmp");
    EXPECT_EQ(gflSaveBitmapUTF8(path.constData(), b, &bad), GFL_ERROR_BAD_FORMAT_INDEX);
    b->Type = GFL_BGR;
    EXPECT_EQ(gflSaveBitmapUTF8(path.constData(), b, &p), GFL_ERROR_BAD_BITMAP);
    gflFreeBitmap(b);

    GFL_BITMAP *header = gflAllocBitmapHeader(GFL_GREY, 4, 4, 8, 1);
    EXPECT_EQ(gflSaveBitmapUTF8(path.constData(), header, &p), GFL_ERROR_BAD_PARAMETERS); // no lines at all
    GFL_FILE_HANDLE h = nullptr;
    GFL_SAVE_PARAMS jpeg = paramsFor("jpeg");
    EXPECT_EQ(gflFileCreateUTF8(&h, path.constData(), 2, &jpeg), GFL_ERROR_BAD_FORMAT_INDEX);
    EXPECT_EQ(h, nullptr);
    gflFreeBitmap(header);
    EXPECT_TRUE(filesIn(dir).isEmpty());
}

TEST(SaveLargeFiles, BigTiffAndPsbChoices)
{
    GFL_BITMAP *big = gflAllocBitmapHeader(GFL_RGBA, 40000, 20000, 16, 1);
    GFL_BITMAP *mid = gflAllocBitmapHeader(GFL_RGB, 10000, 10000, 8, 1);
    EXPECT_TRUE(ZGFLWrite::TiffWriter::needsBigTiff(big, GFL_NO_COMPRESSION));
    EXPECT_FALSE(ZGFLWrite::TiffWriter::needsBigTiff(mid, GFL_LZW));
    // 2.75 GiB of 16-bit RGB: LZW can expand it past 4 GiB, deflate cannot.
    GFL_BITMAP *lzwRisk = gflAllocBitmapHeader(GFL_RGB, 22000, 22369, 16, 1);
    EXPECT_TRUE(ZGFLWrite::TiffWriter::needsBigTiff(lzwRisk, GFL_LZW));
    EXPECT_FALSE(ZGFLWrite::TiffWriter::needsBigTiff(lzwRisk, GFL_ZIP));
    EXPECT_FALSE(ZGFLWrite::TiffWriter::needsBigTiff(lzwRisk, GFL_NO_COMPRESSION));
    gflFreeBitmap(lzwRisk);
    gflFreeBitmap(big);
    gflFreeBitmap(mid);

    QTemporaryDir dir;
    for (int width : {30000, 30001}) {
        GFL_BITMAP *b = gflAllocBitmap(GFL_GREY, width, 2, 8, 1);
        const QString path = dir.filePath(QStringLiteral("w%1.psd").arg(width));
        const GFL_SAVE_PARAMS p = paramsFor("psd");
        ASSERT_EQ(gflSaveBitmapUTF8(path.toUtf8().constData(), b, &p), GFL_NO_ERROR);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(26);
        EXPECT_EQ(head.left(4), QByteArray("8BPS"));
        EXPECT_EQ(int(head[5]), width > 30000 ? 2 : 1) << width;
        // Header, empty colour data and resources, empty layer section (4 or
        // 8 bytes), compression word, then the plane.
        EXPECT_EQ(f.size(), 26 + 4 + 4 + (width > 30000 ? 8 : 4) + 2 + 2 * width);
        gflFreeBitmap(b);
    }
}

TEST(SaveFailures, CallbackFailureAndExceptionLeaveNothing)
{
    QTemporaryDir dir;
    struct Ring
    {
        std::vector<uint8_t> line = std::vector<uint8_t>(300, 7);
        int failAt;
        bool throws;
        static int cb(void **result, int32_t y, int32_t, void *user)
        {
            Ring *r = static_cast<Ring *>(user);
            if (y == r->failAt) {
                if (r->throws)
                    throw std::runtime_error("cache gone");
                return 1;
            }
            *result = r->line.data();
            return 0;
        }
    };
    GFL_BITMAP *header = gflAllocBitmapHeader(GFL_RGB, 100, 50, 8, 1);
    for (const char *format : {"tiff", "jpeg", "png", "hdri", "exr", "psd"}) {
        for (bool throws : {false, true}) {
            Ring ring{std::vector<uint8_t>(300, 7), 20, throws};
            GFL_SAVE_PARAMS p = paramsFor(format, format == std::string("exr") ? 3 : 0);
            p.GetLine = &Ring::cb;
            p.GetLineUserData = &ring;
            const QByteArray path = dir.filePath(QStringLiteral("f.%1").arg(QLatin1String(format))).toUtf8();
            if (throws)
                EXPECT_THROW(gflSaveBitmapUTF8(path.constData(), header, &p), std::runtime_error) << format;
            else
                EXPECT_EQ(gflSaveBitmapUTF8(path.constData(), header, &p), GFL_ERROR_BAD_BITMAP) << format;
        }
    }
    // A layered file whose second page fails is discarded on close.
    Ring ring{std::vector<uint8_t>(300, 7), 10, false};
    GFL_SAVE_PARAMS p = paramsFor("tiff");
    p.GetLine = &Ring::cb;
    p.GetLineUserData = &ring;
    GFL_FILE_HANDLE h = nullptr;
    const QByteArray path = dir.filePath(QStringLiteral("pages.tif")).toUtf8();
    ASSERT_EQ(gflFileCreateUTF8(&h, path.constData(), 2, &p), GFL_NO_ERROR);
    GFL_BITMAP *small = gflAllocBitmapHeader(GFL_RGB, 100, 5, 8, 1);
    EXPECT_EQ(gflFileAddPicture(h, small), GFL_NO_ERROR);
    EXPECT_EQ(gflFileAddPicture(h, header), GFL_ERROR_BAD_BITMAP);
    gflFileClose(h);
    gflFreeBitmap(small);
    gflFreeBitmap(header);
    EXPECT_TRUE(filesIn(dir).isEmpty()) << qPrintable(filesIn(dir).join(QLatin1Char(' ')));
}

TEST(SaveLargeFiles, OnePageTiffIsClassicSeveralPagesBigTiff)
{
    QTemporaryDir dir;
    GFL_BITMAP *page = gflAllocBitmap(GFL_RGB, 7, 5, 16, 1);
    for (int pages : {1, 2}) {
        const QByteArray path = dir.filePath(QStringLiteral("p%1.tif").arg(pages)).toUtf8();
        const GFL_SAVE_PARAMS p = paramsFor("tiff", GFL_LZW);
        GFL_FILE_HANDLE h = nullptr;
        ASSERT_EQ(gflFileCreateUTF8(&h, path.constData(), pages, &p), GFL_NO_ERROR);
        for (int i = 0; i < pages; ++i)
            EXPECT_EQ(gflFileAddPicture(h, page), GFL_NO_ERROR);
        gflFileClose(h);
        QFile f(QString::fromUtf8(path));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Version 42: classic TIFF, 43: BigTIFF.
        EXPECT_EQ(f.read(4), QByteArray(pages == 1 ? "II\x2a\x00" : "II\x2b\x00", 4)) << pages;
        GFL_BITMAP *back = loadDeep(QString::fromUtf8(path));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->Width, 7);
        gflFreeBitmap(back);
    }
    gflFreeBitmap(page);
}

namespace {

using VoxTest::FileSizeLimit;

// Pseudo-random bytes, which no codec squeezes below the limit.
GFL_BITMAP *noisePicture(int w, int h)
{
    GFL_BITMAP *b = gflAllocBitmap(GFL_RGB, w, h, 8, 1);
    uint32_t state = 12345u;
    for (int y = 0; y < h; ++y)
        for (uint32_t x = 0; x < b->BytesPerLine; ++x) {
            state = state * 1664525u + 1013904223u;
            b->Data[size_t(y) * b->BytesPerLine + x] = uint8_t(state >> 24);
        }
    return b;
}

} // namespace

TEST(SaveFailures, FullDeviceReportedAndOldFileKept)
{
    QTemporaryDir dir;
    GFL_BITMAP *picture = noisePicture(640, 400); // 768 kB of pixels
    const QByteArray old("the previous output");
    struct Case
    {
        const char *format;
        const char *name;
        bool layered;
    };
    const Case cases[] = {{"tiff", "a.tif", false}, {"jpeg", "a.jpg", false}, {"png", "a.png", false},
                          {"hdri", "a.hdr", false}, {"exr", "a.exr", false},  {"psd", "a.psd", false},
                          {"tiff", "b.tif", true},  {"psd", "b.psd", true}};
    for (const Case &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        const GFL_SAVE_PARAMS p = paramsFor(c.format, std::string(c.format) == "exr" ? 1 : 0);
        GFL_ERROR rc = GFL_NO_ERROR;
        {
            FileSizeLimit full(64 * 1024);
            ASSERT_TRUE(full.ok());
            if (c.layered) {
                GFL_FILE_HANDLE h = nullptr;
                rc = gflFileCreateUTF8(&h, path.toUtf8().constData(), 2, &p);
                if (rc == GFL_NO_ERROR) {
                    rc = gflFileAddPicture(h, picture);
                    if (rc == GFL_NO_ERROR)
                        rc = gflFileAddPicture(h, picture);
                    gflFileClose(h);
                }
            } else {
                rc = gflSaveBitmapUTF8(path.toUtf8().constData(), picture, &p);
            }
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old) << c.name;
        if (!c.layered) {
            EXPECT_EQ(rc, GFL_ERROR_FILE_WRITE) << c.name;
        }
        // A layered file may only learn of the failure on close; the old file
        // must survive either way (checked above).
        EXPECT_EQ(filesIn(dir).size(), int(std::distance(std::begin(cases), &c + 1))) << c.name;
    }
    // With room again, the same writes replace the old files.
    for (const Case &c : cases) {
        if (c.layered)
            continue;
        const QString path = dir.filePath(QLatin1String(c.name));
        const GFL_SAVE_PARAMS p = paramsFor(c.format, std::string(c.format) == "exr" ? 1 : 0);
        EXPECT_EQ(gflSaveBitmapUTF8(path.toUtf8().constData(), picture, &p), GFL_NO_ERROR) << c.name;
        EXPECT_GT(QFileInfo(path).size(), 64 * 1024) << c.name;
    }
    EXPECT_EQ(filesIn(dir).size(), int(std::size(cases)));
    gflFreeBitmap(picture);
}

TEST(SaveFailures, LayeredFileCompletedOnCloseReportsFullDevice)
{
    // The layers of a PSD are assembled on close: two 30 kB layers spool
    // within the limit, the file with its composite does not fit.
    QTemporaryDir dir;
    GFL_BITMAP *picture = noisePicture(100, 100);
    const QByteArray path = dir.filePath(QStringLiteral("l.psd")).toUtf8();
    const GFL_SAVE_PARAMS p = paramsFor("psd");
    GFL_FILE_HANDLE h = nullptr;
    {
        FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.ok());
        ASSERT_EQ(gflFileCreateUTF8(&h, path.constData(), 2, &p), GFL_NO_ERROR);
        EXPECT_EQ(gflFileAddPicture(h, picture), GFL_NO_ERROR);
        EXPECT_EQ(gflFileAddPicture(h, picture), GFL_NO_ERROR);
        EXPECT_EQ(gflFileCloseChecked(h), GFL_ERROR_FILE_WRITE);
    }
    EXPECT_TRUE(filesIn(dir).isEmpty()) << qPrintable(filesIn(dir).join(QLatin1Char(' ')));
    // With room, the same file is written; a file without pages is not.
    ASSERT_EQ(gflFileCreateUTF8(&h, path.constData(), 2, &p), GFL_NO_ERROR);
    EXPECT_EQ(gflFileAddPicture(h, picture), GFL_NO_ERROR);
    EXPECT_EQ(gflFileAddPicture(h, picture), GFL_NO_ERROR);
    EXPECT_EQ(gflFileCloseChecked(h), GFL_NO_ERROR);
    EXPECT_GT(QFileInfo(QString::fromUtf8(path)).size(), 64 * 1024);
    ASSERT_EQ(gflFileCreateUTF8(&h, dir.filePath(QStringLiteral("none.tif")).toUtf8().constData(), 1, &p),
              GFL_NO_ERROR);
    EXPECT_EQ(gflFileCloseChecked(h), GFL_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(filesIn(dir), QStringList{QStringLiteral("l.psd")});
    gflFreeBitmap(picture);
}

// Writing EXIF and GPS directories into TIFFs releases libtiff's directory
// memory: the heap in use stays flat over many files (the directories left
// behind used to leak some 70 bytes a file).
TEST(SaveMetadata, TiffExifWritesDoNotLeak)
{
    QTemporaryDir dir;
    GFL_BITMAP *b = gflAllocBitmap(GFL_RGB, 8, 4, 8, 4);
    ASSERT_NE(b, nullptr);
    auto *exif = static_cast<GFL_EXIF_DATAEX *>(gflMemoryAlloc(sizeof(GFL_EXIF_DATAEX)));
    ASSERT_NE(exif, nullptr);
    std::memset(exif, 0, sizeof(*exif));
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_MAIN_IFD, 0x010F, "Maker");
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_EXIF_IFD, 36867, "2015:06:30 14:05:00");
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_EXIF_IFD, 33434, "1/250");
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_GPS_IFD, 1, "N");
    gflBitmapSetEXIF2(b, exif);
    gflFreeEXIF2(exif);
    ASSERT_TRUE(b->MetaData && b->MetaData->ExifLength > 0);
    GFL_SAVE_PARAMS p = paramsFor("tiff");
    p.Flags |= GFL_SAVE_ICC_PROFILE;
    const QByteArray path = QDir(dir.path()).filePath(QStringLiteral("exif.tif")).toUtf8();
    auto writeMany = [&](int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(gflSaveBitmapUTF8(path.constData(), b, &p), GFL_NO_ERROR);
    };
    writeMany(20);
    // The heap is the whole process's: another thread's allocation can land
    // inside one round, a leak shows in every round.
    size_t growth = SIZE_MAX;
    for (int round = 0; round < 3 && growth >= 4096; ++round) {
        const size_t before = mallinfo2().uordblks;
        writeMany(400);
        const size_t after = mallinfo2().uordblks;
        growth = std::min(growth, after > before ? after - before : size_t(0));
    }
    EXPECT_LT(growth, size_t(4096)) << "heap grew by " << growth << " bytes";
    gflFreeBitmap(b);
}

TEST(PartialFiles, OnlyThoseOfThisMachinesEndedRunsAreRemovedOwnOnesWhenAsked)
{
    QTemporaryDir dir;
    // A pid no process holds: beyond the kernel's largest.
    const std::string dead = "4194999";
    const std::string self = std::to_string(::getpid());
    const std::string host = gflPartialHost();
    struct utsname names = {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(host, std::string(names.nodename)); // a plain node name stands as it is
    EXPECT_EQ(gflPartialNameTemplate("pano.tif"), ".pano.tif.partial-" + host + "-" + self + "-XXXXXX");
    // Another machine, named like this one's runs would be on it.
    const std::string other = "render-node-2.example";
    ASSERT_NE(other, host);
    struct Case
    {
        std::string name;
        bool removed, removedWithOwn;
    };
    const Case cases[] = {
        {".pano.tif.partial-" + host + "-" + dead + "-a1B2c3", true, true},
        {"..pano.psd.partial-" + host + "-" + dead + "-a1B2c3.layers.partial-" + host + "-" + dead + "-Zz9Yy8", true,
         true},
        {".pano.tif.partial-" + host + "-" + self + "-d4E5f6", false, true},
        // Another machine's runs, whatever their numbers say here.
        {".pano.tif.partial-" + other + "-" + dead + "-a1B2c3", false, false},
        {".pano.tif.partial-" + other + "-" + self + "-d4E5f6", false, false},
        {"..pano.psd.partial-" + other + "-" + dead + "-a1B2c3.layers.partial-" + other + "-" + dead + "-Zz9Yy8",
         false, false},
        // Earlier versions named no machine: judged by the number alone.
        {".old.tif.partial-" + dead + "-a1B2c3", true, true},
        {"..old.psd.partial-" + dead + "-a1B2c3.layers.partial-" + dead + "-Zz9Yy8", true, true},
        {".old.tif.partial-" + self + "-a1B2c3", false, true},
        {"pano.tif", false, false},
        {".pano.tif.partial-a1B2c3", false, false},            // no process: not one of these files
        {".pano.tif.partial-" + dead + "-a1B2", false, false}, // not the form mkstemp gives
        {".pano.tif.partial-" + host + "-" + dead + "-a1B2", false, false},
    };
    for (const bool own : {false, true}) {
        for (const Case &c : cases) {
            QFile f(dir.filePath(QString::fromStdString(c.name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QDir(dir.path()).mkdir(QStringLiteral(".sub.tif.partial-4194999-a1B2c3")); // a folder is never removed
        // Nor a link of that form, nor what it names.
        const QString link = dir.filePath(QString::fromStdString(".link.tif.partial-" + host + "-" + dead + "-a1B2c3"));
        QFile::link(dir.filePath(QStringLiteral("pano.tif")), link);
        gflRemovePartialFiles(dir.path(), own);
        for (const Case &c : cases)
            EXPECT_EQ(QFileInfo::exists(dir.filePath(QString::fromStdString(c.name))),
                      !(own ? c.removedWithOwn : c.removed))
                << c.name << " own " << own;
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral(".sub.tif.partial-4194999-a1B2c3"))).isDir());
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
}

// An end that cannot wait for its writers removes the partial files still
// being written, and only those: a committed one is the final file, and the
// writer that comes back finds no file to rename onto the old one.
TEST(PartialFiles, AnEndThatCannotWaitRemovesOnlyThoseBeingWritten)
{
    QTemporaryDir dir;
    const auto exists = [](const std::string &path) { return QFileInfo::exists(QString::fromStdString(path)); };
    const std::string final = dir.filePath(QStringLiteral("pano.tif")).toStdString();
    {
        QFile old(QString::fromStdString(final));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    {
        ZGFLWrite::PartialFile done(dir.filePath(QStringLiteral("done.tif")).toStdString());
        ZGFLWrite::PartialFile writing(final);
        ASSERT_TRUE(done.create());
        ASSERT_TRUE(writing.create());
        ASSERT_TRUE(done.commit());
        ASSERT_TRUE(exists(writing.path()));
        EXPECT_EQ(gflRemoveOpenPartialFiles(), 1);
        EXPECT_FALSE(exists(writing.path()));
        EXPECT_FALSE(writing.commit());
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("done.tif"))));
    QFile old(QString::fromStdString(final));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_EQ(gflRemoveOpenPartialFiles(), 0);
}

// The same end meeting writers mid-way (a signal handler or the end's bound
// runs while other threads note and forget their files): every file whose
// commit succeeded is there under its final name, none whose commit failed
// (its partial file was removed first) is, and no partial file is left.
TEST(PartialFiles, AnEndThatCannotWaitMeetsWritersMidWay)
{
    QTemporaryDir dir;
    std::atomic<bool> writing{true};
    std::thread end([&] {
        while (writing)
            gflRemoveOpenPartialFiles();
    });
    std::vector<std::thread> writers;
    std::vector<std::vector<char>> committed(4, std::vector<char>(50, 0)); // a row per writer
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i) {
                ZGFLWrite::PartialFile f(dir.filePath(QStringLiteral("w%1_%2.tif").arg(w).arg(i)).toStdString());
                committed[w][i] = f.create() && f.commit() ? 1 : 0;
            }
        });
    for (std::thread &t : writers)
        t.join();
    writing = false;
    end.join();
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 50; ++i) {
            const QString final = dir.filePath(QStringLiteral("w%1_%2.tif").arg(w).arg(i));
            EXPECT_EQ(QFileInfo::exists(final), committed[w][i] != 0) << final.toStdString();
        }
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.partial-*")}, QDir::Files | QDir::Hidden).isEmpty());
}
