// Histogram counting, levels and the black and white point pickers of the preview.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZImage/colour/ColorHistogram.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Lines of one pass a thread takes at least: a small image is one block.
constexpr int kLinesPerThread = 64;

template <bool Write>
void levelLines(const ZImage &image, ColorHistogram &h, int y0, int y1, const std::atomic<bool> *abort)
{
    const int w = image.Width();
    for (int y = y0; y < y1; ++y) {
        h.CountPixels(reinterpret_cast<float *>(image.PixelAddress(0, y)), w, Write);
        if (abort && abort->load())
            return;
    }
}

// The image is cut into one block of lines per thread; each block counts into
// a copy of the histogram, and the copies' counts are added up at the end, so
// counts and levelled values are those of one pass from the top. An abort
// stops every block after its current line.
template <bool Write> void levelPass(const ZImage &image, ColorHistogram &h, const std::atomic<bool> *abort)
{
    h.ClearCounts();
    if (image.IsEmpty() || image.BitsPerComponent() != 32 || image.ComponentsPerPixel() != 4)
        return;
    const int ht = image.Height();
    const int blocks = std::clamp(ht / kLinesPerThread, 1, std::max(1, KernelThreadCount()));
    if (blocks == 1) {
        levelLines<Write>(image, h, 0, ht, abort);
        return;
    }
    std::vector<std::unique_ptr<ColorHistogram>> partial(static_cast<size_t>(blocks));
    for (auto &copy : partial) {
        copy = std::make_unique<ColorHistogram>();
        *copy = h;
    }
#pragma omp parallel for schedule(static, 1) num_threads(blocks)
    for (int k = 0; k < blocks; ++k)
        levelLines<Write>(image, *partial[size_t(k)], int(int64_t(ht) * k / blocks), int(int64_t(ht) * (k + 1) / blocks),
                          abort);
    for (const auto &copy : partial)
        h.AddCounts(*copy);
}

bool meanAround(const ZImage &image, float x, float y, float mean[3])
{
    if (image.IsEmpty() || image.BitsPerComponent() != 32)
        return false;
    const int cx = int(x);
    const int cy = int(y);
    if (!(0 < cx && cx + 1 < image.Width() && 0 < cy && cy + 1 < image.Height()))
        return false;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int j = cy - 1; j <= cy + 1; ++j)
        for (int i = cx - 1; i <= cx + 1; ++i) {
            const float *p = reinterpret_cast<const float *>(image.PixelAddress(i, j));
            for (int k = 0; k < 3; ++k)
                sum[k] += p[k];
        }
    for (int k = 0; k < 3; ++k)
        mean[k] = sum[k] / 9.0f;
    return true;
}

} // namespace

void CRenderPreview::CountHistogram(const ZImage &image, ColorHistogram &histogram, const std::atomic<bool> *abort)
{
    levelPass<false>(image, histogram, abort);
}

void CRenderPreview::ApplyLevels(ZImage &image, ColorHistogram &histogram, const std::atomic<bool> *abort)
{
    levelPass<true>(image, histogram, abort);
}

void CRenderPreview::PickDarkPoint(PanoDef &definition, const ZImage &image, float x, float y)
{
    float m[3];
    if (meanAround(image, x, y, m))
        definition.colorHisto.SetRGBMinimum(m[0], m[1], m[2]);
}

void CRenderPreview::PickWhitePoint(PanoDef &definition, const ZImage &image, float x, float y)
{
    float m[3];
    if (meanAround(image, x, y, m))
        definition.colorHisto.SetRGBMaximum(m[0], m[1], m[2]);
}
