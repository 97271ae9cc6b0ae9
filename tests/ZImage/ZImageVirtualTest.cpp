/*
 * Writes generated pictures through ZImageVirtual and ZImageVirtualLayer and checks the files by
 * loading them back with GFL or by reading what exiftool and tiffinfo print. The bitmap headers
 * carry no pixels: MemoryPicture holds the samples and its line callback hands them to the writer
 * row by row. A single picture goes through Create, optionally SetMetadata, then Save; a file with
 * several goes through Create, one AddPicture per picture, then Close or the destructor. Failures
 * are compared down to their ZLOC number, so renumbering a location in the library breaks these
 * tests. The metadata tests also check who owns which memory, with TrackedHeap standing in for the
 * library's allocator.
 */
#include "ZImage/writers/ZImageMetadata.h"
#include "ZImage/writers/ZImageVirtualLayer.h"

#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZTools/ZException.h"
#include "common/TestData.h"
#include "common/ToolRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Pixels in memory handed out line by line, as the tiled cache does.
struct MemoryPicture
{
    int width = 0, height = 0, components = 0, bits = 0;
    // Raw bytes that hold uint8_t, uint16_t or float samples depending on bits. Rows are packed
    // without padding, components interleaved.
    std::vector<uint8_t> data;
    int failAt = -1; // line at which the callback fails (non-zero result)

    MemoryPicture(int w, int h, int c, int b) : width(w), height(h), components(c), bits(b)
    {
        // The cast comes first so that the whole product is calculated in size_t. 37 x 23 with 4
        // components of 16 bits gives 37 * 23 * 4 * 2 = 6808 bytes.
        data.resize(size_t(w) * h * c * (b / 8));
        // A pattern that differs per component, line and column.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < c; ++k) {
                    // Counts samples, not bytes, so it serves all three depths. In a picture 37
                    // wide with 3 components, x = 1, y = 1, k = 2 gives (37 + 1) * 3 + 2 = 116.
                    const size_t i = (size_t(y) * w + x) * c + k;
                    // The three step sizes differ, so a shifted row, a shifted column or swapped
                    // components show up as changed samples. x = 10, y = 5, k = 1 gives 0.13 +
                    // 0.145 + 0.31 = 0.585, stored as 149 in 8 bits and 38338 in 16.
                    const double v = std::fmod(0.013 * x + 0.029 * y + 0.31 * k, 1.0);
                    if (b == 8)
                        data[i] = uint8_t(v * 255 + 0.5);
                    else if (b == 16)
                        reinterpret_cast<uint16_t *>(data.data())[i] = uint16_t(v * 65535 + 0.5);
                    else
                        reinterpret_cast<float *>(data.data())[i] = float(v * 1.5); // floats above 1 too
                }
    }
    // Row distance in data. It equals the BytesPerLine of a header made by Create, which uses a
    // line padding of 1.
    size_t lineBytes() const { return size_t(width) * components * (bits / 8); }
    // Any count other than 1 and 3 is taken as RGBA, so pictures here must have 1, 3 or 4
    // components.
    int type() const { return components == 1 ? GFL_GREY : components == 3 ? GFL_RGB : GFL_RGBA; }

    // Static, because the writer takes a plain function pointer; the picture itself travels
    // through user. The result points straight into data, so the picture must outlive the write
    // and data must not be resized meanwhile.
    static int line(void **result, int y, void *, void *user)
    {
        MemoryPicture *p = static_cast<MemoryPicture *>(user);
        // The default -1 matches no line number, so a picture succeeds unless a test sets failAt.
        if (y == p->failAt)
            return 1;
        *result = p->data.data() + size_t(y) * p->lineBytes();
        return 0;
    }
};

using VoxTest::run;
using VoxTest::tool;

// Compares message and location exactly. An exception of another type is not caught here and fails
// the test through gtest.
void expectThrows(const std::function<void()> &f, const QString &message, const QString &location)
{
    try {
        f();
        // Reached when f returns normally. It records a failure without throwing, so the handler
        // below is not entered.
        ADD_FAILURE() << "no exception, expected " << qPrintable(message);
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), message);
        EXPECT_EQ(e.location(), location);
    }
}

// The caller owns the returned bitmap and releases it with gflFreeBitmap. A load error is recorded
// here but does not end the calling test, which is why callers check the pointer with ASSERT_NE
// before using it.
GFL_BITMAP *load(const QString &path)
{
    GFL_LOAD_PARAMS params;
    gflGetDefaultLoadParams(&params);
    // Keeps 16-bit and float samples as stored; a conversion to 8 bits on loading would make the
    // exact comparisons meaningless.
    params.Flags |= GFL_LOAD_ORIGINAL_DEPTH;
    params.LinePadding = 1;
    GFL_BITMAP *b = nullptr;
    EXPECT_EQ(gflLoadBitmapUTF8(path.toUtf8().constData(), &b, &params, nullptr), GFL_NO_ERROR) << qPrintable(path);
    return b;
}

// Largest and mean difference between the samples of the picture and a
// loaded bitmap of the same depth.
struct Difference
{
    double largest = 0, mean = 0;
};

