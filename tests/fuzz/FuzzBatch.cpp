// The batch-queue reader over arbitrary files: file names out of any text,
// never a crash, an out-of-bounds read or an empty name handed on as a
// project... except what the file itself leaves empty, which is kept as read.
#include "FuzzSupport.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "ZTools/ZException.h"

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
    for (const QString &f : files)
        if (f.size() > int(size))
            std::abort();
    return 0;
}
