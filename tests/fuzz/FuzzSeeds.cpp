// Seed corpus of the fuzz targets, written by the system's own writers:
// vox_fuzz_seeds FOLDER makes FOLDER/<target>/ for every target.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZImage/cached/ZImageCachedSwap.h"

#include <QByteArray>
#include <QDir>
#include <QCborValue>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

QString g_root;

QString folder(const char *target)
{
    const QString path = g_root + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(path);
    return path;
}

// A gradient picture of the given type and depth.
GFL_BITMAP *picture(uint16_t type, int w, int h, int bits)
{
    GFL_BITMAP *b = gflAllocBitmap(type, w, h, bits, 4);
    for (int y = 0; y < h; ++y) {
        uint8_t *line = b->Data + size_t(y) * b->BytesPerLine;
        for (int i = 0; i < w * b->ComponentsPerPixel; ++i) {
            const int v = (i * 37 + y * 11) % 256;
            if (bits == 8)
                line[i] = uint8_t(v);
            else if (bits == 16)
                reinterpret_cast<uint16_t *>(line)[i] = uint16_t(v * 257 + y);
            else
                reinterpret_cast<float *>(line)[i] = float(v) / 97.0f;
        }
    }
    return b;
}

// EXIF, GPS, IPTC and XMP blocks as a camera and a cataloguing tool write them.
void attachMetadata(GFL_BITMAP *b)
{
    auto *exif = static_cast<GFL_EXIF_DATAEX *>(gflMemoryAlloc(sizeof(GFL_EXIF_DATAEX)));
    std::memset(exif, 0, sizeof(*exif));
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_MAIN_IFD, 0x010F, "NIKON CORPORATION");
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_MAIN_IFD, 0x0110, "NIKON D7000");
    gflBitmapSetEXIFValueInt2(exif, GFL_EXIF_MAIN_IFD, 0x0112, 3, 6);
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_EXIF_IFD, 33434, "1/250");
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_EXIF_IFD, 33437, "2.8");
    gflBitmapSetEXIFValueInt2(exif, GFL_EXIF_EXIF_IFD, 34855, 3, 400);
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_EXIF_IFD, 36867, "2015:06:30 14:05:00");
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_EXIF_IFD, 37386, "18");
    gflBitmapSetEXIFValueInt2(exif, GFL_EXIF_EXIF_IFD, 41989, 3, 27);
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_EXIF_IFD, 37510, "ASCII   FOV: 120.5 x 90 ~ 180");
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_GPS_IFD, 1, "N");
    gflBitmapSetEXIFValueString2(exif, GFL_EXIF_GPS_IFD, 17, "123.5");
    gflBitmapSetEXIF2(b, exif);
    gflFreeEXIF2(exif);
    char name[] = "Caption", value[] = "A hostile picture";
    GFL_IPTC_ENTRY entry{0x0278, name, value};
    const GFL_IPTC_DATA iptc{1, &entry};
    gflBitmapSetIPTC(b, &iptc);
    static const char xmp[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
    GFL_XMP_DATA packet{reinterpret_cast<unsigned char *>(const_cast<char *>(xmp)), uint32_t(sizeof(xmp) - 1)};
    gflBitmapSetXMP(b, &packet);
}

int g_count = 0;

void save(const GFL_BITMAP *b, const char *format, const char *target, const char *name, uint16_t compression = 0,
          bool progressive = false, bool metadata = false)
{
    GFL_SAVE_PARAMS p;
    gflGetDefaultSaveParams(&p);
    p.FormatIndex = gflGetFormatIndexByName(format);
    p.Compression = compression;
    p.Progressive = progressive ? 1 : 0;
    if (metadata)
        p.Flags |= GFL_SAVE_ICC_PROFILE;
    const QByteArray path = (folder(target) + QLatin1Char('/') + QLatin1String(name)).toUtf8();
    if (gflSaveBitmapUTF8(path.constData(), b, &p) == GFL_NO_ERROR)
        ++g_count;
    else
        std::fprintf(stderr, "seed not written: %s\n", path.constData());
}

void writeFile(const char *target, const std::string &name, const std::string &bytes)
{
    QFile f(folder(target) + QLatin1Char('/') + QString::fromStdString(name));
    if (f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()))
        ++g_count;
}

