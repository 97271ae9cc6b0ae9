// The tag-text project reader over arbitrary files: it may raise its format
// error, but never crash, read out of bounds or allocate what the file only
// claims (a control-point set holds no more pairs than the file has points).
// A file it reads is then built into a definition of two pictures, which
// must hold one camera and one colour record per picture and no stored
// index (layer entry, stack member, mask point, link) naming no picture, and
// must hold a crop inside the plane, finite cameras and a bounded output size.
#include "FuzzProjectChecks.h"
#include "FuzzSupport.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/project/LegacyProject.h"
#include "ZTools/ZException.h"

#include <QBuffer>
#include <QFileInfo>

#include <cstdlib>
#include <memory>

namespace {

QStringList g_pictures;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VoxFuzz::startQt(argc, argv);
    kernelInit(QStringLiteral("Vistamer Oxel fuzz"));
    // Two small pictures beside the scratch input, written once.
    const uint8_t none = 0;
    const QString folder = QFileInfo(QString::fromStdString(VoxFuzz::writeInput(&none, 0, ".pano"))).absolutePath();
    g_pictures = VoxFuzz::writePictures(folder);
    if (g_pictures.isEmpty())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char *>(data), int(size));
    buffer.open(QIODevice::ReadOnly);
    LegacyProject project;
    try {
        readLegacyProject(project, buffer);
    } catch (const ZException &) {
        return 0;
    }
    if (buffer.isOpen() || project.layers.isEmpty())
        std::abort();
    for (const LegacyMatchEntry &m : project.matches)
        if (m.points.Count() > int(size) || m.Image1 < 0 || m.Image2 < 0)
            std::abort();

    const std::unique_ptr<PanoDef> def = VoxFuzz::openAsProject(data, size, g_pictures);
    if (!def)
        return 0;
    if (def->cameras.size() != 2 || def->colorTrfs.size() != 2 || !VoxFuzz::indicesNamePictures(*def)
        || !VoxFuzz::unsoundOpened(*def).empty())
        std::abort();
    return 0;
}
