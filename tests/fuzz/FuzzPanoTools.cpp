// The Panorama Tools script reader over arbitrary scripts: never a crash or
// an access outside its tables; every link names two different pictures of
// the script and holds points.
#include "FuzzSupport.h"

#include "VistamerKernel/project/PanoToolsReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VoxFuzz::startQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = VoxFuzz::writeInput(data, size, ".pto");
    PanoToolsReader reader;
    if (!reader.Read(QString::fromStdString(path)))
        return 0;
    const int n = reader.images.size();
    for (const LegacyMatchEntry &m : reader.matches)
        if (m.Image1 < 0 || m.Image2 < 0 || m.Image1 >= n || m.Image2 >= n || m.Image1 == m.Image2
            || m.points.Count() < 1)
            std::abort();
    return 0;
}
