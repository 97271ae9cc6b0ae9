// The workspace file end to end: read into a groups manager, whose import
// requests build the groups (the pictures the seeds name are small pictures
// made in the scratch folder at start-up, the working folder of the run),
// the groups written back as the save does, and the written workspace read
// and written once more. A refusal (of the reader or the writer) always says
// why; the panorama entries are the non-empty file names the file holds; and
// the second writing is the first byte for byte, since what the writer
// writes the reader takes back. Every number of an accepted workspace is
// sound: the groups read hold finite positions, and their first writing
// passes the reader's number checks.
#include "FuzzSupport.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "VistamerKernel/managers/WorkspaceValues.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZTools/ZException.h"

#include <QDomDocument>
#include <QFile>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A JPEG of the given size, with a camera's EXIF block taken at `time` when
// `time` is not null.
void makePicture(const char *name, int width, int height, const char *time)
{
    GFL_BITMAP *b = gflAllocBitmap(GFL_RGB, width, height, 8, 4);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * b->ComponentsPerPixel; ++i)
            b->Data[size_t(y) * b->BytesPerLine + i] = uint8_t((i * 37 + y * 11) % 256);
    if (time) {
        auto *exif = static_cast<GFL_EXIF_DATAEX *>(gflMemoryAlloc(sizeof(GFL_EXIF_DATAEX)));
        std::memset(exif, 0, sizeof(*exif));
        gflBitmapSetEXIFValueString2(exif, GFL_EXIF_MAIN_IFD, 0x010F, "NIKON CORPORATION");
        gflBitmapSetEXIFValueString2(exif, GFL_EXIF_MAIN_IFD, 0x0110, "NIKON D7000");
        gflBitmapSetEXIFValueString2(exif, GFL_EXIF_EXIF_IFD, 36867, time);
        gflBitmapSetEXIFValueInt2(exif, GFL_EXIF_EXIF_IFD, 41989, 3, 27);
        gflBitmapSetEXIF2(b, exif);
        gflFreeEXIF2(exif);
    }
    GFL_SAVE_PARAMS p;
    gflGetDefaultSaveParams(&p);
    p.FormatIndex = gflGetFormatIndexByName("jpeg");
    gflSaveBitmapUTF8(name, b, &p);
    gflFreeBitmap(b);
}

// The kernel defaults the readers start from, the program's own.
KernelParameters g_parameters;
PanoDatas g_pano;
GroupDatas g_group;
ImageImportSettings g_import;

// Reads `path` into a new groups manager and waits until its imports have
// ended; the groups they made are handed over in `made`.
bool read(const QString &path, QStringList &projects, QList<GroupDef *> &made)
{
    GroupsManager groups;
    QObject::connect(&groups, &GroupsManager::NewGroupDef, [&made](GroupDef *gd) { made.append(gd); });
    WorkspaceFile::Steps steps;
    steps.openProjects = [&projects](const QStringList &p) { projects = p; };
    try {
        WorkspaceFile(&groups, nullptr, nullptr, steps).Read(path);
    } catch (const ZException &e) {
        if (e.message().isEmpty())
            std::abort(); // a refusal always says why
        return false;
    }
    groups.wait();
    // The groups arrive through queued signals.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

// Writes the groups as the save does (they belong to the manager from now
// on) and returns the bytes written; false when the save refused (a text
// XML cannot hold, such as a control character the reader let through).
bool write(const QList<GroupDef *> &made, const QString &path, QByteArray &written)
{
    GroupsManager groups;
    for (GroupDef *gd : made)
        groups.AddGroup(new Group(gd));
    try {
        WorkspaceFile(&groups, nullptr, nullptr, WorkspaceFile::Steps()).Write(path);
    } catch (const ZException &e) {
        if (e.message().isEmpty())
            std::abort();
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    written = f.readAll();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VoxFuzz::startQt(argc, argv);
    kernelParameters = &g_parameters;
    defaultPanoDatas = &g_pano;
    defaultGroupDatas = &g_group;
    ZImageSetSettings(&g_import);
    // The pictures the seeds name, in the working folder.
    const std::string &own = VoxFuzz::processFolder();
    if (own.empty() || chdir(own.c_str()) != 0)
        std::abort();
    makePicture("a.jpg", 24, 16, "2015:06:30 14:05:00");
    makePicture("b.jpg", 24, 16, "2015:06:30 14:05:01");
    makePicture("c.jpg", 16, 24, "2015:06:30 14:09:00");
    makePicture("d.jpg", 20, 20, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = VoxFuzz::writeInput(data, size, ".vmw");
    if (path.empty())
        return 0;
    // Every run starts from an empty picture registry.
    auto cache = std::make_unique<ImageCache>();
    ImageCache::SetInstance(cache.get());

    QStringList projects;
    QList<GroupDef *> made;
    if (read(QString::fromStdString(path), projects, made)) {
        for (const QString &p : projects)
            if (p.isEmpty())
                std::abort();
        const QString first = QString::fromStdString(path) + QStringLiteral(".first.vmw");
        const QString second = QString::fromStdString(path) + QStringLiteral(".second.vmw");
        for (const GroupDef *gd : made)
            for (float angle : gd->panoDatas.optimOptions.cam_positions)
                if (!std::isfinite(angle))
                    std::abort();
        QByteArray written, rewritten;
        if (write(made, first, written)) {
            QDomDocument doc;
            if (!doc.setContent(written) || !WorkspaceValues::Refusal(doc.documentElement()).isEmpty())
                std::abort();
            QStringList again;
            QList<GroupDef *> back;
            if (!read(first, again, back))
                std::abort(); // the writer's own file is always taken
            if (!write(back, second, rewritten) || rewritten != written)
                std::abort();
        }
        QFile::remove(first);
        QFile::remove(second);
    }
    ImageCache::SetInstance(nullptr);
    return 0;
}
