// The preview store's compact form on a real photograph's preview (the
// arches photograph, 477 x 720, reduced by 4 to 119 x 180 as its preview
// is): the time to pack and to unpack one, and the bytes it takes
// (packed_KB). Packing runs on the threads that read pictures, unpacking
// when a card draws an icon whose preview is away. Beside them, LZO1X-1 of
// the same pixels, the store's former form.
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/PreviewCodec.h"
#include "zipp/ZippLzo.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <vector>

namespace {

const char *const kPhoto = "arches/JDW_0302.jpg";

// The photograph's preview; empty when the fixture is missing.
ZImage archesPreview()
{
    ZImage preview;
    const QString path = VoxBench::fixtureFile(QString::fromLatin1(kPhoto));
    if (path.isEmpty())
        return preview;
    ZImage photo;
    photo.ID_Read(path, false);
    photo.ResizeTo(preview, photo.Width() / 4, photo.Height() / 4);
    return preview;
}

void BM_PackPreview(benchmark::State &state)
{
    const ZImage preview = archesPreview();
    if (VoxBench::missingFixture(state, preview.IsEmpty() ? QString() : QStringLiteral("found"),
                                 QString::fromLatin1(kPhoto)))
        return;
    std::vector<uint8_t> packed;
    for (auto _ : state) {
        PreviewCodec::pack(preview, packed);
        benchmark::DoNotOptimize(packed.data());
    }
    state.counters["packed_KB"] = double(packed.size()) / 1024.0;
}
BENCHMARK(BM_PackPreview)->Unit(benchmark::kMicrosecond);

void BM_UnpackPreview(benchmark::State &state)
{
    const ZImage preview = archesPreview();
    if (VoxBench::missingFixture(state, preview.IsEmpty() ? QString() : QStringLiteral("found"),
                                 QString::fromLatin1(kPhoto)))
        return;
    std::vector<uint8_t> packed;
    PreviewCodec::pack(preview, packed);
    for (auto _ : state)
        benchmark::DoNotOptimize(PreviewCodec::unpack(packed.data(), packed.size()));
}
BENCHMARK(BM_UnpackPreview)->Unit(benchmark::kMicrosecond);

void BM_PackPreviewLzo(benchmark::State &state)
{
    const ZImage preview = archesPreview();
    if (VoxBench::missingFixture(state, preview.IsEmpty() ? QString() : QStringLiteral("found"),
                                 QString::fromLatin1(kPhoto)))
        return;
    const size_t n = size_t(preview.BytesPerLine()) * size_t(preview.Height());
    std::vector<uint8_t> packed(zipp::lzoCompressBound(n));
    size_t length = 0;
    for (auto _ : state) {
        length = zipp::lzo1x1Compress(preview.Data(), n, packed.data(), packed.size());
        benchmark::DoNotOptimize(packed.data());
    }
    state.counters["packed_KB"] = double(length) / 1024.0;
}
BENCHMARK(BM_PackPreviewLzo)->Unit(benchmark::kMicrosecond);

void BM_UnpackPreviewLzo(benchmark::State &state)
{
    const ZImage preview = archesPreview();
    if (VoxBench::missingFixture(state, preview.IsEmpty() ? QString() : QStringLiteral("found"),
                                 QString::fromLatin1(kPhoto)))
        return;
    const size_t n = size_t(preview.BytesPerLine()) * size_t(preview.Height());
    std::vector<uint8_t> packed(zipp::lzoCompressBound(n)), back(n);
    packed.resize(zipp::lzo1x1Compress(preview.Data(), n, packed.data(), packed.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(zipp::lzo1xDecompress(packed.data(), packed.size(), back.data(), back.size()));
}
BENCHMARK(BM_UnpackPreviewLzo)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    QGuiApplication app(argc, argv);
    return VoxBench::run(argc, argv);
}
