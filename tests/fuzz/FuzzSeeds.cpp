// Seed corpus of the fuzz targets, written by the system's own writers:
// vox_fuzz_seeds FOLDER makes FOLDER/<target>/ for every target.
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/cached/ZImageCachedSwap.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZTools/analytics/ZAnalyticsDb.h"
#include "ZTools/analytics/ZAnalyticsEvent.h"
#include "ZTools/analytics/ZAnalyticsFile.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborValue>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Set once by main from its argument before a seed writer runs; folder() builds every target path
// on it.
QString g_root;

// Makes the target's folder on first use and accepts one that exists, so no writer needs a set-up
// step. The result of mkpath is not looked at: a folder that cannot be made shows up when a file
// in it fails to open.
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
        // Rows are found through BytesPerLine and not through width times components, because a
        // row may be padded at its end.
        uint8_t *line = b->Data + size_t(y) * b->BytesPerLine;
        for (int i = 0; i < w * b->ComponentsPerPixel; ++i) {
            // For i = 3, y = 2 this gives 111 + 22 = 133. The 16-bit branch stores 133 * 257 + 2 =
            // 34183, as 257 stretches 0..255 over 0..65535; the float branch stores 133 / 97,
            // about 1.37. Float pictures thus hold values above 1.0, up to about 2.63.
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
    // The list head comes from the library's allocator because gflFreeEXIF2 takes it back below,
    // and it is zeroed so that the first value is added to an empty list.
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
    // Writable arrays, not literals, because the entry's two members are plain char pointers.
    char name[] = "Caption", value[] = "A hostile picture";
    GFL_IPTC_ENTRY entry{0x0278, name, value};
    const GFL_IPTC_DATA iptc{1, &entry};
    gflBitmapSetIPTC(b, &iptc);
    static const char xmp[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
    // The length leaves out the literal's closing NUL. The cast only satisfies the non-const
    // member; the text itself is constant and must not be written to.
    GFL_XMP_DATA packet{reinterpret_cast<unsigned char *>(const_cast<char *>(xmp)), uint32_t(sizeof(xmp) - 1)};
    gflBitmapSetXMP(b, &packet);
}

// Raised as seed files are made; main prints it and takes the exit status from it.
int g_count = 0;

// Writes one bitmap as one seed of a target. A failed save is reported on stderr and left out of
// the count, and the run goes on, so one format that cannot be written does not cost the seeds of
// the others.
void save(const GFL_BITMAP *b, const char *format, const char *target, const char *name, uint16_t compression = 0,
          bool progressive = false, bool metadata = false)
{
    GFL_SAVE_PARAMS p;
    // Has to come before the assignments below, which override single defaults.
    gflGetDefaultSaveParams(&p);
    p.FormatIndex = gflGetFormatIndexByName(format);
    p.Compression = compression;
    p.Progressive = progressive ? 1 : 0;
    // The switch only adds the colour profile flag. Blocks put on the bitmap by attachMetadata are
    // not touched here, whichever value it has.
    if (metadata)
        p.Flags |= GFL_SAVE_ICC_PROFILE;
    const QByteArray path = (folder(target) + QLatin1Char('/') + QLatin1String(name)).toUtf8();
    if (gflSaveBitmapUTF8(path.constData(), b, &p) == GFL_NO_ERROR)
        ++g_count;
    else
        std::fprintf(stderr, "seed not written: %s\n", path.constData());
}

// Takes std::string so that content with NUL bytes is written by its length. Only a complete write
// is counted; a failed one is silent and shows only as a lower total.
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
    // Done before the saves below, so that every file made from these two bitmaps comes from one
    // that carries the blocks. The other pictures stay without any.
    attachMetadata(rgb);
    attachMetadata(grey);
    // The same files go to several targets, since the metadata and picture targets pick the suffix
    // from the input's content and so are not tied to one format.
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
    // At 300 pixels a line is longer than one byte can count, unlike the 9 and 8 pixels of the two
    // pictures before it.
    GFL_BITMAP *wide = picture(GFL_RGB, 300, 2, 32);
    save(wide, "hdri", "hdr", "wide.hdr");
    // Odd compression values (1 and 3) take the picture with alpha, even ones (0, 2 and 4) the one
    // without, although every name begins with "rgb-". The temporary name string lives until save
    // returns, so its c_str() is valid throughout the call.
    for (uint16_t c : {0, 1, 2, 3, 4})
        save(c % 2 ? rgbaF : rgbF, "exr", "exr", ("rgb-" + std::to_string(c) + ".exr").c_str(), c);
    for (GFL_BITMAP *b : {grey, rgb, rgba16, grey16, rgbF, rgbaF, wide})
        gflFreeBitmap(b);
}

