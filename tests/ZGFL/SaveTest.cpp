// Writers at the library level: bitmaps with their own pixels, the float
// formats read back, refusals, the BigTIFF and PSB choices, and failures that
// must leave nothing under the final name.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_SaveWriters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <stdexcept>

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
    struct Case { const char *format; const char *name; uint16_t compression; double relative; };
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
                    const float b = reinterpret_cast<const float *>(back->Data + y * back->BytesPerLine +
                                                                    x * back->BytesPerPixel)[k];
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