// The loops are bounded by p alone, so b must have at least its size, the same component order and
// the same depth. Check components and bits before calling, since q is read with the sample type
// of p.
Difference difference(const MemoryPicture &p, const GFL_BITMAP *b)
{
    Difference d;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int k = 0; k < p.components; ++k) {
                // p is addressed as packed samples, b through its own BytesPerLine and
                // BytesPerPixel, so padding in the loaded bitmap does no harm.
                const size_t i = (size_t(y) * p.width + x) * p.components + k;
                const uint8_t *q = b->Data + size_t(y) * b->BytesPerLine + size_t(x) * b->BytesPerPixel;
                double a, c;
                if (p.bits == 8) {
                    a = p.data[i];
                    c = q[k];
                } else if (p.bits == 16) {
                    a = reinterpret_cast<const uint16_t *>(p.data.data())[i];
                    c = reinterpret_cast<const uint16_t *>(q)[k];
                } else {
                    a = reinterpret_cast<const float *>(p.data.data())[i];
                    c = reinterpret_cast<const float *>(q)[k];
                }
                d.largest = std::max(d.largest, std::fabs(a - c));
                // mean holds the running sum until the division after the loops.
                d.mean += std::fabs(a - c);
            }
    // Starting from a double keeps the product out of int arithmetic.
    d.mean /= double(p.width) * p.height * p.components;
    return d;
}

double maxDifference(const MemoryPicture &p, const GFL_BITMAP *b) { return difference(p, b).largest; }

// p is not const because the callback receives it as a plain void pointer. The header lives just
// for this call; no metadata is attached.
void save(MemoryPicture &p, const QString &path, const QString &format, int option, int dpi = 300)
{
    ZImageVirtual v;
    v.Create(p.width, p.height, p.type(), p.bits, dpi);
    v.Save(path, format, &MemoryPicture::line, &p, option);
}

} // namespace

TEST(ZImageVirtual, SaveParamsForFormat)
{
    struct Case
    {
        const char *format;
        int code;
        int compression;
        int quality;
    };
    // Quality moves for jpeg codes 0 and 12, to 4 and 100; the other rows expect 90. For exr,
    // codes 1 and 8 give the code minus one, while 0 and the out-of-range 9 both give 4. "TIFF"
    // expects no compression although "tiff" with the same code gives GFL_ZIP: the name is
    // compared as it stands and has to be normalised beforehand.
    const Case cases[] = {
        {"jpeg", 0, 0, 4},        {"jpeg", 12, 0, 100},     {"jpeg", -1, 0, 90}, {"png", 6, 6, 90},
        {"tiff", 2, GFL_LZW, 90}, {"tiff", 3, GFL_ZIP, 90}, {"tiff", 1, 0, 90},  {"hdri", 1, 1, 90},
        {"psd", 1, 1, 90},        {"exr", 0, 4, 90},        {"exr", 1, 0, 90},   {"exr", 8, 7, 90},
        {"exr", 9, 4, 90},        {"bmp", 2, 0, 90},        {"TIFF", 3, 0, 90},  {"tiff", -1, 0, 90},
    };
    for (const Case &c : cases) {
        GFL_SAVE_PARAMS p;
        // Defaults are set anew per case, because SetSaveParamsForFormat leaves alone the fields a
        // format does not use and an earlier case would show through.
        gflGetDefaultSaveParams(&p);
        SetSaveParamsForFormat(QLatin1String(c.format), c.code, &p);
        EXPECT_EQ(p.Compression, c.compression) << c.format << " " << c.code;
        EXPECT_EQ(p.Quality, c.quality) << c.format << " " << c.code;
    }
    // Two steps are checked at once: lower-casing, and mapping the short names to the ones
    // SetSaveParamsForFormat knows.
    EXPECT_EQ(ZImageVirtual::NormalizeFormat(QStringLiteral("JPG")), QStringLiteral("jpeg"));
    EXPECT_EQ(ZImageVirtual::NormalizeFormat(QStringLiteral("tif")), QStringLiteral("tiff"));
    EXPECT_EQ(ZImageVirtual::NormalizeFormat(QStringLiteral("Hdr")), QStringLiteral("hdri"));
}

TEST(ZImageVirtual, HeaderAndRefusals)
{
    ZImageVirtual v;
    // The user pointer is null in these refusal cases, and MemoryPicture::line would dereference
    // it. Save therefore has to refuse before it asks for the first row.
    expectThrows(
        [&] { v.Save(QStringLiteral("/tmp/x.tif"), QStringLiteral("tif"), &MemoryPicture::line, nullptr, -1); },
        QStringLiteral("Invalid Bitmap"), ZLOC("ZImageVirtual", 106));
    expectThrows([&] { v.Create(10, 10, 0x4000, 8, 72); }, QStringLiteral("Invalid Parameter"),
                 ZLOC("ZImageVirtual", 66));
    v.Create(10, 7, GFL_RGBA, 16, 150);
    const GFL_BITMAP *b = v.Bitmap();
    ASSERT_NE(b, nullptr);
    // 10 pixels * 4 components * 2 bytes = 80, with no padding added.
    EXPECT_EQ(b->BytesPerLine, 80u);
    EXPECT_EQ(b->BytesPerPixel, 8);
    EXPECT_EQ(b->ComponentsPerPixel, 4);
    EXPECT_EQ(b->LinePadding, 1);
    EXPECT_EQ(b->Xdpi, 150);
    EXPECT_EQ(b->TransparentIndex, -1);
    EXPECT_EQ(b->ColorUsed, 0);
    // Stays null after Create: the pixels come from the callback during Save.
    EXPECT_EQ(b->Data, nullptr);
    // Create on an object already in use builds a new header, so Bitmap() is asked again instead
    // of reusing b. The palette type brings 256 colours and a colour map with it.
    v.Create(4, 4, GFL_COLORS, 8, 72);
    EXPECT_EQ(v.Bitmap()->ColorUsed, 256);
    EXPECT_NE(v.Bitmap()->ColorMap, nullptr);

    // From here on a header exists, so the checks behind the missing-bitmap one are reached: path
    // first, then format, then depth, told apart by their location numbers.
    expectThrows([&] { v.Save(QString(), QStringLiteral("tif"), &MemoryPicture::line, nullptr, -1); },
                 QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtual", 107));
    expectThrows([&] { v.Save(QStringLiteral("/tmp/x.tif"), QString(), &MemoryPicture::line, nullptr, -1); },
                 QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtual", 108));
    // Create accepts these depths; the refusal comes from Save.
    for (int bits : {1, 12}) {
        v.Create(4, 4, GFL_GREY, bits, 72);
        expectThrows(
            [&] { v.Save(QStringLiteral("/tmp/x.tif"), QStringLiteral("tif"), &MemoryPicture::line, nullptr, -1); },
            QStringLiteral("Invalid Bitmap"), ZLOC("ZImageVirtual", 109));
    }
    // JPEG stores its sides in 16 bits, so 70000 cannot be written. The message is searched for
    // the limit rather than compared whole, hence no expectThrows.
    v.Create(70000, 10, GFL_RGB, 8, 72);
    try {
        v.Save(QStringLiteral("/tmp/x.jpg"), QStringLiteral("JPG"), &MemoryPicture::line, nullptr, 10);
        ADD_FAILURE();
    } catch (const ZException &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("65535"))) << qPrintable(e.message());
        EXPECT_EQ(e.location(), ZLOC("ZImageVirtual", 110));
    }
}

