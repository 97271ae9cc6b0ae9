// The XML project readers over arbitrary documents: the whole-document reader
// into a definition of three pictures, the quick readers' part readers, and
// the optimiser options' legacy text. None may crash, read out of bounds or
// leave a definition with other than one camera and one colour record per
// picture, or with a stored index (layer entry, stack member, mask point,
// link) that names no picture. The document is then opened as a project file
// by the factory over two pictures: a project it opens must hold a crop
// inside the plane, finite cameras and a bounded output size.
#include "FuzzSupport.h"
#include "VistamerKernel/kernel/OptimOptions.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "ZImage/picture/ImageDef.h"
#include "FuzzProjectChecks.h"

#include <QDomDocument>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QStringList g_pictures;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VoxFuzz::startQt(argc, argv);
    const uint8_t none = 0;
    g_pictures = VoxFuzz::writePictures(
        QFileInfo(QString::fromStdString(VoxFuzz::writeInput(&none, 0, ".pano"))).absolutePath());
    if (g_pictures.isEmpty())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QDomDocument doc;
    doc.setContent(bytes);
    const QDomElement root = doc.documentElement();

    PanoDef def(-1);
    for (int k = 0; k < 3; ++k) {
        QSharedPointer<ImageDef> picture(new ImageDef);
        picture->path = QStringLiteral("/pictures/p%1.jpg").arg(k);
        def.images.append(picture);
    }
    readProjectXml(root, QStringLiteral("/projects"), def);
    if (def.cameras.size() != 3 || def.colorTrfs.size() != 3)
        std::abort();
    if (!VoxFuzz::indicesNamePictures(def))
        std::abort();

    QStringList files;
    readPictureFilesXml(root, files);
    QList<QPair<int, int>> pairs;
    readMatchPairsXml(root, pairs);
    QVector<QVector<int>> stacks;
    readStacksXml(root, stacks);

    OptimOptions options;
    options.ReadLegacyText(QString::fromUtf8(bytes));

    const std::unique_ptr<PanoDef> opened = VoxFuzz::openAsProject(data, size, g_pictures);
    if (opened) {
        const std::string unsound = VoxFuzz::unsoundOpened(*opened);
        if (!unsound.empty()) {
            std::fprintf(stderr, "opened project unsound: %s\n", unsound.c_str());
            std::abort();
        }
    }
    return 0;
}
