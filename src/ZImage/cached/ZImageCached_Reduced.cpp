// Reduced copies of a cached image into a bitmap: by a factor, or fitted to a
// target size (the largest power-of-two box reduction that keeps both sides
// at least the target, then a resize to the exact size).
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZException.h"

void ZImageCached::CreatePreview(ZImage &destination, int factor, int offsetX, int offsetY) const
{
    if (factor < 1)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 880));
    CreatePreviewKernel(destination, factor, offsetX, offsetY);
}

void ZImageCached::ResizeTo(ZImage &destination, int width, int height) const
{
    if (width < 1 || height < 1)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 881));
    if (!IsValid())
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 882));

    // Halving count k: the largest k >= 1 with ceil(W / 2^k) >= width and
    // ceil(H / 2^k) >= height, or 0 when k = 1 already fails. Once both halved
    // sides are 1 further halving changes nothing, so the search stops there.
    int g = (this->width() + 1) / 2;
    int h = (this->height() + 1) / 2;
    int k = 0;
    if (g >= width) {
        while (h >= height) {
            ++k;
            if ((g == 1 && h == 1) || k == 30)
                break;
            g = (g + 1) / 2;
            h = (h + 1) / 2;
            if (g < width)
                break;
        }
    }

    if (k == 0) {
        GetZone(0, 0, this->width(), this->height(), destination);
    } else if (!CreatePreviewKernel(destination, 1 << k, 0, 0) && destination.IsEmpty()) {
        // No kernel for this pixel format and nothing to resize.
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 883));
    }
    if (destination.Width() != width || destination.Height() != height)
        destination.Resize(width, height);
}