// Text and raw records of the EXIF target: kind, IFD index, tag, length, value.
void exifSeeds()
{
    // The ifd member is a position in the EXIF target's table, not an IFD constant: 0 is the main
    // IFD, 1 the EXIF one, 4 GPS and 5 the maker note. Kind 1 selects the raw list, 2 the name
    // "LensID" and 4 the name "ZenithEs". A change of that table or of the bits there must be
    // followed here.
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
        // The value of tag 37510 has NUL bytes after "ASCII", where strlen would stop at 5. Its
        // full length is written out instead: 8 bytes of prefix and 21 of text make 29. Editing
        // that text means changing this number too.
        const size_t n = i.tag == 37510 ? 29 : std::strlen(i.value);
        std::string r;
        r += char(i.kind);
        r += char(i.ifd);
        // Low byte first, as the target puts the tag together: 37510 is 0x9286 and becomes 0x86,
        // 0x92.
        r += char(i.tag & 0xFF);
        r += char(i.tag >> 8);
        // The length has a single byte in the record, so a value may not exceed 255 bytes.
        r += char(n);
        r.append(i.value, n);
        all += r;
        // Each record is a seed of its own as well as a part of "camera". Tag and kind make up the
        // name, so two items with the same pair would overwrite each other.
        writeFile("exif", "tag-" + std::to_string(i.tag) + "-" + std::to_string(i.kind), r);
    }
    writeFile("exif", "camera", all);
    // These five bytes are a record header: raw kind, IFD position 5, tag 0xFFFF and length 0x80.
    // That is 128, exactly the number of bytes appended next. The explicit count of 5 keeps the
    // string's size independent of its content.
    std::string maker("\x01\x05\xFF\xFF\x80", 5);
    maker += std::string(128, '\x09');
    writeFile("exif", "maker-block", maker);
}

// Swap files of the cache's own writer, behind the two size bytes.
void swapSeeds()
{
    const QString dir = folder("swap");
    // Blocks of 64, 1024 and 65536 bytes, each with three contents: all zero, a regular ramp and
    // scattered values. They differ in how well they compress.
    for (int units : {1, 16, 1024}) {
        const uint64_t n = 64 * uint64_t(units);
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint8_t> block(n);
            for (size_t i = 0; i < n; ++i)
                block[i] = kind == 0 ? 0 : kind == 1 ? uint8_t(i * 7 + i / 256) : uint8_t((i * 2654435761u) >> 13);
            // One scratch name serves every round. It lies in the corpus folder itself, so it is
            // removed after reading, or it would remain there as a seed without the size bytes.
            const QString path = dir + QStringLiteral("/scratch");
            // Filled in by writeBlock but not stored in the seed, which holds only the size bytes
            // and the stream.
            uint32_t checksum = 0;
            ZImageCachedSwap::writeBlock(path, block.data(), n, checksum);
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray stream = f.readAll();
            // Closed before the removal, because Windows refuses to delete a file that is open.
            f.close();
            QFile::remove(path);
            std::string seed;
            // Stores units - 1, low byte first: 1 becomes 0, 0; 16 becomes 15, 0; and 1024 becomes
            // 0xFF, 0x03.
            seed += char((units - 1) & 0xFF);
            seed += char((units - 1) >> 8);
            seed.append(stream.constData(), size_t(stream.size()));
            writeFile("swap", "block-" + std::to_string(units) + "-" + std::to_string(kind), seed);
        }
    }
}

} // namespace

// The QByteArray counterpart of writeFile. Opening for writing truncates, so a seed of the same
// name is replaced; workspaceSeeds relies on this to put the finished text over the file it has
// just read back.
void writeSeed(const char *target, const char *name, const QByteArray &bytes)
{
    QFile f(folder(target) + QLatin1Char('/') + QLatin1String(name));
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size())
        ++g_count;
}

