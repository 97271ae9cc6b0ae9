// Throughput of the tiled image cache: an RGBA 16-bit image four times the
// pool written and read back, sequentially and in random strips, on one and on
// all threads, on noisy synthetic lines (the worst case for compression) and
// on a real photograph tiled to size; the cost of an uncontended line lock;
// and, on the same data, LZO1X-1 compress + decompress and a plain memcpy as
// the two yardsticks.
#include "ZGFL/ZGFL.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/cached/ZImageCachedSwap.h"
#include "ZTools/ZPoolMemManager.h"
#include "zipp/ZippLzo.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int PoolMB = 64;
constexpr int Width = 2048; // RGBA 16-bit: 16 KB a line, 64 lines a 1 MB block
constexpr int LineBytes = Width * 8;
constexpr int Height = 4 * PoolMB * 64; // four times the pool
constexpr int StripLines = 64;

void setUpCache()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    ZPoolMemManager *pool = ZPoolMemManager::instance();
    pool->configure(PoolMB, omp_get_max_threads(), 1);
    // The pool's pages are touched once per process (the first zero-fill of
    // each block faults them in); do it here so the first benchmark does not
    // carry that one-time cost.
    for (int32_t i = 0; i < pool->blockCount(); ++i)
        std::memset(pool->block(i)->data(), 0, size_t(pool->blockBytes()));
    ZImageCachedSwap::setPathProvider(
        [n = 0](int64_t) mutable { return VoxBench::scratchPath(QStringLiteral("swap%1").arg(n++)); });
}

// Photograph-like line content: smooth gradients with a little noise, which
// compresses about as well as a rendered panorama.
void fillLine(uint8_t *line, int y)
{
    uint16_t *p = reinterpret_cast<uint16_t *>(line);
    uint32_t noise = uint32_t(y) * 2654435761u;
    for (int x = 0; x < Width; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const uint16_t jitter = uint16_t((noise >> 24) & 0x3F);
        p[4 * x + 0] = uint16_t(x * 16 + jitter);
        p[4 * x + 1] = uint16_t(y * 3 + jitter);
        p[4 * x + 2] = uint16_t((x + y) * 7);
        p[4 * x + 3] = 65535;
    }
}

// One block's worth of prepared lines; line y of an image gets sample line
// y % 64, so the benchmarks time the cache, not the making of the content.
const std::vector<uint8_t> &sampleLines()
{
    static const std::vector<uint8_t> lines = [] {
        std::vector<uint8_t> v(size_t(LineBytes) * 64);
        for (int y = 0; y < 64; ++y)
            fillLine(v.data() + size_t(y) * LineBytes, y);
        return v;
    }();
    return lines;
}

// A real photograph (RGB 8-bit, widened to 16 bits by x257 and given a full
// alpha) tiled across the line width and down: content as a panorama has it,
// which compresses far better than the noisy lines above (their ratio is the
// worst case). Empty when the photograph is absent.
const char *const PhotoFixture = "arches/JDW_0302.jpg";

const std::vector<uint8_t> &photoLines(int &lines)
{
    static int count = 0;
    static const std::vector<uint8_t> tiled = [] {
        std::vector<uint8_t> v;
        const QString path = VoxBench::fixtureFile(QString::fromLatin1(PhotoFixture));
        if (path.isEmpty())
            return v;
        GFL_LOAD_PARAMS params;
        gflGetDefaultLoadParams(&params);
        GFL_BITMAP *photo = nullptr;
        if (gflLoadBitmapUTF8(path.toUtf8().constData(), &photo, &params, nullptr) != GFL_NO_ERROR || !photo)
            return v;
        if (photo->Type == GFL_RGB && photo->BitsPerComponent == 8) {
            count = photo->Height;
            v.resize(size_t(LineBytes) * size_t(count));
            for (int y = 0; y < count; ++y) {
                const uint8_t *s = photo->Data + size_t(y) * photo->BytesPerLine;
                uint16_t *d = reinterpret_cast<uint16_t *>(v.data() + size_t(y) * LineBytes);
                for (int x = 0; x < Width; ++x) {
                    const uint8_t *px = s + size_t(x % photo->Width) * 3;
                    d[4 * x + 0] = uint16_t(px[0] * 257);
                    d[4 * x + 1] = uint16_t(px[1] * 257);
                    d[4 * x + 2] = uint16_t(px[2] * 257);
                    d[4 * x + 3] = 65535;
                }
            }
        }
        gflFreeBitmap(photo);
        return v;
    }();
    lines = count;
    return tiled;
}