void pictureSeeds()
{
    GFL_BITMAP *grey = picture(GFL_GREY, 17, 9, 8), *rgb = picture(GFL_RGB, 33, 20, 8);
    GFL_BITMAP *rgba16 = picture(GFL_RGBA, 12, 7, 16), *grey16 = picture(GFL_GREY, 10, 6, 16);
    GFL_BITMAP *rgbF = picture(GFL_RGB, 9, 5, 32), *rgbaF = picture(GFL_RGBA, 8, 8, 32);
    attachMetadata(rgb);
    attachMetadata(grey);
    for (const char *target : {"jpeg", "metadata", "picture"}) {
        save(grey, "jpeg", target, "grey.jpg");
        save(rgb, "jpeg", target, "rgb-exif.jpg", 0, false, true);
        save(rgb, "jpeg", target, "rgb-progressive.jpg", 0, true);
    }
    for (const char *target : {"tiff", "metadata", "picture", "raw"}) {
        save(rgb, "tiff", target, "rgb-exif.tif", GFL_NO_COMPRESSION, false, true);
        save(rgb, "tiff", target, "rgb-lzw.tif", GFL_LZW);
        save(grey16, "tiff", target, "grey16-zip.tif", GFL_ZIP);
        save(rgba16, "tiff", target, "rgba16.tif");
    }
    save(rgbF, "tiff", "tiff", "rgb-float-zip.tif", GFL_ZIP);
    save(rgbaF, "tiff", "tiff", "rgba-float.tif");
    for (const char *target : {"png", "metadata", "picture"}) {
        save(grey, "png", target, "grey-meta.png", 0, false, true);
        save(rgb, "png", target, "rgb.png");
        save(rgba16, "png", target, "rgba16.png");
    }
    save(rgbF, "hdri", "hdr", "rgb.hdr");
    save(rgbaF, "hdri", "hdr", "rgba.hdr");
    GFL_BITMAP *wide = picture(GFL_RGB, 300, 2, 32);
    save(wide, "hdri", "hdr", "wide.hdr");
    for (uint16_t c : {0, 1, 2, 3, 4})
        save(c % 2 ? rgbaF : rgbF, "exr", "exr", ("rgb-" + std::to_string(c) + ".exr").c_str(), c);
    for (GFL_BITMAP *b : {grey, rgb, rgba16, grey16, rgbF, rgbaF, wide})
        gflFreeBitmap(b);
}

// Text and raw records of the EXIF target: kind, IFD index, tag, length, value.
void exifSeeds()
{
    struct Item
    {
        uint8_t kind, ifd;
        uint16_t tag;
        const char *value;
    };
    const Item camera[] = {{0, 0, 271, "NIKON CORPORATION"},
                           {0, 0, 272, "NIKON D7000"},
                           {0, 0, 274, "Right-top (6)"},
                           {0, 1, 33434, "1/100"},
                           {0, 1, 33437, "8"},
                           {0, 1, 34855, "400"},
                           {0, 1, 36867, "2015:06:30 14:05:00"},
                           {0, 1, 37386, "18 mm"},
                           {0, 1, 41989, "27 mm"},
                           {0, 1, 40962, "4000"},
                           {0, 1, 40963, "3000"},
                           {0, 1, 41486, "5000"},
                           {0, 1, 41487, "5000"},
                           {0, 1, 41488, "cm"},
                           {0, 4, 2, "48\xC2\xB0 51' 24.5\""},
                           {0, 4, 17, "36669/4096"},
                           {2, 5, 0, " 18 55 140 3.5 5.6 "},
                           {4, 5, 1, "12.5 -3"},
                           {1, 1, 37510, "ASCII\0\0\0FOV: 120.5 x 90 ~ 180"}};
    std::string all;
    for (const Item &i : camera) {
        const size_t n = i.tag == 37510 ? 29 : std::strlen(i.value);
        std::string r;
        r += char(i.kind);
        r += char(i.ifd);
        r += char(i.tag & 0xFF);
        r += char(i.tag >> 8);
        r += char(n);
        r.append(i.value, n);
        all += r;
        writeFile("exif", "tag-" + std::to_string(i.tag) + "-" + std::to_string(i.kind), r);
    }
    writeFile("exif", "camera", all);
    std::string maker("\x01\x05\xFF\xFF\x80", 5);
    maker += std::string(128, '\x09');
    writeFile("exif", "maker-block", maker);
}

