// The ICC profile of a saved PNG read back by libpng with all its checks (its
// benign errors made errors): the iCCP chunk has a valid name and the profile
// comes back byte for byte, with and without other metadata beside it; a
// broken sRGB profile that libpng knows becomes an sRGB chunk.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "common/TestData.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <csetjmp>
#include <cstdio>
#include <gtest/gtest.h>
#include <png.h>

namespace {

// A display profile libpng accepts for an RGB picture: a header with its
// own size, the signature, D50 and no tags, then bytes that do not compress
// (libpng refuses a chunk too short to hold a profile's header).
QByteArray rgbProfile()
{
    QByteArray p(132 + 300, '\0');
    auto put32 = [&p](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = char(v >> (24 - 8 * i));
    };
    put32(0, quint32(p.size()));
    put32(8, 0x02100000);
    p.replace(12, 4, "mntr");
    p.replace(16, 4, "RGB ");
    p.replace(20, 4, "XYZ ");
    p.replace(36, 4, "acsp");
    put32(68, 0x0000F6D6);
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    quint32 noise = 12345;
    for (int i = 132; i < p.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        p[i] = char(noise >> 24);
    }
    return p;
}

struct PngRead
{
    QStringList complaints; // libpng's errors and warnings
    QByteArray name, profile;
    int srgbIntent = -1; // the sRGB chunk's, -1 without one
};

void complain(png_structp png, png_const_charp text)
{
    static_cast<PngRead *>(png_get_error_ptr(png))->complaints << QString::fromLatin1(text);
}

void fail(png_structp png, png_const_charp text)
{
    complain(png, text);
    png_longjmp(png, 1);
}

PngRead readIcc(const QString &path)
{
    PngRead r;
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) {
        r.complaints << QStringLiteral("cannot open");
        return r;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, fail, complain);
    png_infop info = png_create_info_struct(png);
    if (!setjmp(png_jmpbuf(png))) {
        png_set_benign_errors(png, 0);
        png_init_io(png, f);
        png_read_info(png, info);
        int intent = 0;
        if (png_get_sRGB(png, info, &intent) & PNG_INFO_sRGB)
            r.srgbIntent = intent;
        png_charp name = nullptr;
        int compression = 0;
        png_bytep data = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &data, &length) & PNG_INFO_iCCP) {
            r.name = QByteArray(name);
            r.profile = QByteArray(reinterpret_cast<const char *>(data), int(length));
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return r;
}

// Saves a 4 x 3 RGB PNG carrying `profile` (and an XMP packet) at `path`.
void savePng(const QString &path, const QByteArray &profile, bool withXmp)
{
    GFL_BITMAP *b = gflAllocBitmap(GFL_RGB, 4, 3, 8, 4);
    ASSERT_NE(b, nullptr);
    gflBitmapSetICCProfile(b, reinterpret_cast<const unsigned char *>(profile.constData()), uint32_t(profile.size()));
    if (withXmp) {
        const char packet[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
        ASSERT_TRUE(gflMetadataSetBlock(b->MetaData->Xmp, b->MetaData->XmpLength, packet, sizeof packet - 1));
    }
    GFL_SAVE_PARAMS p;
    gflGetDefaultSaveParams(&p);
    p.FormatIndex = gflGetFormatIndexByName("png");
    p.Flags |= GFL_SAVE_ICC_PROFILE;
    EXPECT_EQ(gflSaveBitmapUTF8(path.toUtf8().constData(), b, &p), GFL_NO_ERROR);
    gflFreeBitmap(b);
}

} // namespace

TEST(SavePngIcc, ProfileNamedAndReadBackWhole)
{
    QTemporaryDir dir;
    const QByteArray profile = rgbProfile();
    for (const bool withXmp : {false, true}) {
        SCOPED_TRACE(withXmp ? "with XMP" : "profile alone");
        const QString path = dir.filePath(withXmp ? QStringLiteral("xmp.png") : QStringLiteral("icc.png"));
        savePng(path, profile, withXmp);

        const PngRead r = readIcc(path);
        EXPECT_EQ(r.complaints, QStringList());
        EXPECT_EQ(r.name, QByteArray("ICC Profile"));
        EXPECT_EQ(r.profile, profile);
        EXPECT_EQ(r.srgbIntent, -1);
    }
}

TEST(SavePngIcc, KnownBrokenSrgbProfileBecomesAnSrgbChunk)
{
    // The arches photographs' camera profile: "sRGB IEC61966-2.1" of 3,144
    // bytes, perceptual, one that libpng knows as incorrect.
    GFL_ICC_DATA *icc = gflLoadICCProfileUTF8(VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")).toUtf8());
    ASSERT_NE(icc, nullptr);
    const QByteArray profile(reinterpret_cast<const char *>(icc->Data), int(icc->Length));
    gflFreeICCProfile(icc);
    ASSERT_EQ(profile.size(), 3144);

    QTemporaryDir dir;
    for (const bool withXmp : {false, true}) {
        SCOPED_TRACE(withXmp ? "with XMP" : "profile alone");
        const QString path = dir.filePath(withXmp ? QStringLiteral("xmp.png") : QStringLiteral("icc.png"));
        savePng(path, profile, withXmp);
        const PngRead r = readIcc(path);
        EXPECT_EQ(r.complaints.join(QStringLiteral("; ")).toStdString(), "");
        EXPECT_EQ(r.srgbIntent, PNG_sRGB_INTENT_PERCEPTUAL);
        EXPECT_TRUE(r.profile.isEmpty());
    }
}
