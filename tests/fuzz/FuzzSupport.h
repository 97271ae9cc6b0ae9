#pragma once
// Helpers of the libFuzzer targets: the readers under test take paths, so each
// input is written to one scratch file per process (in $VOX_FUZZ_SCRATCH,
// else /dev/shm or /tmp) under the suffix the reader expects.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace VoxFuzz {

// Writes the input to this process's scratch file with the given suffix and
// returns its path (empty when it cannot be written).
inline std::string writeInput(const uint8_t *data, size_t size, const char *suffix)
{
    static const std::string folder = [] {
        const char *scratch = std::getenv("VOX_FUZZ_SCRATCH");
        if (scratch && *scratch)
            return std::string(scratch);
        return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    }();
    const std::string path = folder + "/vox-fuzz-" + std::to_string(getpid()) + suffix;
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

} // namespace VoxFuzz