// The text inputs of the batch queue and the crash reporter as the program
// writes them.
void textSeeds()
{
    // The second path has single and double spaces of its own, beside the spaces the format puts
    // around a name, so trimming the ends and keeping the inside are both exercised.
    writeSeed("batch", "queue.vmb",
              "<Version> 1.0 </Version>\r\n\r\n<Item>\r\n\t<FullFilename> /p/lake.pano </FullFilename>\r\n</Item>\r\n\r\n"
              "<Item>\r\n\t<FullFilename> /my projects/big  trip.pano </FullFilename>\r\n</Item>\r\n");
    // The literal is broken wherever a digit follows a NUL: "\0" and "4" written together would be
    // read as one octal escape. Adjacent empty fields are two NUL bytes in a row.
    static const char arguments[] = "Vistamer Oxel\0" "4.4.1.400\0\0en_US\0ann\0/tmp/crashes\0" "4f1c-22\0boom\0" "1";
    // The length is passed because the text contains NUL bytes, and is one less than sizeof so
    // that the literal's own terminator does not add an empty last argument.
    const QByteArray commandLine(arguments, int(sizeof arguments) - 1);
    // Three parts joined by the separator the target splits on: the arguments, the e-mail file and
    // the checkpoint file.
    writeSeed("crash_reporter", "report", commandLine + "\n--\nann@example.org\n--\n2026-01-01 3\n");
}

// ---- The workspace, settings and usage-statistics readers ----

// Workspaces as the save writes them (groups with their detection settings,
// links, stacks and optimiser options, the open panoramas), the reader's
// other forms (loose pictures, missing attributes, options without their
// "options" element, another root element) and the two refusals (nesting
// past the bound, no XML). The pictures are named relative to the working
// folder, where the workspace target makes them.
void workspaceSeeds()
{
    const QString dir = folder("workspace");
    // Owns the pictures until the function ends, so they outlive the groups of the inner blocks.
    // When the vector grows it moves the owning pointers, not the objects, and the raw pointers
    // given out earlier stay valid.
    std::vector<std::unique_ptr<ImageDef>> pictures;
    auto picture = [&pictures](const char *name) {
        pictures.emplace_back(new ImageDef);
        pictures.back()->path = QString::fromLatin1(name);
        return pictures.back().get();
    };
    // The panoramas' part: one entry per open project, as its writer puts it.
    auto withPanos = [](QByteArray xml, const QByteArray &panos) {
        // Relies on the writer putting an empty list as exactly "<Panos/>". Were that text to
        // change, replace would find nothing and the seed would silently lose its panoramas.
        xml.replace("<Panos/>", "<Panos>\n" + panos + "    </Panos>");
        return xml;
    };
    // Writes a workspace through the real writer and returns the file's bytes, or an empty array
    // if it cannot be opened. It does not raise the count; the writeSeed call that follows does.
    auto saved = [&dir](GroupsManager &groups, const char *name) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(name);
        WorkspaceFile(&groups, nullptr, nullptr, WorkspaceFile::Steps()).Write(path);
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    {
        GroupsManager groups;
        auto *gd = new GroupDef(1);
        gd->detection_templateMode = 3;
        // Contains &, < and >, which XML must escape inside an attribute or a text, so the reader
        // has to undo it.
        gd->detection_linkReference = QStringLiteral("/ref & <x>.pano");
        gd->detection_quality = 2;
        gd->detection_auto = false;
        gd->ransac_model = 1;
        gd->validation_keys = 60;
        gd->isolate_allinone = 1;
        gd->stack_linkMode = 0;
        gd->level_linkMode = 1;
        gd->autorizedLinks = {AuthorizedLink{1, {0, 2}}, AuthorizedLink{0, {1}}};
        OptimOptions &o = gd->panoDatas.optimOptions;
        o.matLGRow = 5;
        o.cam_positionProvided = true;
        o.cam_positions = {10.5f, -3.0f, 0.0f, 120.0f, 2.5f, 1.0f};
        o.hardlink = true;
        o.hardlinkGroups = {{0, 1}, {2}};
        // The second link has an empty list, a case the reader meets beside the filled one.
        o.matLGLink = {qMakePair(0, QVector<int>{1, 2}), qMakePair(2, QVector<int>{})};
        gd->stacks.append(new StackDef(picture("a.jpg")));
        gd->stacks.append(new StackDef(QList<QPointer<ImageDef>>{picture("b.jpg"), picture("c.jpg")}));
        groups.AddGroup(new Group(gd));
        // Keeps whatever settings the constructor gives, in contrast to the group above.
        auto *plain = new GroupDef(2);
        plain->stacks.append(new StackDef(QList<QPointer<ImageDef>>{picture("d.jpg"), picture("gone.jpg")}));
        groups.AddGroup(new Group(plain));
        const QByteArray xml = saved(groups, "groups.vmw");
        writeSeed("workspace", "groups.vmw",
                  withPanos(xml, "        <Pano Filename=\"/p/lake.pano\"/>\n        <Pano Filename=\"\"/>\n"));
    }
    {
        GroupsManager groups;
        // Puts the same bytes back under the same name; the call is there for the count.
        writeSeed("workspace", "empty.vmw", saved(groups, "empty.vmw"));
    }
    // Also holds texts where numbers belong ("x", "3 x 4"), a negative index, an index with no id
    // and empty elements. All of it is well-formed XML, so the reader's handling of values is
    // reached and not just a syntax error.
    writeSeed("workspace", "other-forms.vmw",
              "<Other>\n<Groups>\n<Group/>\n"
              "<Group detectionAuto=\"1\" templateMode=\"x\"><Picture Filename=\"c.jpg\"/><Picture Filename=\"a.jpg\"/>"
              "<Picture Filename=\"b.jpg\"/><Stack/><Stack><Picture Filename=\"\"/><Picture Filename=\"d.jpg\"/></Stack>"
              "<Optim><positions><position yaw=\"1\"/></positions><matLGLink><link/><link> 3 x 4 </link></matLGLink>"
              "</Optim></Group>\n<Group><autorizedLinks><link mode=\"2\"><index/><index id=\"-7\"/></link></autorizedLinks>"
              "<Stack><Picture Filename=\"not-there.jpg\"/></Stack></Group>\n"
              "</Groups>\n<Panos><Pano Filename=\"/p/one.pano\"/><Pano/></Panos></Other>\n");
    // Opens 300 elements inside the root and closes none, so the text is also incomplete at its
    // end.
    writeSeed("workspace", "deep.vmw", "<VistamerWorkspace>" + QByteArray("<Panos>").repeated(300));
    // Closes an element that is not the open one, which no XML parser may accept.
    writeSeed("workspace", "broken.vmw", "<VistamerWorkspace>\n<Groups>\n</Panos>");
    // The pictures are only named, never read: the stacks hold them weakly.
}