TEST(ZImageVirtual, LosslessRoundTrips)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *format;
        int option;
        int components;
        int bits;
    };
    // By the table in SaveParamsForFormat, tiff options 2 and 3 are LZW and ZIP, while 1 and -1
    // store uncompressed. Mixed spellings such as "TIF" also send the format name through
    // normalisation. PNG has no float samples, so its rows stop at 16 bits.
    const Case cases[] = {
        {"tif", 2, 1, 8},  {"tif", 3, 3, 8},  {"tif", -1, 4, 8}, {"tiff", 2, 3, 16}, {"TIF", 3, 4, 16},
        {"tif", 2, 1, 32}, {"tif", 3, 3, 32}, {"tif", 1, 4, 32}, {"png", 6, 1, 8},   {"png", 9, 3, 8},
        {"png", 1, 4, 8},  {"png", 6, 3, 16}, {"png", 6, 4, 16},
    };
    int n = 0;
    for (const Case &c : cases) {
        // 37 is odd, so an 8-bit grey row is 37 bytes long and any hidden rounding of the row
        // length to 2 or 4 would shift the following rows.
        MemoryPicture p(37, 23, c.components, c.bits);
        // n numbers the files and ends up as the count expected in the directory, so a second file
        // left behind by a save is noticed.
        const QString path = dir.filePath(QStringLiteral("rt%1.%2").arg(n++).arg(QLatin1String(c.format)));
        save(p, path, QLatin1String(c.format), c.option);
        GFL_BITMAP *b = load(path);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Width, 37);
        EXPECT_EQ(b->Height, 23);
        EXPECT_EQ(b->ComponentsPerPixel, c.components) << c.format;
        EXPECT_EQ(b->BitsPerComponent, c.bits) << c.format;
        // A differing layout has been reported already; comparing anyway would read b's pixels
        // with the wrong sample type or too many components.
        if (b->ComponentsPerPixel == c.components && b->BitsPerComponent == c.bits) {
            EXPECT_EQ(maxDifference(p, b), 0.0) << c.format << " " << c.components << " " << c.bits;
        }
        gflFreeBitmap(b);
    }
    // The directory holds only the written files: no partial files remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), n);
}

TEST(ZImageVirtual, JpegWithinCodecError)
{
    QTemporaryDir dir;
    for (int components : {1, 3}) {
        MemoryPicture p(64, 48, components, 8);
        // The constructor's pattern jumps where it wraps, which a lossy codec smears. The
        // replacement stays within 28..228, so nothing is clipped at 0 or 255.
        for (size_t i = 0; i < p.data.size(); ++i) { // smooth content, as photographs are
            // Undoes the sample index for a width of 64. With 3 components, i = 200 is pixel 66,
            // so x = 2, y = 1, k = 2.
            const size_t x = (i / components) % 64, y = i / components / 64, k = i % components;
            p.data[i] = uint8_t(128 + 100 * std::sin(x / 9.0 + k) * std::cos(y / 7.0));
        }
        const QString path = dir.filePath(QStringLiteral("q%1.jpg").arg(components));
        // Option 12 becomes quality 100, which the tight limits below rely on.
        save(p, path, QStringLiteral("JPG"), 12);
        GFL_BITMAP *b = load(path);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->ComponentsPerPixel, components);
        // The mean catches an overall shift or swapped components, the largest difference a single
        // broken block.
        EXPECT_LE(difference(p, b).mean, 1.5);
        EXPECT_LE(maxDifference(p, b), 12.0);
        gflFreeBitmap(b);
    }
    // 16-bit RGBA is reduced to 8-bit RGB.
    MemoryPicture p(16, 16, 4, 16);
    const QString path = dir.filePath(QStringLiteral("deep.jpeg"));
    save(p, path, QStringLiteral("jpeg"), 10);
    GFL_BITMAP *b = load(path);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ComponentsPerPixel, 3);
    EXPECT_EQ(b->BitsPerComponent, 8);
    gflFreeBitmap(b);
}

