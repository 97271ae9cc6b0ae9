#pragma once
// Helpers of the libFuzzer targets: the readers under test take paths, so each
// input is written to one scratch file per process (in $VOX_FUZZ_SCRATCH,
// else /dev/shm or /tmp) under the suffix the reader expects; the shared Qt
// start-up points every per-user folder into that scratch folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#if __has_include(<QCoreApplication>)
#include <QCoreApplication>
#define VOX_FUZZ_HAS_QT 1
#endif

namespace VoxFuzz {

// The folder of the scratch files.
inline const std::string &scratchRoot()
{
    static const std::string folder = [] {
        const char *scratch = std::getenv("VOX_FUZZ_SCRATCH");
        if (scratch && *scratch)
            return std::string(scratch);
        return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    }();
    return folder;
}

// This process's own folder inside the scratch folder, made on first use
// (empty when it cannot be made).
inline const std::string &processFolder()
{
    static const std::string folder = [] {
        const std::string path = scratchRoot() + "/vox-fuzz-" + std::to_string(getpid()) + ".d";
        return ::mkdir(path.c_str(), 0700) == 0 || access(path.c_str(), W_OK) == 0 ? path : std::string();
    }();
    return folder;
}

// Writes the input to this process's scratch file with the given suffix and
// returns its path (empty when it cannot be written).
inline std::string writeInput(const uint8_t *data, size_t size, const char *suffix)
{
    const std::string path = scratchRoot() + "/vox-fuzz-" + std::to_string(getpid()) + suffix;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return std::string();
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok ? path : std::string();
}

// A suffix matching the input's first bytes, for readers that look at both.
inline const char *suffixOf(const uint8_t *data, size_t size)
{
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8)
        return ".jpg";
    if (size >= 4 && data[0] == 0x89 && data[1] == 'P')
        return ".png";
    if (size >= 4 && (data[0] == 'I' || data[0] == 'M') && data[1] == data[0])
        return ".tif";
    if (size >= 4 && data[0] == 0x76 && data[1] == 0x2f)
        return ".exr";
    if (size >= 2 && data[0] == '#' && data[1] == '?')
        return ".hdr";
    return ".jpg";
}

#ifdef VOX_FUZZ_HAS_QT
// The Qt start-up of every target, from LLVMFuzzerInitialize: the home,
// settings, data, cache and runtime folders are moved into this process's
// scratch folder first, so a reader that asks Qt for a per-user place never
// reads or writes the user's own; then one application object for the
// process, without a display.
inline void startQt(int *argc, char ***argv)
{
    const std::string &own = processFolder();
    const std::string base = own.empty() ? scratchRoot() : own;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string folder = base + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        setenv(name, folder.c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QCoreApplication app(*argc, *argv);
}
#endif

} // namespace VoxFuzz