// Swap files of the cache's own writer, behind the two size bytes.
void swapSeeds()
{
    const QString dir = folder("swap");
    for (int units : {1, 16, 1024}) {
        const uint64_t n = 64 * uint64_t(units);
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint8_t> block(n);
            for (size_t i = 0; i < n; ++i)
                block[i] = kind == 0 ? 0 : kind == 1 ? uint8_t(i * 7 + i / 256) : uint8_t((i * 2654435761u) >> 13);
            const QString path = dir + QStringLiteral("/scratch");
            uint32_t checksum = 0;
            ZImageCachedSwap::writeBlock(path, block.data(), n, checksum);
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray stream = f.readAll();
            f.close();
            QFile::remove(path);
            std::string seed;
            seed += char((units - 1) & 0xFF);
            seed += char((units - 1) >> 8);
            seed.append(stream.constData(), size_t(stream.size()));
            writeFile("swap", "block-" + std::to_string(units) + "-" + std::to_string(kind), seed);
        }
    }
}

} // namespace

void writeSeed(const char *target, const char *name, const QByteArray &bytes)
{
    QFile f(folder(target) + QLatin1Char('/') + QLatin1String(name));
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size())
        ++g_count;
}

// The text inputs as the program writes them: a workspace, a batch queue, a
// settings file, a usage-statistics store and the crash reporter's inputs.
void textSeeds()
{
    writeSeed("workspace", "two.vmw",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VistamerWorkspace>\n <Groups>\n  <Group Name=\"Lake\" "
              "Mode=\"0\">\n   <Stack><Image FullFilename=\"/p/a.jpg\"/><Image FullFilename=\"/p/b.jpg\"/></Stack>\n"
              "  </Group>\n </Groups>\n <Panos>\n  <Pano Filename=\"/p/lake.pano\"/>\n </Panos>\n</VistamerWorkspace>\n");
    writeSeed("workspace", "empty.vmw", "<VistamerWorkspace><Groups/><Panos/></VistamerWorkspace>");
    writeSeed("batch", "queue.vmb",
              "<Version> 1.0 </Version>\r\n\r\n<Item>\r\n\t<FullFilename> /p/lake.pano </FullFilename>\r\n</Item>\r\n\r\n"
              "<Item>\r\n\t<FullFilename> /my projects/big  trip.pano </FullFilename>\r\n</Item>\r\n");
    writeSeed("settings", "settings.ini",
              "[application]\ncacheMemSize=50\ncacheBlocSize=4\ntempFolderPath=/tmp;/nowhere\n"
              "MRUFiles=/p/a.pano, /p/b.pano\nlanguage=31\n[ui]\nextsave_action=1\noo_stepGeomAnalysis=true\n"
              "[kernel]\nnbThread=4\ngpuEnabled=0\n[pano]\nrender_graphcut_split_max=7\n");
    writeSeed("statistics", "store.stats",
              QCborValue::fromJsonValue(
                  QJsonObject{{QStringLiteral("userId"), QStringLiteral("0f3c")},
                              {QStringLiteral("events"),
                               QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("start")},
                                                      {QStringLiteral("value"), 1}}}}})
                  .toCbor());
    static const char arguments[] = "Vistamer Oxel\0" "4.4.1.400\0\0en_US\0ann\0/tmp/crashes\0" "4f1c-22\0boom\0" "1";
    const QByteArray commandLine(arguments, int(sizeof arguments) - 1);
    writeSeed("crash_reporter", "report", commandLine + "\n--\nann@example.org\n--\n2026-01-01 3\n");
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vox_fuzz_seeds FOLDER\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    pictureSeeds();
    exifSeeds();
    swapSeeds();
    textSeeds();
    std::printf("%d seeds in %s\n", g_count, argv[1]);
    return g_count > 0 ? 0 : 1;
}
