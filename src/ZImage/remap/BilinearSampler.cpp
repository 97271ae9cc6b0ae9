/*
 * Binds the sampler to an image held by pointer, which must outlive sampling.
 */
#include "ZImage/remap/BilinearSampler.h"

void BilinearSampler::Reset(const ZImageCached &source, bool wrapColumns)
{
    image = &source;
    width = source.width();
    height = source.height();
    components = source.channels();
    switch (source.bitsPerComponent()) {
    case 8: scale = 1.0f / 255.0f; break;
    case 16: scale = 1.0f / 65535.0f; break;
    // Depths other than 8 and 16 pass through unscaled.
    default: scale = 1.0f; break;
    }
    wrap = wrapColumns;
}
