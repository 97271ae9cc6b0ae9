// Picture descriptions: the whole reader of a picture file (refusals, file
// information or thumbnail, metadata blocks, EXIF parsing, lens choice).
#include "FuzzSupport.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/picture/ImageDef.h"

#include <QString>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VoxFuzz::startQt(argc, argv);
    static ImageImportSettings settings;
    ZImageSetSettings(&settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = VoxFuzz::writeInput(data, size, VoxFuzz::suffixOf(data, size));
    if (path.empty())
        return 0;
    for (bool thumbnail : {false, true}) {
        ImageDef *def = nullptr;
        const bool ok = ImageDef::ReadFile(QString::fromStdString(path), def, thumbnail);
        if (ok != (def != nullptr))
            __builtin_trap(); // the result and the description disagree
        delete def;
    }
    return 0;
}
