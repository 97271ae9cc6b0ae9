#include "ZTools/ZOmp.h"

#include <cstdint>
#include <cstdlib>

void ZOmpThreadBuffers::Allocate()
{
    const size_t n = size_t(count > 0 ? count : 0);
    const size_t floats = size_t(width > 0 ? width : 1);
    buffers = static_cast<float **>(std::calloc(n + 1, sizeof(float *)));
    if (!buffers)
        throw ZException(QStringLiteral("Not enough memory"), ZLOC("ZOmp", 164));
    for (size_t i = 0; i < n; ++i) {
        buffers[i] =
            floats <= SIZE_MAX / sizeof(float) ? static_cast<float *>(std::malloc(sizeof(float) * floats)) : nullptr;
        if (!buffers[i]) {
            // Give back what was had, so a failed record holds nothing.
            Release();
            throw ZException(QStringLiteral("Not enough memory"), ZLOC("ZOmp", 168));
        }
    }
}

void ZOmpThreadBuffers::Release()
{
    if (buffers) {
        // The array is zero-filled, so a partly allocated set frees cleanly.
        for (int i = 0; i < count; ++i)
            std::free(buffers[i]);
        std::free(buffers);
    }
    buffers = nullptr;
}