enum Content { Noise = 0, Photo = 1 };

// Line y of an image of the given content.
inline const uint8_t *contentLine(int content, int y)
{
    if (content == Photo) {
        int lines = 0;
        const std::vector<uint8_t> &photo = photoLines(lines);
        return photo.data() + size_t(y % lines) * LineBytes;
    }
    return sampleLines().data() + size_t(y % 64) * LineBytes;
}

// Prepares the content; false (the benchmark skipped) when the photograph is absent.
bool prepareContent(benchmark::State &state, int content)
{
    sampleLines();
    int lines = 0;
    if (content == Photo && photoLines(lines).empty()) {
        state.SkipWithError((std::string("missing or unreadable fixture: ") + PhotoFixture).c_str());
        return false;
    }
    return true;
}

std::vector<int> stripOrder(bool random)
{
    std::vector<int> strips(Height / StripLines);
    for (size_t i = 0; i < strips.size(); ++i)
        strips[i] = int(i);
    if (random) {
        std::mt19937 rng(12345);
        std::shuffle(strips.begin(), strips.end(), rng);
    }
    return strips;
}

// One iteration: write every line, then read every line back.
void writeThenRead(benchmark::State &state, bool random)
{
    setUpCache();
    const int threads = int(state.range(0)) == 0 ? omp_get_max_threads() : int(state.range(0));
    const std::vector<int> strips = stripOrder(random);
    const int content = int(state.range(1));
    if (!prepareContent(state, content))
        return;
    int64_t swapped = 0;
    uint64_t checksum = 0;
    for (auto _ : state) {
        ZImageCached image(Width, Height, 32, 16);
        const int64_t before = ZImageCached::BlocWrite.load() + ZImageCached::BlocRead.load();
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int s = 0; s < int(strips.size()); ++s)
            for (int y = strips[s] * StripLines; y < (strips[s] + 1) * StripLines; ++y) {
                ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
                std::memcpy(line.data(), contentLine(content, y), LineBytes);
            }
        uint64_t sum = 0;
#pragma omp parallel for schedule(static) num_threads(threads) reduction(+ : sum)
        for (int s = 0; s < int(strips.size()); ++s)
            for (int y = strips[s] * StripLines; y < (strips[s] + 1) * StripLines; ++y) {
                ZImageCachedLineLock line(image, y);
                sum += line.data()[y % LineBytes];
            }
        checksum += sum;
        swapped += ZImageCached::BlocWrite.load() + ZImageCached::BlocRead.load() - before;
    }
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(Height) * LineBytes);
    state.counters["swappedMB"] = benchmark::Counter(double(swapped) / 1048576.0 / double(state.iterations()));
    state.counters["threads"] = threads;
    state.SetLabel(content == Photo ? "photo" : "noise");
}

void BM_CacheSequential(benchmark::State &state) { writeThenRead(state, false); }
void BM_CacheRandomStrips(benchmark::State &state) { writeThenRead(state, true); }

// The same write + read traffic on an image that fits the pool: the resident
// path (compare with memcpy).
void BM_CacheResident(benchmark::State &state)
{
    setUpCache();
    const int threads = int(state.range(0)) == 0 ? omp_get_max_threads() : int(state.range(0));
    const int height = (PoolMB / 2) * 64;
    ZImageCached image(Width, height, 32, 16);
    std::vector<uint8_t> source(LineBytes);
    fillLine(source.data(), 1);
    for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int y = 0; y < height; ++y) {
            ZImageCachedLineLock line(image, y, ZImageCachedLineLock::Write);
            std::memcpy(line.data(), source.data(), LineBytes);
        }
        uint64_t sum = 0;
#pragma omp parallel for schedule(static) num_threads(threads) reduction(+ : sum)
        for (int y = 0; y < height; ++y) {
            ZImageCachedLineLock line(image, y);
            sum += line.data()[y % LineBytes];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(height) * LineBytes);
    state.counters["threads"] = threads;
}

// The same write + read traffic over plain memory of the same size: the
// baseline of the resident path.
void BM_PlainLines(benchmark::State &state)
{
    const int threads = int(state.range(0)) == 0 ? omp_get_max_threads() : int(state.range(0));
    const int height = (PoolMB / 2) * 64;
    std::vector<uint8_t> image(size_t(height) * LineBytes);
    std::vector<uint8_t> source(LineBytes);
    fillLine(source.data(), 1);
    for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int y = 0; y < height; ++y)
            std::memcpy(image.data() + size_t(y) * LineBytes, source.data(), LineBytes);
        uint64_t sum = 0;