// Settings files as the program's exit writes them (the application's values
// and every kernel record, with the defaults and with values of their own),
// and as a hand or another tool may leave them: typed values in Qt's own
// forms, texts where numbers belong, values out of range, escapes, the
// general section.
void settingsSeeds()
{
    const QString dir = folder("settings");
    KernelParameters parameters;
    PanoDatas pano;
    GroupDatas group;
    ImageImportSettings import;
    // The settings manager reaches the kernel's records through these globals, so they must point
    // at live objects before the first saveTo. The local objects are changed directly between the
    // two saves.
    kernelParameters = &parameters;
    defaultPanoDatas = &pano;
    defaultGroupDatas = &group;
    ZImageSetSettings(&import);
    // The change runs on a newly made manager, after its construction and before Save, so what it
    // sets ends up in the file. The sync call then makes Qt write pending values out at once.
    auto saveTo = [&dir](const char *name, const std::function<void(SettingsManager &)> &change) {
        SettingsManager s(dir + QLatin1Char('/') + QLatin1String(name));
        change(s);
        s.Save();
        s.sync();
        ++g_count;
    };
    saveTo("defaults.ini", [](SettingsManager &) {});
    parameters.nbThread = 3;
    parameters.stackCreationMode = 2;
    parameters.kdtree_outlierDist = 0.25;
    group.validation_keys = 77;
    group.ransac_model = 2;
    pano.render_graphcut_split_max = 9;
    import.exifMode = 2;
    import.rawGamma = 1.8f;
    saveTo("changed.ini", [](SettingsManager &s) {
        s.cacheMemSize = 40;
        s.cacheBlocSize = 8;
        s.language = 31;
        s.extsave_action = 1;
        // The first name has a comma, which separates list items in Qt's INI format and so forces
        // quotes around the item; the second has a letter outside ASCII.
        s.MRUFiles = QStringList{QStringLiteral("/p/a, b.pano"), QStringLiteral("/p/é.pano")};
        s.tempFolderPath = QStringLiteral("/tmp;/nowhere;");
        s.optimOptions.cam_positionProvided = true;
        s.optimOptions.cam_positions = {1.0f, 2.0f, 3.0f};
        s.optimOptions.cam_focal = {18.0f};
        s.disableUsageStatistics = false;
        // Values in Qt's typed forms, as other versions of a settings page store them.
        s.setValue(QStringLiteral("ui/gridColor"), QColor(10, 20, 30, 40));
        // The size is given because the bytes include a NUL, at which a plain char pointer would
        // end.
        s.setValue(QStringLiteral("ui/geometry"), QByteArray("\x01\xd9\xd0\xcb\x00\x03", 6));
        s.setValue(QStringLiteral("application/lastCheck"), QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
        // Qt has readable forms for the next three values: @Rect(1 2 3 4), @Size(640 480) and
        // @Point(-5 6).
        s.setValue(QStringLiteral("ui/rect"), QRect(1, 2, 3, 4));
        s.setValue(QStringLiteral("ui/size"), QSize(640, 480));
        s.setValue(QStringLiteral("ui/point"), QPoint(-5, 6));
    });
    // The records are locals of this function, so the globals must be cleared before it returns or
    // they would dangle while statisticsSeeds runs.
    kernelParameters = nullptr;
    defaultPanoDatas = nullptr;
    defaultGroupDatas = nullptr;
    ZImageSetSettings(nullptr);
    // Doubled backslashes reach the file as single ones, where Qt's own escapes apply: \x41 there
    // is the letter A, a text in place of a number. @Invalid() is Qt's form for a value that is
    // none.
    writeSeed("settings", "hand-edited.ini",
              "[application]\ncacheMemSize=500\ncacheBlocSize=-4\ntempFolderPath=/tmp;/nowhere\n"
              "MRUFiles=/p/a.pano, /p/b.pano, \"/p/c, d.pano\"\nlanguage= 31 \nalwaysCheckBeta=yes\n"
              "soundRenderDoneEnable=FALSE\n[ui]\nextsave_action=7\noo_stepGeomAnalysis=true\noo_FocalHandling=1e3\n"
              "oo_cam_positions=1;2;x;4\noo_cam_focal=24\noo_matLGOverlapping=nan\ngridColor=#ff8000\n"
              "[kernel]\nnbThread=0\nstackForcedDepth=-2\ngpuEnabled=0\n[pano]\nrender_graphcut_split_max=7\n"
              "[image]\nexifMode=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\nrawGamma=\" 2.4\"\n"
              "[group]\nsift_crobust=@Invalid()\nvalidation_algo=\\x41\n");
    // Uses Qt's key escapes: %25 is a percent sign, %20 a space, %2F a slash, and %U with four hex
    // digits one UTF-16 unit. In a value a doubled @ stands for a plain one, so "@@dark" reads as
    // "@dark".
    writeSeed("settings", "general.ini",
              "[General]\ncacheMemSize=20\n%U4E2D=\\x4e2d\\n\n[application]\nbrowseFolderName=\"/my pictures\"\n"
              "styleSheet=@@dark\nMRUFiles=@Invalid()\n[%25weird%20group]\nkey%2Fwith%2Fslashes=1\n");
    // Damaged typed values a tester's files held (a polygon of two thousand
    // million points, another as a date and time), which the store sets aside.
    writeSeed("settings", "damaged-variant.ini", "[application]\nx=@Variant(\\0\\0\\0\\[Gx87?\\x80\\0\\0)\n");
    // An ordinary number follows the first value, and after it comes a list whose second item, not
    // its first, is a typed value.
    writeSeed("settings", "damaged-datetime.ini",
              "[application]\nfoo=@DateTime(\\0\\0\\0Vx10\\0)\ncacheMemSize=50\nl=a, @Variant(\\0\\0\\0\\v\\0\\0\\0\\x1\\0\\0\\0\\x2\\0x)\n");
    // Dates and times of a time zone: a zone by its name, and one whose name
    // leads out of the zone folder (to a named pipe, it held every start).
    writeSeed("settings", "zones.ini",
              "[application]\nparis=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x84\\xe3\\0\\xa8\\x88\\x88\\x3\\0\\0\\0\\x18"
              "\\0\\x45\\0u\\0r\\0o\\0p\\0\\x65\\0/\\0P\\0\\x61\\0r\\0i\\0s)\n"
              "pipe=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x84\\xe3\\0\\xa8\\x88\\x88\\x3\\0\\0\\0\\x1e"
              "\\0.\\0.\\0/\\0.\\0.\\0/\\0t\\0m\\0p\\0/\\0p\\0i\\0p\\0\\x65\\0z)\n");
    // Typed values of other kinds, as Qt writes them: a font, an address, an
    // identifier, a locale, bits, a pen, a key sequence in a map, a region, a
    // picture, CBOR.
    writeSeed("settings", "qt-types.ini",
              "[application]\n"
              "font=@Variant(\\0\\0\\0@\\0\\0\\0\\x2\\0X@\\\"\\0\\0\\0\\0\\0\\0\\xff\\xff\\xff\\xff\\x5\\x1\\0\\x32\\x10)\n"
              "url=\"@Variant(\\0\\0\\0\\x11\\0\\0\\0\\x19https://example.org/a?b=c)\"\n"
              "uuid=\"@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x6QUuid\\0\\xb8 \\x96\\xce?\\xb4G]\\x84\\x92=\\x10\\x65\\x93\\x36\\xb1)\"\n"
              "locale=@Variant(\\0\\0\\0\\x12\\0\\0\\0\\n\\0\\x66\\0r\\0_\\0\\x43\\0\\x41)\n"
              "bits=@Variant(\\0\\0\\0\\r\\0\\0\\0\\r\\b\\0)\n"
              "pen=@Variant(\\0\\0\\0MV?\\xf0\\0\\0\\0\\0\\0\\0\\x1\\x1\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0@\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0"
              "\\x2?\\xf0\\0\\0\\0\\0\\0\\0@\\0\\0\\0\\0\\0\\0\\0)\n"
              "keys=@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\x2\\0k\\0\\0\\0L\\0\\0\\0\\x4\\x4\\0\\0S\\b\\0\\0X\\0\\0\\0\\0\\0\\0\\0\\0)\n"
              "region=@Variant(\\0\\0\\0H\\0\\0\\0\\x18\\0\\0\\0\\n\\0\\0\\0\\x1\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\0\\0\\x3\\0\\0\\0\\x5)\n"
              "image=@Variant(\\0\\0\\0\\x46\\0\\0\\0\\x1\\x89PNG\\r\\n\\x1a\\n\\0\\0\\0\\rIHDR\\0\\0\\0\\x2\\0\\0\\0\\x2\\b\\x2\\0\\0\\0\\xfd\\xd4\\x9as"
              "\\0\\0\\0\\x16IDAT\\b\\x99\\x63\\xfc\\xcf\\xc0\\xc0\\xc0\\xc0\\xc0\\xc4\\xc0\\xc0\\xc0\\xc0\\xc0\\0\\0\\r\\x1d\\x1\\x3\\f\\xc7\\xe7\\x89"
              "\\0\\0\\0\\0IEND\\xae\\x42`\\x82)\n"
              "cbor=@Variant(\\0\\0\\0\\x97\\0\\0\\0\\x3\\x82\\x1\\x2)\n");
}

// Usage-statistics stores as the program writes them: the SQLite store (the
// one the program uses; with events of the three kinds, the user id and the
// sender's queue) and one made before the user id and the queue had their
// tables; the file store with the same content, a fresh one, and the
// unreadable kinds (cut short, not a map).
void statisticsSeeds()
{
    const QString dir = folder("statistics");
    // Makes new objects on each call, so the two stores filled below do not share events.
    auto events = [] {
        QList<ZAnalyticsEvent *> made;
        // No type is set here, so this one keeps the type of a new event, while the other two set
        // theirs.
        auto *action = new ZAnalyticsEvent;
        action->setCategory(QStringLiteral("ui"));
        action->setName(QStringLiteral("open"));
        action->setTimestamp(1767225600000LL);
        action->setValue(QStringLiteral("workspace"));
        made << action;
        auto *duration = new ZAnalyticsEvent;
        duration->setType(ZAnalyticsEvent::EventDuration);
        duration->setCategory(QStringLiteral("render"));
        duration->setName(QStringLiteral("time"));
        // Timestamps are in milliseconds: this one is 1000 more, one second after the first event.
        duration->setTimestamp(1767225601000LL);
        // The cast makes the variant hold a 64-bit integer and not an int.
        duration->setValue(qint64(15230));
        made << duration;
        auto *counter = new ZAnalyticsEvent;
        counter->setType(ZAnalyticsEvent::EventCounter);
        counter->setCategory(QStringLiteral("render"));
        counter->setName(QStringLiteral("formats"));
        counter->setTimestamp(4102444800000LL); // in the future: recent
        counter->setValue(QVariantMap{{QStringLiteral("jpeg"), 2}, {QStringLiteral("tiff"), 1.5}});
        made << counter;
        return made;
    };
    const QString id = QStringLiteral("{8a6f0c1e-4b0d-4e1c-9a39-3c2f0e5d7b21}");
    // One event as JSON text, used three times: in the queue of each full store and as the only
    // event of the old one.
    const QString hit = QStringLiteral("{\"category\":\"ui\",\"name\":\"quit\",\"timestamp\":4102444800000,"
                                       "\"type\":\"action\",\"value\":null}");
    {
        ZAnalyticsDb db(QStringLiteral("seeds"), QStringLiteral("QSQLITE"));
        db.setFilePath(dir + QStringLiteral("/store.db"));
        db.setUserId(id);
        for (ZAnalyticsEvent *e : events())
            db.storeEvent(e);
        db.createTable(QStringLiteral("providerGA"), QStringLiteral("id INTEGER PRIMARY KEY, value TEXT"));
        // The text is bound to :value, so its quotes need no escaping. The old store's insert
        // below pastes it between single quotes, which works only as long as the JSON has none.
        db.execQuery(QStringLiteral("INSERT INTO providerGA (value) VALUES(:value)"), {{QStringLiteral("value"), hit}});
        db.close();
        ++g_count;
    }
    {
        const QString connection = QStringLiteral("seeds-old");
        {
            // The inner block ends the lives of the connection object and the query before
            // removeDatabase is called, as Qt requires; otherwise it warns that the connection is
            // still in use.
            QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            old.setDatabaseName(dir + QStringLiteral("/events-only.db"));
            if (old.open()) {
                QSqlQuery q(old);
                q.exec(QStringLiteral("CREATE TABLE events( id INTEGER PRIMARY KEY, value TEXT );"));
                q.exec(QStringLiteral("INSERT INTO events (value) VALUES('") + hit + QStringLiteral("')"));
                // Releases the statement, so that the database can be closed without a query still
                // active on it.
                q.finish();
                old.close();
                ++g_count;
            }
        }
        QSqlDatabase::removeDatabase(connection);
    }
    {
        ZAnalyticsFile store;
        store.setFilePath(dir + QStringLiteral("/store.stats"));
        store.setUserId(id);
        for (ZAnalyticsEvent *e : events())
            store.storeEvent(e);
        store.setArray(QStringLiteral("providerGA"), QJsonArray{hit});
        ++g_count;
        ZAnalyticsFile fresh;
        fresh.setFilePath(dir + QStringLiteral("/fresh.stats"));
        fresh.setUserId(id);
        ++g_count;
    }
    // No event loop is started in this program, so objects given to deleteLater go only when their
    // events are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QFile whole(dir + QStringLiteral("/store.stats"));
    if (whole.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = whole.readAll();
        // Half of a real store: it begins correctly and breaks off inside its content.
        writeSeed("statistics", "cut.stats", bytes.left(bytes.size() / 2));
    }
    // Valid CBOR with an array at the top, so decoding succeeds and only the check for a map can
    // refuse it.
    writeSeed("statistics", "array.stats", QCborValue(QCborArray{1, QStringLiteral("events")}).toCbor());
}

// Exit status 2 means a wrong call, 1 that no seed was counted and 0 that at least one was; single
// failures do not change it.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vox_fuzz_seeds FOLDER\n");
        return 2;
    }
    // The writers of the settings and the statistics stores need Qt's plugins.
    QCoreApplication app(argc, argv);
    // Arguments arrive in the system's local encoding, so a folder name outside ASCII needs this
    // conversion.
    g_root = QString::fromLocal8Bit(argv[1]);
    pictureSeeds();
    exifSeeds();
    swapSeeds();
    textSeeds();
    workspaceSeeds();
    settingsSeeds();
    statisticsSeeds();
    std::printf("%d seeds in %s\n", g_count, argv[1]);
    return g_count > 0 ? 0 : 1;
}
