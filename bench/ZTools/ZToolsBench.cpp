// Throughput of the block pool (take a block, lock it as the cache does,
// unlock with a stamp, give it back) and of ZOmpMutex, on one thread and on
// every thread. The std::mutex variant is the baseline for ZOmpMutex.
#include "ZTools/ZOmp.h"
#include "ZTools/ZPoolMemManager.h"

#include "common/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <deque>
#include <mutex>
#include <thread>

namespace {

ZPoolMemManager &pool()
{
    static ZPoolMemManager *p = [] {
        auto *m = new ZPoolMemManager;
        m->configure(512, 64, 1); // 512 blocks of 1 MB
        return m;
    }();
    return *p;
}

void BM_PoolTakeReturn(benchmark::State &state)
{
    ZPoolMemManager &p = pool();
    for (auto _ : state) {
        ZPoolMemBloc *b = p.takeFreeBlock();
        if (!b)
            b = p.takeOldestBlock();
        if (!b)
            continue;
        b->markLockedOnce();
        p.unpin(b);
        p.releaseBlock(b);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolTakeReturn)->Threads(1)->Threads(4)->Threads(int(std::thread::hardware_concurrency()))->UseRealTime();

// Baseline for the free-block queue: a mutex around a deque.
void BM_MutexDequeBaseline(benchmark::State &state)
{
    static std::mutex m;
    static std::deque<int> q = [] {
        std::deque<int> d;
        for (int i = 0; i < 512; ++i)
            d.push_back(i);
        return d;
    }();
    for (auto _ : state) {
        int v = -1;
        {
            std::lock_guard<std::mutex> lock(m);
            if (!q.empty()) {
                v = q.front();
                q.pop_front();
            }
        }
        benchmark::DoNotOptimize(v);
        if (v >= 0) {
            std::lock_guard<std::mutex> lock(m);
            q.push_back(v);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexDequeBaseline)
    ->Threads(1)
    ->Threads(4)
    ->Threads(int(std::thread::hardware_concurrency()))
    ->UseRealTime();

// Reclaiming: every block is held and unlocked, so each claim scans the
// whole table; one iteration is one eviction's choice of victim. The argument
// is the pool in MB of 1 MB blocks, up to 64 GB (65,536 records; the blocks
// are reserved, never touched). Compare it with what the eviction itself
// costs: LZO1X-1 of one block and its write (bench_ZImageCached).
void BM_PoolTakeOldest(benchmark::State &state)
{
    ZPoolMemManager p;
    p.configure(int(state.range(0)), 1, 1);
    while (ZPoolMemBloc *b = p.takeFreeBlock()) {
        b->markLockedOnce();
        p.unpin(b);
    }
    for (auto _ : state) {
        ZPoolMemBloc *b = p.takeOldestBlock();
        if (!b) {
            state.SkipWithError("no block to claim");
            break;
        }
        b->markLockedOnce();
        p.unpin(b);
    }
    state.counters["blocks"] = p.blockCount();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolTakeOldest)->Arg(256)->Arg(65536)->Unit(benchmark::kMicrosecond);

ZOmpMutex g_ompMutex;
std::mutex g_stdMutex;
long g_counter = 0;

void BM_ZOmpMutex(benchmark::State &state)
{
    for (auto _ : state) {
        ZOmpMutexLocker lock(g_ompMutex);
        benchmark::DoNotOptimize(++g_counter);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZOmpMutex)->Threads(1)->Threads(int(std::thread::hardware_concurrency()))->UseRealTime();

void BM_StdMutexBaseline(benchmark::State &state)
{
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(g_stdMutex);
        benchmark::DoNotOptimize(++g_counter);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMutexBaseline)->Threads(1)->Threads(int(std::thread::hardware_concurrency()))->UseRealTime();

} // namespace

VOX_BENCHMARK_MAIN()
