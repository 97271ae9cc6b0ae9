// The workspace reader over arbitrary files: it may refuse a file with its
// message, but never crash, recurse past the stack or read out of bounds;
// the panorama entries it hands on are the file names the file holds.
#include "FuzzSupport.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "ZTools/ZException.h"

#include <QCoreApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = VoxFuzz::writeInput(data, size, ".vmw");
    if (path.empty())
        return 0;
    QStringList projects;
    WorkspaceFile::Steps steps;
    steps.openProjects = [&projects](const QStringList &p) { projects = p; };
    try {
        WorkspaceFile(nullptr, nullptr, nullptr, steps).Read(QString::fromStdString(path));
    } catch (const ZException &e) {
        if (e.message().isEmpty())
            std::abort(); // a refusal always says why
    }
    for (const QString &p : projects)
        if (p.isEmpty())
            std::abort();
    return 0;
}