#pragma omp parallel for schedule(static) num_threads(threads) reduction(+ : sum)
        for (int y = 0; y < height; ++y)
            sum += image[size_t(y) * LineBytes + size_t(y % LineBytes)];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(height) * LineBytes);
    state.counters["threads"] = threads;
}

void BM_LineLockUncontended(benchmark::State &state)
{
    setUpCache();
    ZImageCached image(Width, 64, 32, 16);
    {
        ZImageCachedLineLock warm(image, 0, ZImageCachedLineLock::Write);
    }
    for (auto _ : state) {
        const uint8_t *p = image.LockLineConst(5);
        benchmark::DoNotOptimize(p);
        image.UnlockLine(5);
    }
}

// One block's worth of the same data through LZO1X-1 and back (MB/s of block bytes).
void BM_Lzo1x1RoundTrip(benchmark::State &state)
{
    const std::vector<uint8_t> &block = sampleLines();
    std::vector<uint8_t> packed(zipp::lzoCompressBound(block.size())), back(block.size());
    size_t length = 0;
    for (auto _ : state) {
        length = zipp::lzo1x1Compress(block.data(), block.size(), packed.data(), packed.size());
        benchmark::DoNotOptimize(zipp::lzo1xDecompress(packed.data(), length, back.data(), back.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
    state.counters["ratio"] = double(length) / double(block.size());
}

// LZO1X-1 alone on the traffic of one write-then-read iteration: every block
// of the image compressed from pool-sized memory into its own buffer, then
// decompressed back, on as many threads as the cache benchmarks. Counted like
// them (twice the image bytes), so the two figures compare directly.
void BM_LzoImageTraffic(benchmark::State &state)
{
    const int threads = int(state.range(0)) == 0 ? omp_get_max_threads() : int(state.range(0));
    const int content = int(state.range(1));
    if (!prepareContent(state, content))
        return;
    const int blocks = Height / 64, poolBlocks = PoolMB;
    const size_t blockBytes = size_t(LineBytes) * 64, bound = zipp::lzoCompressBound(blockBytes);
    std::vector<uint8_t> pool(blockBytes * size_t(poolBlocks));
    for (int b = 0; b < poolBlocks; ++b)
        for (int y = 0; y < 64; ++y)
            std::memcpy(pool.data() + size_t(b) * blockBytes + size_t(y) * LineBytes, contentLine(content, b * 64 + y),
                        LineBytes);
    std::vector<uint8_t> packed(bound * size_t(blocks));
    std::vector<size_t> lengths(static_cast<size_t>(blocks));
    for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int b = 0; b < blocks; ++b)
            lengths[size_t(b)] = zipp::lzo1x1Compress(pool.data() + size_t(b % poolBlocks) * blockBytes, blockBytes,
                                                      packed.data() + size_t(b) * bound, bound);
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int b = 0; b < blocks; ++b)
            zipp::lzo1xDecompress(packed.data() + size_t(b) * bound, lengths[size_t(b)],
                                  pool.data() + size_t(b % poolBlocks) * blockBytes, blockBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(Height) * LineBytes);
    state.counters["threads"] = threads;
    state.SetLabel(content == Photo ? "photo" : "noise");
}

// One block through a swap file and back (compress, write, read, decompress),
// rewriting the same file as an evicted block does.
void BM_SwapFileRoundTrip(benchmark::State &state)
{
    setUpCache();
    const std::vector<uint8_t> &block = sampleLines();
    std::vector<uint8_t> back(block.size());
    const QString path = VoxBench::scratchPath(QStringLiteral("roundtrip"));
    for (auto _ : state) {
        uint32_t checksum = 0;
        ZImageCachedSwap::writeBlock(path, block.data(), block.size(), checksum);
        ZImageCachedSwap::readBlock(path, back.data(), back.size(), checksum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}

void BM_Memcpy(benchmark::State &state)
{
    const std::vector<uint8_t> &block = sampleLines();
    std::vector<uint8_t> copy(block.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), block.data(), block.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}

} // namespace

BENCHMARK(BM_CacheSequential)
    ->ArgsProduct({{1, 0}, {Noise, Photo}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CacheRandomStrips)
    ->ArgsProduct({{1, 0}, {Noise, Photo}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CacheResident)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LineLockUncontended);
BENCHMARK(BM_LzoImageTraffic)
    ->ArgsProduct({{1, 0}, {Noise, Photo}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Lzo1x1RoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwapFileRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

VOX_BENCHMARK_MAIN()