TEST(ZImageVirtual, IndependentReadersSeeEveryFormat)
{
    if (tool(QStringLiteral("exiftool")).isEmpty())
        VOX_MISSING_TOOL("exiftool not installed");
    QTemporaryDir dir;
    struct Case
    {
        const char *format;
        const char *ext;
        int components;
        int bits;
    };
    const Case cases[] = {{"hdr", "hdr", 3, 32}, {"exr", "exr", 4, 32}, {"psd", "psd", 3, 8},
                          {"psd", "psd", 4, 16}, {"tif", "tif", 4, 16}, {"png", "png", 3, 8}};
    int n = 0;
    for (const Case &c : cases) {
        // The two sides differ and neither is a round number, so swapped or padded dimensions
        // cannot pass as 41x19.
        MemoryPicture p(41, 19, c.components, c.bits);
        const QString path = dir.filePath(QStringLiteral("i%1.%2").arg(n++).arg(QLatin1String(c.ext)));
        save(p, path, QLatin1String(c.format), -1);
        const QString out = run(tool(QStringLiteral("exiftool")),
                                {QStringLiteral("-s"), QStringLiteral("-ImageSize"), QStringLiteral("-Error"), path});
        // The padding before the colon is part of exiftool's -s layout; the text has to match it
        // space for space.
        EXPECT_TRUE(out.contains(QStringLiteral("ImageSize                       : 41x19")))
            << c.format << ": " << qPrintable(out);
        EXPECT_FALSE(out.contains(QStringLiteral("Error"))) << qPrintable(out);
    }
}

TEST(ZImageVirtual, MetadataReachesJpegTiffAndPng)
{
    if (tool(QStringLiteral("exiftool")).isEmpty())
        VOX_MISSING_TOOL("exiftool not installed");
    const QString source = VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg"));
    const QByteArray src = source.toUtf8();
    // These three blocks belong to the test and are released below with the library function that
    // fits each type.
    GFL_EXIF_DATAEX *exif = gflLoadEXIF2UTF8(src.constData(), 0);
    GFL_XMP_DATA *xmp = gflLoadXMPUTF8(src.constData());
    GFL_ICC_DATA *icc = gflLoadICCProfileUTF8(src.constData());
    ASSERT_NE(exif, nullptr);
    ASSERT_NE(xmp, nullptr);
    ASSERT_NE(icc, nullptr);
    char name[] = "Keywords", value[] = "panorama";
    // 0x0219 is IPTC record 2, dataset 25, the keywords. Entry and strings live on the stack, so
    // they are not handed to any free function.
    GFL_IPTC_ENTRY entry{0x0219, name, value};
    GFL_IPTC_DATA iptc{1, &entry};

    ZImageMetadata meta;
    meta.SetEXIF(exif);
    meta.SetXMP(xmp);
    meta.SetICC(icc);
    meta.SetIPTC(&iptc);
    // Released before anything is written: if meta had kept the pointers instead of copies, the
    // saves below would read freed memory.
    gflFreeEXIF2(exif);
    gflFreeXMP(xmp);
    gflFreeICCProfile(icc);
    const ZImageMetadata copy(meta); // the writer gets a deep copy

    QTemporaryDir dir;
    for (const char *ext : {"jpg", "tif", "png", "psd"}) {
        MemoryPicture p(32, 16, 3, 8);
        const QString path = dir.filePath(QStringLiteral("meta.%1").arg(QLatin1String(ext)));
        ZImageVirtual v;
        v.Create(p.width, p.height, p.type(), 8, 300);
        v.SetMetadata(copy);
        v.Save(path, QLatin1String(ext), &MemoryPicture::line, &p, -1);
        const QString out =
            run(tool(QStringLiteral("exiftool")),
                {QStringLiteral("-s"), QStringLiteral("-Make"), QStringLiteral("-ExposureTime"),
                 QStringLiteral("-ProfileDescription"), QStringLiteral("-SRGBRendering"),
                 QStringLiteral("-CreatorTool"), QStringLiteral("-Keywords"), QStringLiteral("-Orientation"), path});
        // The strings cover one source block each: Make and ExposureTime come from EXIF, the
        // profile from ICC, CreatorTool from XMP and Keywords from IPTC. A missing one tells which
        // block got lost.
        EXPECT_TRUE(out.contains(QStringLiteral("NIKON CORPORATION"))) << ext << ": " << qPrintable(out);
        EXPECT_TRUE(out.contains(QStringLiteral("ExposureTime                    : 1/500")))
            << ext << ": " << qPrintable(out);
        // The camera's sRGB profile is one libpng knows as broken: a PNG
        // states sRGB in its own chunk instead.
        const bool png = QLatin1String(ext) == QLatin1String("png");
        EXPECT_TRUE(out.contains(png ? QStringLiteral("SRGBRendering                   : Perceptual")
                                     : QStringLiteral("sRGB IEC61966-2.1")))
            << ext << ": " << qPrintable(out);
        EXPECT_TRUE(out.contains(QStringLiteral("Lightroom"))) << ext << ": " << qPrintable(out);
        EXPECT_TRUE(out.contains(QStringLiteral("panorama"))) << ext << ": " << qPrintable(out);
        if (QLatin1String(ext) != QLatin1String("psd")) {
            GFL_BITMAP *b = load(path);
            ASSERT_NE(b, nullptr) << ext;
            EXPECT_EQ(b->Width, 32);
            gflFreeBitmap(b);
        }
    }
}

