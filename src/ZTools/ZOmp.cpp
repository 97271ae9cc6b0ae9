#include "ZTools/ZOmp.h"

#include <cstdlib>

void ZOmpThreadBuffers::Allocate()
{
    buffers = static_cast<float **>(std::calloc(size_t(count > 0 ? count : 0) + 1, sizeof(float *)));
    if (!buffers)
        throw ZException(QStringLiteral("Not enough memory"), ZLOC("ZOmp", 1));
    for (int i = 0; i < count; ++i) {
        buffers[i] = static_cast<float *>(std::malloc(sizeof(float) * size_t(width > 0 ? width : 1)));
        if (!buffers[i])
            throw ZException(QStringLiteral("Not enough memory"), ZLOC("ZOmp", 2));
    }
}

void ZOmpThreadBuffers::Release()
{
    if (buffers) {
        for (int i = 0; i < count; ++i)
            std::free(buffers[i]);
        std::free(buffers);
    }
    buffers = nullptr;
}
