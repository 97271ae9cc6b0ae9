// The settings file over arbitrary INI text: loading never fails, and every
// numeric value the start-up relies on comes out within its range.
#include "FuzzSupport.h"
#include "VistamerKernel/managers/SettingsManager.h"

#include <QCoreApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = VoxFuzz::writeInput(data, size, ".ini");
    if (path.empty())
        return 0;
    SettingsManager settings(QString::fromStdString(path));
    settings.Load();
    if (settings.cacheMemSize < SettingsDatas::kMinCacheMemSize || settings.cacheMemSize > 100)
        std::abort();
    if (settings.cacheBlocSize < 0 || settings.cacheBlocSize > SettingsDatas::kMaxCacheBlocSize)
        std::abort();
    if (settings.extsave_action < 0 || settings.extsave_action > 1)
        std::abort();
    return 0;
}