TEST(ZImageVirtual, FailedWriteLeavesNoFileAndKeepsTheOld)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.tif"));
    {
        // The inner scope closes the file, so its contents are on disk before the first save
        // targets the same path.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    for (const char *format : {"tif", "jpg", "png", "psd", "hdr", "exr"}) {
        MemoryPicture p(20, 20, 3, 8);
        // Seven rows are delivered before the error, so the writer is already at work when it has
        // to give up.
        p.failAt = 7;
        // The tif case aims at the existing file, the others at names that do not exist yet. One
        // loop thus covers both keeping an old file and not creating a new one.
        const QString target = QLatin1String(format) == QLatin1String("tif")
            ? path
            : dir.filePath(QStringLiteral("new.%1").arg(QLatin1String(format)));
        try {
            save(p, target, QLatin1String(format), -1);
            ADD_FAILURE() << format;
        } catch (const ZException &e) {
            EXPECT_EQ(e.location(), ZLOC("ZImageVirtual", 131)) << format;
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("picture size or pixel type not supported"))) << qPrintable(e.message());
        }
    }
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old contents"));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.tif")});

    // A folder that does not exist: the disk check reports before the library.
    MemoryPicture p(4, 4, 1, 8);
    try {
        save(p, dir.filePath(QStringLiteral("missing/x.tif")), QStringLiteral("tif"), -1);
        ADD_FAILURE();
    } catch (const ZException &e) {
        // Number 130 instead of the 131 above: the failure is noticed before any row is asked for.
        EXPECT_EQ(e.location(), ZLOC("ZImageVirtual", 130)) << qPrintable(e.message());
    }
}

TEST(ZImageVirtualLayer, RefusalsAndStates)
{
    ZImageVirtualLayer layer;
    MemoryPicture p(8, 8, 3, 8);
    ZImageVirtual header;
    header.Create(8, 8, GFL_RGB, 8, 72);
    // The arguments are valid here; the refusal is due to Create not having been called.
    expectThrows([&] { layer.AddPicture(header.Bitmap(), &MemoryPicture::line, &p); }, QStringLiteral("VFW Error"),
                 ZLOC("ZImageVirtualLayer", 74));
    // The layer is still closed, yet the null bitmap is what gets reported, so that check comes
    // before the one for an open file.
    expectThrows([&] { layer.AddPicture(nullptr, &MemoryPicture::line, &p); }, QStringLiteral("Invalid Parameter"),
                 ZLOC("ZImageVirtualLayer", 73));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.tif"));
    layer.Create(path, QStringLiteral("TIF"), 2, 2);
    EXPECT_TRUE(layer.IsOpen());
    // A second Create must fail without disturbing the file in progress; the AddPicture further
    // down continues with the first path.
    expectThrows([&] { layer.Create(dir.filePath(QStringLiteral("b.tif")), QStringLiteral("tif"), 1, -1); },
                 QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 42));
    EXPECT_TRUE(layer.IsOpen());
    // Now that a file is open, the callback and the user pointer are checked one after the other,
    // each with its own location.
    expectThrows([&] { layer.AddPicture(header.Bitmap(), nullptr, &p); }, QStringLiteral("VFW Error"),
                 ZLOC("ZImageVirtualLayer", 75));
    expectThrows([&] { layer.AddPicture(header.Bitmap(), &MemoryPicture::line, nullptr); }, QStringLiteral("VFW Error"),
                 ZLOC("ZImageVirtualLayer", 76));
    layer.AddPicture(header.Bitmap(), &MemoryPicture::line, &p);
    // Create was given 2 but one picture was added; Close still has to deliver the file.
    layer.Close();
    EXPECT_TRUE(QFileInfo::exists(path));

    // A file closed without pages is not written, and Close says so.
    ZImageVirtualLayer empty;
    const QString none = dir.filePath(QStringLiteral("none.tif"));
    empty.Create(none, QStringLiteral("tif"), 1, -1);
    try {
        empty.Close();
        ADD_FAILURE() << "closing a file without pages succeeded";
    } catch (const ZException &e) {
        EXPECT_EQ(e.location(), ZLOC("ZImageVirtualLayer", 91));
    }
    // Close throws and still leaves the object closed, so the destructor has nothing left to
    // finish.
    EXPECT_FALSE(empty.IsOpen());
    EXPECT_FALSE(QFileInfo::exists(none));

    ZImageVirtualLayer jpeg;
    try {
        // The format is refused by Create already, before any picture is added, and the object
        // must not count as open afterwards.
        jpeg.Create(dir.filePath(QStringLiteral("x.jpg")), QStringLiteral("jpg"), 2, -1);
        ADD_FAILURE();
    } catch (const ZException &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("this file type cannot be used here"))) << qPrintable(e.message());
    }
    EXPECT_FALSE(jpeg.IsOpen());
}

