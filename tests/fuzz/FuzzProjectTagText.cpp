// The tag-text project reader over arbitrary files: it may raise its format
// error, but never crash, read out of bounds or allocate what the file only
// claims (a control-point set holds no more pairs than the file has points).
#include "VistamerKernel/project/LegacyProject.h"
#include "ZTools/ZException.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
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
    return 0;
}
