// The batch-queue reader over arbitrary files: file names out of any text,
// never a crash, an out-of-bounds read or an empty name handed on as a
// project... except what the file itself leaves empty, which is kept as read.
// An item naming the batch file itself is always refused as no project.
#include "FuzzSupport.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "ZTools/ZException.h"

#include <QFileInfo>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VoxFuzz::startQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static RendersManager manager;
    const std::string path = VoxFuzz::writeInput(data, size, ".vmb");
    if (path.empty())
        return 0;
    QStringList files;
    try {
        manager.LoadBatch(QString::fromStdString(path), files);
    } catch (const ZException &) {
    }
    // Every name comes out of the file: none is longer than the file.
    const QString self = QString::fromStdString(path);
    for (const QString &f : files) {
        if (f.size() > int(size))
            std::abort();
        if (QFileInfo(f).absoluteFilePath() == QFileInfo(self).absoluteFilePath()
            && RendersManager::ItemRefusal(f, self).isEmpty())
            std::abort();
    }
    return 0;
}