TEST(ZImageVirtualLayer, NamedTiffPagesWithPositions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("layers.tif"));
    MemoryPicture a(30, 20, 4, 16), b(12, 9, 4, 16);
    {
        // Close is not called: the destructor at the end of this scope completes the file. ha and
        // hb are declared later and so are destroyed earlier, which means AddPicture must have
        // taken all it needs from the headers. The pixels in a and b outlive the scope.
        ZImageVirtualLayer layer;
        layer.Create(path, QStringLiteral("tif"), 2, 3);
        ZImageVirtual ha, hb;
        ha.Create(30, 20, GFL_RGBA, 16, 100);
        gflBitmapSetName(ha.Bitmap(), "sky");
        hb.Create(12, 9, GFL_RGBA, 16, 100);
        gflBitmapSetName(hb.Bitmap(), "tower");
        // TIFF positions are in resolution units: at 100 dpi, 50 and 200 pixels become 0.5 and 2,
        // the numbers looked for in tiffinfo's output.
        hb.Bitmap()->XOffset = 50;
        hb.Bitmap()->YOffset = 200;
        layer.AddPicture(ha.Bitmap(), &MemoryPicture::line, &a);
        layer.AddPicture(hb.Bitmap(), &MemoryPicture::line, &b);
        EXPECT_FALSE(QFileInfo::exists(path)); // only complete files appear
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    {
        // Several pages make a BigTIFF (version 43): each page brings its own size.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(4);
        // "II" means little-endian, and 2b 00 is 43 in that order. The length 4 is given because
        // the text ends in a zero byte, at which a plain C string would stop.
        EXPECT_EQ(head, QByteArray("II\x2b\x00", 4));
    }
    GFL_BITMAP *first = load(path);
    ASSERT_NE(first, nullptr);
    // A plain load returns the first page, so this also checks that pages keep the order in which
    // they were added.
    EXPECT_EQ(maxDifference(a, first), 0.0);
    gflFreeBitmap(first);
    if (tool(QStringLiteral("tiffinfo")).isEmpty())
        VOX_MISSING_TOOL("tiffinfo not installed");
    const QString out = run(tool(QStringLiteral("tiffinfo")), {path});
    EXPECT_TRUE(out.contains(QStringLiteral("PageName: sky"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("PageName: tower"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("Position: 0.5, 2"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("Image Width: 12 Image Length: 9"))) << qPrintable(out);
    // Option 3 selects ZIP, which tiffinfo prints under this name.
    EXPECT_TRUE(out.contains(QStringLiteral("AdobeDeflate"))) << qPrintable(out);
}

TEST(ZImageVirtualLayer, PsdLayersSeenByExiftool)
{
    if (tool(QStringLiteral("exiftool")).isEmpty())
        VOX_MISSING_TOOL("exiftool not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("layers.psd"));
    MemoryPicture a(30, 20, 4, 8), b(12, 9, 4, 8), c(5, 5, 4, 8);
    {
        // As with the TIFF pages, the destructor writes the end of the file after the headers in h
        // are gone.
        ZImageVirtualLayer layer;
        layer.Create(path, QStringLiteral("psd"), 3, -1);
        ZImageVirtual h[3];
        MemoryPicture *pics[3] = {&a, &b, &c};
        const char *names[3] = {"one", "two", "three"};
        for (int i = 0; i < 3; ++i) {
            h[i].Create(pics[i]->width, pics[i]->height, GFL_RGBA, 8, 72);
            gflBitmapSetName(h[i].Bitmap(), names[i]);
            // Offsets grow by 10 and 5 per layer, so a mixed-up order or swapped axes change the
            // rectangles below.
            h[i].Bitmap()->XOffset = 10 * i;
            h[i].Bitmap()->YOffset = 5 * i;
            layer.AddPicture(h[i].Bitmap(), &MemoryPicture::line, pics[i]);
        }
    }
    const QString out = run(tool(QStringLiteral("exiftool")),
                            {QStringLiteral("-s"), QStringLiteral("-ImageSize"), QStringLiteral("-LayerCount"),
                             QStringLiteral("-LayerNames"), QStringLiteral("-LayerRectangles"), path});
    // The size of the first picture. The other layers lie inside it, reaching at most 25 across
    // and 15 down.
    EXPECT_TRUE(out.contains(QStringLiteral("ImageSize                       : 30x20"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("LayerCount                      : 3"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("one, two, three"))) << qPrintable(out);
    // The order is top, left, bottom, right. The second layer starts at 5, 10 and is 9 high and 12
    // wide, so it ends at 14, 22.
    EXPECT_TRUE(out.contains(QStringLiteral("0 0 20 30, 5 10 14 22, 10 20 15 25"))) << qPrintable(out);
}

TEST(ZImageMetadata, DeepCopies)
{
    ZImageMetadata empty;
    // Copying an object without any blocks must give null pointers, not empty structures.
    const ZImageMetadata copy(empty);
    EXPECT_EQ(copy.EXIF(), nullptr);
    EXPECT_EQ(copy.IPTC(), nullptr);
    EXPECT_EQ(copy.ICC(), nullptr);
    EXPECT_EQ(copy.XMP(), nullptr);

    char data[] = {1, 2, 3, 4, 5, 6};
    // The list is built from the back, since an entry needs the address of its successor. The
    // bytes are arbitrary: the copy goes by DataLength and does not interpret them.
    GFL_EXIF_ENTRYEX second{0x829a, 5, GFL_EXIF_EXIF_IFD, 1, 0, 6, data, nullptr};
    GFL_EXIF_ENTRYEX first{0x0110, 2, GFL_EXIF_MAIN_IFD, 0, 0, 0, nullptr, &second};
    GFL_EXIF_DATAEX exif{&first, 1};
    unsigned char bytes[] = {9, 8, 7};
    GFL_ICC_DATA icc{bytes, 3};
    ZImageMetadata m;
    m.SetEXIF(&exif);
    m.SetICC(&icc);
    const ZImageMetadata c(m);
    const GFL_EXIF_ENTRYEX *e = c.EXIF()->Root;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Tag, 0x0110);
    // An entry without data keeps a null pointer and length 0 in the copy.
    EXPECT_EQ(e->Data, nullptr);
    EXPECT_EQ(e->DataLength, 0);
    ASSERT_NE(e->Next, nullptr);
    // A different address with equal bytes is what shows a deep copy; either check alone would
    // not.
    EXPECT_NE(e->Next->Data, data);
    EXPECT_EQ(std::memcmp(e->Next->Data, data, 6), 0);
    EXPECT_EQ(c.EXIF()->UseMsbf, 1);
    EXPECT_NE(c.ICC()->Data, bytes);
    EXPECT_EQ(c.ICC()->Length, 3u);
    // Null clears the block in m, while the copy made earlier keeps its own.
    m.SetICC(nullptr);
    EXPECT_EQ(m.ICC(), nullptr);
    EXPECT_NE(c.ICC(), nullptr);
}

namespace {

// Allocator that knows its own blocks: a release of any other block is counted.
struct TrackedHeap
{
    // Blocks handed out and not yet released. The set takes its own memory from the C++ heap, not
    // from these hooks, so recording a block does not call alloc again.
    static std::set<void *> &live()
    {
        static std::set<void *> s;
        return s;
    }
    // Releases of blocks that alloc and realloc did not hand out, such as stack memory or blocks
    // from another allocator.
    static int &foreign()
    {
        static int n = 0;
        return n;
    }
    static void *alloc(size_t size, void *)
    {
        void *p = std::malloc(size);
        live().insert(p);
        return p;
    }
    static void *realloc(void *block, size_t size)
    {
        // A null block is a plain allocation and not counted. The old address is dropped before
        // the call, because std::realloc may move the block and the address may then be reused.
        if (block && !live().erase(block))
            ++foreign();
        void *p = std::realloc(block, size);
        live().insert(p);
        return p;
    }
    static void free(void *block, void *)
    {
        if (block && !live().erase(block))
            ++foreign();
        std::free(block);
    }
};

} // namespace

TEST(ZImageMetadata, CopiesUseTheLibraryMemory)
{
    // The counters are static and survive between tests, so they are reset before the hooks go in.
    TrackedHeap::live().clear();
    TrackedHeap::foreign() = 0;
    // The hooks apply to the whole process. Everything allocated from here on must be released
    // before they are replaced below, or a block would be freed by the wrong functions and stay
    // listed in live().
    gflLibraryInitEx(&TrackedHeap::alloc, &TrackedHeap::realloc, &TrackedHeap::free, nullptr);
    {
        char data[] = {1, 2, 3, 4};
        GFL_EXIF_ENTRYEX entry{0x829a, 5, GFL_EXIF_EXIF_IFD, 1, 0, 4, data, nullptr};
        GFL_EXIF_DATAEX exif{&entry, 0};
        unsigned char bytes[] = {9, 8, 7};
        GFL_ICC_DATA icc{bytes, 3};
        GFL_XMP_DATA xmp{bytes, 3};
        char name[] = "Caption", value[] = "tower";
        GFL_IPTC_ENTRY item{0x278, name, value};
        GFL_IPTC_DATA iptc{1, &item};
        ZImageMetadata m;
        m.SetEXIF(&exif);
        m.SetICC(&icc);
        m.SetXMP(&xmp);
        m.SetIPTC(&iptc);
        const ZImageMetadata copy(m);
        // Makes sure the copies really went through the hooks; otherwise the empty set at the end
        // would prove nothing.
        EXPECT_FALSE(TrackedHeap::live().empty());

        // The typed setters' entries are released by the library alike.
        GFL_EXIF_DATAEX *list = static_cast<GFL_EXIF_DATAEX *>(gflMemoryAlloc(sizeof(GFL_EXIF_DATAEX)));
        std::memset(list, 0, sizeof(GFL_EXIF_DATAEX));
        gflBitmapSetEXIFValueString2(list, GFL_EXIF_MAIN_IFD, 305, "first");
        // The replaced entry's memory must be released here, since afterwards the list no longer
        // leads to it.
        gflBitmapSetEXIFValueString2(list, GFL_EXIF_MAIN_IFD, 305, "second"); // replaces
        gflBitmapSetEXIFValueInt2(list, GFL_EXIF_EXIF_IFD, 40962, 4, 70000);
        gflFreeEXIF2(list);
    }
    // Puts the usual functions back for the tests that follow. The scope above has ended, so m and
    // copy have already returned their blocks.
    gflLibraryInitEx(&ZImageAlloc, &ZImageRealloc, &ZImageFree, nullptr);
    EXPECT_EQ(TrackedHeap::foreign(), 0);
    EXPECT_TRUE(TrackedHeap::live().empty()) << TrackedHeap::live().size() << " blocks not released";
}

TEST(ZImageVirtual, GpsAndSourceLayoutTags)
{
    if (tool(QStringLiteral("exiftool")).isEmpty())
        VOX_MISSING_TOOL("exiftool not installed");
    // Little-endian raw entries: GPS position, a model name, the orientation
    // the caller chose, and a layout tag of the source file (width 9999) that
    // must not be carried.
    char ref[] = "N";
    // Three fractions for degrees, minutes and seconds: 48/1, 51/1 and 245/10 = 24.5. As a decimal
    // that is 48 + 51 / 60 + 24.5 / 3600 = 48.85680, the value expected below.
    uint32_t lat[6] = {48, 1, 51, 1, 245, 10};
    char model[] = "TestCam";
    uint16_t orientation = 6;
    uint32_t width = 9999;
    // The entries are linked from last to first, e1 being the root. The numbers are passed as raw
    // host memory, which agrees with the 0 for UseMsbf on a little-endian machine.
    GFL_EXIF_ENTRYEX e5{0x0100, 4, GFL_EXIF_MAIN_IFD, 1, 0, 4, reinterpret_cast<char *>(&width), nullptr};
    GFL_EXIF_ENTRYEX e4{0x0112, 3, GFL_EXIF_MAIN_IFD, 1, 0, 2, reinterpret_cast<char *>(&orientation), &e5};
    GFL_EXIF_ENTRYEX e3{0x0110, 2, GFL_EXIF_MAIN_IFD, 8, 0, 8, model, &e4};
    GFL_EXIF_ENTRYEX e2{0x0002, 5, GFL_EXIF_GPS_IFD, 3, 0, 24, reinterpret_cast<char *>(lat), &e3};
    GFL_EXIF_ENTRYEX e1{0x0001, 2, GFL_EXIF_GPS_IFD, 2, 0, 2, ref, &e2};
    GFL_EXIF_DATAEX exif{&e1, 0};
    ZImageMetadata meta;
    meta.SetEXIF(&exif);
    QTemporaryDir dir;
    for (const char *ext : {"jpg", "tif"}) {
        MemoryPicture p(16, 8, 3, 8);
        const QString path = dir.filePath(QStringLiteral("gps.%1").arg(QLatin1String(ext)));
        ZImageVirtual v;
        v.Create(p.width, p.height, p.type(), 8, 72);
        v.SetMetadata(meta);
        v.Save(path, QLatin1String(ext), &MemoryPicture::line, &p, -1);
        const QString out = run(tool(QStringLiteral("exiftool")),
                                {QStringLiteral("-s"), QStringLiteral("-n"), QStringLiteral("-GPSLatitude"),
                                 QStringLiteral("-GPSLatitudeRef"), QStringLiteral("-Model"),
                                 QStringLiteral("-Orientation"), QStringLiteral("-ImageWidth"), path});
        EXPECT_TRUE(out.contains(QStringLiteral("GPSLatitude                     : 48.85680")))
            << ext << qPrintable(out);
        EXPECT_TRUE(out.contains(QStringLiteral("GPSLatitudeRef                  : N"))) << ext << qPrintable(out);
        EXPECT_TRUE(out.contains(QStringLiteral("Model                           : TestCam")))
            << ext << qPrintable(out);
        // TIFF pixels are stored top-left whatever the source said.
        EXPECT_TRUE(out.contains(QLatin1String(ext) == QLatin1String("jpg")
                                     ? QStringLiteral("Orientation                     : 6")
                                     : QStringLiteral("Orientation                     : 1")))
            << ext << qPrintable(out);
        // 16 is the width of the written picture; 9999 here would mean the source's tag had been
        // carried over.
        EXPECT_TRUE(out.contains(QStringLiteral("ImageWidth                      : 16"))) << ext << qPrintable(out);
    }
}

TEST(ZImageVirtual, TypedExifSettersReachTheFile)
{
    if (tool(QStringLiteral("exiftool")).isEmpty())
        VOX_MISSING_TOOL("exiftool not installed");
    for (int msbf : {0, 1}) {
        GFL_EXIF_DATAEX *exif = static_cast<GFL_EXIF_DATAEX *>(gflMemoryAlloc(sizeof(GFL_EXIF_DATAEX)));
        std::memset(exif, 0, sizeof(GFL_EXIF_DATAEX));
        // Set before the first setter call, because the setters store numbers in the byte order
        // named here. Both orders must lead to the same output.
        exif->UseMsbf = msbf;
        gflBitmapSetEXIFValueInt2(exif, GFL_EXIF_MAIN_IFD, 274, 3, 1);
        gflBitmapSetEXIFValueString2(exif, GFL_EXIF_MAIN_IFD, 305, "first");
        gflBitmapSetEXIFValueString2(exif, GFL_EXIF_MAIN_IFD, 305, "Vistamer Oxel 1.0"); // replaces
        // EXIF user comments start with an 8-byte character code, here "ASCII" and three spaces.
        // exiftool strips it and prints the rest.
        gflBitmapSetEXIFValueString2(exif, GFL_EXIF_EXIF_IFD, 37510, "ASCII   pano, two");
        // 70000 does not fit into 16 bits, so it needs type 4, a 32-bit number; the height 300
        // fits type 3.
        gflBitmapSetEXIFValueInt2(exif, GFL_EXIF_EXIF_IFD, 40962, 4, 70000);
        gflBitmapSetEXIFValueInt2(exif, GFL_EXIF_EXIF_IFD, 40963, 3, 300);
        gflBitmapSetEXIFValueString2(exif, GFL_EXIF_GPS_IFD, 16, "T");
        // The direction is a fraction in EXIF; the setter has to turn the text 123.5 into one.
        gflBitmapSetEXIFValueString2(exif, GFL_EXIF_GPS_IFD, 17, "123.5");
        int count = 0;
        for (const GFL_EXIF_ENTRYEX *e = exif->Root; e; e = e->Next)
            ++count;
        // Eight setter calls, but the second one for tag 305 replaces the first, which leaves
        // seven entries.
        EXPECT_EQ(count, 7);
        ZImageMetadata meta;
        meta.SetEXIF(exif);
        // meta keeps its own copy, so the list can go before the files are written.
        gflFreeEXIF2(exif);

        QTemporaryDir dir;
        for (const char *ext : {"jpg", "tif"}) {
            MemoryPicture p(16, 8, 3, 8);
            const QString path = dir.filePath(QStringLiteral("typed.%1").arg(QLatin1String(ext)));
            ZImageVirtual v;
            v.Create(p.width, p.height, p.type(), 8, 72);
            v.SetMetadata(meta);
            v.Save(path, QLatin1String(ext), &MemoryPicture::line, &p, -1);
            const QString out = run(tool(QStringLiteral("exiftool")),
                                    {QStringLiteral("-s"), QStringLiteral("-n"), QStringLiteral("-Orientation"),
                                     QStringLiteral("-Software"), QStringLiteral("-UserComment"),
                                     QStringLiteral("-ExifImageWidth"), QStringLiteral("-ExifImageHeight"),
                                     QStringLiteral("-GPSImgDirection"), QStringLiteral("-GPSImgDirectionRef"), path});
            for (const char *line :
                 {"Orientation                     : 1", "Software                        : Vistamer Oxel 1.0",
                  "UserComment                     : pano, two", "ExifImageWidth                  : 70000",
                  "ExifImageHeight                 : 300", "GPSImgDirection                 : 123.5",
                  "GPSImgDirectionRef              : T"})
                EXPECT_TRUE(out.contains(QLatin1String(line))) << ext << " " << msbf << " " << line << "\n"
                                                               << qPrintable(out);
        }
    }
}
