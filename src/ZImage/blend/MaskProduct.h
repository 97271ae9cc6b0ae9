#pragma once
// Multiplying one 8-bit weight mask into another: the seam stage combines the
// seam and anti-ghost masks with the masks a patch already carries this way.
#include "ZImage/cached/ZImageCached.h"

#include <cstdint>

namespace ZICMaskProduct {

// old x factor / 255, rounded down after + 0.5: 255 x 255 stays 255, a 0 on
// either side gives 0.
inline uint8_t product(uint8_t old, uint8_t factor)
{
    return uint8_t((double(float(old) * float(factor)) + 0.5) / 255.0);
}

// Every byte of `mask` (over the lines and columns both images have) times
// the byte of `factor` at the same pixel, in one parallel loop over the lines;
// the first failure is thrown afterwards as ZException, located at `where`
// when it is not one.
void multiplyInto(ZImageCached &mask, const ZImageCached &factor, const char *where);

} // namespace ZICMaskProduct
